// The simulated mount's guide rate as a guider's calibration sees it through
// the driver: one pulse of 1 s, the stars' mean shift between the pictures
// before and after. By default a second of guiding moves the field by half
// the sidereal rate along the lines at 10 um and 300 mm, 1.094 pixels, clear
// of the half pixel below which a guider takes the pulse for "not moving";
// the guiderate option still sets it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "sim/sim.h"
#include "tests/indi/driver_fixture.h"

namespace {

struct Star {
  double x = 0, y = 0;
};

double Background(const FitsImage& img) {
  std::vector<long> v = img.pixels;
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  return double(v[v.size() / 2]);
}

// Centroid in a box around (x, y); rows are twice as tall as columns are
// wide, so the box spans half as many rows.
Star Centroid(const FitsImage& img, double bg, long x, long y) {
  double sum = 0, sx = 0, sy = 0;
  for (long j = y - 4; j <= y + 4; ++j) {
    for (long i = x - 8; i <= x + 8; ++i) {
      double v = std::max(0.0, double(img.At(i, j)) - bg);
      sum += v;
      sx += v * double(i);
      sy += v * double(j);
    }
  }
  return {sx / sum, sy / sum};
}

// The mean shift from `before` to `after` of the brightest unsaturated stars
// of `before` that stand apart (peaks whose neighbours share their light: a
// hot pixel's do not).
Star MeanShift(const FitsImage& before, const FitsImage& after, int& stars) {
  double bg0 = Background(before), bg1 = Background(after);
  struct Peak {
    long x, y, v;
  };
  std::vector<Peak> peaks;
  for (long y = 12; y < before.height - 12; ++y) {
    for (long x = 20; x < before.width - 20; ++x) {
      long v = before.At(x, y);
      if (v < bg0 + 400 || v > 3800) continue;
      double half = bg0 + 0.3 * (double(v) - bg0);
      if (before.At(x - 1, y) < half || before.At(x + 1, y) < half) continue;
      bool top = true;
      for (long j = y - 4; j <= y + 4 && top; ++j)
        for (long i = x - 8; i <= x + 8 && top; ++i)
          if ((i != x || j != y) && before.At(i, j) >= v) top = false;
      if (top) peaks.push_back({x, y, v});
    }
  }
  std::sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.v > b.v; });
  Star shift;
  stars = 0;
  for (const Peak& p : peaks) {
    if (stars == 10) break;
    Star a = Centroid(before, bg0, p.x, p.y), b = Centroid(after, bg1, p.x, p.y);
    // The box again around where the star now stands, so that it sits in the middle.
    b = Centroid(after, bg1, std::lround(b.x), std::lround(b.y));
    a = Centroid(before, bg0, std::lround(a.x), std::lround(a.y));
    shift.x += b.x - a.x;
    shift.y += b.y - a.y;
    ++stars;
  }
  if (stars > 0) shift = {shift.x / stars, shift.y / stars};
  return shift;
}

class GuideRateTest : public DriverTest {};

TEST_F(GuideRateTest, ASecondsPulseMovesTheFieldByTheGuideRate) {
  EXPECT_NEAR(kSimDefaultGuideRate, 1.0938, 0.0001);
  struct Case {
    const char* options;  // besides a field that holds still
    const char *property, *element, *other;
    double dx, dy;  // pixels after a 1 s pulse
  } cases[] = {
      {"", "TELESCOPE_TIMED_GUIDE_WE", "TIMED_GUIDE_W", "TIMED_GUIDE_E", kSimDefaultGuideRate, 0},
      {"", "TELESCOPE_TIMED_GUIDE_WE", "TIMED_GUIDE_E", "TIMED_GUIDE_W", -kSimDefaultGuideRate, 0},
      {"", "TELESCOPE_TIMED_GUIDE_NS", "TIMED_GUIDE_N", "TIMED_GUIDE_S", 0, -kSimDefaultGuideRate},
      {"", "TELESCOPE_TIMED_GUIDE_NS", "TIMED_GUIDE_S", "TIMED_GUIDE_N", 0, kSimDefaultGuideRate},
      {",guiderate=0.5", "TELESCOPE_TIMED_GUIDE_WE", "TIMED_GUIDE_W", "TIMED_GUIDE_E", 0.5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + c.options);
    StartDriver(FastSim(std::string("pe=0,drift=0") + c.options));
    // The camera's lines one row each, as the guide rate counts them.
    SetBinning(1, 2);
    auto before = Expose(1.0);
    ASSERT_TRUE(before.has_value());
    ASSERT_TRUE(client->WaitState(kDevice, "CCD_EXPOSURE", IPS_OK, 5000));
    ASSERT_TRUE(client->SetNumbers(kDevice, c.property, {{c.element, 1000}, {c.other, 0}}));
    ASSERT_TRUE(client->WaitState(kDevice, c.property, IPS_BUSY, 2000));
    ASSERT_TRUE(client->WaitState(kDevice, c.property, IPS_IDLE, 5000));
    auto after = Expose(1.0);
    ASSERT_TRUE(after.has_value());
    int stars = 0;
    Star shift = MeanShift(ReadFits(before->bytes), ReadFits(after->bytes), stars);
    std::printf("%s%s: %.3f, %.3f px from %d stars\n", c.element, c.options, shift.x, shift.y,
                stars);
    EXPECT_GE(stars, 8);
    EXPECT_NEAR(shift.x, c.dx, 0.08);
    EXPECT_NEAR(shift.y, c.dy, 0.08);
    client.reset();
    server.reset();
  }
}

}  // namespace

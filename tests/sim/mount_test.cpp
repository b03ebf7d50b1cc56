// The simulated camera's mount: the guide outputs move the star field at the
// guide rate in their direction, and the periodic error and the drift move
// it on the clock, through the camera core and the port as the program and
// the INDI driver drive them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "camera/camera.h"
#include "platform/platform.h"
#include "ports/ports.h"
#include "sim/sim.h"
#include "support/program_fixture.h"

namespace {

constexpr int kRows = kSimLines - kSimBiasLines;

class Mount : public ProgramFixture {
 protected:
  void Start(const std::string& options) {
    StartRun({.camera = "sim" + (options.empty() ? "" : ":" + options), .clock = ""});
    link = CameraLink{};
    ASSERT_TRUE(CameraReset(link));
    CameraExchangeStatus(link, false, 0);  // unbinned
  }

  // One unbinned picture of `ms` milliseconds, the 290 picture lines.
  std::vector<uint16_t> Frame(int ms) {
    uint64_t start = HostMillis();
    CameraStartExposure(link);
    Delay(ms);
    CameraEndExposure(link);
    midSeconds = (start + HostMillis()) / 2000.0;
    std::vector<uint16_t> image(size_t(kRows) * kSimFullWidth);
    for (int line = -kSimBiasLines; line < kRows; line++) {
      CameraReadLine(link, kSimFullWidth,
                     line < 0 ? nullptr : &image[size_t(line) * kSimFullWidth]);
    }
    return image;
  }

  CameraLink link;
  double midSeconds = 0;  // clock time of the last picture's mid-exposure
};

struct Star {
  double x, y;
};

double Background(const std::vector<uint16_t>& img) {
  std::vector<uint16_t> v = img;
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  return v[v.size() / 2];
}

uint16_t At(const std::vector<uint16_t>& img, int x, int y) {
  return img[size_t(y) * kSimFullWidth + size_t(x)];
}

// Centroid around the brightest pixel within (dx, dy) of (x, y); rows are
// twice as tall as columns are wide, so the box spans half as many rows.
Star Centroid(const std::vector<uint16_t>& img, double bg, int x, int y, int dx, int dy) {
  int bx = x, by = y;
  for (int j = y - dy; j <= y + dy; j++)
    for (int i = x - dx; i <= x + dx; i++)
      if (At(img, i, j) > At(img, bx, by)) bx = i, by = j;
  double sum = 0, sx = 0, sy = 0;
  for (int j = by - 3; j <= by + 3; j++) {
    for (int i = bx - 6; i <= bx + 6; i++) {
      double v = std::max(0.0, At(img, i, j) - bg);
      sum += v;
      sx += v * i;
      sy += v * j;
    }
  }
  return {sx / sum, sy / sum};
}

// Bright, unsaturated stars away from the edges and from each other (not
// the hot pixels, which stay where they are).
std::vector<Star> BrightStars(const std::vector<uint16_t>& img, double bg, int count) {
  struct Peak {
    int x, y, v;
  };
  std::vector<Peak> peaks;
  for (int y = 12; y < kRows - 12; y++) {
    for (int x = 20; x < kSimFullWidth - 20; x++) {
      int v = At(img, x, y);
      if (v < bg + 400 || v > 3800) continue;
      // A star spreads over its neighbours; a hot pixel does not.
      double half = bg + 0.3 * (v - bg);
      if (At(img, x - 1, y) < half || At(img, x + 1, y) < half) continue;
      bool top = true;
      for (int j = y - 3; j <= y + 3 && top; j++)
        for (int i = x - 6; i <= x + 6 && top; i++)
          if ((i != x || j != y) && At(img, i, j) >= v) top = false;
      if (top) peaks.push_back({x, y, v});
    }
  }
  std::sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.v > b.v; });
  std::vector<Star> stars;
  for (const Peak& p : peaks) {
    bool alone = true;
    for (const Star& s : stars) alone = alone && std::hypot(s.x - p.x, (s.y - p.y) * 2) > 30;
    if (alone) stars.push_back(Centroid(img, bg, p.x, p.y, 0, 0));
    if (int(stars.size()) == count) break;
  }
  return stars;
}

// The mean shift of the stars of `before` in `after`.
Star MeanShift(const std::vector<uint16_t>& before, const std::vector<uint16_t>& after,
               int& measured) {
  double bgBefore = Background(before), bgAfter = Background(after);
  std::vector<Star> stars = BrightStars(before, bgBefore, 12);
  measured = int(stars.size());
  Star shift{0, 0};
  for (const Star& s : stars) {
    Star moved = Centroid(after, bgAfter, int(std::lround(s.x)), int(std::lround(s.y)), 5, 3);
    shift.x += (moved.x - s.x) / double(stars.size());
    shift.y += (moved.y - s.y) / double(stars.size());
  }
  return shift;
}

TEST_F(Mount, EachGuideOutputMovesTheFieldAtTheGuideRateInItsDirection) {
  EXPECT_NEAR(kSimDefaultGuideRate, 1.0938, 0.0001);  // half sidereal, 10 um at 300 mm
  const double r = kSimDefaultGuideRate;
  struct Case {
    GuideOutput output;
    const char* name;
    const char* rate;  // guiderate option, or the default
    int ms;            // the output on so long
    double dx, dy;     // pixels
  } cases[] = {
      {GuideOutput::kUp, "up", "", 2000, 0, -2 * r},
      {GuideOutput::kDown, "down", "", 2000, 0, 2 * r},
      {GuideOutput::kLeft, "left", "", 2000, -2 * r, 0},
      {GuideOutput::kRight, "right", "", 2000, 2 * r, 0},
      {GuideOutput::kRight, "right at 0.5", ",guiderate=0.5", 4000, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(std::string("pe=0,drift=0") + c.rate);
    std::vector<uint16_t> before = Frame(1000);
    SetGuideOutput(link, c.output, true);
    Delay(c.ms);
    SetGuideOutput(link, c.output, false);
    std::vector<uint16_t> after = Frame(1000);
    int stars = 0;
    Star shift = MeanShift(before, after, stars);
    EXPECT_GE(stars, 8);
    EXPECT_NEAR(shift.x, c.dx, 0.1);
    EXPECT_NEAR(shift.y, c.dy, 0.1);
  }
}

TEST_F(Mount, WithoutGuidingTheFieldFollowsThePeriodicErrorAndTheDrift) {
  struct Case {
    const char* options;
    double pe, period, drift;  // pixels, seconds, pixels a second
  } cases[] = {
      {"pe=0,drift=0", 0, 1, 0},
      {"pe=0,drift=0.1", 0, 1, 0.1},
      {"pe=3,peperiod=120,drift=0", 3, 120, 0},
      {"", 4, 240, 0.05},  // the defaults
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Start(c.options);
    std::vector<uint16_t> before = Frame(1000);
    double t1 = midSeconds;
    Delay(20000);
    std::vector<uint16_t> after = Frame(1000);
    double t2 = midSeconds;
    int stars = 0;
    Star shift = MeanShift(before, after, stars);
    EXPECT_GE(stars, 8);
    const double w = 6.283185307179586 / c.period;
    EXPECT_NEAR(shift.x, c.pe * (std::sin(w * t2) - std::sin(w * t1)), 0.1);
    EXPECT_NEAR(shift.y, c.drift * (t2 - t1), 0.1);
  }
}

}  // namespace

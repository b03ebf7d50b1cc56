// Guiding through INDI as a guiding client does it: a picture, the centroid
// of the brightest star, a correction pulse from its shift, the next
// picture. With the simulated mount's drift on, guided the star stays within
// 1 pixel over 20 frames; unguided it leaves that pixel.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/sim.h"
#include "tests/indi/driver_fixture.h"

namespace {

constexpr int kFrames = 20;
constexpr double kExposure = 1.0;
constexpr double kGuideRate = kSimDefaultGuideRate;  // pixels a second

struct Point {
  double x = 0, y = 0;
};

// Centroid of the brightest star near `near` (anywhere when `search` is 0):
// of the peaks whose neighbours share their light (a hot pixel's do not),
// the one with the most light in its box, background removed. Rows are twice
// as tall as columns are wide: a star spans half as many rows.
Point Centroid(const FitsImage& img, Point near, int search) {
  std::vector<long> sorted = img.pixels;
  std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
  double background = double(sorted[sorted.size() / 2]);
  long x0 = 12, x1 = img.width - 13, y0 = 8, y1 = img.height - 9;
  if (search > 0) {
    x0 = std::max(x0, long(near.x) - search);
    x1 = std::min(x1, long(near.x) + search);
    y0 = std::max(y0, long(near.y) - search / 2);
    y1 = std::min(y1, long(near.y) + search / 2);
  }
  auto boxLight = [&](long cx, long cy, double* sx, double* sy) {
    double sum = 0;
    for (long y = cy - 4; y <= cy + 4; ++y) {
      for (long x = cx - 8; x <= cx + 8; ++x) {
        double v = std::max(0.0, double(img.At(x, y)) - background);
        sum += v;
        if (sx) *sx += v * double(x);
        if (sy) *sy += v * double(y);
      }
    }
    return sum;
  };
  long bx = -1, by = -1;
  double best = 0;
  for (long y = y0; y <= y1; ++y) {
    for (long x = x0; x <= x1; ++x) {
      double v = double(img.At(x, y));
      if (v < background + 300 || img.At(x - 1, y) > v || img.At(x + 1, y) > v ||
          img.At(x, y - 1) > v || img.At(x, y + 1) > v) {
        continue;
      }
      double half = background + 0.3 * (v - background);
      if (double(img.At(x - 1, y)) < half || double(img.At(x + 1, y)) < half) continue;
      double light = boxLight(x, y, nullptr, nullptr);
      if (light > best) {
        best = light;
        bx = x;
        by = y;
      }
    }
  }
  if (bx < 0) return near;
  double sx = 0, sy = 0;
  double sum = boxLight(bx, by, &sx, &sy);
  return {sx / sum, sy / sum};
}

class GuidingTest : public DriverTest {
 protected:
  // Takes kFrames pictures; with `guide`, a correction pulse after each.
  // Returns the largest distance of the star from its first position.
  double Run(bool guide) {
    StartDriver(FastSim());
    // The camera's lines one row each, as the guide rate counts them.
    SetBinning(1, 2);
    Point reference, last;
    double worst = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
      auto blob = Expose(kExposure);
      EXPECT_TRUE(blob.has_value()) << "frame " << frame;
      if (!blob) return -1;
      FitsImage img = ReadFits(blob->bytes);
      Point p = frame == 0 ? Centroid(img, {}, 0) : Centroid(img, last, 12);
      if (frame == 0) reference = p;
      last = p;
      double dx = p.x - reference.x, dy = p.y - reference.y;
      worst = std::max(worst, std::hypot(dx, dy));
      EXPECT_TRUE(client->WaitState(kDevice, "CCD_EXPOSURE", IPS_OK, 5000));
      if (!guide) continue;
      // The field moves up with north, down with south, left with east and
      // right with west; pulse against the shift.
      Pulse("TELESCOPE_TIMED_GUIDE_NS", dy > 0 ? "TIMED_GUIDE_N" : "TIMED_GUIDE_S",
            dy > 0 ? "TIMED_GUIDE_S" : "TIMED_GUIDE_N", dy);
      Pulse("TELESCOPE_TIMED_GUIDE_WE", dx > 0 ? "TIMED_GUIDE_E" : "TIMED_GUIDE_W",
            dx > 0 ? "TIMED_GUIDE_W" : "TIMED_GUIDE_E", dx);
    }
    return worst;
  }

  void Pulse(const char* property, const char* element, const char* other, double shift) {
    double ms = std::fabs(shift) / kGuideRate * 1000.0;
    if (ms < 20) return;
    ASSERT_TRUE(client->SetNumbers(kDevice, property, {{element, std::round(ms)}, {other, 0}}));
    ASSERT_TRUE(client->WaitState(kDevice, property, IPS_BUSY, 2000));
    ASSERT_TRUE(client->WaitState(kDevice, property, IPS_IDLE, int(ms) + 3000));
  }
};

TEST_F(GuidingTest, GuidedTheStarStaysWithinOnePixelOverTwentyFrames) {
  double worst = Run(true);
  std::printf("guided: the star's largest shift %.2f px\n", worst);
  EXPECT_GE(worst, 0);
  EXPECT_LT(worst, 1.0);
}

TEST_F(GuidingTest, UnguidedTheStarLeavesThatPixel) {
  double worst = Run(false);
  std::printf("unguided: the star's largest shift %.2f px\n", worst);
  EXPECT_GT(worst, 1.0);
}

}  // namespace

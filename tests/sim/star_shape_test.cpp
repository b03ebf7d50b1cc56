// The simulated stars' image from the optics: the seeing's Gaussian over the
// blur disc of the defocus, its size against the defocus, against the two
// shapes whose half-flux radius is known exactly (the Gaussian alone, the
// disc alone) and against a Monte Carlo of the two together.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/sim.h"

namespace {

// 20" FWHM at 300 mm: 29.09 um, sigma 12.35 um; a step is 1 um at f/5.
TEST(SimStarShape, TheSeeingAndTheBlurDiscFromTheOptics) {
  const SimSettings s;
  EXPECT_NEAR(SimStarShapeAt(s, 0).sigma, 12.353, 0.001);
  EXPECT_EQ(SimStarShapeAt(s, 0).blurRadius, 0);
  EXPECT_NEAR(SimStarShapeAt(s, 1000).blurRadius, 100, 1e-9);  // a disc 1000 um / 5 across
  EXPECT_NEAR(SimStarShapeAt(s, -1000).blurRadius, 100, 1e-9);
  SimSettings slow = s;
  slow.aperture = 30;  // f/10: half the disc
  slow.focusStep = 2;
  EXPECT_NEAR(SimStarShapeAt(slow, 1000).blurRadius, 100, 1e-9);
  EXPECT_EQ(SimStarShapeAt(slow, 0).blurRadius, 0);
  EXPECT_EQ(SimStarShapeAt(s, 100000).blurRadius, 1000) << "wider discs stay at 2 mm";
}

TEST(SimStarShape, HalfFluxRadiusOfTheGaussianAndOfTheDisc) {
  SimStarShape gaussian{10.0, 0.0};
  EXPECT_NEAR(SimStarHalfFluxRadius(gaussian), 10.0 * std::sqrt(2 * std::log(2.0)), 0.01);
  SimStarShape disc{0.05, 100.0};  // the seeing next to nothing: R / sqrt(2)
  EXPECT_NEAR(SimStarHalfFluxRadius(disc), 100.0 / std::sqrt(2.0), 0.2);
}

// The V-curve of the optics with the defaults, in um; the reference values
// from a Monte Carlo of two million photons (a Gaussian offset plus a point
// uniform in the disc), within 1 %.
TEST(SimStarShape, TheVCurveOfTheDefaults) {
  struct Case {
    long steps;
    double hfr;  // um
  } cases[] = {{0, 14.54},   {100, 15.7},   {-100, 15.7},  {300, 24.1},   {600, 43.0},
               {1000, 70.8}, {1500, 106.1}, {2000, 141.4}, {-2500, 176.7}};
  const SimSettings s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    EXPECT_NEAR(SimStarHalfFluxRadius(SimStarShapeAt(s, c.steps)), c.hfr, 0.01 * c.hfr);
  }
}

}  // namespace

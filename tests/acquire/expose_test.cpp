// The exposure pipeline against the simulated camera: readout, dark and flat
// correction with calibration files made to measure, the header checks and
// their warnings, the timed wait with ESC, the step boxes and the display.
#include <cmath>

#include "tests/acquire/acquire_fixture.h"

namespace acquire_test {
namespace {

using ExposeTest = AcquireFixture;

// The image rows hold lines 5..294 of what the camera delivered, samples 1..N.
void ExpectRowsAreFrame(const std::function<int(int, int)>& correct, const char* label) {
  int n = SamplesPerRow();
  int mismatches = 0;
  for (int r = 1; r <= kImageRows; ++r)
    for (int c = 1; c <= n; ++c) {
      int frame = state.image.imageRows[r] ? AcquireFixture::FrameSample(r + 4, c) : -1;
      int want = correct(frame, c);
      if (AcquireFixture::Sample(r, c) != want && ++mismatches <= 3)
        ADD_FAILURE() << label << ": row " << r << " sample " << c << " is "
                      << AcquireFixture::Sample(r, c) << ", want " << want << " (camera " << frame
                      << ")";
    }
  EXPECT_EQ(mismatches, 0) << label;
}

int Clamp(int s) {
  return s < 0 ? 0 : (s > 4095 ? 4095 : s);
}

TEST_F(ExposeTest, ReadoutDropsTheFirstFourLinesBinnedAndFull) {
  for (bool binning : {true, false}) {
    StartProgram("", {}, [&] {
      state.config.binningOn = binning;
      state.config.integrationTime = 0;
    });
    ExposeImage();
    const char* label = binning ? "binned" : "full";
    ASSERT_TRUE(state.shell.imageShown) << label;
    EXPECT_EQ(CommandCount(2), 1) << label;
    EXPECT_EQ(CommandCount(3), 1) << label;
    EXPECT_EQ(CommandCount(4), 294) << label;
    EXPECT_EQ(sim.lineIndex, 294) << label;
    ExpectRowsAreFrame([](int f, int) { return f; }, label);
    // The bias-only lines differ from the picture, so a shifted readout fails.
    bool differs = false;
    for (int c = 1; c <= SamplesPerRow(); ++c) differs |= FrameSample(4, c) != Sample(1, c);
    EXPECT_TRUE(differs) << label;
    EXPECT_EQ(state.display.panColumn, 1) << label;
  }
}

TEST_F(ExposeTest, DarkFrameOfAQuarterLowersEverySampleBy1024) {
  StartProgram("", {}, [&] {
    state.config.integrationTime = 0;
    state.config.darkFrameOn = true;
    state.config.darkFrameFile = CountedString<12>("DARK.AST");
  });
  WriteCalibrationFile(work->File("DARK.AST"), 320, 320, [](int, int) { return 0.25f; });
  ExposeImage();
  ASSERT_TRUE(state.shell.imageShown);
  ExpectRowsAreFrame([](int f, int) { return Clamp(f - 1024); }, "dark 0.25");
  // Some samples lie below 1024 and end at 0.
  int zeros = 0;
  for (int r = 1; r <= kImageRows; ++r)
    for (int c = 1; c <= 320; ++c) zeros += Sample(r, c) == 0;
  EXPECT_GT(zeros, 0);
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(ExposeTest, FlatFieldOfOneHalfLowersEverySampleByOne) {
  StartProgram("", {}, [&] {
    state.config.integrationTime = 0;
    state.config.binningOn = false;
    state.config.flatFieldOn = true;
    state.config.flatFieldFile = CountedString<12>("FLAT.AST");
  });
  WriteCalibrationFile(work->File("FLAT.AST"), 712, 712, [](int, int) { return 0.5f; });
  ExposeImage();
  ASSERT_TRUE(state.shell.imageShown);
  ExpectRowsAreFrame([](int f, int) { return Clamp(f - 1); }, "flat 0.5");
}

TEST_F(ExposeTest, DarkFrameComesBeforeTheFlatField) {
  StartProgram("", {}, [&] {
    state.config.integrationTime = 0;
    state.config.darkFrameOn = true;
    state.config.darkFrameFile = CountedString<12>("D");
    state.config.flatFieldOn = true;
    state.config.flatFieldFile = CountedString<12>("F");
  });
  // Dark: 0.25 everywhere. Flat: 0.25 in even columns, 0 in odd ones, so its
  // mean is Trunc(1023 / 2) = 511: odd columns gain 511, even ones lose 513.
  // The gain after the dark frame's clamp at 0 tells the order.
  WriteCalibrationFile(work->File("D"), 320, 320, [](int, int) { return 0.25f; });
  WriteCalibrationFile(work->File("F"), 320, 320, [](int, int c) { return c % 2 ? 0.0f : 0.25f; });
  ExposeImage();
  ASSERT_TRUE(state.shell.imageShown);
  ExpectRowsAreFrame([](int f, int c) { return Clamp(Clamp(f - 1024) + (c % 2 ? 511 : -513)); },
                     "dark, flat");
}

}  // namespace
}  // namespace acquire_test

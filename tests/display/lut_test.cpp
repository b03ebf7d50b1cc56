// The look-up table from raw samples to colour indices and the choice of the
// display limits.
#include <gtest/gtest.h>

#include <vector>

#include "core/state.h"
#include "display/display.h"

namespace {

// Checks BuildLut, which turns raw samples 0..4095 into colour indices, and ComputeDisplayRange,
// which picks the limits that BuildLut is given. Both work through the global state: BuildLut
// fills entries lutLow to lutHigh, and ComputeDisplayRange reads the image rows and the scaling
// and binning settings and leaves its result in displayMin and displayMax. Each fixture therefore
// starts from a fresh State.
struct LutCase {
  int raw;
  int colour;
};

class LutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = State{};
    // -1 is no colour index, so an entry that BuildLut did not write can be recognised.
    lut.assign(kLutEntries, -1);
  }
  std::vector<int16_t> lut;
};

TEST_F(LutTest, LinearTableOfTheFullRange) {
  // 240 colours over 4096 values make a step of 17.07, so raw 17 is still colour 16 and raw 18 is
  // 17. Whole multiples of the step pin the rounding: 256 is 15 steps but gives 30, while 2304 is
  // 135 steps and gives 151.
  BuildLut(lut.data(), 0, 4095, 16, 255);
  const LutCase cases[] = {
      {0, 16},     {17, 16},    {18, 17},    {256, 30},   {512, 45},   {768, 60},   {1024, 75},
      {1280, 90},  {1536, 105}, {1792, 120}, {2048, 135}, {2304, 151}, {2560, 165}, {2816, 180},
      {3072, 195}, {3328, 210}, {3584, 225}, {3840, 240}, {4078, 254}, {4079, 255}, {4095, 255},
  };
  for (const LutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "raw " << c.raw);
    EXPECT_EQ(lut[c.raw], c.colour);
  }
}

TEST_F(LutTest, StaysWithinTheColourRangeAndNeverFalls) {
  BuildLut(lut.data(), 0, 4095, 16, 255);
  for (int i = 0; i < kLutEntries; i++) {
    ASSERT_GE(lut[i], 16) << "raw " << i;
    ASSERT_LE(lut[i], 255) << "raw " << i;
    if (i > 0) {
      ASSERT_GE(lut[i], lut[i - 1]) << "raw " << i;
    }
  }
}

TEST_F(LutTest, BelowAndAboveTheLimits) {
  // Two raw values share 240 colours, so the second starts half-way up at 135 and anything above
  // the limits takes the last colour.
  BuildLut(lut.data(), 1000, 1001, 16, 255);
  const LutCase cases[] = {{0, 16}, {999, 16}, {1000, 16}, {1001, 135}, {1002, 255}, {4095, 255}};
  for (const LutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "raw " << c.raw);
    EXPECT_EQ(lut[c.raw], c.colour);
  }
}

TEST_F(LutTest, SixteenColourRange) {
  BuildLut(lut.data(), 0, 4095, 0, 5);
  // step 4096 / 6 = 682.67 raw values per colour
  const LutCase cases[] = {{0, 0}, {682, 0}, {683, 1}, {2047, 2}, {2049, 3}, {2731, 4}, {4095, 5}};
  for (const LutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "raw " << c.raw);
    EXPECT_EQ(lut[c.raw], c.colour);
  }
}

TEST_F(LutTest, FillsOnlyFromLutLowToLutHigh) {
  state.display.lutLow = 10;
  state.display.lutHigh = 20;
  BuildLut(lut.data(), 0, 4095, 16, 255);
  EXPECT_EQ(lut[9], -1);
  EXPECT_EQ(lut[10], 16);
  // Raw 20 is 1.17 steps of 17.07 above 0, hence the second colour.
  EXPECT_EQ(lut[20], 17);
  EXPECT_EQ(lut[21], -1);
  state.display.lutLow = 30;  // above lutHigh: nothing
  lut.assign(kLutEntries, -1);
  BuildLut(lut.data(), 0, 4095, 16, 255);
  for (int i = 0; i < kLutEntries; i++) ASSERT_EQ(lut[i], -1) << "raw " << i;
}

// ------------------------------------------------------- display limits --

class RangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = State{};
    // Rows count from 1 as in imageRows, so rows[0] is a spare.
    rows.assign(kImageRows + 1, std::vector<int16_t>(kRowSamples, 0));
    for (int r = 1; r <= kImageRows; r++) state.image.imageRows[r] = rows[r].data();
  }
  // The global record must not keep pointers into rows once the fixture is destroyed.
  void TearDown() override { state = State{}; }
  // The length has to stay kRowSamples: imageRows holds raw pointers into these buffers, and a
  // reallocation would leave them dangling.
  void Fill(int16_t value) {
    for (int r = 1; r <= kImageRows; r++) rows[r].assign(kRowSamples, value);
  }
  std::vector<std::vector<int16_t>> rows;
};

TEST_F(RangeTest, DynamicAllEqualSamplesGiveAOneWideRange) {
  Fill(1000);
  state.config.dynamicScaling = true;
  ComputeDisplayRange(true);
  EXPECT_EQ(state.display.displayMin, 1000);
  // Equal samples would give an empty range, so the upper limit is set one above the lower.
  EXPECT_EQ(state.display.displayMax, 1001);
  std::vector<int16_t> lut(kLutEntries);
  BuildLut(lut.data(), state.display.displayMin, state.display.displayMax, 16, 255);
  EXPECT_EQ(lut[1000], 16);
  EXPECT_EQ(lut[1001], 135);
}

TEST_F(RangeTest, DynamicScansOnlyTheSamplesInUse) {
  Fill(500);
  rows[7][319] = 3000;  // sample 320: in use with and without binning
  rows[9][320] = 4000;  // sample 321: only without binning
  rows[290][711] = 20;  // sample 712: only without binning
  rows[1][0] = 100;     // sample 1
  state.config.dynamicScaling = true;
  struct Case {
    bool binning;
    int min, max;
  };
  // With binning the scan ends at sample 320 and misses both 4000 and 20; without it, it reaches
  // sample 712 and finds them.
  const Case cases[] = {{true, 100, 3000}, {false, 20, 4000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "binning " << c.binning);
    state.config.binningOn = c.binning;
    ComputeDisplayRange(true);
    EXPECT_EQ(state.display.displayMin, c.min);
    EXPECT_EQ(state.display.displayMax, c.max);
  }
}

TEST_F(RangeTest, LinearOrWithoutImageGivesTheFullRange) {
  Fill(1000);
  struct Case {
    bool dynamic, useImage;
  };
  // The fourth combination, dynamic with an image, is the scan tested above.
  const Case cases[] = {{false, true}, {true, false}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dynamic " << c.dynamic << " use " << c.useImage);
    // 7 and 8 are neither default nor result, so limits left unwritten would show.
    state.display.displayMin = 7;
    state.display.displayMax = 8;
    state.config.dynamicScaling = c.dynamic;
    ComputeDisplayRange(c.useImage);
    EXPECT_EQ(state.display.displayMin, 0);
    EXPECT_EQ(state.display.displayMax, 4095);
  }
}

}  // namespace

// Calibration frames: the (e)in / (a)us / (n)eu menus, the count question,
// the capture with its running mean, and the saved file's flags.
#include "tests/acquire/acquire_fixture.h"

namespace acquire_test {
namespace {

using CalibrationTest = AcquireFixture;

// Each result is (old + v) / 2 with the half dropped: 4095 and 4094 add up to 8189 and give 4094,
// 100 and 201 give 150.
TEST(CombineSamples, RunningMeanDropsTheFraction) {
  struct Case {
    int old, v, want;
  } cases[] = {{4095, 4094, 4094}, {4095, 4095, 4095}, {0, 1, 0}, {0, 0, 0}, {100, 201, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.old << " + " << c.v);
    EXPECT_EQ(CombineSamples(int16_t(c.old), uint16_t(c.v)), c.want);
  }
}

// Capture number 1 overwrites the rows and later numbers average into them, so the newest exposure
// weighs as much as all earlier ones together.
TEST_F(CalibrationTest, FirstCaptureStoresLaterOnesCombine) {
  StartProgram("", {}, [] { state.config.integrationTime = 0; });
  CaptureCalibrationExposure(1);
  std::vector<std::vector<int>> first(kImageRows + 1, std::vector<int>(321));
  for (int r = 1; r <= kImageRows; ++r)
    for (int c = 1; c <= 320; ++c) {
      // Kept as a copy because the second capture overwrites both the image rows and sim.frame.
      // Row r is line r + 4, since the first four lines are dropped.
      first[r][c] = Sample(r, c);
      ASSERT_EQ(first[r][c], FrameSample(r + 4, c)) << "row " << r << " sample " << c;
    }
  CaptureCalibrationExposure(2);
  int bad = 0;
  for (int r = 1; r <= kImageRows; ++r)
    for (int c = 1; c <= 320; ++c) bad += Sample(r, c) != (first[r][c] + FrameSample(r + 4, c)) / 2;
  EXPECT_EQ(bad, 0);
  EXPECT_TRUE(state.shell.imageShown);
  EXPECT_EQ(Pixel(10, 230), 7) << "display box plain again";
}

TEST_F(CalibrationTest, EscDuringALongCaptureDoesNotShortenIt) {
  StartProgram("wait 2000\nkey Esc\n", {}, [] { state.config.integrationTime = 5; });
  CaptureCalibrationExposure(1);
  // The Esc comes 2 s into a 5 s exposure, so a shortened wait would give about 2. The bound is 4
  // rather than 5 because the clock is read in whole seconds.
  EXPECT_GE(sim.exposureSeconds, 4.0);
  EXPECT_TRUE(KeyPressed()) << "the key stays waiting";
  EXPECT_EQ(ReadKey(), 27);
}

// The dark-frame menu with N: the count question refuses 0, 21 and -3, takes
// 1; the instruction screen waits for a key; the capture; the name dialog.
TEST_F(CalibrationTest, NewDarkFrameFromOneExposure) {
  std::string script =
      "type n\n"
      "type 0\nkey Enter\n"
      "type 21\nkey Enter\n"
      "type -3\nkey Enter\n"
      "type 1\nkey Enter\n"
      "key Space\n"
      "type DARK1.AST\nkey Enter\n";
  StartProgram(script, {}, [] { state.config.integrationTime = 0; });
  CalibrationMenu(CalibrationKind::DarkFrame);
  EXPECT_EQ(Beeps(), 3);
  EXPECT_TRUE(state.config.darkFrameOn);
  EXPECT_EQ(state.config.darkFrameFile.Str(), "DARK1.AST");
  EXPECT_FALSE(state.config.flatFieldOn);
  std::vector<uint8_t> file = ReadFileBytes(work->File("DARK1.AST"));
  // 512 header bytes and 290 rows of 320 four-byte floats: 512 + 371200.
  ASSERT_EQ(file.size(), 371712u);
  EXPECT_EQ(I32At(file, 0), 320);
  EXPECT_EQ(I32At(file, 112), 81) << "binned dark frame, no flat field";
  // With one exposure the file holds that exposure unchanged.
  int bad = 0;
  // A stored float is the sample divided by 4096. A 12-bit sample over a power of two is exact in
  // a float, so multiplying back allows a plain comparison.
  for (int r = 1; r <= kImageRows; ++r)
    for (int c = 1; c <= 320; ++c)
      bad += F32At(file, 512 + ((r - 1) * 320 + (c - 1)) * 4) * 4096 != FrameSample(r + 4, c);
  EXPECT_EQ(bad, 0);
  // The indicator shows the dark frame switched on.
  EXPECT_EQ(Pixel(10, 414), 15);
  EXPECT_EQ(Pixel(110, 414), 1);
  EXPECT_FALSE(KeyPressed());
}

TEST_F(CalibrationTest, TwentyExposuresAreAcceptedAndBinningLeavesTheRestZero) {
  std::string script = "type n\ntype 20\nkey Enter\nkey Space\ntype FLAT20\nkey Enter\n";
  StartProgram(script, {}, [] { state.config.integrationTime = 0; });
  // Stale values over the full row width, set after start-up, show that the zeros found later in
  // samples 321 to 712 come from the calibration run itself.
  for (int r = 1; r <= kImageRows; ++r)
    for (int c = 0; c < kRowSamples; ++c) state.image.imageRows[r][c] = 777;
  CalibrationMenu(CalibrationKind::FlatField);
  EXPECT_EQ(Beeps(), 0);
  EXPECT_EQ(sim.frameNumber, 20u);
  int nonzero = 0;
  for (int r = 1; r <= kImageRows; ++r)
    for (int c = 321; c <= 712; ++c) nonzero += Sample(r, c) != 0;
  EXPECT_EQ(nonzero, 0);
  EXPECT_TRUE(state.config.flatFieldOn);
  EXPECT_EQ(state.config.flatFieldFile.Str(), "FLAT20");
  std::vector<uint8_t> file = ReadFileBytes(work->File("FLAT20"));
  ASSERT_EQ(file.size(), 371712u);
  EXPECT_EQ(I32At(file, 112), 1 + 64 + 32);
}

// The name is taken without looking for the file; a missing one is reported when an exposure needs
// it. The x is no menu choice and is passed over without a beep.
TEST_F(CalibrationTest, OnWithANameThatIsNotThere) {
  StartProgram("key x\nkey e\ntype DARK1.AST\nkey Enter\n");
  std::vector<uint8_t> before = Region(50, 300, 301, 401);
  CalibrationMenu(CalibrationKind::DarkFrame);
  EXPECT_TRUE(state.config.darkFrameOn);
  EXPECT_EQ(state.config.darkFrameFile.Str(), "DARK1.AST");
  EXPECT_EQ(Region(50, 300, 301, 401), before) << "menu box closed";
  EXPECT_EQ(Pixel(10, 414), 15);
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(CalibrationTest, OffClearsTheNameAndTheIndicator) {
  StartProgram("key a\n", {}, [] {
    state.config.flatFieldOn = true;
    state.config.flatFieldFile = CountedString<12>("FLAT.AST");
  });
  EXPECT_EQ(Pixel(110, 414), 15);
  CalibrationMenu(CalibrationKind::FlatField);
  EXPECT_FALSE(state.config.flatFieldOn);
  EXPECT_TRUE(state.config.flatFieldFile.Empty());
  // One sweep at this height crosses both indicators, the dark frame's at x 10 and the flat
  // field's at x 110.
  for (int x = 10; x <= 270; ++x) ASSERT_EQ(Pixel(x, 414), 1) << "x " << x;
}

TEST_F(CalibrationTest, MenuPromptInTheBuildsColour) {
  std::string shot = work->File("menu.png");
  // The shot is taken while the menu waits for its key, because the box is gone once
  // CalibrationMenu returns.
  StartProgram("wait 100\nshot " + shot + "\nkey a\n");
  CalibrationMenu(CalibrationKind::DarkFrame);
  Screenshot s = ReadScreenshot(shot);
  ASSERT_TRUE(s.ok);
  std::string prompt = Cp("Dark Frame (e)in/(a)us/(n)eu");
  EXPECT_EQ(ShotRegion(s, 52, 310, 52 + 8 * int(prompt.size()) - 1, 317),
            RenderedText(prompt, variant.calibrationMenuColour, 4));
}

TEST_F(CalibrationTest, NoCameraOnlyBeeps) {
  StartProgram("wait 10\nkey a\nwait 500\nkey b\n", {}, nullptr, false, "none");
  // Taken after start-up, so the beep of the start-up's own reset is not counted.
  int before = Beeps();
  CalibrationMenu(CalibrationKind::DarkFrame);
  EXPECT_EQ(Beeps() - before, 2) << "the reset's beep and the menu's";
  EXPECT_FALSE(state.config.darkFrameOn);
}

}  // namespace
}  // namespace acquire_test

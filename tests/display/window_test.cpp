// The image window, its "Pix" caption and the value bar, read back from the
// framebuffer.
#include <gtest/gtest.h>

#include "display/headless_session.h"

namespace {

// Draws the image window, the "Pix" caption and the value bar into the headless framebuffer and
// reads the pixels back. SetUp starts a run and paints the screen in colour 3, so a pixel still in
// 3 was not drawn on. The expected colours come from Shown, which looks a raw value up in the
// current displayLut. A test that changes the table or the limits must do so before it draws.
class WindowTest : public HeadlessSession {
 protected:
  void SetUp() override {
    Start({"--no-mouse"});
    Fill(0, 0, 639, 479, 3);  // a background that no drawing here uses
    state.display.panColumn = 1;
  }
  // The colour a raw sample must show in the window.
  static int Shown(int raw) {
    // Samples outside the table use its last entry, which also keeps the index below within
    // bounds.
    if (raw < 0 || raw > 4095) raw = 4095;
    int k = state.display.displayLut[raw];
    return (variant.floor32 && k < 32) ? 32 : k;
  }
};

// Stays within 0..4095 and changes by 11 along a row and by 37 down a column, so a shifted picture
// does not match. Row 290, sample 320 gives 14250 % 4096 = 1962.
int Pattern(int r, int c) {
  return (r * 37 + c * 11) % 4096;
}

TEST_F(WindowTest, BinnedShowsSamples1To320) {
  FillImage(Pattern);
  DrawImageWindow();
  for (int r = 1; r <= kImageRows; r++) {
    for (int c = 1; c <= 320; c++) {
      // The window covers x 311..630 and y 151..440. ASSERT ends the test at the first wrong pixel
      // instead of reporting up to 92800.
      ASSERT_EQ(Pixel(310 + c, 150 + r), Shown(Pattern(r, c))) << "row " << r << " column " << c;
    }
  }
}

TEST_F(WindowTest, UnbinnedShowsEverySecondSample) {
  state.config.binningOn = false;
  FillImage([](int r, int c) { return (c * 5 + r) % 4096; });
  DrawImageWindow();
  struct Case {
    int windowColumn, sample;
  };
  // Window column n shows sample 2n, so the last column shows sample 640 and samples 641 to 712
  // stay out of view.
  const Case cases[] = {{1, 2}, {2, 4}, {160, 320}, {320, 640}};
  for (int r : {1, 145, 290}) {
    SCOPED_TRACE(testing::Message() << "row " << r);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "window column " << c.windowColumn);
      EXPECT_EQ(Pixel(310 + c.windowColumn, 150 + r), Shown((c.sample * 5 + r) % 4096));
    }
  }
}

TEST_F(WindowTest, LeavesTheSurroundingsAlone) {
  FillImage(Pattern);
  DrawImageWindow();
  // These lines and columns touch the window from outside, so a drawing one pixel too large is
  // caught.
  for (int x = 309; x <= 632; x++) {
    EXPECT_EQ(Pixel(x, 150), 3) << "x " << x;
    EXPECT_EQ(Pixel(x, 441), 3) << "x " << x;
  }
  for (int y = 150; y <= 441; y++) {
    EXPECT_EQ(Pixel(310, y), 3) << "y " << y;
    EXPECT_EQ(Pixel(631, y), 3) << "y " << y;
  }
}

TEST_F(WindowTest, SamplesOutsideTheRangeShowAs4095) {
  FillImage([](int r, int c) { return r == 1 ? (c == 1 ? -5 : 5000) : 0; });
  DrawImageWindow();
  EXPECT_EQ(Pixel(311, 151), Shown(4095));
  EXPECT_EQ(Pixel(312, 151), Shown(4095));
  EXPECT_EQ(Pixel(311, 152), Shown(0));
}

TEST_F(WindowTest, LowIndicesRaisedTo32InThe256ColourBuilds) {
  // Sample c has the value c, so raw value n appears at x 310 + n in the first row.
  FillImage([](int, int c) { return c; });
  // The 16-colour build's table holds 0..15 only and is drawn as it comes.
  int period = variant.sixteenColours ? 16 : 64;
  // The repeating table gives low indices at known places: raw 64 holds index 0 again, drawn as 32
  // where floor32 is set, and with 16 colours raw 16 holds 0 and is drawn as 0.
  for (int i = 0; i < kLutEntries; i++) state.display.displayLut[i] = int16_t(i % period);
  DrawImageWindow();
  struct Case {
    int raw, shown;
  };
  const Case cases256[] = {{1, 32},  {5, 32},  {20, 32}, {31, 32},
                           {32, 32}, {33, 33}, {63, 63}, {64, 32}};
  const Case cases16[] = {{1, 1}, {2, 2}, {5, 5}, {15, 15}, {16, 0}, {17, 1}};
  if (variant.floor32) {
    for (const Case& c : cases256) {
      SCOPED_TRACE(testing::Message() << "raw " << c.raw);
      EXPECT_EQ(Pixel(310 + c.raw, 151), c.shown);
    }
  } else {
    for (const Case& c : cases16) {
      SCOPED_TRACE(testing::Message() << "raw " << c.raw);
      EXPECT_EQ(Pixel(310 + c.raw, 151), c.shown);
    }
  }
}

TEST_F(WindowTest, PixCaption) {
  DrawPixCaption();
  ExpectText(282, 451, "Pix   1:320", 15, 8, 390, "caption after an exposure");
  // The text cells fill y 451..458; these are the top and bottom lines of the strip in colour 8
  // around them.
  for (int x = 280; x <= 390; x++) {
    EXPECT_EQ(Pixel(x, 450), 8) << "x " << x;
    EXPECT_EQ(Pixel(x, 460), 8) << "x " << x;
  }
  EXPECT_EQ(Pixel(279, 455), 3);
  EXPECT_EQ(Pixel(391, 455), 3);
  EXPECT_EQ(Pixel(300, 461), 3);
}

TEST_F(WindowTest, ValueBarLinesFollowTheLut) {
  DrawValueBar();
  // 256 colours: raw 17, 34, .., 4080 on y 165..404; 16 colours: raw 0, 17,
  // .., 4080 on y 165..405.
  int lines = variant.sixteenColours ? 241 : 240;
  int firstRaw = variant.sixteenColours ? 0 : 17;
  EXPECT_EQ(variant.valueBarLines, lines);
  for (int k = 1; k <= lines; k++) {
    // Lines are 17 raw values apart and both layouts end at 4080: 17 + 17 * 239 with 240 lines, 17
    // * 240 with 241.
    int raw = firstRaw + 17 * (k - 1);
    for (int x = 295; x <= 305; x++) {
      ASSERT_EQ(Pixel(x, 164 + k), Shown(raw)) << "line " << k << " x " << x;
    }
  }
  EXPECT_EQ(Pixel(300, 165), Shown(firstRaw));
  EXPECT_EQ(Pixel(300, 404), Shown(variant.sixteenColours ? 4063 : 4080));
  // The 241st line takes the row that belongs to the frame in the 240-line layout.
  EXPECT_EQ(Pixel(300, 405), variant.sixteenColours ? Shown(4080) : 14);
  // The two frames in colour 14.
  for (int y = 166; y <= 404; y++) {
    EXPECT_EQ(Pixel(293, y), 14) << "y " << y;
    EXPECT_EQ(Pixel(294, y), 14) << "y " << y;
    EXPECT_EQ(Pixel(306, y), 14) << "y " << y;
    EXPECT_EQ(Pixel(307, y), 14) << "y " << y;
  }
  for (int x = 293; x <= 307; x++) {
    EXPECT_EQ(Pixel(x, 164), 14) << "x " << x;
    EXPECT_EQ(Pixel(x, 406), 14) << "x " << x;
  }
  EXPECT_EQ(Pixel(292, 200), 3);
  EXPECT_EQ(Pixel(308, 200), 3);
}

TEST_F(WindowTest, ValueBarShowsTheLimitsAndTheScalingField) {
  struct Case {
    int min, max;
    bool dynamic;
    const char* caption;
  };
  const Case cases[] = {{0, 4095, false, "Val    0:4095"},
                        {1000, 1001, true, "Val 1000:1001"},
                        {7, 65, true, "Val    7:  65"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    state.display.displayMin = int16_t(c.min);
    state.display.displayMax = int16_t(c.max);
    state.config.dynamicScaling = c.dynamic;
    // DrawValueBar takes its colours from the table and its caption from the limits, so both are
    // set from the same case.
    BuildLut(state.display.displayLut, c.min, c.max, variant.lutFrom, variant.lutTo);
    DrawValueBar();
    ExpectText(282, 466, c.caption, 15, 8, 390, c.caption);
    for (int x = 280; x <= 390; x++) {
      ASSERT_EQ(Pixel(x, 465), 8) << "x " << x;
      ASSERT_EQ(Pixel(x, 475), 8) << "x " << x;
    }
    // The scaling field of the main screen is redrawn with it.
    ExpectText(182, 467, Cp(c.dynamic ? "Dynamisch" : " Linear"), 0, 15, 258, c.caption);
  }
}

TEST_F(WindowTest, ValueBarIsTheSameWhateverTheLimits) {
  BuildLut(state.display.displayLut, 1000, 1001, variant.lutFrom, variant.lutTo);
  DrawValueBar();
  // Raw 17 .. 986 lie below the limits, 1003 and above beyond them.
  EXPECT_EQ(Pixel(300, 165), Shown(variant.sixteenColours ? 0 : 17));
  // The lowest colour is lutFrom, raised to 32 where floor32 is set.
  EXPECT_EQ(Pixel(300, 165), variant.floor32 ? 32 : variant.lutFrom);
  // The bar keeps its fixed raw steps: y 404 stands for 4080 or 4063, far above the limit 1001,
  // and so has the last colour.
  EXPECT_EQ(Pixel(300, 404), variant.lutTo);
}

}  // namespace

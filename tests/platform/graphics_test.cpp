// Graphics library on the headless framebuffer: modes and palettes, lines,
// rectangles, pixels, images, text of the 8 x 8 font, start-up faults.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "core/variant.h"
#include "platform/platform.h"
#include "support/program_fixture.h"

namespace {

// Pictures are drawn through the library calls and then read back from a 640 x 480 framebuffer of
// one byte per pixel, by GetPixel or by the two helpers that collect a colour. A test draws in a
// colour the rest of the screen does not hold, so the count or set of that colour is exactly what
// was drawn. Start-up goes through InitGraph, which overwrites the driver and mode variables
// passed to it and leaves its outcome for GraphResult, which clears it on reading. Mode2 and
// NoMode are hooks that accept or refuse a user driver during detection.
int Mode2() {
  return 2;
}
// An error in place of a mode number makes detection pass this driver over, so InitGraph goes on
// to the VGA.
int NoMode() {
  return kGrError;
}

class Graphics : public HostFixture {};

// Reads the framebuffer directly, so it does not depend on GetPixel or on graphics mode being
// active.
int CountColour(int colour) {
  int n = 0;
  for (int i = 0; i < 640 * 480; ++i) n += HostFramebuffer()[i] == colour;
  return n;
}

// Being a set, the result ignores drawing order and counts a pixel drawn twice once, while a stray
// pixel anywhere on the screen still makes a comparison fail.
std::set<std::pair<int, int>> PixelsOf(int colour) {
  std::set<std::pair<int, int>> set;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (GetPixel(x, y) == colour) set.insert({x, y});
  return set;
}

TEST_F(Graphics, UserDriverHookChoosesThe256ColourMode) {
  int number = InstallUserDriver("SVGA256", Mode2);
  EXPECT_GE(number, 10);
  // kDetect leaves the choice to the library; both variables are overwritten with the driver and
  // mode it settles on.
  int driver = kDetect, mode = 0;
  InitGraph(driver, mode, "");
  EXPECT_EQ(GraphResult(), kGrOk);
  EXPECT_EQ(driver, number);
  EXPECT_EQ(mode, 2);
  EXPECT_TRUE(GraphicsActive());
  EXPECT_EQ(GetMaxX(), 639);
  EXPECT_EQ(GetMaxY(), 479);
  EXPECT_EQ(GetMaxColor(), 255);
  const uint8_t* pal = HostPalette();
  // The 16 standard colours in 0..15, nothing above.
  EXPECT_EQ(pal[3 * 1 + 2], 42);   // blue
  EXPECT_EQ(pal[3 * 6 + 1], 21);   // brown's green
  EXPECT_EQ(pal[3 * 15 + 0], 63);  // white
  for (int i = 16 * 3; i < 768; ++i) ASSERT_EQ(pal[i], 0) << "component " << i;
  SetColor(200);
  EXPECT_EQ(GetColor(), 200);
  // Colours are cut to the 8 bits of a pixel: 300 & 255 is 44.
  PutPixel(5, 5, 300);
  EXPECT_EQ(GetPixel(5, 5), 300 & 255);
}

TEST_F(Graphics, HookRefusingFallsBackToVgaSixteenColours) {
  InstallUserDriver("OAK", NoMode);
  int driver = kDetect, mode = 0;
  InitGraph(driver, mode, "");
  EXPECT_EQ(GraphResult(), kGrOk);
  EXPECT_EQ(driver, kDriverVga);
  EXPECT_EQ(mode, kVgaHi);
  EXPECT_EQ(GetMaxColor(), 15);
}

TEST_F(Graphics, SixteenColourModeMasksColoursAndHasTheDefaultPalette) {
  int driver = kDriverVga, mode = kVgaHi;
  InitGraph(driver, mode, "");
  ASSERT_EQ(GraphResult(), kGrOk);
  EXPECT_EQ(GetMaxColor(), 15);
  EXPECT_EQ(GetColor(), 15);
  // Only the low four bits count in this mode: 0x1E is 30, and 30 & 15 is 14. The pixel below goes
  // from 0x23 to 3 in the same way.
  SetColor(0x1E);
  EXPECT_EQ(GetColor(), 14);
  PutPixel(1, 1, 0x23);
  EXPECT_EQ(GetPixel(1, 1), 3);
  struct Row {
    int index;
    uint8_t r, g, b;
  } rows[] = {{0, 0, 0, 0},    {1, 0, 0, 42},    {4, 42, 0, 0},    {6, 42, 21, 0},  {7, 42, 42, 42},
              {8, 21, 21, 21}, {12, 63, 21, 21}, {14, 63, 63, 21}, {15, 63, 63, 63}};
  const uint8_t* pal = HostPalette();
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "colour " << row.index);
    EXPECT_EQ(pal[3 * row.index], row.r);
    EXPECT_EQ(pal[3 * row.index + 1], row.g);
    EXPECT_EQ(pal[3 * row.index + 2], row.b);
  }
  // Red 70 does not fit six bits and is masked to 6, not limited to 63. Colour 5 occupies bytes 15
  // to 17.
  SetRGBPalette(5, 70, 1, 2);  // 6-bit components
  pal = HostPalette();
  EXPECT_EQ(pal[15], 70 & 63);
  EXPECT_EQ(pal[16], 1);
  EXPECT_EQ(pal[17], 2);
}

TEST_F(Graphics, InvalidDriverOrModeFails) {
  struct Row {
    const char* name;
    int driver, mode, code;
  } rows[] = {{"VGA mode 0", kDriverVga, 0, -10}, {"driver 7", 7, 2, -4}, {"user 12", 12, 2, -4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Copies are needed because InitGraph replaces the driver with the error code on failure,
    // which is checked below.
    int driver = row.driver, mode = row.mode;
    InitGraph(driver, mode, "");
    EXPECT_EQ(GraphResult(), row.code);
    EXPECT_EQ(GraphResult(), kGrOk) << "GraphResult resets";
    EXPECT_EQ(driver, row.code);
    EXPECT_FALSE(GraphicsActive());
  }
}

TEST_F(Graphics, ErrorTexts) {
  EXPECT_EQ(GraphErrorMsg(-2), "Graphics hardware not detected");
  EXPECT_EQ(GraphErrorMsg(-3), "Device driver file not found");
  EXPECT_EQ(GraphErrorMsg(-11), "Graphics error");
  EXPECT_EQ(GraphErrorMsg(0), "No error");
}

TEST_F(Graphics, FaultOptionFailsTheFirstStartUps) {
  // The value is an error code and the number of start-ups it spoils: -3 twice, then the third
  // attempt succeeds. The second Restart gives no count, and there the fault does not wear off.
  Restart({"--graphics-fault", "-3:2"});
  for (int attempt = 1; attempt <= 3; ++attempt) {
    int driver = kDriverVga, mode = kVgaHi;
    InitGraph(driver, mode, "C:\\BGI");
    int expected = attempt <= 2 ? -3 : kGrOk;
    EXPECT_EQ(GraphResult(), expected) << "attempt " << attempt;
  }
  Restart({"--graphics-fault=-11"});
  for (int attempt = 1; attempt <= 4; ++attempt) {
    int driver = kDriverVga, mode = kVgaHi;
    InitGraph(driver, mode, "");
    EXPECT_EQ(GraphResult(), -11) << "attempt " << attempt;
  }
}

TEST_F(Graphics, NothingIsDrawnOutsideGraphicsMode) {
  SetColor(15);
  Line(0, 0, 100, 100);
  PutPixel(3, 3, 15);
  OutTextXY(0, 0, "X");
  EXPECT_EQ(CountColour(0), 640 * 480);
  EXPECT_EQ(GetPixel(3, 3), 0);
}

TEST_F(Graphics, LinesSetExactlyTheirPixels) {
  EnterGraphics();
  struct Row {
    const char* name;
    int x1, y1, x2, y2;
    std::set<std::pair<int, int>> pixels;
  } rows[] = {
      {"point", 7, 7, 7, 7, {{7, 7}}},
      {"horizontal", 2, 3, 5, 3, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
      {"horizontal reversed", 5, 3, 2, 3, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
      {"vertical", 4, 9, 4, 6, {{4, 6}, {4, 7}, {4, 8}, {4, 9}}},
      {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"anti-diagonal", 3, 0, 0, 3, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
      {"shallow", 0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {"shallow reversed", 4, 2, 0, 0, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {"steep", 10, 10, 11, 14, {{10, 10}, {10, 11}, {11, 12}, {11, 13}, {11, 14}}},
      {"clipped left-top", -3, -3, 1, 1, {{0, 0}, {1, 1}}},
      {"clipped right", 637, 5, 650, 5, {{637, 5}, {638, 5}, {639, 5}}},
      {"off screen", -10, -10, -1, -5, {}},
      {"beyond 16 bits", 0, 0, 40000, 0, {}},
  };
  // Halves round away from the start: in "shallow" x = 1 has an exact y of 0.5 and gets 1, and x =
  // 3 has 1.5 and gets 2. The reversed line must give the same set, so rounding may not depend on
  // direction. In "beyond 16 bits" 40000 exceeds 32767 and the whole line is dropped, even the
  // part that would lie on the screen.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh screen for each row, or colour 9 from the row before would be collected as well.
    Restart({});
    EnterGraphics();
    SetColor(9);
    Line(row.x1, row.y1, row.x2, row.y2);
    EXPECT_EQ(PixelsOf(9), row.pixels);
  }
}

TEST_F(Graphics, LongLineIsConnectedAndHitsBothEnds) {
  EnterGraphics();
  SetColor(5);
  Line(0, 0, 639, 479);
  // The line is wider (639) than high (479), so it takes one step per column: 640 pixels, one in
  // each column.
  EXPECT_EQ(CountColour(5), 640);
  EXPECT_EQ(GetPixel(0, 0), 5);
  EXPECT_EQ(GetPixel(639, 479), 5);
  for (int x = 0; x < 640; ++x) {
    int hits = 0;
    for (int y = 0; y < 480; ++y) hits += GetPixel(x, y) == 5;
    ASSERT_EQ(hits, 1) << "column " << x;
  }
}

TEST_F(Graphics, RectangleDrawsItsOutlineOnly) {
  EnterGraphics();
  SetColor(3);
  Rectangle(10, 20, 15, 24);
  // Corners are inclusive: two sides of 6 pixels (x 10 to 15) and two of 3 (y 21 to 23), with the
  // corners counted once, make 18.
  EXPECT_EQ(CountColour(3), 2 * 6 + 2 * 3);
  for (auto [x, y] :
       std::set<std::pair<int, int>>{{10, 20}, {15, 20}, {10, 24}, {15, 24}, {12, 20}, {10, 22}})
    EXPECT_EQ(GetPixel(x, y), 3) << x << "," << y;
  EXPECT_EQ(GetPixel(12, 22), 0);
}

TEST_F(Graphics, ImageRoundTripInOurFormat) {
  EnterGraphics();
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) PutPixel(100 + x, 50 + y, (x + 3 * y) % 16);
  EXPECT_EQ(ImageSize(100, 50, 106, 54), 7u * 5u + 4u);
  std::vector<uint8_t> image(ImageSize(100, 50, 106, 54), 0xEE);
  GetImage(100, 50, 106, 54, image.data());
  // The header is width then height, 16 bits each with the low byte first. They are true sizes, 7
  // and 5, not sizes less one; pixels follow row by row, one byte each, from offset 4.
  EXPECT_EQ(image[0], 7);
  EXPECT_EQ(image[1], 0);
  EXPECT_EQ(image[2], 5);
  EXPECT_EQ(image[3], 0);
  EXPECT_EQ(image[4 + 0], 0);
  EXPECT_EQ(image[4 + 1 * 7 + 2], (2 + 3) % 16);
  PutImage(300, 200, image.data(), kCopyPut);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      ASSERT_EQ(GetPixel(300 + x, 200 + y), (x + 3 * y) % 16) << x << "," << y;
  // Put partly off the screen: the visible part only.
  PutImage(636, 477, image.data(), kCopyPut);
  // Screen (639, 479) is column 3, row 2 of the image put at (636, 477), so its colour is 3 + 3 *
  // 2 = 9.
  EXPECT_EQ(GetPixel(639, 479), (3 + 3 * 2) % 16);
  // A wide header width fits the 16-bit field.
  std::vector<uint8_t> wide(ImageSize(0, 0, 299, 0));
  GetImage(0, 0, 299, 0, wide.data());
  // 300 is 0x12C, stored as 0x2C then 0x01; a one-byte width would come back as 44.
  EXPECT_EQ(wide[0] | (wide[1] << 8), 300);
}

// Glyph 'A' of the PC font, bit 7 = left.
constexpr uint8_t kGlyphA[8] = {0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00};

TEST_F(Graphics, TextDrawsOnlyTheSetBitsOfTheGlyph) {
  EnterGraphics();
  // Background of colour 2 shows the text is transparent.
  SetColor(2);
  for (int y = 40; y < 60; ++y) Line(0, y, 100, y);
  SetColor(14);
  OutTextXY(20, 44, "AA");
  for (int row = 0; row < 8; ++row) {
    for (int col = 0; col < 16; ++col) {
      // Column % 8 starts the glyph again for the second "A", which begins 8 pixels on. Row 0 is
      // 0x38, so columns 2, 3 and 4 are set.
      bool set = kGlyphA[row] & (0x80 >> (col % 8));
      ASSERT_EQ(GetPixel(20 + col, 44 + row), set ? 14 : 2) << "row " << row << " col " << col;
    }
  }
}

TEST_F(Graphics, TextSizeTwoDoublesEveryPixel) {
  EnterGraphics();
  SetColor(10);
  SetTextStyle(0, 0, 2);
  OutTextXY(200, 100, "A");
  for (int row = 0; row < 16; ++row) {
    for (int col = 0; col < 16; ++col) {
      // Halving row and column maps each 2 x 2 block of the screen back to one bit of the glyph.
      bool set = kGlyphA[row / 2] & (0x80 >> (col / 2));
      ASSERT_EQ(GetPixel(200 + col, 100 + row), set ? 10 : 0) << "row " << row << " col " << col;
    }
  }
  SetTextStyle(0, 0, 1);
  OutTextXY(300, 100, "A");
  // Both points tell the sizes apart. At size 2 the first would fall on glyph column 1 of row 0,
  // which is clear, and the second on column 1 of row 4, which is set.
  EXPECT_EQ(GetPixel(300 + 2, 100), 10);
  EXPECT_EQ(GetPixel(300 + 2, 100 + 8), 0);
}

TEST_F(Graphics, GraphicCharactersOfTheCodePage) {
  EnterGraphics();
  SetColor(12);
  OutTextXY(0, 0, std::string(1, char(219)));  // full block
  EXPECT_EQ(CountColour(12), 64);
  // The explicit length of 1 keeps the zero in the string; a C string would be empty and would
  // test nothing.
  OutTextXY(8, 0, std::string(1, char(0)));  // code 0 is blank
  EXPECT_EQ(CountColour(12), 64);
  OutTextXY(16, 0, std::string(1, char(26)));  // arrow right: something drawn
  EXPECT_GT(CountColour(12), 64);
}

TEST_F(Graphics, TextClipsAtTheScreenEdge) {
  EnterGraphics();
  SetColor(7);
  OutTextXY(636, 476, std::string(1, char(219)));
  EXPECT_EQ(CountColour(7), 4 * 4);
}

TEST_F(Graphics, DacBlockLoadsSixBitComponents) {
  EnterGraphics();
  std::vector<uint8_t> rgb(256 * 3);
  for (int i = 0; i < 768; ++i) rgb[i] = uint8_t(i);
  VideoSetDacBlock(0, 256, rgb.data());
  // The load runs in both variants, but its effect on the palette is checked only where there are
  // 256 colours. The wrap of uint8_t at 256 does no harm, since 256 is a multiple of 64.
  if (!variant.sixteenColours) {
    const uint8_t* pal = HostPalette();
    for (int i = 0; i < 768; ++i) ASSERT_EQ(pal[i], i & 63) << "component " << i;
  }
  VideoSetDacBlock(250, 10, rgb.data());  // past the end: the rest is dropped
  // Entries 250 to 255 take the first six triples, so entry 255 gets the bytes from 15 on and its
  // red becomes 15; the first load had left 765 & 63 = 61 there.
  if (!variant.sixteenColours) {
    EXPECT_EQ(HostPalette()[3 * 255], 15);
  }
}

TEST_F(Graphics, CloseGraphKeepsTheLastScreen) {
  EnterGraphics();
  PutPixel(10, 10, 4);
  CloseGraph();
  // Closing twice must do nothing more, and must not clear the screen.
  CloseGraph();
  EXPECT_FALSE(GraphicsActive());
  EXPECT_EQ(HostFramebuffer()[10 * 640 + 10], 4);
}

}  // namespace

// The clock panel and the zoom in whole-program runs: headless subprocesses
// driven by scripts, checked on their screenshots.
#include <gtest/gtest.h>

#include <string>

#include "display/headless_session.h"
#include "support/harness.h"

namespace {

// The 8 by 8 cell at (320, 240) where the mouse pointer stands in the screenshots. Picture pixels
// there are hidden and cannot be compared.
bool UnderPointer(int x, int y) {
  return x >= 320 && x <= 327 && y >= 240 && y <= 247;
}

class ProgramRunTest : public HeadlessSession {};

// The program runs as a subprocess and leaves a screenshot; the expected panel is then drawn in
// this process with the same font routines and compared pixel by pixel.
TEST_F(ProgramRunTest, ClockPanelAtStartUp) {
  WorkDir dir;
  RunResult r = RunProgram({"--camera", "sim:seed=1", "--clock", "2000-01-01 12:00:00"},
                           "wait 200\nshot " + dir.File("a.png") + "\nkey X\n", dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Screenshot shot = ReadScreenshot(dir.File("a.png"));
  ASSERT_TRUE(shot.ok);
  // The same four lines drawn here in colour 7 on the black panel.
  Start({"--no-mouse"});
  // The whole panel is cleared to black first, so the comparison also covers the background
  // between and beside the lines.
  Fill(311, 88, 630, 139, 0);
  SetColor(7);
  OutTextXY(314, 90, Cp("OZ = Sa 01.01.2000 12:00:00 MEZ"));
  OutTextXY(314, 103, Cp("SZ = 18.22"));
  OutTextXY(314, 116, Cp("JD = 2451545.0000"));
  OutTextXY(314, 129, Cp("Tessarn [53.6°N/ 10.0°E]"));
  for (int y = 88; y <= 139; y++) {
    for (int x = 311; x <= 630; x++) {
      ASSERT_EQ(shot.At(x, y), Pixel(x, y)) << "panel at (" << x << ", " << y << ")";
    }
  }
}

TEST_F(ProgramRunTest, ZoomBeforeAnyPictureChangesNothing) {
  WorkDir dir;
  RunResult r =
      RunProgram({"--camera", "sim:seed=1", "--clock", "2000-01-01 12:00:00"},
                 "wait 200\nshot " + dir.File("a.png") + "\nkey Z\nwait 300\nkey Enter\n" +
                     "wait 300\nclick 400 300\nwait 300\nshot " + dir.File("b.png") + "\nkey X\n",
                 dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Screenshot a = ReadScreenshot(dir.File("a.png"));
  Screenshot b = ReadScreenshot(dir.File("b.png"));
  ASSERT_TRUE(a.ok && b.ok);
  for (int y = 0; y < 480; y++) {
    for (int x = 0; x < 640; x++) {
      // Areas that may differ between the two shots are masked; every other pixel must match. The
      // pointer needs two masks because the click moves it from (320, 240) to (400, 300).
      bool menu = x >= 130 && x <= 285 && y >= 75 && y <= 345;  // the highlight moves
      bool clock = x >= 311 && x <= 630 && y >= 88 && y <= 139;
      bool cooling = x >= 11 && x <= 50 && y >= 320 && y <= 350;  // the chip cools down
      bool pointer = (x >= 320 && x <= 327 && y >= 240 && y <= 247) ||
                     (x >= 400 && x <= 407 && y >= 300 && y <= 307);
      if (menu || clock || cooling || pointer) continue;
      ASSERT_EQ(a.At(x, y), b.At(x, y)) << "at (" << x << ", " << y << ")";
    }
  }
  // Entry 9 still offers "Zoom ein": its caption is unchanged.
  for (int y = 214; y <= 221; y++) {
    // The highlight changes the background of the entry, so full colours cannot be compared. Only
    // the shape of the text, drawn in colour 0, is checked.
    for (int x = 143; x <= 200; x++) {
      bool lit = a.At(x, y) == 0;
      ASSERT_EQ(b.At(x, y) == 0, lit) << "entry 9 at (" << x << ", " << y << ")";
    }
  }
}

TEST_F(ProgramRunTest, ZoomAfterAnExposureDoublesTheTopLeftRegion) {
  WorkDir dir;
  RunResult r = RunProgram({"--camera", "sim:seed=3", "--clock", "2000-01-01 12:00:00"},
                           "wait 300\nkey B\nwait 4000\nshot " + dir.File("a.png") +
                               "\nkey Z\nwait 200\nkey Enter\nwait 300\nshot " + dir.File("b.png") +
                               "\nkey X\n",
                           dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Screenshot normal = ReadScreenshot(dir.File("a.png"));
  Screenshot zoomed = ReadScreenshot(dir.File("b.png"));
  ASSERT_TRUE(normal.ok && zoomed.ok);
  int compared = 0;
  // 160 by 145 picture pixels fill the 320 by 290 window when each one is doubled both ways.
  for (int b = 0; b < 145; b++) {
    for (int a = 0; a < 160; a++) {
      int x = 311 + a, y = 151 + b;
      if (UnderPointer(x, y)) continue;
      for (int d = 0; d < 4; d++) {
        // d runs over the 2 by 2 block: d % 2 is the column and d / 2 the row. Picture pixel a =
        // 3, b = 2 comes from (314, 153), and its last copy, d = 3, is at (318, 156).
        int zx = 311 + 2 * a + d % 2, zy = 151 + 2 * b + d / 2;
        if (UnderPointer(zx, zy)) continue;
        ASSERT_EQ(zoomed.At(zx, zy), normal.At(x, y)) << "image pixel " << a << ", " << b;
        compared++;
      }
    }
  }
  // Guards against a loop that skips too much. Of 160 * 145 * 4 = 92800 comparisons the pointer
  // costs 64 * 4 as source and 64 as target, which leaves 92480.
  EXPECT_GT(compared, 92000);
  // The caption names display columns 1 to 160.
  Start({"--no-mouse"});
  // Rebuilds the caption strip in this process, background included, for comparison with the
  // subprocess's shot.
  Fill(280, 450, 390, 460, 8);
  SetColor(15);
  OutTextXY(282, 451, "Pix   1:160");
  for (int y = 450; y <= 460; y++) {
    for (int x = 280; x <= 390; x++) {
      ASSERT_EQ(zoomed.At(x, y), Pixel(x, y)) << "caption at (" << x << ", " << y << ")";
    }
  }
}

}  // namespace

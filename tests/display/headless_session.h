// The display and clock-panel tests' run: graphics on, the LUT and the image
// rows on the emulated heap; helpers to read the framebuffer and to compare
// drawn text with the font's rendering.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/state.h"
#include "core/variant.h"
#include "display/display.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "support/program_fixture.h"

class HeadlessSession : public ProgramFixture {
 protected:
  explicit HeadlessSession(bool palettes = true) : ProgramFixture(palettes) {}
  // A run with the given extra options and script, graphics on, the LUT and
  // the 290 rows on the heap like start-up.
  void Start(const std::vector<std::string>& extra = {}, const std::string& script = "") {
    StartRun({.clock = "2000-01-01 12:00:00",
              .options = extra,
              .script = script,
              .graphics = true,
              .buffers = Buffers::kHeap});
  }

  static int Pixel(int x, int y) { return HostFramebuffer()[y * 640 + x]; }

  static std::vector<uint8_t> Frame() {
    return std::vector<uint8_t>(HostFramebuffer(), HostFramebuffer() + 640 * 480);
  }

  // Every sample of every row: value(row, sample), both counted from 1.
  template <typename F>
  static void FillImage(F value) {
    for (int r = 1; r <= kImageRows; r++) {
      for (int c = 1; c <= kRowSamples; c++) state.image.imageRows[r][c - 1] = int16_t(value(r, c));
    }
  }

  // Fills a rectangle in one colour.
  static void Fill(int x1, int y1, int x2, int y2, int colour) {
    for (int y = y1; y <= y2; y++) {
      for (int x = x1; x <= x2; x++) PutPixel(x, y, colour);
    }
  }

  // Checks that the text cp437 stands at (x, y) in colour on background, the
  // rest of the row of cells up to xEnd in background only. Draws the
  // expected rendering in place to compare and then puts the screen back.
  static void ExpectText(int x, int y, const std::string& cp437, int colour, int background,
                         int xEnd, const std::string& label) {
    std::vector<uint8_t> before = Frame();
    Fill(x, y, xEnd, y + 7, background);
    SetColor(colour);
    OutTextXY(x, y, cp437);
    std::vector<uint8_t> expected = Frame();
    int mismatches = 0;
    for (int yy = y; yy <= y + 7; yy++) {
      for (int xx = x; xx <= xEnd; xx++) {
        if (before[yy * 640 + xx] != expected[yy * 640 + xx]) mismatches++;
      }
    }
    for (int yy = y; yy <= y + 7; yy++) {
      for (int xx = x; xx <= xEnd; xx++) PutPixel(xx, yy, before[yy * 640 + xx]);
    }
    EXPECT_EQ(mismatches, 0) << label << ": \"" << Cp437ToUtf8(cp437) << "\" not drawn at (" << x
                             << ", " << y << ")";
  }
};

// Helpers shared by the toolkit and main-screen tests: their program run in
// graphics mode with a fresh state record, and direct access to the
// framebuffer's colour indices.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/state.h"
#include "core/variant.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "support/program_fixture.h"

namespace uitest {

// The toolkit and main-screen tests' run: graphics on, the state record
// fresh, the work directory empty (no palette files).
class UiSession : public ProgramFixture {
 protected:
  UiSession() : ProgramFixture(false) {}
  void StartSession(std::vector<std::string> options = {}, const std::string& script = "") {
    StartRun(
        {.clock = "2024-01-01 22:00:00", .options = options, .script = script, .graphics = true});
  }
  void StopSession() { StopRun(); }
};

inline int Pixel(int x, int y) {
  return HostFramebuffer()[y * 640 + x];
}

inline std::vector<uint8_t> Screen() {
  const uint8_t* fb = HostFramebuffer();
  return std::vector<uint8_t>(fb, fb + 640 * 480);
}

// Fills the screen with a pattern of the colours 0..15 that differs from
// pixel to pixel, so a misplaced or missing restore shows.
inline void FillPattern() {
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) PutPixel(x, y, (x * 7 + y * 3 + (x / 5)) % 16);
  }
}

inline void FillColour(int colour) {
  SetColor(colour);
  for (int y = 0; y < 480; ++y) Line(0, y, 639, y);
}

// The pixels that text covers at size 1: drawn once on a cleared square
// outside the area under test and read back; index [row][column] of cell i
// is mask[row][8 * i + column].
inline std::vector<std::vector<bool>> GlyphMask(const std::string& cp437) {
  const int width = 8 * static_cast<int>(cp437.size());
  std::vector<std::vector<bool>> mask(8, std::vector<bool>(width, false));
  std::vector<uint8_t> saved = Screen();
  SetColor(0);
  for (int y = 0; y < 8; ++y) Line(0, y, width, y);
  SetTextStyle(0, 0, 1);
  SetColor(15);
  OutTextXY(0, 0, cp437);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < width; ++x) mask[y][x] = Pixel(x, y) == 15;
  }
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x <= width && x < 640; ++x) PutPixel(x, y, saved[y * 640 + x]);
  }
  return mask;
}

// Checks that text stands at (x, y) in colour ink over paper: every glyph
// pixel has the ink, every other pixel of its cells the paper.
// With shot, the pixels are taken from that screenshot instead of the screen.
inline void ExpectText(int x, int y, const std::string& cp437, int ink, int paper,
                       const std::string& label, const std::vector<uint8_t>* shot = nullptr) {
  auto mask = GlyphMask(cp437);
  int wrong = 0;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < static_cast<int>(mask[r].size()); ++c) {
      int want = mask[r][c] ? ink : paper;
      int got = shot ? (*shot)[(y + r) * 640 + x + c] : Pixel(x + c, y + r);
      if (got != want && wrong++ < 5) {
        ADD_FAILURE() << label << ": pixel (" << x + c << ", " << y + r << ") is " << got
                      << ", expected " << want;
      }
    }
  }
}

// Colour indices of an 8-bit palette screenshot; empty when unreadable.
inline std::vector<uint8_t> ReadShot(const std::string& path) {
  return ReadScreenshot(path).pixels;
}

// A fresh empty directory under the test's temporary directory.
inline std::filesystem::path FreshDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() /
             ("tarvo_ui_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace uitest

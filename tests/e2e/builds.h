// Whole-program tests across the three builds: what each build must be,
// written down per build, and helpers to run the sibling executables and to
// read back their screenshots and image files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "display/headless_session.h"
#include "support/harness.h"

namespace e2e {

// One row per build. Texts in UTF-8 (console) or CP437 bytes (files, where
// every character used here is ASCII).
struct Build {
  const char* exe;            // executable name
  const char* programName;    // 8 characters
  const char* configFile;     // configuration file name
  const char* farewell;       // the last line at a normal end
  bool sixteenColours;        // 16-colour VGA mode
  const char* userDriver;     // user driver name, nullptr for the standard driver
  const char* driverFile;     // driver file named in the failure text
  const char* driverFailure;  // console text at a failed graphics start (code -3)
  bool greyLowFromFile;       // grey start-up palette sets entries 0..15 from the file
  int lutFrom, lutTo;         // colour range of the display table
  bool floor32;               // indices below 32 are drawn as 32
  int valueBarLines;          // lines of the value bar
  bool softwarePointer;       // the program draws the arrow into the screen
  int hotKeyColour;           // hot-key letter in selector bars
  int coolingOnColour;        // "Kühlung ein" text
  int coolingOffColour;       // "Kühlung aus" text
  int calibrationMenuColour;  // dark-frame and flat-field menus
  int warningColour;          // calibration-file warning box
  int fileDialogColour;       // file-name dialogs and the overwrite question
  int seriesBoxColour;        // series box
  std::string headerLine1;    // default comment line 1, 64 characters
  std::string headerLine2;    // default comment line 2, 64 characters
};

inline const std::vector<Build>& Builds() {
  static const std::vector<Build> builds = {
      {"TRSVGA16",
       "TrSVGA16",
       "TRSVGA16.CFG",
       "Vielen Dank für den Einsatz von TRSVGA16.EXE...",
       false,
       "SVGA256",
       "SVGA256.BGI",
       "Treiberdatei SVGA256.BGI nicht gefunden!",
       false,
       16,
       255,
       true,
       240,
       true,
       12,
       15,
       8,
       0,
       0,
       0,
       0,
       "Aufnahme mit der Tarvo16(SC)-Kamera von Qen" + std::string(21, ' '),
       "Verwendete Software: TrSVGA16.EXE" + std::string(31, ' ')},
      {"TROAK16",
       "TrOAK16 ",
       "TROAK16.CFG",
       "Vielen Dank für den Einsatz von TROAK16.EXE...",
       false,
       "OAK",
       "OAK.BGI",
       "Treiberdatei OAK.BGI nicht gefunden!",
       true,
       16,
       255,
       true,
       240,
       true,
       12,
       7,
       0,
       15,
       7,
       15,
       15,
       "Aufnahme mit der Tarvo16(SC)-Kamera von Qen" + std::string(21, ' '),
       "Verwendete Software: TrOAK16 .EXE" + std::string(31, ' ')},
      {"TARVO16",
       "Tarvo16 ",
       "TARVO16.CFG",
       "Vielen Dank für den Einsatz von TARVO16.EXE...",
       true,
       nullptr,
       "EGAVGA.BGI",
       "Enter full path to BGI driver or type <Ctrl-Break> to quit:",
       false,
       0,
       5,
       false,
       241,
       false,
       15,
       15,
       8,
       0,
       0,
       0,
       0,
       "Aufnahme mit der Tarvo16SC-Kamera von Qen" + std::string(23, ' '),
       "Verwendete Software: Tarvo16 .EXE" + std::string(31, ' ')},
  };
  return builds;
}

// The executable of a build: the build directory holds all three next to
// the one this test binary was made for.
inline std::string ExePath(const std::string& exe) {
  return (std::filesystem::path(TARVO_EXE).parent_path() / exe).string();
}

// The row of the build this test binary was linked for, found by the name
// of its executable, not by the build constants under test.
inline const Build& ThisBuild() {
  const std::string name = std::filesystem::path(TARVO_EXE).filename().string();
  for (const Build& b : Builds()) {
    if (name == b.exe) return b;
  }
  ADD_FAILURE() << "no row for " << name;
  return Builds().front();
}

// Runs one build's executable headless with a script in workDir.
inline RunResult RunBuild(const std::string& exe, const std::vector<std::string>& args,
                          const std::string& script, const std::string& workDir) {
  const std::string scriptFile = workDir + "e2e-script.txt";
  WriteFileText(scriptFile, script);
  std::vector<std::string> all = {"--headless", "--script", scriptFile};
  all.insert(all.end(), args.begin(), args.end());
  RunResult r = RunCommand(ExePath(exe), all, workDir);
  std::filesystem::remove(scriptFile);
  return r;
}

// The colour indices present in a rectangle of a screenshot, edges included.
inline std::set<int> ColoursIn(const Screenshot& s, int x1, int y1, int x2, int y2) {
  std::set<int> colours;
  for (int y = y1; y <= y2; y++) {
    for (int x = x1; x <= x2; x++) colours.insert(s.At(x, y));
  }
  return colours;
}

inline std::string Describe(const std::set<int>& colours) {
  std::string text = "{";
  for (int c : colours) text += (text.size() > 1 ? ", " : "") + std::to_string(c);
  return text + "}";
}

inline int32_t I32(const std::vector<uint8_t>& b, size_t offset) {
  if (offset + 4 > b.size()) return INT32_MIN;
  return int32_t(uint32_t(b[offset]) | uint32_t(b[offset + 1]) << 8 |
                 uint32_t(b[offset + 2]) << 16 | uint32_t(b[offset + 3]) << 24);
}

inline float F32(const std::vector<uint8_t>& b, size_t offset) {
  const uint32_t u = uint32_t(I32(b, offset));
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

inline std::string Text(const std::vector<uint8_t>& b, size_t offset, size_t length) {
  if (offset + length > b.size()) return std::string();
  return std::string(b.begin() + long(offset), b.begin() + long(offset + length));
}

// A counted string field of a configuration record.
inline std::string Counted(const std::vector<uint8_t>& b, size_t offset) {
  if (offset >= b.size()) return std::string();
  return Text(b, offset + 1, b[offset]);
}

// A palette file of our own with a distinctive colour in every entry, so the
// colour table can be traced entry by entry.
inline std::vector<uint8_t> TracePalette() {
  std::vector<uint8_t> bytes(1031, 0);
  for (int i = 0; i < 256; i++) {
    bytes[7 + 4 * i] = uint8_t(i & 63);
    bytes[8 + 4 * i] = uint8_t((5 * i + 7) & 63);
    bytes[9 + 4 * i] = uint8_t(63 - (i & 63));
  }
  return bytes;
}

// A 6-bit colour component as the screenshot's 8-bit palette holds it.
inline int Scaled(int v) {
  return (v << 2) | (v >> 4);
}

// Reads screenshots of whole-program runs against the font: the host runs
// in-process headless only to render the expected texts.
class ScreenCheck : public HeadlessSession {
 protected:
  ScreenCheck() {
    startAtSetUp = ProgramSpec{.clock = "2000-01-01 12:00:00",
                               .mouse = false,
                               .graphics = true,
                               .buffers = Buffers::kHeap};
  }

  // Expects the CP437 text at (x, y) of the shot, every pixel of its cells:
  // the font's set pixels in colour, the rest in background.
  void ExpectTextAt(const Screenshot& s, int x, int y, const std::string& cp437, int colour,
                    int background, const std::string& label) {
    const int width = 8 * int(cp437.size());
    ASSERT_LE(width, 640) << label;
    Fill(0, 0, width - 1, 7, 0);
    SetColor(1);
    OutTextXY(0, 0, cp437);
    int wrong = 0, firstX = -1, firstY = -1, firstSeen = -1;
    for (int yy = 0; yy < 8; yy++) {
      for (int xx = 0; xx < width; xx++) {
        const int expected = Pixel(xx, yy) == 1 ? colour : background;
        const int seen = s.At(x + xx, y + yy);
        if (seen != expected && wrong++ == 0) {
          firstX = x + xx;
          firstY = y + yy;
          firstSeen = seen;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << label << ": \"" << Cp437ToUtf8(cp437) << "\" at (" << x << ", " << y
                        << ") in colour " << colour << " on " << background << "; first at ("
                        << firstX << ", " << firstY << ") is " << firstSeen;
  }
};

}  // namespace e2e

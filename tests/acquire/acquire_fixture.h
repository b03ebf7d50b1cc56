// Shared helpers of the acquisition tests: a program run through its
// start-up with the simulated camera, calibration files made
// to measure, the simulator's last frame, the event log, and a port backend
// that lets a test act at a chosen moment of the camera exchange.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "acquire/acquire.h"
#include "astro/astro.h"
#include "camera/camera.h"
#include "core/state.h"
#include "core/variant.h"
#include "display/display.h"
#include "files/files.h"
#include "panels/panels.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "ports/ports.h"
#include "shell/shell.h"
#include "sim/sim.h"
#include "support/program_fixture.h"
#include "ui/ui.h"

namespace acquire_test {

inline int32_t I32At(const std::vector<uint8_t>& b, size_t offset) {
  return static_cast<int32_t>(uint32_t(b.at(offset)) | uint32_t(b.at(offset + 1)) << 8 |
                              uint32_t(b.at(offset + 2)) << 16 | uint32_t(b.at(offset + 3)) << 24);
}

inline float F32At(const std::vector<uint8_t>& b, size_t offset) {
  uint32_t u = static_cast<uint32_t>(I32At(b, offset));
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// An image file as the calibration reader sees it: a 512-byte header with
// perRow at offset 0, then rows of floats; value(row, column) gives each
// float (rows and columns from 1). bytes cuts the file (-1: whole).
inline void WriteCalibrationFile(const std::string& path, int32_t perRow, int rowLength,
                                 const std::function<float(int, int)>& value, long bytes = -1) {
  std::vector<uint8_t> b(512, 0);
  std::memcpy(b.data(), &perRow, 4);
  for (int r = 1; r <= kImageRows; ++r)
    for (int c = 1; c <= rowLength; ++c) {
      float f = value(r, c);
      uint8_t q[4];
      std::memcpy(q, &f, 4);
      b.insert(b.end(), q, q + 4);
    }
  if (bytes >= 0) b.resize(static_cast<size_t>(bytes));
  WriteFileBytes(path, b);
}

// Acts on every port access; a test uses it to do something at a chosen
// moment of the exchange (for example while the lines are read out).
inline std::function<void()> portHook;
inline void HookOutW(uint16_t address, uint16_t value) {
  SimOutW(address, value);
  if (portHook) portHook();
}
inline uint8_t HookInB(uint16_t address) {
  return SimInB(address);
}

class AcquireFixture : public ProgramFixture {
 public:
  // The simulator's last frame: line 1..294 as delivered, sample 1..712.
  static int FrameSample(int line, int sample) {
    return sim.frame.at(static_cast<size_t>(line - 1) * kSimFullWidth + (sample - 1));
  }
  static int Sample(int row, int sample) { return state.image.imageRows[row][sample - 1]; }

 protected:
  void TearDown() override {
    portHook = nullptr;
    ProgramFixture::TearDown();
  }

  // A run through the program's start-up (configure changes the default
  // settings before the camera reset), the event log in log.txt. The camera
  // is the simulator; the mouse is absent unless mouse is true. The camera's
  // decoded tokens are logged from here on.
  void StartProgram(const std::string& script = "", std::vector<std::string> extra = {},
                    const std::function<void()>& configure = nullptr, bool mouse = false,
                    const std::string& camera = "sim:seed=1") {
    StartRun({.camera = camera,
              .clock = "1998-06-05 21:30:15",
              .mouse = mouse,
              .log = "log.txt",
              .options = extra,
              .script = script,
              .startUp = true,
              .configure = configure});
    sim.lines.logTokens = true;
    sim.lines.tokens.clear();
  }

  // Puts the port hook between the program and the simulator (which starts
  // afresh with these options).
  void HookPorts(const std::string& simOptions = "seed=1") {
    PortInstallBackend(PortBackend{"hooked", HookOutW, HookInB, SimStop});
    std::string error;
    ASSERT_TRUE(SimStart(simOptions, error)) << error;
    sim.lines.binned = state.config.binningOn;
    sim.lines.modeByte = state.config.binningOn ? 17 : 16;
    sim.lines.logTokens = true;
  }

  // Runs f and returns the exit code if it ended the program, else -1.
  template <typename F>
  int ExitCodeOf(F&& f) {
    try {
      f();
    } catch (const ProgramExit& e) {
      return e.code;
    }
    return -1;
  }

  // Number of times a line of the event log begins with text after its time.
  int LogCount(const std::string& event) const {
    std::istringstream in(ReadText(work->File("log.txt")));
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      size_t space = line.find(' ');
      if (space != std::string::npos && line.compare(space + 1, event.size(), event) == 0) ++n;
    }
    return n;
  }
  int Beeps() const { return LogCount("tone 440"); }

  static std::string ReadText(const std::string& path) {
    std::vector<uint8_t> b = ReadFileBytes(path);
    return std::string(b.begin(), b.end());
  }

  // The tokens the camera decoded contain value v followed by "+" (a command).
  static int CommandCount(int v) {
    int n = 0;
    for (size_t i = 0; i + 1 < sim.lines.tokens.size(); ++i)
      if (sim.lines.tokens[i].value == v && sim.lines.tokens[i + 1].value == -1) ++n;
    return n;
  }

  static uint8_t Pixel(int x, int y) { return HostFramebuffer()[y * 640 + x]; }
  static std::vector<uint8_t> Region(int x1, int y1, int x2, int y2) {
    std::vector<uint8_t> out;
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) out.push_back(Pixel(x, y));
    return out;
  }
  static std::vector<uint8_t> ShotRegion(const Screenshot& s, int x1, int y1, int x2, int y2) {
    std::vector<uint8_t> out;
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) out.push_back(static_cast<uint8_t>(s.At(x, y)));
    return out;
  }
  // The pixels of cp437 drawn in colour at (x, y) over a plain background of
  // colour background, as a region of 8 * length x 8 pixels.
  static std::vector<uint8_t> RenderedText(const std::string& cp437, int colour, int background) {
    std::vector<uint8_t> saved = Region(0, 470, 639, 479);
    SetColor(background);
    for (int y = 470; y <= 479; ++y) Line(0, y, 639, y);
    SetColor(colour);
    OutTextXY(0, 471, cp437);
    std::vector<uint8_t> out = Region(0, 471, 8 * static_cast<int>(cp437.size()) - 1, 478);
    for (int y = 470; y <= 479; ++y)
      for (int x = 0; x <= 639; ++x) PutPixel(x, y, saved[(y - 470) * 640 + x]);
    return out;
  }
};

}  // namespace acquire_test

// The camera-control and guide-button tests' run: a chosen --camera value,
// graphics on, the event log in a file; helpers to read colour indices,
// screenshots and drawn text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/platform.h"
#include "ports/ports.h"
#include "shell/shell.h"
#include "support/program_fixture.h"

class CameraSession : public ProgramFixture {
 protected:
  // A run with this --camera value, graphics on, the event log kept.
  void Start(const std::string& camera, const std::string& script = "") {
    StartRun({.camera = camera,
              .clock = "2024-03-01 21:00:00",
              .log = "events.log",
              .script = script,
              .graphics = true});
  }

 public:
  static int Pixel(int x, int y) { return HostFramebuffer()[y * 640 + x]; }
  static std::vector<uint8_t> Screen() {
    return std::vector<uint8_t>(HostFramebuffer(), HostFramebuffer() + 640 * 480);
  }

  // The event log so far (lines without their time stamps).
  std::vector<std::string> Events() const {
    std::ifstream in(logPath);
    std::vector<std::string> events;
    std::string line;
    while (std::getline(in, line)) {
      size_t space = line.find(' ');
      events.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return events;
  }

  int CountEvents(const std::string& event) const {
    int n = 0;
    for (const std::string& e : Events()) n += e == event;
    return n;
  }

  // Colour indices of an indexed PNG screenshot; empty when unreadable.
  static std::vector<uint8_t> ReadShot(const std::string& path) {
    return ReadScreenshot(path).pixels;
  }

  // Number of pixels in the text's cells (x .. x + 8 n - 1, y .. y + 7) of
  // `screen` that differ from the text drawn in colour on background. The
  // expected rendering is made on the live screen and then put back.
  static int TextMismatches(const std::vector<uint8_t>& screen, int x, int y,
                            const std::string& cp437, int colour, int background) {
    std::vector<uint8_t> before = Screen();
    const int x2 = x + 8 * static_cast<int>(cp437.size()) - 1;
    SetColor(background);
    for (int yy = y; yy <= y + 7; yy++) Line(x, yy, x2, yy);
    SetTextStyle(0, 0, 1);
    SetColor(colour);
    OutTextXY(x, y, cp437);
    int mismatches = 0;
    for (int yy = y; yy <= y + 7; yy++) {
      for (int xx = x; xx <= x2; xx++) mismatches += Pixel(xx, yy) != screen[yy * 640 + xx];
    }
    for (int yy = y; yy <= y + 7; yy++) {
      for (int xx = x; xx <= x2; xx++) PutPixel(xx, yy, before[yy * 640 + xx]);
    }
    return mismatches;
  }

  // Every pixel of the rectangle has the colour, except those in the excluded one.
  static int CountNot(const std::vector<uint8_t>& screen, int x1, int y1, int x2, int y2,
                      int colour) {
    int n = 0;
    for (int y = y1; y <= y2; y++)
      for (int x = x1; x <= x2; x++) n += screen[y * 640 + x] != colour;
    return n;
  }

 protected:
  std::filesystem::path dir{work->path()};  // the work directory
  std::string logPath{work->File("events.log")};
};

// Shared helpers of the file tests: file reading, and their program run with
// the default settings in a fresh directory without palette files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/state.h"
#include "files/files.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "support/program_fixture.h"

namespace files_test {

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline int32_t I32At(const std::vector<uint8_t>& b, size_t offset) {
  return static_cast<int32_t>(uint32_t(b.at(offset)) | uint32_t(b.at(offset + 1)) << 8 |
                              uint32_t(b.at(offset + 2)) << 16 | uint32_t(b.at(offset + 3)) << 24);
}

inline float F32At(const std::vector<uint8_t>& b, size_t offset) {
  const uint32_t u = static_cast<uint32_t>(I32At(b, offset));
  float f;
  static_assert(sizeof f == sizeof u);
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// Each test runs in a directory of its own, which is the current directory
// and holds no palette files.
class TempDirTest : public ProgramFixture {
 protected:
  TempDirTest() : ProgramFixture(false) {}

  // A run (no mouse unless extra holds "--mouse", no camera unless extra
  // names one) with the default settings, graphics on, plain image rows, and
  // the test's directory as start, data and configuration directory.
  void StartSession(const std::string& script = "", std::vector<std::string> extra = {},
                    bool withGraphics = true) {
    const bool mouse = std::find(extra.begin(), extra.end(), "--mouse") != extra.end();
    std::erase(extra, std::string("--mouse"));
    StartRun({.clock = "1998-06-05 21:30:15",
              .mouse = mouse,
              .options = extra,
              .script = script,
              .graphics = withGraphics,
              .buffers = Buffers::kPlain,
              .settings = true});
  }

  void StopSession() { StopRun(); }

  // Runs a procedure of the program and returns the exit code if it ended the program, else -1.
  template <typename F>
  int ExitCodeOf(F&& f) {
    try {
      f();
    } catch (const ProgramExit& e) {
      return e.code;
    }
    return -1;
  }

  uint8_t Pixel(int x, int y) const { return HostFramebuffer()[y * 640 + x]; }

  std::string dir_{work->path()};  // the work directory, ending in "/"
};

}  // namespace files_test

namespace files_test {

// Reads an 8-bit palette PNG written by the host's screenshots: the pixel
// values are the framebuffer's colour indices. Empty when it cannot be read.
inline std::vector<uint8_t> ReadShot(const std::string& path, int& width, int& height) {
  Screenshot shot = ReadScreenshot(path);
  width = shot.width;
  height = shot.height;
  return shot.ok ? shot.pixels : std::vector<uint8_t>();
}

}  // namespace files_test

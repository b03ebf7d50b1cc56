// Shared helpers of the file tests: a fresh temporary directory that is the
// current directory while a test runs, file reading, and an in-process host
// session with the program's start-up state.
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
#include "host/session.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "support/harness.h"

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

// Each test runs in a directory of its own, which is the current directory.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarvo_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    if (sessionOpen_) HostStop();
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir_, ec);
  }

  // Starts a headless session (no mouse unless asked, no camera) with the
  // start-up state of the program: defaults, graphics on, rows allocated,
  // start and data directory = the test's directory.
  void StartSession(const std::string& script = "", std::vector<std::string> extra = {},
                    bool withGraphics = true) {
    std::vector<std::string> options = {"--headless", "--clock", "1998-06-05 21:30:15"};
    if (std::find(extra.begin(), extra.end(), "--camera") == extra.end()) {
      options.push_back("--camera");
      options.push_back("none");
    }
    options.insert(options.end(), extra.begin(), extra.end());
    bool mouse = false;
    for (const std::string& o : extra) mouse = mouse || o == "--mouse";
    std::erase(options, std::string("--mouse"));
    if (!mouse) options.push_back("--no-mouse");
    HostStart(options, script);
    sessionOpen_ = true;
    state = State{};
    SetDefaultConfig();
    if (withGraphics) {
      StartGraphics();
      SetTextStyle(0, 0, 1);
    }
    rows_.assign(kImageRows + 1, std::vector<int16_t>(kRowSamples, 0));
    for (int r = 1; r <= kImageRows; ++r) state.image.imageRows[r] = rows_[r].data();
    state.shell.startDirectory.Assign(dir_);
    state.shell.workDirectory.Assign(dir_);
    state.shell.configDirectory = dir_;
  }

  void StopSession() {
    if (sessionOpen_) HostStop();
    sessionOpen_ = false;
  }

  // Runs a Part and returns the exit code if it ended the program, else -1.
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

  std::string dir_;
  std::filesystem::path old_;
  bool sessionOpen_ = false;
  std::vector<std::vector<int16_t>> rows_;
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

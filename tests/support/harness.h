// Test harness: runs the variant's program as a headless subprocess with a
// script, prepares fresh working directories holding the palette files,
// reads screenshots back as colour indices, and an in-process fixture that
// starts the host backends for tests that call procedures directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct RunResult {
  int exitCode = -1;  // the process's exit code; 128 + N when killed by signal N
  std::string out;    // stdout (UTF-8)
  std::string err;    // stderr
};

// Runs TARVO_EXE in workDir as "--headless --script FILE args...", the script
// written to a temporary file outside workDir; stdinText is its standard
// input (then closed).
RunResult RunProgram(const std::vector<std::string>& args, const std::string& scriptText,
                     const std::string& workDir, const std::string& stdinText = "");

// Runs any executable with arguments in workDir (no options added). A run
// still going after two minutes is ended by SIGALRM (exit code 142).
RunResult RunCommand(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& workDir, const std::string& stdinText = "");

// A fresh temporary directory, removed with everything in it at the end of
// its scope; with palettes it holds STANDARD.PAL and 256GRAYS.PAL.
class WorkDir {
 public:
  explicit WorkDir(bool palettes = true);
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  const std::string& path() const { return path_; }  // ends in "/"
  std::string File(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// A screenshot read back: 640 x 480 colour indices and the 8-bit palette.
struct Screenshot {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;   // width * height colour indices
  std::vector<uint8_t> palette;  // 256 * 3 eight-bit components
  int At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};
Screenshot ReadScreenshot(const std::string& path);

std::vector<uint8_t> ReadFileBytes(const std::string& path);  // empty when missing
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteFileText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
std::vector<std::string> ListDir(const std::string& dir);  // sorted names

// In-process session: a fresh `state`, the host started headless with the
// camera ports floating, the current directory a fresh WorkDir. Tests call
// Restart for other options or a script; TearDown stops the host and goes
// back to the old directory.
class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Restarts the host with these options added to "--headless --camera none
  // --clock 2024-01-15 21:30:00".
  void Restart(const std::vector<std::string>& options, const std::string& script = "");
  // Enters the build's graphics mode (256 colours through a user driver, or
  // the 16-colour VGA mode in TARVO16) without the program's start-up.
  void EnterGraphics();

  WorkDir* work = nullptr;
  std::string oldDirectory;
};

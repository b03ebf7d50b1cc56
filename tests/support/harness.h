// Test harness: runs the variant's program as a headless subprocess with a
// script, prepares fresh working directories holding the palette files, and
// reads screenshots back as colour indices. The in-process runs have their
// fixture in support/program_fixture.h.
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

// Runs the program headless in workDir with the script; once its event log
// (logPath) holds mark, sends the signal, then waits at most 20 s for the end
// (a run still going then is killed, and its exit code is 128 + 9).
RunResult RunAndSignal(const std::vector<std::string>& args, const std::string& script,
                       const std::string& workDir, const std::string& logPath,
                       const std::string& mark, int signal);

// Runs the host entry HostMain in this process with program and args (args[0]
// is the program's name), in workDir unless it is empty, capturing stdout and
// stderr. HostMain takes SIGINT and SIGTERM for its quit request; they get
// their defaults back afterwards.
RunResult RunHostMain(std::vector<std::string> args, void (*program)(),
                      const std::string& workDir = "");

// Runs any executable with arguments in workDir (no options added); env
// holds "NAME=VALUE" entries added to its environment. A run still going
// after two minutes is ended by SIGALRM (exit code 142).
RunResult RunCommand(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& workDir, const std::string& stdinText = "",
                     const std::vector<std::string>& env = {});

// A fresh temporary directory, removed with everything in it at the end of
// its scope (made writable first); with palettes it holds STANDARD.PAL and
// 256GRAYS.PAL.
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
// names with the two palette files every work directory holds, sorted as
// ListDir gives them.
std::vector<std::string> WithPalettes(std::vector<std::string> names);
// The "tone 440" lines (the program's beeps) in the event log at logPath.
int CountTones(const std::string& logPath);

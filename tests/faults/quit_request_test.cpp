// A quit request where the program would otherwise wait for ever: in the
// write-protect retry at Exit and after a save that found the disk
// write-protected. The script's quit (as closing the window), SIGTERM and
// SIGINT each end the program at once with the DOS code 150 and one line on
// stderr; nothing is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/variant.h"
#include "support/harness.h"

namespace {

std::string QuitLine() {
  return std::string(variant.exeName) +
         ": quit requested while the disk is write-protected; settings not saved\n";
}

bool LogHas(const std::string& path, const std::string& text) {
  std::vector<uint8_t> log = ReadFileBytes(path);
  return std::string(log.begin(), log.end()).find(text) != std::string::npos;
}

// Runs the program headless in workDir with the script; once its event log
// holds mark, sends the signal, then waits at most 20 s for the end (a run
// still going then is killed, and its exit code is 128 + 9).
RunResult RunAndSignal(const std::vector<std::string>& args, const std::string& script,
                       const std::string& workDir, const std::string& logPath,
                       const std::string& mark, int signal) {
  RunResult result;
  WorkDir side(false);
  const std::string scriptPath = side.File("script.txt");
  const std::string outPath = side.File("out.txt"), errPath = side.File("err.txt");
  WriteFileText(scriptPath, script);
  std::vector<std::string> all = {TARVO_EXE, "--headless", "--script", scriptPath};
  all.insert(all.end(), args.begin(), args.end());
  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || chdir(workDir.c_str()) != 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  using Clock = std::chrono::steady_clock;
  int status = 0;
  bool ended = false, signalled = false;
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);  // for the mark
  while (!ended && Clock::now() < deadline) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended && !signalled && LogHas(logPath, mark)) {
      kill(pid, signal);
      signalled = true;
      deadline = Clock::now() + std::chrono::seconds(20);
    }
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::vector<uint8_t> out = ReadFileBytes(outPath), err = ReadFileBytes(errPath);
  result.out.assign(out.begin(), out.end());
  result.err.assign(err.begin(), err.end());
  return result;
}

std::vector<std::string> Args(const WorkDir& dir) {
  // Every creation fails as on a write-protected disk.
  return {"--clock",           "2024-01-15 21:30:00", "--log",
          dir.File("run.log"), "--write-protect",     "1000000"};
}

void ExpectQuitEnd(const RunResult& r, const WorkDir& dir, const std::string& label) {
  EXPECT_EQ(r.exitCode, 150) << label << "\n" << r.out << r.err;
  EXPECT_EQ(r.err, QuitLine()) << label;
  EXPECT_EQ(r.out.find(variant.farewell), std::string::npos) << label << ": " << r.out;
  EXPECT_EQ(r.out.find("Runtime error"), std::string::npos) << label << ": " << r.out;
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{"256GRAYS.PAL", "STANDARD.PAL", "run.log"}))
      << label << ": nothing written";
}

// The script's quit request: at Exit while the write-protect notice waits,
// and after a save whose notice waits (the request ends the program from
// there; then the settings meet the write-protected disk).
TEST(QuitRequest, WhileTheDiskIsWriteProtectedEndsWith150) {
  const struct {
    const char* label;
    const char* script;
  } cases[] = {
      {"at Exit", "wait 300\nkey X\nwait 1000\nquit\n"},
      {"after a save",
       "wait 300\nkey B\nwait 3000\nkey S\nwait 200\ntype NEW.AST\nkey Enter\nwait 1000\nquit\n"},
  };
  for (const auto& c : cases) {
    WorkDir dir;
    RunResult r = RunProgram(Args(dir), c.script, dir.path());
    ExpectQuitEnd(r, dir, c.label);
  }
}

TEST(QuitRequest, TerminationSignalsInTheWriteProtectRetryEndWith150) {
  for (int signal : {SIGTERM, SIGINT}) {
    const std::string label = signal == SIGTERM ? "SIGTERM" : "SIGINT";
    WorkDir dir;
    WorkDir side(false);
    // Exit at 0.3 s; the screenshot at 1.3 s, inside the notice's wait,
    // marks the moment to send the signal; the script lasts far longer.
    const std::string script =
        "wait 300\nkey X\nwait 1000\nshot " + side.File("box.png") + "\nwait 100000000\nkey Q\n";
    RunResult r =
        RunAndSignal(Args(dir), script, dir.path(), dir.File("run.log"), "box.png", signal);
    ExpectQuitEnd(r, dir, label);
  }
}

}  // namespace

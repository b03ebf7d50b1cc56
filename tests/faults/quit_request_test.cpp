// A quit request where the program would otherwise wait for ever: in the
// write-protect retry at Exit and after a save that found the disk
// write-protected. The script's quit (as closing the window), SIGTERM and
// SIGINT each end the program at once with the DOS code 150 and one line on
// stderr; nothing is written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "core/variant.h"
#include "support/harness.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string QuitLine() {
  return std::string(variant.exeName) +
         ": quit requested while the disk is write-protected; settings not saved\n";
}

std::vector<std::string> Args(const WorkDir& dir) {
  // Every creation fails as on a write-protected disk.
  return {"--clock",           "2024-01-15 21:30:00", "--log",
          dir.File("run.log"), "--write-protect",     "1000000"};
}

void ExpectQuitEnd(const RunResult& r, const WorkDir& dir, const std::string& label) {
  EXPECT_EQ(r.exitCode, 150) << label << "\n" << r.out << r.err;
  EXPECT_EQ(r.err, QuitLine()) << label;
  EXPECT_THAT(r.out, Not(HasSubstr(variant.farewell))) << label;
  EXPECT_THAT(r.out, Not(HasSubstr("Runtime error"))) << label;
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

// Idle pacing of the window backend under a virtual X server: polls sleep
// only inside the program's waits for the user or for time (a key, a click,
// an input field, an exposure countdown), never while a command draws or
// does its own work. The parent test runs the children in xvfb-run; they
// count the sleeps of the polls in the host record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "acquire/acquire_fixture.h"
#include "host/session.h"

namespace {

using acquire_test::WriteCalibrationFile;

std::string SelfExe() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

TEST(IdlePacing, PollsSleepOnlyInWaitsUnderXvfb) {
  if (access("/usr/bin/xvfb-run", X_OK) != 0) GTEST_SKIP() << "xvfb-run is not installed";
  RunResult r = RunCommand("/usr/bin/xvfb-run",
                           {"-a", SelfExe(), "--gtest_also_run_disabled_tests",
                            "--gtest_filter=IdlePacingChild.DISABLED_*"},
                           "");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 2 tests."), std::string::npos) << r.out << r.err;
}

// The program started in its window with the simulated camera and the mouse,
// up to its first main-loop pass; script feeds keys at real times from the
// start of the session.
class WindowSession {
 public:
  explicit WindowSession(const std::string& script = "") {
    std::filesystem::current_path(work.path());
    HostStart({"--camera", "sim:seed=1", "--scale", "1"}, script);
    StartUp();
  }
  ~WindowSession() {
    HostStop();
    std::filesystem::current_path("/tmp");
  }
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;
  WorkDir work;
};

// Sleeps of the polls while body runs.
uint64_t SleepsDuring(const std::function<void()>& body) {
  const uint64_t before = host.pollSleeps;
  body();
  return host.pollSleeps - before;
}

// Runs only inside xvfb-run, started by the test above.
TEST(IdlePacingChild, DISABLED_DrawingAndCommandWorkNeverSleep) {
  WindowSession session;
  ASSERT_TRUE(host.windowMode);
  ASSERT_NE(WindowId(), 0u) << "the window did not open";
  ASSERT_TRUE(state.camera.cameraConnected);
  // Full frame: the camera learns the resolution from the status exchange.
  state.config.binningOn = false;
  PollCameraStatus();
  WriteCalibrationFile(session.work.File("DARK.AST"), 712, 712, [](int, int) { return 0.01f; });
  WriteCalibrationFile(session.work.File("FLAT.AST"), 712, 712, [](int, int) { return 0.5f; });
  struct Case {
    const char* name;
    std::function<void()> body;
  };
  const Case cases[] = {
      {"menu panel, all sixteen entries",
       [] {
         state.shell.drawnMenuItem = 99;
         DrawMenuPanel();
       }},
      {"main-loop pass without its pause",
       [] {
         for (int i = 0; i < 20; ++i) {
           UpdateClockPanel();
           UpdatePointer();
           PollCameraStatus();
           UpdatePointer();
         }
       }},
      {"0 s full-frame exposure with dark frame and flat field",
       [] {
         state.config.integrationTime = 0;
         state.config.darkFrameOn = true;
         state.config.darkFrameFile = CountedString<12>("DARK.AST");
         state.config.flatFieldOn = true;
         state.config.flatFieldFile = CountedString<12>("FLAT.AST");
         ExposeImage();
         EXPECT_TRUE(state.shell.imageShown);
       }},
  };
  for (const Case& c : cases) EXPECT_EQ(SleepsDuring(c.body), 0u) << c.name;
}

// Runs only inside xvfb-run, started by the test above.
TEST(IdlePacingChild, DISABLED_WaitsForKeysAndTimeSleep) {
  // Keys come 800 ms after the start, well after the start-up.
  struct Case {
    const char* name;
    const char* script;
    std::function<void()> body;
  };
  const Case cases[] = {
      {"ReadKey", "wait 800\nkey x\n", [] { EXPECT_EQ(ReadKey(), 'x'); }},
      {"WaitForKeyOrClick", "wait 800\nkey x\n",
       [] {
         WaitForKeyOrClick();
         EXPECT_EQ(ReadKey(), 'x');
       }},
      {"InputField", "wait 800\ntype 42\nkey Enter\n",
       [] {
         std::string text;
         InputField(text, 'N', 100, 100, 4, 4);
         EXPECT_EQ(text, "42");
       }},
      {"2 s exposure counting down", "",
       [] {
         state.config.integrationTime = 2;
         state.config.darkFrameOn = false;
         state.config.flatFieldOn = false;
         ExposeImage();
         EXPECT_TRUE(state.shell.imageShown);
       }},
  };
  for (const Case& c : cases) {
    WindowSession session(c.script);
    ASSERT_NE(WindowId(), 0u) << c.name << ": the window did not open";
    EXPECT_GT(SleepsDuring(c.body), 10u) << c.name;
    EXPECT_EQ(host.openWaits, 0) << c.name << ": a wait is still marked";
  }
}

}  // namespace

// Idle pacing of the window backend under a virtual X server: polls sleep
// only inside the program's waits for the user or for time (a key, a click,
// an input field, an exposure countdown), never while a command draws or
// does its own work. The parent test runs the children in xvfb-run; they
// count the sleeps of the polls in the host record.
#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "acquire/acquire_fixture.h"
#include "host/session.h"
#include "host/window.h"

namespace {

using ::testing::HasSubstr;

using acquire_test::WriteCalibrationFile;

std::string SelfExe() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

TEST(IdlePacing, PollsSleepOnlyInWaitsUnderXvfb) {
  if (access("/usr/bin/xvfb-run", X_OK) != 0) GTEST_SKIP() << "xvfb-run is not installed";
  // -noreset: the server would otherwise reset when the first window
  // closes, and the second could not connect while it does.
  RunResult r = RunCommand("/usr/bin/xvfb-run",
                           {"-a", "-s", "-noreset", SelfExe(), "--gtest_also_run_disabled_tests",
                            "--gtest_filter=IdlePacingChild.DISABLED_*"},
                           "");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("[  PASSED  ] 2 tests.")) << r.err;
}

// The program started in its window with the simulated camera and the mouse,
// up to its first main-loop pass.
class WindowSession {
 public:
  WindowSession() {
    std::filesystem::current_path(work.path());
    HostStart({"--camera", "sim:seed=1", "--scale", "1"});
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
  ASSERT_TRUE(host.realTime);
  ASSERT_NE(WindowId(), 0u) << "the window did not open";
  ASSERT_TRUE(state.camera.link.connected);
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SleepsDuring(c.body), 0u);
  }
}

// Types text (and Enter) into the window after ms, from another thread, so
// the keys come while the main thread waits for them however long its
// start-up took. A key that cannot be sent ends the wait as a quit request.
std::thread TypeLater(int ms, std::string text, bool enter) {
  const uint32_t window = WindowId();
  return std::thread([=] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window;
    std::strncpy(e.text.text, text.c_str(), sizeof e.text.text - 1);
    bool sent = text.empty() || SDL_PushEvent(&e) == 1;
    if (enter) {
      e = SDL_Event{};
      e.type = SDL_KEYDOWN;
      e.key.windowID = window;
      e.key.keysym.sym = SDLK_RETURN;
      sent = sent && SDL_PushEvent(&e) == 1;
    }
    if (!sent) hostQuitSignal = 1;
  });
}

// Runs only inside xvfb-run, started by the test above.
TEST(IdlePacingChild, DISABLED_WaitsForKeysAndTimeSleep) {
  WindowSession session;
  ASSERT_NE(WindowId(), 0u) << "the window did not open";
  struct Case {
    const char* name;
    const char* typed;  // typed 300 ms after the wait begins
    bool enter;
    std::function<void()> body;
  };
  const Case cases[] = {
      {"ReadKey", "x", false, [] { EXPECT_EQ(ReadKey(), 'x'); }},
      {"WaitForKeyOrClick", "x", false,
       [] {
         WaitForKeyOrClick();
         EXPECT_EQ(ReadKey(), 'x');
       }},
      {"InputField", "42", true,
       [] {
         std::string text;
         InputField(text, 'N', 100, 100, 4, 4);
         EXPECT_EQ(text, "42");
       }},
      {"2 s exposure counting down", "", false,
       [] {
         state.config.integrationTime = 2;
         state.config.darkFrameOn = false;
         state.config.flatFieldOn = false;
         state.shell.imageShown = false;
         ExposeImage();
         EXPECT_TRUE(state.shell.imageShown);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread typist = TypeLater(300, c.typed, c.enter);
    EXPECT_GT(SleepsDuring(c.body), 10u);
    typist.join();
    EXPECT_EQ(host.openWaits, 0) << "a wait is still marked";
    EXPECT_FALSE(HostQuitRequested()) << "a key could not be sent";
  }
}

}  // namespace

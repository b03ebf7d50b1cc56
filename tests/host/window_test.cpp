// The SDL2 window backend under a virtual X server: the window shows the
// framebuffer through the palette pixel for pixel, and keyboard, text, mouse,
// wheel, F2/F3, close and Ctrl-C events arrive as the program and the
// simulated camera expect them. The parent test runs the child in xvfb-run.
#include "host/window.h"

#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "core/variant.h"
#include "host/session.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "support/harness.h"

namespace {

using ::testing::HasSubstr;

std::string SelfExe() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

TEST(Window, BackendUnderXvfbDrawsTheFramebufferAndTranslatesInput) {
  if (access("/usr/bin/xvfb-run", X_OK) != 0) GTEST_SKIP() << "xvfb-run is not installed";
  // -noreset: the server would otherwise reset when the first window
  // closes, and the second could not connect while it does.
  RunResult r = RunCommand("/usr/bin/xvfb-run",
                           {"-a", "-s", "-noreset", SelfExe(), "--gtest_also_run_disabled_tests",
                            "--gtest_filter=WindowChild.DISABLED_Session"},
                           "");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("[  PASSED  ] 1 test.")) << r.err;
}

int controlWhat = -1, controlAmount = 0, controlCalls = 0;
void RecordControl(int what, int amount) {
  controlWhat = what;
  controlAmount = amount;
  ++controlCalls;
}
int Mode2() {
  return 2;
}

void Push(SDL_Event e) {
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

SDL_Event Key(SDL_Keycode k, uint16_t mod = 0) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = WindowId();
  e.key.keysym.sym = k;
  e.key.keysym.mod = mod;
  return e;
}

// Runs only inside xvfb-run, started by the test above.
TEST(WindowChild, DISABLED_Session) {
  HostStart({"--camera", "none", "--scale", "2"});
  int driver = kDriverVga, mode = kVgaHi;
  if (!variant.sixteenColours) {
    InstallUserDriver(variant.userDriverName, Mode2);
    driver = kDetect;
  }
  InitGraph(driver, mode, "");
  ASSERT_EQ(GraphResult(), kGrOk) << "the window did not open";
  ASSERT_NE(WindowId(), 0u);

  // A picture using every colour of the mode, lines and text.
  for (int y = 0; y < 480; ++y) {
    SetColor((y / 8) % (GetMaxColor() + 1));
    Line(0, y, 639, y);
  }
  SetColor(15);
  OutTextXY(100, 100, Cp("Grüße"));
  SetColor(4);
  Line(0, 0, 639, 479);
  if (!variant.sixteenColours) {
    std::vector<uint8_t> dac(768);
    for (int i = 0; i < 768; ++i) dac[i] = uint8_t((i * 7) & 63);
    VideoSetDacBlock(0, 256, dac.data());
  }
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(WindowReadBack(rgb));
  const uint8_t* fb = HostFramebuffer();
  const uint8_t* pal = HostPalette();
  int wrong = 0;
  for (int i = 0; i < 640 * 480 && wrong < 5; ++i) {
    for (int k = 0; k < 3; ++k) {
      uint8_t v = pal[3 * fb[i] + k];
      uint8_t want = uint8_t((v << 2) | (v >> 4));
      if (rgb[3 * i + k] != want) {
        ADD_FAILURE() << "pixel " << i % 640 << "," << i / 640 << " component " << k << ": "
                      << int(rgb[3 * i + k]) << " != " << int(want);
        ++wrong;
        break;
      }
    }
  }

  // Input: keys, text, mouse in window pixels (scale 2), wheel and F2.
  hostCameraControl = RecordControl;
  Push(Key(SDLK_UP));
  Push(Key(SDLK_RETURN));
  Push(Key(SDLK_F1));
  Push(Key(SDLK_F2));
  Push(Key(SDLK_a, KMOD_LCTRL));
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = WindowId();
  std::strcpy(text.text.text, "ä€x");
  Push(text);
  std::vector<uint8_t> keys;
  while (KeyPressed()) keys.push_back(ReadKey());
  EXPECT_EQ(keys, (std::vector<uint8_t>{0, 72, 13, 0, 59, 1, 132, 'x'}));
  EXPECT_EQ(controlCalls, 1);
  EXPECT_EQ(controlWhat, kCameraCap);

  EXPECT_EQ(MouseReset(), 2);
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.windowID = WindowId();
  move.motion.x = 200;
  move.motion.y = 100;
  Push(move);
  SDL_Event down{};
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.windowID = WindowId();
  down.button.button = SDL_BUTTON_RIGHT;
  down.button.state = SDL_PRESSED;
  down.button.x = 200;
  down.button.y = 100;
  Push(down);
  uint16_t b, x, y;
  MouseGetState(b, x, y);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = WindowId();
  wheel.wheel.y = -3;
  Push(wheel);
  MouseGetState(b, x, y);
  EXPECT_EQ(controlWhat, kCameraFocus);
  EXPECT_EQ(controlAmount, -3);

  EXPECT_FALSE(HostQuitRequested());
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Push(quit);
  EXPECT_EQ(ReadKey(), 27);
  EXPECT_TRUE(HostQuitRequested());
  HostStop();

  // Ctrl-C in the window asks to quit as closing it does, not a key code 3.
  HostStart({"--camera", "none", "--scale", "1"});
  driver = kDriverVga;
  mode = kVgaHi;
  if (!variant.sixteenColours) {
    InstallUserDriver(variant.userDriverName, Mode2);
    driver = kDetect;
  }
  InitGraph(driver, mode, "");
  ASSERT_EQ(GraphResult(), kGrOk) << "the window did not open again";
  EXPECT_FALSE(HostQuitRequested());
  Push(Key(SDLK_c, KMOD_LCTRL));
  EXPECT_EQ(ReadKey(), 27) << "the quit request's Esc, and no 3 before it";
  EXPECT_TRUE(HostQuitRequested());
  EXPECT_FALSE(KeyPressed());
  HostStop();
}

}  // namespace

// Focus mode: pictures one after the other until a key or the left button,
// looked at only between pictures; the notice box and its restoration.
#include "tests/acquire/acquire_fixture.h"

namespace acquire_test {
namespace {

using FocusTest = AcquireFixture;

TEST_F(FocusTest, KeyDuringTheReadoutEndsAfterThatPicture) {
  StartProgram("", {}, [] { state.config.integrationTime = 0; });
  HookPorts();
  std::vector<uint8_t> before = Region(10, 70, 191, 101);
  bool pressed = false;
  std::vector<uint8_t> boxText;
  std::string caption = Cp("Fokussieren beenden");
  portHook = [&] {
    if (!pressed && sim.frameNumber == 1 && sim.lineIndex == 100) {
      boxText = Region(12, 76, 12 + 8 * int(caption.size()) - 1, 83);
      host.keys.push_back('k');
      pressed = true;
    }
  };
  FocusMode();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(sim.frameNumber, 1u);
  EXPECT_TRUE(state.shell.imageShown);
  EXPECT_FALSE(KeyPressed()) << "the key is consumed";
  EXPECT_EQ(boxText, RenderedText(caption, 15, 4));
  EXPECT_EQ(Region(10, 70, 191, 101), before) << "box area restored exactly";
}

// At the printer port's speed (1 µs an access, the default) the binned
// readout takes 0.86 s, so a key typed by the user (here: by the script, on
// the virtual clock) arrives during it, and ends focus mode after the picture.
TEST_F(FocusTest, TypedKeyArrivesDuringThePortSpeedReadoutAndEnds) {
  StartProgram("wait 400\nkey k\n", {}, [] { state.config.integrationTime = 0; });
  HookPorts("seed=1,speed=port");
  bool arrived = false;
  uint64_t frame = 0;
  int line = -1;
  portHook = [&] {
    if (!arrived && !host.keys.empty()) {
      arrived = true;
      frame = sim.frameNumber;
      line = sim.lineIndex;
    }
  };
  uint64_t start = HostMillis();
  FocusMode();
  EXPECT_TRUE(arrived);
  EXPECT_EQ(frame, 1u) << "during the first picture";
  EXPECT_GT(line, 0) << "after its first line";
  EXPECT_LT(line, kSimLines) << "before its last line";
  EXPECT_EQ(sim.frameNumber, 1u) << "focus mode ended after that picture";
  EXPECT_TRUE(state.shell.imageShown);
  EXPECT_FALSE(KeyPressed()) << "the key is consumed";
  EXPECT_GT(HostMillis() - start, 850u) << "one binned readout at the port's speed";
}

// The same through the program: F, a key 1.5 s later, which falls into the
// first picture's readout (its 1 s exposure lasts to about 1.4 s, the
// readout to about 2.3 s), then X. A key in an exposure wait would be
// dropped and focus mode would never end.
TEST(FocusRun, AKeyDuringTheReadoutLeavesFocusMode) {
  WorkDir dir;
  RunResult r = RunProgram({"--clock", "1998-06-05 21:30:15", "--camera", "sim:seed=3"},
                           "wait 300\nkey F\nwait 1500\nkey k\nwait 1000\nkey X\n", dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(FocusTest, EscDuringTheExposureOnlyShortensIt) {
  StartProgram("wait 500\nkey Esc\n", {}, [] { state.config.integrationTime = 3; });
  HookPorts();
  bool pressed = false;
  double firstSeconds = -1;
  portHook = [&] {
    if (sim.frameNumber == 1 && firstSeconds < 0) firstSeconds = sim.exposureSeconds;
    if (!pressed && sim.frameNumber == 2 && sim.lineIndex == 100) {
      host.keys.push_back(' ');
      pressed = true;
    }
  };
  FocusMode();
  EXPECT_EQ(sim.frameNumber, 2u);
  EXPECT_LT(firstSeconds, 1.0);
  EXPECT_GE(sim.exposureSeconds, 2.0);
}

TEST_F(FocusTest, HeldLeftButtonEndsAfterTheCurrentPicture) {
  StartProgram(
      "wait 300\npress left\n", {}, [] { state.config.integrationTime = 1; }, true);
  FocusMode();
  EXPECT_EQ(sim.frameNumber, 1u);
  EXPECT_TRUE(state.shell.imageShown);
}

TEST_F(FocusTest, NoCameraBeepsWithoutABox) {
  StartProgram();
  state.camera.link.connected = false;
  std::vector<uint8_t> before = Region(0, 0, 639, 479);
  FocusMode();
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(Region(0, 0, 639, 479), before);
  EXPECT_EQ(sim.frameNumber, 0u);
}

}  // namespace
}  // namespace acquire_test

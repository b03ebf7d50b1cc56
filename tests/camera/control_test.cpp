// Camera control: temperature conversions of both models, the reset's cycle
// counting against the simulated camera and its faults, the link-lost box,
// the status exchange's byte sequence, the cooling panel and the model line.
#include <gtest/gtest.h>

#include "camera/camera.h"
#include "camera_session.h"
#include "core/variant.h"
#include "host/session.h"
#include "panels/panels.h"
#include "sim/sim.h"
#include "ui/ui.h"

namespace {

// ----------------------------------------------------------- conversions --

TEST(CameraConversions, SetpointToCamera) {
  // The set-point in degrees and the units sent for it. The Tarvo16SC units go out as two bytes,
  // high first: 32707 = 127 * 256 + 195. The Tarvo16 sends only the low byte, so its negative
  // results wrap, while the Tarvo16SC is held at 0. The extreme int16_t inputs check that
  // intermediate results do not overflow.
  struct Case {
    bool model16;
    int16_t celsius;
    uint16_t units;
  };
  const Case cases[] = {
      {true, 0, 13},
      {true, 20, 28},
      {true, -17, 0},
      {true, -16, 1},
      {true, -20, 0xFFFF},  // negative result: its low byte (255) is what
                            // goes out
      {true, 32767, 24495},
      {false, 0, 32707},    // 127, 195
      {false, 20, 32742},   // 127, 230
      {false, -60, 31491},  // 123, 3
      {false, -121, 121},
      {false, -122, 0},  // below 0: the coldest value, 0
      {false, -400, 0},  // the formula's value is far below -32768
      {false, -32768, 0},
      {false, 32767, 32760},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.model16 ? "Tarvo16 " : "Tarvo16SC ") << c.celsius << " °C");
    EXPECT_EQ(SetpointToCamera(c.model16, c.celsius), c.units);
  }
}

TEST(CameraConversions, CameraToTemperature) {
  // Units are signed here because a 16-bit reply above 32767 arrives as a negative number.
  // Fractions are cut off toward zero, so the way back can lose a degree: 20 °C is sent as 32742,
  // which reads as 19.
  struct Case {
    bool model16;
    int16_t units;
    int16_t celsius;
  };
  const Case cases[] = {
      {true, 0, -17},        {true, 12, -1},     {true, 13, 0},
      {true, 255, 324},      {false, 32707, 0},  // -0.36 truncated toward zero
      {false, 32609, -20},   {false, 32742, 19}, {false, 32737, 15},
      {false, 32759, 74},                        // the warmest the formula gives
      {false, 32760, 74},                        // no logarithm: shown as 32759
      {false, 32767, 74},    {false, -1, -121},  // a reply of 65535 is -1 as a signed value
      {false, -32768, -134}, {false, 0, -121},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    SCOPED_TRACE(testing::Message() << (c.model16 ? "Tarvo16 " : "Tarvo16SC ") << c.units);
    EXPECT_EQ(CameraToTemperature(c.model16, c.units), c.celsius);
  }
}

// Runs the simulator's conversion and the program's against each other. The Tarvo16 starts at -15
// because its lowest reading, 0 units, is already -17 °C. One degree of tolerance covers the
// rounding to whole units and the truncation.
TEST(CameraConversions, SimulatedCameraRepliesReadBackAsItsTemperature) {
  for (bool model16 : {false, true}) {
    for (int t = model16 ? -15 : -30; t <= 15; t += 5) {
      int16_t shown =
          CameraToTemperature(model16, static_cast<int16_t>(SimTemperatureToUnits(t, model16)));
      EXPECT_NEAR(shown, t, 1) << (model16 ? "Tarvo16 " : "Tarvo16SC ") << t;
    }
  }
}

// ----------------------------------------------------------------- reset --

class CameraControl : public CameraSession {};

// Active edges of the data strobe in the trace: one per reset cycle.
int DataPulses() {
  int pulses = 0;
  // The strobe idles at 1, so a first write of 0 counts as an edge. Writes with bit 0 at 0, 0, 1,
  // 0 give two pulses, since a repeated low is no new edge. Only the default port base 888 is
  // looked at.
  int bit = 1;
  for (const PortAccess& a : PortTrace()) {
    if (a.write && a.address == 888) {
      if ((a.value & 1) == 0 && bit == 1) pulses++;
      bit = a.value & 1;
    }
  }
  return pulses;
}

// Checks the line's whole box, x 10 to 200 and y 448 to 456: the text in black on colour 14, then
// the margins above, left and right of it. "Kamera Tarvo16SC" has 16 characters, so its right
// margin starts at 14 + 128 = 142. Pass a copy of the screen, because TextMismatches draws on the
// live one while comparing.
void ExpectModelLine(const std::vector<uint8_t>& screen, const std::string& text,
                     const std::string& label) {
  const int textEnd = 14 + 8 * static_cast<int>(text.size());
  EXPECT_EQ(CameraSession::TextMismatches(screen, 14, 449, text, 0, 14), 0) << label;
  EXPECT_EQ(CameraSession::CountNot(screen, 10, 448, 200, 448, 14), 0) << label;
  EXPECT_EQ(CameraSession::CountNot(screen, 10, 449, 13, 456, 14), 0) << label;
  if (textEnd <= 200) {
    EXPECT_EQ(CameraSession::CountNot(screen, textEnd, 449, 200, 456, 14), 0) << label;
  }
  EXPECT_NE(screen[457 * 640 + 100], 14) << label << ": nothing drawn below the line";
}

TEST_F(CameraControl, ResetConnectsAfterOneHundredGoodCycles) {
  Start("sim");
  PortTraceStart();
  ResetCamera();
  PortTraceStop();
  EXPECT_TRUE(state.camera.link.connected);
  EXPECT_EQ(DataPulses(), 100);
  ExpectModelLine(Screen(), Cp("Kamera Tarvo16SC"), "connected");
  EXPECT_EQ(CountEvents("tone 440"), 0);
  // Both strobes are left idle: the data strobe is active at 0 and the control strobe at 1.
  EXPECT_EQ(state.camera.link.dataShadow, 255);
  EXPECT_EQ(state.camera.link.controlShadow, 0);
}

TEST_F(CameraControl, ResetShowsTheModelOfTheLastExchange) {
  Start("sim:model=16");
  // Set by hand as if an earlier exchange had found this model; the reset takes the name it draws
  // from this flag.
  state.camera.link.modelFlag = true;
  ResetCamera();
  EXPECT_TRUE(state.camera.link.connected);
  ExpectModelLine(Screen(), Cp("Kamera Tarvo16"), "Tarvo16");
}

TEST_F(CameraControl, ResetCountsCyclesInARow) {
  struct Case {
    const char* camera;
    bool connected;
    int cycles;
  };
  // The numbers after "intermittent" are run lengths of good and bad cycles in turn. A bad cycle
  // sets the count back to zero, so 50 good, 3 bad and 100 good connect at cycle 153. The limit of
  // 2500 wins over a success in the same cycle: the hundredth good one must come by cycle 2499.
  const Case cases[] = {
      {"sim:fault=intermittent:99:1:100:1", true, 200},  // 99 good, 1 bad, 100 good
      {"sim:fault=intermittent:50:3:100:1", true, 153},
      {"sim:fault=intermittent:0:2400:100:1", false, 2500},  // 100th good cycle is the 2500th
      {"sim:fault=intermittent:0:2399:100:1", true, 2499},
      {"sim:fault=intermittent:99:1", false, 2500},  // never 100 in a row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camera);
    // The key closes the link-lost box in the cases that fail; without it the reset would go on
    // waiting.
    Start(c.camera, "key x\n");
    ResetCamera();
    EXPECT_EQ(state.camera.link.connected, c.connected);
    EXPECT_EQ(sim.lines.handshakes, c.cycles) << "data pulses, one per cycle";
    EXPECT_EQ(CountEvents("tone 440"), c.connected ? 0 : 1);
    // Each case needs a run of its own, as the handshake and event counts are compared from zero.
    HostStop();
    started = false;
  }
}

TEST_F(CameraControl, SilentCameraUsesEveryCycleThenBeepsWarnsAndWaits) {
  // The process number keeps test processes running side by side from overwriting each other's
  // picture.
  const std::string shot = "/tmp/tarvo_camera_box_" + std::to_string(getpid()) + ".png";
  // The reset takes 2500 x (4 writes + 2 x 1001 reads) port accesses of 1 µs:
  // 5.015 s; the box opens then.
  Start("sim:fault=absent", "wait 5055\nshot " + shot + "\nwait 40\nkey x\nkey y\n");
  // Taken before the reset so that the screen under the box can be compared once it has closed.
  std::vector<uint8_t> before = Screen();
  ResetCamera();
  EXPECT_FALSE(state.camera.link.connected);
  // floating lines read 0x7F: every wait for 1 runs out (1000 reads), every
  // wait for 0 ends at its first read
  EXPECT_EQ(sim.reads, 2500u * 2u * 1001u);
  EXPECT_EQ(CountEvents("tone 440"), 1);
  // the box, while it was open
  std::vector<uint8_t> box = ReadShot(shot);
  std::remove(shot.c_str());
  // ReadShot returns an empty vector for an unreadable picture, and the comparisons below index it
  // without a check.
  ASSERT_EQ(box.size(), 640u * 480u);
  struct Line {
    int y;
    const char* text;
  };
  const Line lines[] = {
      {210, "        A C H T U N G:"},    {230, "Die Verbindung zur Kamera ist"},
      {245, "zur Zeit unterbrochen!"},    {260, "Anschlußkabel und Portzuordnung"},
      {275, "sollten überprüft werden."}, {305, "Weiter mit beliebiger Taste..."}};
  for (const Line& l : lines) {
    SCOPED_TRACE(l.text);
    EXPECT_EQ(TextMismatches(box, 275, l.y, Cp(l.text), 0, 4), 0);
  }
  ExpectModelLine(box, Cp("Keine Kameraverbindung!"), "box open");
  // afterwards: the screen as before except the model line; one key consumed
  std::vector<uint8_t> after = Screen();
  int changed = 0;
  for (int y = 0; y < 480; y++) {
    for (int x = 0; x < 640; x++) {
      // The model line is the one area allowed to change, so it is left out here and checked by
      // itself afterwards.
      bool modelLine = x >= 10 && x <= 200 && y >= 448 && y <= 456;
      if (!modelLine) changed += before[y * 640 + x] != after[y * 640 + x];
    }
  }
  EXPECT_EQ(changed, 0);
  ExpectModelLine(after, Cp("Keine Kameraverbindung!"), "box closed");
  ASSERT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'y');
}

// An extended key is read in two parts. If the box took only the first, the second would still be
// waiting and would come out here before z.
TEST_F(CameraControl, LinkLostBoxTakesAnExtendedKeyWhole) {
  Start("sim:fault=absent", "key Up\nkey z\n");
  ResetCamera();
  ASSERT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'z');
}

TEST_F(CameraControl, LinkLostBoxClosesOnALeftClick) {
  // the box opens after the reset's 5.015 s of port accesses
  Start("sim:fault=absent", "wait 5065\nclick 600 20\n");
  // The pointer has to be set up before the reset, which does not return until the box is closed.
  InitPointer();
  ShowPointer();
  ResetCamera();
  EXPECT_FALSE(state.camera.link.connected);
  EXPECT_FALSE(KeyPressed());
  // No key is in the script, so the return itself shows that the click closed the box; the time
  // shows that it did not close before the click.
  EXPECT_GE(HostMillis(), 5065u);
}

TEST_F(CameraControl, NothingOnThePortMeansNoCamera) {
  Start("none", "key x\n");
  ResetCamera();
  EXPECT_FALSE(state.camera.link.connected);
  EXPECT_EQ(CountEvents("tone 440"), 1);
}

// -------------------------------------------------------- status exchange --

TEST_F(CameraControl, StatusExchangeSendsItsValuesInOrder) {
  struct Case {
    const char* camera;
    bool binning;
    int16_t setpoint;
    std::vector<int> tokens;  // -1: the extra control pulse
    bool model16;
  };
  const Case cases[] = {
      {"sim", true, 0, {5, -1, 15, 17, 5, 41, 6, 127, 195}, false},
      {"sim", false, 20, {5, -1, 15, 16, 5, 90, 6, 127, 230}, false},
      {"sim", true, -60, {5, -1, 15, 17, 5, 41, 6, 123, 3}, false},
      {"sim:model=16", true, 0, {5, -1, 15, 17, 5, 41, 6, 13}, true},
      {"sim:model=16", false, -17, {5, -1, 15, 16, 5, 90, 6, 0}, true},
      {"sim:model=16", true, -20, {5, -1, 15, 17, 5, 41, 6, 255}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.camera << " set-point " << c.setpoint);
    Start(c.camera);
    state.config.binningOn = c.binning;
    state.config.coolingSetpoint = c.setpoint;
    // Switched on after Start and before the exchange, so the log holds this exchange and nothing
    // earlier.
    sim.lines.logTokens = true;
    PollCameraStatus();
    std::vector<int> got;
    for (SimToken t : sim.lines.tokens) got.push_back(t.value);
    EXPECT_EQ(got, c.tokens);
    EXPECT_EQ(state.camera.link.modelFlag, c.model16);
    // 15 °C ambient: Tarvo16 units are 1.34 K steps, 24 units read as 14.87
    EXPECT_EQ(state.camera.link.actualTemperature, c.model16 ? 14 : 15);
    EXPECT_EQ(sim.lines.output, kOutputNone) << "every reply nibble taken";
    ExpectModelLine(Screen(), c.model16 ? Cp("Kamera Tarvo16") : Cp("Kamera Tarvo16SC"), c.camera);
    HostStop();
    started = false;
  }
}

// The first exchange both reads the ambient 15 °C and sends the set-point that starts the cooling.
// After four time constants about 2 % of the 35 K gap is left, some 0.6 K, so roughly -19.4 is
// read as -19.
TEST_F(CameraControl, StatusExchangeFollowsTheCooling) {
  Start("sim");
  state.config.coolingSetpoint = -20;
  PollCameraStatus();
  EXPECT_EQ(state.camera.link.actualTemperature, 15);
  Delay(120000);  // four time constants
  PollCameraStatus();
  EXPECT_NEAR(state.camera.link.actualTemperature, -19, 1);
}

TEST_F(CameraControl, SilentCameraDuringTheExchangeIsFoundLost) {
  // The 30005 reads of 1 µs last about 30 ms, so x at 40 ms meets the open box.
  Start("sim", "wait 40\nkey x\nkey y\n");
  // The link is marked connected by hand, because the loss is reported only on the change from
  // connected to lost. The model and -7 are marks that show whether the failed exchange overwrote
  // them.
  state.camera.link.connected = true;
  state.camera.link.modelFlag = true;
  state.camera.link.actualTemperature = -7;
  ASSERT_TRUE(hostCameraCommand("unplug"));
  const uint64_t before = sim.reads;
  PollCameraStatus();
  // Three reply waits run out, the waits for low between end at once; then
  // nothing more is read, and what the floating lines show is not taken.
  EXPECT_EQ(sim.reads - before, 3u * 10001u + 2u);
  EXPECT_TRUE(state.camera.link.modelFlag);
  EXPECT_EQ(state.camera.link.actualTemperature, -7);
  EXPECT_FALSE(state.camera.link.connected);
  EXPECT_EQ(CountEvents("tone 440"), 1);
  ExpectModelLine(Screen(), Cp("Keine Kameraverbindung!"), "after the box");
  ASSERT_TRUE(KeyPressed()) << "the box took one key";
  EXPECT_EQ(ReadKey(), 'y');
  // Once found lost, the program's answer comes only once.
  EXPECT_TRUE(NoticeCameraLost());
  EXPECT_EQ(CountEvents("tone 440"), 1);
}

// ---------------------------------------------------------- cooling panel --

TEST_F(CameraControl, CoolingPanel) {
  struct Case {
    int16_t actual, setpoint;
    bool on;
  };
  const Case cases[] = {{0, 0, false},    {1, 0, true},      {-5, -10, true},
                        {-10, -5, false}, {-60, -60, false}, {20, -60, true}};
  Start("none");
  for (const Case& c : cases) {
    std::string label =
        "actual " + std::to_string(c.actual) + ", set " + std::to_string(c.setpoint);
    DrawCoolingPanel(c.actual, c.setpoint);
    std::vector<uint8_t> s = Screen();
    EXPECT_EQ(TextMismatches(s, 13, 321, FormatInt(c.setpoint, 3), 15, 8), 0) << label;
    EXPECT_EQ(TextMismatches(s, 13, 341, FormatInt(c.actual, 3), 8, 7), 0) << label;
    // Three characters from x = 13 end at 36, so columns 12 and 37 to 49 are the field's margins
    // and must carry its background colour.
    EXPECT_EQ(CountNot(s, 12, 321, 12, 329, 8), 0) << label;
    EXPECT_EQ(CountNot(s, 37, 321, 49, 329, 8), 0) << label;
    EXPECT_EQ(CountNot(s, 37, 341, 49, 349, 7), 0) << label;
    int bar = c.on ? 8 : 15;
    EXPECT_EQ(CountNot(s, 11, 380, 108, 380, bar), 0) << label;
    // Both texts have 11 characters and end at x = 100; the rest of the bar up to 108 must be
    // filled too.
    EXPECT_EQ(CountNot(s, 101, 381, 108, 390, bar), 0) << label;
    if (c.on) {
      EXPECT_EQ(TextMismatches(s, 13, 381, Cp("Kühlung ein"), variant.coolingOnColour, bar), 0)
          << label;
    } else {
      EXPECT_EQ(TextMismatches(s, 13, 381, Cp("Kühlung aus"), variant.coolingOffColour, bar), 0)
          << label;
    }
  }
}

// Pins the colours by build, because the panel test takes them from the variant and would pass
// with any values there.
TEST(CameraVariant, CoolingTextColoursOfTheBuild) {
  bool oak = std::string(variant.exeName) == "TROAK16";
  EXPECT_EQ(variant.coolingOnColour, oak ? 7 : 15);
  EXPECT_EQ(variant.coolingOffColour, oak ? 0 : 8);
}

// A field of colour 3 is laid under and around the line first, so the checks can tell the cleared
// box from its surroundings and catch a clear that runs one pixel too far above, left or right.
TEST_F(CameraControl, ModelLineWithoutTextOnlyClears) {
  Start("none");
  SetColor(3);
  for (int y = 440; y < 470; y++) Line(0, y, 639, y);
  DrawModelLine(std::string());
  std::vector<uint8_t> s = Screen();
  EXPECT_EQ(CountNot(s, 10, 448, 200, 456, 14), 0);
  EXPECT_EQ(CountNot(s, 0, 447, 639, 447, 3), 0);
  EXPECT_EQ(CountNot(s, 201, 448, 639, 456, 3), 0);
  EXPECT_EQ(CountNot(s, 0, 448, 9, 456, 3), 0);
}

// ------------------------------------------------- the core on its own --

// The camera core on a record of its own, as a front end without the
// program's screen drives it: nothing drawn, no beep, no key taken, and the
// program's own record untouched.
TEST_F(CameraControl, CoreDrawsNothingAndLeavesTheProgramsRecordAlone) {
  struct Case {
    const char* camera;
    uint16_t base;
    bool connected;
  };
  // The second and third cases differ only in the port base given to the record: a camera at 632
  // is found there and not at 888.
  const Case cases[] = {
      {"sim", 888, true},           {"sim:port=632", 632, true},
      {"sim:port=632", 888, false}, {"sim:fault=absent", 888, false},
      {"none", 888, false},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.camera) + " at " + std::to_string(c.base);
    SCOPED_TRACE(label);
    Start(c.camera, "key x\n");
    // Fills the screen with one colour that is not the background, so that even drawing in the
    // background colour would show.
    SetColor(3);
    for (int y = 0; y < 480; y++) Line(0, y, 639, y);
    const std::vector<uint8_t> before = Screen();
    CameraLink link;
    link.portBase = c.base;
    EXPECT_EQ(CameraReset(link), c.connected);
    EXPECT_EQ(link.connected, c.connected);
    // After a failed reset there is no link to exchange over. The temperature is still the ambient
    // 15, as the cooling has had no time to act on -20.
    if (c.connected) {
      CameraExchangeStatus(link, true, -20);
      EXPECT_FALSE(link.modelFlag);
      EXPECT_EQ(link.actualTemperature, 15);
    }
    EXPECT_EQ(Screen(), before);
    EXPECT_EQ(CountEvents("tone 440"), 0);
    // The key must still be there even after a failed reset, where the program's own ResetCamera
    // would have used it to close its box.
    ASSERT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 'x');
    EXPECT_FALSE(state.camera.link.connected);
    EXPECT_EQ(state.camera.link.actualTemperature, 0);
    HostStop();
    started = false;
  }
}

// The order is fixed: the reset makes the link, the exchange tells the camera the binning, and the
// exposure has to end before lines are read. The sample count per line must match the binning
// sent, 320 with it and 712 without.
TEST_F(CameraControl, CoreReadsAPictureLineByLine) {
  struct Case {
    bool binned;
    int samples;
  };
  for (Case c : {Case{true, 320}, Case{false, 712}}) {
    SCOPED_TRACE(testing::Message() << c.samples << " samples");
    Start("sim:seed=3");
    CameraLink link;
    ASSERT_TRUE(CameraReset(link));
    CameraExchangeStatus(link, c.binned, 0);
    CameraStartExposure(link);
    Delay(100);
    CameraEndExposure(link);
    std::vector<uint16_t> line(static_cast<size_t>(c.samples));
    int mismatches = 0;
    for (int l = 0; l < kSimLines; ++l) {
      if (l < 4) {
        // The lines come one after another, so the first four have to be read although their
        // samples are not wanted; skipping the call would shift every later line.
        CameraReadLine(link, c.samples, nullptr);  // bias lines, dropped
        continue;
      }
      CameraReadLine(link, c.samples, line.data());
      for (int i = 0; i < c.samples; ++i)
        mismatches += line[i] != sim.frame.at(static_cast<size_t>(l) * kSimFullWidth + i);
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(sim.frameNumber, 1u);
    HostStop();
    started = false;
  }
}

}  // namespace

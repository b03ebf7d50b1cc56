// The simulated camera driven through the real line protocol: decoding of
// values and commands, the replies of both models, readout of whole frames,
// the image model, cooling, faults and the host's camera commands.
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "camera/camera.h"
#include "core/state.h"
#include "host/session.h"
#include "platform/platform.h"
#include "ports/ports.h"
#include "support/program_fixture.h"

namespace {

// Runs sessions of the program with a simulated camera and drives it at strobe level, then
// compares what came back over the port with the camera's own record in `sim`. A test starts a
// session, sends values and commands through `state.camera.link`, and lets Delay move the host's
// clock on for exposures and cooling. The helpers TakeFrame, StatusExchange and ResetCycle each
// hold one protocol sequence whose order matters, because the camera loses step when a pulse comes
// at the wrong moment. Tests that need several configurations call HostStop before they start the
// next session, so no camera state carries over.
class Sim : public ProgramFixture {
 protected:
  // A run with the simulated camera and these options, on the host's clock.
  void Start(const std::string& options) {
    // Without options the colon is left out too, so "" gives "sim" and "seed=3" gives
    // "sim:seed=3".
    StartRun({.camera = "sim" + (options.empty() ? "" : ":" + options), .clock = ""});
  }
};

// One picture: mode byte, exposure of ms milliseconds, 294 lines read.
std::vector<uint16_t> TakeFrame(bool binned, int ms) {
  // Value 17 selects binned readout and 16 full width. The mode is sent before command 2, so the
  // whole exposure and its readout agree on the line width.
  SendValue(state.camera.link, binned ? 17 : 16);
  SendCommand(state.camera.link, 2);
  Delay(ms);
  // Command 3 has to come before any line is asked for: a command 4 during a running exposure puts
  // the camera out of step.
  SendCommand(state.camera.link, 3);
  int width = binned ? kSimBinnedWidth : kSimFullWidth;
  // Rows are packed at the width actually read, so a binned frame has a shorter stride than
  // `sim.frame`, which keeps kSimFullWidth in both modes.
  std::vector<uint16_t> lines(static_cast<size_t>(kSimLines) * width);
  for (int line = 0; line < kSimLines; line++) {
    SendCommand(state.camera.link, 4);
    SendCommand(state.camera.link, 1);
    uint16_t* row = &lines[static_cast<size_t>(line) * width];
    // Pixels arrive two at a time, so the width must be even; an odd one would make the last pair
    // write past its row.
    for (int i = 0; i < width; i += 2) ReadPixelPair(state.camera.link, row[i], row[i + 1]);
  }
  return lines;
}

// Averages the lines from fromLine up to but not including toLine. The range must not be empty,
// since its size is the divisor, and width must be the stride the frame was packed with.
double Mean(const std::vector<uint16_t>& frame, int width, int fromLine, int toLine) {
  double sum = 0;
  for (int l = fromLine; l < toLine; l++)
    for (int c = 0; c < width; c++) sum += frame[static_cast<size_t>(l) * width + c];
  return sum / (static_cast<double>(toLine - fromLine) * width);
}

// The frame must not be empty, because the end iterator would be dereferenced.
uint16_t Max(const std::vector<uint16_t>& frame) {
  return *std::max_element(frame.begin(), frame.end());
}

// Reads of the status register until bit 7 shows a level, up to a limit.
int ReadsUntil(bool level, int limit) {
  // Counting starts at 1, so a reply already there at the first look gives 1, and a camera with
  // latency n gives n + 1. The status register lies one above the base, 889 for port 888.
  for (int i = 1; i <= limit; i++)
    if (((PortInB(static_cast<uint16_t>(state.config.portBase + 1)) & 0x80) != 0) == level)
      return i;
  return -1;
}

TEST_F(Sim, OptionsAreCheckedWithAClearReason) {
  struct Case {
    const char* spec;
    bool ok;
  };
  // The intermittent fault takes pairs of good and bad counts, so 99:1:100:1 is accepted and 1:2:3
  // is not. An unplug list holds pairs of start and length in rising order: 10:20 ends at 30, so a
  // next start of 30 is allowed and one of 25 is refused.
  const Case cases[] = {
      {"sim", true},
      {"sim:", true},
      {"sim:model=16", true},
      {"sim:model=16SC,seed=7,port=632,ambient=20,latency=3", true},
      {"sim:fault=absent", true},
      {"sim:fault=stuck0", true},
      {"sim:fault=stuck1", true},
      {"sim:fault=intermittent:99:1", true},
      {"sim:fault=lose-after:5000", true},
      {"sim:scene=flat,focus=-40", true},
      {"sim:model=17", false},
      {"sim:colour=red", false},
      {"sim:seed", false},
      {"sim:seed=x", false},
      {"sim:latency=-1", false},
      {"sim:fault=intermittent:99:1:100:1", true},
      {"sim:fault=intermittent:99", false},
      {"sim:fault=intermittent:1:2:3", false},
      {"sim:fault=intermittent:0:0", false},
      {"sim:fault=lose-after:", false},
      {"sim:fault=broken", false},
      {"sim:scene=moon", false},
      {"sim:ambient=hot", false},
      {"sim:port=70000", false},
      {"none", true},
      {"none:x", false},
      {"serial", false},
      {"ioport:3", false},
      {"ppdev:888", false},
      {"ppdev:abc=/dev/parport0", false},
      {"sim:unplug=10:20", true},
      {"sim:unplug=0:0.5:60:1.25,unplug=90:5", true},
      {"sim:unplug=10:20:30:1", true},         // back at 30, out again at once
      {"sim:unplug=10", false},                // no length
      {"sim:unplug=10:20:40", false},          // half a pair
      {"sim:unplug=ten:20", false},            // not a number
      {"sim:unplug=10:0", false},              // out for no time
      {"sim:unplug=-1:5", false},              // before the connection
      {"sim:unplug=10:20:25:1", false},        // out again before it is back
      {"sim:unplug=50:1,unplug=10:1", false},  // out of order
      {"sim:unplug=", false},
  };
  // The session itself runs without a camera, which leaves PortSelectBackend below as the only
  // place where the listed specs are parsed.
  HostStart({"--headless", "--camera", "none"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    std::string error;
    // The reason must be filled exactly when the spec is refused, so `error` is created anew for
    // each case and a text from an earlier refusal can't satisfy the check.
    EXPECT_EQ(PortSelectBackend(c.spec, error), c.ok);
    EXPECT_EQ(error.empty(), c.ok) << error;
  }
}

TEST_F(Sim, DefaultsAreTarvo16ScOnLpt1) {
  Start("");
  EXPECT_STREQ(PortActiveBackend().name, "sim");
  EXPECT_FALSE(sim.settings.model16);
  EXPECT_EQ(sim.settings.port, 888);
  EXPECT_EQ(sim.settings.ambient, 15.0);
  EXPECT_EQ(sim.settings.scene, kSceneSky);
  // other addresses float
  EXPECT_EQ(PortInB(957), 0xFF);
  EXPECT_EQ(PortInB(633), 0xFF);
}

TEST_F(Sim, AnswersEveryStrobeEdge) {
  Start("");
  // Bit 7 of the status follows the strobes: asserting either one raises it and releasing it
  // lowers it again. With the default latency the new level is there at the first read.
  DataStrobeLow(state.camera.link);
  EXPECT_EQ(ReadsUntil(true, 5), 1);
  DataStrobeHigh(state.camera.link);
  EXPECT_EQ(ReadsUntil(false, 5), 1);
  ControlStrobeOn(state.camera.link);
  EXPECT_EQ(ReadsUntil(true, 5), 1);
  ControlStrobeOff(state.camera.link);
  EXPECT_EQ(ReadsUntil(false, 5), 1);
}

TEST_F(Sim, DecodesValuesAndCommands) {
  Start("");
  sim.lines.logTokens = true;
  SendValue(state.camera.link, 16);
  EXPECT_FALSE(sim.lines.binned);
  SendValue(state.camera.link, 17);
  EXPECT_TRUE(sim.lines.binned);
  SendValue(state.camera.link, 0);
  SendValue(state.camera.link, 255);
  SendCommand(state.camera.link, 9);
  // A value v travels as v + 1 data pulses closed by a control pulse, so 0 is still one pulse. A
  // command adds one more control pulse, logged as -1 after the 9. The log goes on after 255 has
  // put the camera out of step.
  const std::vector<SimToken> want = {{16}, {17}, {0}, {255}, {9}, {-1}};
  EXPECT_EQ(sim.lines.tokens, want);
  EXPECT_FALSE(sim.lines.inStep) << "255 is no command";
}

TEST_F(Sim, ModelQueryAnswersByModel) {
  struct Case {
    const char* options;
    uint8_t reply;
  };
  for (Case c : {Case{"model=16", 1}, Case{"model=16SC", 0}, Case{"", 0}}) {
    SCOPED_TRACE(c.options);
    Start(c.options);
    // The reply is a single nibble, 1 for the Tarvo16 and 0 for the Tarvo16SC, which is also the
    // default model.
    SendCommand(state.camera.link, 5);
    EXPECT_EQ(ReadNibble(state.camera.link), c.reply);
    HostStop();
  }
}

// The status exchange in the program's order; returns the temperature reply.
uint16_t StatusExchange(bool model16, bool binned, uint16_t setpoint) {
  SendCommand(state.camera.link, 5);
  EXPECT_EQ(ReadNibble(state.camera.link), model16 ? 1 : 0);
  SendValue(state.camera.link, 15);
  // The nibble's content is not needed here, but it must be fetched: a value sent while a reply is
  // still pending puts the camera out of step.
  ReadNibble(state.camera.link);
  SendValue(state.camera.link, binned ? 17 : 16);
  // Value 5 without the extra control pulse is not the model query; the camera takes the value
  // that follows, 41 or 90, as its second binning value.
  SendValue(state.camera.link, 5);
  SendValue(state.camera.link, binned ? 41 : 90);
  SendValue(state.camera.link, 6);
  // The Tarvo16SC takes the set-point as two bytes, high byte first, and the Tarvo16 as one. For
  // example, 32707 goes out as 127 and then 195.
  if (!model16) SendValue(state.camera.link, static_cast<uint8_t>(setpoint >> 8));
  SendValue(state.camera.link, static_cast<uint8_t>(setpoint & 0xFF));
  uint16_t a = 0;
  // Nibbles arrive highest first, four for the Tarvo16SC and two for the Tarvo16. At 15 °C the
  // Tarvo16SC sends 7, 15, 14, 1, which adds up to 32737.
  for (int i = 0; i < (model16 ? 2 : 4); i++)
    a = static_cast<uint16_t>(a * 16 + ReadNibble(state.camera.link));
  return a;
}

TEST_F(Sim, StatusExchangeRepliesInEachModelsUnits) {
  struct Case {
    const char* options;
    bool model16;
    uint16_t setpoint;
  };
  const Case cases[] = {{"model=16SC", false, 32707}, {"model=16", true, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Start(c.options);
    uint16_t a = StatusExchange(c.model16, false, c.setpoint);
    // No time has passed for cooling yet, so the chip still reports the ambient temperature
    // whatever set-point was just sent.
    EXPECT_EQ(a, SimTemperatureToUnits(15.0, c.model16));
    EXPECT_EQ(sim.setpointUnits, c.setpoint);
    EXPECT_FALSE(sim.lines.binned);
    EXPECT_EQ(sim.lines.secondBinningValue, 90);
    EXPECT_EQ(sim.lines.output, kOutputNone);
    // every wait was answered at its first read: no poll budget used up
    PortTraceStart();
    StatusExchange(c.model16, true, c.setpoint);
    PortTraceStop();
    size_t reads = 0, writes = 0;
    for (const PortAccess& p : PortTrace()) (p.write ? writes : reads)++;
    // The shorter Tarvo16 exchange makes about 240 writes, which allows fewer than 500 reads. A
    // single wait running through its budget of 10000 polls would break that bound.
    EXPECT_LT(reads, writes * 2);
    EXPECT_TRUE(sim.lines.binned);
    EXPECT_EQ(sim.lines.secondBinningValue, 41);
    HostStop();
  }
}

TEST_F(Sim, UnitConversionsInvertTheProgramsFormulas) {
  struct Case {
    double celsius;
    bool model16;
    uint16_t units;
  };
  // The Tarvo16SC scale is not linear: 0 to 15 °C spans 29 units, while -30 to 0 °C spans 205. On
  // the Tarvo16, -17.2548 °C is the temperature of unit 0.
  const Case cases[] = {{15.0, false, 32737}, {0.0, false, 32708}, {-30.0, false, 32503},
                        {-17.2548, true, 0},  {0.0, true, 13},     {15.0, true, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.celsius << (c.model16 ? " Tarvo16" : " Tarvo16SC"));
    EXPECT_EQ(SimTemperatureToUnits(c.celsius, c.model16), c.units);
  }
  // Temperatures beyond the scale stop at its ends instead of wrapping around in the 16-bit
  // result; the Tarvo16 stays within one byte.
  EXPECT_EQ(SimTemperatureToUnits(500.0, false), 32759);
  EXPECT_EQ(SimTemperatureToUnits(-500.0, true), 0);
  EXPECT_EQ(SimTemperatureToUnits(500.0, true), 255);
  // set-points back to °C, limited to what the cooler can do at 15 °C ambient
  EXPECT_NEAR(SimUnitsToSetpoint(32707, false, 15.0), -0.36, 0.01);
  // The Tarvo16SC cools at most 45 K below ambient and the Tarvo16 30 K, which gives -30 and -15
  // °C here. No set-point heats the chip above ambient.
  EXPECT_EQ(SimUnitsToSetpoint(0, false, 15.0), -30.0);
  EXPECT_EQ(SimUnitsToSetpoint(32760, false, 15.0), 15.0);
  EXPECT_EQ(SimUnitsToSetpoint(65535, false, 15.0), 15.0);
  EXPECT_EQ(SimUnitsToSetpoint(0, true, 15.0), -15.0);
  EXPECT_EQ(SimUnitsToSetpoint(255, true, 15.0), 15.0);
}

TEST_F(Sim, CoolsTowardTheSetpointWithinItsLimit) {
  struct Case {
    const char* options;
    bool model16;
    uint16_t setpoint;  // units
    double target;      // °C
  };
  const Case cases[] = {
      {"model=16SC", false, 31491, -60 + 0.0},  // -60 °C asked, 45 K below 15 is the limit
      {"model=16", true, 0, -17.2548},          // -17 °C asked, 30 K below 15 is the limit
      {"model=16SC", false, 32707, -0.36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Start(c.options);
    StatusExchange(c.model16, true, c.setpoint);
    double limit = 15.0 - (c.model16 ? 30.0 : 45.0);
    // Repeats the cooler's limits independently of the simulation: -60 becomes -30, -17.2548
    // becomes -15, and -0.36 is within reach and stays.
    double target = std::max(limit, std::min(15.0, c.target));
    EXPECT_NEAR(sim.coolingTarget, target, 0.05);
    Delay(30000);  // one time constant
    // After one time constant 1/e of the gap is left. For a target of -30 that is -30 + 45 *
    // 0.368, about -13.4 °C.
    EXPECT_NEAR(SimChipTemperature(), target + (15.0 - target) * std::exp(-1.0), 0.05);
    // Eleven time constants have now passed in all, which leaves less than 0.001 K of the widest
    // gap, 45 K.
    Delay(300000);
    EXPECT_NEAR(SimChipTemperature(), target, 0.01);
    HostStop();
  }
}

TEST_F(Sim, ReadoutThroughTheProtocolIsTheFrameTheCameraMade) {
  for (bool binned : {true, false}) {
    Start("seed=3");
    std::vector<uint16_t> got = TakeFrame(binned, 1000);
    int width = binned ? kSimBinnedWidth : kSimFullWidth;
    for (int line = 0; line < kSimLines; line++) {
      // The two sides step by different strides: the received lines are packed, while the camera's
      // frame has full-width rows even when binned.
      ASSERT_TRUE(std::equal(&got[static_cast<size_t>(line) * width],
                             &got[static_cast<size_t>(line) * width] + width,
                             &sim.frame[static_cast<size_t>(line) * kSimFullWidth]))
          << (binned ? "binned" : "full") << " line " << line;
    }
    // After the last pair the camera must have nothing left to send, and its line counter must
    // stand at the end; a surplus or lost strobe edge would show here.
    EXPECT_EQ(sim.lines.output, kOutputNone);
    EXPECT_EQ(sim.lineIndex, kSimLines);
    EXPECT_EQ(sim.exposureSeconds, 1.0);
    EXPECT_GT(Max(got), 1000) << "stars in the sky scene";
    HostStop();
  }
}

TEST_F(Sim, SameSeedSameFrameOtherSeedOtherNoise) {
  Start("seed=11");
  std::vector<uint16_t> a = TakeFrame(true, 500);
  HostStop();
  Start("seed=11");
  std::vector<uint16_t> b = TakeFrame(true, 500);
  HostStop();
  Start("seed=12");
  std::vector<uint16_t> c = TakeFrame(true, 500);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // the same sky: the means agree closely
  EXPECT_NEAR(Mean(a, kSimBinnedWidth, 4, 294), Mean(c, kSimBinnedWidth, 4, 294), 2.0);
}

TEST_F(Sim, FirstFourLinesAreBiasOnly) {
  Start("scene=flat");
  std::vector<uint16_t> f = TakeFrame(true, 1000);
  double bias = Mean(f, kSimBinnedWidth, 0, 4);
  double image = Mean(f, kSimBinnedWidth, 4, 294);
  EXPECT_NEAR(bias, 180, 5);
  // The flat scene lights the whole image area, so one second lifts it far above the bias level of
  // about 180.
  EXPECT_GT(image, bias + 1000);
}

TEST_F(Sim, DarkFramesHaveNoStarsAndRiseWithTimeAndTemperature) {
  Start("scene=dark");
  std::vector<uint16_t> sky1 = TakeFrame(false, 1000);  // dark scene already: no light
  std::vector<uint16_t> d10 = TakeFrame(false, 10000);
  std::vector<uint16_t> d60 = TakeFrame(false, 60000);
  HostStop();
  // No set-point is sent in this test, so the chip stays at ambient and this option alone makes
  // the frame warmer than the 60 s one before.
  Start("scene=dark,ambient=30");
  std::vector<uint16_t> warm = TakeFrame(false, 60000);
  HostStop();
  Start("scene=sky");
  std::vector<uint16_t> stars = TakeFrame(false, 10000);
  int w = kSimFullWidth;
  double m1 = Mean(sky1, w, 4, 294), m10 = Mean(d10, w, 4, 294), m60 = Mean(d60, w, 4, 294);
  double mw = Mean(warm, w, 4, 294);
  EXPECT_LT(m1, m10);
  EXPECT_LT(m10, m60);
  EXPECT_LT(m60 + 20, mw);
  // no stars: apart from the few hot pixels, nothing stands far above the mean
  auto above = [&](const std::vector<uint16_t>& f, double mean) {
    // Skips the same four bias lines as the means do, so the count and its threshold refer to the
    // same pixels.
    return std::count_if(f.begin() + 4 * w, f.end(), [&](uint16_t v) { return v > mean + 300; });
  };
  EXPECT_LT(above(d10, m10), 130);
  EXPECT_GT(above(stars, Mean(stars, w, 4, 294)), 400);
}

// 3000 steps of 1 um out of focus at f/5, the blur disc is 600 um across,
// twenty times the sharp star.
TEST_F(Sim, FocusErrorWidensTheStars) {
  Start("seed=5");
  std::vector<uint16_t> sharp = TakeFrame(false, 2000);
  // Focus is changed inside the running session, so the next exposure must pick it up without a
  // restart.
  ASSERT_TRUE(hostCameraCommand("focus 3000"));
  std::vector<uint16_t> blurred = TakeFrame(false, 2000);
  auto peaks = [](const std::vector<uint16_t>& f) {
    return std::count_if(f.begin() + 4 * kSimFullWidth, f.end(),
                         [](uint16_t v) { return v > 2000; });
  };
  // The added 10 demands real peaks in the sharp frame; without it, a single bright pixel would
  // pass if the blurred frame had none.
  EXPECT_GT(peaks(sharp), 3 * peaks(blurred) + 10);
}

TEST_F(Sim, SaturatesAt4095) {
  Start("scene=flat");
  std::vector<uint16_t> f = TakeFrame(false, 20000);
  // A pixel is sent as three nibbles, so 4095 is the largest value the readout can carry.
  EXPECT_EQ(Max(f), 4095);
}

TEST_F(Sim, ExposureRunsFromCommand2ToCommand3OnTheHostClock) {
  Start("");
  SendCommand(state.camera.link, 2);
  EXPECT_TRUE(sim.exposing);
  Delay(2500);
  SendCommand(state.camera.link, 3);
  EXPECT_FALSE(sim.exposing);
  // The exact comparison relies on the strobe traffic taking no time on the host's clock; only the
  // Delay between the two commands counts.
  EXPECT_EQ(sim.exposureSeconds, 2.5);
  EXPECT_EQ(sim.frameNumber, 1u);
}

TEST_F(Sim, AbsentCameraNeverAnswers) {
  Start("fault=absent");
  DataStrobeLow(state.camera.link);
  EXPECT_EQ(ReadsUntil(true, 2000), -1);
  EXPECT_EQ(PortInB(889), kSimFloatStatus);
  SendCommand(state.camera.link, 5);
  // The nibble read gives up after its poll budget and then takes the floating lines, which are
  // all high, as 15.
  EXPECT_EQ(ReadNibble(state.camera.link), 15);
}

TEST_F(Sim, StuckReplyLines) {
  struct Case {
    const char* options;
    uint8_t bit7;
  };
  for (Case c : {Case{"fault=stuck0", 0x00}, Case{"fault=stuck1", 0x80}}) {
    SCOPED_TRACE(c.options);
    Start(c.options);
    PortTraceStart();
    SendCommand(state.camera.link, 5);
    ReadNibble(state.camera.link);
    PortTraceStop();
    for (const PortAccess& p : PortTrace()) {
      if (!p.write) {
        // Waits for the opposite level run out, but the sequence goes on, so the trace covers
        // reads after both strobe levels and bit 7 must never move in any of them.
        ASSERT_EQ(p.value & 0x80, c.bit7);
      }
    }
    HostStop();
  }
}

// The reset's handshake test: data pulse then control pulse, 1000 reads each wait.
bool ResetCycle() {
  // The results are gathered with &=, which still evaluates every wait. A failed cycle therefore
  // sends all four edges and leaves both strobes released for the next one.
  bool ok = true;
  DataStrobeLow(state.camera.link);
  ok &= ReadsUntil(true, 1000) > 0;
  DataStrobeHigh(state.camera.link);
  ok &= ReadsUntil(false, 1000) > 0;
  ControlStrobeOn(state.camera.link);
  ok &= ReadsUntil(true, 1000) > 0;
  ControlStrobeOff(state.camera.link);
  ok &= ReadsUntil(false, 1000) > 0;
  return ok;
}

TEST_F(Sim, IntermittentAnswersGoodHandshakesThenFailsBad) {
  Start("fault=intermittent:3:2");
  std::string pattern;
  for (int i = 0; i < 10; i++) pattern += ResetCycle() ? 'g' : 'b';
  // One handshake of the fault's count is a whole cycle of data and control pulse, so ten cycles
  // show the pattern of three good and two bad twice.
  EXPECT_EQ(pattern, "gggbbgggbb");
  HostStop();
  Start("fault=intermittent:2:1:1:2");
  pattern.clear();
  for (int i = 0; i < 12; i++) pattern += ResetCycle() ? 'g' : 'b';
  // Several pairs run one after the other and then start over: two good, one bad, one good, two
  // bad, a period of six cycles seen twice.
  EXPECT_EQ(pattern, "ggbgbbggbgbb");
}

TEST_F(Sim, LoseAfterStopsAnsweringAfterThatManyAccesses) {
  // Reads and writes both count as accesses, so the sixth is still answered and the seventh finds
  // the lines floating.
  Start("fault=lose-after:6");
  // accesses 1..4: data low, read, data high, read
  DataStrobeLow(state.camera.link);
  EXPECT_EQ(ReadsUntil(true, 3), 1);
  DataStrobeHigh(state.camera.link);
  EXPECT_EQ(ReadsUntil(false, 3), 1);
  ControlStrobeOn(state.camera.link);        // 5
  EXPECT_EQ(PortInB(889) & 0x80, 0x80);      // 6
  EXPECT_EQ(PortInB(889), kSimFloatStatus);  // 7: gone
  ControlStrobeOff(state.camera.link);
  DataStrobeLow(state.camera.link);
  EXPECT_EQ(ReadsUntil(true, 100), -1);
}

TEST_F(Sim, LatencyDelaysTheReplyByThatManyReads) {
  struct Case {
    long latency;
  };
  for (Case c : {Case{0}, Case{1}, Case{7}, Case{500}}) {
    SCOPED_TRACE(testing::Message() << "latency " << c.latency);
    Start("latency=" + std::to_string(c.latency));
    DataStrobeLow(state.camera.link);
    EXPECT_EQ(ReadsUntil(true, 1000), c.latency + 1);
    DataStrobeHigh(state.camera.link);
    EXPECT_EQ(ReadsUntil(false, 1000), c.latency + 1);
    // Without this pulse the six data pulses of command 5 would add to the one already sent, and
    // the camera would decode 6.
    ControlHandshake(state.camera.link);  // closes the value begun by the pulse above
    // a whole exchange still works, only slower
    SendCommand(state.camera.link, 5);
    EXPECT_EQ(ReadNibble(state.camera.link), 0);
    HostStop();
  }
}

TEST_F(Sim, ReadoutWithLatencyStillDeliversTheFrame) {
  Start("latency=3,seed=9");
  std::vector<uint16_t> got = TakeFrame(true, 100);
  // Samples every 37th line, from 0 to 259, which is enough to catch a readout that slipped at
  // some point.
  for (int line = 0; line < kSimLines; line += 37) {
    ASSERT_TRUE(std::equal(&got[static_cast<size_t>(line) * kSimBinnedWidth],
                           &got[static_cast<size_t>(line) * kSimBinnedWidth] + kSimBinnedWidth,
                           &sim.frame[static_cast<size_t>(line) * kSimFullWidth]))
        << "line " << line;
  }
}

TEST_F(Sim, ScriptCommandsAndWindowControls) {
  Start("");
  struct Case {
    const char* command;
    bool ok;
  };
  // The cases run in this order on one camera, and the checks after the loop depend on it: the
  // refused "scene moon" and "focus x" must leave flat and 25 in place.
  const Case cases[] = {{"scene dark", true}, {"scene  flat ", true}, {"scene moon", false},
                        {"focus 25", true},   {"focus x", false},     {"unplug", true},
                        {"plug", true},       {"explode", false},     {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_NE(hostCameraCommand, nullptr);
    EXPECT_EQ(hostCameraCommand(c.command), c.ok);
  }
  EXPECT_EQ(sim.settings.scene, kSceneFlat);
  EXPECT_EQ(sim.settings.focus, 25);
  hostCameraControl(kCameraFocus, -5);  // five notches of the wheel
  EXPECT_EQ(sim.settings.focus, 25 - 5 * kSimStepsPerNotch);
  // The cap works as a toggle. Putting it on gives dark, and taking it off always gives the sky,
  // not the flat scene that was set before.
  hostCameraControl(kCameraCap, 0);
  EXPECT_EQ(sim.settings.scene, kSceneDark);
  hostCameraControl(kCameraCap, 0);
  EXPECT_EQ(sim.settings.scene, kSceneSky);
  hostCameraControl(kCameraFlat, 0);
  EXPECT_EQ(sim.settings.scene, kSceneFlat);
}

TEST_F(Sim, UnplugSilencesThePortUntilPlug) {
  Start("");
  ASSERT_TRUE(ResetCycle());
  ASSERT_TRUE(hostCameraCommand("unplug"));
  EXPECT_FALSE(ResetCycle());
  EXPECT_EQ(PortInB(889), kSimFloatStatus);
  ASSERT_TRUE(hostCameraCommand("plug"));
  // Plugging in again is enough; the same session goes on, and the model query below shows that
  // the camera is in step.
  EXPECT_TRUE(ResetCycle());
  SendCommand(state.camera.link, 5);
  EXPECT_EQ(ReadNibble(state.camera.link), 0);
}

TEST_F(Sim, CameraOnAnotherPort) {
  Start("port=632");
  // The program still talks to the default port 888, where no camera listens, until SetPortBase
  // moves it to 632.
  EXPECT_FALSE(ResetCycle());
  SetPortBase(632);
  EXPECT_TRUE(ResetCycle());
}

TEST_F(Sim, ScriptLinesReachTheCamera) {
  HostStart({"--headless", "--camera", "sim"}, "wait 100\ncamera scene flat\ncamera focus 12\n");
  // The script's wait of 100 ms is not over yet, so neither camera line may have taken effect at
  // the start.
  EXPECT_EQ(sim.settings.scene, kSceneSky);
  Delay(200);
  KeyPressed();  // a poll lets the script run up to the clock
  EXPECT_EQ(sim.settings.scene, kSceneFlat);
  EXPECT_EQ(sim.settings.focus, 12);
}

}  // namespace

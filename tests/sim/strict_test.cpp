// The simulated camera is as strict as the hardware: the program's own
// sequences give exact results at every latency its waits allow, and a PC
// that leaves the protocol (no wait for the reply, a reading after the strobe
// toggle, a missing or surplus pulse, no end of the exposure) gets wrong
// results or loses the camera. Also the line model itself: missed pulses,
// nibble lines in transit, the out-of-step state and the reset that ends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/camera.h"
#include "core/state.h"
#include "host/session.h"
#include "platform/platform.h"
#include "ports/ports.h"
#include "sim/sim.h"

namespace {

constexpr uint16_t kStatus = 889;
constexpr int kLines = 2;  // lines read after the exposure (binned, 320 samples)

enum Deviation {
  kNone,
  kNoWait,            // WaitReply returns at once
  kReadAfterToggle,   // the readout reads the status after the strobe toggle
  kNoExtraPulse,      // commands without their extra control pulse
  kNoClosingPulse,    // values without their closing control pulse
  kSurplusPulse,      // one control pulse too many after every value
  kDataPulseTooMany,  // v + 2 data pulses for a value v
  kDataPulseTooFew,   // v data pulses for a value v
  kEdgeTooMany,       // one strobe edge too many in the first pixel pair of a line
  kEdgeTooFew,        // one strobe edge too few in the first pixel pair of a line
  kNoEndExposure,     // the readout without command 3
};

// A PC that talks to the camera through the port layer as the program does,
// except for one deviation. With kNone its register accesses are the
// program's (checked below).
struct Pc {
  Deviation deviation = kNone;
  uint8_t data = 255;
  uint8_t control = 0;

  uint8_t Status() { return PortInB(kStatus); }
  void Data(bool low) {
    data = static_cast<uint8_t>(low ? data & ~1 : data | 1);
    PortOutW(888, data);
  }
  void Control(bool on) {
    control = static_cast<uint8_t>(on ? control | 1 : control & ~1);
    PortOutW(890, control);
  }
  void Wait(bool level) {
    if (deviation == kNoWait) return;
    int counter = kPollBudget;
    uint8_t s = Status();
    while (((s & 0x80) != 0) != level && counter > 0) {
      counter--;
      s = Status();
    }
  }
  void DataHandshake() {
    Data(true);
    Wait(true);
    Data(false);
    Wait(false);
  }
  void ControlHandshake() {
    Control(true);
    Wait(true);
    Control(false);
    Wait(false);
  }
  void Value(int v) {
    int pulses = v + 1 + (deviation == kDataPulseTooMany) - (deviation == kDataPulseTooFew);
    for (int i = 0; i < pulses; i++) DataHandshake();
    if (deviation != kNoClosingPulse) ControlHandshake();
    if (deviation == kSurplusPulse) ControlHandshake();
  }
  void Command(int c) {
    Value(c);
    if (deviation != kNoExtraPulse) ControlHandshake();
  }
  uint8_t Nibble() {
    Wait(true);
    Control(true);
    uint8_t s = Status();
    Wait(false);
    Control(false);
    return (s >> 3) & 15;
  }
  // One pixel pair; `edges` strobe edges instead of six.
  void Pair(uint16_t& first, uint16_t& second, int edges = 6) {
    uint8_t n[6] = {};
    for (int i = 0; i < edges; i++) {
      bool on = i % 2 == 0;
      Wait(on);
      uint8_t s = 0;
      if (deviation == kReadAfterToggle) {
        Control(on);
        s = Status();
      } else {
        s = Status();
        Control(on);
      }
      if (i < 6) n[i] = (s >> 3) & 15;
    }
    first = static_cast<uint16_t>(n[0] * 256 + n[1] * 16 + n[2]);
    second = static_cast<uint16_t>(n[3] * 256 + n[4] * 16 + n[5]);
  }
  // The program's reset: its own polls of at most 1000 reads.
  bool Reset() {
    auto poll = [&](bool level) {
      for (int i = 0; i < 1000; i++)
        if (((Status() & 0x80) != 0) == level) return true;
      return false;
    };
    int good = 0, budget = 2500;
    while (good < 100 && budget > 0) {
      good++;
      budget--;
      Data(true);
      bool up = poll(true);
      Data(false);
      bool down = poll(false);
      if (!up || !down) good = 0;
      Control(true);
      up = poll(true);
      Control(false);
      down = poll(false);
      if (!up || !down) good = 0;
    }
    return budget > 0;
  }
};

// What the PC got: the reset's verdict, the model reply, the temperature
// reply and the first kLines lines of a picture.
struct Outcome {
  bool connected = false;
  uint8_t model = 0;
  uint16_t temperature = 0;
  std::vector<uint16_t> lines;
  bool operator==(const Outcome&) const = default;
};

void StartCamera(long latency) {
  HostStart({"--headless", "--camera", "sim:seed=3,speed=fast,latency=" + std::to_string(latency)});
  state = State{};
}

// A session with the deviant PC: reset, the status exchange of a Tarvo16SC
// with binning and set-point 0 °C, a 100 ms exposure and kLines lines.
Outcome RunPc(Deviation deviation, long latency, bool reset = true) {
  StartCamera(latency);
  Pc pc{deviation};
  Outcome o;
  o.connected = reset ? pc.Reset() : true;
  pc.Command(5);
  o.model = pc.Nibble();
  pc.Value(15);
  pc.Nibble();
  pc.Value(17);
  pc.Value(5);
  pc.Value(41);
  pc.Value(6);
  pc.Value(127);
  pc.Value(195);
  for (int i = 0; i < 4; i++)
    o.temperature = static_cast<uint16_t>(o.temperature * 16 + pc.Nibble());
  pc.Command(2);
  Delay(100);
  if (deviation != kNoEndExposure) pc.Command(3);
  o.lines.resize(static_cast<size_t>(kLines) * kSimBinnedWidth);
  for (int line = 0; line < kLines; line++) {
    pc.Command(4);
    pc.Command(1);
    uint16_t* row = &o.lines[static_cast<size_t>(line) * kSimBinnedWidth];
    for (int i = 0; i < kSimBinnedWidth; i += 2) {
      int edges = i > 0 ? 6 : deviation == kEdgeTooMany ? 7 : deviation == kEdgeTooFew ? 5 : 6;
      pc.Pair(row[i], row[i + 1], edges);
    }
  }
  HostStop();
  return o;
}

// The same session through the program's camera core.
Outcome RunProgram(long latency, bool reset, int lines = kLines) {
  StartCamera(latency);
  CameraLink& link = state.camera.link;
  Outcome o;
  o.connected = reset ? CameraReset(link) : true;
  // the status exchange's values, with the replies as read
  SendCommand(link, 5);
  o.model = ReadNibble(link);
  SendValue(link, 15);
  ReadNibble(link);
  SendValue(link, 17);
  SendValue(link, 5);
  SendValue(link, 41);
  SendValue(link, 6);
  SendValue(link, 127);
  SendValue(link, 195);
  for (int i = 0; i < 4; i++)
    o.temperature = static_cast<uint16_t>(o.temperature * 16 + ReadNibble(link));
  // and the core's own status exchange
  CameraExchangeStatus(link, true, 0);
  EXPECT_FALSE(link.modelFlag) << "latency " << latency;
  EXPECT_EQ(link.actualTemperature, 15) << "latency " << latency;
  CameraStartExposure(link);
  Delay(100);
  CameraEndExposure(link);
  o.lines.resize(static_cast<size_t>(lines) * kSimBinnedWidth);
  for (int line = 0; line < lines; line++) {
    CameraReadLine(link, kSimBinnedWidth, &o.lines[static_cast<size_t>(line) * kSimBinnedWidth]);
  }
  // what the camera made
  EXPECT_EQ(sim.frameNumber, 1u);
  EXPECT_EQ(sim.lines.output, kOutputNone);
  for (int line = 0; line < lines; line++) {
    EXPECT_TRUE(std::equal(&o.lines[static_cast<size_t>(line) * kSimBinnedWidth],
                           &o.lines[static_cast<size_t>(line + 1) * kSimBinnedWidth],
                           &sim.frame[static_cast<size_t>(line) * kSimFullWidth]))
        << "latency " << latency << " line " << line;
  }
  HostStop();
  return o;
}

std::vector<PortAccess> TraceOf(const std::function<void()>& run) {
  PortTraceStart();
  run();
  PortTraceStop();
  return PortTrace();
}

TEST(StrictCamera, TheDeviantPcWithoutDeviationIsTheProgram) {
  StartCamera(0);
  std::vector<PortAccess> program = TraceOf([] {
    CameraLink& link = state.camera.link;
    CameraReset(link);
    SendCommand(link, 5);
    ReadNibble(link);
    SendValue(link, 6);
    SendValue(link, 127);
    SendValue(link, 195);
    for (int i = 0; i < 4; i++) ReadNibble(link);
    CameraStartExposure(link);
    CameraEndExposure(link);
    CameraReadLine(link, kSimBinnedWidth, nullptr);
  });
  HostStop();
  StartCamera(0);
  Pc pc;
  std::vector<PortAccess> deviant = TraceOf([&] {
    pc.Reset();
    pc.Command(5);
    pc.Nibble();
    pc.Value(6);
    pc.Value(127);
    pc.Value(195);
    for (int i = 0; i < 4; i++) pc.Nibble();
    pc.Command(2);
    pc.Command(3);
    pc.Command(4);
    pc.Command(1);
    uint16_t a, b;
    for (int i = 0; i < kSimBinnedWidth; i += 2) pc.Pair(a, b);
  });
  HostStop();
  EXPECT_EQ(deviant, program);
  EXPECT_GT(program.size(), 4000u);
}

TEST(StrictCamera, TheProgramsSequencesAreExactAtEveryLatencyItsWaitsAllow) {
  const Outcome truth = RunProgram(0, true);
  EXPECT_TRUE(truth.connected);
  EXPECT_EQ(truth.model, 0);
  EXPECT_EQ(truth.temperature, SimTemperatureToUnits(15.0, false));
  // The reset polls at most 1000 reads an edge, WaitReply 1 + 10000.
  struct Case {
    long latency;
    bool reset;
  };
  const Case cases[] = {{1, true},   {2, true},     {3, true},     {7, true},     {50, true},
                        {999, true}, {1000, false}, {4000, false}, {9999, false}, {10000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "latency " << c.latency);
    EXPECT_EQ(RunProgram(c.latency, c.reset), truth);
  }
  // and a whole picture at latency 50
  EXPECT_EQ(RunProgram(50, true, kSimLines).lines, RunProgram(0, true, kSimLines).lines);
}

TEST(StrictCamera, DeviantSequencesGetWrongResultsAtLatency50) {
  const Outcome truth = RunProgram(0, true);
  struct Case {
    Deviation deviation;
    const char* name;
    bool connected, model, temperature, lines;  // what comes out right at latency 50
  };
  const Case cases[] = {
      {kNoWait, "no wait for the reply", true, false, false, false},
      {kReadAfterToggle, "reading after the toggle", true, true, true, false},
      {kNoExtraPulse, "no extra control pulse", true, false, false, false},
      {kNoClosingPulse, "no closing control pulse", true, false, false, false},
      // the surplus pulse asks for the model reply, which stays on the lines
      {kSurplusPulse, "a control pulse too many", true, true, false, false},
      {kDataPulseTooMany, "a data pulse too many", true, false, false, false},
      {kDataPulseTooFew, "a data pulse too few", true, false, false, false},
      {kEdgeTooMany, "a readout edge too many", true, true, true, false},
      {kEdgeTooFew, "a readout edge too few", true, true, true, false},
      {kNoEndExposure, "no end of the exposure", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = RunPc(c.deviation, 50);
    EXPECT_EQ(o.connected == truth.connected, c.connected);
    EXPECT_EQ(o.model == truth.model, c.model);
    EXPECT_EQ(o.temperature == truth.temperature, c.temperature);
    EXPECT_EQ(o.lines == truth.lines, c.lines);
  }
  // Even without latency a PC that never waits is caught: it reads each
  // reply's first nibble before the camera has put it on the lines.
  Outcome o = RunPc(kNoWait, 0);
  EXPECT_NE(o.model, truth.model);
  EXPECT_NE(o.temperature, truth.temperature);
}

// ----------------------------------------------------------- line model --

// Reads of the status register until bit 7 shows a level, up to a limit.
int ReadsUntil(bool level, int limit) {
  for (int i = 1; i <= limit; i++)
    if (((PortInB(kStatus) & 0x80) != 0) == level) return i;
  return -1;
}

TEST(StrictCamera, APulseWhileTheCameraIsAnsweringIsMissed) {
  StartCamera(5);
  sim.lines.logTokens = true;
  DataStrobeLow(state.camera.link);
  EXPECT_EQ(ReadsUntil(true, 10), 6);
  DataStrobeHigh(state.camera.link);
  PortInB(kStatus);
  ControlStrobeOn(
      state.camera.link);  // a control pulse while the camera still answers the data edge
  ControlStrobeOff(state.camera.link);
  EXPECT_EQ(ReadsUntil(false, 10), 5);
  EXPECT_EQ(ReadsUntil(true, 20), -1) << "the pulse was never seen";
  EXPECT_TRUE(sim.lines.tokens.empty()) << "nor did it close the value";
  ControlHandshake(state.camera.link);
  EXPECT_EQ(sim.lines.tokens, std::vector<SimToken>{{0}});
  // an edge that stays is seen once the camera looks again
  DataStrobeLow(state.camera.link);
  PortInB(kStatus);
  DataStrobeHigh(state.camera.link);
  DataStrobeLow(state.camera.link);  // up and down again before it looked: one edge, not three
  EXPECT_EQ(ReadsUntil(true, 10), 5);
  EXPECT_EQ(ReadsUntil(false, 20), -1);
  DataStrobeHigh(state.camera.link);
  EXPECT_EQ(ReadsUntil(false, 10), 6);
  ControlHandshake(state.camera.link);
  EXPECT_EQ(sim.lines.tokens, (std::vector<SimToken>{{0}, {0}})) << "one data pulse";
  EXPECT_TRUE(sim.lines.inStep);
  HostStop();
}

TEST(StrictCamera, NibbleLinesAreInTransitUntilTheAnswerSettles) {
  for (long latency : {0L, 1L, 4L, 50L}) {
    SCOPED_TRACE(testing::Message() << "latency " << latency);
    StartCamera(latency);
    SendValue(state.camera.link, 15);
    EXPECT_EQ(ReadNibble(state.camera.link), 2) << "the chip at its target";
    SendCommand(state.camera.link, 5);  // the model query: Tarvo16SC answers 0
    // The reply line low for the closing pulse, with the last nibble still
    // on the lines; then the first nibble's answer, in transit until it
    // settles: BUSY released and all nibble lines high.
    std::vector<uint8_t> seen;
    uint8_t s = 0;
    do {
      s = PortInB(kStatus);
      seen.push_back(s);
    } while ((s & 0x80) == 0 && seen.size() < 200);
    ASSERT_EQ(seen.size(), static_cast<size_t>(latency + 1));
    for (size_t i = 0; i + 1 < seen.size(); i++) {
      EXPECT_EQ(seen[i], 0x7F) << "read " << i;
    }
    EXPECT_EQ(seen.back(), 0x87);
    HostStop();
  }
}

// The program's reset cycles, as many as given.
void ResetCycles(int n) {
  Pc pc;
  for (int i = 0; i < n; i++) {
    pc.DataHandshake();
    pc.ControlHandshake();
  }
}

TEST(StrictCamera, OutOfStepUntilTheReset) {
  struct Case {
    const char* name;
    void (*sequence)();
  };
  const Case cases[] = {
      {"an unknown command", [] { SendCommand(state.camera.link, 9); }},
      {"a value too large", [] { SendValue(state.camera.link, 255); }},
      {"a control pulse at rest", [] { ControlHandshake(state.camera.link); }},
      {"the model query without its pulse, then a value",
       [] {
         SendValue(state.camera.link, 5);
         SendValue(state.camera.link, 15);
       }},
      {"a set-point without its value",
       [] {
         SendValue(state.camera.link, 6);
         ControlHandshake(state.camera.link);
       }},
      {"a readout while exposing",
       [] {
         SendCommand(state.camera.link, 2);
         SendCommand(state.camera.link, 4);
       }},
      {"a value while a reply is pending",
       [] {
         SendValue(state.camera.link, 15);
         SendValue(state.camera.link, 16);
       }},
      {"a line broken off",
       [] {
         SendCommand(state.camera.link, 4);
         SendCommand(state.camera.link, 1);
         uint16_t a, b;
         ReadPixelPair(state.camera.link, a, b);
         SendValue(state.camera.link, 17);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartCamera(0);
    c.sequence();
    EXPECT_FALSE(sim.lines.inStep);
    // answers nothing sensible: the model query gets the floating lines
    SendCommand(state.camera.link, 5);
    EXPECT_EQ(ReadNibble(state.camera.link), 15);
    ResetCycles(9);
    EXPECT_FALSE(sim.lines.inStep) << "nine reset cycles";
    ResetCycles(1);
    EXPECT_TRUE(sim.lines.inStep) << "ten reset cycles";
    SendCommand(state.camera.link, 5);
    EXPECT_EQ(ReadNibble(state.camera.link), 0);
    HostStop();
  }
}

TEST(StrictCamera, TheProgramsResetAtRestChangesNothing) {
  StartCamera(0);
  sim.lines.logTokens = true;
  ResetCycles(100);
  EXPECT_TRUE(sim.lines.inStep);
  EXPECT_EQ(sim.lines.tokens, std::vector<SimToken>(100, SimToken{0}));
  SendValue(state.camera.link, 16);
  EXPECT_FALSE(sim.lines.binned);
  HostStop();
}

}  // namespace

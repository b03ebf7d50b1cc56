// The simulated camera's line side: strobe-edge decoding, the command
// grammar, the reply line (with latency and faults), nibble output, cooling,
// exposure timing and the script / window controls.
//
// Hot path: SimInB of the status register and SimOutW of the data and control
// registers run about two million times per full-frame readout, so they do a
// few comparisons and nothing else; a line's samples are made once, when the
// line is asked for.
#include "sim/sim.h"

#include <cmath>

SimCamera sim;
uint64_t (*simClock)() = nullptr;

namespace {

constexpr double kTau = 30.0;           // s, cooling time constant
constexpr double kMaxDelta16 = 30.0;    // K below ambient, Tarvo16
constexpr double kMaxDelta16SC = 45.0;  // K below ambient, Tarvo16SC
constexpr int kPlus = -1;               // token: control pulse with no data pulses

// ------------------------------------------------------------ the lines --

// The device no longer drives the lines (absent, unplugged, lost).
inline bool Answering() {
  return sim.plugged && !sim.lost && sim.settings.fault != kFaultAbsent;
}

// The camera drives the reply line to a level; it shows after `latency` reads.
inline void DriveReply(bool level) {
  if (!sim.handshakeGood) return;  // an unanswered handshake of the intermittent fault
  sim.raiseDeferred = false;
  if (level == sim.replyTarget) return;  // already there, or on its way
  sim.replyTarget = level;
  sim.replyWait = sim.settings.latency;
  if (sim.replyWait == 0) sim.replyVisible = level;
}

// Starts a reply: the nibble goes on the lines now; the reply line rises once
// the PC has seen it low (it is still answering the closing control pulse).
void BeginOutput(SimOutput kind) {
  sim.output = kind;
  sim.raiseDeferred = sim.handshakeGood;
}

void QueueNibbles(const uint8_t* nibbles, int count) {
  for (int i = 0; i < count; i++) sim.nibbleQueue[i] = nibbles[i] & 15;
  sim.nibbleCount = count;
  sim.nibbleIndex = 0;
  sim.nibble = sim.nibbleQueue[0];
  BeginOutput(kOutputNibble);
}

inline uint8_t PixelNibble(long index) {
  uint16_t sample = sim.lineSamples[index / 3];
  return static_cast<uint8_t>((sample >> (4 * (2 - index % 3))) & 15);
}

void EndOutput() {
  sim.output = kOutputNone;
  sim.raiseDeferred = false;
}

// --------------------------------------------------------------- cooling --

void AdvanceCooling() {
  uint64_t now = SimMillis();
  if (now > sim.coolingMs) {
    double dt = static_cast<double>(now - sim.coolingMs) / 1000.0;
    sim.chipTemperature += (sim.coolingTarget - sim.chipTemperature) * (1.0 - std::exp(-dt / kTau));
  }
  sim.coolingMs = now;
}

void ReceiveSetpoint(uint16_t units) {
  AdvanceCooling();
  sim.setpointReceived = true;
  sim.setpointUnits = units;
  sim.coolingTarget = SimUnitsToSetpoint(units, sim.settings.model16, sim.settings.ambient);
}

void AnswerTemperature() {
  uint16_t a = SimTemperatureToUnits(SimChipTemperature(), sim.settings.model16);
  if (sim.settings.model16) {
    uint8_t q[2] = {static_cast<uint8_t>(a >> 4), static_cast<uint8_t>(a)};
    QueueNibbles(q, 2);
  } else {
    uint8_t q[4] = {static_cast<uint8_t>(a >> 12), static_cast<uint8_t>(a >> 8),
                    static_cast<uint8_t>(a >> 4), static_cast<uint8_t>(a)};
    QueueNibbles(q, 4);
  }
}

// ------------------------------------------------------ exposure, lines --

void StartExposure() {
  sim.exposing = true;
  sim.exposureStartMs = SimMillis();
  sim.lineIndex = 0;
  SimFieldOffset(sim.exposureStartMs, sim.fieldStartX, sim.fieldStartY);
}

void EndExposure() {
  uint64_t now = SimMillis();
  sim.exposureSeconds =
      sim.exposing && now > sim.exposureStartMs ? (now - sim.exposureStartMs) / 1000.0 : 0.0;
  if (sim.exposing) {
    // The picture shows the field where it stood on average.
    double x = 0, y = 0;
    SimFieldOffset(now, x, y);
    sim.fieldX = (sim.fieldStartX + x) / 2;
    sim.fieldY = (sim.fieldStartY + y) / 2;
  }
  sim.exposing = false;
  sim.frameTemperature = SimChipTemperature();
  sim.frameNumber++;
  sim.lineIndex = 0;
}

void DeliverLine() {
  int width = sim.binned ? kSimBinnedWidth : kSimFullWidth;
  uint16_t* out;
  if (sim.lineIndex < kSimLines) {
    out = &sim.frame[static_cast<size_t>(sim.lineIndex) * kSimFullWidth];
  } else {
    out = sim.spareLine.data();
  }
  SimGenerateLine(sim.lineIndex, width, out);
  sim.lineIndex++;
  sim.lineSamples = out;
  sim.pixelNibbles = 3L * width;
  sim.pixelIndex = 0;
  sim.nibble = PixelNibble(0);
  BeginOutput(kOutputPixels);
}

// The nibble after value 15: bit 0 exposing, bit 1 the chip within 1 K of the
// cooler's target, bit 2 the cap on (dark scene).
void AnswerStatusNibble() {
  uint8_t n = 0;
  if (sim.exposing) n |= 1;
  if (std::fabs(SimChipTemperature() - sim.coolingTarget) < 1.0) n |= 2;
  if (sim.settings.scene == kSceneDark) n |= 4;
  QueueNibbles(&n, 1);
}

// ---------------------------------------------------------- the grammar --

// One token: a value 0..255 (or above 255 for too many pulses) or kPlus.
// Tokens that do not fit the grammar fall back to the idle state and are
// looked at again there, so a stray value never shifts later exchanges.
void Token(int t) {
  if (sim.logTokens && sim.tokens.size() < 100000) sim.tokens.push_back({t});
  for (int pass = 0; pass < 2; pass++) {
    SimParse p = sim.parse;
    sim.parse = kParseIdle;
    switch (p) {
      case kParseIdle:
        if (t == 5)
          sim.parse = kParseAfter5;
        else if (t == 15)
          AnswerStatusNibble();
        else if (t == 16 || t == 17) {
          sim.modeByte = static_cast<uint8_t>(t);
          sim.binned = t == 17;
        } else if (t == 6)
          sim.parse = kParseAfter6;
        else if (t == 2)
          sim.parse = kParseAfter2;
        else if (t == 3)
          sim.parse = kParseAfter3;
        else if (t == 4)
          sim.parse = kParseAfter4;
        return;  // anything else is ignored
      case kParseAfter5:
        if (t == kPlus) {
          uint8_t model = sim.settings.model16 ? 1 : 0;
          QueueNibbles(&model, 1);
          return;
        }
        if (t == 41 || t == 90) {
          sim.secondBinningValue = static_cast<uint8_t>(t);
          return;
        }
        break;
      case kParseAfter2:
        if (t == kPlus) {
          StartExposure();
          return;
        }
        break;
      case kParseAfter3:
        if (t == kPlus) {
          EndExposure();
          return;
        }
        break;
      case kParseAfter4:
        if (t == kPlus) {
          sim.parse = kParseAfter4Plus;
          return;
        }
        break;
      case kParseAfter4Plus:
        if (t == 1) {
          sim.parse = kParseAfter41;
          return;
        }
        break;
      case kParseAfter41:
        if (t == kPlus) {
          DeliverLine();
          return;
        }
        break;
      case kParseAfter6:
        if (t >= 0 && t <= 255) {
          if (sim.settings.model16) {
            ReceiveSetpoint(static_cast<uint16_t>(t));
            AnswerTemperature();
          } else {
            sim.setpointHigh = static_cast<uint8_t>(t);
            sim.parse = kParseAfter6High;
          }
          return;
        }
        break;
      case kParseAfter6High:
        if (t >= 0 && t <= 255) {
          ReceiveSetpoint(static_cast<uint16_t>(sim.setpointHigh * 256 + t));
          AnswerTemperature();
          return;
        }
        break;
    }
    // not part of the expected exchange: look at it again from idle
  }
}

// ------------------------------------------------------------- strobes --

void DataActive() {
  if (sim.settings.fault == kFaultIntermittent) {
    long at = sim.handshakes % sim.settings.faultPeriod;
    size_t phase = 0;
    while (at >= sim.settings.faultPhases[phase]) at -= sim.settings.faultPhases[phase++];
    sim.handshakeGood = phase % 2 == 0;
    sim.handshakes++;
  }
  if (sim.output != kOutputNone) EndOutput();  // the PC talks again: drop the reply
  sim.dataPulses++;
  DriveReply(true);
}

void DataInactive() {
  DriveReply(false);
}

// The pixel readout moves on one nibble at each strobe edge: even nibbles are
// offered with the reply line high, odd ones with it low.
void NextPixelNibble() {
  if (++sim.pixelIndex < sim.pixelNibbles) {
    sim.nibble = PixelNibble(sim.pixelIndex);
    DriveReply(sim.pixelIndex % 2 == 0);
  } else {
    EndOutput();
    DriveReply(false);
  }
}

void ControlActive() {
  switch (sim.output) {
    case kOutputNone:
      DriveReply(true);
      break;
    case kOutputNibble:
      DriveReply(false);  // nibble taken; it stays on the lines until the strobe ends
      break;
    case kOutputPixels:
      NextPixelNibble();
      break;
  }
}

void ControlInactive() {
  switch (sim.output) {
    case kOutputNone: {
      DriveReply(false);
      int pulses = sim.dataPulses;
      sim.dataPulses = 0;
      Token(pulses == 0 ? kPlus : pulses - 1);
      break;
    }
    case kOutputNibble:
      if (++sim.nibbleIndex < sim.nibbleCount) {
        sim.nibble = sim.nibbleQueue[sim.nibbleIndex];
        DriveReply(true);
      } else {
        EndOutput();
        DriveReply(false);
      }
      break;
    case kOutputPixels:
      NextPixelNibble();
      break;
  }
}

inline void CountAccess() {
  if (sim.settings.fault == kFaultLoseAfter && !sim.lost &&
      sim.accesses >= static_cast<uint64_t>(sim.settings.faultLimit)) {
    sim.lost = true;
  }
  sim.accesses++;
}

void WriteByte(uint16_t address, uint8_t b) {
  uint16_t base = sim.settings.port;
  if (address == base) {
    sim.dataLatch = b;
    SimGuideLines(b);
    bool active = (b & 1) == 0;
    if (active == sim.dataStrobeActive) return;
    sim.dataStrobeActive = active;
    if (!Answering()) return;
    if (active)
      DataActive();
    else
      DataInactive();
  } else if (address == base + 2) {
    sim.controlLatch = b;
    bool active = (b & 1) != 0;
    if (active == sim.controlStrobeActive) return;
    sim.controlStrobeActive = active;
    if (!Answering()) return;
    if (active)
      ControlActive();
    else
      ControlInactive();
  }
}

// Power-on state of the camera's interface (not of its cooler).
void ResetInterface() {
  sim.replyVisible = sim.replyTarget = false;
  sim.replyWait = 0;
  sim.raiseDeferred = false;
  sim.nibble = 15;
  sim.dataPulses = 0;
  sim.parse = kParseIdle;
  sim.output = kOutputNone;
  sim.handshakes = 0;
  sim.handshakeGood = true;
}

}  // namespace

// ------------------------------------------------------------ interface --

uint64_t SimMillis() {
  return simClock != nullptr ? simClock() : 0;
}

bool SimStart(const std::string& options, std::string& error) {
  SimSettings s;
  if (!SimParseSettings(options, s, error)) return false;
  sim = SimCamera{};
  sim.settings = s;
  sim.chipTemperature = sim.coolingTarget = sim.frameTemperature = s.ambient;
  sim.coolingMs = SimMillis();
  sim.frame.assign(static_cast<size_t>(kSimLines) * kSimFullWidth, 0);
  sim.spareLine.assign(kSimFullWidth, 0);
  return true;
}

void SimStop() {}

void SimOutW(uint16_t address, uint16_t value) {
  sim.writes++;
  CountAccess();
  WriteByte(address, static_cast<uint8_t>(value & 0xFF));
  WriteByte(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t SimInB(uint16_t address) {
  sim.reads++;
  CountAccess();
  uint16_t base = sim.settings.port;
  if (address == base) return sim.dataLatch;
  if (address == base + 2) return static_cast<uint8_t>(sim.controlLatch | 0xC0);
  if (address != base + 1) return 0xFF;
  if (!Answering()) return kSimFloatStatus;
  bool level = sim.replyVisible;
  if (sim.replyWait > 0 && --sim.replyWait == 0) sim.replyVisible = sim.replyTarget;
  if (sim.raiseDeferred && !level && sim.replyWait == 0) {
    // The PC has seen the low level that answers its closing pulse: raise the
    // reply for the first nibble from the next read (after the latency) on.
    sim.raiseDeferred = false;
    DriveReply(true);
  }
  if (sim.settings.fault == kFaultStuck0) level = false;
  if (sim.settings.fault == kFaultStuck1) level = true;
  return static_cast<uint8_t>((level ? 0x80 : 0) | (sim.nibble << 3) | 0x07);
}

bool SimCommand(const std::string& args, std::string& error) {
  // "word rest", blanks around rest trimmed
  size_t begin = args.find_first_not_of(' ');
  std::string text = begin == std::string::npos ? std::string() : args.substr(begin);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  size_t space = text.find(' ');
  std::string word = text.substr(0, space);
  std::string rest;
  if (space != std::string::npos) rest = text.substr(text.find_first_not_of(' ', space));
  if (word == "scene") {
    if (!SimParseScene(rest, sim.settings.scene)) {
      error = "camera scene: sky, dark or flat";
      return false;
    }
  } else if (word == "focus") {
    long n = 0;
    if (!SimParseLong(rest, n) || n < -100000 || n > 100000) {
      error = "camera focus: a whole number of steps";
      return false;
    }
    sim.settings.focus = n;
  } else if (word == "unplug" && rest.empty()) {
    AdvanceCooling();
    sim.plugged = false;
    sim.coolingTarget = sim.settings.ambient;  // the cooler has no power
  } else if (word == "plug" && rest.empty()) {
    if (!sim.plugged) {
      sim.plugged = true;
      ResetInterface();
    }
  } else {
    error = "camera: unknown command \"" + args + "\" (scene, focus, unplug, plug)";
    return false;
  }
  return true;
}

void SimTurnFocuser(long steps) {
  long f = sim.settings.focus + steps;
  sim.settings.focus = f < -100000 ? -100000 : f > 100000 ? 100000 : f;
}

void SimToggleCap() {
  sim.settings.scene = sim.settings.scene == kSceneDark ? kSceneSky : kSceneDark;
}

void SimToggleFlatPanel() {
  sim.settings.scene = sim.settings.scene == kSceneFlat ? kSceneSky : kSceneFlat;
}

double SimChipTemperature() {
  AdvanceCooling();
  return sim.chipTemperature;
}

uint16_t SimTemperatureToUnits(double celsius, bool model16) {
  if (model16) {
    double a = std::round((celsius + 17.2548) / 1.3384);
    return static_cast<uint16_t>(a < 0 ? 0 : a > 255 ? 255 : a);
  }
  double a = std::round(32760.0 - std::exp((74.216291 - celsius) / 18.783019));
  return static_cast<uint16_t>(a < 0 ? 0 : a > 32759 ? 32759 : a);
}

double SimUnitsToSetpoint(uint16_t units, bool model16, double ambient) {
  double t;
  if (model16) {
    t = 1.3384 * units - 17.2548;
  } else {
    t = units >= 32760 ? ambient : 74.216291 - 18.783019 * std::log(32760.0 - units);
  }
  double lowest = ambient - (model16 ? kMaxDelta16 : kMaxDelta16SC);
  // The cooler only cools: a set-point above ambient leaves the chip at ambient.
  return t < lowest ? lowest : t > ambient ? ambient : t;
}

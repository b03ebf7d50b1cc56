// The simulated camera's line side: the strict line model (strobe edges
// sampled only once the last answer has settled, answers that settle after
// `latency` status reads), the command grammar with its out-of-step state,
// the nibble output and the register access.
//
// Hot path: SimInB of the status register and SimOutW of the data and control
// registers run about two million times per full-frame readout, so they do a
// few comparisons and counts, hand the port's time to the clock a millisecond
// at a time, and read the clock only when a guide output changes; a line's
// samples are made once, when the line is asked for.
#include "sim/sim.h"

namespace {

constexpr int kPlus = -1;       // token: control pulse with no data pulses
constexpr int kResetRun = 10;   // values 0 in a row that bring an out-of-step camera back
constexpr uint8_t kFloat = 15;  // nibble lines the camera does not drive read 15

// ------------------------------------------------------------ the lines --

// The device no longer drives the lines (absent, unplugged, lost).
inline bool Answering() {
  return sim.plugged && !sim.lost && sim.settings.fault != kFaultAbsent;
}

// What a status read shows, made again whenever the lines change: the reply
// line (or the level a stuck fault holds it at) and the nibble lines, which
// read 15 while they are in transit.
inline void Show() {
  bool level = sim.replyVisible;
  if (sim.settings.fault == kFaultStuck0) level = false;
  if (sim.settings.fault == kFaultStuck1) level = true;
  uint8_t nibble = sim.nibbleMoving ? kFloat : sim.nibbleVisible;
  sim.shownStatus = static_cast<uint8_t>((level ? 0x80 : 0) | (nibble << 3) | 0x07);
}

inline void Settle() {
  sim.replyVisible = sim.replyTarget;
  sim.nibbleVisible = sim.nibbleTarget;
  sim.nibbleMoving = false;
  Show();
}

// The camera sets the reply line and the nibble lines. The change shows
// `latency` status reads later: until then the reply line keeps its level and
// nibble lines that change are in transit (they read 15). An answer that
// changes nothing is there at once. Within one answer a second call changes
// the same answer.
void Drive(bool reply, uint8_t nibble) {
  if (!sim.handshakeGood) return;  // an unanswered handshake of the intermittent fault
  if (reply == sim.replyTarget && nibble == sim.nibbleTarget) return;
  sim.replyTarget = reply;
  sim.nibbleTarget = nibble;
  if (sim.settleReads == 0) sim.settleReads = sim.settings.latency;
  if (sim.settleReads == 0) {
    Settle();
  } else if (sim.nibbleMoving != (nibble != sim.nibbleVisible)) {
    sim.nibbleMoving = !sim.nibbleMoving;
    Show();
  }
}

inline void DriveReply(bool level) {
  Drive(level, sim.nibbleTarget);
}

// Starts a reply whose first nibble goes on the lines, with the reply line
// raised, once the PC has seen the low level that answers its closing pulse.
void BeginOutput(SimOutput kind, uint8_t first) {
  sim.output = kind;
  sim.firstNibble = first;
  sim.raiseDeferred = sim.handshakeGood;
}

void EndOutput() {
  sim.output = kOutputNone;
  sim.raiseDeferred = false;
}

void QueueNibbles(const uint8_t* nibbles, int count) {
  for (int i = 0; i < count; i++) sim.nibbleQueue[i] = nibbles[i] & 15;
  sim.nibbleCount = count;
  sim.nibbleIndex = 0;
  BeginOutput(kOutputNibble, sim.nibbleQueue[0]);
}

inline uint8_t PixelNibble(long index) {
  uint16_t sample = sim.lineSamples[index / 3];
  return static_cast<uint8_t>((sample >> (4 * (2 - index % 3))) & 15);
}

// The camera has lost its place in the exchange: it goes on answering the
// strobe edges, but decodes nothing and drives no nibble until a reset.
void OutOfStep() {
  sim.inStep = false;
  sim.resetRun = 0;
  sim.parse = kParseIdle;
  EndOutput();
  Drive(sim.replyTarget, kFloat);
}

// ----------------------------------------------------------- the replies --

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

void DeliverLine() {
  int width = 0;
  sim.lineSamples = SimNextLine(width);
  sim.pixelNibbles = 3L * width;
  sim.pixelIndex = 0;
  BeginOutput(kOutputPixels, PixelNibble(0));
}

// ---------------------------------------------------------- the grammar --

// A token that does not fit where the camera is in the grammar puts it out of
// step. Values 0 at idle are the cycles of the program's reset and change
// nothing; out of step, kResetRun of them in a row bring the camera back.
// (Once a value: kept out of line, so the strobe answers stay small.)
[[gnu::noinline]] void Token(int t) {
  if (sim.logTokens && sim.tokens.size() < 100000) sim.tokens.push_back({t});
  if (!sim.inStep) {
    sim.resetRun = t == 0 ? sim.resetRun + 1 : 0;
    if (sim.resetRun >= kResetRun) sim.inStep = true;
    return;
  }
  SimParse p = sim.parse;
  sim.parse = kParseIdle;
  bool fits = true;
  switch (p) {
    case kParseIdle:
      if (t == 0) {
        // a reset cycle
      } else if (t == 5) {
        sim.parse = kParseAfter5;
      } else if (t == 15) {
        uint8_t n = SimStatusNibble();
        QueueNibbles(&n, 1);
      } else if (t == 16 || t == 17) {
        sim.modeByte = static_cast<uint8_t>(t);
        sim.binned = t == 17;
      } else if (t == 6) {
        sim.parse = kParseAfter6;
      } else if (t == 2) {
        sim.parse = kParseAfter2;
      } else if (t == 3) {
        sim.parse = kParseAfter3;
      } else if (t == 4 && !sim.exposing) {
        sim.parse = kParseAfter4;  // a readout while exposing does not fit
      } else {
        fits = false;
      }
      break;
    case kParseAfter5:
      if (t == kPlus) {
        uint8_t model = sim.settings.model16 ? 1 : 0;
        QueueNibbles(&model, 1);
      } else if (t == 41 || t == 90) {
        sim.secondBinningValue = static_cast<uint8_t>(t);
      } else {
        fits = false;
      }
      break;
    case kParseAfter2:
      if (t == kPlus)
        SimStartExposure();
      else
        fits = false;
      break;
    case kParseAfter3:
      if (t == kPlus)
        SimEndExposure();
      else
        fits = false;
      break;
    case kParseAfter4:
      if (t == kPlus)
        sim.parse = kParseAfter4Plus;
      else
        fits = false;
      break;
    case kParseAfter4Plus:
      if (t == 1)
        sim.parse = kParseAfter41;
      else
        fits = false;
      break;
    case kParseAfter41:
      if (t == kPlus)
        DeliverLine();
      else
        fits = false;
      break;
    case kParseAfter6:
      if (t < 0 || t > 255) {
        fits = false;
      } else if (sim.settings.model16) {
        SimReceiveSetpoint(static_cast<uint16_t>(t));
        AnswerTemperature();
      } else {
        sim.setpointHigh = static_cast<uint8_t>(t);
        sim.parse = kParseAfter6High;
      }
      break;
    case kParseAfter6High:
      if (t < 0 || t > 255) {
        fits = false;
      } else {
        SimReceiveSetpoint(static_cast<uint16_t>(sim.setpointHigh * 256 + t));
        AnswerTemperature();
      }
      break;
  }
  if (!fits) OutOfStep();
}

// ------------------------------------------------------- strobe answers --

void DataActive() {
  if (sim.settings.fault == kFaultIntermittent) {
    long at = sim.handshakes % sim.settings.faultPeriod;
    size_t phase = 0;
    while (at >= sim.settings.faultPhases[phase]) at -= sim.settings.faultPhases[phase++];
    sim.handshakeGood = phase % 2 == 0;
    sim.handshakes++;
  }
  if (sim.output != kOutputNone) OutOfStep();  // the PC talks while a reply is pending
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
    Drive(sim.pixelIndex % 2 == 0, PixelNibble(sim.pixelIndex));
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
      // An unanswered handshake ends with the control pulse after its data
      // pulse, as a cycle of the reset does: what that pulse begins (a
      // reply, a line) is answered again.
      sim.handshakeGood = true;
      int pulses = sim.dataPulses;
      sim.dataPulses = 0;
      Token(pulses == 0 ? kPlus : pulses - 1);
      break;
    }
    case kOutputNibble:
      if (++sim.nibbleIndex < sim.nibbleCount) {
        Drive(true, sim.nibbleQueue[sim.nibbleIndex]);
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

// The camera looks at the strobes only while its last answer has settled,
// and acts on each one that differs from the level it last acted on. A pulse
// that came and went while it was not looking is never seen.
void Look() {
  while (sim.settleReads == 0) {
    if (sim.dataStrobeActive != sim.dataSeen) {
      sim.dataSeen = sim.dataStrobeActive;
      if (sim.dataSeen)
        DataActive();
      else
        DataInactive();
    } else if (sim.controlStrobeActive != sim.controlSeen) {
      sim.controlSeen = sim.controlStrobeActive;
      if (sim.controlSeen)
        ControlActive();
      else
        ControlInactive();
    } else {
      return;
    }
  }
}

// ---------------------------------------------------------- the registers --

// At speed=port the accesses' time goes to the clock a millisecond at a
// time: the same as 1 µs an access, with a thousandth of the calls.
inline void CountAccess() {
  if (!sim.settings.fast && simCharge != nullptr && ++sim.unchargedMicros >= 1000) {
    simCharge(sim.unchargedMicros);
    sim.unchargedMicros = 0;
  }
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
    sim.dataStrobeActive = (b & 1) == 0;
  } else if (address == base + 2) {
    sim.controlLatch = b;
    sim.controlStrobeActive = (b & 1) != 0;
  } else {
    return;
  }
  if (sim.settleReads == 0 && Answering()) Look();
}

}  // namespace

void SimResetInterface() {
  sim.dataSeen = sim.dataStrobeActive;
  sim.controlSeen = sim.controlStrobeActive;
  sim.replyVisible = sim.replyTarget = false;
  sim.nibbleVisible = sim.nibbleTarget = kFloat;
  sim.nibbleMoving = false;
  sim.settleReads = 0;
  sim.raiseDeferred = false;
  sim.dataPulses = 0;
  sim.parse = kParseIdle;
  sim.output = kOutputNone;
  sim.inStep = true;
  sim.resetRun = 0;
  sim.handshakes = 0;
  sim.handshakeGood = true;
  Show();
}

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
  uint8_t shown = sim.shownStatus;
  if (sim.settleReads > 0) {
    if (--sim.settleReads == 0) {
      Settle();
      Look();
    }
  } else if (sim.raiseDeferred && !sim.replyVisible) {
    // The PC has seen the low level that answers its closing pulse: the
    // first nibble goes on the lines with the reply line raised.
    sim.raiseDeferred = false;
    Drive(true, sim.firstNibble);
  }
  return shown;
}

// The simulated camera's line side: the strict line model (strobe edges
// sampled only once the last answer has settled, answers that settle after
// `latency` status reads), the command grammar with its out-of-step state and
// the nibble output.
//
// Hot path: the status reads and the data- and control-register writes run
// about two million times per full-frame readout, so they do a few
// comparisons; the device behind the lines is asked only once a command (a
// line's samples are made once, when the line is asked for).
#include "sim/sim_lines.h"

namespace {

constexpr int kPlus = -1;       // token: control pulse with no data pulses
constexpr int kResetRun = 10;   // values 0 in a row that bring an out-of-step camera back
constexpr uint8_t kFloat = 15;  // nibble lines the camera does not drive read 15

// ------------------------------------------------------------ the lines --

// What a status read shows, made again whenever the lines change: the reply
// line (or the level a stuck fault holds it at) and the nibble lines, which
// read 15 while they are in transit.
inline void Show(SimLines& l) {
  bool level = l.replyVisible;
  if (l.fault == kFaultStuck0) level = false;
  if (l.fault == kFaultStuck1) level = true;
  uint8_t nibble = l.nibbleMoving ? kFloat : l.nibbleVisible;
  l.shownStatus = static_cast<uint8_t>((level ? 0x80 : 0) | (nibble << 3) | 0x07);
}

inline void Settle(SimLines& l) {
  l.replyVisible = l.replyTarget;
  l.nibbleVisible = l.nibbleTarget;
  l.nibbleMoving = false;
  Show(l);
}

// The camera sets the reply line and the nibble lines. The change shows
// `latency` status reads later: until then the reply line keeps its level and
// nibble lines that change are in transit (they read 15). An answer that
// changes nothing is there at once. Within one answer a second call changes
// the same answer.
void Drive(SimLines& l, bool reply, uint8_t nibble) {
  if (!l.handshakeGood) return;  // an unanswered handshake of the intermittent fault
  if (reply == l.replyTarget && nibble == l.nibbleTarget) return;
  l.replyTarget = reply;
  l.nibbleTarget = nibble;
  if (l.settleReads == 0) l.settleReads = l.latency;
  if (l.settleReads == 0) {
    Settle(l);
  } else if (l.nibbleMoving != (nibble != l.nibbleVisible)) {
    l.nibbleMoving = !l.nibbleMoving;
    Show(l);
  }
}

inline void DriveReply(SimLines& l, bool level) {
  Drive(l, level, l.nibbleTarget);
}

// Starts a reply whose first nibble goes on the lines, with the reply line
// raised, once the PC has seen the low level that answers its closing pulse.
void BeginOutput(SimLines& l, SimOutput kind, uint8_t first) {
  l.output = kind;
  l.firstNibble = first;
  l.raiseDeferred = l.handshakeGood;
}

void EndOutput(SimLines& l) {
  l.output = kOutputNone;
  l.raiseDeferred = false;
}

void QueueNibbles(SimLines& l, const uint8_t* nibbles, int count) {
  for (int i = 0; i < count; i++) l.nibbleQueue[i] = nibbles[i] & 15;
  l.nibbleCount = count;
  l.nibbleIndex = 0;
  BeginOutput(l, kOutputNibble, l.nibbleQueue[0]);
}

inline uint8_t PixelNibble(SimLines& l, long index) {
  uint16_t sample = l.lineSamples[index / 3];
  return static_cast<uint8_t>((sample >> (4 * (2 - index % 3))) & 15);
}

// The camera has lost its place in the exchange: it goes on answering the
// strobe edges, but decodes nothing and drives no nibble until a reset.
void OutOfStep(SimLines& l) {
  l.inStep = false;
  l.resetRun = 0;
  l.parse = kParseIdle;
  EndOutput(l);
  Drive(l, l.replyTarget, kFloat);
}

// ----------------------------------------------------------- the replies --

// The chip's temperature in the camera's units, after a set-point.
void AnswerTemperature(SimLines& l, uint16_t a) {
  if (l.model16) {
    uint8_t q[2] = {static_cast<uint8_t>(a >> 4), static_cast<uint8_t>(a)};
    QueueNibbles(l, q, 2);
  } else {
    uint8_t q[4] = {static_cast<uint8_t>(a >> 12), static_cast<uint8_t>(a >> 8),
                    static_cast<uint8_t>(a >> 4), static_cast<uint8_t>(a)};
    QueueNibbles(l, q, 4);
  }
}

void DeliverLine(SimLines& l) {
  int width = 0;
  l.lineSamples = l.device->nextLine(width);
  l.pixelNibbles = 3L * width;
  l.pixelIndex = 0;
  BeginOutput(l, kOutputPixels, PixelNibble(l, 0));
}

// ---------------------------------------------------------- the grammar --

// A token that does not fit where the camera is in the grammar puts it out of
// step. Values 0 at idle are the cycles of the program's reset and change
// nothing; out of step, kResetRun of them in a row bring the camera back.
// (Once a value: kept out of line, so the strobe answers stay small.)
[[gnu::noinline]] void Token(SimLines& l, int t) {
  if (l.logTokens && l.tokens.size() < 100000) l.tokens.push_back({t});
  if (!l.inStep) {
    l.resetRun = t == 0 ? l.resetRun + 1 : 0;
    if (l.resetRun >= kResetRun) l.inStep = true;
    return;
  }
  SimParse p = l.parse;
  l.parse = kParseIdle;
  bool fits = true;
  switch (p) {
    case kParseIdle:
      if (t == 0) {
        // a reset cycle
      } else if (t == 5) {
        l.parse = kParseAfter5;
      } else if (t == 15) {
        uint8_t n = l.device->statusNibble();
        QueueNibbles(l, &n, 1);
      } else if (t == 16 || t == 17) {
        l.modeByte = static_cast<uint8_t>(t);
        l.binned = t == 17;
      } else if (t == 6) {
        l.parse = kParseAfter6;
      } else if (t == 2) {
        l.parse = kParseAfter2;
      } else if (t == 3) {
        l.parse = kParseAfter3;
      } else if (t == 4 && !l.device->exposing()) {
        l.parse = kParseAfter4;  // a readout while exposing does not fit
      } else {
        fits = false;
      }
      break;
    case kParseAfter5:
      if (t == kPlus) {
        uint8_t model = l.model16 ? 1 : 0;
        QueueNibbles(l, &model, 1);
      } else if (t == 41 || t == 90) {
        l.secondBinningValue = static_cast<uint8_t>(t);
      } else {
        fits = false;
      }
      break;
    case kParseAfter2:
      if (t == kPlus)
        l.device->startExposure();
      else
        fits = false;
      break;
    case kParseAfter3:
      if (t == kPlus)
        l.device->endExposure();
      else
        fits = false;
      break;
    case kParseAfter4:
      if (t == kPlus)
        l.parse = kParseAfter4Plus;
      else
        fits = false;
      break;
    case kParseAfter4Plus:
      if (t == 1)
        l.parse = kParseAfter41;
      else
        fits = false;
      break;
    case kParseAfter41:
      if (t == kPlus)
        DeliverLine(l);
      else
        fits = false;
      break;
    case kParseAfter6:
      if (t < 0 || t > 255) {
        fits = false;
      } else if (l.model16) {
        AnswerTemperature(l, l.device->receiveSetpoint(static_cast<uint16_t>(t)));
      } else {
        l.setpointHigh = static_cast<uint8_t>(t);
        l.parse = kParseAfter6High;
      }
      break;
    case kParseAfter6High:
      if (t < 0 || t > 255) {
        fits = false;
      } else {
        AnswerTemperature(
            l, l.device->receiveSetpoint(static_cast<uint16_t>(l.setpointHigh * 256 + t)));
      }
      break;
  }
  if (!fits) OutOfStep(l);
}

// ------------------------------------------------------- strobe answers --

void DataActive(SimLines& l) {
  if (l.fault == kFaultIntermittent) {
    long at = l.handshakes % l.faultPeriod;
    size_t phase = 0;
    while (at >= l.faultPhases[phase]) at -= l.faultPhases[phase++];
    l.handshakeGood = phase % 2 == 0;
    l.handshakes++;
  }
  if (l.output != kOutputNone) OutOfStep(l);  // the PC talks while a reply is pending
  l.dataPulses++;
  DriveReply(l, true);
}

void DataInactive(SimLines& l) {
  DriveReply(l, false);
}

// The pixel readout moves on one nibble at each strobe edge: even nibbles are
// offered with the reply line high, odd ones with it low.
void NextPixelNibble(SimLines& l) {
  if (++l.pixelIndex < l.pixelNibbles) {
    Drive(l, l.pixelIndex % 2 == 0, PixelNibble(l, l.pixelIndex));
  } else {
    EndOutput(l);
    DriveReply(l, false);
  }
}

void ControlActive(SimLines& l) {
  switch (l.output) {
    case kOutputNone:
      DriveReply(l, true);
      break;
    case kOutputNibble:
      DriveReply(l, false);  // nibble taken; it stays on the lines until the strobe ends
      break;
    case kOutputPixels:
      NextPixelNibble(l);
      break;
  }
}

void ControlInactive(SimLines& l) {
  switch (l.output) {
    case kOutputNone: {
      DriveReply(l, false);
      // An unanswered handshake ends with the control pulse after its data
      // pulse, as a cycle of the reset does: what that pulse begins (a
      // reply, a line) is answered again.
      l.handshakeGood = true;
      int pulses = l.dataPulses;
      l.dataPulses = 0;
      Token(l, pulses == 0 ? kPlus : pulses - 1);
      break;
    }
    case kOutputNibble:
      if (++l.nibbleIndex < l.nibbleCount) {
        Drive(l, true, l.nibbleQueue[l.nibbleIndex]);
      } else {
        EndOutput(l);
        DriveReply(l, false);
      }
      break;
    case kOutputPixels:
      NextPixelNibble(l);
      break;
  }
}

// The camera looks at the strobes only while its last answer has settled,
// and acts on each one that differs from the level it last acted on. A pulse
// that came and went while it was not looking is never seen.
void Look(SimLines& l) {
  while (l.settleReads == 0) {
    if (l.dataStrobeActive != l.dataSeen) {
      l.dataSeen = l.dataStrobeActive;
      if (l.dataSeen)
        DataActive(l);
      else
        DataInactive(l);
    } else if (l.controlStrobeActive != l.controlSeen) {
      l.controlSeen = l.controlStrobeActive;
      if (l.controlSeen)
        ControlActive(l);
      else
        ControlInactive(l);
    } else {
      return;
    }
  }
}

}  // namespace

void SimLinesReset(SimLines& l) {
  l.dataSeen = l.dataStrobeActive;
  l.controlSeen = l.controlStrobeActive;
  l.replyVisible = l.replyTarget = false;
  l.nibbleVisible = l.nibbleTarget = kFloat;
  l.nibbleMoving = false;
  l.settleReads = 0;
  l.raiseDeferred = false;
  l.dataPulses = 0;
  l.parse = kParseIdle;
  l.output = kOutputNone;
  l.inStep = true;
  l.resetRun = 0;
  l.handshakes = 0;
  l.handshakeGood = true;
  Show(l);
}

void SimLinesData(SimLines& l, uint8_t b, bool answering) {
  l.dataLatch = b;
  l.dataStrobeActive = (b & 1) == 0;
  if (l.settleReads == 0 && answering) Look(l);
}

void SimLinesControl(SimLines& l, uint8_t b, bool answering) {
  l.controlLatch = b;
  l.controlStrobeActive = (b & 1) != 0;
  if (l.settleReads == 0 && answering) Look(l);
}

uint8_t SimLinesStatus(SimLines& l) {
  uint8_t shown = l.shownStatus;
  if (l.settleReads > 0) {
    if (--l.settleReads == 0) {
      Settle(l);
      Look(l);
    }
  } else if (l.raiseDeferred && !l.replyVisible) {
    // The PC has seen the low level that answers its closing pulse: the
    // first nibble goes on the lines with the reply line raised.
    l.raiseDeferred = false;
    Drive(l, true, l.firstNibble);
  }
  return shown;
}

// The simulated camera's line side: the printer port's lines as the camera
// sees them, the command grammar it decodes from the strobes, and the
// answers it drives on the status lines (the whole model: docs/camera.md).
//
// It keeps its own record and calls nothing of the camera around it: the
// simulation (sim.cpp) hands it the settings it needs at the start, drives it
// with each register write and status read, and takes the decoded commands
// through the handful of callbacks it hands over (a few calls a command or a
// line, none a port access).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum SimFault {
  kFaultNone,
  kFaultAbsent,        // never answers
  kFaultStuck0,        // reply line stuck at 0
  kFaultStuck1,        // reply line stuck at 1
  kFaultIntermittent,  // faultPhases: so many handshakes answered, so many not, ..., repeating
  kFaultLoseAfter,     // stops answering after faultLimit port accesses
};

// How the camera is presenting data on the status lines.
enum SimOutput {
  kOutputNone,    // listening: the reply line answers strobe edges
  kOutputNibble,  // one full control handshake per nibble
  kOutputPixels,  // one control-strobe edge per nibble (a line of samples)
};

// Where the camera is in the command grammar.
enum SimParse {
  kParseIdle,
  kParseAfter5,  // 5: the model query (then "+") or the second binning value follows
  kParseAfter2,  // 2: "+" starts the exposure
  kParseAfter3,  // 3: "+" ends it
  kParseAfter4,  // 4: "+" then 1 "+" delivers a line
  kParseAfter4Plus,
  kParseAfter41,
  kParseAfter6,      // 6: set-point bytes follow
  kParseAfter6High,  // 6 and the high byte (Tarvo16SC)
};

// A token the decoder recognised, for tests (value 0..255, or -1 for "+").
struct SimToken {
  int value = 0;
  bool operator==(const SimToken&) const = default;
};

// What the decoded commands do to the camera behind the lines.
struct SimLineDevice {
  void (*startExposure)();                      // 2 "+"
  void (*endExposure)();                        // 3 "+"
  bool (*exposing)();                           // a readout (4) does not fit while exposing
  uint8_t (*statusNibble)();                    // the nibble after value 15
  uint16_t (*receiveSetpoint)(uint16_t units);  // 6 and the set-point; the chip's temperature
                                                // in the camera's units, the reply
  const uint16_t* (*nextLine)(int& width);      // 4 "+" 1 "+": the next line, `width` samples
};

struct SimLines {
  // the settings the lines follow, from the camera's settings at the start
  bool model16 = false;
  long latency = 0;
  SimFault fault = kFaultNone;
  std::vector<long> faultPhases;
  long faultPeriod = 0;
  const SimLineDevice* device = nullptr;

  // lines as the camera sees them
  uint8_t dataLatch = 255;
  uint8_t controlLatch = 0;
  bool dataStrobeActive = false;     // data bit 0 is 0
  bool controlStrobeActive = false;  // control bit 0 is 1

  // the strobe levels the camera last acted on
  bool dataSeen = false;
  bool controlSeen = false;

  // reply line and nibble lines
  bool replyVisible = false;   // what the next status read shows
  uint8_t nibbleVisible = 15;  // (nibble lines the camera does not drive read 15)
  bool replyTarget = false;    // the answer the camera drives
  uint8_t nibbleTarget = 15;
  long settleReads = 0;        // status reads until it shows; 0: settled, the camera looks
  bool nibbleMoving = false;   // the nibble lines are in transit (read 15) until then
  uint8_t shownStatus = 0x7F;  // what a status read shows now
  bool raiseDeferred = false;  // a reply begins once the PC has read the reply line low
  uint8_t firstNibble = 15;    // and this nibble goes on the lines with it

  // decoder
  int dataPulses = 0;  // data pulses since the last control pulse
  SimParse parse = kParseIdle;
  bool inStep = true;  // false: out of step, waiting for the program's reset
  int resetRun = 0;    // values 0 in a row while out of step
  uint8_t setpointHigh = 0;
  SimOutput output = kOutputNone;
  uint8_t nibbleQueue[4] = {};  // nibbles of a full-handshake reply
  int nibbleCount = 0;
  int nibbleIndex = 0;
  long pixelIndex = 0;    // nibble index in the current line
  long pixelNibbles = 0;  // 3 * samples of the current line
  const uint16_t* lineSamples = nullptr;

  // the intermittent fault
  long handshakes = 0;  // handshakes begun (data-strobe pulses)
  bool handshakeGood = true;

  // configuration received
  bool binned = true;  // mode byte 17 (binned) or 16
  uint8_t modeByte = 17;
  uint8_t secondBinningValue = 41;

  // for tests
  bool logTokens = false;  // record decoded tokens in `tokens`
  std::vector<SimToken> tokens;
};

// The interface as after power-on; it takes the strobes' present levels as
// seen.
void SimLinesReset(SimLines& lines);
// A write of the data or the control register; `answering`: the device
// drives the lines (it looks at the strobes only then).
void SimLinesData(SimLines& lines, uint8_t b, bool answering);
void SimLinesControl(SimLines& lines, uint8_t b, bool answering);
// A read of the status register of a device that drives the lines.
uint8_t SimLinesStatus(SimLines& lines);

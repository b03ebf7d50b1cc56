// The simulated camera's mount: where the star field stands on the chip, and
// the guide outputs that move it.
//
// It keeps its own record and calls nothing of the camera around it: the
// simulation hands it its settings at the start and the clock's reading
// with each change.
#pragma once

#include <cstdint>

// The four guide outputs: data-register bits 1..4, active low.
enum SimGuide { kGuideUp, kGuideDown, kGuideLeft, kGuideRight, kGuideOutputs };

struct SimMount {
  // settings (pixels of the chip, seconds of the clock)
  double periodicError = 0;  // amplitude in right ascension (along the lines), pixels
  double pePeriod = 0;       // seconds of one period
  double drift = 0;          // declination drift (down the columns), pixels / s
  double guideRate = 0;      // field speed while a guide output is on, pixels / s

  // A mount that does not account for its pier side moves the other way in
  // declination after a meridian flip: the up and down outputs reversed.
  bool decReversed = false;
  double decBanked = 0;  // pixels the up and down outputs moved the field before the last reversal

  uint8_t guideOn = 0;                        // bit g: output g is on
  uint64_t guideSinceMs[kGuideOutputs] = {};  // clock time when the output came on
  double guideSeconds[kGuideOutputs] = {};    // finished time on of each output
};

// The guide outputs the data register `dataLatch` turns on (bit g for
// output g: register bit g + 1, active low); none while the cable is out.
// Made at every data-register write: the caller reads the clock and calls
// SimSetGuide only when they change.
inline uint8_t SimGuideOutputs(uint8_t dataLatch, bool plugged) {
  return plugged ? static_cast<uint8_t>(~dataLatch >> 1 & 15) : 0;
}
// Sets the guide outputs to `outputs` (as SimGuideOutputs gives them) at
// clock time `ms`.
void SimSetGuide(SimMount& mount, uint8_t outputs, uint64_t ms);
// Reverses the up and down outputs' motion from clock time `ms` on (or
// ends the reversal); what they moved the field so far stays.
void SimReverseDec(SimMount& mount, bool reversed, uint64_t ms);
// The star field's offset on the chip at clock time `ms` (right ascension
// along the lines, x; declination down the columns, y).
void SimFieldOffset(const SimMount& mount, uint64_t ms, double& x, double& y);

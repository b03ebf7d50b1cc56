// The simulated camera's mount: where the star field stands on the chip.
//
// The mount tracks with a periodic error in right ascension (a sine along
// the lines) and drifts slowly in declination (down the columns), both from
// the start of the session on the simulator's clock, so a run is
// reproducible. While a guide output is on, the field moves at the guide
// rate in that output's direction: up and down along the columns, left and
// right along the lines. The guide outputs are data-register bits 1..4,
// active low (up, down, left, right), as the camera's guide port takes them.
#include <cmath>

#include "sim/sim.h"

namespace {

constexpr uint8_t kGuideBits[kGuideOutputs] = {0x02, 0x04, 0x08, 0x10};  // up, down, left, right

// Seconds output g has been on up to `ms`.
double GuideSeconds(int g, uint64_t ms) {
  double s = sim.guideSeconds[g];
  if (sim.guideOn[g] && ms > sim.guideSinceMs[g]) s += (ms - sim.guideSinceMs[g]) / 1000.0;
  return s;
}

}  // namespace

// Called at every data-register write: the clock is read only when an
// output changes.
void SimGuideLines(uint8_t dataLatch) {
  uint64_t now = 0;
  bool haveNow = false;
  for (int g = 0; g < kGuideOutputs; g++) {
    bool on = sim.plugged && (dataLatch & kGuideBits[g]) == 0;
    if (on == sim.guideOn[g]) continue;
    if (!haveNow) {
      now = SimMillis();
      haveNow = true;
    }
    if (on) {
      sim.guideSinceMs[g] = now;
    } else {
      sim.guideSeconds[g] = GuideSeconds(g, now);
    }
    sim.guideOn[g] = on;
  }
}

void SimFieldOffset(uint64_t ms, double& x, double& y) {
  const SimSettings& s = sim.settings;
  double t = ms / 1000.0;
  x = s.pePeriod > 0 ? s.periodicError * std::sin(6.283185307179586 * t / s.pePeriod) : 0.0;
  y = s.drift * t;
  x += s.guideRate * (GuideSeconds(kGuideRight, ms) - GuideSeconds(kGuideLeft, ms));
  y += s.guideRate * (GuideSeconds(kGuideDown, ms) - GuideSeconds(kGuideUp, ms));
}

// The simulated camera's mount: where the star field stands on the chip.
//
// The mount tracks with a periodic error in right ascension (a sine along
// the lines) and drifts slowly in declination (down the columns), both from
// the start of the session on the simulator's clock, so a run is
// reproducible. While a guide output is on, the field moves at the guide
// rate in that output's direction: up and down along the columns, left and
// right along the lines. The guide outputs are data-register bits 1..4,
// active low (up, down, left, right), as the camera's guide port takes them.
// With the real sky the offsets are the telescope's on the sky (x towards
// west, y towards south), whatever the camera's angle: a guide output moves
// the telescope, and the sky is drawn at the camera's angle.
#include "sim/sim_mount.h"

#include <cmath>
#include <initializer_list>

namespace {

// Seconds output g has been on up to `ms`.
double GuideSeconds(const SimMount& m, int g, uint64_t ms) {
  double s = m.guideSeconds[g];
  if ((m.guideOn >> g & 1) != 0 && ms > m.guideSinceMs[g]) s += (ms - m.guideSinceMs[g]) / 1000.0;
  return s;
}

// Pixels the up and down outputs moved the field since the last reversal.
double DecMotion(const SimMount& m, uint64_t ms) {
  double y = m.guideRate * (GuideSeconds(m, kGuideDown, ms) - GuideSeconds(m, kGuideUp, ms));
  return m.decReversed ? -y : y;
}

}  // namespace

void SimSetGuide(SimMount& m, uint8_t outputs, uint64_t ms) {
  for (int g = 0; g < kGuideOutputs; g++) {
    bool on = (outputs >> g & 1) != 0;
    if (on == ((m.guideOn >> g & 1) != 0)) continue;
    if (on) {
      m.guideSinceMs[g] = ms;
    } else {
      m.guideSeconds[g] = GuideSeconds(m, g, ms);
    }
  }
  m.guideOn = outputs;
}

void SimReverseDec(SimMount& m, bool reversed, uint64_t ms) {
  if (reversed == m.decReversed) return;
  m.decBanked += DecMotion(m, ms);
  for (int g : {kGuideUp, kGuideDown}) {
    m.guideSeconds[g] = 0;
    m.guideSinceMs[g] = ms;
  }
  m.decReversed = reversed;
}

void SimFieldOffset(const SimMount& m, uint64_t ms, double& x, double& y) {
  double t = ms / 1000.0;
  x = m.pePeriod > 0 ? m.periodicError * std::sin(6.283185307179586 * t / m.pePeriod) : 0.0;
  y = m.drift * t;
  x += m.guideRate * (GuideSeconds(m, kGuideRight, ms) - GuideSeconds(m, kGuideLeft, ms));
  y += m.decBanked + DecMotion(m, ms);
}

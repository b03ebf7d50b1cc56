// ST4 guiding on the camera's four guide outputs, the same ones the
// program's guide buttons switch: north = up, south = down, east = left,
// west = right. The driver times each pulse on the event loop; a pulse on an
// axis replaces the one running there. An ended pulse leaves both elements
// of its axis at 0, as newer INDI versions do.
#include "indi/tarvo16_ccd.h"

IPState Tarvo16Ccd::StartPulse(GuideOutput output, uint32_t ms) {
  if (!isConnected()) return IPS_ALERT;
  bool ns = output == GuideOutput::kUp || output == GuideOutput::kDown;
  INDI::Timer& timer = ns ? guideTimerNS_ : guideTimerWE_;
  GuideOutput& running = ns ? pulseNS_ : pulseWE_;
  bool replaced = timer.isActive() && running != output;
  timer.stop();
  {
    std::lock_guard<LinkMutex> lock(linkMutex_);
    if (replaced) SetGuideOutput(link_, running, false);
    running = output;
    SetGuideOutput(link_, output, ms > 0);
    FlushTrace();
  }
  if (ms == 0) return IPS_OK;
  timer.start(int(ms));
  return IPS_BUSY;
}

void Tarvo16Ccd::EndPulse(INDI_EQ_AXIS axis) {
  {
    std::lock_guard<LinkMutex> lock(linkMutex_);
    SetGuideOutput(link_, axis == AXIS_DE ? pulseNS_ : pulseWE_, false);
    FlushTrace();
  }
  // Both elements of the axis back to 0, so that a client sending only the
  // element of its next pulse does not get this one again.
  // (INDI::CCD keeps the guide properties to itself: found by name.)
  INDI::PropertyNumber values =
      getNumber(axis == AXIS_DE ? "TELESCOPE_TIMED_GUIDE_NS" : "TELESCOPE_TIMED_GUIDE_WE");
  for (auto& element : values) element.setValue(0);
  GuideComplete(axis);
}

void Tarvo16Ccd::GuideOutputsOff() {
  guideTimerNS_.stop();
  guideTimerWE_.stop();
  std::lock_guard<LinkMutex> lock(linkMutex_);
  if (!portOpen_) return;
  for (GuideOutput o :
       {GuideOutput::kUp, GuideOutput::kDown, GuideOutput::kLeft, GuideOutput::kRight}) {
    SetGuideOutput(link_, o, false);
  }
  FlushTrace();
}

IPState Tarvo16Ccd::GuideNorth(uint32_t ms) {
  return StartPulse(GuideOutput::kUp, ms);
}

IPState Tarvo16Ccd::GuideSouth(uint32_t ms) {
  return StartPulse(GuideOutput::kDown, ms);
}

IPState Tarvo16Ccd::GuideEast(uint32_t ms) {
  return StartPulse(GuideOutput::kLeft, ms);
}

IPState Tarvo16Ccd::GuideWest(uint32_t ms) {
  return StartPulse(GuideOutput::kRight, ms);
}

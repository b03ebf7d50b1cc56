// The "sim" port backend: the simulated camera's registers, and the adapters
// that carry the host's camera hooks (script "camera ..." lines and the
// window controls) to it.
#include <cstdio>

#include "platform/host.h"
#include "platform/platform.h"
#include "ports/backends.h"
#include "ports/ports.h"
#include "sim/sim.h"

namespace {

// What the simulated camera has to tell (a refused pointing, the packages
// that give it the real sky): stderr and the event log.
void TellNotice() {
  std::string notice = SimTakeNotice();
  if (notice.empty()) return;
  std::fprintf(stderr, "%s\n", notice.c_str());
  HostLog("camera: " + notice);
}

}  // namespace

bool PortOpenSim(const std::string& options, PortBackend& backend, std::string& error) {
  if (!SimStart(options, error)) return false;
  TellNotice();
  backend = {"sim", SimOutW, SimInB, SimStop};
  return true;
}

bool PortSimCommand(const std::string& command) {
  std::string error;
  bool done = SimCommand(command, error);
  TellNotice();
  return done;
}

void PortSimControl(int what, int amount) {
  if (what == kCameraFocus) SimTurnFocuser(amount);
  if (what == kCameraCap) SimToggleCap();
  if (what == kCameraFlat) SimToggleFlatPanel();
}

void PortSimSite(double latitude, double longitudeEast, double timeZoneHours) {
  if (std::string(PortActiveBackend().name) != "sim") return;
  // The simulator's clock counts from the session's start, whose civil time
  // the host holds.
  const double mjdAtZero =
      static_cast<double>(host.settings.clockStart) / 86400.0 + 40587.0 - timeZoneHours / 24.0;
  SimSetSite(latitude, longitudeEast, mjdAtZero);
}

// The "sim" port backend: the simulated camera's registers, and the adapters
// that carry the host's camera hooks (script "camera ..." lines and the
// window controls) to it.
#include "platform/platform.h"
#include "ports/backends.h"
#include "sim/sim.h"

bool PortOpenSim(const std::string& options, PortBackend& backend, std::string& error) {
  if (!SimStart(options, error)) return false;
  backend = {"sim", SimOutW, SimInB, SimStop};
  return true;
}

bool PortSimCommand(const std::string& command) {
  std::string error;
  return SimCommand(command, error);
}

void PortSimControl(int what, int amount) {
  if (what == kCameraFocus) SimTurnFocuser(amount);
  if (what == kCameraCap) SimToggleCap();
  if (what == kCameraFlat) SimToggleFlatPanel();
}

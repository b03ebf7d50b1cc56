// Printer-port backend selection, the "none" and "sim" backends and the
// register trace. The real-port backends are in ports_ppdev.cpp and
// ports_ioport.cpp.
#include "platform/ports.h"

#include "platform/platform.h"
#include "sim/sim.h"

namespace {

void NoneOutW(uint16_t, uint16_t) {}
uint8_t NoneInB(uint16_t) {
  return 0xFF;
}

// The host's camera hooks: script "camera ..." lines and the window controls.
bool SimHostCommand(const std::string& command) {
  // The message is dropped; only the true or false of SimCommand goes back.
  std::string error;
  return SimCommand(command, error);
}

void SimHostControl(int what, int amount) {
  if (what == kCameraFocus) SimTurnFocuser(amount);
  if (what == kCameraCap) SimToggleCap();
  if (what == kCameraFlat) SimToggleFlatPanel();
}

const PortBackend kNoneBackend = {"none", NoneOutW, NoneInB, nullptr};
const PortBackend kSimBackend = {"sim", SimOutW, SimInB, SimStop};

PortBackend activeBackend = kNoneBackend;  // the chosen backend
bool tracing = false;
std::vector<PortAccess> trace;

// Forwards to activeBackend, not portBackend: while tracing, portBackend holds this very function
// and the call would recurse without end.
void TraceOutW(uint16_t address, uint16_t value) {
  trace.push_back({true, address, value});
  activeBackend.outW(address, value);
}

uint8_t TraceInB(uint16_t address) {
  // The read comes first because the trace records the value it returned.
  uint8_t b = activeBackend.inB(address);
  trace.push_back({false, address, b});
  return b;
}

// Points portBackend at the active backend, through the trace when it runs.
void Rewire() {
  // Copying the whole record first drops trace functions set earlier, so the same call serves to
  // turn tracing on or off.
  portBackend = activeBackend;
  if (tracing) {
    portBackend.outW = TraceOutW;
    portBackend.inB = TraceInB;
  }
}

}  // namespace

PortBackend portBackend = kNoneBackend;

void PortInstallBackend(const PortBackend& backend) {
  PortCloseBackend();
  activeBackend = backend;
  if (activeBackend.name == nullptr) activeBackend.name = "custom";
  // Gaps are filled because the trace functions call outW and inB without a null check.
  if (activeBackend.outW == nullptr) activeBackend.outW = NoneOutW;
  if (activeBackend.inB == nullptr) activeBackend.inB = NoneInB;
  Rewire();
}

const PortBackend& PortActiveBackend() {
  return activeBackend;
}

void PortCloseBackend() {
  // Saved before the overwrite. The ports are already on the none backend when closer runs, and a
  // second close finds null and does nothing.
  void (*closer)() = activeBackend.close;
  activeBackend = kNoneBackend;
  Rewire();
  if (closer != nullptr) closer();
}

bool PortSelectBackend(const std::string& spec, std::string& error) {
  tracing = false;
  PortCloseBackend();
  error.clear();
  std::string kind = spec;
  std::string options;
  // Only the first colon splits: "sim:a:b" gives kind "sim" and options "a:b".
  size_t colon = spec.find(':');
  if (colon != std::string::npos) {
    kind = spec.substr(0, colon);
    options = spec.substr(colon + 1);
  }
  if (kind == "none") {
    if (!options.empty()) {
      error = "--camera none takes no options";
      return false;
    }
    return true;
  }
  if (kind == "sim" || kind.empty()) {
    if (!SimStart(options, error)) {
      error = "--camera sim: " + error;
      return false;
    }
    // The close at the top left the none backend active, so the close inside this call does not
    // stop the simulation just started.
    PortInstallBackend(kSimBackend);
    hostCameraCommand = SimHostCommand;
    hostCameraControl = SimHostControl;
    return true;
  }
  if (kind == "ppdev") return PortOpenPpdev(options, error);
  if (kind == "ioport") return PortOpenIoport(options, error);
  error = "--camera: unknown port backend \"" + kind + "\" (sim, ppdev, ioport or none)";
  return false;
}

void PortTraceStart() {
  trace.clear();
  tracing = true;
  Rewire();
}

// The recorded accesses stay readable through PortTrace until the next PortTraceStart clears them.
void PortTraceStop() {
  tracing = false;
  Rewire();
}

std::vector<PortAccess>& PortTrace() {
  return trace;
}

// The port registry: maps a --camera value to its backend, opens it and
// installs what it hands back. For the simulated camera it also gives the
// simulator the host clock and sets the host's camera hooks.
#include "platform/platform.h"
#include "ports/backends.h"
#include "ports/ports.h"
#include "sim/sim.h"

bool PortSpecIsSim(const std::string& spec) {
  std::string kind = spec.substr(0, spec.find(':'));
  return kind == "sim" || kind.empty();
}

bool PortSelectBackend(const std::string& spec, std::string& error, uint64_t (*simulatorClock)(),
                       void (*simulatorCharge)(uint32_t)) {
  PortTraceStop();
  PortCloseBackend();
  error.clear();
  std::string kind = spec;
  std::string options;
  size_t colon = spec.find(':');
  if (colon != std::string::npos) {
    kind = spec.substr(0, colon);
    options = spec.substr(colon + 1);
  }
  PortBackend backend;
  if (kind == "none") return PortOpenNone(options, backend, error);
  if (PortSpecIsSim(spec)) {
    simClock = simulatorClock != nullptr ? simulatorClock : HostMillis;
    simCharge = simulatorCharge != nullptr ? simulatorCharge : HostChargeMicros;
    if (!PortOpenSim(options, backend, error)) {
      error = "--camera sim: " + error;
      return false;
    }
    PortInstallBackend(backend);
    hostCameraCommand = PortSimCommand;
    hostCameraControl = PortSimControl;
    return true;
  }
  bool opened = false;
  if (kind == "ppdev") {
    opened = PortOpenPpdev(options, backend, error);
  } else if (kind == "ioport") {
    opened = PortOpenIoport(options, backend, error);
  } else {
    error = "--camera: unknown port backend \"" + kind + "\" (sim, ppdev, ioport or none)";
    return false;
  }
  if (opened) PortInstallBackend(backend);
  return opened;
}

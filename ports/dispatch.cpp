// The port interface: PortOutW and PortInB go to the backend installed here;
// entries left empty behave as floating ports. The register trace sits
// between the two while it runs.
#include "ports/backends.h"
#include "ports/ports.h"

namespace {

PortBackend activeBackend = kPortNoneBackend;  // the chosen backend
bool tracing = false;
std::vector<PortAccess> trace;

void TraceOutW(uint16_t address, uint16_t value) {
  trace.push_back({true, address, value});
  activeBackend.outW(address, value);
}

uint8_t TraceInB(uint16_t address) {
  uint8_t b = activeBackend.inB(address);
  trace.push_back({false, address, b});
  return b;
}

// Points portBackend at the active backend, through the trace when it runs.
void Rewire() {
  portBackend = activeBackend;
  if (tracing) {
    portBackend.outW = TraceOutW;
    portBackend.inB = TraceInB;
  }
}

}  // namespace

PortBackend portBackend = kPortNoneBackend;

// PortInstallBackend fills every entry, so the calls need no checks.
void PortOutW(uint16_t address, uint16_t value) {
  portBackend.outW(address, value);
}

uint8_t PortInB(uint16_t address) {
  return portBackend.inB(address);
}

void PortInstallBackend(const PortBackend& backend) {
  PortCloseBackend();
  activeBackend = backend;
  if (activeBackend.name == nullptr) activeBackend.name = "custom";
  if (activeBackend.outW == nullptr) activeBackend.outW = PortNoneOutW;
  if (activeBackend.inB == nullptr) activeBackend.inB = PortNoneInB;
  Rewire();
}

const PortBackend& PortActiveBackend() {
  return activeBackend;
}

void PortCloseBackend() {
  void (*closer)() = activeBackend.close;
  activeBackend = kPortNoneBackend;
  Rewire();
  if (closer != nullptr) closer();
}

void PortTraceStart() {
  trace.clear();
  tracing = true;
  Rewire();
}

void PortTraceStop() {
  tracing = false;
  Rewire();
}

std::vector<PortAccess>& PortTrace() {
  return trace;
}

// The printer-port registers and what stands behind them.
//
// The host entry picks one backend at start-up from the --camera option:
//   sim[:key=value,...]      the simulated camera (default)
//   ppdev[:888=/dev/parport0,...]  Linux parport driver (PPWDATA, PPWCONTROL, PPRSTATUS)
//   ioport                   x86 port I/O through ioperm (root or CAP_SYS_RAWIO)
//   none                     nothing on any port
// Addresses that no device answers float: reads give 0xFF, writes are ignored.
//
// PortOutW and PortInB (ports/dispatch.cpp) call portBackend.outW /
// portBackend.inB, so a backend switch costs nothing in the hot path. A register
// trace, for tests, wraps the active backend while it is switched on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

void PortOutW(uint16_t address, uint16_t value);  // 16-bit write
uint8_t PortInB(uint16_t address);                // byte read

struct PortBackend {
  const char* name = "none";
  void (*outW)(uint16_t address, uint16_t value) = nullptr;  // 16-bit write
  uint8_t (*inB)(uint16_t address) = nullptr;                // byte read
  void (*close)() = nullptr;                                 // releases devices; may be null
};

// The backend PortOutW and PortInB dispatch to. Never has null entries.
extern PortBackend portBackend;

// Parses a --camera value and makes that backend active (closing the old one
// and ending any trace). For "sim" it also gives the simulator its clock and
// device-time charge (the host's, HostMillis and HostChargeMicros, unless a
// front end with a clock of its own passes others) and sets the host's camera
// hooks (hostCameraCommand, hostCameraControl). On failure the "none" backend
// is active and error holds a one-line reason.
bool PortSelectBackend(const std::string& spec, std::string& error,
                       uint64_t (*simulatorClock)() = nullptr,
                       void (*simulatorCharge)(uint32_t micros) = nullptr);
// The program's site for the simulated camera, whose sky turns with the
// site's sidereal time: latitude north and longitude east in degrees, and
// the hours the program's clock runs ahead of universal time. Nothing when
// the simulated camera is not the port.
void PortSimSite(double latitude, double longitudeEast, double timeZoneHours);
// Whether a --camera value names the simulated camera ("sim", "sim:...", or empty).
bool PortSpecIsSim(const std::string& spec);
// Closes the active backend and leaves "none" in its place.
void PortCloseBackend();
// Installs a backend given by the caller (the registry, or tests: scripted
// fakes), closing the old one. Entries left null fall back to the "none"
// behaviour.
void PortInstallBackend(const PortBackend& backend);
// The backend behind the trace (the one PortSelectBackend or PortInstallBackend set).
const PortBackend& PortActiveBackend();

// ---- register trace (tests)
struct PortAccess {
  bool write = false;  // true: 16-bit write; false: byte read
  uint16_t address = 0;
  uint16_t value = 0;  // the word written, or the byte read
  bool operator==(const PortAccess&) const = default;
};
void PortTraceStart();  // clears the trace and records every access from now on
void PortTraceStop();   // stops recording; the trace is kept
std::vector<PortAccess>& PortTrace();

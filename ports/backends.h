// The port backends, side by side. Each opens from the option text after its
// name in --camera ("888=/dev/parport0" for "ppdev:888=/dev/parport0") and
// hands back the backend to install, or false with a one-line reason. None of
// them installs itself: the registry (ports/registry.cpp) does.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ports/ports.h"

// "none": nothing on any port; takes no options.
void PortNoneOutW(uint16_t address, uint16_t value);
uint8_t PortNoneInB(uint16_t address);
constexpr PortBackend kPortNoneBackend = {"none", PortNoneOutW, PortNoneInB, nullptr};
bool PortOpenNone(const std::string& options, PortBackend& backend, std::string& error);

// "sim": the simulated camera (its options as sim/sim.h reads them), and the
// adapters for the host's camera hooks.
bool PortOpenSim(const std::string& options, PortBackend& backend, std::string& error);
bool PortSimCommand(const std::string& command);  // a script line "camera ..."
void PortSimControl(int what, int amount);        // a window control (kCameraFocus, ...)

// The maps of the real-port backends (ports/port_map.cpp): "BASE=VALUE,...",
// BASE one of the program's ports (956, 888, 632), each at most once.
struct PortMapEntry {
  uint16_t base = 0;  // the program's base address
  std::string value;  // what stands behind it, as written
};
// False with a reason "BACKEND: ..." that names the entry and, for bad
// syntax, the expected form (such as "BASE=/dev/parportN").
bool PortParseMap(const std::string& options, const std::string& backend, const std::string& form,
                  std::vector<PortMapEntry>& entries, std::string& error);
// A number as the maps write them: decimal, or hexadecimal after "0x".
bool PortParseNumber(const std::string& text, long& value);

// "ppdev": base-address to device map; empty options mean the default map
// 888=/dev/parport0, 632=/dev/parport1, 956=/dev/parport2.
bool PortOpenPpdev(const std::string& options, PortBackend& backend, std::string& error);

// "ioport": direct port I/O. Empty options: the three legacy ports at their
// own addresses. A map ("888=0xd010") puts each program port named on the
// I/O address given, such as a PCIe printer-port card's base; the others float.
bool PortOpenIoport(const std::string& options, PortBackend& backend, std::string& error);
// One port the ioport backend reaches: the program's base address and the I/O
// address of the port's first register.
struct IoportWindow {
  uint16_t program = 0;
  uint16_t io = 0;
  bool operator==(const IoportWindow&) const = default;
};
// Checks a parsed ioport map: each address a number from 0x100 to 0xfffc (a
// port takes four addresses; those below 0x100 are the mainboard's own
// devices), no two ports' addresses overlapping, and each one the base of a
// printer port the kernel lists, when kernelBases lists any.
bool IoportCheckMap(const std::vector<PortMapEntry>& map, const std::vector<uint16_t>& kernelBases,
                    std::vector<IoportWindow>& windows, std::string& error);
// The base addresses of the printer ports the kernel's parport driver has,
// from the text of /proc/ioports (its "parportN" ranges name the ports) and
// each port's /proc/sys/dev/parport/parportN/base-addr, read by baseAddr
// (its text; empty when it cannot be read). Where that file is missing, the
// starts of the port's three-address ranges in /proc/ioports stand in (its
// data-status-control registers and, indistinguishable there, its ECP
// registers). Addresses shown as 0 (to a reader without CAP_SYS_ADMIN, or a
// port without I/O registers, as behind a USB adapter) are left out.
std::vector<uint16_t> IoportKernelBases(
    const std::string& ioports,
    const std::function<std::string(const std::string& name)>& baseAddr);

// The printer-port test shim: a shared library that, preloaded with LD_PRELOAD
// into the unchanged program, serves /dev/parportN (the ppdev ioctls, as the
// Linux parport driver answers them) and the port instructions of the ioport
// backend, with its own copy of the simulated camera behind them, and the
// kernel's files that list the printer ports.
//
// Everything in here is hidden: the library exports only the libc functions
// it stands in for (exports.map), so its copy of the simulator never binds to
// the program's own copy, nor the program's to it.
//
// Settings come from the environment:
//   TARVO_SHIM_PARPORTS  device names served, comma separated (default /dev/parport0);
//                        the camera hangs on the first, the others are empty ports
//   TARVO_SHIM_SIM       the simulated camera's options, as after "--camera sim:"
//   TARVO_SHIM_LP        devices on which another parport driver (lp) has a device registered
//   TARVO_SHIM_IOPERM    grant (default), refuse (EPERM, as without CAP_SYS_RAWIO) or
//                        absent (ENOSYS, as on a kernel without direct port I/O)
//   TARVO_SHIM_IOBASE    the I/O address the camera's port has for the port instructions,
//                        such as a PCIe card's 0xd010 (default: the camera's port= option)
//   TARVO_SHIM_KERNEL_PARPORTS  the base addresses of the printer ports the kernel's parport
//                        driver lists, comma separated, parport0 first (default: none); served
//                        as /proc/ioports and /proc/sys/dev/parport/parportN/base-addr
//   TARVO_SHIM_TRACE     file that receives the camera's port accesses and their summary
//   TARVO_SHIM_TRACE_LINES  accesses written out one a line before the summary (default 10000)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shim {

struct Settings {
  std::vector<std::string> devices;  // served device names; the camera on the first
  std::vector<std::string> lpHeld;   // devices another driver has registered on
  std::string simOptions;            // the camera's options
  std::string ioperm = "grant";      // grant, refuse or absent
  long ioBase = -1;                  // the camera's port for the instructions; -1: its own
  std::vector<long> kernelParports;  // printer-port bases the kernel lists
  std::string tracePath;             // empty: no trace
  long traceLines = 10000;           // accesses written out in full
};

// The settings, read from the environment on first use.
const Settings& Options();

// The camera's register accesses, as the camera sees them (address, and the
// byte or word written). The camera starts at the first one, on the
// program's clock; every access is traced.
void CameraWrite(uint16_t address, uint16_t value);
uint8_t CameraRead(uint16_t address);
uint16_t CameraBase();                  // the base address the camera hangs on (its port option)
uint8_t CameraLatch(uint16_t address);  // the output register at address as last written

// The kernel's files about its printer ports (/proc/ioports and
// /proc/sys/dev/parport/...), opened as the kernel would serve them from
// kernelParports: a file descriptor, -1 with errno for a file the kernel
// would not have, or -2 for any other path.
int OpenKernelFile(const char* path, int flags);

// A fault of the test set-up itself (bad settings): says so and ends the process.
[[noreturn]] void Fail(const std::string& why);

}  // namespace shim

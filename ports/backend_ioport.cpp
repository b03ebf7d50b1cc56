// The "ioport" port backend: direct x86 port I/O with ioperm, real 16-bit
// outw and byte inb, exactly the accesses the program makes. Access is granted
// for the three printer-port ranges only (956, 888 and 632, four addresses
// each, since a 16-bit write to base + 2 also touches base + 3); every other
// address floats. Needs root or CAP_SYS_RAWIO.
#include <cerrno>
#include <cstring>

#include "ports/backends.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define TARVO_HAVE_IOPERM 1
#endif

namespace {

constexpr uint16_t kBases[3] = {956, 888, 632};
constexpr int kSpan = 4;

bool Granted(uint16_t address, int width) {
  for (uint16_t base : kBases) {
    if (address >= base && address + width <= base + kSpan) return true;
  }
  return false;
}

#ifdef TARVO_HAVE_IOPERM
void IoportOutW(uint16_t address, uint16_t value) {
  if (Granted(address, 2)) {
    outw(value, address);
  } else if (Granted(address, 1)) {
    outb(static_cast<uint8_t>(value & 0xFF), address);  // the high byte's address floats
  } else if (Granted(static_cast<uint16_t>(address + 1), 1)) {
    outb(static_cast<uint8_t>(value >> 8), static_cast<uint16_t>(address + 1));
  }
}

uint8_t IoportInB(uint16_t address) {
  return Granted(address, 1) ? inb(address) : 0xFF;
}

void IoportClose() {
  for (uint16_t base : kBases) ioperm(base, kSpan, 0);
}
#endif

}  // namespace

bool PortOpenIoport(const std::string& options, PortBackend& backend, std::string& error) {
  if (!options.empty()) {
    error = "--camera ioport takes no options";
    return false;
  }
#ifdef TARVO_HAVE_IOPERM
  for (uint16_t base : kBases) {
    if (ioperm(base, kSpan, 1) != 0) {
      int err = errno;
      for (uint16_t b : kBases) ioperm(b, kSpan, 0);
      error = "ioport: access to I/O port " + std::to_string(base) +
              " refused: " + std::strerror(err) +
              (err == EPERM    ? " (needs root or CAP_SYS_RAWIO; or use --camera ppdev)"
               : err == ENOSYS ? " (this system allows no direct port I/O; use --camera ppdev)"
                               : "");
      return false;
    }
  }
  backend = {"ioport", IoportOutW, IoportInB, IoportClose};
  return true;
#else
  (void)backend;
  error = "ioport: direct port I/O exists only on x86; use --camera ppdev";
  return false;
#endif
}

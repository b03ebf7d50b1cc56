// The "ppdev" port backend: real printer ports through the Linux parport
// driver. Each base address maps to a /dev/parportN device; the data and
// control registers are written with PPWDATA / PPWCONTROL and the status
// register read with PPRSTATUS. A 16-bit write is two byte writes (low byte at
// the address, high byte at the next one); bytes that land on the status or
// EPP-address register are dropped, as the driver cannot write them.
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ports/backends.h"

namespace {

struct PpdevPort {
  uint16_t base = 0;
  std::string device;
  int fd = -1;
};

constexpr int kMaxPorts = 3;  // one for each of the program's ports
PpdevPort ports[kMaxPorts];
int portCount = 0;

PpdevPort* PortFor(uint16_t address, int& offset) {
  for (int i = 0; i < portCount; i++) {
    if (address >= ports[i].base && address < ports[i].base + 3) {
      offset = address - ports[i].base;
      return &ports[i];
    }
  }
  return nullptr;
}

void PpdevWriteByte(uint16_t address, uint8_t b) {
  int offset = 0;
  PpdevPort* p = PortFor(address, offset);
  if (p == nullptr) return;
  unsigned char v = b;
  if (offset == 0) ioctl(p->fd, PPWDATA, &v);
  if (offset == 2) ioctl(p->fd, PPWCONTROL, &v);
}

void PpdevOutW(uint16_t address, uint16_t value) {
  PpdevWriteByte(address, static_cast<uint8_t>(value & 0xFF));
  PpdevWriteByte(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t PpdevInB(uint16_t address) {
  int offset = 0;
  PpdevPort* p = PortFor(address, offset);
  if (p == nullptr) return 0xFF;
  unsigned char v = 0xFF;
  int request = offset == 0 ? PPRDATA : offset == 1 ? PPRSTATUS : PPRCONTROL;
  if (ioctl(p->fd, request, &v) != 0) return 0xFF;
  return v;
}

void PpdevClose() {
  for (int i = 0; i < portCount; i++) {
    if (ports[i].fd >= 0) {
      ioctl(ports[i].fd, PPRELEASE);
      close(ports[i].fd);
    }
    ports[i] = PpdevPort{};
  }
  portCount = 0;
}

// Opens and claims one device; false with a reason when it is missing or busy.
bool OpenDevice(PpdevPort& p, std::string& error) {
  p.fd = open(p.device.c_str(), O_RDWR | O_CLOEXEC);
  if (p.fd < 0) {
    int err = errno;
    error = "ppdev: cannot open " + p.device + " for port " + std::to_string(p.base) + ": " +
            std::strerror(err);
    if (err == ENOENT || err == ENXIO || err == ENODEV)
      error += " (is the parport_pc and ppdev module loaded?)";
    if (err == EACCES || err == EPERM) error += " (add yourself to the lp group)";
    return false;
  }
  // Exclusive: no other parport driver (lp) may use the port while we hold it,
  // and the claim fails at once instead of waiting for one that does. The
  // driver registers the device at the first claim; an exclusive registration
  // on a port where another driver has a device fails there with ENXIO.
  if (ioctl(p.fd, PPEXCL) != 0 || ioctl(p.fd, PPCLAIM) != 0) {
    int err = errno;
    error = "ppdev: cannot claim " + p.device + ": " + std::strerror(err);
    if (err == EBUSY) error += " (the port is in use by another driver, e.g. lp)";
    if (err == ENXIO)
      error += " (the port is in use by another driver, e.g. lp, or has no parport driver)";
    close(p.fd);
    p.fd = -1;
    return false;
  }
  // Compatibility mode: the registers as a plain printer port has them.
  int mode = IEEE1284_MODE_COMPAT;
  if (ioctl(p.fd, PPSETMODE, &mode) != 0) {
    error = "ppdev: cannot set " + p.device + " to compatibility mode: " + std::strerror(errno);
    ioctl(p.fd, PPRELEASE);
    close(p.fd);
    p.fd = -1;
    return false;
  }
  return true;
}

}  // namespace

bool PortOpenPpdev(const std::string& options, PortBackend& backend, std::string& error) {
  PpdevClose();  // releases ports this backend may still hold
  if (options.empty()) {
    // Default map: LPT1 on the first parport, LPT2 on the second, LPT0 on the
    // third. Devices that do not exist stay unmapped (their addresses float);
    // at least one must open.
    const PpdevPort defaults[3] = {
        {888, "/dev/parport0", -1}, {632, "/dev/parport1", -1}, {956, "/dev/parport2", -1}};
    std::string firstError;
    for (const PpdevPort& d : defaults) {
      PpdevPort p = d;
      std::string why;
      if (OpenDevice(p, why)) {
        ports[portCount++] = p;
      } else if (firstError.empty()) {
        firstError = why;
      }
    }
    if (portCount == 0) {
      error = firstError;
      return false;
    }
  } else {
    std::vector<PortMapEntry> map;
    if (!PortParseMap(options, "ppdev", "BASE=/dev/parportN", map, error)) return false;
    for (const PortMapEntry& e : map) ports[portCount++] = {e.base, e.value, -1};
    // A port named explicitly must be there.
    for (int i = 0; i < portCount; i++) {
      if (!OpenDevice(ports[i], error)) {
        PpdevClose();
        return false;
      }
    }
  }
  backend = {"ppdev", PpdevOutW, PpdevInB, PpdevClose};
  return true;
}

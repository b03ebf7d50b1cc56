// The "ioport" port backend: direct x86 port I/O with ioperm, real 16-bit
// outw and byte inb, exactly the accesses the program makes. Each program
// port reached is a window of four addresses (a 16-bit write to base + 2
// also touches base + 3) onto the I/O addresses of a port: without options
// the three legacy ports at their own addresses (956, 888, 632), with a map
// ("888=0xd010") the ports named, each on the address given, such as a PCIe
// printer-port card's base. Every other address floats. Needs root or
// CAP_SYS_RAWIO. The same code serves x86-64 and i386: <sys/io.h> gives both
// the same inline instructions (the value in AL/AX, the port in DX).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ports/backends.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define TARVO_HAVE_IOPERM 1
#endif

namespace {

constexpr int kSpan = 4;                 // addresses of one port's window
constexpr uint16_t kLowestIo = 0x100;    // below: the mainboard's own devices
constexpr uint16_t kHighestIo = 0xFFFC;  // the last base with four addresses

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

#ifdef TARVO_HAVE_IOPERM
constexpr int kMaxWindows = 3;  // one for each of the program's ports
constexpr IoportWindow kLegacy[3] = {{956, 956}, {888, 888}, {632, 632}};

IoportWindow active[kMaxWindows];  // the windows in use
int activeCount = 0;

// The I/O address of `width` program addresses from `address` on, or -1
// when they are not all in one window.
int IoAddress(uint16_t address, int width) {
  for (int i = 0; i < activeCount; i++) {
    const IoportWindow& w = active[i];
    if (address >= w.program && address + width <= w.program + kSpan)
      return w.io + (address - w.program);
  }
  return -1;
}

// A window as the messages name it: "956", or "0xd010 (port 888)".
std::string Describe(const IoportWindow& w) {
  return w.io == w.program ? std::to_string(w.io)
                           : Hex(w.io) + " (port " + std::to_string(w.program) + ")";
}

// A small file read whole with open and read (so that the test shim, which
// stands in for open, can serve it); empty when it cannot be read.
std::string ReadSmallFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[4096];
  ssize_t n;
  while (text.size() < (1u << 20) && (n = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, size_t(n));
  close(fd);
  return text;
}

void IoportOutW(uint16_t address, uint16_t value) {
  int io = IoAddress(address, 2);
  if (io >= 0) {
    outw(value, static_cast<uint16_t>(io));
  } else if ((io = IoAddress(address, 1)) >= 0) {
    outb(static_cast<uint8_t>(value & 0xFF), static_cast<uint16_t>(io));  // the high byte floats
  } else if ((io = IoAddress(static_cast<uint16_t>(address + 1), 1)) >= 0) {
    outb(static_cast<uint8_t>(value >> 8), static_cast<uint16_t>(io));
  }
}

uint8_t IoportInB(uint16_t address) {
  int io = IoAddress(address, 1);
  return io >= 0 ? inb(static_cast<uint16_t>(io)) : 0xFF;
}

void IoportClose() {
  for (int i = 0; i < activeCount; i++) ioperm(active[i].io, kSpan, 0);
  activeCount = 0;
}
#endif

}  // namespace

bool IoportCheckMap(const std::vector<PortMapEntry>& map, const std::vector<uint16_t>& kernelBases,
                    std::vector<IoportWindow>& windows, std::string& error) {
  windows.clear();
  std::vector<IoportWindow> out;
  for (const PortMapEntry& e : map) {
    const std::string port = "port " + std::to_string(e.base);
    long io = -1;
    if (!PortParseNumber(e.value, io)) {
      error = "ioport: \"" + e.value + "\" for " + port +
              " is not an I/O address (a number: 53264, or 0xd010 in hexadecimal)";
      return false;
    }
    if (io < kLowestIo || io > kHighestIo) {
      error = "ioport: I/O address " + e.value + " for " + port + " is out of range (" +
              Hex(kLowestIo) + " to " + Hex(kHighestIo) +
              ": a port takes four addresses, and those below " + Hex(kLowestIo) +
              " are the mainboard's own devices)";
      return false;
    }
    for (const IoportWindow& w : out) {
      if (io < w.io + kSpan && w.io < io + kSpan) {
        error = "ioport: I/O address " + e.value + " for " + port + " overlaps " + Hex(w.io) +
                " for port " + std::to_string(w.program) + " (a port takes four addresses)";
        return false;
      }
    }
    bool listed = kernelBases.empty();
    for (uint16_t b : kernelBases) listed |= b == io;
    if (!listed) {
      std::string bases;
      for (uint16_t b : kernelBases) bases += (bases.empty() ? "" : ", ") + Hex(b);
      error = "ioport: no printer port of this machine is at " + e.value + " (for " + port +
              "); the kernel's parport driver has them at " + bases +
              " (/proc/sys/dev/parport/parport*/base-addr, /proc/ioports)";
      return false;
    }
    out.push_back({e.base, static_cast<uint16_t>(io)});
  }
  windows = out;
  return true;
}

std::vector<uint16_t> IoportKernelBases(
    const std::string& ioports, const std::function<std::string(const std::string&)>& baseAddr) {
  struct Named {
    std::string name;
    std::vector<uint16_t> starts;  // of its three-address ranges
  };
  std::vector<Named> ports;
  size_t start = 0;
  while (start < ioports.size()) {
    size_t end = ioports.find('\n', start);
    if (end == std::string::npos) end = ioports.size();
    const std::string line = ioports.substr(start, end - start);
    start = end + 1;
    // "  d010-d012 : parport0", indented by its nesting
    unsigned first = 0, last = 0;
    int nameAt = -1;
    if (std::sscanf(line.c_str(), " %x-%x : %n", &first, &last, &nameAt) != 2 || nameAt < 0)
      continue;
    const std::string name = line.substr(size_t(nameAt));
    if (name.size() <= 7 || name.compare(0, 7, "parport") != 0 ||
        name.find_first_not_of("0123456789", 7) != std::string::npos)
      continue;
    Named* p = nullptr;
    for (Named& n : ports) {
      if (n.name == name) p = &n;
    }
    if (p == nullptr) p = &ports.emplace_back(Named{name, {}});
    if (first != 0 && last == first + 2 && first <= 0xFFFF) p->starts.push_back(uint16_t(first));
  }
  std::vector<uint16_t> bases;
  for (const Named& p : ports) {
    // "888\t1912\n": the base and the ECP registers' base
    long base = 0;
    const std::string text = baseAddr(p.name);
    const std::string first = text.substr(0, text.find_first_of("\t \n"));
    if (!text.empty() && PortParseNumber(first, base)) {
      if (base > 0 && base <= 0xFFFF) bases.push_back(uint16_t(base));
    } else {
      bases.insert(bases.end(), p.starts.begin(), p.starts.end());
    }
  }
  return bases;
}

bool PortOpenIoport(const std::string& options, PortBackend& backend, std::string& error) {
#ifdef TARVO_HAVE_IOPERM
  IoportClose();  // gives back ports this backend may still hold
  std::vector<IoportWindow> chosen(std::begin(kLegacy), std::end(kLegacy));
  if (!options.empty()) {
    std::vector<PortMapEntry> map;
    if (!PortParseMap(options, "ioport", "BASE=ADDRESS, such as 888=0xd010", map, error))
      return false;
    const std::vector<uint16_t> kernel =
        IoportKernelBases(ReadSmallFile("/proc/ioports"), [](const std::string& name) {
          return ReadSmallFile("/proc/sys/dev/parport/" + name + "/base-addr");
        });
    if (!IoportCheckMap(map, kernel, chosen, error)) return false;
  }
  for (const IoportWindow& w : chosen) {
    if (ioperm(w.io, kSpan, 1) != 0) {
      int err = errno;
      IoportClose();
      error = "ioport: access to I/O port " + Describe(w) + " refused: " + std::strerror(err) +
              (err == EPERM    ? " (needs root or CAP_SYS_RAWIO; or use --camera ppdev)"
               : err == ENOSYS ? " (this system allows no direct port I/O; use --camera ppdev)"
                               : "");
      return false;
    }
    active[activeCount++] = w;
  }
  backend = {"ioport", IoportOutW, IoportInB, IoportClose};
  return true;
#else
  (void)options;
  (void)backend;
  error = "ioport: direct port I/O exists only on x86; use --camera ppdev";
  return false;
#endif
}

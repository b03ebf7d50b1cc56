// The kernel's word on its printer ports, as the ioport backend reads it
// before it maps a port: /proc/ioports, where the parport driver's ranges are
// named parportN, and /proc/sys/dev/parport/parportN/base-addr. Served from
// TARVO_SHIM_KERNEL_PARPORTS, so that a test decides which ports "the kernel"
// has, whatever this machine has.
//
// As parport_pc registers them (drivers/parport/parport_pc.c): the data,
// status and control registers (base, three addresses), the EPP registers
// (base + 3, five addresses; none on a port at 0x3bc) and the ECP registers
// (base + 0x400, three addresses), each range named after the port. A card's
// ranges sit under its PCI device; base-addr holds the base and the ECP base
// in decimal, tab separated.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tests/shim/shim.h"

namespace shim {

namespace {

std::string Range(int depth, long first, long last, const std::string& name) {
  char line[96];
  std::snprintf(line, sizeof line, "%*s%04lx-%04lx : %s\n", 2 * depth, "", first, last,
                name.c_str());
  return line;
}

std::string IoportsText() {
  std::string text = Range(0, 0x0000, 0x0cf7, "PCI Bus 0000:00");
  text += Range(1, 0x0000, 0x001f, "dma1");
  text += Range(1, 0x0020, 0x0021, "pic1");
  text += Range(1, 0x0060, 0x0060, "keyboard");
  const std::vector<long>& bases = Options().kernelParports;
  for (size_t i = 0; i < bases.size(); i++) {
    const long b = bases[i];
    const std::string name = "parport" + std::to_string(i);
    const bool card = b >= 0x1000;
    const int depth = card ? 3 : 1;
    if (card) {
      text +=
          Range(1, b & ~0xFFFL, (b & ~0xFFFL) + 0xFFF, "PCI Bus 0000:0" + std::to_string(i + 2));
      text += Range(2, b, b + 7, "0000:0" + std::to_string(i + 2) + ":00.0");
    }
    text += Range(depth, b, b + 2, name);
    if (b != 0x3bc) text += Range(depth, b + 3, b + 7, name);
    text += Range(depth, b + 0x400, b + 0x402, name);
  }
  return text;
}

// A read-only file with the text, as the kernel's files are.
int Serve(const char* path, const std::string& text, int flags) {
  if ((flags & O_ACCMODE) != O_RDONLY) {
    errno = EACCES;
    return -1;
  }
  int fd = memfd_create(path, (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
  if (fd < 0) return -1;
  if (write(fd, text.data(), text.size()) != ssize_t(text.size()) || lseek(fd, 0, SEEK_SET) != 0) {
    int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace

int OpenKernelFile(const char* path, int flags) {
  if (path == nullptr) return -2;
  if (std::strcmp(path, "/proc/ioports") == 0) return Serve(path, IoportsText(), flags);
  const char* dir = "/proc/sys/dev/parport/";
  if (std::strncmp(path, dir, std::strlen(dir)) != 0) return -2;
  const std::vector<long>& bases = Options().kernelParports;
  for (size_t i = 0; i < bases.size(); i++) {
    if (std::string(dir) + "parport" + std::to_string(i) + "/base-addr" == path)
      return Serve(path, std::to_string(bases[i]) + "\t" + std::to_string(bases[i] + 0x400) + "\n",
                   flags);
  }
  errno = ENOENT;
  return -1;
}

}  // namespace shim

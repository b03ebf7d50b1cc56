// /dev/parportN served as the Linux ppdev and parport_pc drivers serve it:
// open, close and the ioctls, with the simulated camera on the first device.
//
// What the drivers do, and so what is mirrored here:
// - open registers nothing; the first PPCLAIM registers the file's device on
//   the port. PPEXCL before that asks for an exclusive registration, which
//   fails (ENXIO) when any other device is registered on the port, such as
//   lp's, or when an exclusive one is; PPEXCL after the registration is
//   EINVAL (0 if it was exclusive already). A second PPCLAIM is EINVAL.
// - Every register ioctl needs the claim (EINVAL without it); PPSETMODE and
//   PPGETMODE do not. Unknown requests are EINVAL. close releases the claim
//   and the registration the program may have left.
// - The control register is the driver's soft copy. PPWCONTROL changes only
//   bits 0..3 (STROBE, AUTOFD, INIT, SELECT). Bit 4 (the ACK interrupt) is
//   the driver's own: the port has no interrupt here, so it stays 0 whatever
//   is written. A written bit 5 turns the data lines around (data_reverse:
//   the port stops driving them and reads them as inputs) and a written 0
//   does not turn them back; only PPDATADIR or a PPFCONTROL with bit 5 in its
//   mask does. PPRCONTROL gives bits 0..3 of the soft copy.
// - A claim restores the file's control register (0x0C the first time). That
//   write leaves the strobe off, so it is not passed on to the camera: the
//   camera counts only the program's accesses.
// - With the data lines turned around the camera sees them float high (0xFF)
//   from the next data write on, and PPRDATA reads 0xFF.
// An empty port (a served device without the camera) reads status 0x7F.
#include <fcntl.h>
#include <linux/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "tests/shim/shim.h"

namespace {

constexpr uint8_t kControlLines = 0x0F;  // STROBE, AUTOFD, INIT, SELECT
constexpr uint8_t kReverse = 0x20;       // data lines are inputs
constexpr uint8_t kEmptyStatus = 0x7F;   // no device: every status pin pulled up
constexpr int kMaxPorts = 8;
constexpr int kMaxFiles = 16;

struct Port {
  bool camera = false;        // the simulated camera hangs on this one
  bool lpRegistered = false;  // another driver's device is registered
  int registered = 0;         // ppdev devices registered
  bool exclusive = false;     // an exclusive device is registered
  int owner = -1;             // the file whose device has the claim
  uint8_t data = 0;           // data register latch (the driver clears it at start)
  uint8_t ctr = 0x0C;         // control register soft copy
};

struct OpenFile {
  int fd = -1;
  int port = 0;
  bool wantsExclusive = false;  // PPEXCL seen before the registration
  bool registered = false;
  bool claimed = false;
  uint8_t savedCtr = 0x0C;  // the device's control register while not claimed
  int mode = IEEE1284_MODE_COMPAT;
};

Port ports[kMaxPorts];
OpenFile files[kMaxFiles];
bool portsRead = false;

void ReadPorts() {
  portsRead = true;
  const shim::Settings& s = shim::Options();
  for (size_t i = 0; i < s.devices.size() && i < kMaxPorts; i++) {
    ports[i].camera = i == 0;
    for (const std::string& lp : s.lpHeld) ports[i].lpRegistered |= lp == s.devices[i];
  }
}

int PortOf(const char* path) {
  if (path == nullptr) return -1;
  if (!portsRead) ReadPorts();
  const std::vector<std::string>& devices = shim::Options().devices;
  for (size_t i = 0; i < devices.size() && i < kMaxPorts; i++) {
    if (devices[i] == path) return int(i);
  }
  return -1;
}

OpenFile* FileOf(int fd) {
  if (fd < 0) return nullptr;
  for (OpenFile& f : files) {
    if (f.fd == fd) return &f;
  }
  return nullptr;
}

OpenFile* FreeFile() {
  for (OpenFile& f : files) {
    if (f.fd < 0) return &f;
  }
  return nullptr;
}

int Error(int code) {
  errno = code;
  return -1;
}

// --------------------------------------------------------- the registers --

void WriteControl(Port& p) {
  if (p.camera) shim::CameraWrite(uint16_t(shim::CameraBase() + 2), p.ctr);
}

void WriteData(Port& p, uint8_t value) {
  p.data = value;
  if (p.camera) shim::CameraWrite(shim::CameraBase(), (p.ctr & kReverse) ? 0xFF : value);
}

uint8_t ReadData(Port& p) {
  uint8_t b = p.camera ? shim::CameraRead(shim::CameraBase()) : p.data;
  return (p.ctr & kReverse) ? 0xFF : b;
}

uint8_t ReadStatus(Port& p) {
  return p.camera ? shim::CameraRead(uint16_t(shim::CameraBase() + 1)) : kEmptyStatus;
}

// parport_pc's write_control: bit 5 only ever turns the lines around.
void WriteControlRequest(Port& p, uint8_t d) {
  if (d & kReverse) p.ctr |= kReverse;
  p.ctr = uint8_t((p.ctr & ~kControlLines) | (d & kControlLines));
  WriteControl(p);
}

// parport_pc's frob_control: bit 5 in the mask sets the direction both ways.
void FrobControl(Port& p, uint8_t mask, uint8_t val) {
  if (mask & kReverse) p.ctr = uint8_t((val & kReverse) ? (p.ctr | kReverse) : (p.ctr & ~kReverse));
  mask &= kControlLines;
  val &= kControlLines;
  p.ctr = uint8_t((p.ctr & ~mask) ^ val);
  WriteControl(p);
}

// ------------------------------------------------------------- the ioctls --

int Claim(OpenFile& f) {
  Port& p = ports[f.port];
  if (f.claimed) return Error(EINVAL);  // "you've already got it"
  if (!f.registered) {
    if (p.exclusive) return Error(ENXIO);  // an exclusive device is registered
    if (f.wantsExclusive && (p.registered > 0 || p.lpRegistered)) return Error(ENXIO);
    f.registered = true;
    p.registered++;
    p.exclusive = f.wantsExclusive;
  }
  // The driver would sleep until the holder releases; no test has a holder
  // that will, so the wait is cut short.
  if (p.owner >= 0) return Error(EINTR);
  p.owner = int(&f - files);
  f.claimed = true;
  p.ctr = uint8_t(f.savedCtr & ~0x10);  // restore_state; bit 4 is not writable
  return 0;
}

void Release(OpenFile& f) {
  Port& p = ports[f.port];
  f.savedCtr = p.ctr;
  p.owner = -1;
  f.claimed = false;
}

void Unregister(OpenFile& f) {
  Port& p = ports[f.port];
  if (f.claimed) Release(f);
  if (f.registered) {
    p.registered--;
    if (f.wantsExclusive) p.exclusive = false;
    f.registered = false;
  }
}

// The request is a 32-bit number to the kernel (the system call takes an
// unsigned int), whatever the width the caller passed it in.
int Ioctl(OpenFile& f, unsigned request, void* arg) {
  Port& p = ports[f.port];
  unsigned char* byte = static_cast<unsigned char*>(arg);
  switch (request) {
    case PPCLAIM:
      return Claim(f);
    case PPEXCL:
      if (f.registered) return f.wantsExclusive ? 0 : Error(EINVAL);
      f.wantsExclusive = true;
      return 0;
    case PPSETMODE:
      std::memcpy(&f.mode, arg, sizeof f.mode);
      return 0;
    case PPGETMODE:
      std::memcpy(arg, &f.mode, sizeof f.mode);
      return 0;
  }
  if (!f.claimed) return Error(EINVAL);  // "claim the port first"
  switch (request) {
    case PPRELEASE:
      Release(f);
      return 0;
    case PPWDATA:
      WriteData(p, *byte);
      return 0;
    case PPRDATA:
      *byte = ReadData(p);
      return 0;
    case PPRSTATUS:
      *byte = ReadStatus(p);
      return 0;
    case PPWCONTROL:
      WriteControlRequest(p, *byte);
      return 0;
    case PPRCONTROL:
      *byte = p.ctr & kControlLines;
      return 0;
    case PPFCONTROL:
      FrobControl(p, byte[0], byte[1]);
      return 0;
    case PPDATADIR: {
      int reverse = 0;
      std::memcpy(&reverse, arg, sizeof reverse);
      FrobControl(p, kReverse, reverse ? kReverse : 0);
      return 0;
    }
  }
  return Error(EINVAL);
}

int OpenDevice(int port, const char* path, int flags) {
  OpenFile* slot = FreeFile();
  if (slot == nullptr) return Error(EMFILE);
  int fd = memfd_create(path, (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
  if (fd < 0) return -1;
  *slot = OpenFile{};
  slot->fd = fd;
  slot->port = port;
  return fd;
}

int RealOpen(const char* path, int flags, mode_t mode) {
  return int(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

int OpenAny(const char* path, int flags, mode_t mode) {
  int kernel = shim::OpenKernelFile(path, flags);
  if (kernel != -2) return kernel;
  int port = PortOf(path);
  if (port >= 0) return OpenDevice(port, path, flags);
  return RealOpen(path, flags, mode);
}

mode_t ModeArgument(int flags, va_list args) {
  bool takesMode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  return takesMode ? mode_t(va_arg(args, unsigned)) : 0;
}

}  // namespace

// ------------------------------------------------- what the shim exports --
//
// <sys/ioctl.h> is left out: it declares ioctl as throwing nothing, while the
// camera's clock charge (the program's own code) may end the session with an
// exception from inside the simulator, which must pass through here.

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return OpenAny(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return OpenAny(path, flags, mode);
}

__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
  return OpenAny(path, flags, 0);
}

__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) {
  return OpenAny(path, flags, 0);
}

__attribute__((visibility("default"))) int close(int fd) {
  if (OpenFile* f = FileOf(fd)) {
    Unregister(*f);
    f->fd = -1;
  }
  return int(syscall(SYS_close, fd));
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (OpenFile* f = FileOf(fd)) return Ioctl(*f, unsigned(request), arg);
  return int(syscall(SYS_ioctl, fd, request, arg));
}

}  // extern "C"

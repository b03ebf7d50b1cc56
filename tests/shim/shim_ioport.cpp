// The ioport backend's side: ioperm and iopl, and the port instructions
// themselves, served with the simulated camera behind them (x86-64 and i386:
// the same instructions, decoded from the same bytes; only the names of the
// saved registers differ).
//
// The camera's port answers at TARVO_SHIM_IOBASE, four addresses from there
// (by default at the camera's own address, as a legacy port would): an
// instruction on a granted address outside them floats (reads 0xFF, writes
// go nowhere), as on a machine whose port is elsewhere.
//
// ioperm and iopl are libc calls and are answered here, as the kernel would
// answer them: granted (TARVO_SHIM_IOPERM=grant), refused for want of
// CAP_SYS_RAWIO (refuse: EPERM, though giving access back always works), or
// not there at all (absent: ENOSYS, a kernel built without direct port I/O).
// Ranges past 65535 are EINVAL, as there.
//
// The kernel is never asked, so the process has no real port access and
// every in or out instruction traps (a general-protection fault, SIGSEGV with
// si_code SI_KERNEL). The handler decodes the instruction, serves it from the
// camera when its ports were granted, and steps over it. Any other fault, and
// an access to a port not granted, goes to the handler that was there before
// (the default one kills the process), as on a real machine.
#include <signal.h>
#include <sys/io.h>
#include <ucontext.h>

#include <cerrno>
#include <cstdint>
#include <type_traits>

#include "tests/shim/shim.h"

#if defined(__x86_64__) || defined(__i386__)

namespace {

#if defined(__x86_64__)
constexpr int kIp = REG_RIP, kAx = REG_RAX, kDx = REG_RDX;
#else
constexpr int kIp = REG_EIP, kAx = REG_EAX, kDx = REG_EDX;
#endif
// A saved register as the instructions see it: 64 or 32 bits, unsigned.
using Register = std::make_unsigned_t<greg_t>;

uint8_t granted[65536 / 8];  // one bit per port address
bool allGranted = false;     // iopl(3)
bool handlerInstalled = false;
struct sigaction previousAction;

bool Granted(unsigned port, int width) {
  for (int i = 0; i < width; i++) {
    unsigned a = port + unsigned(i);
    if (a > 0xFFFF) return false;
    if (!allGranted && (granted[a >> 3] & (1u << (a & 7))) == 0) return false;
  }
  return true;
}

// Hands the fault on: the instruction runs again under the old handler.
void PassOn() {
  sigaction(SIGSEGV, &previousAction, nullptr);
  handlerInstalled = false;
}

// The camera's address for an I/O address, or -1 where the camera's port
// is not.
int CameraAddress(unsigned port) {
  const long base = shim::Options().ioBase;
  const unsigned camera = shim::CameraBase();
  const unsigned io = base < 0 ? camera : unsigned(base);
  return port >= io && port < io + 4 ? int(camera + (port - io)) : -1;
}

// One emulated out of `width` bytes (1, 2 or 4), a word at a time where the
// camera's port is: its registers take words, and a byte keeps the latch of
// the one above.
void Out(unsigned port, int width, Register value) {
  for (int i = 0; i < width; i += 2) {
    const int at = CameraAddress(port + unsigned(i));
    const uint16_t word = uint16_t(value >> (8 * i));
    if (at < 0) continue;
    if (width == 1) {
      shim::CameraWrite(uint16_t(at),
                        uint16_t((word & 0xFF) | shim::CameraLatch(uint16_t(at + 1)) << 8));
    } else {
      shim::CameraWrite(uint16_t(at), word);
    }
  }
}

Register In(unsigned port, int width) {
  Register value = 0;
  for (int i = 0; i < width; i++) {
    const int at = CameraAddress(port + unsigned(i));
    const Register b = at < 0 ? 0xFF : shim::CameraRead(uint16_t(at));
    value |= b << (8 * i);
  }
  return value;
}

void OnFault(int, siginfo_t* info, void* context) {
  if (info->si_code != SI_KERNEL) return PassOn();  // a memory fault, not a port instruction
  greg_t* r = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  const uint8_t* ip = reinterpret_cast<const uint8_t*>(uintptr_t(Register(r[kIp])));
  int length = 0;
  int width = 4;
  if (ip[0] == 0x66) {
    width = 2;
    length = 1;
  }
  const uint8_t op = ip[length++];
  if (op < 0xE4 || (op > 0xE7 && op < 0xEC) || op > 0xEF) return PassOn();
  if ((op & 1) == 0) width = 1;
  const bool immediate = op < 0xEC;
  const bool in = (op & 2) == 0;
  const unsigned port = immediate ? ip[length++] : unsigned(Register(r[kDx]) & 0xFFFF);
  if (!Granted(port, width)) return PassOn();
  Register ax = Register(r[kAx]);
  if (in) {
    const Register v = In(port, width);
    if (width == 1) ax = (ax & ~Register(0xFF)) | v;
    if (width == 2) ax = (ax & ~Register(0xFFFF)) | v;
    if (width == 4) ax = v;  // on x86-64 a 32-bit result clears the upper half
    r[kAx] = greg_t(ax);
  } else {
    Out(port, width, ax);
  }
  r[kIp] = greg_t(Register(r[kIp]) + Register(length));
}

void InstallHandler() {
  if (handlerInstalled) return;
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &previousAction);
  handlerInstalled = true;
}

// The kernel's checks before it would change the permission bitmap.
int Refusal(bool raising) {
  const std::string& mode = shim::Options().ioperm;
  if (mode == "absent") return ENOSYS;
  if (mode == "refuse" && raising) return EPERM;
  return 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int ioperm(unsigned long from, unsigned long num,
                                                  int turnOn) noexcept {
  if (int e = Refusal(turnOn != 0)) {
    errno = e;
    return -1;
  }
  if (from + num > 65536 || from + num < from) {
    errno = EINVAL;
    return -1;
  }
  for (unsigned long a = from; a < from + num; a++) {
    if (turnOn)
      granted[a >> 3] = uint8_t(granted[a >> 3] | 1u << (a & 7));
    else
      granted[a >> 3] = uint8_t(granted[a >> 3] & ~(1u << (a & 7)));
  }
  if (turnOn) InstallHandler();
  return 0;
}

__attribute__((visibility("default"))) int iopl(int level) noexcept {
  if (level < 0 || level > 3) {
    errno = EINVAL;
    return -1;
  }
  if (int e = Refusal(level > 0)) {
    errno = e;
    return -1;
  }
  allGranted = level == 3;
  if (allGranted) InstallHandler();
  return 0;
}

}  // extern "C"

#endif  // __x86_64__ || __i386__

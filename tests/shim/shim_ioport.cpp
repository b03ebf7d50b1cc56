// The ioport backend's side: ioperm and iopl, and the port instructions
// themselves, served with the simulated camera behind them (x86-64 only).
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

#include "tests/shim/shim.h"

#if defined(__x86_64__)

namespace {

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

// One emulated out of `width` bytes.
void Out(unsigned port, int width, uint64_t value) {
  if (width == 1) {
    // The camera's registers take words: the byte above keeps its latch.
    uint16_t above = shim::CameraLatch(uint16_t(port + 1));
    shim::CameraWrite(uint16_t(port), uint16_t((value & 0xFF) | above << 8));
  } else {
    shim::CameraWrite(uint16_t(port), uint16_t(value));
    if (width == 4) shim::CameraWrite(uint16_t(port + 2), uint16_t(value >> 16));
  }
}

uint64_t In(unsigned port, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; i++)
    value |= uint64_t(shim::CameraRead(uint16_t(port + i))) << (8 * i);
  return value;
}

void OnFault(int, siginfo_t* info, void* context) {
  if (info->si_code != SI_KERNEL) return PassOn();  // a memory fault, not a port instruction
  greg_t* r = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  const uint8_t* ip = reinterpret_cast<const uint8_t*>(r[REG_RIP]);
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
  const unsigned port = immediate ? ip[length++] : unsigned(r[REG_RDX] & 0xFFFF);
  if (!Granted(port, width)) return PassOn();
  uint64_t rax = uint64_t(r[REG_RAX]);
  if (in) {
    uint64_t v = In(port, width);
    if (width == 1) rax = (rax & ~0xFFull) | v;
    if (width == 2) rax = (rax & ~0xFFFFull) | v;
    if (width == 4) rax = v;  // a 32-bit result clears the upper half
    r[REG_RAX] = greg_t(rax);
  } else {
    Out(port, width, rax);
  }
  r[REG_RIP] += length;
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

#endif  // __x86_64__

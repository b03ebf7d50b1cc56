// The shim's settings, its simulated camera on the program's clock, and the
// trace of the camera's port accesses.
//
// The clock: the simulator takes its time from a function the port registry
// hands it; in the program that is HostMillis (the virtual clock of headless
// runs, the real one in the window). The executables export it and
// HostChargeMicros, which charges the time the accesses take; the camera here
// reads and charges the same clock through them, so a session through the
// shim sees the same times as one with the simulator inside the program.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "sim/sim.h"
#include "tests/shim/shim.h"

namespace shim {

namespace {

std::vector<std::string> SplitList(const char* text) {
  std::vector<std::string> items;
  std::string s = text != nullptr ? text : "";
  size_t start = 0;
  while (start < s.size()) {
    size_t comma = s.find(',', start);
    if (comma == std::string::npos) comma = s.size();
    if (comma > start) items.push_back(s.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

// An I/O address, decimal or 0x hexadecimal, from 0 to 0xFFFC.
long ParseAddress(const std::string& text, const char* variable) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || value < 0 || value > 0xFFFC)
    Fail(std::string(variable) + ": not an I/O address: \"" + text + "\"");
  return value;
}

Settings ReadSettings() {
  Settings s;
  const char* devices = std::getenv("TARVO_SHIM_PARPORTS");
  s.devices = SplitList(devices != nullptr ? devices : "/dev/parport0");
  s.lpHeld = SplitList(std::getenv("TARVO_SHIM_LP"));
  if (const char* sim = std::getenv("TARVO_SHIM_SIM")) s.simOptions = sim;
  if (const char* io = std::getenv("TARVO_SHIM_IOPERM")) s.ioperm = io;
  if (s.ioperm != "grant" && s.ioperm != "refuse" && s.ioperm != "absent")
    Fail("TARVO_SHIM_IOPERM: grant, refuse or absent, not \"" + s.ioperm + "\"");
  if (const char* io = std::getenv("TARVO_SHIM_IOBASE")) {
    s.ioBase = ParseAddress(io, "TARVO_SHIM_IOBASE");
  }
  for (const std::string& base : SplitList(std::getenv("TARVO_SHIM_KERNEL_PARPORTS")))
    s.kernelParports.push_back(ParseAddress(base, "TARVO_SHIM_KERNEL_PARPORTS"));
  if (const char* trace = std::getenv("TARVO_SHIM_TRACE")) s.tracePath = trace;
  if (const char* lines = std::getenv("TARVO_SHIM_TRACE_LINES")) s.traceLines = std::atol(lines);
  return s;
}

// ---------------------------------------------------------------- trace --

struct Trace {
  FILE* file = nullptr;
  uint64_t reads = 0;
  uint64_t writes = 0;
  uint64_t hash = 14695981039346656037ull;  // FNV-1a over every access
  bool open = false;
};
Trace trace;

void Mix(uint64_t word) {
  for (int i = 0; i < 8; i++) {
    trace.hash ^= (word >> (8 * i)) & 0xFF;
    trace.hash *= 1099511628211ull;
  }
}

void Record(bool write, uint16_t address, uint16_t value) {
  if (!trace.open) return;
  uint64_t n = trace.reads + trace.writes;
  (write ? trace.writes : trace.reads)++;
  Mix((write ? 1ull << 32 : 0) | uint64_t(address) << 16 | value);
  if (trace.file != nullptr && n < uint64_t(Options().traceLines)) {
    std::fprintf(trace.file, "%c %u %02X\n", write ? 'W' : 'R', address, value);
  }
}

// The summary goes out when the process ends normally (the program returns
// from main or calls exit).
__attribute__((destructor)) void WriteSummary() {
  if (trace.file == nullptr) return;
  std::fprintf(trace.file, "accesses %llu reads %llu writes %llu fnv1a %016llx\n",
               static_cast<unsigned long long>(trace.reads + trace.writes),
               static_cast<unsigned long long>(trace.reads),
               static_cast<unsigned long long>(trace.writes),
               static_cast<unsigned long long>(trace.hash));
  std::fclose(trace.file);
  trace.file = nullptr;
}

// --------------------------------------------------------------- camera --

bool cameraStarted = false;

uint64_t RealMillis() {
  static const auto start = std::chrono::steady_clock::now();
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count());
}

void StartCamera() {
  cameraStarted = true;
  // A program without that clock (the INDI driver, which runs in real time)
  // gives the camera real milliseconds.
  void* clock = dlsym(RTLD_DEFAULT, "_Z10HostMillisv");
  simClock = clock != nullptr ? reinterpret_cast<uint64_t (*)()>(clock) : RealMillis;
  // The time the accesses take (speed=port) goes to the program's clock as
  // it does with the simulator inside the program.
  simCharge = reinterpret_cast<void (*)(uint32_t)>(dlsym(RTLD_DEFAULT, "_Z16HostChargeMicrosj"));
  std::string error;
  if (!SimStart(Options().simOptions, error)) Fail("TARVO_SHIM_SIM: " + error);
  const std::string& path = Options().tracePath;
  if (!path.empty()) {
    trace.file = std::fopen(path.c_str(), "w");
    if (trace.file == nullptr) Fail("TARVO_SHIM_TRACE: cannot write " + path);
  }
  trace.open = true;
}

inline void EnsureCamera() {
  if (!cameraStarted) StartCamera();
}

}  // namespace

const Settings& Options() {
  static const Settings settings = ReadSettings();
  return settings;
}

void Fail(const std::string& why) {
  std::fprintf(stderr, "tarvo parport shim: %s\n", why.c_str());
  std::fflush(stderr);
  _exit(99);
}

void CameraWrite(uint16_t address, uint16_t value) {
  EnsureCamera();
  Record(true, address, value);
  SimOutW(address, value);
}

uint8_t CameraRead(uint16_t address) {
  EnsureCamera();
  uint8_t b = SimInB(address);
  Record(false, address, b);
  return b;
}

uint16_t CameraBase() {
  EnsureCamera();
  return sim.settings.port;
}

uint8_t CameraLatch(uint16_t address) {
  EnsureCamera();
  if (address == sim.settings.port) return sim.lines.dataLatch;
  if (address == sim.settings.port + 2) return sim.lines.controlLatch;
  return 0;
}

}  // namespace shim

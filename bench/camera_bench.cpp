// Benchmarks of the camera link against the simulated camera: a full-frame
// (294 lines of 712 samples) and a binned (320 samples) readout through the
// line protocol as fast as the host can (speed=fast), with the port accesses
// per sample pair (the protocol needs at least 18: six waits of one read, six
// readings, six strobe writes); the full-frame readout at the printer port's
// speed (speed=port), headless on the virtual clock and in the window (run it
// under xvfb-run) in real time; one status exchange of the main loop and one
// camera reset.
#include <benchmark/benchmark.h>

#include "camera/camera.h"
#include "core/state.h"
#include "core/variant.h"
#include "host/session.h"
#include "panels/panels.h"
#include "platform/platform.h"
#include "sim/sim.h"

namespace {

int DetectBenchDisplay() {
  return 2;
}

void StartCameraSession(const std::string& camera, bool graphics, bool window = false) {
  if (window)
    HostStart({"--camera", camera});
  else
    HostStart({"--headless", "--camera", camera});
  state = State{};
  state.config.portBase = 888;
  if (!graphics) return;
  int driver = kDriverVga;
  int mode = kVgaHi;
  if (!variant.sixteenColours) {
    InstallUserDriver(variant.userDriverName, DetectBenchDisplay);
    driver = kDetect;
    mode = 0;
  }
  InitGraph(driver, mode, "");
}

// One readout after another: exposure start and end, then 294 lines.
void Readout(benchmark::State& st, bool binned, const std::string& camera) {
  const int width = binned ? kSimBinnedWidth : kSimFullWidth;
  CameraLink& link = state.camera.link;
  SendValue(link, binned ? 17 : 16);
  uint64_t pairAccesses = 0;
  uint64_t pairs = 0;
  uint64_t accesses = 0;
  uint64_t virtualMs = 0;
  uint16_t a = 0, b = 0;
  for (auto _ : st) {
    uint64_t startAccesses = sim.reads + sim.writes;
    uint64_t startMs = HostMillis();
    CameraStartExposure(link);
    CameraEndExposure(link);
    for (int line = 0; line < kSimLines; line++) {
      SendCommand(link, 4);
      SendCommand(link, 1);
      uint64_t before = sim.reads + sim.writes;
      for (int i = 0; i < width; i += 2) ReadPixelPair(link, a, b);
      pairAccesses += sim.reads + sim.writes - before;
      pairs += width / 2;
    }
    accesses += sim.reads + sim.writes - startAccesses;
    virtualMs += HostMillis() - startMs;
    benchmark::DoNotOptimize(a + b);
  }
  double n = double(st.iterations());
  st.counters["frames/s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  st.counters["accesses/pair"] = double(pairAccesses) / double(pairs);
  st.counters["minimum/pair"] = 18;
  st.counters["accesses/frame"] = double(accesses) / n;
  if (camera.find("speed=fast") == std::string::npos)
    st.counters["clock_ms/frame"] = double(virtualMs) / n;
  HostStop();
}

void BM_FullFrameReadout(benchmark::State& st) {
  StartCameraSession("sim:speed=fast", false);
  Readout(st, false, "sim:speed=fast");
}
BENCHMARK(BM_FullFrameReadout)->Unit(benchmark::kMillisecond);

void BM_BinnedReadout(benchmark::State& st) {
  StartCameraSession("sim:speed=fast", false);
  Readout(st, true, "sim:speed=fast");
}
BENCHMARK(BM_BinnedReadout)->Unit(benchmark::kMillisecond);

// Headless at the port's speed: the CPU a readout costs and the virtual time
// it takes (a few frames: the clock's 10 minutes without a script are far).
void BM_FullFrameReadoutAtPortSpeed(benchmark::State& st) {
  StartCameraSession("sim:speed=port", false);
  Readout(st, false, "sim:speed=port");
}
BENCHMARK(BM_FullFrameReadoutAtPortSpeed)->Iterations(5)->Unit(benchmark::kMillisecond);

// In the window at the port's speed: real time and CPU of a readout (the
// simulator sleeps while it is ahead of the port's time). Needs a display.
void BM_FullFrameReadoutInTheWindow(benchmark::State& st) {
  StartCameraSession("sim:speed=port", true, true);
  if (GraphResult() != 0) {
    HostStop();
    st.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  Readout(st, false, "sim:speed=port");
}
BENCHMARK(BM_FullFrameReadoutInTheWindow)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_StatusExchange(benchmark::State& st) {
  StartCameraSession("sim:speed=fast", true);
  uint64_t accesses = 0;
  for (auto _ : st) {
    uint64_t before = sim.reads + sim.writes;
    PollCameraStatus();
    accesses += sim.reads + sim.writes - before;
  }
  st.counters["accesses"] = double(accesses) / double(st.iterations());
  HostStop();
}
BENCHMARK(BM_StatusExchange)->Unit(benchmark::kMicrosecond);

void BM_ResetCamera(benchmark::State& st) {
  StartCameraSession("sim:speed=fast", true);
  for (auto _ : st) {
    ResetCamera();
    if (!state.camera.link.connected) st.SkipWithError("no camera");
  }
  HostStop();
}
BENCHMARK(BM_ResetCamera)->Unit(benchmark::kMicrosecond);

}  // namespace

// Benchmarks of the camera link against the simulated camera: a full-frame
// (294 lines of 712 samples) and a binned (320 samples) readout through the
// line protocol, with the port accesses per sample pair (the protocol needs
// at least 18: six waits of one read, six readings, six strobe writes), and
// one status exchange of the main loop.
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

void StartCameraSession(const std::string& camera, bool graphics) {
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

void Readout(benchmark::State& st, bool binned) {
  StartCameraSession("sim", false);
  const int width = binned ? kSimBinnedWidth : kSimFullWidth;
  CameraLink& link = state.camera.link;
  SendValue(link, binned ? 17 : 16);
  uint64_t pairAccesses = 0;
  uint64_t pairs = 0;
  uint16_t a = 0, b = 0;
  for (auto _ : st) {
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
    benchmark::DoNotOptimize(a + b);
  }
  st.counters["frames/s"] =
      benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
  st.counters["accesses/pair"] = double(pairAccesses) / double(pairs);
  st.counters["minimum/pair"] = 18;
  HostStop();
}

void BM_FullFrameReadout(benchmark::State& st) {
  Readout(st, false);
}
BENCHMARK(BM_FullFrameReadout)->Unit(benchmark::kMillisecond);

void BM_BinnedReadout(benchmark::State& st) {
  Readout(st, true);
}
BENCHMARK(BM_BinnedReadout)->Unit(benchmark::kMillisecond);

void BM_StatusExchange(benchmark::State& st) {
  StartCameraSession("sim", true);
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
  StartCameraSession("sim", true);
  for (auto _ : st) {
    ResetCamera();
    if (!state.camera.link.connected) st.SkipWithError("no camera");
  }
  HostStop();
}
BENCHMARK(BM_ResetCamera)->Unit(benchmark::kMicrosecond);

}  // namespace

// Benchmarks of the acquisition: one exposure end to end at 0 s with dark
// frame and flat field switched on (binned and full frame, and full frame in
// the window against headless), writing a full image file, and a 99-picture
// series at an interval of 1 s in virtual time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "acquire/acquire.h"
#include "astro/astro.h"
#include "camera/camera.h"
#include "core/state.h"
#include "core/variant.h"
#include "display/display.h"
#include "files/files.h"
#include "host/session.h"
#include "panels/panels.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "ui/ui.h"

namespace {

std::string benchDirectory;

// Writes a calibration file of constant floats for the current binning.
void WriteConstantFile(const std::string& path, float value) {
  int n = SamplesPerRow();
  std::vector<float> row(n, value);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::vector<uint8_t> header(512, 0);
  int32_t perRow = n;
  std::memcpy(header.data(), &perRow, 4);
  std::fwrite(header.data(), 1, header.size(), f);
  for (int r = 0; r < kImageRows; ++r) std::fwrite(row.data(), 4, n, f);
  std::fclose(f);
}

// The simulated camera at the host's speed (speed=fast): these figures are the
// program's own work, not the 1 µs a port access of the cable.
const std::vector<std::string> kHeadlessOptions = {
    "--headless", "--camera", "sim:seed=1,speed=fast",
    "--no-mouse", "--clock",  "1998-06-05 21:30:15"};

// A session with the simulated camera and the program's start-up state, in a
// fresh directory: headless unless options say otherwise. script feeds the
// keyboard.
void StartSession(bool binning, const std::string& script,
                  const std::vector<std::string>& options = kHeadlessOptions) {
  char pattern[] = "/tmp/tarvo_acquire_bench_XXXXXX";
  benchDirectory = std::string(mkdtemp(pattern)) + "/";
  std::filesystem::current_path(benchDirectory);
  state = State{};
  HostStart(options, script);
  SetDefaultConfig();
  state.shell.configDirectory = benchDirectory;
  state.config.binningOn = binning;
  state.config.integrationTime = 0;
  StartGraphics();
  SetTextStyle(0, 0, 1);
  state.display.displayLut = static_cast<int16_t*>(HeapGetMem(kLutBytes));
  BuildLut(state.display.displayLut, 0, 4095, variant.lutFrom, variant.lutTo);
  for (int r = 1; r <= kImageRows; ++r)
    state.image.imageRows[r] = static_cast<int16_t*>(HeapGetMem(kRowBytes));
  state.shell.startDirectory.Assign(benchDirectory);
  state.shell.workDirectory.Assign(benchDirectory);
  DrawTitlePanel();
  if (InitPointer()) ShowPointer();
  ResetCamera();
  PollCameraStatus();
}

void StopSession() {
  HeapFreeMem(state.display.displayLut, kLutBytes);
  for (int r = 1; r <= kImageRows; ++r) HeapFreeMem(state.image.imageRows[r], kRowBytes);
  state = State{};
  HostStop();
  std::filesystem::current_path("/tmp");
  std::filesystem::remove_all(benchDirectory);
}

// Far-away last script line: the virtual clock never runs out of script.
const char* kLongScript = "wait 1000000000\nkey #255\n";

void BM_ExposeWithDarkAndFlat(benchmark::State& s) {
  bool binning = s.range(0) != 0;
  StartSession(binning, kLongScript);
  WriteConstantFile(benchDirectory + "DARK.AST", 0.01f);
  WriteConstantFile(benchDirectory + "FLAT.AST", 0.5f);
  state.config.darkFrameOn = true;
  state.config.darkFrameFile = CountedString<12>("DARK.AST");
  state.config.flatFieldOn = true;
  state.config.flatFieldFile = CountedString<12>("FLAT.AST");
  for (auto _ : s) ExposeImage();
  s.SetLabel(binning ? "320 x 290" : "712 x 290");
  StopSession();
}
BENCHMARK(BM_ExposeWithDarkAndFlat)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same full-frame exposure as a user sees it, with the mouse present:
// headless (0) and in the SDL2 window at scale 2 (1), in wall time. The
// window needs a display: run the benchmarks under xvfb-run.
void BM_ExposeInBackend(benchmark::State& s) {
  const bool window = s.range(0) != 0;
  if (window && std::getenv("DISPLAY") == nullptr) {
    s.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  const std::string camera = "sim:seed=1,speed=fast";
  std::vector<std::string> options = {"--camera", camera, "--scale", "2"};
  if (!window) options = {"--headless", "--camera", camera, "--clock", "1998-06-05 21:30:15"};
  StartSession(false, kLongScript, options);
  WriteConstantFile(benchDirectory + "DARK.AST", 0.01f);
  WriteConstantFile(benchDirectory + "FLAT.AST", 0.5f);
  state.config.darkFrameOn = true;
  state.config.darkFrameFile = CountedString<12>("DARK.AST");
  state.config.flatFieldOn = true;
  state.config.flatFieldFile = CountedString<12>("FLAT.AST");
  for (auto _ : s) ExposeImage();
  s.SetLabel(window ? "window" : "headless");
  StopSession();
}
BENCHMARK(BM_ExposeInBackend)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteSeriesFileFull(benchmark::State& s) {
  StartSession(false, kLongScript);
  ExposeImage();
  ClockReading reading = ReadClock();
  for (auto _ : s) {
    DosFile& file = state.acquire.dataFile;
    DosCreate(file, benchDirectory + "FULL.AST");
    FillImageHeader(reading, 1, 0);
    WriteImageRows(file);
    DosClose(file);
  }
  StopSession();
}
BENCHMARK(BM_WriteSeriesFileFull)->Unit(benchmark::kMillisecond);

void BM_Series99AtOneSecond(benchmark::State& s) {
  for (auto _ : s) {
    s.PauseTiming();
    StartSession(true, "type BENCH\nkey Enter\ntype 99\nkey Enter\ntype 1\nkey Enter\n");
    s.ResumeTiming();
    RecordSeries();
    s.PauseTiming();
    s.counters["virtual_s"] = HostMillis() / 1000.0;
    StopSession();
    s.ResumeTiming();
  }
}
BENCHMARK(BM_Series99AtOneSecond)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

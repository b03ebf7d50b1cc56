// The whole program headless: start-up to the end, and 1000 main-loop passes
// (100 virtual seconds at one pass per 100 ms) with the simulated camera's
// status exchange in every pass.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/session.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

// A scratch directory holding the palettes, entered for the run.
struct Scratch {
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "tarvo_bench_shell";
  Scratch() {
    std::filesystem::create_directories(dir);
    for (const char* name : {"STANDARD.PAL", "256GRAYS.PAL"})
      std::filesystem::copy_file(std::filesystem::path(TARVO_DATA_DIR) / name, dir / name,
                                 std::filesystem::copy_options::overwrite_existing);
    std::filesystem::current_path(dir);
  }
  ~Scratch() {
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }
};

int RunScript(const std::string& script) {
  { std::ofstream("bench.script") << script; }
  std::vector<std::string> args = {"TRSVGA16", "--headless", "--script", "bench.script",
                                   "--camera", "sim:seed=1", "--clock",  "2024-01-15 21:30:00"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // The console lines of the run are not part of the measurement.
  std::fflush(stdout);
  const int savedOut = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  int code = HostMain(static_cast<int>(argv.size()), argv.data(), ProgramMain);
  std::fflush(stdout);
  dup2(savedOut, 1);
  close(savedOut);
  close(null);
  return code;
}

void BM_StartUpAndExit(benchmark::State& s) {
  Scratch scratch;
  for (auto _ : s) benchmark::DoNotOptimize(RunScript("key X\n"));
}
BENCHMARK(BM_StartUpAndExit)->Unit(benchmark::kMillisecond);

void BM_ThousandMainLoopPasses(benchmark::State& s) {
  Scratch scratch;
  for (auto _ : s) benchmark::DoNotOptimize(RunScript("wait 100000\nkey X\n"));
  s.counters["passes"] = 1000;
}
BENCHMARK(BM_ThousandMainLoopPasses)->Unit(benchmark::kMillisecond);

}  // namespace

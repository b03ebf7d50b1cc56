// Benchmarks of the toolkit: a pointer update without movement (the main
// loop's and every wait loop's steady state) and opening and closing the
// largest dialog box with the pixels saved on the heap and in the box file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/state.h"
#include "core/variant.h"
#include "host/session.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace {

int DetectBenchDisplay() {
  return 2;
}

void StartBenchSession(const std::vector<std::string>& extra) {
  std::vector<std::string> options = {"--headless", "--camera", "none"};
  options.insert(options.end(), extra.begin(), extra.end());
  HostStart(options);  // no script: nothing ends the session early
  state = State{};
  int driver = kDriverVga;
  int mode = kVgaHi;
  if (!variant.sixteenColours) {
    InstallUserDriver(variant.userDriverName, DetectBenchDisplay);
    driver = kDetect;
    mode = 0;
  }
  InitGraph(driver, mode, "");
  std::string dir = std::filesystem::temp_directory_path().string() + "/";
  state.shell.startDirectory.Assign(dir);
  state.shell.workDirectory = state.shell.startDirectory;
}

void BM_UpdatePointerWithoutMovement(benchmark::State& st) {
  StartBenchSession({});
  InitPointer();
  Delay(50);
  ShowPointer();
  for (auto _ : st) UpdatePointer();
  HostStop();
}
// Every mouse poll advances the virtual clock by 1 ms and a headless session
// ends after ten idle virtual minutes: a fixed count stays well inside that.
BENCHMARK(BM_UpdatePointerWithoutMovement)->Iterations(200000);

void OpenCloseLargestBox(benchmark::State& st, const std::vector<std::string>& options,
                         char wantMode) {
  StartBenchSession(options);
  for (auto _ : st) {
    BoxSave save = OpenBox(250, 200, 302, 122, 'S');
    if (save.saveMode != wantMode) st.SkipWithError("unexpected save mode");
    CloseBox(250, 200, 302, 122, save, 'S');
  }
  HostStop();
}

void BM_OpenCloseLargestBoxHeap(benchmark::State& st) {
  OpenCloseLargestBox(st, {}, 'M');
}
BENCHMARK(BM_OpenCloseLargestBoxHeap);

void BM_OpenCloseLargestBoxFile(benchmark::State& st) {
  OpenCloseLargestBox(st, {"--heap", "1000"}, 'F');
}
BENCHMARK(BM_OpenCloseLargestBoxFile);

}  // namespace

// Benchmarks of the files: a configuration round trip (read and write of the
// 607-byte record) and the writing of a full-resolution image file.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/state.h"
#include "files/files.h"
#include "host/session.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

// A headless session in a fresh directory, with the rows of a picture.
struct FilesBenchSession {
  std::string dir;
  // The working directory from before the session, which the destructor goes back to.
  std::filesystem::path old;
  // Owns the samples: state.image.imageRows points into these vectors, so they must not be resized
  // or reassigned while a benchmark uses the session.
  std::vector<std::vector<int16_t>> rows;
  FilesBenchSession() {
    char pattern[] = "/tmp/tarvo_files_bench_XXXXXX";
    dir = std::string(mkdtemp(pattern)) + "/";
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    HostStart({"--headless", "--camera", "none", "--no-mouse"});
    state = State{};
    SetDefaultConfig();
    state.shell.startDirectory.Assign(dir);
    state.shell.workDirectory.Assign(dir);
    state.shell.configDirectory = dir;
    // Picture rows count from 1, so one extra row is allocated and row 0 is not linked to the
    // state.
    rows.assign(kImageRows + 1, std::vector<int16_t>(kRowSamples, 0));
    for (int r = 1; r <= kImageRows; ++r) {
      // The remainder keeps samples within 0 to 4095: row 1 starts at 13, while row 290, column
      // 711 gives 4481 and wraps to 385.
      for (int c = 0; c < kRowSamples; ++c) rows[r][c] = static_cast<int16_t>((r * 13 + c) % 4096);
      state.image.imageRows[r] = rows[r].data();
    }
  }
  ~FilesBenchSession() {
    HostStop();
    // Go back before deleting, so that the process does not sit in a removed directory.
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }
};

void BM_ConfigRoundTrip(benchmark::State& bench) {
  FilesBenchSession session;
  // Each timed pass reads before it writes, so the first one needs this file.
  WriteConfig();
  for (auto _ : bench) {
    ReadConfig();
    WriteConfig();
  }
}
BENCHMARK(BM_ConfigRoundTrip);

void BM_WriteFullImageFile(benchmark::State& bench) {
  FilesBenchSession session;
  state.config.binningOn = false;
  const ClockReading reading{1998, 6, 5, 5, 21, 30, 15};
  for (auto _ : bench) {
    DosFile file;
    if (DosCreate(file, session.dir + "FULL.AST") != 0) bench.SkipWithError("create failed");
    FillImageHeader(reading, 1, 0);
    WriteImageRows(file);
    DosClose(file);
  }
  // A 512-byte header plus 290 rows of 712 four-byte samples: 512 + 825920 = 826432.
  bench.SetBytesProcessed(bench.iterations() * 826432);
}
BENCHMARK(BM_WriteFullImageFile);

}  // namespace

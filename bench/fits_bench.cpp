// Benchmark of tarvo2fits: converting a series of 99 pictures (the longest
// series the program records) in one run, binned and unbinned, with and
// without the PNG preview.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/fits_convert.h"

namespace {

// Stores v low byte first whatever the host's byte order: 290 (hex 122) becomes 22 01 00 00. There
// is no bounds check, so b must already reach offset + 4.
void PutI32(std::vector<uint8_t>& b, int offset, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[offset + i] = uint8_t(u >> (8 * i));
}

// Stores the bit pattern of f, not its converted value: 1.0f is written as 00 00 80 3F.
void PutF32(std::vector<uint8_t>& b, int offset, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  PutI32(b, offset, static_cast<int32_t>(u));
}

// Series picture k of 99 with n samples per row, as the program writes it.
std::vector<uint8_t> SeriesPicture(int n, int k) {
  std::vector<uint8_t> b(512 + size_t(290) * 4 * n, 0);
  PutI32(b, 0, n);
  PutI32(b, 4, 290);
  PutF32(b, 24, float((2024 * 16 + 1) * 32 + 15));
  PutF32(b, 28, float(77400 + 10 * k));
  PutF32(b, 32, 20000.0f);
  // Floats of this size lie 0.25 apart, so the half is kept exactly.
  PutF32(b, 36, 2460325.5f);
  PutI32(b, 40, k);
  PutI32(b, 44, 99);
  PutF32(b, 76, -36000.0f);
  PutF32(b, 80, 192960.0f);
  PutI32(b, 112, n == 320 ? 65 : 1);
  PutF32(b, 120, 5.0f);
  PutF32(b, 128, -20.0f);
  // The second half of the header is blanks instead of zeros and ends at byte 511, just before the
  // samples.
  std::memset(b.data() + 256, ' ', 256);
  for (int r = 0; r < 290; ++r)
    for (int c = 0; c < n; ++c)
      PutF32(b, 512 + (r * n + c) * 4, float((r * 31 + c * 7 + k) % 4096) / 4096.0f);
  return b;
}

// The 99 inputs are written once, before timing starts. Each iteration then passes the same
// argument list, options first and pictures in order 1 to 99, to a single conversion run.
void BM_ConvertSeriesOf99(benchmark::State& bench) {
  const int n = int(bench.range(0));
  const bool png = bench.range(1) != 0;
  char pattern[] = "/tmp/tarvo_fits_bench_XXXXXX";
  const std::string dir = std::string(mkdtemp(pattern)) + "/";
  std::filesystem::create_directory(dir + "out");
  std::vector<std::string> args = {"--quiet", "--tz", "1", "--outdir", dir + "out"};
  if (png) args.push_back("--png");
  for (int k = 1; k <= 99; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "SM%d.AST", k);
    const std::vector<uint8_t> bytes = SeriesPicture(n, k);
    FILE* f = std::fopen((dir + name).c_str(), "wb");
    if (!f) {
      bench.SkipWithError("cannot write the series");
      return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    args.push_back(dir + name);
  }
  for (auto _ : bench) {
    if (RunFitsExport(args) != 0) {
      bench.SkipWithError("conversion failed");
      break;
    }
  }
  // The rates count input, not output: 99 pictures an iteration, each 371712 bytes at 320 samples
  // per row or 826432 at 712.
  bench.SetItemsProcessed(bench.iterations() * 99);
  bench.SetBytesProcessed(bench.iterations() * 99 * (512 + int64_t(290) * 4 * n));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ConvertSeriesOf99)
    ->ArgsProduct({{320, 712}, {0, 1}})
    ->ArgNames({"N", "png"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

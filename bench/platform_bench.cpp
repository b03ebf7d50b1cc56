// Platform benchmarks: text of the 8 x 8 font at sizes 1 and 2, the
// horizontal line fills every bar and box uses, general lines, image copies.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/session.h"
#include "platform/platform.h"

namespace {

// Given to InstallUserDriver as the detection function, so the mode is the fixed value 2 and does
// not depend on the machine.
int Mode2() {
  return 2;
}

// The host must be started and the driver installed before InitGraph is asked to detect one. Each
// benchmark ends the session itself with HostStop.
void StartHeadlessGraphics() {
  HostStart({"--headless", "--camera", "none"});
  InstallUserDriver("SVGA256", Mode2);
  int driver = kDetect, mode = 0;
  InitGraph(driver, mode, "");
}

void BM_OutTextSize1(benchmark::State& s) {
  StartHeadlessGraphics();
  const std::string line = Cp("Integrationszeit:   1.000 Sek.  Kühlung ein");
  SetTextStyle(0, 0, 1);
  for (auto _ : s) {
    OutTextXY(10, 100, line);
    // Makes the compiler treat memory as observed, so that pixel writes are not dropped as unused.
    benchmark::ClobberMemory();
  }
  // Items are the bytes of the string, so the rate does not depend on its length alone.
  s.SetItemsProcessed(int64_t(s.iterations()) * int64_t(line.size()));
  HostStop();
}
BENCHMARK(BM_OutTextSize1);

void BM_OutTextSize2(benchmark::State& s) {
  StartHeadlessGraphics();
  const std::string line = "T a r v o 1 6 ( S C )";
  SetTextStyle(0, 0, 2);
  for (auto _ : s) {
    OutTextXY(140, 8, line);
    benchmark::ClobberMemory();
  }
  s.SetItemsProcessed(int64_t(s.iterations()) * int64_t(line.size()));
  HostStop();
}
BENCHMARK(BM_OutTextSize2);

// A full-screen fill, one horizontal line per row.
void BM_FillScreenWithLines(benchmark::State& s) {
  StartHeadlessGraphics();
  for (auto _ : s) {
    SetColor(int(s.iterations() & 255));
    for (int y = 0; y < 480; ++y) Line(0, y, 639, y);
    benchmark::ClobberMemory();
  }
  // One item is one line of 640 pixels; a pass covers rows 0 to 479.
  s.SetItemsProcessed(int64_t(s.iterations()) * 480);
  HostStop();
}
BENCHMARK(BM_FillScreenWithLines);

void BM_DiagonalLines(benchmark::State& s) {
  StartHeadlessGraphics();
  for (auto _ : s) {
    // Each line ends at the mirrored column: 0 runs to 639, 320 to 319, 632 to 7. This mixes flat
    // and steep slopes in both directions, 80 lines a pass.
    for (int x = 0; x < 640; x += 8) Line(x, 0, 639 - x, 479);
    benchmark::ClobberMemory();
  }
  s.SetItemsProcessed(int64_t(s.iterations()) * 80);
  HostStop();
}
BENCHMARK(BM_DiagonalLines);

void BM_BoxImageRoundTrip(benchmark::State& s) {
  StartHeadlessGraphics();
  // Corners are inclusive: 0 to 301 and 0 to 121 make 302 x 122 pixels, the same extent as 250 to
  // 551 and 200 to 321 below. Change both together, or the buffer no longer fits the copy.
  std::vector<uint8_t> image(ImageSize(0, 0, 301, 121));
  for (auto _ : s) {
    GetImage(250, 200, 551, 321, image.data());
    PutImage(250, 200, image.data(), kCopyPut);
    benchmark::ClobberMemory();
  }
  HostStop();
}
BENCHMARK(BM_BoxImageRoundTrip);

}  // namespace

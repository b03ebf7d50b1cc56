// Benchmarks of the display and the clock panel: building the LUT, a full
// image-window redraw, the zoomed view and a clock refresh that changes
// nothing.
#include <benchmark/benchmark.h>

#include "astro/astro.h"
#include "core/state.h"
#include "core/variant.h"
#include "display/display.h"
#include "host/session.h"
#include "panels/panels.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

// A headless session with graphics, the LUT and a picture in the rows.
void StartDisplaySession() {
  state = State{};
  // The last script line lies far ahead, so the virtual clock never runs past
  // the end of the script however many iterations run.
  HostStart({"--headless", "--camera", "none", "--no-mouse", "--clock", "2000-01-01 12:00:00"},
            "wait 1000000000\nkey Esc\n");
  StartGraphics();
  SetTextStyle(0, 0, 1);
  state.display.displayLut = static_cast<int16_t*>(HeapGetMem(kLutBytes));
  BuildLut(state.display.displayLut, 0, 4095, variant.lutFrom, variant.lutTo);
  for (int r = 1; r <= kImageRows; r++) {
    state.image.imageRows[r] = static_cast<int16_t*>(HeapGetMem(kRowBytes));
    for (int c = 0; c < kRowSamples; c++)
      state.image.imageRows[r][c] = int16_t((r * 53 + c * 29) % 4096);
  }
  state.display.panColumn = 1;
  state.shell.imageShown = true;
}

void StopDisplaySession() {
  HeapFreeMem(state.display.displayLut, kLutBytes);
  for (int r = 1; r <= kImageRows; r++) HeapFreeMem(state.image.imageRows[r], kRowBytes);
  state = State{};
  HostStop();
}

void BM_BuildLut(benchmark::State& s) {
  state = State{};
  int16_t lut[kLutEntries];
  for (auto _ : s) {
    BuildLut(lut, 0, 4095, 16, 255);
    benchmark::DoNotOptimize(lut);
  }
}
BENCHMARK(BM_BuildLut);

void BM_DrawImageWindow(benchmark::State& s) {
  StartDisplaySession();
  for (auto _ : s) DrawImageWindow();
  StopDisplaySession();
}
BENCHMARK(BM_DrawImageWindow)->Unit(benchmark::kMicrosecond);

void BM_DrawZoomedView(benchmark::State& s) {
  StartDisplaySession();
  state.display.zoomColumnOffset = 40;
  state.display.zoomRowOffset = 30;
  for (auto _ : s) benchmark::DoNotOptimize(DrawZoomedView());
  StopDisplaySession();
}
BENCHMARK(BM_DrawZoomedView)->Unit(benchmark::kMicrosecond);

// Most calls fall within the same virtual second and draw nothing; one in
// about a thousand redraws the clock line.
void BM_UpdateClockPanelUnchanged(benchmark::State& s) {
  StartDisplaySession();
  UpdateClockPanel();
  for (auto _ : s) UpdateClockPanel();
  StopDisplaySession();
}
BENCHMARK(BM_UpdateClockPanelUnchanged);

}  // namespace

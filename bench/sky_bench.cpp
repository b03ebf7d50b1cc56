// Benchmarks of the simulated camera's real sky: a binned frame (294 lines
// made by the image model) at a new pointing each time, and at the same
// pointing, with the catalogue loaded; the stars of one field alone; the
// index files read alone; and reading and indexing the catalogue. The
// catalogue is Debian's Tycho-2 index files when they are installed
// (astrometry-data-tycho2-09 and -10-19), else 900,000 stars at random
// written to a file of the same layout, about as many as the two files hold.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "tests/support/sky_index.h"

namespace {

uint64_t benchMs = 0;
uint64_t BenchClock() {
  return benchMs;
}

// The catalogue's path: the installed one, or one made once.
std::string CataloguePath() {
  static std::string path;
  if (!path.empty()) return path;
  if (!SkyCatalogFiles(kSimDefaultCatalog).empty()) return path = kSimDefaultCatalog;
  std::string dir = (std::filesystem::temp_directory_path() / "tarvo-sky-bench").string();
  std::filesystem::create_directories(dir);
  std::vector<TestStar> stars;
  UniformStream next{7};
  for (int i = 0; i < 900000; i++) {
    stars.push_back({24 * next(), std::asin(2 * next() - 1) * 180 / M_PI, float(8 + 6 * next())});
  }
  WriteTestIndex(dir + "/index-tycho2-09.bench.fits", stars);
  return path = dir;
}

// A pointing of a spread over the sky: the 64 of a spiral.
void PointingOf(int i, double& ra, double& dec) {
  double z = 1 - (2 * (i % 64) + 1) / 64.0;
  ra = std::fmod(i * 24 * 0.618034, 24.0);
  dec = std::asin(z) * 180 / M_PI;
}

void StartSky() {
  simClock = BenchClock;
  std::string error;
  SimStart("speed=fast,pe=0,drift=0,ra=5.5,dec=20,catalog=" + CataloguePath(), error);
  sim.lines.binned = true;
}

// One exposure of a second and its 294 binned lines.
void Frame() {
  SimStartExposure();
  benchMs += 1000;
  SimEndExposure();
  int width = 0;
  for (int line = 0; line < kSimLines; line++) benchmark::DoNotOptimize(SimNextLine(width));
}

void BM_SkyFrameNewPointing(benchmark::State& st) {
  StartSky();
  int i = 0;
  std::string error;
  for (auto _ : st) {
    double ra = 0, dec = 0;
    PointingOf(i++, ra, dec);
    SimSetPointing(ra, dec, error);
    Frame();
  }
  st.counters["stars"] = double(sim.sky != nullptr ? sim.sky->stars.size() : 0);
}
BENCHMARK(BM_SkyFrameNewPointing)->Unit(benchmark::kMillisecond);

void BM_SkyFrameSamePointing(benchmark::State& st) {
  StartSky();
  for (auto _ : st) Frame();
}
BENCHMARK(BM_SkyFrameSamePointing)->Unit(benchmark::kMillisecond);

// The field's stars alone: cells, the distance test and the projection.
void BM_SkyFieldStars(benchmark::State& st) {
  std::string error;
  const SkyCatalog* c = SkyCatalogAt(CataloguePath(), error);
  std::vector<SimStar> stars;
  int i = 0;
  size_t found = 0;
  for (auto _ : st) {
    double ra = 0, dec = 0;
    PointingOf(i++, ra, dec);
    SkyFieldStars(*c, ra, dec, 300, 0, 0, 0, stars);
    found += stars.size();
  }
  st.counters["stars_a_field"] = double(found) / double(st.iterations());
}
BENCHMARK(BM_SkyFieldStars)->Unit(benchmark::kMicrosecond);

// The index files read alone, without the cells.
void BM_SkyIndexFilesRead(benchmark::State& st) {
  std::vector<std::string> files = SkyCatalogFiles(CataloguePath());
  size_t read = 0;
  for (auto _ : st) {
    std::vector<SkyStar> stars;
    std::string error;
    for (const std::string& f : files) SkyReadIndexFile(f, stars, error);
    read = stars.size();
  }
  st.counters["stars"] = double(read);
}
BENCHMARK(BM_SkyIndexFilesRead)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the first pointing of a process costs: the files read and indexed.
void BM_SkyCatalogueReadAndIndexed(benchmark::State& st) {
  std::vector<std::string> files = SkyCatalogFiles(CataloguePath());
  for (auto _ : st) {
    std::vector<SkyStar> stars;
    std::string error;
    for (const std::string& f : files) SkyReadIndexFile(f, stars, error);
    SkyCatalog c;
    SkyBuildIndex(std::move(stars), c);
    benchmark::DoNotOptimize(c.stars.size());
  }
}
BENCHMARK(BM_SkyCatalogueReadAndIndexed)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

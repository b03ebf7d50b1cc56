// A dark frame made with the simulated camera's cap on, then switched on,
// removes the chip's hot pixels and fixed pattern from later pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

std::vector<int> Samples(const std::vector<uint8_t>& file) {
  std::vector<int> out;
  if (file.size() != 371712) return out;
  for (size_t at = 512; at + 4 <= file.size(); at += 4) {
    float f;
    std::memcpy(&f, &file[at], 4);
    out.push_back(static_cast<int>(f * 4096.0f));
  }
  return out;
}

double Median(std::vector<int> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

double Deviation(const std::vector<int>& v) {
  double mean = 0;
  for (int s : v) mean += s;
  mean /= v.size();
  double sum = 0;
  for (int s : v) sum += (s - mean) * (s - mean);
  return std::sqrt(sum / v.size());
}

TEST(DarkCalibrationTest, DarkFrameRemovesHotPixelsAndFixedPattern) {
  WorkDir dir;
  // Set-point at ambient keeps the chip's temperature, and so its dark
  // current, the same for every picture; 10 s exposures.
  const std::string script =
      "wait 500\nkey K\ntype 15\nkey Enter\nwait 1000\nkey I\ntype 10\nkey Enter\nwait 1000\n"
      "camera scene dark\nkey D\nwait 1000\nkey N\ntype 4\nkey Enter\nwait 500\nkey Space\n"
      "wait 60000\ntype DARK.AST\nkey Enter\nwait 2000\n"
      "key B\nwait 15000\nkey S\ntype DSUB.AST\nkey Enter\nwait 2000\n"
      "key D\nwait 1000\nkey A\nwait 1000\nkey B\nwait 15000\nkey S\ntype DRAW.AST\nkey Enter\n"
      "wait 2000\ncamera scene sky\nkey B\nwait 15000\nkey S\ntype SKYRAW.AST\nkey Enter\nwait "
      "2000\n"
      "key D\nwait 1000\nkey E\nwait 500\ntype DARK.AST\nkey Enter\nwait 1000\n"
      "key B\nwait 15000\nkey S\ntype SKYCOR.AST\nkey Enter\nwait 2000\nkey X\n";
  // speed=fast: the pictures of the dark frame follow each other without the
  // readout's time, so each of their exposures lasts the whole 10 s, as the
  // single pictures' do (the clock is read in whole seconds), and the dark
  // current they collect matches.
  RunResult r = RunProgram({"--camera", "sim:seed=5,speed=fast", "--clock", "2024-01-15 21:30:00"},
                           script, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<int> dark = Samples(ReadFileBytes(dir.File("DARK.AST")));
  const std::vector<int> rawDark = Samples(ReadFileBytes(dir.File("DRAW.AST")));
  const std::vector<int> subDark = Samples(ReadFileBytes(dir.File("DSUB.AST")));
  const std::vector<int> sky = Samples(ReadFileBytes(dir.File("SKYRAW.AST")));
  const std::vector<int> corrected = Samples(ReadFileBytes(dir.File("SKYCOR.AST")));
  ASSERT_FALSE(dark.empty() || rawDark.empty() || subDark.empty() || sky.empty() ||
               corrected.empty());

  // The fixed pattern: a dark-subtracted dark frame is far flatter than a raw one.
  EXPECT_GT(Deviation(rawDark), 10 * Deviation(subDark));

  // Hot pixels: far above the dark frame's median, they stand out of the raw
  // sky picture and not of the corrected one.
  const double darkMedian = Median(dark);
  const double skyMedian = Median(sky);
  const double correctedMedian = Median(corrected);
  int hot = 0, inSky = 0, inCorrected = 0;
  for (size_t i = 0; i < dark.size(); ++i) {
    if (dark[i] <= darkMedian + 200) continue;
    ++hot;
    if (sky[i] > skyMedian + 200) ++inSky;
    if (corrected[i] > correctedMedian + 200) ++inCorrected;
  }
  EXPECT_GT(hot, 20);
  EXPECT_EQ(inSky, hot);
  EXPECT_EQ(inCorrected, 0);
}

}  // namespace

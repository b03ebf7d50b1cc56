// tarvo2fits on a picture the program saved in a scripted headless run,
// with the time zone of the build's own configuration file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/variant.h"
#include "support/harness.h"
#include "tools/fits_support.h"

namespace {

using fits_test::FitsImage;
using fits_test::ReadFits;
using fits_test::RunTool;

// A picture exposed and saved by the program itself comes back exactly.
TEST(FitsExport, RoundTripOfAPictureSavedByTheProgram) {
  WorkDir dir;
  const std::string script =
      "wait 300\nkey B\nwait 8000\nkey S\nwait 500\ntype RT1.AST\nkey Enter\nwait 2000\nkey X\n";
  RunResult run =
      RunProgram({"--camera", "sim:seed=1", "--clock", "2000-01-01 12:00:00"}, script, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<uint8_t> saved = ReadFileBytes(dir.File("RT1.AST"));
  ASSERT_EQ(saved.size(), 371712u);
  ASSERT_TRUE(FileExists(dir.File(variant.configFileName)));
  // No --tz: the program's own configuration file (time zone 1) decides.
  RunResult r = RunTool({"RT1.AST"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  FitsImage fits = ReadFits(dir.File("RT1.fits"));
  ASSERT_TRUE(fits.ok) << fits.error;
  ASSERT_EQ(fits.width, 320);
  ASSERT_EQ(fits.height, 290);
  int distinct = 0;
  for (size_t i = 0; i < fits.samples.size(); ++i) {
    float f;
    std::memcpy(&f, saved.data() + 512 + 4 * i, 4);
    ASSERT_EQ(double(fits.samples[i]), double(f) * 4096.0) << "sample " << i;
    if (fits.samples[i] != fits.samples[0]) ++distinct;
  }
  EXPECT_GT(distinct, 0) << "the picture is flat";
  // The save happens a few seconds after the clock's start, after the
  // exposure and readout; DATE-OBS is that moment one hour earlier.
  float time;
  std::memcpy(&time, saved.data() + 28, 4);
  const int t = int(time) - 3600;
  char expected[32];
  std::snprintf(expected, sizeof expected, "2000-01-01T%02d:%02d:%02d", t / 3600, t / 60 % 60,
                t % 60);
  EXPECT_EQ(fits.Value("DATE-OBS"), expected);
  EXPECT_EQ(fits.Value("DATE-OBS").substr(0, 17), "2000-01-01T11:00:");
  EXPECT_EQ(fits.Value("SITELONG"), "10.");
  EXPECT_EQ(fits.Value("SITELAT"), "53.6");
  EXPECT_EQ(fits.Value("XBINNING"), "2");
  EXPECT_EQ(fits.Value("JD-LOCAL"), "2451545.00");
  EXPECT_FALSE(fits.Has("JD")) << "the local-clock date is no time of observation";
  EXPECT_EQ(fits.comments.front(),
            "Local clock = UTC +1 h (time zone from " + std::string(variant.configFileName) + ")");
}

}  // namespace

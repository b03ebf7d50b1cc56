// tarvo2fits on what the image header says about time and site: the time
// zone used and where it came from as a comment card, and values no working
// camera and site can give left out of the header with one warning each.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tools/fits_support.h"

namespace {

using fits_test::ConfigWithTimeZone;
using fits_test::FitsImage;
using fits_test::HeaderFields;
using fits_test::MakeImageFile;
using fits_test::ReadFits;
using fits_test::RunTool;

// Two table-driven tests run tarvo2fits as a subprocess on a generated P.AST and read the
// resulting P.fits back through cfitsio. Each case works in a WorkDir of its own, with its own
// input. The first test varies the configuration file and the --tz option and compares the first
// comment card; the second changes header fields and compares the whole of stderr and the presence
// of six keywords. In both, the tool must exit with 0 before its FITS file is read.
TEST(FitsExport, TheTimeZoneUsedAndWhereItCameFromAreAComment) {
  const struct {
    const char* config;  // a configuration file with this time zone, or none
    // Written only when config names a file; the rows without one leave it unused. In the row with
    // zone 2 and --tz 0 the two disagree, which shows that the option wins over the file and that
    // an explicit 0 is not taken for a missing option.
    double zone;
    std::vector<std::string> args;
    const char* comment;  // the first COMMENT card
  } cases[] = {
      {nullptr, 0, {}, "Local clock = UTC +1 h (time zone from the program's default)"},
      {"TROAK16.CFG", 2, {}, "Local clock = UTC +2 h (time zone from TROAK16.CFG)"},
      {"TARVO16.CFG", -3.5, {}, "Local clock = UTC -3.5 h (time zone from TARVO16.CFG)"},
      {"TRSVGA16.CFG", 0, {}, "Local clock = UTC +0 h (time zone from TRSVGA16.CFG)"},
      {"TRSVGA16.CFG", 2, {"--tz", "0"}, "Local clock = UTC +0 h (time zone from --tz)"},
      {nullptr, 0, {"--tz=5.75"}, "Local clock = UTC +5.75 h (time zone from --tz)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    WorkDir dir(false);
    if (c.config) WriteFileBytes(dir.File(c.config), ConfigWithTimeZone(c.zone));
    WriteFileBytes(dir.File("P.AST"), MakeImageFile(HeaderFields{}));
    std::vector<std::string> args = c.args;
    // The image name goes last, so that --tz is followed directly by its value.
    args.push_back("P.AST");
    RunResult r = RunTool(args, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const FitsImage fits = ReadFits(dir.File("P.fits"));
    // front() on an empty vector is undefined, so a file without comments has to end the test
    // here. ReadFits has already dropped the two standard FITS cards.
    ASSERT_FALSE(fits.comments.empty());
    EXPECT_EQ(fits.comments.front(), c.comment);
  }
}

TEST(FitsExport, ValuesThatCannotBeRightAreLeftOutWithOneWarningEach) {
  struct Case {
    const char* name;
    std::function<void(HeaderFields&)> change;
    std::vector<const char*> absent;
    // Listed in the order the tool prints them, because stderr is compared as one string.
    std::vector<std::string> warnings;  // stderr lines after "tarvo2fits: P.AST: warning: "
  };
  const std::vector<Case> cases = {
      {"all at their limits",
       [](HeaderFields& f) {
         // Angles are stored in arc seconds, 3600 to the degree: 90 degrees is 324000. The limits
         // themselves are valid and must bring no warning.
         f.lat = 90 * 3600;
         f.lon = -180 * 3600;
         f.temp = -100;
         f.exptime = 0;
         f.number = 0;
         // A total other than 0 makes both series keywords expected, so this case also shows that
         // picture number 0 is kept.
         f.total = 1;
       },
       {},
       {}},
      {"latitude 90.5 north",
       [](HeaderFields& f) { f.lat = 90.5f * 3600; },
       {"SITELAT"},
       {"latitude 90.5 deg (offset 80) is outside -90..90; SITELAT left out"}},
      {"latitude -91 south",
       [](HeaderFields& f) { f.lat = -91 * 3600; },
       {"SITELAT"},
       {"latitude -91 deg (offset 80) is outside -90..90; SITELAT left out"}},
      {"longitude 200 west",
       [](HeaderFields& f) { f.lon = 200 * 3600; },
       {"SITELONG"},
       {"longitude 200 deg (offset 76) is outside -180..180; SITELONG left out"}},
      {"chip at 150 C",
       [](HeaderFields& f) { f.temp = 150; },
       {"CCD-TEMP"},
       {"chip temperature 150 C (offset 128) is outside -100..100; CCD-TEMP left out"}},
      {"negative integration time",
       [](HeaderFields& f) { f.exptime = -0.5f; },
       {"EXPTIME"},
       {"integration time -0.5 s (offset 120) is negative; EXPTIME left out"}},
      {"negative picture number and count",
       [](HeaderFields& f) {
         f.number = -3;
         f.total = -2;
       },
       {"IMAGENUM", "IMAGETOT"},
       {"picture number -3 (offset 40) is negative; IMAGENUM left out",
        "picture count -2 (offset 44) is negative; IMAGETOT left out"}},
      {"everything at once",
       [](HeaderFields& f) {
         // 10000000 / 3600 gives the 2777.77778 degrees of the message. The total stays at its
         // default 0, so the series keywords are absent here without any warning.
         f.lat = 1e7f;
         f.lon = -1e7f;
         f.temp = -273;
         f.exptime = -1;
       },
       {"SITELAT", "SITELONG", "CCD-TEMP", "EXPTIME"},
       {"latitude 2777.77778 deg (offset 80) is outside -90..90; SITELAT left out",
        "longitude -2777.77778 deg (offset 76) is outside -180..180; SITELONG left out",
        "chip temperature -273 C (offset 128) is outside -100..100; CCD-TEMP left out",
        "integration time -1 s (offset 120) is negative; EXPTIME left out"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir dir(false);
    HeaderFields fields;
    c.change(fields);
    WriteFileBytes(dir.File("P.AST"), MakeImageFile(fields));
    RunResult r = RunTool({"--quiet", "P.AST"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string expected;
    for (const std::string& w : c.warnings) expected += "tarvo2fits: P.AST: warning: " + w + "\n";
    // An exact match: a case without warnings must leave stderr empty, and --quiet must not hide
    // the warnings.
    EXPECT_EQ(r.err, expected);
    const FitsImage fits = ReadFits(dir.File("P.fits"));
    ASSERT_TRUE(fits.ok);
    for (const char* key : {"SITELAT", "SITELONG", "CCD-TEMP", "EXPTIME", "IMAGENUM", "IMAGETOT"}) {
      // The key is wrapped in a std::string so that the search compares text; two const char*
      // would be compared as addresses.
      const bool left =
          std::find(c.absent.begin(), c.absent.end(), std::string(key)) != c.absent.end();
      // rfind with position 0 tests for a prefix, which picks out IMAGENUM and IMAGETOT.
      const bool series = std::string(key).rfind("IMAGE", 0) == 0;
      // Checks both directions: a rejected value has no card and the others keep theirs, except
      // that series cards also need a total other than 0.
      EXPECT_EQ(fits.Has(key), !left && (!series || fields.total != 0)) << key;
    }
  }
}

}  // namespace

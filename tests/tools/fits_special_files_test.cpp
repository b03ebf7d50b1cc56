// tarvo2fits and inputs that are not regular files (a FIFO, a directory):
// an image file, a palette file and the configuration file. Each is refused
// at once as a file that cannot be read, with the tool's own message, and
// never holds the tool in open().
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/fits_support.h"

namespace {

using ::testing::HasSubstr;

using fits_test::ConfigWithTimeZone;
using fits_test::HeaderFields;
using fits_test::MakeImageFile;
using fits_test::ReadFits;
using fits_test::RunTool;

struct Special {
  const char* label;
  std::function<bool(const std::string&)> make;  // makes the special file at a path
};

const Special kSpecials[] = {
    {"FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }},
    {"directory", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }},
};

TEST(FitsSpecialFiles, AnImageInputThatIsNoFileIsNotConverted) {
  for (const Special& k : kSpecials) {
    SCOPED_TRACE(k.label);
    WorkDir dir(false);
    ASSERT_TRUE(k.make(dir.File("ODD.AST")));
    WriteFileBytes(dir.File("P.AST"), MakeImageFile(HeaderFields{}));
    RunResult r = RunTool({"ODD.AST", "P.AST"}, dir.path());
    // The other input is converted; the run reports the one it could not.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("tarvo2fits: ODD.AST: not a regular file"));
    EXPECT_TRUE(FileExists(dir.File("P.fits")));
    EXPECT_FALSE(FileExists(dir.File("ODD.fits")));
  }
}

TEST(FitsSpecialFiles, APaletteThatIsNoFileIsAUsageError) {
  for (const Special& k : kSpecials) {
    SCOPED_TRACE(k.label);
    WorkDir dir(false);
    ASSERT_TRUE(k.make(dir.File("ODD.PAL")));
    WriteFileBytes(dir.File("P.AST"), MakeImageFile(HeaderFields{}));
    RunResult r = RunTool({"--png", "--palette", "ODD.PAL", "P.AST"}, dir.path());
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_THAT(r.err, HasSubstr("tarvo2fits: palette ODD.PAL: not a regular file"));
    EXPECT_FALSE(FileExists(dir.File("P.fits")));
  }
}

TEST(FitsSpecialFiles, AConfigurationThatIsNoFileCountsAsNone) {
  for (const Special& k : kSpecials) {
    SCOPED_TRACE(k.label);
    // The first name is no file: the next one's zone (3) is taken.
    WorkDir dir(false);
    ASSERT_TRUE(k.make(dir.File("TRSVGA16.CFG")));
    WriteFileBytes(dir.File("TROAK16.CFG"), ConfigWithTimeZone(3));
    WriteFileBytes(dir.File("P.AST"), MakeImageFile(HeaderFields{}));
    RunResult r = RunTool({"P.AST"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFits(dir.File("P.fits")).Value("DATE-OBS"), "2000-01-01T09:00:00");
  }
}

}  // namespace

// Start directories at and beyond the length of the program's directory
// strings: one that fits works whole, one that does not is refused at
// start-up; nothing is ever cut and written elsewhere.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/variant.h"
#include "support/harness.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::vector<std::string> kSim = {"--camera", "sim:seed=1", "--clock", "2024-01-15 21:30:00"};

// Makes directories below base until the path with its final "/" is exactly
// length characters long; returns it (ending in "/").
std::string DeepDirectory(const std::string& base, size_t length) {
  std::string dir = base;  // ends in "/"
  while (dir.size() < length) {
    size_t part = std::min<size_t>(60, length - dir.size() - 1);
    if (part == 0) part = 1;
    dir += std::string(part, 'd') + "/";
    mkdir(dir.c_str(), 0755);
  }
  return dir;
}

TEST(LongPaths, AStartDirectoryThatDoesNotFitIsRefusedBeforeGraphics) {
  WorkDir base;
  std::string dir = DeepDirectory(base.path(), 256);
  ASSERT_EQ(dir.size(), 256u);
  for (const char* pal : {"STANDARD.PAL", "256GRAYS.PAL"})
    WriteFileBytes(dir + pal, ReadFileBytes(base.File(pal)));
  RunResult r = RunProgram(kSim, "wait 300\nkey X\n", dir);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("the start directory is too long (256 characters"));
  EXPECT_THAT(r.out, Not(HasSubstr(variant.farewell))) << "the program never started";
  EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"256GRAYS.PAL", "STANDARD.PAL"}));
}

TEST(LongPaths, AStartDirectoryThatFitsKeepsEveryFileInIt) {
  WorkDir base;
  std::string dir = DeepDirectory(base.path(), 255);
  ASSERT_EQ(dir.size(), 255u);
  for (const char* pal : {"STANDARD.PAL", "256GRAYS.PAL"})
    WriteFileBytes(dir + pal, ReadFileBytes(base.File(pal)));
  // An exposure, then a save under a full 12-character name.
  RunResult r = RunProgram(kSim,
                           "wait 300\nkey B\nwait 8000\nkey S\nwait 300\ntype ABCDEFGH.AST\nkey "
                           "Enter\nwait 500\nkey X\n",
                           dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(dir + "ABCDEFGH.AST").size(), 512u + 290 * 4 * 320);
  EXPECT_TRUE(FileExists(dir + variant.configFileName));
  // Nothing landed in a parent directory under a cut name.
  std::string parent = dir.substr(0, dir.rfind('/', dir.size() - 2) + 1);
  for (const std::string& name : ListDir(parent))
    EXPECT_THAT(name, Not(HasSubstr(".AST"))) << parent;
}

}  // namespace

// The 16-colour build's start-up when its graphics driver is not found: it
// asks for the driver's path until the graphics start. The other builds end
// with a message instead (startup_test.cpp); this file is compiled into the
// 16-colour build's tests alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/variant.h"
#include "support/harness.h"

namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;

const std::vector<std::string> kSim = {"--camera", "sim:seed=1", "--clock", "2024-01-15 21:30:00"};

std::string Farewell() {
  return std::string("Vielen Dank für den Einsatz von ") + variant.exeName + ".EXE...";
}

TEST(StartupTest, SixteenColourBuildAsksForTheDriverPathUntilItStarts) {
  ASSERT_TRUE(variant.sixteenColours) << "compiled into the 16-colour build alone";
  WorkDir dir;
  std::vector<std::string> args = kSim;
  args.insert(args.end(), {"--graphics-fault", "-3:2"});
  RunResult r = RunProgram(args, "wait 300\nkey X\n", dir.path(), "C:\\TP\\BGI\nC:\\BGI\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_THAT(r.out, HasSubstr("Enter full path"));
  // (POSIX regular expressions: "." takes line ends too.)
  EXPECT_THAT(r.out, ContainsRegex("Enter full path.*Enter full path")) << "asked only once";
  EXPECT_THAT(r.out, HasSubstr(Farewell()));
}

}  // namespace

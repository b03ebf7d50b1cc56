// Files that are not regular files (a FIFO, a directory) where the program or
// its tools expect a file to read: each is refused at once, as a file that
// cannot be read, and never holds the program in open().
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "core/variant.h"
#include "platform/platform.h"
#include "support/harness.h"

namespace {

using ::testing::HasSubstr;

const std::vector<std::string> kSim = {"--camera", "sim:seed=1", "--clock", "2024-01-15 21:30:00"};

struct Special {
  const char* label;
  std::function<bool(const std::string&)> make;  // makes the special file at a path
};

const Special kSpecials[] = {
    {"FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }},
    {"directory", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }},
};

TEST(SpecialFiles, APaletteFileThatIsNoFileIsAMissingPalette) {
  for (const Special& k : kSpecials) {
    SCOPED_TRACE(k.label);
    WorkDir dir;
    ASSERT_EQ(unlink(dir.File("STANDARD.PAL").c_str()), 0);
    ASSERT_TRUE(k.make(dir.File("STANDARD.PAL")));
    RunResult r = RunProgram(kSim, "wait 300\nkey X\n", dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\aDatei mit der Farbpalette nicht gefunden"));
  }
}

TEST(SpecialFiles, AConfigurationFileThatIsNoFileGivesTheDefaults) {
  for (const Special& k : kSpecials) {
    SCOPED_TRACE(k.label);
    WorkDir plain, special;
    ASSERT_TRUE(k.make(special.File(variant.configFileName)));
    // At the end the settings cannot be written over the special file: its
    // box takes the second key, and the program ends normally.
    const std::string script = "wait 500\nshot s.png\nkey X\nwait 500\nkey Space\n";
    RunResult a = RunProgram(kSim, script, plain.path());
    RunResult b = RunProgram(kSim, script, special.path());
    ASSERT_EQ(a.exitCode, 0) << a.err;
    EXPECT_EQ(b.exitCode, 0) << b.err;
    EXPECT_THAT(b.out, HasSubstr(variant.farewell));
    Screenshot sa = ReadScreenshot(plain.File("s.png"));
    Screenshot sb = ReadScreenshot(special.File("s.png"));
    ASSERT_TRUE(sa.ok && sb.ok);
    EXPECT_EQ(sa.pixels, sb.pixels) << "the start screen with the defaults";
  }
}

// Every file the program reads goes through DosOpenRead: calibration files,
// box files and the configuration among them.
TEST(SpecialFiles, OpenForReadingRefusesAFifoWithoutWaiting) {
  WorkDir dir;
  ASSERT_EQ(mkfifo(dir.File("KAL1.AST").c_str(), 0644), 0);
  alarm(30);  // a blocking open() ends the test with SIGALRM
  DosFile f;
  EXPECT_EQ(DosOpenRead(f, dir.File("KAL1.AST")), kDosAccessDenied);
  EXPECT_EQ(f.fd, -1);
  alarm(0);
}

}  // namespace

// Whole program runs: the acquisition commands reached through their hot keys
// in a headless run of the build's executable, checked on the files written.
#include "tests/acquire/acquire_fixture.h"

namespace acquire_test {
namespace {

TEST(AcquireProgram, DarkFrameMenuThenSeriesWithTheDarkFrame) {
  WorkDir dir;
  // D, N: one exposure, a key, the name. Then U: series of 2 at 1 s. Then X.
  std::string script =
      "wait 500\nkey d\nwait 100\nkey n\ntype 1\nkey Enter\nkey Space\n"
      "wait 3000\ntype DARK1.AST\nkey Enter\n"
      "wait 1000\nkey u\nwait 100\ntype M42\nkey Enter\ntype 2\nkey Enter\ntype 1\nkey Enter\n"
      "wait 8000\nkey x\n";
  RunResult r =
      RunProgram({"--clock", "1998-06-05 21:30:15", "--camera", "sim:seed=3"}, script, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<uint8_t> dark = ReadFileBytes(dir.File("DARK1.AST"));
  ASSERT_EQ(dark.size(), 371712u);
  EXPECT_EQ(I32At(dark, 112), 81);
  for (int j = 1; j <= 2; ++j) {
    std::vector<uint8_t> file = ReadFileBytes(dir.File("SM420" + std::to_string(j) + ".AST"));
    ASSERT_EQ(file.size(), 371712u) << j;
    EXPECT_EQ(I32At(file, 40), j);
    EXPECT_EQ(I32At(file, 44), 2);
    EXPECT_EQ(I32At(file, 112), 81) << "taken with the dark frame on";
  }
  EXPECT_FALSE(FileExists(dir.File("SM4203.AST")));
}

}  // namespace
}  // namespace acquire_test

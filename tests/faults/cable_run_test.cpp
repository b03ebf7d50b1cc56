// The program with a cable that slips: whole headless runs with the
// simulated camera's unplug= schedule at the port's pace, the cable out
// before an exposure, during it and during its readout. The program does
// what it does for any lost camera (the link-lost box, no picture to save)
// and, the cable back, the next exposure's reset takes the camera up again
// and its picture is saved whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/variant.h"
#include "support/harness.h"

namespace {

using ::testing::HasSubstr;

constexpr size_t kBinnedFileBytes = 512 + 290 * 4 * 320;  // 371 712
const char* const kClock = "2024-01-15 21:30:00";

int CountLines(const std::string& path, const std::string& text) {
  std::ifstream in(path);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    uint64_t ms = 0;
    std::string rest;
    words >> ms;
    std::getline(words >> std::ws, rest);
    n += rest == text ? 1 : 0;
  }
  return n;
}

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

// Row 145's samples of a binned image file differ: a picture, not a flat
// field of one value.
bool RowVaries(const std::vector<uint8_t>& file) {
  const size_t row = 512 + 144 * 1280;
  for (size_t s = 1; s < 320; ++s) {
    if (std::memcmp(&file[row], &file[row + s * 4], 4) != 0) return true;
  }
  return false;
}

// At the port's pace (1 us an access, on the virtual clock) the 1 s
// exposure of B at 0.3 s ends at about 1.3 s and its binned readout about
// 0.9 s later. Each run ends with B after the cable is back and the
// picture saved as NEW.AST.
TEST(CableRun, OutBeforeDuringTheExposureOrTheReadoutThenTheNextPictureIsWhole) {
  // S with a name: a beep and no file while there is no picture.
  const std::string nothing = "key S\nwait 200\ntype PIC.AST\nkey Enter\n";
  const std::string after =
      "key B\nwait 3000\nkey S\nwait 200\ntype NEW.AST\nkey Enter\nwait 1000\nkey X\n";
  struct Case {
    const char* name;
    const char* unplug;  // AT:FOR
    std::string script;
    int tones;  // the link-lost boxes and the save without a picture
  } cases[] = {
      // The main loop's status exchange finds the camera gone first (its
      // box, closed by the key at 0.3 s); the exposure's reset at 1 s
      // finds none either (its box, closed at 4 s), and S has no picture to
      // write under the name typed.
      {"before the exposure", "0.1:6",
       "wait 300\nkey Space\nwait 700\nkey B\nwait 3000\nkey Space\nwait 500\n" + nothing +
           "wait 2300\n" + after,
       3},
      {"during the exposure", "0.8:4",
       "wait 300\nkey B\nwait 2000\nkey Space\nwait 500\n" + nothing + "wait 4000\n" + after, 2},
      {"during the readout", "1.7:3.3",
       "wait 300\nkey B\nwait 2000\nkey Space\nwait 500\n" + nothing + "wait 4000\n" + after, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    RunResult r = RunProgram({"--clock", kClock, "--log", dir.File("run.log"), "--camera",
                              std::string("sim:seed=2,speed=port,unplug=") + c.unplug},
                             c.script, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(variant.farewell));
    EXPECT_EQ(CountLines(dir.File("run.log"), "tone 440"), c.tones);
    EXPECT_EQ(ListDir(dir.path()), WithPalettes({"NEW.AST", variant.configFileName, "run.log"}));
    std::vector<uint8_t> fresh = ReadFileBytes(dir.File("NEW.AST"));
    ASSERT_EQ(fresh.size(), kBinnedFileBytes);
    EXPECT_EQ(U32At(fresh, 0), 320u);
    EXPECT_EQ(U32At(fresh, 4), 290u);
    EXPECT_TRUE(RowVaries(fresh));
  }
}

// A bad schedule stops the program before it starts, with the reason.
TEST(CableRun, ABadScheduleIsRefusedAtTheStart) {
  WorkDir dir;
  RunResult r = RunProgram({"--camera", "sim:unplug=5:1:3:1"}, "key X\n", dir.path());
  EXPECT_NE(r.exitCode, 0);
  EXPECT_THAT((r.out + r.err),
              HasSubstr("unplug=5:1:3:1: the cable is out again at 3 s, before it is "
                        "back from the gap before (5 s for 1 s); give the gaps in order"))
      << r.out << r.err;
}

}  // namespace

// Fault runs: whole-program headless runs driven by scripts while something
// goes wrong underneath (the camera unplugged or lost, a full or
// write-protected disk, no heap for dialog boxes, no mouse, a quit request in
// the middle of an exposure), checked on the files left behind, their bytes,
// the exit code, stdout and the event log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "shell/shell.h"
#include "shell/variant.h"
#include "sim/sim.h"
#include "support/harness.h"

namespace {

constexpr size_t kBinnedFileBytes = 512 + 290 * 4 * 320;  // 371 712
constexpr size_t kConfigFileBytes = 607;
const char* const kClock = "2024-01-15 21:30:00";

// One event of the log: virtual time in ms and the text.
struct LogEvent {
  uint64_t ms = 0;
  std::string text;
};

std::vector<LogEvent> ReadLog(const std::string& path) {
  std::vector<LogEvent> events;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    LogEvent e;
    words >> e.ms;
    std::getline(words >> std::ws, e.text);
    events.push_back(e);
  }
  return events;
}

int CountEvents(const std::vector<LogEvent>& log, const std::string& text) {
  int n = 0;
  for (const LogEvent& e : log) n += e.text == text ? 1 : 0;
  return n;
}

// The time of the first event with this text; -1 when there is none.
int64_t TimeOf(const std::vector<LogEvent>& log, const std::string& text) {
  for (const LogEvent& e : log) {
    if (e.text == text) return int64_t(e.ms);
  }
  return -1;
}

std::vector<std::string> Names(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> WithPalettes(std::vector<std::string> names) {
  names.push_back("256GRAYS.PAL");
  names.push_back("STANDARD.PAL");
  return Names(names);
}

std::string Farewell() {
  return variant.farewell;
}

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

float FloatAt(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t u = U32At(bytes, at);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// The raw samples of row r (1..290) of a binned image file.
std::vector<int> BinnedRow(const std::vector<uint8_t>& file, int r) {
  std::vector<int> samples;
  for (int s = 0; s < 320; ++s) {
    samples.push_back(int(FloatAt(file, 512 + size_t(r - 1) * 1280 + size_t(s) * 4) * 4096));
  }
  return samples;
}

bool AllEqual(const std::vector<int>& v) {
  for (int x : v) {
    if (x != v.front()) return false;
  }
  return true;
}

// A whole binned image file: the right size, 320 samples a row, 290 rows.
void ExpectWholeImageFile(const std::vector<uint8_t>& file, const std::string& what) {
  ASSERT_EQ(file.size(), kBinnedFileBytes) << what;
  EXPECT_EQ(U32At(file, 0), 320u) << what;
  EXPECT_EQ(U32At(file, 4), 290u) << what;
  EXPECT_EQ(U32At(file, 248), 19590804u) << what;
  EXPECT_EQ(U32At(file, 252), 19870818u) << what;
}

std::vector<std::string> Args(std::vector<std::string> extra, const WorkDir& dir) {
  std::vector<std::string> args = {"--clock", kClock, "--log", dir.File("run.log")};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// -------------------------------------------------- camera unplugged --

TEST(FaultRun, CameraUnpluggedDuringASeriesStillWritesEveryPicture) {
  WorkDir dir;
  // Series M42 of 3 pictures 2 s apart. The camera goes at 3.9 s, in the
  // pause after the first picture; each later picture's reset then finds no
  // camera and waits in the link-lost box for a key.
  const std::string script =
      "wait 300\nkey U\nwait 200\ntype M42\nkey Enter\nwait 200\ntype 3\nkey Enter\n"
      "wait 200\ntype 2\nkey Enter\n"
      "wait 3000\ncamera unplug\n"
      "wait 2000\nkey Space\n"
      "wait 3000\nkey Space\n"
      "wait 3000\nkey X\n";
  RunResult r = RunProgram(Args({"--camera", "sim:seed=2"}, dir), script, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(Farewell()), std::string::npos) << r.out;
  EXPECT_EQ(ListDir(dir.path()), WithPalettes({"SM4201.AST", "SM4202.AST", "SM4203.AST",
                                               variant.configFileName, "run.log"}));
  std::vector<uint8_t> first = ReadFileBytes(dir.File("SM4201.AST"));
  ExpectWholeImageFile(first, "SM4201.AST");
  // The first picture is a real one: its rows are not flat.
  EXPECT_FALSE(AllEqual(BinnedRow(first, 145)));
  for (int j = 1; j <= 3; ++j) {
    std::string name = "SM420" + std::to_string(j) + ".AST";
    std::vector<uint8_t> file = ReadFileBytes(dir.File(name));
    ExpectWholeImageFile(file, name);
    if (file.size() != kBinnedFileBytes) continue;
    EXPECT_EQ(U32At(file, 40), uint32_t(j)) << name << ": picture number";
    EXPECT_EQ(U32At(file, 44), 3u) << name << ": picture count";
    // Without a camera the buffer keeps the first picture, which the
    // series writes again under the next numbers.
    EXPECT_TRUE(std::equal(file.begin() + 512, file.end(), first.begin() + 512))
        << name << ": rows differ from the first picture";
  }
  std::vector<LogEvent> log = ReadLog(dir.File("run.log"));
  // Pictures 2 and 3: the reset's beep and the exposure's no-camera beep.
  EXPECT_EQ(CountEvents(log, "tone 440"), 4);
  EXPECT_EQ(CountEvents(log, "exit 0"), 1);
}

// ------------------------------------------------ camera lost in readout --

// Runs the program in this process exactly as the executable runs it (same
// options, same script) and returns the port accesses the simulated camera
// saw in the whole run.
uint64_t CameraAccessesOfRun(const std::vector<std::string>& options, const std::string& script) {
  WorkDir dir;
  const std::string scriptPath = dir.File("script.txt");
  WriteFileText(scriptPath, script);
  std::vector<std::string> args = {variant.exeName, "--headless", "--script",
                                   scriptPath,      "--clock",    kClock};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char* old = getcwd(nullptr, 0);
  EXPECT_EQ(chdir(dir.path().c_str()), 0);
  testing::internal::CaptureStdout();
  int code = HostMain(int(args.size()), argv.data(), ProgramMain);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(chdir(old), 0);
  std::free(old);
  EXPECT_EQ(code, 0) << "measuring run";
  return sim.accesses;
}

TEST(FaultRun, CameraLostInsideTheReadoutStillCompletesThePicture) {
  const std::string seed = "sim:seed=4";
  // The exposure is ended by ESC at 0.8 s, and the readout follows at once.
  const std::string exposure = "wait 300\nkey B\nwait 500\nkey Esc\n";
  // Where the readout ends, in port accesses: an X typed with the ESC is
  // dropped after the exposure, so the second X ends the program after one
  // more pass of the main loop with its status exchange; a key without a
  // command and another dropped key in between add exactly one more pass.
  const uint64_t onePass = CameraAccessesOfRun({"--camera", seed}, exposure + "key X\nkey X\n");
  const uint64_t twoPasses =
      CameraAccessesOfRun({"--camera", seed}, exposure + "key X\nkey Q\nkey Q\nkey X\n");
  ASSERT_GT(twoPasses, onePass);
  const uint64_t readoutEnd = onePass - (twoPasses - onePass);
  // A binned line is about 2000 accesses: the camera goes about three lines
  // before the last sample, so the remaining reads run out their budgets.
  const uint64_t lostAt = readoutEnd - 6000;

  const std::string save =
      "wait 1000\nkey S\nwait 200\ntype PIC.AST\nkey Enter\nwait 1000\nkey X\n";
  WorkDir good, lost;
  RunResult g = RunProgram(Args({"--camera", seed}, good), exposure + save, good.path());
  ASSERT_EQ(g.exitCode, 0) << g.err;
  RunResult r =
      RunProgram(Args({"--camera", seed + ",fault=lose-after:" + std::to_string(lostAt)}, lost),
                 exposure + save, lost.path());
  // The run ends by itself, through the Exit command.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find(Farewell()), std::string::npos) << r.out;
  EXPECT_EQ(ListDir(lost.path()), WithPalettes({"PIC.AST", variant.configFileName, "run.log"}));
  std::vector<uint8_t> whole = ReadFileBytes(good.File("PIC.AST"));
  std::vector<uint8_t> file = ReadFileBytes(lost.File("PIC.AST"));
  ExpectWholeImageFile(whole, "without the fault");
  ExpectWholeImageFile(file, "camera lost");
  if (file.size() != kBinnedFileBytes || whole.size() != kBinnedFileBytes) return;
  // Rows read before the loss are the camera's picture; after it every
  // sample is what the floating status lines show.
  int sameRows = 0;
  while (sameRows < 290 && BinnedRow(file, sameRows + 1) == BinnedRow(whole, sameRows + 1))
    ++sameRows;
  EXPECT_GE(sameRows, 280);
  EXPECT_LT(sameRows, 290);
  EXPECT_FALSE(AllEqual(BinnedRow(file, 1)));
  for (int row = sameRows + 2; row <= 290; ++row) {
    EXPECT_EQ(BinnedRow(file, row), std::vector<int>(320, 4095)) << "row " << row;
  }
  // Port accesses take no virtual time: the run with the fault ends at the
  // same moment as the one without.
  EXPECT_EQ(TimeOf(ReadLog(lost.File("run.log")), "exit 0"),
            TimeOf(ReadLog(good.File("run.log")), "exit 0"));
}

}  // namespace

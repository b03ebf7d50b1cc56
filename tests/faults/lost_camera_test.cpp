// A camera lost in the middle of the work: whole-program runs with the
// simulated camera's lose-after fault at chosen points of the port traffic
// (early in a readout, in its last line, in a status exchange, in a series,
// between two series pictures, in a calibration capture and in focus mode),
// each checked on the status reads that follow the loss in the port trace,
// the link-lost box, the files left behind and the screen; and a slow but
// good camera and one on a marginal cable, never taken for a lost one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/state.h"
#include "core/variant.h"
#include "ports/ports.h"
#include "shell/shell.h"
#include "support/harness.h"

namespace {

using ::testing::HasSubstr;

constexpr uint16_t kStatus = 889;       // status register of LPT1
constexpr int kPairAccesses = 18;       // six edges: wait, reading, strobe
constexpr int kBinnedPairs = 160;       // pairs of a binned line
constexpr uint64_t kWaitReads = 10001;  // a reply wait that runs out
const char* const kClock = "2024-01-15 21:30:00";
// The camera runs at speed=fast: the port accesses take no virtual time, so
// the scripts' keys land at the same points of the work with and without a
// fault and with a slow camera, and what is counted is the port traffic.

// ------------------------------------------------------ traced program runs

struct TracedRun {
  int exitCode = -1;
  std::string out;
  std::vector<PortAccess> trace;  // every port access of the run, in order
  bool connected = false;         // cameraConnected when the program ended
};

void TracedProgramMain() {
  PortTraceStart();
  ProgramMain();
}

// Runs the program in this process, in dir, as the executable would run it
// with these options and the script, the port trace running from the first
// access on: trace index i is the simulated camera's access i. Without a
// mouse unless mouse is true, so that no pointer stands in the screenshots.
TracedRun RunTraced(const WorkDir& dir, const std::vector<std::string>& options,
                    const std::string& script, bool mouse = false, bool traced = true) {
  const std::string scriptPath = dir.File("script.txt");
  WriteFileText(scriptPath, script);
  std::vector<std::string> args = {variant.exeName, "--headless", "--script", scriptPath,
                                   "--clock",       kClock,       "--log",    dir.File("run.log")};
  if (!mouse) args.push_back("--no-mouse");
  args.insert(args.end(), options.begin(), options.end());
  TracedRun run;
  RunResult r = RunHostMain(args, traced ? TracedProgramMain : ProgramMain, dir.path());
  run.exitCode = r.exitCode;
  run.out = r.out;
  PortTraceStop();
  run.trace = std::move(PortTrace());
  PortTrace().clear();
  run.connected = state.camera.link.connected;
  std::remove(scriptPath.c_str());
  return run;
}

uint64_t StatusReadsFrom(const TracedRun& run, size_t from) {
  uint64_t n = 0;
  for (size_t i = from; i < run.trace.size(); ++i)
    n += !run.trace[i].write && run.trace[i].address == kStatus;
  return n;
}

uint64_t WritesFrom(const TracedRun& run, size_t from) {
  uint64_t n = 0;
  for (size_t i = from; i < run.trace.size(); ++i) n += run.trace[i].write;
  return n;
}

// Where the camera exchanges begin in a trace of a camera that answers at
// once, from the values the strobes send: a value is its data pulses less
// one, closed by a control pulse; a control pulse without data pulses is "+"
// (the pixel edges of a readout count as such too). The mark is the access
// after the closing handshake's last wait, which takes one read.
struct TraceMarks {
  std::vector<size_t> lines;      // first access of each line's pixel pairs (after 4 + 1 +)
  std::vector<size_t> exchanges;  // first access of the model reply (after 5 +)
};

TraceMarks FindMarks(const std::vector<PortAccess>& trace) {
  constexpr int kPlus = -1;
  TraceMarks marks;
  std::vector<int> tokens;
  int data = 1, control = 0, pulses = 0;
  for (size_t i = 0; i < trace.size(); ++i) {
    const PortAccess& a = trace[i];
    if (!a.write) continue;
    const int bit = a.value & 1;
    if (a.address == 888) {
      if (data == 1 && bit == 0) ++pulses;
      data = bit;
    } else if (a.address == 890) {
      if (control == 1 && bit == 0) {
        tokens.push_back(pulses == 0 ? kPlus : pulses - 1);
        pulses = 0;
        const size_t n = tokens.size();
        if (n >= 4 && tokens[n - 4] == 4 && tokens[n - 3] == kPlus && tokens[n - 2] == 1 &&
            tokens[n - 1] == kPlus)
          marks.lines.push_back(i + 2);
        if (n >= 2 && tokens[n - 2] == 5 && tokens[n - 1] == kPlus)
          marks.exchanges.push_back(i + 2);
      }
      control = bit;
    }
  }
  return marks;
}

std::string LoseAfter(size_t accesses) {
  return "sim:seed=3,speed=fast,fault=lose-after:" + std::to_string(accesses);
}

std::vector<int> Region(const Screenshot& s, int x1, int y1, int x2, int y2) {
  std::vector<int> out;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) out.push_back(s.At(x, y));
  return out;
}

// The body of the link-lost box (without its shadow, which shows what lies
// beneath), as the reset of a camera that never answers shows it at start.
std::vector<int> LinkLostBoxBody() {
  static std::vector<int> body;
  if (!body.empty()) return body;
  WorkDir dir;
  TracedRun r = RunTraced(dir, {"--camera", "sim:fault=absent,speed=fast"},
                          "wait 100\nshot box.png\nkey Space\nwait 300\nkey X\n");
  EXPECT_EQ(r.exitCode, 0);
  Screenshot s = ReadScreenshot(dir.File("box.png"));
  EXPECT_TRUE(s.ok);
  if (s.ok) body = Region(s, 250, 200, 549, 319);
  return body;
}

// ------------------------------------------------------------- readout

// Two pictures; the second one's readout is where the camera goes. Then the
// save command, which must find no picture to save.
const char* const kTwoPictures =
    "wait 300\nkey B\n"
    "wait 3000\nshot a.png\nkey B\n"
    "wait 3000\nshot box.png\nkey Space\n"
    "wait 1000\nshot b.png\nkey S\nwait 300\ntype PIC.AST\nkey Enter\n"
    "wait 2000\nkey X\n";

TEST(LostCamera, InTheReadoutStopsItShowsTheBoxOnceAndLeavesNoPicture) {
  WorkDir good;
  TracedRun g = RunTraced(good, {"--camera", "sim:seed=3,speed=fast"}, kTwoPictures);
  ASSERT_EQ(g.exitCode, 0);
  ASSERT_TRUE(FileExists(good.File("PIC.AST"))) << "without the fault the picture is saved";
  TraceMarks marks = FindMarks(g.trace);
  ASSERT_EQ(marks.lines.size(), 2u * 294u);
  const struct {
    const char* name;
    size_t at;  // trace index of the first unanswered access
  } cases[] = {
      {"early in the readout (line 11)", marks.lines[294 + 10]},
      {"in its last line (pair 81)", marks.lines[294 + 293] + 80 * kPairAccesses},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    TracedRun r = RunTraced(dir, {"--camera", LoseAfter(c.at)}, kTwoPictures);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.out, HasSubstr(variant.farewell));
    // The three reply waits of one pair run out (the waits for a low line
    // end at their first read, with the readings between): then the readout
    // stops, and nothing is sent or read any more.
    EXPECT_EQ(StatusReadsFrom(r, c.at), 3 * kWaitReads + 6);
    EXPECT_LE(WritesFrom(r, c.at), 6u) << "no exchange after the loss";
    EXPECT_FALSE(r.connected);
    // One beep for the box, one for the save command without a picture.
    EXPECT_EQ(CountTones(dir.File("run.log")), 2);
    EXPECT_EQ(ListDir(dir.path()),
              WithPalettes({"a.png", "b.png", "box.png", variant.configFileName, "run.log"}));
    Screenshot a = ReadScreenshot(dir.File("a.png")), b = ReadScreenshot(dir.File("b.png"));
    Screenshot box = ReadScreenshot(dir.File("box.png"));
    ASSERT_TRUE(a.ok && b.ok && box.ok);
    EXPECT_EQ(Region(b, 311, 151, 630, 441), Region(a, 311, 151, 630, 441))
        << "the image window still shows the first picture";
    EXPECT_EQ(Region(box, 250, 200, 549, 319), LinkLostBoxBody());
  }
}

// ------------------------------------------------------ status exchange

TEST(LostCamera, InAStatusExchangeEndsTheExchangesUntilTheNextReset) {
  const std::string script = "wait 1000\nshot box.png\nkey Space\nwait 2000\nkey X\n";
  WorkDir good;
  TracedRun g = RunTraced(good, {"--camera", "sim:seed=3,speed=fast"}, script);
  ASSERT_EQ(g.exitCode, 0);
  TraceMarks marks = FindMarks(g.trace);
  ASSERT_GT(marks.exchanges.size(), 20u) << "one exchange a pass";
  // The sixth pass's exchange, lost at its model reply.
  const size_t at = marks.exchanges[5];
  ASSERT_FALSE(g.trace[at].write);
  WorkDir dir;
  TracedRun r = RunTraced(dir, {"--camera", LoseAfter(at)}, script);
  EXPECT_EQ(r.exitCode, 0);
  // The model reply's wait runs out (then its reading and the wait for
  // low), and the next value's first two data handshakes let the other two
  // run out: after that only the strobes of the nibble that follows move,
  // nothing is sent, and no pass exchanges again.
  EXPECT_EQ(StatusReadsFrom(r, at), 3 * kWaitReads + 3);
  EXPECT_EQ(WritesFrom(r, at), 2u + 4u + 2u);
  EXPECT_FALSE(r.connected);
  EXPECT_EQ(CountTones(dir.File("run.log")), 1);
  Screenshot box = ReadScreenshot(dir.File("box.png"));
  ASSERT_TRUE(box.ok);
  EXPECT_EQ(Region(box, 250, 200, 549, 319), LinkLostBoxBody());
  // The settings are written at the end as always.
  EXPECT_EQ(ReadFileBytes(dir.File(variant.configFileName)).size(), 607u);
}

// --------------------------------------------------------------- series

// A series of two pictures two seconds apart; the box is closed long after.
const char* const kSeries =
    "wait 300\nkey U\nwait 200\ntype M42\nkey Enter\nwait 200\ntype 2\nkey Enter\n"
    "wait 200\ntype 2\nkey Enter\nwait 14000\nkey Space\nwait 2000\nkey X\n";

TEST(LostCamera, InASeriesEndsItAfterThePicturesWritten) {
  WorkDir good;
  TracedRun g = RunTraced(good, {"--camera", "sim:seed=3,speed=fast"}, kSeries);
  ASSERT_EQ(g.exitCode, 0);
  const std::vector<uint8_t> first = ReadFileBytes(good.File("SM4201.AST"));
  ASSERT_EQ(first.size(), 371712u);
  ASSERT_TRUE(FileExists(good.File("SM4202.AST")));
  TraceMarks marks = FindMarks(g.trace);
  ASSERT_EQ(marks.lines.size(), 2u * 294u);
  // After the first picture's last pair nothing is sent until the second
  // picture's reset: the pause has no camera traffic.
  const size_t afterFirst = marks.lines[293] + kBinnedPairs * kPairAccesses;
  ASSERT_EQ(g.trace[afterFirst], (PortAccess{true, 888, 254})) << "a reset cycle begins";
  const struct {
    const char* name;
    size_t at;
    uint64_t reads;  // status reads after the loss
    int tones;
  } cases[] = {
      // The readout stops after three waits, as for a single picture.
      {"in the second picture's readout", marks.lines[294 + 99], 3 * kWaitReads + 6, 1},
      // Lost in the pause: the status exchange before the second picture
      // finds it gone in its first value, after three waits that run out
      // (the two waits for a low line between end at once); its box.
      {"in the pause", afterFirst, 3 * kWaitReads + 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    TracedRun r = RunTraced(dir, {"--camera", LoseAfter(c.at)}, kSeries);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(StatusReadsFrom(r, c.at), c.reads);
    EXPECT_FALSE(r.connected);
    EXPECT_EQ(CountTones(dir.File("run.log")), c.tones);
    EXPECT_EQ(ListDir(dir.path()), WithPalettes({"SM4201.AST", variant.configFileName, "run.log"}));
    EXPECT_EQ(ReadFileBytes(dir.File("SM4201.AST")), first) << "the first picture";
  }
}

// ---------------------------------------------------- calibration, focus

TEST(LostCamera, InACalibrationCaptureWritesNothing) {
  // A dark frame of two exposures: the menu, N, the count, the key after
  // the notice; then (without the fault) the name dialog.
  const std::string capture =
      "wait 300\nkey D\nwait 200\nkey N\nwait 200\ntype 2\nkey Enter\nwait 300\nkey Space\n"
      "wait 12000\n";
  WorkDir good;
  TracedRun g = RunTraced(good, {"--camera", "sim:seed=3,speed=fast"},
                          capture + "type KAL.AST\nkey Enter\nwait 2000\nkey X\n");
  ASSERT_EQ(g.exitCode, 0);
  ASSERT_TRUE(FileExists(good.File("KAL.AST")));
  TraceMarks marks = FindMarks(g.trace);
  ASSERT_EQ(marks.lines.size(), 2u * 294u);
  const size_t at = marks.lines[294 + 49];  // the second exposure's line 50
  WorkDir dir;
  TracedRun r =
      RunTraced(dir, {"--camera", LoseAfter(at)}, capture + "key Space\nwait 2000\nkey X\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(StatusReadsFrom(r, at), 3 * kWaitReads + 6);
  EXPECT_FALSE(r.connected);
  EXPECT_EQ(CountTones(dir.File("run.log")), 1);
  EXPECT_EQ(ListDir(dir.path()), WithPalettes({variant.configFileName, "run.log"}));
  // The dark frame stays off and without a file.
  const std::vector<uint8_t> config = ReadFileBytes(dir.File(variant.configFileName));
  ASSERT_EQ(config.size(), 607u);
  EXPECT_EQ(config[27], 0) << "darkFrameOn";
  EXPECT_EQ(config[28], 0) << "darkFrameFile length";
}

TEST(LostCamera, InFocusModeEndsIt) {
  // Keys during an exposure only end that exposure early: the held left
  // button ends focus mode after the picture (away from every hit area).
  const std::string script =
      "wait 300\nmouse 600 20\nkey F\nwait 8000\npress left\nwait 1000\nrelease left\n"
      "wait 1000\nshot end.png\nkey X\n";
  WorkDir good;
  TracedRun g = RunTraced(good, {"--camera", "sim:seed=3,speed=fast"}, script, true);
  ASSERT_EQ(g.exitCode, 0);
  TraceMarks marks = FindMarks(g.trace);
  ASSERT_GE(marks.lines.size(), 2u * 294u);
  const size_t at = marks.lines[294 + 49];  // the second picture's line 50
  WorkDir dir;
  TracedRun r = RunTraced(dir, {"--camera", LoseAfter(at)}, script, true);
  // The button closes the box; focus mode has ended, so X ends the program.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(StatusReadsFrom(r, at), 3 * kWaitReads + 6);
  EXPECT_FALSE(r.connected);
  EXPECT_EQ(CountTones(dir.File("run.log")), 1);
  Screenshot a = ReadScreenshot(good.File("end.png")), b = ReadScreenshot(dir.File("end.png"));
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(Region(b, 10, 70, 191, 101), Region(a, 10, 70, 191, 101))
      << "the focus box is closed as after the button";
}

// ------------------------------------------------------ marginal cable

// A camera that misses one handshake in 200 or in 500, at every latency, is
// never taken for a lost one: a series of ten pictures comes through with
// the rows of a camera without the fault, and ten minutes of main loop after
// it still talk to the camera; no beep, no box. Each fault and latency is a
// test of its own (the six ran one after another in some 100 s before).
struct MarginalCase {
  const char* fault;
  int latency;
};

void PrintTo(const MarginalCase& c, std::ostream* os) {
  *os << c.fault << " at latency " << c.latency;
}

class MarginalCable : public ::testing::TestWithParam<MarginalCase> {};

TEST_P(MarginalCable, IsNotALostCamera) {
  const MarginalCase& c = GetParam();
  const std::string series =
      "wait 300\nkey U\nwait 200\ntype M42\nkey Enter\nwait 200\ntype 10\nkey Enter\n"
      "wait 200\ntype 1\nkey Enter\nwait 40000\n";
  const std::string script = series + "wait 600000\nkey X\n";
  WorkDir good;
  TracedRun g =
      RunTraced(good, {"--camera", "sim:seed=3,speed=fast"}, series + "key X\n", false, false);
  ASSERT_EQ(g.exitCode, 0);
  ASSERT_TRUE(FileExists(good.File("SM4210.AST")));
  WorkDir dir;
  TracedRun r =
      RunTraced(dir,
                {"--camera", "sim:seed=3,speed=fast,latency=" + std::to_string(c.latency) +
                                 ",fault=" + c.fault},
                script, false, false);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.connected);
  EXPECT_EQ(CountTones(dir.File("run.log")), 0);
  for (int j = 1; j <= 10; ++j) {
    const std::string name = std::string("SM42") + (j < 10 ? "0" : "") + std::to_string(j) + ".AST";
    SCOPED_TRACE(name);
    const std::vector<uint8_t> a = ReadFileBytes(good.File(name)),
                               b = ReadFileBytes(dir.File(name));
    ASSERT_EQ(b.size(), 371712u);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(std::equal(a.begin() + 512, a.end(), b.begin() + 512))
        << "the rows of the camera without the fault";
  }
}

INSTANTIATE_TEST_SUITE_P(
    LostCamera, MarginalCable,
    ::testing::Values(MarginalCase{"intermittent:200:1", 0}, MarginalCase{"intermittent:200:1", 2},
                      MarginalCase{"intermittent:200:1", 50}, MarginalCase{"intermittent:500:1", 0},
                      MarginalCase{"intermittent:500:1", 2},
                      MarginalCase{"intermittent:500:1", 50}),
    [](const ::testing::TestParamInfo<MarginalCase>& info) {
      // "intermittent:200:1" at latency 2: OneIn200AtLatency2
      const std::string fault = info.param.fault;
      return "OneIn" + fault.substr(13, 3) + "AtLatency" + std::to_string(info.param.latency);
    });

// --------------------------------------------------------- slow camera

TEST(LostCamera, ASlowCameraCompletesEveryPicture) {
  WorkDir fast, slow;
  TracedRun f = RunTraced(fast, {"--camera", "sim:seed=3,speed=fast"}, kSeries);
  ASSERT_EQ(f.exitCode, 0);
  // Every reply comes 20 status reads late: each wait sees the line move.
  TracedRun r = RunTraced(slow, {"--camera", "sim:seed=3,speed=fast,latency=20"}, kSeries);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.connected);
  EXPECT_EQ(CountTones(slow.File("run.log")), 0);
  EXPECT_GT(StatusReadsFrom(r, 0), 2 * 294 * kBinnedPairs * 6 * 20) << "every wait took its time";
  for (const char* name : {"SM4201.AST", "SM4202.AST"}) {
    const std::vector<uint8_t> a = ReadFileBytes(fast.File(name)),
                               b = ReadFileBytes(slow.File(name));
    ASSERT_EQ(b.size(), 371712u) << name;
    ASSERT_EQ(a.size(), b.size()) << name;
    EXPECT_TRUE(std::equal(a.begin() + 512, a.end(), b.begin() + 512))
        << name << ": the rows of the camera without latency";
  }
}

}  // namespace

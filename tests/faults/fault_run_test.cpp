// Fault runs: whole-program headless runs driven by scripts while something
// goes wrong underneath (the camera unplugged or lost, a full or
// write-protected disk, no heap for dialog boxes, no mouse, a quit request in
// the middle of an exposure), checked on the files left behind, their bytes,
// the exit code, stdout and the event log. The lost camera's port traffic and
// the save-failure box have tests of their own (lost_camera_test.cpp,
// save_failure_test.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/variant.h"
#include "host/session.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "sim/sim.h"
#include "support/harness.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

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

TEST(FaultRun, CameraUnpluggedDuringASeriesEndsItAfterThePicturesWritten) {
  WorkDir dir;
  // speed=fast: the readouts and the reset that finds no camera take no
  // virtual time, so the keys below land where the comments say.
  // Series M42 of 3 pictures 5 s apart: picture 1 from 0.9 s to 1.9 s, the
  // pause to 6 s. The camera goes at 3.5 s, in that pause; the status
  // exchange before the second picture then finds it lost and waits in the
  // link-lost box for a key (from 6 s, key at 7.5 s), and the series ends
  // there. The second key finds the main loop, which no longer talks to the
  // camera.
  const std::string script =
      "wait 300\nkey U\nwait 200\ntype M42\nkey Enter\nwait 200\ntype 3\nkey Enter\n"
      "wait 200\ntype 5\nkey Enter\n"
      "wait 2600\ncamera unplug\n"
      "wait 4000\nkey Space\n"
      "wait 6000\nkey Space\n"
      "wait 1500\nkey X\n";
  RunResult r = RunProgram(Args({"--camera", "sim:seed=2,speed=fast"}, dir), script, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr(Farewell()));
  EXPECT_EQ(ListDir(dir.path()), WithPalettes({"SM4201.AST", variant.configFileName, "run.log"}));
  std::vector<uint8_t> first = ReadFileBytes(dir.File("SM4201.AST"));
  ExpectWholeImageFile(first, "SM4201.AST");
  if (first.size() == kBinnedFileBytes) {
    // The first picture is a real one: its rows are not flat.
    EXPECT_FALSE(AllEqual(BinnedRow(first, 145)));
    EXPECT_EQ(U32At(first, 40), 1u) << "picture number";
    EXPECT_EQ(U32At(first, 44), 3u) << "picture count";
  }
  std::vector<LogEvent> log = ReadLog(dir.File("run.log"));
  // Picture 2: the beep of the link-lost box, and no exposure.
  EXPECT_EQ(CountEvents(log, "tone 440"), 1);
  EXPECT_EQ(CountEvents(log, "exit 0"), 1);
}

TEST(FaultRun, CameraPluggedInAgainAfterASeriesEndedGivesFreshPicturesAgain) {
  WorkDir dir;
  // As above; the camera is back at 10 s, and the exposure at 11 s resets it
  // and takes a new picture, saved at 14 s.
  const std::string script =
      "wait 300\nkey U\nwait 200\ntype M42\nkey Enter\nwait 200\ntype 3\nkey Enter\n"
      "wait 200\ntype 5\nkey Enter\n"
      "wait 2600\ncamera unplug\n"
      "wait 4000\nkey Space\n"
      "wait 2500\ncamera plug\n"
      "wait 1000\nkey B\n"
      "wait 3000\nkey S\nwait 200\ntype NEW.AST\nkey Enter\n"
      "wait 2000\nkey X\n";
  RunResult r = RunProgram(Args({"--camera", "sim:seed=2,speed=fast"}, dir), script, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ListDir(dir.path()),
            WithPalettes({"NEW.AST", "SM4201.AST", variant.configFileName, "run.log"}));
  std::vector<uint8_t> first = ReadFileBytes(dir.File("SM4201.AST"));
  std::vector<uint8_t> fresh = ReadFileBytes(dir.File("NEW.AST"));
  ExpectWholeImageFile(first, "SM4201.AST");
  ExpectWholeImageFile(fresh, "NEW.AST");
  if (first.size() != kBinnedFileBytes || fresh.size() != kBinnedFileBytes) return;
  EXPECT_FALSE(std::equal(fresh.begin() + 512, fresh.end(), first.begin() + 512))
      << "the new picture is a new exposure";
  EXPECT_FALSE(AllEqual(BinnedRow(fresh, 145)));
  // Only picture 2 found no camera: the beep of its link-lost box.
  EXPECT_EQ(CountEvents(ReadLog(dir.File("run.log")), "tone 440"), 1);
}

TEST(FaultRun, FullDiskDuringASeriesKeepsTheWrittenPicturesAndEndsTheSeries) {
  WorkDir dir;
  // The disk is full after 500 000 bytes: the first picture (371 712 bytes)
  // is written, the second fails in its rows; its box takes the key at
  // 10.9 s, and the series is over.
  const std::string script =
      "wait 300\nkey U\nwait 200\ntype M42\nkey Enter\nwait 200\ntype 3\nkey Enter\n"
      "wait 200\ntype 2\nkey Enter\nwait 10000\nkey Space\nwait 500\nkey X\n";
  RunResult r = RunProgram(Args({"--disk-full-after", "500000"}, dir), script, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr(Farewell()));
  EXPECT_THAT(r.out, Not(HasSubstr("Runtime error")));
  // Nothing of the second picture; the settings still fit on the disk.
  EXPECT_EQ(ListDir(dir.path()), WithPalettes({"SM4201.AST", variant.configFileName, "run.log"}));
  std::vector<uint8_t> first = ReadFileBytes(dir.File("SM4201.AST"));
  ExpectWholeImageFile(first, "SM4201.AST");
  std::vector<LogEvent> log = ReadLog(dir.File("run.log"));
  EXPECT_EQ(CountEvents(log, "tone 440"), 1) << "the box's beep";
  EXPECT_EQ(log.back().text, "exit 0");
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
  const int code = RunHostMain(args, ProgramMain, dir.path()).exitCode;
  EXPECT_EQ(code, 0) << "measuring run";
  return sim.accesses;
}

TEST(FaultRun, CameraLostInsideTheReadoutLeavesNoPictureToSave) {
  // speed=fast: the port accesses take no time, so the runs with and without
  // the fault keep the same timing.
  const std::string seed = "sim:seed=4,speed=fast";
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
  // before the last sample.
  const uint64_t lostAt = readoutEnd - 6000;

  // The link-lost box takes the key at 1.8 s; the save command then finds
  // no picture (only a beep), where the run without the fault saves one.
  const std::string save =
      "wait 1000\nkey Space\nwait 500\nkey S\nwait 200\ntype PIC.AST\nkey Enter\n"
      "wait 1000\nkey X\n";
  WorkDir good, lost;
  RunResult g = RunProgram(Args({"--camera", seed}, good), exposure + save, good.path());
  ASSERT_EQ(g.exitCode, 0) << g.err;
  ExpectWholeImageFile(ReadFileBytes(good.File("PIC.AST")), "without the fault");
  RunResult r =
      RunProgram(Args({"--camera", seed + ",fault=lose-after:" + std::to_string(lostAt)}, lost),
                 exposure + save, lost.path());
  // The run ends by itself, through the Exit command.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr(Farewell()));
  EXPECT_EQ(ListDir(lost.path()), WithPalettes({variant.configFileName, "run.log"}));
  std::vector<LogEvent> lostLog = ReadLog(lost.File("run.log"));
  EXPECT_EQ(CountEvents(lostLog, "tone 440"), 2) << "the box and the save without a picture";
  EXPECT_EQ(CountEvents(ReadLog(good.File("run.log")), "tone 440"), 0);
  // The loss is noticed in the readout: the box's beep comes before the key
  // that closes it.
  EXPECT_GE(TimeOf(lostLog, "tone 440"), 800);
  EXPECT_LT(TimeOf(lostLog, "tone 440"), 1800);
}

// ---------------------------------------------------------- full disk --

TEST(FaultRun, FullDiskDuringASaveKeepsTheOldFileThePictureAndTheSettings) {
  std::vector<uint8_t> old(5000);
  for (size_t i = 0; i < old.size(); ++i) old[i] = uint8_t(i * 7 + 3);
  // A changed setting (2 s integration time) that the configuration write
  // records; then a picture, saved over OLD.AST after the question. The
  // disk is full after 100 000 bytes, in the middle of the rows; the box
  // takes the key at 5.3 s.
  const std::string script =
      "wait 300\nkey I\nwait 200\ntype 2\nkey Enter\nwait 300\nkey B\nwait 3000\n"
      "key S\nwait 200\ntype OLD.AST\nkey Enter\nwait 300\nkey R\nwait 1000\nkey Space\n"
      "wait 500\nkey X\n";
  WorkDir good, dir;
  WriteFileBytes(good.File("OLD.AST"), old);
  WriteFileBytes(dir.File("OLD.AST"), old);
  ASSERT_EQ(RunProgram(Args({}, good), script, good.path()).exitCode, 0);
  RunResult r = RunProgram(Args({"--disk-full-after", "100000"}, dir), script, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr(Farewell()));
  EXPECT_THAT(r.out, Not(HasSubstr("Runtime error")));
  EXPECT_EQ(ReadFileBytes(dir.File("OLD.AST")), old) << "the old file changed";
  // The session's settings are written at the end as without the fault.
  EXPECT_EQ(ReadFileBytes(dir.File(variant.configFileName)),
            ReadFileBytes(good.File(variant.configFileName)));
  // No temporary file is left.
  EXPECT_EQ(ListDir(dir.path()), WithPalettes({"OLD.AST", variant.configFileName, "run.log"}));
  std::vector<LogEvent> log = ReadLog(dir.File("run.log"));
  EXPECT_EQ(CountEvents(log, "tone 440"), 1) << "the box's beep";
  // The run goes on after the box to the Exit at 5.8 s.
  EXPECT_GE(TimeOf(log, "exit 0"), 5800);
}

// ------------------------------------------------------ write protection --

// The write-protect notice as it must stand on the screen: the box body and
// its texts, drawn here on a blank screen.
void ExpectWriteProtectBox(const Screenshot& shot, const std::string& what) {
  ASSERT_TRUE(shot.ok) << what;
  HostStart({"--headless", "--camera", "none", "--no-mouse"});
  StartGraphics();
  SetTextStyle(0, 0, 1);
  SetColor(4);
  for (int y = 200; y <= 318; ++y) Line(250, y, 548, y);
  SetColor(0);
  const char* const texts[][2] = {
      {"        A C H T U N G:", "210"},          {"Das Programm schreibt Parameter", "230"},
      {"in eine Datei. Die Diskette ist", "245"}, {"schreibgeschützt.", "260"},
      {"Bitte Schreibschutz entfernen!", "275"},  {"Weiter mit beliebiger Taste...", "305"}};
  for (const auto& t : texts) OutTextXY(275, std::stoi(t[1]), Cp(t[0]));
  std::vector<int> expected;
  for (int y = 200; y <= 318; ++y) {
    for (int x = 250; x <= 548; ++x) expected.push_back(GetPixel(x, y));
  }
  HostStop();
  int mismatches = 0;
  for (int y = 200, i = 0; y <= 318; ++y) {
    for (int x = 250; x <= 548; ++x, ++i) {
      bool pointer = x >= 320 && x <= 335 && y >= 240 && y <= 255;
      if (pointer || shot.At(x, y) == expected[size_t(i)]) continue;
      if (++mismatches <= 3) ADD_FAILURE() << what << ": box at (" << x << ", " << y << ")";
    }
  }
}

TEST(FaultRun, WriteProtectedAtExitShowsTheBoxUntilTheRetryWorks) {
  WorkDir dir;
  // The first two creations of the configuration file fail as on a
  // write-protected disk; each shows the notice, and a key retries.
  const std::string script = "wait 300\nkey X\nwait 500\nshot " + dir.File("a.png") +
                             "\nkey Space\nwait 500\nshot " + dir.File("b.png") + "\nkey Space\n";
  RunResult r = RunProgram(Args({"--write-protect", "2"}, dir), script, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr(Farewell()));
  EXPECT_EQ(ReadFileBytes(dir.File(variant.configFileName)).size(), kConfigFileBytes);
  EXPECT_EQ(ListDir(dir.path()),
            WithPalettes({"a.png", "b.png", variant.configFileName, "run.log"}));
  ExpectWriteProtectBox(ReadScreenshot(dir.File("a.png")), "first notice");
  ExpectWriteProtectBox(ReadScreenshot(dir.File("b.png")), "second notice");
  std::vector<LogEvent> log = ReadLog(dir.File("run.log"));
  EXPECT_EQ(CountEvents(log, "tone 440"), 2);  // one beep a notice
  EXPECT_GE(TimeOf(log, "exit 0"), 1300);      // after the second key
}

TEST(FaultRun, WriteProtectedDuringASaveKeepsThePictureForAnotherTry) {
  WorkDir dir;
  // The first creation fails as on a write-protected disk; after the box
  // the picture is saved again, and the second creation works.
  const std::string script =
      "wait 300\nkey B\nwait 3000\nkey S\nwait 200\ntype NEW.AST\nkey Enter\n"
      "wait 1000\nkey Space\nwait 500\nkey S\nwait 200\ntype NEW.AST\nkey Enter\n"
      "wait 1000\nkey X\n";
  RunResult r = RunProgram(Args({"--write-protect", "1"}, dir), script, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, Not(HasSubstr("Runtime error")));
  EXPECT_EQ(ListDir(dir.path()), WithPalettes({"NEW.AST", variant.configFileName, "run.log"}));
  std::vector<uint8_t> file = ReadFileBytes(dir.File("NEW.AST"));
  ExpectWholeImageFile(file, "NEW.AST");
  if (file.size() == kBinnedFileBytes) {
    EXPECT_FALSE(AllEqual(BinnedRow(file, 145)));
  }
  std::vector<LogEvent> log = ReadLog(dir.File("run.log"));
  EXPECT_EQ(CountEvents(log, "tone 440"), 1) << "the box's beep";
  EXPECT_EQ(log.back().text, "exit 0");
}

// ------------------------------------------------- box files, no room --

// So little heap that a dialog box's pixels go to a temporary file: start-up
// takes 421 152 bytes (the LUT and the rows), the pointer a little, and the
// save dialog's 20 608 bytes no longer fit.
constexpr const char* kSmallHeap = "440000";

struct BoxFault {
  const char* name;
  std::vector<std::string> options;
  int exitCode;
  const char* out;  // "" for the normal end
};

TEST(FaultRun, BoxFilesWithoutRoomStopWithoutLeavingTheFile) {
  const BoxFault cases[] = {
      // Control: the box goes through its file and back, nothing is left.
      {"room enough", {"--heap", kSmallHeap}, 0, ""},
      // The disk fills in the middle of the box file.
      {"disk full",
       {"--heap", kSmallHeap, "--disk-full-after", "30000"},
       101,
       "Runtime error 101: disk write error\n"},
      // The start directory is write-protected.
      {"write-protected",
       {"--heap", kSmallHeap, "--write-protect", "1"},
       150,
       "Runtime error 150: disk is write-protected\n"},
  };
  for (const BoxFault& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    // The save dialog: a name, then a beep (nothing exposed yet); then exit.
    RunResult r =
        RunProgram(Args(c.options, dir),
                   "wait 300\nkey S\nwait 300\ntype A\nkey Enter\nwait 300\nkey X\n", dir.path());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    std::vector<std::string> expected = {"run.log"};
    if (c.exitCode == 0) {
      expected.push_back(variant.configFileName);
      EXPECT_THAT(r.out, HasSubstr(Farewell()));
    } else {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(ListDir(dir.path()), WithPalettes(expected));
  }
}

TEST(FaultRun, StopWhileABoxIsSavedInItsFileLeavesNoBoxFile) {
  WorkDir dir;
  // With the heap nearly all taken every box goes to its file, the "wird
  // geschrieben..." box too, which stays open while the picture is written.
  // The disk is full after 200 000 bytes: the save dialog's box file (65 280)
  // and that box's (39 680) are whole, the picture fails in its rows, and
  // the file of the box that reports it no longer fits: the run-time error
  // stop, which box files keep.
  const std::string script =
      "wait 300\nkey B\nwait 2000\nkey S\nwait 200\ntype P1\nkey Enter\nwait 500\nkey X\n";
  RunResult r = RunProgram(Args({"--heap", "421300", "--disk-full-after", "200000"}, dir), script,
                           dir.path());
  EXPECT_EQ(r.exitCode, 101) << r.err;
  EXPECT_EQ(r.out, "Runtime error 101: disk write error\n");
  EXPECT_EQ(ListDir(dir.path()), WithPalettes({"run.log"}));
}

// ----------------------------------------------------------- no mouse --

TEST(FaultRun, WithoutAMouseTheKeyboardExposesSavesAndExits) {
  WorkDir dir;
  // A click on "Exit" at 0.3 s does nothing without a mouse driver; the
  // keys expose (2.1 s), save as PIC (5.3 s) and exit (6.3 s).
  const std::string script =
      "wait 300\nclick 200 335\nwait 500\nkey B\nwait 3000\nkey S\nwait 200\n"
      "type PIC\nkey Enter\nwait 1000\nkey X\n";
  RunResult r = RunProgram(Args({"--no-mouse"}, dir), script, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr(Farewell()));
  EXPECT_EQ(ListDir(dir.path()), WithPalettes({"PIC", variant.configFileName, "run.log"}));
  std::vector<uint8_t> pic = ReadFileBytes(dir.File("PIC"));
  ExpectWholeImageFile(pic, "PIC");
  if (pic.size() == kBinnedFileBytes) {
    EXPECT_FALSE(AllEqual(BinnedRow(pic, 145)));
  }
  EXPECT_EQ(ReadFileBytes(dir.File(variant.configFileName)).size(), kConfigFileBytes);
  EXPECT_GE(TimeOf(ReadLog(dir.File("run.log")), "exit 0"), 6300);
}

TEST(FaultRun, WithAMouseTheSameClickExits) {
  // The control for the run above: with the mouse the click ends the run.
  WorkDir dir;
  RunResult r =
      RunProgram(Args({}, dir), "wait 300\nclick 200 335\nwait 6000\nkey X\n", dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int64_t exitAt = TimeOf(ReadLog(dir.File("run.log")), "exit 0");
  EXPECT_GE(exitAt, 300);
  EXPECT_LT(exitAt, 2000);
}

// ------------------------------------------ quit in the middle of exposure --

// Exposure of 5 s from about 1 s; the quit request comes at 3 s.
const char* const kQuitScript =
    "wait 300\nkey I\nwait 200\ntype 5\nkey Enter\nwait 500\nkey B\nwait 2000\nquit\n";

// The settings of that run: 607 bytes with the integration time 5 s.
void ExpectSettingsOfQuitRun(const WorkDir& dir) {
  std::vector<uint8_t> config = ReadFileBytes(dir.File(variant.configFileName));
  ASSERT_EQ(config.size(), kConfigFileBytes);
  EXPECT_EQ(std::vector<uint8_t>(config.begin() + 17, config.begin() + 23),
            (std::vector<uint8_t>{0x83, 0, 0, 0, 0, 0x20}))
      << "integration time";
}

TEST(FaultRun, QuitDuringAnExposureWritesTheSettingsAndEnds) {
  WorkDir dir;
  RunResult r = RunProgram(Args({"--shot", dir.File("end.png")}, dir), kQuitScript, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr(Farewell()));
  ExpectSettingsOfQuitRun(dir);
  // No picture file of any kind, whole or half.
  EXPECT_EQ(ListDir(dir.path()), WithPalettes({"end.png", variant.configFileName, "run.log"}));
  std::vector<LogEvent> log = ReadLog(dir.File("run.log"));
  EXPECT_EQ(TimeOf(log, "quit"), 3000);
  // The request ends the program at the next poll of the exposure's wait:
  // nothing is read out or shown, the window still holds the start screen's
  // black image area with its free-memory line.
  EXPECT_GE(TimeOf(log, "exit 0"), 3000);
  EXPECT_LT(TimeOf(log, "exit 0"), 3100);
  Screenshot end = ReadScreenshot(dir.File("end.png"));
  ASSERT_TRUE(end.ok);
  std::vector<bool> seen(256, false);
  for (int y = 151; y <= 441; ++y)
    for (int x = 311; x <= 630; ++x) seen[size_t(end.At(x, y))] = true;
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(seen[size_t(c)], c == 0 || c == 14) << "colour " << c << " in the image window";
}

TEST(FaultRun, TerminationSignalDuringAnExposureWritesTheSettingsAndEnds) {
  WorkDir dir;
  WorkDir side(false);
  // A 9999 s exposure from about 1 s; the screenshot at 3 s marks the
  // moment to send the signal. The last script line lies far ahead, so the
  // run can end only through the signal.
  const std::string script =
      "wait 300\nkey I\nwait 200\ntype 9999\nkey Enter\nwait 500\nkey B\nwait 2000\n"
      "shot " +
      side.File("mid.png") + "\nwait 100000000\nkey Q\n";
  RunResult r =
      RunAndSignal(Args({}, dir), script, dir.path(), dir.File("run.log"), "mid.png", SIGTERM);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr(Farewell()));
  std::vector<uint8_t> config = ReadFileBytes(dir.File(variant.configFileName));
  ASSERT_EQ(config.size(), kConfigFileBytes);
  // 9999 s as a six-byte real.
  EXPECT_EQ(std::vector<uint8_t>(config.begin() + 17, config.begin() + 23),
            (std::vector<uint8_t>{0x8E, 0, 0, 0, 0x3C, 0x1C}))
      << "integration time";
  EXPECT_EQ(ListDir(dir.path()), WithPalettes({variant.configFileName, "run.log"}));
  std::vector<LogEvent> log = ReadLog(dir.File("run.log"));
  EXPECT_EQ(log.back().text, "exit 0");
  // The signal cut the exposure short.
  EXPECT_LT(log.back().ms, 9999000u);
}

}  // namespace

// A quit request while a dialog waits for its answer ends the program there,
// like Exit: the settings are written and the farewell line follows.
TEST(FaultRun, QuitWhileADialogWaitsEndsLikeExit) {
  const struct {
    const char* name;
    const char* script;
  } cases[] = {
      {"integration-time field", "wait 300\nkey I\nwait 500\nquit\n"},
      {"series identifier", "wait 300\nkey U\nwait 2000\nquit\n"},
      {"dark-frame menu choice", "wait 300\nkey D\nwait 2000\nquit\n"},
      {"overwrite question",
       "wait 300\nkey B\nwait 3000\nkey S\ntype A.AST\nkey Enter\nwait 500\nkey S\ntype A.AST\n"
       "key Enter\nwait 500\nquit\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    RunResult r = RunProgram(Args({}, dir), c.script, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(Farewell()));
    EXPECT_EQ(ReadFileBytes(dir.File(variant.configFileName)).size(), 607u);
    for (const std::string& name : ListDir(dir.path())) EXPECT_THAT(name, Not(HasSubstr(".tmp")));
  }
}

// Host: option parsing, script commands and their errors, key names, the
// virtual clock, the mouse driver, the exit chain and run-time error stop,
// script exhaustion, the event log and screenshots read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "host/session.h"
#include "platform/platform.h"
#include "support/program_fixture.h"

namespace {

using ::testing::HasSubstr;

// A session is already running when a test body starts; Restart replaces it with one that has the
// given options and script and a virtual clock back at 0.
class Host : public HostFixture {};

// Runs HostMain in this process with a program of the test's own.
struct MainResult {
  int code;
  std::string out, err;
};

// The first argument takes the place of the program name, which is why option errors begin with
// TESTPROG. The program is a plain function pointer and can capture nothing, so the programs below
// report through output, log and globals.
MainResult RunMain(std::vector<std::string> args, void (*program)()) {
  args.insert(args.begin(), "TESTPROG");
  RunResult r = RunHostMain(args, program);
  return {r.exitCode, r.out, r.err};
}

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

// The script is parsed completely when the host starts, so a bad line is reported before any
// command runs. An accepted script gives a text that matches none of the expected errors.
std::string ErrorOf(const std::string& script) {
  try {
    HostStart({"--headless", "--camera", "none"}, script);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "no error";
}

// ---------------------------------------------------------------- script --

TEST_F(Host, MalformedScriptLinesNameTheirLine) {
  struct Row {
    const char* script;
    const char* error;
  } rows[] = {
      {"key a\nfrobnicate 3\n", "script line 2: unknown command \"frobnicate\""},
      {"# c\n\nkey Uup\n", "script line 3: unknown key name \"Uup\""},
      {"key\n", "script line 1: key needs a key"},
      {"key #300\n", "script line 1: bad key code \"#300\" (expected #0..#255)"},
      {"key €\n", "script line 1: character \"€\" is not in code page 437"},
      {"type a€b\n", "script line 1: character \"€\" is not in code page 437"},
      {"wait -5\n", "script line 1: bad wait \"-5\" (expected milliseconds)"},
      {"wait 1x\n", "script line 1: bad wait \"1x\" (expected milliseconds)"},
      {"mouse 1\n", "script line 1: expected mouse X Y"},
      {"mouse 1 2 3\n", "script line 1: expected mouse X Y"},
      {"click a b\n", "script line 1: expected click X Y"},
      {"press middle\n", "script line 1: expected press left|right"},
      {"release\n", "script line 1: expected release left|right"},
      {"shot\n", "script line 1: shot needs a file name"},
      {"camera\n", "script line 1: camera needs a command"},
      {"quit now\n", "script line 1: quit takes nothing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    EXPECT_EQ(ErrorOf(row.script), row.error);
  }
}

// A script's text is UTF-8: an overlong form (C0 80 is no NUL), a
// surrogate or a value beyond U+10FFFF is refused with its line, never
// typed as another character.
TEST_F(Host, MalformedUtf8InAScriptIsRefusedNotTyped) {
  // The type command names the first byte it cannot decode, while key takes the whole word for an
  // unknown name. The first literal is split because a hex escape runs on over hex digits: \x80b
  // would otherwise be one escape.
  const struct Row {
    std::string script;
    std::string error;
  } rows[] = {
      {"type a\xC0\x80"
       "b\n",
       "script line 1: character \"\xC0\" is not in code page 437"},
      {"wait 5\ntype \xE0\x80\xAF\n", "script line 2: character \"\xE0\" is not in code page 437"},
      {"type \xED\xA0\x80\n", "script line 1: character \"\xED\" is not in code page 437"},
      {"type \xF4\x90\x80\x80\n", "script line 1: character \"\xF4\" is not in code page 437"},
      {"key \xC0\x80\n", "script line 1: unknown key name \"\xC0\x80\""},
      {"key \xC1\xBC\n", "script line 1: unknown key name \"\xC1\xBC\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    EXPECT_EQ(ErrorOf(row.script), row.error);
  }
}

// Keys without a character give two bytes, 0 and then the scan code, so Up arrives as 0, 72. Names
// ignore case, as f5 shows, and characters arrive in code page 437, where ü is 129.
TEST_F(Host, KeyNamesGiveDosCodes) {
  struct Row {
    const char* key;
    std::vector<uint8_t> codes;
  } rows[] = {
      {"Enter", {13}},   {"Esc", {27}},     {"Backspace", {8}}, {"Tab", {9}},      {"Up", {0, 72}},
      {"Down", {0, 80}}, {"Left", {0, 75}}, {"Right", {0, 77}}, {"Home", {0, 71}}, {"End", {0, 79}},
      {"PgUp", {0, 73}}, {"PgDn", {0, 81}}, {"Ins", {0, 82}},   {"Del", {0, 83}},  {"F1", {0, 59}},
      {"F10", {0, 68}},  {"f5", {0, 63}},   {"a", {'a'}},       {"#", {'#'}},      {"#0", {0}},
      {"#255", {255}},   {"ü", {129}},      {"ß", {225}},       {"°", {248}},      {" ", {' '}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "key " << row.key);
    // Code 7 marks the end of the row's key, so no row may expect a 7 itself. Reading up to it
    // also finds surplus bytes, which a fixed number of reads would miss.
    Restart({}, std::string("key ") + row.key + "\nkey #7\n");
    std::vector<uint8_t> got;
    for (;;) {
      uint8_t c = ReadKey();
      if (c == 7) break;
      got.push_back(c);
    }
    EXPECT_EQ(got, row.codes);
  }
}

// The blank before the line end belongs to the text. The expected string is converted to code page
// 437, where each umlaut is a single byte as ReadKey delivers it.
TEST_F(Host, TypeQueuesEveryCharacterOfTheRestOfTheLine) {
  Restart({}, "type Grüße, Welt! \n");
  std::string got;
  while (KeyPressed()) got += char(ReadKey());
  EXPECT_EQ(got, Cp("Grüße, Welt! "));
}

TEST_F(Host, CommandsTakeEffectAtTheirVirtualTimes) {
  Restart({}, "wait 100\nkey x\nwait 50\nkey y\n");
  uint64_t start = HostMillis();
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(ReadKey(), 'x');
  EXPECT_EQ(HostMillis(), 100u);  // one poll per ms until the key arrived
  Delay(10);
  EXPECT_EQ(HostMillis(), 110u);
  // A poll costs one virtual millisecond, so this one is at 111. The delay of 39 leads to 150,
  // when the second key is due, and the next poll at 151 sees it.
  EXPECT_FALSE(KeyPressed());
  Delay(39);
  EXPECT_TRUE(KeyPressed());  // the key came at 150; this poll is at 151
  EXPECT_EQ(HostMillis(), 151u);
  EXPECT_EQ(ReadKey(), 'y');
}

// Waits add up from the start: the right button goes down at 5 and up at 10, where the click
// begins. In the state, bit 1 is the left button and bit 2 the right. The reset takes no time,
// each state query one millisecond.
TEST_F(Host, MouseCommandsAndClickHold) {
  Restart({}, "mouse 10 20\nwait 5\npress right\nwait 5\nrelease right\nclick 30 40\nkey k\n");
  EXPECT_EQ(MouseReset(), 2);
  uint16_t b, x, y;
  MouseGetState(b, x, y);  // t = 1
  EXPECT_EQ(b, 0);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  Delay(4);
  MouseGetState(b, x, y);  // t = 6
  EXPECT_EQ(b, 2);
  Delay(4);
  MouseGetState(b, x, y);  // t = 11: click pressed at 10
  EXPECT_EQ(b, 1);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
  // From 11 this leads to 1308 and the query makes it 1309. The click lasts 1300 ms, from 10 to
  // 1310, and the script goes on only after that.
  Delay(1297);
  MouseGetState(b, x, y);  // t = 1309: still held
  EXPECT_EQ(b, 1);
  MouseGetState(b, x, y);  // t = 1310: released
  EXPECT_EQ(b, 0);
  EXPECT_TRUE(KeyPressed());  // the key after the click comes after the release
}

// A position outside the ranges is moved to the nearest limit: 700 becomes 631 and -5 becomes 0.
// Without a mouse command the reset leaves the pointer in the middle of the 640 by 480 screen. The
// reset answers 0 when there is no mouse.
TEST_F(Host, MouseResetCentresAndRangesClamp) {
  Restart({}, "mouse 600 470\n");
  EXPECT_EQ(MouseReset(), 2);
  uint16_t b, x, y;
  MouseSetRangeX(0, 631);
  MouseSetRangeY(0, 471);
  MouseGetState(b, x, y);
  EXPECT_EQ(x, 600);
  EXPECT_EQ(y, 470);
  Restart({}, "mouse 700 -5\n");
  MouseReset();
  MouseSetRangeX(0, 631);
  MouseSetRangeY(0, 471);
  MouseGetState(b, x, y);
  EXPECT_EQ(x, 631);
  EXPECT_EQ(y, 0);
  Restart({});
  MouseReset();
  MouseGetState(b, x, y);
  EXPECT_EQ(x, 320);
  EXPECT_EQ(y, 240);
  EXPECT_EQ(b, 0);
  Restart({"--no-mouse"});
  EXPECT_EQ(MouseReset(), 0);
}

// After a quit request the two calls differ on purpose: KeyPressed reports the Esc just once,
// whereas ReadKey answers it again each time. A change that made them agree would block one kind
// of loop or the other.
TEST_F(Host, QuitCommandMakesReadKeyAnswerEsc) {
  Restart({}, "wait 20\nquit\n");
  EXPECT_FALSE(HostQuitRequested());
  EXPECT_EQ(ReadKey(), 27);
  EXPECT_TRUE(HostQuitRequested());
  EXPECT_EQ(HostMillis(), 20u);
  EXPECT_FALSE(KeyPressed()) << "one Esc only, so loops that drain the keyboard end";
  EXPECT_EQ(ReadKey(), 27) << "no wait for a key blocks";
}

TEST_F(Host, QuitRequestEndsALoopWaitingForAnyKey) {
  Restart({}, "wait 300\nquit\n");
  // The empty body works because polling itself moves the virtual clock; if KeyPressed took no
  // time, the quit at 300 ms would never come.
  while (!KeyPressed()) {
  }
  EXPECT_EQ(HostMillis(), 300u);
  EXPECT_EQ(ReadKey(), 27);
}

// ----------------------------------------------------------------- clock --

TEST_F(Host, VirtualClockStartsAtTheOptionAndAdvances) {
  Restart({"--clock", "2023-12-31 23:59:59"});
  uint16_t y, mo, d, dow, h, mi, s, hs;
  GetTime(h, mi, s, hs);  // t = 1 ms
  EXPECT_EQ(h, 23);
  EXPECT_EQ(mi, 59);
  EXPECT_EQ(s, 59);
  EXPECT_EQ(hs, 0);
  GetDate(y, mo, d, dow);  // t = 2
  EXPECT_EQ(y, 2023);
  EXPECT_EQ(mo, 12);
  EXPECT_EQ(d, 31);
  EXPECT_EQ(dow, 0);  // a Sunday
  Delay(997);
  GetTime(h, mi, s, hs);  // t = 1000 ms
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(hs, 0);
  GetDate(y, mo, d, dow);
  EXPECT_EQ(y, 2024);
  EXPECT_EQ(mo, 1);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(dow, 1);
  Delay(128);
  GetTime(h, mi, s, hs);  // 1130 ms
  EXPECT_EQ(hs, 13);
}

// Refused are a missing time, month 13, 30 February, a year before the DOS calendar starts in
// 1980, hour 24, a T as separator and a month of one digit. 29 February 2024 is accepted because
// that is a leap year.
TEST_F(Host, MalformedClockIsRefused) {
  for (const char* bad :
       {"2024-01-15", "2024-13-01 00:00:00", "2024-02-30 10:00:00", "1979-12-31 23:59:59",
        "2024-01-15 24:00:00", "2024-01-15T10:00:00", "2024-1-15 10:00:00"}) {
    EXPECT_THROW(HostStart({"--headless", "--clock", bad}), std::invalid_argument) << bad;
  }
  EXPECT_NO_THROW(HostStart({"--headless", "--camera", "none", "--clock", "2024-02-29 10:00:00"}));
}

// ------------------------------------------------------------------ heap --

TEST_F(Host, HeapChargesEveryBlockToTheBudget) {
  Restart({"--heap", "1000"});
  EXPECT_EQ(HeapMemAvail(), 1000);
  auto* a = static_cast<uint8_t*>(HeapGetMem(600));
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 600; ++i) ASSERT_EQ(a[i], 0) << "byte " << i;
  EXPECT_EQ(HeapMemAvail(), 400);
  EXPECT_EQ(HeapGetMem(401), nullptr);
  EXPECT_EQ(HeapMemAvail(), 400);
  void* b = HeapGetMem(400);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(HeapMemAvail(), 0);
  HeapFreeMem(a, 600);
  EXPECT_EQ(HeapMemAvail(), 600);
  HeapFreeMem(b, 400);
  EXPECT_EQ(HeapMemAvail(), 1000);
  Restart({});
  EXPECT_EQ(HeapMemAvail(), 655360);
}

// The block has to be given back with the size it was requested with. After the refused attempt
// with 11 bytes it is still allocated, so the last free with 10 succeeds and brings the budget
// back to its full size.
TEST_F(Host, FreeingAForeignBlockOrWrongSizeStopsWithError204) {
  void* a = HeapGetMem(10);
  try {
    HeapFreeMem(a, 11);
    FAIL() << "no stop";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 204);
  }
  int local = 0;
  EXPECT_THROW(HeapFreeMem(&local, 4), ProgramExit);
  HeapFreeMem(nullptr, 4);  // nothing to free
  HeapFreeMem(a, 10);
  EXPECT_EQ(HeapMemAvail(), 655360);
}

// -------------------------------------------------------- whole host runs --

int exitHookRuns = 0;
// The count is a global that outlives a run, so a test has to reset it before it starts the
// program.
void CountingExitHook() {
  ++exitHookRuns;
}

// Installs the hook first, so that the halt at the end runs it. The tone lasts 20 virtual
// milliseconds, which puts known times into the log.
void ProgramHalting3() {
  exitProc = CountingExitHook;
  ConWriteLn(Cp("Tschüß"));
  Sound(440);
  Delay(20);
  NoSound();
  HaltProgram(3);
}

// Each log line starts with the virtual time: the tone begins at 0, and its end and the exit both
// come at 20. The program writes in code page 437, and the output comes back as UTF-8.
TEST(HostMainRun, ExitCodeExitChainLogAndOutput) {
  WorkDir dir(false);
  exitHookRuns = 0;
  MainResult r =
      RunMain({"--headless", "--camera", "none", "--log", dir.File("events.log")}, ProgramHalting3);
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(exitHookRuns, 1);
  EXPECT_EQ(r.out, "Tschüß\n");
  EXPECT_EQ(ReadText(dir.File("events.log")), "0 tone 440\n20 tone off\n20 exit 3\n");
}

// Stops while graphics mode is on, so the host has to return to text mode before the message can
// be read.
void ProgramWithRunError() {
  int driver = kDriverVga, mode = kVgaHi;
  InitGraph(driver, mode, "");
  RunError(101);
}

TEST(HostMainRun, RunErrorLeavesGraphicsAndNamesTheError) {
  MainResult r = RunMain({"--headless", "--camera", "none"}, ProgramWithRunError);
  EXPECT_EQ(r.code, 101);
  EXPECT_EQ(r.out, "Runtime error 101: disk write error\n");
  EXPECT_FALSE(GraphicsActive());
}

// Never returns by itself. It polls all the time, so the virtual clock runs on until the host ends
// the run.
void ProgramWaitingForever() {
  for (;;) {
    if (KeyPressed()) ReadKey();
  }
}

// The last command is due at 1000 ms, and ten minutes are 600000 ms, hence the exit at 601000.
// This limit ends a headless run whose program waits for input that no longer comes.
TEST(HostMainRun, ExhaustedScriptEndsWith125TenMinutesAfterTheLastCommand) {
  WorkDir dir(false);
  WriteFileText(dir.File("s.txt"), "wait 1000\nkey a\n");
  MainResult r = RunMain({"--headless", "--camera", "none", "--script", dir.File("s.txt"), "--log",
                          dir.File("events.log")},
                         ProgramWaitingForever);
  EXPECT_EQ(r.code, 125);
  EXPECT_EQ(r.err, "script exhausted\n");
  EXPECT_EQ(ReadText(dir.File("events.log")), "601000 exit 125\n");
}

void ProgramDoingNothing() {}

// Refused options end with code 2 before the program runs. Only the start of each message is
// compared, since more text, such as the usage, may follow it.
TEST(HostMainRun, OptionErrors) {
  struct Row {
    std::vector<std::string> args;
    int code;
    const char* errStart;
  } rows[] = {
      {{"--frobnicate"},
       2,
       "TESTPROG: unknown option \"--frobnicate\"\nUsage: TESTPROG [options]\n"},
      {{"--heap"}, 2, "TESTPROG: option --heap needs a value\nUsage:"},
      {{"--heap", "12k"}, 2, "TESTPROG: bad --heap value \"12k\": expected bytes 0..2147483647\n"},
      {{"--clock", "yesterday"}, 2, "TESTPROG: bad --clock value \"yesterday\""},
      {{"--scale", "0"}, 2, "TESTPROG: bad --scale value \"0\": expected 1..16\n"},
      {{"--graphics-fault", "3"}, 2, "TESTPROG: bad --graphics-fault value \"3\""},
      {{"--graphics-fault", "-3:0"}, 2, "TESTPROG: bad --graphics-fault value \"-3:0\""},
      {{"--headless=yes"}, 2, "TESTPROG: option --headless takes no value\n"},
      {{"--headless", "--script", "/nonexistent/s.txt"},
       2,
       "TESTPROG: cannot read the script \"/nonexistent/s.txt\"\n"},
      {{"--headless", "--camera", "bogus"}, 2, "TESTPROG: bad --camera value \"bogus\""},
      {{"--headless", "--camera", "none"}, 0, ""},
  };
  for (const Row& row : rows) {
    MainResult r = RunMain(row.args, ProgramDoingNothing);
    std::string joined;
    for (const std::string& a : row.args) joined += a + " ";
    EXPECT_EQ(r.code, row.code) << joined;
    EXPECT_EQ(r.err.substr(0, std::strlen(row.errStart)), row.errStart) << joined << "\n" << r.err;
  }
  // Asking for help is no error: the code is 0 and the text goes to standard output. A new option
  // should be added to this list.
  MainResult help = RunMain({"--help"}, ProgramDoingNothing);
  EXPECT_EQ(help.code, 0);
  for (const char* option :
       {"--headless", "--script", "--clock", "--heap", "--camera", "--shot", "--log", "--scale",
        "--no-mouse", "--graphics-fault", "--disk-full-after", "--help"})
    EXPECT_THAT(help.out, HasSubstr(option));
}

// The bad line stops the run although the command before it is valid, because parsing comes first.
// Errors found at that stage carry the program's name in front; a camera command refused during
// the run does not.
TEST(HostMainRun, ScriptLineErrorInAFileRun) {
  WorkDir dir(false);
  WriteFileText(dir.File("s.txt"), "wait 10\nkey Entr\n");
  MainResult r = RunMain({"--headless", "--camera", "none", "--script", dir.File("s.txt")},
                         ProgramDoingNothing);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "TESTPROG: script line 2: unknown key name \"Entr\"\n");
}

// Receives what follows the word camera on the script line. The answer false tells the host that
// the command is unknown.
bool KnownCameraCommand(const std::string& command) {
  return command == "scene dark";
}
void ProgramWithCameraHook() {
  // The hook is set when the program already runs, after the script was parsed. That is why
  // parsing can check only that a command is there, and an unknown one shows up when its time
  // comes.
  hostCameraCommand = KnownCameraCommand;
  ProgramWaitingForever();
}

// The command is logged before the hook judges it, so the refused one appears in the log at 5 ms,
// followed by the exit at the same time.
TEST(HostMainRun, CameraCommandsGoToTheHookAndUnknownOnesStopTheRun) {
  WorkDir dir(false);
  WriteFileText(dir.File("s.txt"), "camera scene dark\nwait 5\ncamera zoom 3\n");
  MainResult r = RunMain({"--headless", "--camera", "none", "--script", dir.File("s.txt"), "--log",
                          dir.File("events.log")},
                         ProgramWithCameraHook);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "script line 3: unknown camera command \"zoom 3\"\n");
  EXPECT_EQ(ReadText(dir.File("events.log")), "0 camera scene dark\n5 camera zoom 3\n5 exit 2\n");
}

// Draws in two stages, with the 50 ms delay between them, so that a screenshot at 10 ms shows the
// first stage alone.
void ProgramDrawing() {
  int driver = kDriverVga, mode = kVgaHi;
  InitGraph(driver, mode, "");
  SetColor(4);
  Line(0, 0, 9, 0);
  PutPixel(639, 479, 13);
  Delay(50);
  SetColor(2);
  Line(0, 1, 9, 1);
  // The result of the poll is ignored, so the scripted quit does not end this loop. The run goes
  // on until the script counts as exhausted, with exit code 125.
  for (;;) KeyPressed();
}

// The early shot at 10 ms falls into the delay, so row 1 is still empty there. The picture from
// --shot is taken at the end and has both lines.
TEST(HostMainRun, ScreenshotsHoldColourIndicesAndThePalette) {
  WorkDir dir(false);
  WriteFileText(dir.File("s.txt"), "wait 10\nshot " + dir.File("early.png") + "\nwait 100\nquit\n");
  MainResult r = RunMain({"--headless", "--camera", "none", "--script", dir.File("s.txt"), "--shot",
                          dir.File("final.png"), "--log", dir.File("events.log")},
                         ProgramDrawing);
  EXPECT_EQ(r.code, 125);
  Screenshot early = ReadScreenshot(dir.File("early.png"));
  ASSERT_TRUE(early.ok);
  EXPECT_EQ(early.width, 640);
  EXPECT_EQ(early.height, 480);
  // Pixels are read back as colour indices, not as colours. Line includes its end point, so x = 9
  // is drawn and x = 10 is not.
  EXPECT_EQ(early.At(0, 0), 4);
  EXPECT_EQ(early.At(9, 0), 4);
  EXPECT_EQ(early.At(10, 0), 0);
  EXPECT_EQ(early.At(639, 479), 13);
  EXPECT_EQ(early.At(0, 1), 0);
  Screenshot final = ReadScreenshot(dir.File("final.png"));
  ASSERT_TRUE(final.ok);
  EXPECT_EQ(final.At(0, 1), 2);
  // Palette: 6-bit DAC values scaled to 8 bits (42 -> 170, 21 -> 85, 63 -> 255).
  EXPECT_EQ(final.palette[3 * 4], 170);
  EXPECT_EQ(final.palette[3 * 6 + 1], 85);
  EXPECT_EQ(final.palette[3 * 15 + 2], 255);
  std::string log = ReadText(dir.File("events.log"));
  // Only the first log line is compared, up to and including its line end. It shows that the shot
  // was taken at its scripted time of 10 ms.
  EXPECT_EQ(log.substr(0, log.find('\n') + 1), "10 shot " + dir.File("early.png") + "\n");
}

}  // namespace

// Start-up, main loop and shutdown, run as the program runs: headless
// subprocesses driven by scripts, checked on stdout, exit codes, files and
// screenshots.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/variant.h"
#include "support/harness.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Fixed camera seed and clock, so that runs start from the same state. Tests that need more
// options copy the list first and append to the copy.
const std::vector<std::string> kSim = {"--camera", "sim:seed=1", "--clock", "2024-01-15 21:30:00"};

// Built from the variant's program name, so the same check serves whichever build the tests are
// compiled into. The text stands for an orderly end: error paths are expected to leave it out.
std::string Farewell() {
  return std::string("Vielen Dank für den Einsatz von ") + variant.exeName + ".EXE...";
}

// Colour of menu entry k's bar, sampled inside the bar left of its caption.
int MenuBarColour(const Screenshot& shot, int k) {
  // Bars are 17 rows apart, the first starting at row 75, and the sample is taken one row below
  // the top edge. Entry 7 gives 75 + 17 * 6 + 1 = 178, entry 16 gives 331.
  return shot.At(131, 75 + 17 * (k - 1) + 1);
}

// Scans all 16 bars instead of stopping at the first hit, so a second highlighted bar or a wrong
// colour fails the calling test. The checks don't abort: with two selected the later one is
// returned, with none 0, which matches no entry.
int SelectedEntry(const Screenshot& shot) {
  int selected = 0;
  for (int k = 1; k <= 16; ++k) {
    if (MenuBarColour(shot, k) == 2) {
      EXPECT_EQ(selected, 0) << "two entries selected: " << selected << " and " << k;
      selected = k;
    } else {
      EXPECT_EQ(MenuBarColour(shot, k), 7) << "entry " << k;
    }
  }
  return selected;
}

TEST(StartupTest, ExitKeysEndWithTheFarewellLine) {
  struct Case {
    const char* name;
    const char* script;
  };
  // The menu starts on entry 2, so two Ups go 2, 1, 16. The waits give each cursor key a pass of
  // its own; sent together, the second would be lost. The two clicks take opposite corners of
  // entry 16's bar, whose rows run from 75 + 17 * 15 = 330 to 340.
  const Case cases[] = {
      {"X", "wait 300\nkey X\n"},
      {"lower-case x", "wait 300\nkey x\n"},
      {"Up twice from entry 2, Enter on 16",
       "wait 300\nkey Up\nwait 300\nkey Up\nwait 300\nkey Enter\n"},
      {"Down from 16 wraps to 1, Up back to 16",
       "wait 300\nkey Up\nwait 300\nkey Up\nwait 300\n"
       "key Down\nwait 300\nkey Up\nwait 300\nkey Enter\n"},
      {"click on entry 16 at its right edge", "wait 300\nclick 285 340\n"},
      {"click on entry 16 at its left edge", "wait 300\nclick 130 330\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory for each case, so a configuration file left by one run can't satisfy the check
    // of the next.
    WorkDir dir;
    RunResult r = RunProgram(kSim, c.script, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(Farewell()));
    EXPECT_TRUE(FileExists(dir.File(variant.configFileName)));
  }
}

TEST(StartupTest, FirstPassShowsBelichtenSelectedAndMovesWithTheCursorKeys) {
  WorkDir dir;
  // The selection goes 2, 3, 2, 1, 2 over the five shots. Each shot follows a wait, so the keys
  // before it have been handled and the menu redrawn.
  const std::string script =
      "wait 300\nshot a.png\nkey Down\nwait 300\nshot b.png\nkey Up\nkey Up\nkey Up\nwait 300\n"
      "shot c.png\nkey Up\nwait 300\nshot d.png\nkey Down\nwait 300\nshot e.png\nkey X\n";
  RunResult r = RunProgram(kSim, script, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Keys queued together are one per pass, the rest dropped after an
  // extended key: Up Up Up moves one entry.
  const struct {
    const char* shot;
    int entry;
  } expected[] = {{"a.png", 2}, {"b.png", 3}, {"c.png", 2}, {"d.png", 1}, {"e.png", 2}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.shot);
    Screenshot s = ReadScreenshot(dir.File(e.shot));
    // Stops the whole test here, since pixels of an unreadable image would say nothing about the
    // menu.
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(SelectedEntry(s), e.entry);
  }
}

TEST(StartupTest, CursorUpOnEntryOneWrapsToExitWithoutEnding) {
  WorkDir dir;
  RunResult r = RunProgram(
      kSim, "wait 300\nkey Up\nwait 300\nkey Up\nwait 300\nshot a.png\nwait 300\nkey X\n",
      dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Screenshot s = ReadScreenshot(dir.File("a.png"));
  ASSERT_TRUE(s.ok);
  // The path is 2, 1, 16. That a picture exists at all shows the wrap didn't run the exit entry.
  EXPECT_EQ(SelectedEntry(s), 16);
}

TEST(StartupTest, AKeyTypedWhileAHotKeyCommandRunsIsDropped) {
  WorkDir dir;
  // Z returns at once (no picture yet); the X typed with it is dropped, so
  // the program only ends at the second X.
  RunResult r =
      RunProgram(kSim, "wait 300\ntype ZX\nwait 2000\nshot a.png\nkey X\n", dir.path(), "");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Screenshot s = ReadScreenshot(dir.File("a.png"));
  ASSERT_TRUE(s.ok) << "the program ended before the screenshot";
  // The hot key moves the selection to its own entry, 9, just as a click in the image window does.
  EXPECT_EQ(SelectedEntry(s), 9);
}

TEST(StartupTest, MouseHitAreasAndTheirEdges) {
  struct Case {
    const char* name;
    int x, y;
    int entry;         // selected afterwards
    bool opensDialog;  // Enter closes it
  };
  // A bar covers x 130 to 285 and eleven rows: entry 7 has 177 to 187, entry 9 has 211 to 221. A
  // click that misses leaves the starting entry 2 selected.
  const Case cases[] = {
      {"entry 7 top-left corner", 130, 177, 7, true},
      {"entry 7 on the shadow at x 285, bottom row", 285, 187, 7, true},
      {"right of entry 7", 286, 180, 2, false},
      {"between entries 7 and 8", 200, 189, 2, false},
      {"entry 9 bottom edge", 200, 221, 9, false},
      {"image window runs zoom", 400, 300, 9, false},
      {"image window bottom-right corner", 630, 441, 9, false},
      {"right of the image window", 631, 441, 2, false},
      {"entry 13", 140, 279, 13, true},
      {"entry 15", 140, 313, 15, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    // Enter is sent only where a dialog is open; otherwise it would run the selected entry. The
    // pointer is then parked above the menu, away from the sampled column, before the shot.
    const std::string script = "wait 300\nclick " + std::to_string(c.x) + " " +
                               std::to_string(c.y) + "\nwait 1000\n" +
                               (c.opensDialog ? "key Enter\nwait 1000\n" : "") +
                               "mouse 600 20\nwait 1000\nshot a.png\nkey X\n";
    RunResult r = RunProgram(kSim, script, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Screenshot s = ReadScreenshot(dir.File("a.png"));
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(SelectedEntry(s), c.entry);
  }
}

TEST(StartupTest, MissingPaletteEndsBeforeAnythingIsAllocated) {
  WorkDir dir(false);
  RunResult r = RunProgram(kSim, "wait 300\nkey X\n", dir.path());
  // The exit code is 0 as after a normal end, so the message and the absent farewell tell the two
  // apart.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.out, HasSubstr("\aDatei mit der Farbpalette nicht gefunden"));
  EXPECT_THAT(r.out, Not(HasSubstr("Vielen Dank")));
  EXPECT_FALSE(FileExists(dir.File(variant.configFileName)));
}

TEST(StartupTest, HeapTooSmallForTheRowsStopsWithSubCodeA) {
  WorkDir dir;
  // LUT 8192 bytes and 100 rows fit, row 101 does not.
  const int heap = 8192 + 100 * 1424 + 1000;
  std::vector<std::string> args = kSim;
  args.insert(args.end(), {"--heap", std::to_string(heap)});
  RunResult r = RunProgram(args, "wait 300\nkey X\n", dir.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.out, HasSubstr("*** Fehler *** Zuwenig Speicherplatz auf dem Heap \n"));
  EXPECT_THAT(r.out, HasSubstr("SubCode = A (hilft bei Anfragen beim Autoren!)"));
  EXPECT_THAT(r.out, HasSubstr("Benötigt werden   1424 Byte, frei sind aber nur   1000"));
  EXPECT_THAT(r.out, HasSubstr("rauswerfen und Tarvo16S erneut starten."));
  EXPECT_FALSE(FileExists(dir.File(variant.configFileName)));
}

TEST(StartupTest, GraphicsStartFailureTexts) {
  WorkDir dir;
  std::vector<std::string> args = kSim;
  args.insert(args.end(), {"--graphics-fault", "-3"});
  RunResult r = RunProgram(args, "", dir.path());
  // Unlike the palette and heap errors, a failed graphics start gives exit code 1.
  EXPECT_EQ(r.exitCode, 1);
  if (variant.sixteenColours) {
    // Asks for the driver path; a closed console is the user breaking off.
    EXPECT_THAT(r.out, HasSubstr("Graphics error: "));
    EXPECT_THAT(r.out, HasSubstr("Enter full path to BGI driver or type <Ctrl-Break> to quit:"));
  } else {
    EXPECT_THAT(r.out, HasSubstr("*** Fehler *** "));
    EXPECT_THAT(r.out,
                HasSubstr(std::string("Treiberdatei ") + variant.driverFile + " nicht gefunden!"));
  }
  EXPECT_FALSE(FileExists(dir.File(variant.configFileName)));
}

TEST(StartupTest, MissingDisplayInTheWindowBackend) {
  WorkDir dir;
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  // The child inherits the environment set above. The changes outlast this test, so a test that
  // depends on these variables sets or clears them itself.
  RunResult r = RunCommand(TARVO_EXE, {"--camera", "none"}, dir.path());
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr(variant.sixteenColours ? "Graphics error: " : "*** Fehler *** "));
  EXPECT_FALSE(FileExists(dir.File(variant.configFileName)));
}

// Without DISPLAY and without SDL_VIDEODRIVER SDL would fall back to a driver
// that shows nothing; the program must not run invisibly there.
TEST(StartupTest, NoDisplayAndNoVideoDriverIsAFailedGraphicsStart) {
  WorkDir dir;
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("SDL_VIDEODRIVER");
  RunResult r = RunCommand(TARVO_EXE, {"--camera", "none"}, dir.path());
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr(variant.sixteenColours ? "Graphics error: " : "*** Fehler *** "));
  EXPECT_THAT(r.err, HasSubstr("use --headless"));
  // First and last position agree when the text occurs once, but also when it is missing, which
  // the check before this one rules out.
  EXPECT_EQ(r.err.find("use --headless"), r.err.rfind("use --headless")) << "said once";
  EXPECT_FALSE(FileExists(dir.File(variant.configFileName)));
}

TEST(StartupTest, ErrorBeepIsLogged) {
  WorkDir dir;
  // Saving before any exposure only beeps after the name dialog.
  RunResult r = RunProgram({"--camera", "sim:seed=1", "--log", "log.txt"},
                           "wait 300\nkey S\ntype A\nkey Enter\nwait 500\nkey X\n", dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<uint8_t> log = ReadFileBytes(dir.File("log.txt"));
  const std::string text(log.begin(), log.end());
  // The leading space and the line end make the match exact, so 4400 wouldn't pass for 440. The
  // order of the entries isn't checked.
  EXPECT_THAT(text, HasSubstr(" tone 440\n"));
  EXPECT_THAT(text, HasSubstr(" tone off\n"));
  EXPECT_THAT(text, HasSubstr(" exit 0\n"));
}

}  // namespace

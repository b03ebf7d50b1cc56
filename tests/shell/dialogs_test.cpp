// Settings dialogs driven by scripted keys and clicks: the selectors with
// their cursor wrap, direct keys and click rectangles, the value dialogs with
// their limits and beeps, the site and comment lines, the directory dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "acquire/acquire.h"
#include "camera/camera.h"
#include "core/state.h"
#include "core/variant.h"
#include "display/display.h"
#include "files/files.h"
#include "files/files_fixture.h"
#include "panels/panels.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "ui/ui.h"

namespace {

using files_test::ReadBytes;
using files_test::ReadText;

// A test queues its keys and clicks with Start, puts the settings it needs into the global state,
// and calls the dialog function directly. The call returns once the scripted input has answered
// every question, and the test then compares the state, the framebuffer and the event log.
// Preparation belongs between Start and the dialog call.
class DialogTest : public files_test::TempDirTest {
 protected:
  // Starts a session whose event log is kept, with the simulated camera on
  // LPT1 unless the options say otherwise.
  void Start(const std::string& script, std::vector<std::string> extra = {}) {
    // The search is for a whole element, so a caller passes the option and its value as two
    // strings. Extras without it, such as "--mouse" alone, still get the simulated camera.
    if (std::find(extra.begin(), extra.end(), "--camera") == extra.end()) {
      extra.push_back("--camera");
      extra.push_back("sim");
    }
    // The path is the same for each session of a test. The integration time test counts one beep
    // and then none from it, so it relies on a new session starting the log afresh.
    extra.push_back("--log");
    extra.push_back(dir_ + "run.log");
    StartSession(script, extra);
    // The display code works on this fixture's own table, which lets a test read the entries back
    // after a dialog has rebuilt them. It starts out spanning the full range 0 to 4095.
    state.display.displayLut = lut_;
    BuildLut(lut_, 0, 4095, variant.lutFrom, variant.lutTo);
  }
  // Ends the session and counts the beeps (440 Hz tones) in its log.
  int StopAndCountBeeps() {
    // The session ends before the log is read, so the count covers everything up to its last
    // event. Checks that need the running session, such as those on the screen, come before this
    // call.
    StopSession();
    const std::string log = ReadText(dir_ + "run.log");
    int n = 0;
    // Each occurrence of the digits counts as one beep, wherever it stands in a line. The next
    // search starts one character after the last match, so the loop moves on and ends at npos.
    for (size_t at = log.find("440"); at != std::string::npos; at = log.find("440", at + 1)) ++n;
    return n;
  }
  // A copy, one byte per pixel and row after row, so that later drawing leaves an earlier snapshot
  // unchanged. Pixel (x, y) is at y * 640 + x.
  std::vector<uint8_t> Screen() const {
    return std::vector<uint8_t>(HostFramebuffer(), HostFramebuffer() + 640 * 480);
  }
  // Covers the screen with a pattern of every interface colour, so that
  // anything a dialog leaves behind, in whatever colour, shows.
  static void PaintPattern() {
    // The colour changes every 3 pixels across and every 2 rows down, and repeats after 48 pixels
    // and 32 rows. Pixel (10, 5) gets 3 + 2 = 5. A leftover of one colour wider than 3 pixels
    // therefore cannot match the pattern.
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) PutPixel(x, y, (x / 3 + y / 2) % 16);
  }
  // Where two screens first differ, as "x,y"; empty when they are the same.
  static std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // The index is turned back into a position: 6500 gives 6500 % 640 = 100 and 6500 / 640 = 10,
    // hence "100,10". The second screen must be at least as long as the first.
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return std::to_string(i % 640) + "," + std::to_string(i / 640);
    return "";
  }
  // True when the rectangle is the same on both screens.
  static bool SameRect(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int x1, int y1,
                       int x2, int y2) {
    // Both corners are included, so 0, 0, 639, 479 covers the whole screen.
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x)
        if (a[y * 640 + x] != b[y * 640 + x]) return false;
    return true;
  }
  // Start points state.display.displayLut here, so the table has to live as long as the session
  // that uses it.
  int16_t lut_[kLutEntries] = {};
};

// ---------------------------------------------------------------- selectors --

TEST_F(DialogTest, PortDialogFromLpt1UpTwiceGivesLpt2AndResetsThere) {
  // The screenshot is taken after a short wait and before the first Up, while the dialog is still
  // in its opening state. The two Ups then go from 1 to 0 and wrap to 2, which is port 632, where
  // the camera sits.
  Start("wait 100\nshot " + dir_ + "p.png\nkey Up\nkey Up\nkey Enter\n",
        {"--camera", "sim:port=632"});
  state.config.portIndex = 1;
  state.config.portBase = 888;
  // Cleared so that a true value afterwards can only come from the reset made by the dialog.
  state.camera.link.connected = false;
  const std::vector<uint8_t> before = Screen();
  PortDialog();
  EXPECT_EQ(state.config.portIndex, 2);
  EXPECT_EQ(state.config.portBase, 632);
  EXPECT_TRUE(state.camera.link.connected) << "the reset found the camera on 632";
  // The port field was drawn by the dialog: drawing it again changes nothing.
  const std::vector<uint8_t> after = Screen();
  EXPECT_FALSE(SameRect(before, after, 120, 465, 160, 475));
  DrawPortField();
  EXPECT_TRUE(SameRect(after, Screen(), 0, 0, 639, 479));
  // While the dialog waited, "Druckerport LPT 1" was the selected bar.
  int w = 0, h = 0;
  const std::vector<uint8_t> shot = files_test::ReadShot(dir_ + "p.png", w, h);
  ASSERT_EQ(w * h, 640 * 480);
  // One probe per bar, all in column 291: the bars are 20 rows apart, so entry i is read at row
  // 241 + 20 * i. Colour 7 is a plain bar, 2 the selected one.
  EXPECT_EQ(shot[241 * 640 + 291], 7) << "LPT 0 not selected";
  EXPECT_EQ(shot[261 * 640 + 291], 2) << "LPT 1 selected";
  EXPECT_EQ(shot[281 * 640 + 291], 7) << "LPT 2 not selected";
  EXPECT_TRUE(SameRect(before, after, 250, 200, 501, 301)) << "the box area is restored";
}

// Start and expected value share one integer encoding, so a single loop can run the three dialogs
// and read the matching setting back.
struct SelectorCase {
  const char* name;
  void (*dialog)();
  const char* keys;
  int start;                   // the setting before: port index, binning (1 = on), dynamic (1 = on)
  int expected;                // the setting after
  const char* camera = "sim";  // where the camera sits, so the reset finds it
};

int PortSetting() {
  return state.config.portIndex;
}

TEST_F(DialogTest, SelectorKeys) {
  // A direct key ends the dialog without Enter. The port list has three entries, so two Downs from
  // 1 run through 2 to 0; the other lists have two, where one Up from the last or first entry
  // reaches the other. Cases without a camera value use the default on LPT1.
  const SelectorCase cases[] = {
      {"port 0 direct", PortDialog, "key 0\n", 1, 0, "sim:port=956"},
      {"port 2 direct", PortDialog, "key 2\n", 1, 2, "sim:port=632"},
      {"port Enter keeps", PortDialog, "key Enter\n", 0, 0, "sim:port=956"},
      {"port down wraps", PortDialog, "key Down\nkey Down\nkey Enter\n", 1, 0, "sim:port=956"},
      {"port other keys ignored", PortDialog, "key x\nkey 7\nkey Left\nkey Enter\n", 2, 2,
       "sim:port=632"},
      {"resolution 7 at once", ResolutionDialog, "key 7\n", 1, 0},
      {"resolution 3", ResolutionDialog, "key 3\n", 0, 1},
      {"resolution down", ResolutionDialog, "key Down\nkey Enter\n", 1, 0},
      {"resolution up wraps", ResolutionDialog, "key Up\nkey Enter\n", 1, 0},
      {"scaling d", ScalingDialog, "key d\n", 0, 1},
      {"scaling L", ScalingDialog, "key L\n", 1, 0},
      {"scaling Enter keeps dynamic", ScalingDialog, "key Enter\n", 1, 1},
  };
  for (const SelectorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.keys, {"--camera", c.camera});
    // Only the setting under test takes the case's start value. The others get fixed ones, so
    // nothing carries over from the case before, and port index 1 fits the default camera on LPT1.
    state.config.portIndex = static_cast<int16_t>(c.dialog == PortDialog ? c.start : 1);
    state.config.binningOn = c.dialog == ResolutionDialog ? c.start == 1 : true;
    state.config.dynamicScaling = c.dialog == ScalingDialog && c.start == 1;
    c.dialog();
    int got = 0;
    if (c.dialog == PortDialog) got = PortSetting();
    if (c.dialog == ResolutionDialog) got = state.config.binningOn ? 1 : 0;
    if (c.dialog == ScalingDialog) got = state.config.dynamicScaling ? 1 : 0;
    EXPECT_EQ(got, c.expected);
    EXPECT_FALSE(KeyPressed()) << "the dialog ended on the last key";
    // The scaling cases make no statement about the camera link, so it is checked for the port and
    // resolution dialogs only.
    if (c.dialog != ScalingDialog) {
      EXPECT_TRUE(state.camera.link.connected);
    }
    StopSession();
  }
}

TEST_F(DialogTest, SelectorClicks) {
  // No case moves the camera, so it stays on LPT1. Choosing LPT 0 or LPT 2 therefore leads to a
  // reset that finds nothing, while the resolution case keeps the port and finds it. The two edge
  // cases click near a bar's right end, at x 443 and 445.
  const struct {
    const char* name;
    void (*dialog)();
    const char* click;
    int expected;
    bool noCamera;  // the reset finds no camera there and shows the link-lost box
  } cases[] = {
      {"LPT 2 bar", PortDialog, "click 300 285\n", 2, true},
      {"LPT 0 right edge", PortDialog, "click 443 250\n", 0, true},
      {"712 bar", ResolutionDialog, "click 400 265\n", 0, false},
      {"Dynamisch edge", ScalingDialog, "click 445 260\n", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A reset without a camera takes 5 s of port accesses; then a key closes
    // the box.
    Start(std::string("wait 50\n") + c.click + (c.noCamera ? "wait 5100\nkey Esc\n" : ""),
          {"--mouse"});
    // The dialog is called directly here, so the test sets up the pointer itself before the dialog
    // has to take a click.
    InitPointer();
    ShowPointer();
    c.dialog();
    int got = 0;
    if (c.dialog == PortDialog) got = state.config.portIndex;
    if (c.dialog == ResolutionDialog) got = state.config.binningOn ? 1 : 0;
    if (c.dialog == ScalingDialog) got = state.config.dynamicScaling ? 1 : 0;
    EXPECT_EQ(got, c.expected);
    StopSession();
  }
}

TEST_F(DialogTest, DynamicScalingBeforeAnyPictureRedrawsOnlyTheValueBar) {
  Start("key D\n");
  // Values away from 0 and 4095, so that the full range found afterwards must have been set by the
  // dialog.
  state.display.displayMin = 100;
  state.display.displayMax = 200;
  const std::vector<uint8_t> before = Screen();
  ScalingDialog();
  EXPECT_TRUE(state.config.dynamicScaling);
  EXPECT_EQ(state.display.displayMin, 0);
  EXPECT_EQ(state.display.displayMax, 4095);
  const std::vector<uint8_t> after = Screen();
  EXPECT_TRUE(SameRect(before, after, 311, 151, 630, 441)) << "image window untouched";
  EXPECT_FALSE(SameRect(before, after, 293, 164, 307, 406)) << "value bar drawn";
  // Read through the fixture's table: the first and last entries show that it spans the full range
  // again.
  EXPECT_EQ(lut_[0], variant.lutFrom);
  EXPECT_EQ(lut_[4095], variant.lutTo);
}

// ------------------------------------------------------------ value dialogs --

TEST_F(DialogTest, IntegrationTimeRejectsBadNumbersAndKeepsOnEmpty) {
  // The bad number costs one beep and leaves the dialog open; the second Enter, on an empty field,
  // ends it with the old value.
  Start("type 1.2.3\nkey Enter\nkey Enter\n");
  IntegrationTimeDialog();
  EXPECT_EQ(state.config.integrationTime, 1.0) << "empty keeps";
  EXPECT_EQ(StopAndCountBeeps(), 1) << "1.2. beeps";

  Start("type a0.5\nkey Enter\n");
  const std::vector<uint8_t> before = Screen();
  IntegrationTimeDialog();
  EXPECT_EQ(state.config.integrationTime, 0.5) << "letters cannot be typed";
  const std::vector<uint8_t> after = Screen();
  EXPECT_FALSE(SameRect(before, after, 10, 428, 270, 436)) << "caption drawn";
  // Drawing the caption once more changes no pixel only if the dialog already drew the same text
  // in the same place and colour.
  DrawIntegrationCaption(12);
  EXPECT_TRUE(SameRect(after, Screen(), 0, 0, 639, 479)) << "caption at x 12";
  EXPECT_TRUE(SameRect(before, after, 250, 200, 451, 301)) << "box area restored";
  EXPECT_EQ(StopAndCountBeeps(), 0);

  // Zero and negative times pass without a second question: unlike the setpoint, this value has no
  // lower limit at these numbers.
  for (const char* typed : {"0", "-5"}) {
    Start(std::string("type ") + typed + "\nkey Enter\n");
    IntegrationTimeDialog();
    EXPECT_EQ(state.config.integrationTime, std::stod(typed)) << typed << " accepted as typed";
    StopSession();
  }
}

TEST_F(DialogTest, SetpointLimitsDependOnTheModel) {
  // With the flag set the range is -17 to 20; without it the lower limit is -60. A refused value
  // beeps and the same dialog asks again, so 21 and -18 give two beeps before -17 is taken.
  const struct {
    const char* name;
    bool tarvo16;
    const char* keys;
    int expected;
    int beeps;
  } cases[] = {
      {"16: 21 and -18 refused, -17 taken", true,
       "type 21\nkey Enter\ntype -18\nkey Enter\ntype -17\nkey Enter\n", -17, 2},
      {"16: 20 taken", true, "type 20\nkey Enter\n", 20, 0},
      {"16SC: -61 refused, -60 taken", false, "type -61\nkey Enter\ntype -60\nkey Enter\n", -60, 1},
      {"16SC: empty keeps", false, "key Enter\n", 5, 0},
      {"16SC: lone sign refused", false, "type -\nkey Enter\nkey Enter\n", 5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.keys);
    // The flag is set by hand after Start, which selects the limits without a different simulated
    // camera. The setpoint of 5 lies within both ranges and shows whether an empty entry kept it.
    state.camera.link.modelFlag = c.tarvo16;
    state.config.coolingSetpoint = 5;
    SetpointDialog();
    EXPECT_EQ(state.config.coolingSetpoint, c.expected);
    EXPECT_EQ(StopAndCountBeeps(), c.beeps);
  }
}

TEST_F(DialogTest, SiteDialogRunsThroughValuesNameAndCommentLines) {
  const std::string longName = "Sternwarte am Rande der Stadt 1234567890";  // 40 characters
  Start(
      "type 90.1\nkey Enter\ntype 90.0\nkey Enter\n"  // latitude
      "key Enter\n"                                   // longitude kept
      "type 13\nkey Enter\ntype -12\nkey Enter\n"     // time zone
      "type " +
      longName +
      "\nkey Enter\n"
      "key Enter\ntype Zweite Zeile\nkey Enter\nkey Enter\nkey Enter\n");
  // Painted after Start and before the snapshot, so that the comparison at the end runs against
  // the pattern.
  PaintPattern();
  const std::vector<uint8_t> before = Screen();
  const std::string line1 = state.config.headerLines[0].Str();
  SiteDialog();
  EXPECT_EQ(state.config.siteLatitude, 90.0);
  EXPECT_EQ(state.config.siteLongitude, -10.0);
  EXPECT_EQ(state.config.timeZone, -12.0);
  // The field takes more than is stored: of the 40 characters typed the first 30 remain, here up
  // to and including the blank after "Stadt".
  EXPECT_EQ(state.config.siteName.Str(), longName.substr(0, 30));
  EXPECT_EQ(state.config.headerLines[0].Str(), line1);
  // A comment line has a fixed length of 64: the 12 characters typed are followed by 52 blanks.
  EXPECT_EQ(state.config.headerLines[1].Str(), "Zweite Zeile" + std::string(52, ' '));
  EXPECT_FALSE(KeyPressed()) << "all four comment lines were asked";
  // Both boxes are restored, and so are the strips beside them that the long
  // name and its field reached.
  EXPECT_TRUE(SameRect(before, Screen(), 0, 0, 639, 479));
  // One beep for latitude 90.1 and one for time zone 13; the values typed after them are on the
  // limit and pass.
  EXPECT_EQ(StopAndCountBeeps(), 2);
}

TEST_F(DialogTest, SiteAndCommentDialogsLeaveTheScreenAsTheyFoundIt) {
  // The longest texts: a 50-character name typed into the site-name field
  // (the whole field, x 102..501, with the cursor and its erase cell to
  // x 517), a stored 30-character name in the prompt (to x 469), 64-character
  // comment lines shown and typed (to x 629).
  const std::string name50(50, 'W');
  const std::string line64(64, 'M');
  std::string typedLines;
  // One answer for each of the four comment lines.
  for (int p = 0; p < 4; ++p) typedLines += "type " + line64 + "\nkey Enter\n";
  // The site dialog asks eight questions: three values, the name and four comment lines. The three
  // leading Enters keep the values, so that the name field comes next.
  const struct {
    const char* name;
    void (*dialog)();
    std::string keys;
    const char* storedName;
  } cases[] = {
      {"site, 50 characters typed", SiteDialog,
       "key Enter\nkey Enter\nkey Enter\ntype " + name50 + "\nkey Enter\n" + typedLines, "Tessarn"},
      {"site, 30-character name stored", SiteDialog,
       "key Enter\nkey Enter\nkey Enter\nkey Enter\n" + typedLines,
       "123456789012345678901234567890"},
      {"comment lines of 64", CommentDialog, typedLines, "Tessarn"},
      {"comment lines kept", CommentDialog, "key Enter\nkey Enter\nkey Enter\nkey Enter\n",
       "Tessarn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.keys);
    state.config.siteName.Assign(c.storedName);
    for (auto& line : state.config.headerLines) line.Assign(std::string(64, 'H'));
    PaintPattern();
    const std::vector<uint8_t> before = Screen();
    c.dialog();
    EXPECT_FALSE(KeyPressed()) << "every question was asked";
    // Comparing with an empty string makes a failure print the position of the first pixel left
    // behind.
    EXPECT_EQ(FirstDifference(before, Screen()), "");
    StopSession();
  }
}

TEST_F(DialogTest, SiteLimitsAreInclusive) {
  // The second case answers each refusal with an empty Enter: -90.5 beeps and the latitude is
  // kept, -180.1 beeps and the longitude is kept, and one more Enter keeps the time zone.
  const struct {
    const char* name;
    const char* keys;
    double lat, lon, tz;
    int beeps;
  } cases[] = {
      {"-90 / 180 / 12", "type -90\nkey Enter\ntype 180\nkey Enter\ntype 12\nkey Enter\n", -90, 180,
       12, 0},
      {"-90.5 / -180.1 refused",
       "type -90.5\nkey Enter\nkey Enter\ntype -180.1\nkey Enter\nkey Enter\nkey Enter\n",
       Real6Round(53.6), -10, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The five added Enters answer the name and the four comment lines, without which the dialog
    // would still be waiting.
    Start(std::string(c.keys) + "key Enter\nkey Enter\nkey Enter\nkey Enter\nkey Enter\n");
    SiteDialog();
    // The comparison is exact. 53.6 has no exact binary form, so the expected value goes through
    // Real6Round, while -10 and 1 need no rounding.
    EXPECT_EQ(state.config.siteLatitude, c.lat);
    EXPECT_EQ(state.config.siteLongitude, c.lon);
    EXPECT_EQ(state.config.timeZone, c.tz);
    EXPECT_EQ(StopAndCountBeeps(), c.beeps);
  }
}

TEST_F(DialogTest, CommentDialogAsksOnlyTheFourLines) {
  Start("key Enter\ntype Kurz\nkey Enter\nkey Enter\ntype " + std::string(64, 'z') +
        "\nkey Enter\n");
  const std::string line1 = state.config.headerLines[0].Str();
  // A full line of a letter used nowhere else, so that a line kept by an empty Enter cannot be
  // mistaken for one that was blanked.
  state.config.headerLines[2].Assign(std::string(64, 'q'));
  PaintPattern();
  const std::vector<uint8_t> before = Screen();
  CommentDialog();
  EXPECT_TRUE(SameRect(before, Screen(), 0, 0, 639, 479)) << "the box and the strip beside it";
  EXPECT_EQ(state.config.headerLines[0].Str(), line1);
  EXPECT_EQ(state.config.headerLines[1].Str(), "Kurz" + std::string(60, ' '))
      << "a shorter text replaces the line; the rest becomes blanks";
  EXPECT_EQ(state.config.headerLines[2].Str(), std::string(64, 'q'));
  EXPECT_EQ(state.config.headerLines[3].Str(), std::string(64, 'z'));
  EXPECT_EQ(state.config.siteName.Str(), "Tessarn");
  EXPECT_FALSE(KeyPressed());
}

// ---------------------------------------------------------------- directory --

TEST_F(DialogTest, AnExistingDirectoryBecomesTheDataDirectory) {
  std::filesystem::create_directory(dir_ + "sub");
  Start("type sub\nkey Enter\n");
  state.shell.imageShown = true;
  DirectoryDialog();
  EXPECT_EQ(state.shell.workDirectory.Str(), dir_ + "sub/");
  // Choosing an existing directory also moves the process there, while the start directory stays
  // as it was. The settings file depends on that difference.
  EXPECT_EQ(GetCurrentDir(), dir_ + "sub/");
  EXPECT_EQ(state.shell.startDirectory.Str(), dir_);
  // The size checked next is a 512-byte header plus 290 * 4 * 320 = 371200 bytes of picture,
  // 371712 in all.
  WriteImageFile(CountedString<12>("IMG.AST"));
  EXPECT_EQ(ReadBytes(dir_ + "sub/IMG.AST").size(), 371712u) << "images land there";
  WriteConfig();
  EXPECT_EQ(ReadBytes(dir_ + variant.configFileName).size(), 607u) << "settings stay at the start";
  EXPECT_FALSE(std::filesystem::exists(dir_ + "sub/" + variant.configFileName));
}

TEST_F(DialogTest, AMissingDirectoryIsCreatedOnJOnly) {
  // In the first case x and Down do not answer the question, which stays open until n. An empty
  // name asks nothing and changes nothing.
  const struct {
    const char* name;
    const char* keys;
    bool created;
  } cases[] = {
      {"N", "type neu\nkey Enter\nkey x\nkey Down\nkey n\n", false},
      {"J", "type neu\nkey Enter\nkey j\n", true},
      {"empty", "key Enter\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.keys);
    DirectoryDialog();
    EXPECT_EQ(std::filesystem::is_directory(dir_ + "neu"), c.created);
    EXPECT_EQ(state.shell.workDirectory.Str(), c.created ? dir_ + "neu/" : dir_);
    EXPECT_EQ(GetCurrentDir(), dir_) << "the current directory stays";
    EXPECT_FALSE(KeyPressed());
    EXPECT_EQ(StopAndCountBeeps(), 0);
    // Cases share the directory, so "neu" has to go before the next one starts. Removing a name
    // that does not exist is no error here.
    std::filesystem::current_path(dir_);
    std::filesystem::remove(dir_ + "neu");
  }
}

TEST_F(DialogTest, AfterACreatedDirectoryRelativeNamesStillStartFromTheCurrentOne) {
  std::filesystem::create_directory(dir_ + "sub");
  // Creating a directory changes the work directory but not the current one. The second session
  // shows what follows from it: "sub" is looked up beside "nd".
  Start("type nd\nkey Enter\nkey J\n");
  state.shell.imageShown = true;
  DirectoryDialog();
  EXPECT_EQ(state.shell.workDirectory.Str(), dir_ + "nd/");
  EXPECT_EQ(GetCurrentDir(), dir_);
  WriteImageFile(CountedString<12>("IMG.AST"));
  EXPECT_EQ(ReadBytes(dir_ + "nd/IMG.AST").size(), 371712u) << "images land in the new one";
  StopSession();
  // "sub" is the existing directory beside "nd", not a new "nd/sub".
  Start("type sub\nkey Enter\nkey N\n");
  DirectoryDialog();
  EXPECT_EQ(state.shell.workDirectory.Str(), dir_ + "sub/");
  EXPECT_EQ(GetCurrentDir(), dir_ + "sub/");
  EXPECT_TRUE(KeyPressed()) << "no question was asked, so the N still waits";
  EXPECT_FALSE(std::filesystem::exists(dir_ + "nd/sub"));
  // The existing "sub" became the current directory. The process goes back so that the last check
  // can show that creating "abs" leaves it in place.
  std::filesystem::current_path(dir_);
  StopSession();
  // An absolute name is taken as it is.
  Start("type " + dir_ + "abs\nkey Enter\nkey j\n");
  DirectoryDialog();
  EXPECT_EQ(state.shell.workDirectory.Str(), dir_ + "abs/");
  EXPECT_TRUE(std::filesystem::is_directory(dir_ + "abs"));
  EXPECT_EQ(GetCurrentDir(), dir_);
}

TEST_F(DialogTest, AFailedCreationWarns) {
  // Neither "a" nor "a/b" exists, and only the last level would be created, so the creation fails.
  // The screenshot is taken while the warning is up, and the x then closes it.
  Start("wait 100\ntype a/b/c\nkey Enter\nkey J\nwait 100\nshot " + dir_ +
        "w.png\nwait 10\nkey x\n");
  const std::vector<uint8_t> before = Screen();
  DirectoryDialog();
  EXPECT_EQ(state.shell.workDirectory.Str(), dir_);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "a"));
  EXPECT_FALSE(KeyPressed()) << "the warning took the key";
  EXPECT_TRUE(SameRect(before, Screen(), 0, 0, 639, 479));
  int w = 0, h = 0;
  const std::vector<uint8_t> shot = files_test::ReadShot(dir_ + "w.png", w, h);
  ASSERT_EQ(w * h, 640 * 480);
  // The expected warning is drawn here with the same calls onto the restored screen and compared
  // with the screenshot, over the box only: x 250 to 551 and y 200 to 321.
  BoxSave box = OpenBox(250, 200, 302, 122, 'V');
  SetColor(0);
  OutTextXY(275, 210, "        A C H T U N G:");
  OutTextXY(275, 230, "Das Verzeichnis konnte");
  OutTextXY(275, 245, "nicht angelegt werden!");
  OutTextXY(275, 305, "Weiter mit beliebiger Taste...");
  // The assertion stops at the first wrong pixel, so a shifted box reports one position and not up
  // to 36844 of them.
  for (int y = 200; y < 322; ++y)
    for (int x = 250; x < 552; ++x)
      ASSERT_EQ(shot[y * 640 + x], Pixel(x, y)) << "pixel " << x << "," << y;
  CloseBox(250, 200, 302, 122, box, 'V');
  EXPECT_EQ(StopAndCountBeeps(), 1);
}

}  // namespace

// Whole-program runs of what a user meets in the main loop: the site and
// comment dialogs with their longest texts leave the screen as they found
// it, a cursor key pressed while a hot-key command runs opens nothing, and
// a directory made with J leaves the current directory where it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/builds.h"
#include "support/harness.h"

namespace {

using ::testing::HasSubstr;

using e2e::ThisBuild;

// Where two shots first differ within x 100..639, y 150..479, as "x,y";
// empty when they are the same. That part holds every dialog box and what
// the boxes could leave behind (the image window among it); the clock panel
// above it and the chip temperature at its left change with the time.
std::string FirstDifference(const Screenshot& a, const Screenshot& b) {
  for (int y = 150; y < 480; ++y)
    for (int x = 100; x < 640; ++x)
      if (a.At(x, y) != b.At(x, y)) return std::to_string(x) + "," + std::to_string(y);
  return "";
}

class DialogRunTest : public e2e::ScreenCheck {
 protected:
  Screenshot Shot(const WorkDir& dir, const std::string& name) {
    Screenshot s = ReadScreenshot(dir.File(name + ".png"));
    EXPECT_TRUE(s.ok) << name;
    return s;
  }
};

TEST_F(DialogRunTest, SiteAndCommentDialogsWithTheLongestTextsLeaveThePictureAsItWas) {
  // The pointer rests in the title. A picture fills the image window, where
  // anything left beside the dialog boxes would land. The first round of
  // Einstellungen keeps everything, so that its menu entry is the highlighted
  // one in every shot.
  const std::string name50(50, 'W');
  const std::string line64(64, 'M');
  std::string typedLines;
  for (int p = 0; p < 4; ++p) typedLines += "type " + line64 + "\nkey Enter\n";
  std::string enters;  // three values, the name and four lines, all kept
  for (int i = 0; i < 8; ++i) enters += "key Enter\n";
  WorkDir dir;
  const std::string shot = "shot " + dir.path();
  const std::string script =
      "wait 200\nmouse 600 64\nwait 300\nkey B\nwait 3000\nkey E\n" + enters + "wait 1000\n" +
      shot +
      "before.png\n"
      // The 50-character name typed (30 are kept) and four 64-character lines.
      "key E\nkey Enter\nkey Enter\nkey Enter\ntype " +
      name50 + "\nkey Enter\n" + typedLines + "wait 1000\n" + shot +
      "typed.png\n"
      // Again: now the prompt shows the stored 30-character name, and the
      // lines above the fields are 64 characters long.
      "key E\n" +
      enters + "wait 1000\n" + shot + "shown.png\nkey X\n";
  RunResult r =
      RunProgram({"--camera", "sim:seed=1", "--clock", "2024-01-15 21:30:00"}, script, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Screenshot before = Shot(dir, "before");
  for (const char* name : {"typed", "shown"}) {
    const Screenshot after = Shot(dir, name);
    EXPECT_EQ(FirstDifference(before, after), "") << name;
    // The name was taken: the site line, cut to 30 characters, shows its
    // first 20.
    ExpectTextAt(after, 314, 129, std::string(20, 'W') + " [53.6\xF8N/ ", 7, 0, name);
  }
}

TEST_F(DialogRunTest, ACursorKeyPressedWhileACommandRunsOpensNothing) {
  // Z without a picture returns at once; the cursor key queued behind it is
  // the key typed while the command ran. Its scan code is a hot key's letter.
  const struct {
    const char* key;
    const char* opensWithoutTheFix;
  } cases[] = {
      {"Down", "P: port dialog"}, {"Left", "K: set-point dialog"}, {"Right", "M: comment dialog"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    WorkDir dir;
    const std::string shot = "shot " + dir.path();
    const std::string script = "wait 200\nmouse 600 64\nwait 300\nkey z\nwait 500\n" + shot +
                               "before.png\nkey z\nkey " + c.key + "\nwait 1000\n" + shot +
                               "after.png\nwait 100\nkey X\n";
    RunResult r = RunProgram({"--camera", "sim:seed=1", "--clock", "2024-01-15 21:30:00"}, script,
                             dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(ThisBuild().farewell)) << "X ended the program";
    EXPECT_EQ(FirstDifference(Shot(dir, "before"), Shot(dir, "after")), "")
        << "would have opened " << c.opensWithoutTheFix;
  }
}

TEST_F(DialogRunTest, ADirectoryMadeWithJLeavesTheCurrentDirectory) {
  // V nd, J: nd is made and becomes the data directory. V sub then names the
  // existing sub beside it (no question; the n that follows is no command),
  // and the picture saved after it lands there.
  WorkDir dir;
  std::filesystem::create_directory(dir.File("sub"));
  const std::string script =
      "wait 300\nkey V\nwait 200\ntype nd\nkey Enter\nwait 200\nkey j\nwait 300\n"
      "key V\nwait 200\ntype sub\nkey Enter\nwait 300\nkey n\nwait 300\n"
      "key B\nwait 3000\nkey S\nwait 300\ntype P.AST\nkey Enter\nwait 1500\nkey X\n";
  RunResult r =
      RunProgram({"--camera", "sim:seed=1", "--clock", "2024-01-15 21:30:00"}, script, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("nd")));
  EXPECT_EQ(ListDir(dir.File("nd")), std::vector<std::string>{}) << "no nd/sub";
  EXPECT_EQ(ListDir(dir.File("sub")), std::vector<std::string>{"P.AST"});
  EXPECT_EQ(ReadFileBytes(dir.File("sub/P.AST")).size(), 371712u);
}

}  // namespace

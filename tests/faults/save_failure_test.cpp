// A picture that cannot be saved: whole-program runs in which the picture
// file cannot be created (a directory that is missing, a write-protected
// disk) or written (a full disk), for the save command and a calibration
// file. Each shows the warning box with what failed, the name and the DOS
// code, leaves no file of its own, and keeps the picture and the settings,
// so that the picture can be saved again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/variant.h"
#include "host/session.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "support/harness.h"

namespace {

using ::testing::HasSubstr;

constexpr size_t kBinnedFileBytes = 512 + 290 * 4 * 320;

std::vector<std::string> Args(const WorkDir& dir, std::vector<std::string> extra) {
  std::vector<std::string> args = {"--clock",   "2024-01-15 21:30:00", "--no-mouse",
                                   "--log",     dir.File("run.log"),   "--camera",
                                   "sim:seed=6"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The box body with its texts, drawn here on a blank screen as it must stand
// in the screenshot (the pointer is absent), and the mismatches counted.
int BoxMismatches(const Screenshot& shot, const std::string& name, const char* what, int code) {
  if (!shot.ok) return -1;
  HostStart({"--headless", "--camera", "none", "--no-mouse"});
  StartGraphics();
  SetTextStyle(0, 0, 1);
  SetColor(4);
  for (int y = 200; y <= 319; ++y) Line(250, y, 549, y);
  SetColor(0);
  Line(251, 319, 549, 319);
  Line(549, 201, 549, 319);
  OutTextXY(275, 210, Cp("        A C H T U N G:"));
  OutTextXY(275, 230, Cp("Die Datei ") + name);
  OutTextXY(275, 245, Cp(what));
  OutTextXY(275, 260, Cp("Fehlercode: ") + std::to_string(code));
  OutTextXY(275, 275, Cp("Das Bild bleibt im Speicher."));
  OutTextXY(275, 305, Cp("Weiter mit beliebiger Taste..."));
  int mismatches = 0;
  for (int y = 200; y <= 319; ++y)
    for (int x = 250; x <= 549; ++x) mismatches += shot.At(x, y) != GetPixel(x, y);
  HostStop();
  return mismatches;
}

TEST(SaveFailure, TheBoxSaysWhatFailedAndThePictureCanBeSavedAgain) {
  // A picture; the save under the name that fails, the box in a screenshot
  // and closed by a key; then the same picture saved as GOOD.AST.
  auto script = [](const std::string& name) {
    return "wait 300\nkey B\nwait 3000\nkey S\nwait 200\ntype " + name +
           "\nkey Enter\nwait 1000\nshot box.png\nkey Space\nwait 500\nkey S\nwait 200\n"
           "type GOOD.AST\nkey Enter\nwait 1000\nkey X\n";
  };
  WorkDir reference;
  ASSERT_EQ(RunProgram(Args(reference, {}), script("FIRST.AST"), reference.path()).exitCode, 0);
  const std::vector<uint8_t> picture = ReadFileBytes(reference.File("GOOD.AST"));
  ASSERT_EQ(picture.size(), kBinnedFileBytes);
  struct Case {
    const char* label;
    std::vector<std::string> options;
    const char* name;
    const char* what;
    int code;
  };
  const Case cases[] = {
      {"a directory that is missing", {}, "M42/1.AST", "konnte nicht angelegt werden!", 3},
      {"a write-protected disk",
       {"--write-protect", "1"},
       "NEW.AST",
       "konnte nicht angelegt werden!",
       150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WorkDir dir;
    RunResult r = RunProgram(Args(dir, c.options), script(c.name), dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(variant.farewell));
    EXPECT_EQ(ListDir(dir.path()),
              WithPalettes({"GOOD.AST", "box.png", variant.configFileName, "run.log"}));
    // The picture saved after the box is the one saved without the fault
    // (its header has the moment of saving, the rows are the same).
    const std::vector<uint8_t> saved = ReadFileBytes(dir.File("GOOD.AST"));
    ASSERT_EQ(saved.size(), kBinnedFileBytes);
    EXPECT_TRUE(std::equal(saved.begin() + 512, saved.end(), picture.begin() + 512));
    EXPECT_EQ(CountTones(dir.File("run.log")), 1) << "the box's beep";
    EXPECT_EQ(BoxMismatches(ReadScreenshot(dir.File("box.png")), c.name, c.what, c.code), 0);
  }
}

TEST(SaveFailure, AFullDiskKeepsTheFileItWouldReplaceAndShowsTheWrite) {
  WorkDir dir;
  const std::vector<uint8_t> old(3000, 0x5A);
  WriteFileBytes(dir.File("OLD.AST"), old);
  // 100 000 bytes: the header and 77 rows fit, row 78 does not.
  const std::string script =
      "wait 300\nkey B\nwait 3000\nkey S\nwait 200\ntype OLD.AST\nkey Enter\nwait 300\nkey R\n"
      "wait 1000\nshot box.png\nkey Space\nwait 500\nkey X\n";
  RunResult r = RunProgram(Args(dir, {"--disk-full-after", "100000"}), script, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ReadFileBytes(dir.File("OLD.AST")), old);
  EXPECT_EQ(ListDir(dir.path()),
            WithPalettes({"OLD.AST", "box.png", variant.configFileName, "run.log"}));
  EXPECT_EQ(BoxMismatches(ReadScreenshot(dir.File("box.png")), "OLD.AST",
                          "konnte nicht geschrieben werden!", 101),
            0);
}

TEST(SaveFailure, ACalibrationFileThatCannotBeSavedLeavesTheSettingAlone) {
  // A dark frame of one exposure, to be saved as NO/D.AST: the box, then
  // the dark frame still off and without a file; the combined picture is
  // still there and saved with the save command.
  const std::string script =
      "wait 300\nkey D\nwait 200\nkey N\nwait 200\ntype 1\nkey Enter\nwait 300\nkey Space\n"
      "wait 3000\ntype NO/D.AST\nkey Enter\nwait 1000\nkey Space\nwait 500\nkey S\nwait 200\n"
      "type D.AST\nkey Enter\nwait 1000\nkey X\n";
  WorkDir dir;
  RunResult r = RunProgram(Args(dir, {}), script, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ListDir(dir.path()), WithPalettes({"D.AST", variant.configFileName, "run.log"}));
  const std::vector<uint8_t> config = ReadFileBytes(dir.File(variant.configFileName));
  ASSERT_EQ(config.size(), 607u);
  EXPECT_EQ(config[27], 0) << "darkFrameOn";
  EXPECT_EQ(config[28], 0) << "darkFrameFile length";
  const std::vector<uint8_t> saved = ReadFileBytes(dir.File("D.AST"));
  ASSERT_EQ(saved.size(), kBinnedFileBytes);
  // Saved with the dark frame off: the flags have no dark-frame bit.
  EXPECT_EQ(saved[112], 1 + 64);
  EXPECT_EQ(CountTones(dir.File("run.log")), 1);
}

}  // namespace

// The build differences: the constants each executable is linked with, the
// graphics start-up failure of each build, and a configuration file carried
// from this build to the two others.
#include "core/variant.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display.h"
#include "e2e/builds.h"
#include "support/harness.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using e2e::Build;
using e2e::Builds;
using e2e::ThisBuild;

// Checks the linked constants field by field against the entry that ThisBuild() returns. The
// checks are EXPECTs, so one wrong constant doesn't hide the next. A new field needs a value in
// the Build table as well as a line here.
TEST(BuildVariant, ConstantsAreThoseOfThisBuild) {
  const Build& b = ThisBuild();
  EXPECT_STREQ(variant.exeName, b.exe);
  EXPECT_STREQ(variant.programName, b.programName);
  EXPECT_EQ(std::string(variant.programName).size(), 8u);
  EXPECT_STREQ(variant.configFileName, b.configFile);
  EXPECT_STREQ(variant.farewell, b.farewell);
  EXPECT_EQ(variant.sixteenColours, b.sixteenColours);
  // A build without a user driver must hold a null pointer; an empty name would fail here.
  if (b.userDriver == nullptr) {
    EXPECT_EQ(variant.userDriverName, nullptr);
  } else {
    EXPECT_STREQ(variant.userDriverName, b.userDriver);
  }
  EXPECT_STREQ(variant.driverFile, b.driverFile);
  EXPECT_EQ(variant.greyPaletteLow, b.greyLowFromFile);
  EXPECT_EQ(variant.lutFrom, b.lutFrom);
  EXPECT_EQ(variant.lutTo, b.lutTo);
  EXPECT_EQ(variant.floor32, b.floor32);
  EXPECT_EQ(variant.valueBarLines, b.valueBarLines);
  // The table records the opposite sense: a build that draws its pointer in software must have
  // driverPointer false.
  EXPECT_EQ(variant.driverPointer, !b.softwarePointer);
  EXPECT_EQ(variant.hotKeyColour, b.hotKeyColour);
  EXPECT_EQ(variant.coolingOnColour, b.coolingOnColour);
  EXPECT_EQ(variant.coolingOffColour, b.coolingOffColour);
  EXPECT_EQ(variant.calibrationMenuColour, b.calibrationMenuColour);
  EXPECT_EQ(variant.calibrationWarningColour, b.warningColour);
  EXPECT_EQ(variant.fileDialogColour, b.fileDialogColour);
  EXPECT_EQ(variant.seriesBoxColour, b.seriesBoxColour);
  EXPECT_EQ(std::string(variant.defaultHeaderLine1), b.headerLine1);
  // Header lines are fixed at 64 characters. The configuration record depends on it: its header
  // lines start 65 bytes apart (347, 412, 477, 542), one length byte and 64 characters each.
  EXPECT_EQ(b.headerLine1.size(), 64u);
}

// The tests below start the other builds' executables too, so a missing one is named here by its
// trace instead of showing up only as a failed run.
TEST(BuildVariant, TheBuildDirectoryHoldsAllThreePrograms) {
  for (const Build& b : Builds()) {
    SCOPED_TRACE(b.exe);
    EXPECT_TRUE(FileExists(e2e::ExePath(b.exe)));
  }
}

// A graphics start-up that fails with "driver file not found": the 256-colour
// builds name their driver file and end with exit code 1; the 16-colour build
// asks for the driver's path, and a closed console ends it with exit code 1.
TEST(BuildVariant, GraphicsStartFailureOfEachBuild) {
  for (const Build& b : Builds()) {
    SCOPED_TRACE(b.exe);
    // A fresh directory for each build, so that the check for a configuration file below can only
    // find one written by this run.
    WorkDir dir;
    RunResult r =
        e2e::RunBuild(b.exe, {"--camera", "none", "--graphics-fault", "-3"}, "", dir.path());
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const std::string prefix = b.sixteenColours ? "Graphics error: " : "*** Fehler *** ";
    // rfind with start position 0 can match only at the beginning, so this asks that the output
    // starts with the prefix.
    EXPECT_EQ(r.out.rfind(prefix, 0), 0u) << r.out;
    EXPECT_THAT(r.out, HasSubstr(b.driverFailure));
    EXPECT_THAT(r.out, Not(HasSubstr("Vielen Dank")));
    // The run ends before any settings are written; a file here would mean that the failed start
    // went through the normal exit.
    EXPECT_FALSE(FileExists(dir.File(b.configFile)));
    // Another error code: no driver prompt in any build.
    WorkDir other;
    r = e2e::RunBuild(b.exe, {"--camera", "none", "--graphics-fault", "-2"}, "", other.path());
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(r.out.rfind(prefix, 0), 0u) << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("Enter full path")));
    EXPECT_THAT(r.out, Not(HasSubstr("Treiberdatei")));
  }
}

// The zoom's cross-hair is grey over dark picture colours and dark grey over
// bright ones; the 16-colour build draws the line between its colours 2 and
// 3, the 256-colour builds between 127 and 128. Raw 2000 lies between them:
// colour 2 of 0..5, colour 133 of 16..255.
class CrossHairOfEachBuild : public HeadlessSession {};

// Draws a flat picture in this process, without an exposure, so the colour under the cross-hair is
// known exactly.
TEST_F(CrossHairOfEachBuild, ColourOverARaw2000Picture) {
  const Build& b = ThisBuild();
  WorkDir dir;
  const std::string shot = dir.File("cross.png");
  // The script plays while ToggleZoom waits: the shot is due after 50 ms, the Enter after 100 ms.
  // The shot has to come first, or the cross-hair is missing from it.
  Start({"--no-mouse"}, "wait 50\nshot " + shot + "\nwait 50\nkey Enter\n");
  state.config.binningOn = true;
  state.display.panColumn = 1;
  FillImage([](int, int) { return 2000; });
  DrawImageWindow();
  state.shell.imageShown = true;
  // Asserted before zooming, since the arm colour expected below follows from this background.
  ASSERT_EQ(Pixel(400, 300), b.sixteenColours ? 2 : 133);
  ToggleZoom();
  Screenshot s = ReadScreenshot(shot);
  ASSERT_TRUE(s.ok);
  // Colour 2 is on the dark side of the line between 2 and 3, so the arm is grey, 7; colour 133 is
  // above 127, so it is dark grey, 8.
  const int arm = b.sixteenColours ? 7 : 8;
  // The centre (311, 151) is the top left pixel of the image window, so only the arms to the right
  // and downwards are looked at, three pixels each.
  const int pixels[6][2] = {{312, 151}, {313, 151}, {314, 151}, {311, 152}, {311, 153}, {311, 154}};
  for (const auto& p : pixels) {
    EXPECT_EQ(s.At(p[0], p[1]), arm) << "arm pixel (" << p[0] << ", " << p[1] << ")";
  }
  EXPECT_EQ(s.At(311, 151), b.sixteenColours ? 2 : 133) << "the centre is not drawn";
}

// Settings changed in this build reach its configuration file; each other
// build, given the file under its own name, starts with those settings and
// writes the same 607 bytes back at exit.
class ConfigAcrossBuilds : public e2e::ScreenCheck {};

TEST_F(ConfigAcrossBuilds, FileWrittenByThisBuildIsReadByTheOthers) {
  const Build& writer = ThisBuild();
  // A bare Enter at the second and fourth header line leaves them unchanged, which the checks at
  // 412 and 542 rely on. The test creates neither DARK9.AST nor FLAT9.AST: only the names and the
  // switches have to reach the file.
  const std::string settings =
      "wait 500\nkey I\nwait 300\ntype 2.5\nkey Enter\nwait 500\n"
      "key A\nwait 300\nkey 7\nwait 500\n"
      "key G\nwait 300\nkey D\nwait 500\n"
      "key K\nwait 300\ntype -10\nkey Enter\nwait 500\n"
      "key E\nwait 300\ntype 48\nkey Enter\nwait 200\ntype -12\nkey Enter\nwait 200\n"
      "type 2\nkey Enter\nwait 200\ntype Wendelstein\nkey Enter\nwait 200\n"
      "type Zeile eins\nkey Enter\nwait 200\nkey Enter\nwait 200\n"
      "type Zeile drei\nkey Enter\nwait 200\nkey Enter\nwait 500\n"
      "key D\nwait 300\nkey E\nwait 300\ntype DARK9.AST\nkey Enter\nwait 500\n"
      "key T\nwait 300\nkey E\nwait 300\ntype FLAT9.AST\nkey Enter\nwait 500\n"
      "key X\n";
  WorkDir dir;
  RunResult r =
      e2e::RunBuild(writer.exe, {"--camera", "sim:seed=1", "--clock", "2024-01-15 21:30:00"},
                    settings, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::vector<uint8_t> cfg = ReadFileBytes(dir.File(writer.configFile));
  // Must stop the test on a wrong size, because the reads below index up to the last byte: the
  // fourth header line starts at 542 and takes 65 bytes, which ends at 607.
  ASSERT_EQ(cfg.size(), 607u);

  // The record as the settings above make it.
  struct Field {
    const char* name;
    size_t offset;
    std::vector<uint8_t> bytes;
  };
  // Integers are stored low byte first: 888 is 0x0378, so 78 03. Reals take six bytes: an exponent
  // byte biased by 129, then the mantissa without its leading 1, the sign in the top bit of the
  // last byte. 2.5 is 1.25 * 2^1, so 0x82 and 0x20; -12 is -1.5 * 2^3, so 0x84 and 0x40 + 0x80 =
  // 0xC0.
  const Field fields[] = {
      {"portBase 888", 0, {0x78, 0x03}},
      {"portIndex 1", 2, {0x01, 0x00}},
      {"integrationTime 2.5", 17, {0x82, 0, 0, 0, 0, 0x20}},
      {"coolingSetpoint -10", 23, {0xF6, 0xFF}},
      {"binningOn false", 25, {0}},
      {"dynamicScaling true", 26, {1}},
      {"darkFrameOn true", 27, {1}},
      {"flatFieldOn true", 41, {1}},
      {"siteLongitude -12", 298, {0x84, 0, 0, 0, 0, 0xC0}},
      {"siteLatitude 48", 304, {0x86, 0, 0, 0, 0, 0x40}},
      {"timeZone 2", 310, {0x82, 0, 0, 0, 0, 0}},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    std::vector<uint8_t> got(cfg.begin() + long(f.offset),
                             cfg.begin() + long(f.offset + f.bytes.size()));
    EXPECT_EQ(got, f.bytes);
  }
  // The script never touches the palette, so this is the name from the start of the run.
  EXPECT_EQ(e2e::Counted(cfg, 4), "STANDARD.PAL");
  EXPECT_EQ(e2e::Counted(cfg, 28), "DARK9.AST");
  EXPECT_EQ(e2e::Counted(cfg, 42), "FLAT9.AST");
  EXPECT_EQ(e2e::Counted(cfg, 316), "Wendelstein");
  // Typed header text is padded with blanks to full width: 10 characters and 54 blanks make 64.
  EXPECT_EQ(e2e::Counted(cfg, 347), "Zeile eins" + std::string(54, ' '));
  EXPECT_EQ(e2e::Counted(cfg, 412), writer.headerLine2);
  EXPECT_EQ(e2e::Counted(cfg, 477), "Zeile drei" + std::string(54, ' '));
  EXPECT_EQ(e2e::Counted(cfg, 542), std::string(64, ' '));

  for (const Build& reader : Builds()) {
    // Compares the text, not the pointers, of the two names.
    if (std::string(reader.exe) == writer.exe) continue;
    const std::string label = std::string(writer.exe) + " -> " + reader.exe;
    SCOPED_TRACE(label);
    WorkDir there;
    WriteFileBytes(there.File(reader.configFile), cfg);
    const std::string shot = there.File("start.png");
    // The pointer is moved away from the fields compared below. The shot comes at 200 + 1300 =
    // 1500 ms, hence 21:30:01 in the clock line.
    RunResult rr = e2e::RunBuild(
        reader.exe, {"--camera", "sim:seed=1", "--clock", "2024-01-15 21:30:00"},
        "wait 200\nmouse 600 64\nwait 1300\nshot " + shot + "\nkey X\n", there.path());
    ASSERT_EQ(rr.exitCode, 0) << rr.out << rr.err;
    EXPECT_THAT(rr.out, HasSubstr(reader.farewell));
    // Covers the whole record, including fields that the screen checks below don't show, and the
    // writer's own second header line, which the reader must not replace with its default.
    EXPECT_EQ(ReadFileBytes(there.File(reader.configFile)), cfg) << "bytes written back";
    EXPECT_FALSE(FileExists(there.File(writer.configFile)));
    Screenshot s = ReadScreenshot(shot);
    ASSERT_TRUE(s.ok);
    // The full width of 712 follows from binningOn false in the file.
    ExpectTextAt(s, 13, 467, Cp("712 x 290"), 0, 15, label + ": resolution field");
    ExpectTextAt(s, 122, 467, Cp("LPT1"), 0, 15, label + ": port field");
    ExpectTextAt(s, 182, 467, Cp("Dynamisch"), 0, 15, label + ": scaling field");
    ExpectTextAt(s, 10, 415, Cp("Dark Frame"), 0, 15, label + ": dark-frame indicator");
    ExpectTextAt(s, 110, 415, Cp("Flat Field"), 0, 15, label + ": flat-field indicator");
    ExpectTextAt(s, 10, 429, Cp("Integrationszeit:     2.500 Sek."), 0, 14,
                 label + ": integration caption");
    ExpectTextAt(s, 13, 321, Cp("-10"), 15, 8, label + ": set-point");
    // The zone of 2 from the file is shown as MESZ, even for this January date.
    ExpectTextAt(s, 314, 90, Cp("OZ = Mo 15.01.2024 21:30:01 MESZ"), 7, 0, label + ": clock line");
    // The longitude is stored as -12 and shown as 12.0°E: east is negative in the record.
    ExpectTextAt(s, 314, 129, Cp("Wendelstein [48.0°N/ 12.0°E]"), 7, 0, label + ": site line");
  }
}

}  // namespace

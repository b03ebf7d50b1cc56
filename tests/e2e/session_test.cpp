// One observing session from start to exit with the simulated camera, in the
// build of this test binary: expose, save (and the overwrite question), a
// missing flat field, a dark frame of two exposures, a series of two, the
// zoom, the site settings, exit. Checked against what each build must show
// and write: files and their header bytes, colours at named places of the
// screenshots, the configuration file and the farewell line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/builds.h"
#include "support/harness.h"

namespace {

using ::testing::HasSubstr;

using e2e::Build;
using e2e::ThisBuild;

// Virtual start of the session; the clock never leaves 21:30 in it.
constexpr int kStartSeconds = (21 * 60 + 30) * 60;

// The script. Times are virtual milliseconds since the start; the pointer is
// parked in the title area so that no dialog text lies under it.
std::string SessionScript(const std::string& dir) {
  return "wait 200\nmouse 600 64\n"
         "wait 300\nshot " +
         dir +
         "start.png\n"
         // 0.5 s: expose (1 s).
         "key B\nwait 3000\nshot " +
         dir +
         "exposed.png\n"
         // 3.5 s: save as BILD1.AST.
         "key S\nwait 300\ntype BILD1.AST\nwait 100\nshot " +
         dir +
         "savename.png\n"
         "key Enter\nwait 1500\n"
         // 5.4 s: the same name again, cancelled with a lower-case c.
         "key S\nwait 300\ntype BILD1.AST\nkey Enter\nwait 300\nshot " +
         dir +
         "overwrite.png\n"
         "key c\nwait 500\n"
         // 6.5 s: a flat field that is not there; the next exposure warns.
         "key T\nwait 300\nshot " +
         dir +
         "flatmenu.png\nkey E\nwait 300\ntype NOFLAT.AST\n"
         "wait 100\nshot " +
         dir +
         "askname.png\nkey Enter\nwait 500\n"
         "key B\nwait 1500\nshot " +
         dir +
         "warning.png\nkey Enter\nwait 500\n"
         "key T\nwait 300\nkey A\nwait 500\n"
         // 10.5 s: a new dark frame of two exposures with the cap on.
         "key D\nwait 300\nshot " +
         dir +
         "darkmenu.png\nkey N\nwait 300\ntype 2\nkey Enter\n"
         "wait 300\nshot " +
         dir +
         "darkcover.png\ncamera scene dark\nkey Enter\nwait 8000\n"
         "camera scene sky\ntype DARK.AST\nkey Enter\nwait 1500\n"
         // 20.9 s: a series of two, identifier M42, 3 s apart.
         "key U\nwait 300\ntype M42\nkey Enter\nwait 300\ntype 2\nkey Enter\nwait 300\n"
         "type 3\nkey Enter\nwait 1000\nshot " +
         dir +
         "series.png\nwait 12000\n"
         // 35.1 s: zoom on the top-left corner.
         "key Z\nwait 300\nkey Enter\nwait 500\nshot " +
         dir +
         "zoom.png\n"
         // 35.9 s: site, time zone, site name and the comment lines.
         "key E\nwait 300\ntype 48\nkey Enter\nwait 200\ntype -12\nkey Enter\nwait 200\n"
         "type 2\nkey Enter\nwait 200\ntype Wendelstein\nkey Enter\nwait 200\n"
         "type E2E Lauf\nkey Enter\nwait 200\nkey Enter\nwait 200\nkey Enter\nwait 200\n"
         "key Enter\nwait 500\nkey X\n";
}

// The image files of the session.
struct FileCase {
  const char* name;
  int imageNumber, imageTotal;
  int flags;             // 1 + 64 binning + 16 dark frame
  int earliest, latest;  // seconds after the start at which the header time may lie
};
const FileCase kFiles[] = {
    {"BILD1.AST", 1, 0, 65, 3, 5},
    {"DARK.AST", 1, 0, 81, 19, 22},
    {"SM4201.AST", 1, 2, 81, 21, 25},
    {"SM4202.AST", 2, 2, 81, 24, 30},
};

// Julian date of a Gregorian date at 0 h plus hours (Meeus' algorithm).
double JulianDay(int year, int month, int day, double hours) {
  if (month <= 2) {
    year -= 1;
    month += 12;
  }
  const int a = year / 100;
  const int b = 2 - a + a / 4;
  return std::floor(365.25 * (year + 4716)) + std::floor(30.6001 * (month + 1)) + day + b - 1524.5 +
         hours / 24.0;
}

// Local mean sidereal time in hours for a UT Julian date, longitude east
// positive (IAU 1982 mean sidereal time).
double SiderealHours(double jdUt, double eastDegrees) {
  const double d = jdUt - 2451545.0;
  double h = std::fmod(18.697374558 + 24.06570982441908 * d + eastDegrees / 15.0, 24.0);
  return h < 0 ? h + 24.0 : h;
}

class SessionTest : public e2e::ScreenCheck {
 protected:
  static void SetUpTestSuite() {
    dir_ = new WorkDir();
    // Our own palette in place of the standard one, to trace the colour table.
    WriteFileBytes(dir_->File("STANDARD.PAL"), e2e::TracePalette());
    result_ = new RunResult(RunProgram({"--camera", "sim:seed=1", "--clock", "2024-01-15 21:30:00"},
                                       SessionScript(dir_->path()), dir_->path()));
  }
  static void TearDownTestSuite() {
    delete result_;
    delete dir_;
    result_ = nullptr;
    dir_ = nullptr;
  }
  static Screenshot Shot(const std::string& name) {
    Screenshot s = ReadScreenshot(dir_->File(name + ".png"));
    EXPECT_TRUE(s.ok) << name;
    return s;
  }
  static std::vector<uint8_t> File(const std::string& name) {
    return ReadFileBytes(dir_->File(name));
  }
  static std::vector<int> Samples(const std::vector<uint8_t>& file) {
    std::vector<int> samples;
    for (size_t o = 512; o + 4 <= file.size(); o += 4) {
      const float f = e2e::F32(file, o);
      samples.push_back(int(f * 4096.0f));
      if (float(samples.back()) / 4096.0f != f) samples.back() = -1;  // not a stored sample
    }
    return samples;
  }

  static WorkDir* dir_;
  static RunResult* result_;
};
WorkDir* SessionTest::dir_ = nullptr;
RunResult* SessionTest::result_ = nullptr;

TEST_F(SessionTest, EndsWithTheFarewellLineAndLeavesTheseFiles) {
  const Build& b = ThisBuild();
  EXPECT_EQ(result_->exitCode, 0) << result_->out << result_->err;
  EXPECT_THAT(result_->out, HasSubstr(b.farewell));
  std::vector<std::string> names = ListDir(dir_->path());
  std::vector<std::string> expected = {
      "256GRAYS.PAL", "BILD1.AST",    "DARK.AST",      "SM4201.AST",    "SM4202.AST",
      "STANDARD.PAL", b.configFile,   "askname.png",   "darkcover.png", "darkmenu.png",
      "exposed.png",  "flatmenu.png", "overwrite.png", "savename.png",  "series.png",
      "start.png",    "warning.png",  "zoom.png"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

TEST_F(SessionTest, ImageFileHeaders) {
  const Build& b = ThisBuild();
  for (const FileCase& c : kFiles) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> f = File(c.name);
    ASSERT_EQ(f.size(), 371712u);
    struct Word {
      size_t offset;
      int32_t value;
    };
    const Word words[] = {{0, 320},
                          {4, 290},
                          {8, 4},
                          {12, 0},
                          {16, 34},
                          {20, 23},
                          {40, c.imageNumber},
                          {44, c.imageTotal},
                          {48, 0},
                          {60, 0},
                          {64, 0},
                          {84, 0},
                          {112, c.flags},
                          {116, 14},
                          {248, 19590804},
                          {252, 19870818}};
    for (const Word& w : words) {
      SCOPED_TRACE(testing::Message() << "offset " << w.offset);
      EXPECT_EQ(e2e::I32(f, w.offset), w.value);
    }
    EXPECT_EQ(f[0], 0x40);
    EXPECT_EQ(f[1], 0x01);
    for (size_t o : {52, 56, 68, 72, 88, 92, 124, 240}) {
      SCOPED_TRACE(testing::Message() << "offset " << o);
      EXPECT_EQ(e2e::I32(f, o), 0);
    }
    for (size_t o = 96; o < 112; o += 4) EXPECT_EQ(e2e::I32(f, o), 0) << "offset " << o;
    for (size_t o = 132; o < 240; o += 4) EXPECT_EQ(e2e::I32(f, o), 0) << "offset " << o;
    // 15 January 2024.
    EXPECT_EQ(e2e::F32(f, 24), float((2024 * 16 + 1) * 32 + 15));
    const float seconds = e2e::F32(f, 28);
    EXPECT_GE(seconds, float(kStartSeconds + c.earliest));
    EXPECT_LE(seconds, float(kStartSeconds + c.latest));
    EXPECT_EQ(seconds, std::floor(seconds)) << "whole seconds";
    // The Julian date of the unchanged clock, minutes only, as a float.
    EXPECT_EQ(e2e::F32(f, 36), float(JulianDay(2024, 1, 15, 21.5)));
    EXPECT_EQ(e2e::F32(f, 36), 2460325.5f);
    // Sidereal time at 20:30 UT, 10 degrees east.
    const double lst = SiderealHours(JulianDay(2024, 1, 15, 20.5), 10.0) * 3600.0;
    EXPECT_NEAR(e2e::F32(f, 32), lst, 1.0);
    EXPECT_EQ(e2e::F32(f, 76), -36000.0f);
    EXPECT_EQ(e2e::F32(f, 80), 192960.0f);
    EXPECT_EQ(e2e::F32(f, 120), 1.0f);
    // The chip cools from 15 degrees towards the set-point 0.
    const float chip = e2e::F32(f, 128);
    EXPECT_EQ(chip, std::floor(chip));
    EXPECT_GE(chip, 0.0f);
    EXPECT_LE(chip, 15.0f);
    EXPECT_EQ(e2e::F32(f, 244), 4095.0f);
    EXPECT_EQ(e2e::Text(f, 256, 64), b.headerLine1);
    EXPECT_EQ(e2e::Text(f, 320, 64), b.headerLine2);
    EXPECT_EQ(e2e::Text(f, 384, 64), std::string(64, ' '));
    EXPECT_EQ(e2e::Text(f, 448, 64), std::string(64, ' '));
  }
  // The second series picture follows the first by the pause and one exposure.
  const float gap = e2e::F32(File("SM4202.AST"), 28) - e2e::F32(File("SM4201.AST"), 28);
  EXPECT_GE(gap, 3.0f);
  EXPECT_LE(gap, 5.0f);
}

TEST_F(SessionTest, PicturesAreStoredSamplesAndTheSeriesIsDarkCorrected) {
  std::map<std::string, std::vector<int>> s;
  for (const FileCase& c : kFiles) {
    SCOPED_TRACE(c.name);
    s[c.name] = Samples(File(c.name));
    ASSERT_EQ(s[c.name].size(), 290u * 320u);
    int bad = 0;
    for (int v : s[c.name]) bad += (v < 0 || v > 4095);
    EXPECT_EQ(bad, 0) << "values that are not k / 4096 with k in 0..4095";
  }
  // With the cap on there are no stars: the dark frame's brightest sample is
  // far below the sky picture's.
  auto max = [](const std::vector<int>& v) { return *std::max_element(v.begin(), v.end()); };
  EXPECT_LT(max(s["DARK.AST"]) + 500, max(s["BILD1.AST"]));
  // The series pictures had the dark frame subtracted: sky - dark, clipped at
  // 0, up to the noise of the two exposures; without it they lie far off.
  const std::vector<int>& sky = s["BILD1.AST"];
  const std::vector<int>& dark = s["DARK.AST"];
  const std::vector<int>& series = s["SM4201.AST"];
  std::vector<int> corrected, uncorrected;
  for (size_t i = 0; i < sky.size(); i++) {
    const int predicted = std::clamp(sky[i] - dark[i], 0, 4095);
    corrected.push_back(std::abs(series[i] - predicted));
    uncorrected.push_back(std::abs(series[i] - sky[i]));
  }
  auto median = [](std::vector<int> v) {
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  EXPECT_LT(median(corrected), 30);
  EXPECT_GT(median(uncorrected), 100);
}

TEST_F(SessionTest, StartScreen) {
  const Build& b = ThisBuild();
  Screenshot s = Shot("start");
  ASSERT_TRUE(s.ok);
  // The pointer at (600, 64) over the background colour 1: the program's
  // arrow, or nothing in the screen when the mouse driver draws it.
  static const char* kArrow[8] = {"44444...", "42224...", "4224....", "42424...",
                                  "44.424..", "....424.", ".....424", "......42"};
  for (int r = 0; r < 8; r++) {
    for (int c = 0; c < 8; c++) {
      const char p = kArrow[r][c];
      const int expected = (b.softwarePointer && p != '.') ? p - '0' : 1;
      EXPECT_EQ(s.At(600 + c, 64 + r), expected) << "pointer row " << r << " col " << c;
    }
  }
  // Hot-key letters: entry 2 selected (bar 2), entry 1 plain (bar 7).
  ExpectTextAt(s, 135, 95, "B", b.hotKeyColour, 2, "hot key of Belichten");
  ExpectTextAt(s, 143, 95, "elichten", 0, 2, "caption of Belichten");
  ExpectTextAt(s, 143, 78, "u", b.hotKeyColour, 7, "hot key of Aufnahmeserie");
  ExpectTextAt(s, 143, 333, "x", b.hotKeyColour, 7, "hot key of Exit");
  // The chip is warmer than the set-point: cooling on, bar 8.
  ExpectTextAt(s, 13, 381, Cp("Kühlung ein"), b.coolingOnColour, 8, "cooling text");
  // Value bar of the linear table: its first and last lines and below them.
  EXPECT_EQ(s.At(300, 165), b.floor32 ? 32 : 0) << "value bar, first line";
  EXPECT_EQ(s.At(300, 404), b.floor32 ? 255 : 5) << "value bar, line 240";
  EXPECT_EQ(s.At(300, 405), b.valueBarLines == 241 ? 5 : 14) << "value bar, line 241 or frame";
  EXPECT_EQ(s.At(300, 406), 14) << "value bar frame";
  // The colour table: the 16 interface colours and the palette file.
  static const int kFixed[16][3] = {{0, 0, 0},   {0, 0, 42},  {0, 42, 0},   {0, 42, 42},
                                    {42, 0, 0},  {42, 0, 42}, {42, 42, 0},  {42, 42, 42},
                                    {0, 0, 21},  {0, 0, 63},  {0, 42, 21},  {0, 42, 63},
                                    {42, 0, 21}, {42, 0, 63}, {42, 42, 21}, {42, 42, 63}};
  static const int kVga16[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                    {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  const std::vector<uint8_t> file = e2e::TracePalette();
  const int entries = b.sixteenColours ? 16 : 256;
  for (int i = 0; i < entries; i++) {
    int entry = i;  // the palette-file entry behind colour i, or -1
    if (b.sixteenColours) entry = i <= 5 ? 51 * i : -1;
    if (!b.sixteenColours && i < 16) entry = -1;
    for (int k = 0; k < 3; k++) {
      const int six =
          entry >= 0 ? file[7 + 4 * entry + k] : (b.sixteenColours ? kVga16[i][k] : kFixed[i][k]);
      EXPECT_EQ(s.palette[3 * i + k], e2e::Scaled(six)) << "colour " << i << " component " << k;
    }
  }
}

TEST_F(SessionTest, ExposedPicture) {
  const Build& b = ThisBuild();
  Screenshot s = Shot("exposed");
  ASSERT_TRUE(s.ok);
  const std::set<int> window = e2e::ColoursIn(s, 311, 151, 630, 440);
  EXPECT_GE(*window.begin(), b.floor32 ? 32 : b.lutFrom) << e2e::Describe(window);
  EXPECT_LE(*window.rbegin(), b.lutTo) << e2e::Describe(window);
  EXPECT_GE(window.size(), b.sixteenColours ? 2u : 20u) << e2e::Describe(window);
  ExpectTextAt(s, 282, 451, "Pix   1:320", 15, 8, "Pix caption");
  ExpectTextAt(s, 282, 466, "Val    0:4095", 15, 8, "Val caption");
  ExpectTextAt(s, 13, 231, "Anzeigen", 0, 7, "third step box, plain");
}

TEST_F(SessionTest, FileDialogsAndOverwriteQuestion) {
  const Build& b = ThisBuild();
  Screenshot save = Shot("savename");
  ASSERT_TRUE(save.ok);
  ExpectTextAt(save, 262, 210, "Dateiname zum ", b.fileDialogColour, 4, "save dialog line 1");
  ExpectTextAt(save, 262, 225, "Abspeichern des", b.fileDialogColour, 4, "save dialog line 2");
  ExpectTextAt(save, 262, 250, "Bildes...", b.fileDialogColour, 4, "save dialog line 3");
  ExpectTextAt(save, 262, 275, "BILD1.AST", 15, 4, "typed name");
  Screenshot ask = Shot("askname");
  ASSERT_TRUE(ask.ok);
  ExpectTextAt(ask, 262, 225, "Einlesen eines", b.fileDialogColour, 4, "file-name dialog");
  ExpectTextAt(ask, 262, 275, "NOFLAT.AST", 15, 4, "typed name");
  Screenshot question = Shot("overwrite");
  ASSERT_TRUE(question.ok);
  ExpectTextAt(question, 260, 220, "Datei existiert bereits", b.fileDialogColour, 4,
               "overwrite question line 1");  // its "!" meets the box edge
  ExpectTextAt(question, 260, 245, "<R>eplace oder <C>ancel", b.fileDialogColour, 4,
               "overwrite question line 2");
}

TEST_F(SessionTest, CalibrationMenusAndWarning) {
  const Build& b = ThisBuild();
  Screenshot flat = Shot("flatmenu");
  ASSERT_TRUE(flat.ok);
  ExpectTextAt(flat, 52, 310, "Flat Field (e)in/(a)us/(n)eu", b.calibrationMenuColour, 4,
               "flat-field menu");
  Screenshot dark = Shot("darkmenu");
  ASSERT_TRUE(dark.ok);
  ExpectTextAt(dark, 52, 310, "Dark Frame (e)in/(a)us/(n)eu", b.calibrationMenuColour, 4,
               "dark-frame menu");
  Screenshot cover = Shot("darkcover");
  ASSERT_TRUE(cover.ok);
  ExpectTextAt(cover, 55, 305, "Dark Frame erzeugen", b.calibrationMenuColour, 4, "heading");
  ExpectTextAt(cover, 55, 360, Cp("Bitte die Kameraöffnung"), b.calibrationMenuColour, 4,
               "instruction 1");
  ExpectTextAt(cover, 55, 370, Cp("jetzt schließen!"), b.calibrationMenuColour, 4, "instruction 2");
  ExpectTextAt(cover, 55, 390, "Weiter mit bel. Taste...", b.calibrationMenuColour, 4, "prompt");
  Screenshot warning = Shot("warning");
  ASSERT_TRUE(warning.ok);
  const int w = b.warningColour;
  ExpectTextAt(warning, 275, 210, "        A C H T U N G:", w, 4, "warning heading");
  ExpectTextAt(warning, 275, 230, "Die Flat-Field-Datei", w, 4, "warning title");
  ExpectTextAt(warning, 275, 245, "NOFLAT.AST", w, 4, "warning file name");
  ExpectTextAt(warning, 275, 260, "konnte nicht gefunden werden", w, 4, "warning case 1");
  ExpectTextAt(warning, 275, 305, "Weiter mit beliebiger Taste...", w, 4, "warning prompt");
}

TEST_F(SessionTest, SeriesBox) {
  const Build& b = ThisBuild();
  Screenshot s = Shot("series");
  ASSERT_TRUE(s.ok);
  const int c = b.seriesBoxColour;
  ExpectTextAt(s, 52, 310, "Serienaufnahme", c, 4, "series heading");
  ExpectTextAt(s, 52, 325, "5 Zeichen Kennung", c, 4, "identifier prompt");
  ExpectTextAt(s, 202, 325, "M42", 15, 4, "typed identifier");
  ExpectTextAt(s, 52, 340, "Intervall in Sek.", c, 4, "interval prompt");
  ExpectTextAt(s, 200, 340, "3", 15, 4, "typed interval");
  ExpectTextAt(s, 52, 355, "Bild  1 von 2", c, 4, "picture line");
}

TEST_F(SessionTest, ZoomedTopLeftCorner) {
  const Build& b = ThisBuild();
  Screenshot s = Shot("zoom");
  ASSERT_TRUE(s.ok);
  int uneven = 0;
  for (int y = 151; y < 441; y += 2) {
    for (int x = 311; x < 631; x += 2) {
      const int c = s.At(x, y);
      uneven += s.At(x + 1, y) != c || s.At(x, y + 1) != c || s.At(x + 1, y + 1) != c;
    }
  }
  EXPECT_EQ(uneven, 0) << "2 x 2 blocks";
  const std::set<int> window = e2e::ColoursIn(s, 311, 151, 630, 440);
  EXPECT_GE(*window.begin(), b.floor32 ? 32 : b.lutFrom) << e2e::Describe(window);
  EXPECT_LE(*window.rbegin(), b.lutTo) << e2e::Describe(window);
  ExpectTextAt(s, 282, 451, "Pix   1:160", 15, 8, "Pix caption");
  ExpectTextAt(s, 135, 214, "Z", b.hotKeyColour, 2, "zoom entry hot key");
  ExpectTextAt(s, 143, 214, "oom aus", 0, 2, "zoom entry caption");
}

TEST_F(SessionTest, SettingsReachTheConfigurationFile) {
  const Build& b = ThisBuild();
  const std::vector<uint8_t> cfg = File(b.configFile);
  ASSERT_EQ(cfg.size(), 607u);
  struct Field {
    const char* name;
    size_t offset;
    std::vector<uint8_t> bytes;
  };
  const Field fields[] = {
      {"integrationTime 1.0", 17, {0x81, 0, 0, 0, 0, 0}},
      {"binningOn", 25, {1}},
      {"dynamicScaling", 26, {0}},
      {"darkFrameOn", 27, {1}},
      {"flatFieldOn", 41, {0}},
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
  EXPECT_EQ(e2e::Counted(cfg, 28), "DARK.AST");
  EXPECT_EQ(e2e::Counted(cfg, 42), "");
  EXPECT_EQ(e2e::Counted(cfg, 316), "Wendelstein");
  EXPECT_EQ(e2e::Counted(cfg, 347), "E2E Lauf" + std::string(56, ' '));
  EXPECT_EQ(e2e::Counted(cfg, 412), b.headerLine2);
  EXPECT_EQ(e2e::Counted(cfg, 477), std::string(64, ' '));
}

}  // namespace

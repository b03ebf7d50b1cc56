// Image file: the header field by field, the rows as floats, file sizes, the
// overwrite question with its keys, the file-name dialog, the beep before the
// first exposure, whole-or-nothing writing and the box of a failed save.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "acquire/acquire.h"
#include "astro/astro.h"
#include "core/state.h"
#include "core/variant.h"
#include "files/files.h"
#include "files/files_fixture.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace {

using ::testing::HasSubstr;

using files_test::F32At;
using files_test::I32At;
using files_test::ReadBytes;
using files_test::ReadText;
using files_test::WriteBytes;

// Builds a clock reading by hand, so the header tests need no running session. The casts narrow to
// 16 bits without a range check, so callers have to pass a real date and time.
ClockReading Reading(int year, int month, int day, int hour, int minute, int second) {
  ClockReading r;
  r.year = static_cast<uint16_t>(year);
  r.month = static_cast<uint16_t>(month);
  r.day = static_cast<uint16_t>(day);
  r.hour = static_cast<uint16_t>(hour);
  r.minute = static_cast<uint16_t>(minute);
  r.second = static_cast<uint16_t>(second);
  return r;
}

// Copies the header that FillImageHeader last assembled in the shared state, so it gives the
// current header only when called after it. The copy does not change when the header is filled
// again.
std::vector<uint8_t> Header() {
  return std::vector<uint8_t>(state.acquire.calibrationHeader,
                              state.acquire.calibrationHeader + kImageHeaderBytes);
}

// The default configuration has binning on, which gives N = 320 and flags 65. Site coordinates are
// stored in seconds of arc: -10 degrees becomes -36000 and 53.6 degrees becomes 192960.
TEST(ImageHeader, FieldsOfASingleSave) {
  state = State{};
  SetDefaultConfig();
  state.camera.link.actualTemperature = -25;
  const ClockReading r = Reading(1998, 6, 5, 21, 30, 15);
  FillImageHeader(r, 1, 0);
  const std::vector<uint8_t> h = Header();
  struct IntField {
    const char* name;
    int offset;
    int32_t value;
  } ints[] = {{"N", 0, 320},           {"rows", 4, 290},        {"constant 4", 8, 4},
              {"zero 12", 12, 0},      {"constant 34", 16, 34}, {"constant 23", 20, 23},
              {"imageNumber", 40, 1},  {"imageTotal", 44, 0},   {"flags", 112, 65},
              {"constant 14", 116, 14}};
  for (const IntField& f : ints) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(I32At(h, f.offset), f.value);
  }
  // The date is packed as year * 512 + month * 32 + day: 1022976 + 192 + 5 = 1023173. The time is
  // seconds since midnight: 75600 + 1800 + 15 = 77415. At the size of a Julian date a float moves
  // in steps of 0.25, so the clock's 2450970.396 is stored as 2450970.5.
  struct FloatField {
    const char* name;
    int offset;
    float value;
  } floats[] = {{"date", 24, 1023173.0f},        {"time", 28, 77415.0f},
                {"julian date", 36, 2450970.5f}, {"longitude", 76, -36000.0f},
                {"latitude", 80, 192960.0f},     {"integration", 120, 1.0f},
                {"temperature", 128, -25.0f},    {"4095", 244, 4095.0f}};
  for (const FloatField& f : floats) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(F32At(h, f.offset), f.value);
  }
  // Sidereal time: the clock's hours without seconds, shifted to UT.
  const double mjdUT = ModifiedJulianDate(5, 6, 1998, 21.5) - 1.0 / 24.0;
  // LocalSiderealTime answers in hours while the field holds seconds, hence the factor 3600 and
  // the range from 0 up to, but not including, 86400. The comparison is exact, so the expected
  // value is computed in double and narrowed to float once, at the end.
  EXPECT_EQ(F32At(h, 32), static_cast<float>(LocalSiderealTime(mjdUT, -10.0) * 3600.0));
  EXPECT_GE(F32At(h, 32), 0.0f);
  EXPECT_LT(F32At(h, 32), 86400.0f);
  const std::vector<uint8_t> c1(h.begin() + 248, h.begin() + 252);
  const std::vector<uint8_t> c2(h.begin() + 252, h.begin() + 256);
  EXPECT_EQ(c1, (std::vector<uint8_t>{0x94, 0xEE, 0x2A, 0x01}));
  EXPECT_EQ(c2, (std::vector<uint8_t>{0x62, 0x34, 0x2F, 0x01}));
  // Every field not listed is zero bytes.
  const int zeroRanges[][2] = {{12, 16}, {48, 76}, {84, 112}, {124, 128}, {132, 244}};
  // The ranges are half open. Together with the fields checked above they account for each of the
  // first 256 bytes, so a new header field has to be taken out of a range here.
  for (const auto& z : zeroRanges)
    for (int i = z[0]; i < z[1]; ++i) EXPECT_EQ(h[i], 0) << "offset " << i;
  for (int p = 0; p < 4; ++p) {
    // The explicit length of 64 keeps padding and zero bytes in the string, so the configured line
    // has to match over its full width and not just up to its last visible character.
    const std::string line(reinterpret_cast<const char*>(h.data() + 256 + 64 * p), 64);
    EXPECT_EQ(line, state.config.headerLines[p].Str()) << "comment line " << p + 1;
  }
}

// The flags are a sum: 1 is present in each case, binning adds 64, flat field 32 and dark frame
// 16. Flat and dark without binning give 1 + 32 + 16 = 49. Binning also decides the samples per
// row, 320 with it and 712 without.
TEST(ImageHeader, FlagsFollowTheSettingsAtSaving) {
  struct Case {
    bool binning, flat, dark;
    int32_t flags, n;
  } cases[] = {{true, false, false, 65, 320},
               {false, true, true, 49, 712},
               {true, false, true, 81, 320},
               {true, true, true, 113, 320},
               {false, false, false, 1, 712}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.binning << c.flat << c.dark);
    state = State{};
    SetDefaultConfig();
    state.config.binningOn = c.binning;
    state.config.flatFieldOn = c.flat;
    state.config.darkFrameOn = c.dark;
    // The settings have to be in place before this call, because the header takes them from the
    // state as they are now.
    FillImageHeader(Reading(2000, 1, 1, 0, 0, 0), 1, 0);
    EXPECT_EQ(I32At(Header(), 112), c.flags);
    EXPECT_EQ(I32At(Header(), 0), c.n);
  }
}

// Below 60 the fraction is kept; from 60 on it is cut off, not rounded, so 60.99 becomes 60 and
// 125.7 becomes 125. Zero and negative times pass through unchanged.
TEST(ImageHeader, IntegrationTimeIsWholeSecondsFromSixty) {
  const struct {
    double t;
    float stored;
  } cases[] = {{0.5, 0.5f},   {59.9, static_cast<float>(Real6Round(59.9))},
               {61, 61.0f},   {125.7, 125.0f},
               {60.0, 60.0f}, {60.99, 60.0f},
               {0, 0.0f},     {-3.25, -3.25f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "integration time " << c.t);
    state = State{};
    SetDefaultConfig();
    // The setting is rounded to the configuration's number format first. 59.9 has no exact binary
    // form, so its expected value above goes through the same rounding before it is narrowed to
    // float.
    state.config.integrationTime = Real6Round(c.t);
    FillImageHeader(Reading(2000, 1, 1, 0, 0, 0), 1, 0);
    EXPECT_EQ(F32At(Header(), 120), c.stored);
  }
}

TEST(ImageHeader, NumbersAreSignExtendedAndExtremeSitesStayDefined) {
  state = State{};
  SetDefaultConfig();
  // In seconds of arc this is 3.6e40, beyond the largest float of about 3.4e38, so the field
  // becomes infinity. The Julian date does not depend on the site and stays exact.
  state.config.siteLongitude = 1e37;  // a damaged configuration file
  FillImageHeader(Reading(2000, 1, 1, 12, 0, 0), -1, 99);
  EXPECT_EQ(I32At(Header(), 40), -1);
  EXPECT_EQ(I32At(Header(), 44), 99);
  EXPECT_TRUE(std::isinf(F32At(Header(), 76)));
  EXPECT_EQ(F32At(Header(), 36), 2451545.0f);
}

// Adds picture data and a count of directory entries to the temporary-directory fixture. File
// names are appended directly to dir_, so it has to end in a separator.
class ImageFileTest : public files_test::TempDirTest {
 protected:
  // Rows count from 1 and samples from 0. The values stay within 0..4095, neighbours differ, and
  // another seed changes every sample, so two pictures filled with seeds 1 and 2 cannot be
  // mistaken for each other.
  void FillRows(int seed) {
    for (int r = 1; r <= kImageRows; ++r)
      for (int c = 0; c < kRowSamples; ++c)
        rows_[r][c] = static_cast<int16_t>((r * 31 + c * 7 + seed) % 4096);
  }
  // Counts everything in the directory itself, including logs, screenshots and any temporary file
  // left behind, so expected totals have to include what the test itself puts there.
  size_t Entries() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++n;
    return n;
  }
};

// The sizes are the 512-byte header plus 290 rows of 4-byte floats: 512 + 290 * 320 * 4 = 371712
// with binning and 512 + 290 * 712 * 4 = 826432 without.
TEST_F(ImageFileTest, BinnedAndFullFilesHaveTheirSizesAndRows) {
  StartSession();
  state.shell.imageShown = true;
  FillRows(0);
  rows_[1][0] = 2048;
  // The last sample of the last row is reached only in the full file; the binned one ends each row
  // at sample index 319.
  rows_[290][711] = 4095;
  for (const bool binning : {true, false}) {
    state.config.binningOn = binning;
    const std::string name = binning ? "BIN.AST" : "FULL.AST";
    SCOPED_TRACE(name);
    WriteImageFile(CountedString<12>(name));
    const std::vector<uint8_t> f = ReadBytes(dir_ + name);
    const size_t n = binning ? 320 : 712;
    ASSERT_EQ(f.size(), binning ? 371712u : 826432u);
    EXPECT_EQ(I32At(f, 0), static_cast<int32_t>(n));
    EXPECT_EQ((std::vector<uint8_t>(f.begin() + 512, f.begin() + 516)),
              (std::vector<uint8_t>{0, 0, 0, 0x3F}))
        << "2048 is stored as 0.5";
    // Row r starts at 512 + (r - 1) * 4 * n, so row 290 of the binned file starts at 512 + 289 *
    // 1280 = 370432. First, second, middle and last rows would show a shift of the rows or a wrong
    // row length.
    for (int r : {1, 2, 145, 290})
      for (size_t c : {size_t{0}, size_t{1}, n - 1})
        EXPECT_EQ(F32At(f, 512 + (r - 1) * 4 * n + 4 * c), rows_[r][c] / 4096.0f)
            << "row " << r << " sample " << c + 1;
    // The header is the one assembled for this save.
    EXPECT_EQ((std::vector<uint8_t>(f.begin(), f.begin() + 512)),
              (std::vector<uint8_t>(state.acquire.calibrationHeader,
                                    state.acquire.calibrationHeader + 512)));
    // The same packed date and seconds as in the header test above: both saves fall within the
    // second at which the fixture's virtual clock stands.
    EXPECT_EQ(F32At(f, 24), 1023173.0f);
    EXPECT_EQ(F32At(f, 28), 77415.0f);
  }
  EXPECT_EQ(Entries(), 2u);
}

TEST_F(ImageFileTest, NothingIsWrittenBeforeTheFirstExposure) {
  StartSession("", {"--log", dir_ + "run.log"});
  state.shell.imageShown = false;
  // The whole screen is copied, so a box drawn and not fully restored would show up even though no
  // file was written.
  const std::vector<uint8_t> before(HostFramebuffer(), HostFramebuffer() + 640 * 480);
  WriteImageFile(CountedString<12>("X.AST"));
  EXPECT_EQ(Entries(), 1u) << "only the log";
  EXPECT_EQ(std::vector<uint8_t>(HostFramebuffer(), HostFramebuffer() + 640 * 480), before);
  // The session is ended before its log is read. The beep is found by its frequency, the number on
  // the log's tone line.
  StopSession();
  EXPECT_THAT(ReadText(dir_ + "run.log"), HasSubstr("440")) << "a beep";
}

struct OverwriteCase {
  const char* name;
  const char* keys;  // script lines
  bool replaced;
};

// Ins and F9 arrive as two bytes, 0 and then the scan code. Code 82 is also the letter R and 67
// the letter C, so a question that took the second byte for a letter would replace or cancel by
// mistake. The key that follows asks for the opposite answer, which makes such a mistake visible.
TEST_F(ImageFileTest, TheOverwriteQuestionTakesOnlyRAndC) {
  const OverwriteCase cases[] = {
      {"R", "key R\n", true},
      {"r", "key r\n", true},
      {"C", "key C\n", false},
      {"c", "key c\n", false},
      {"other keys first", "key x\nkey Enter\nkey Esc\nkey c\n", false},
      {"Ins (scan code 82 = R) swallowed", "key Ins\nkey c\n", false},
      {"F9 (scan code 67 = C) swallowed", "key F9\nkey r\n", true},
  };
  for (const OverwriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The first write below finds no file and asks nothing, so the scripted keys are left for the
    // second write.
    StartSession(c.keys);
    state.shell.imageShown = true;
    FillRows(1);
    WriteImageFile(CountedString<12>("SAME"));
    const std::vector<uint8_t> first = ReadBytes(dir_ + "SAME");
    ASSERT_EQ(first.size(), 371712u);
    const std::vector<uint8_t> screen(HostFramebuffer(), HostFramebuffer() + 640 * 480);
    FillRows(2);
    WriteImageFile(CountedString<12>("SAME"));
    const std::vector<uint8_t> second = ReadBytes(dir_ + "SAME");
    EXPECT_EQ(second.size(), 371712u);
    // The two pictures were filled with different seeds, so equal files mean that the old one was
    // kept.
    EXPECT_EQ(second == first, !c.replaced);
    EXPECT_FALSE(KeyPressed()) << "every key was read";
    EXPECT_EQ(std::vector<uint8_t>(HostFramebuffer(), HostFramebuffer() + 640 * 480), screen)
        << "the screen is restored";
    EXPECT_EQ(Entries(), 1u);
    StopSession();
    // Without this the next case's first write would already raise the question and use up its
    // key.
    std::filesystem::remove(dir_ + "SAME");
  }
}

TEST_F(ImageFileTest, TheQuestionBoxShowsItsTexts) {
  // The second write asks and waits; its polling moves the virtual clock on to 200 ms, where the
  // screenshot catches the open box. The later key c then lets the write return.
  StartSession("wait 200\nshot " + dir_ + "q.png\nwait 10\nkey c\n");
  state.shell.imageShown = true;
  WriteImageFile(CountedString<12>("Q"));
  WriteImageFile(CountedString<12>("Q"));
  int w = 0, h = 0;
  const std::vector<uint8_t> shot = files_test::ReadShot(dir_ + "q.png", w, h);
  ASSERT_EQ(w * h, 640 * 480);
  // The expected box, drawn on the restored screen.
  BoxSave box = OpenBox(250, 200, 202, 62, 'K');
  SetColor(variant.fileDialogColour);
  OutTextXY(260, 220, "Datei existiert bereits!");
  OutTextXY(260, 245, "<R>eplace oder <C>ancel");
  for (int y = 200; y < 262; ++y)
    for (int x = 250; x < 452; ++x)
      ASSERT_EQ(shot[y * 640 + x], Pixel(x, y)) << "pixel " << x << "," << y;
  CloseBox(250, 200, 202, 62, box, 'K');
}

// The first Enter confirms an empty input and the dialog asks again, without falling back on the
// old name. The name then typed replaces OLD in the caller's variable.
TEST_F(ImageFileTest, SaveAsksForANameUntilOneIsTyped) {
  StartSession("key Enter\ntype m42\nkey Enter\n");
  state.shell.imageShown = true;
  const std::vector<uint8_t> screen(HostFramebuffer(), HostFramebuffer() + 640 * 480);
  CountedString<12> name("OLD");
  SaveImage(name);
  EXPECT_EQ(name.Str(), "m42");
  EXPECT_EQ(ReadBytes(dir_ + "m42").size(), 371712u) << "used as typed, no extension added";
  EXPECT_EQ(std::vector<uint8_t>(HostFramebuffer(), HostFramebuffer() + 640 * 480), screen);
}

// The name is asked for before the check for a picture, so the caller's name changes although no
// file is written.
TEST_F(ImageFileTest, SaveBeforeAnyExposureAsksAndThenOnlyBeeps) {
  StartSession("type FIRST.AST\nkey Enter\n", {"--log", dir_ + "run.log"});
  CountedString<12> name;
  SaveImage(name);
  EXPECT_EQ(name.Str(), "FIRST.AST");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "FIRST.AST"));
  StopSession();
  EXPECT_THAT(ReadText(dir_ + "run.log"), HasSubstr("440"));
}

TEST_F(ImageFileTest, TheNameDialogDrawsInTheBuildsColour) {
  StartSession("wait 300\nshot " + dir_ + "n.png\nwait 10\ntype A\nkey Enter\n");
  const std::vector<uint8_t> screen(HostFramebuffer(), HostFramebuffer() + 640 * 480);
  CountedString<12> name;
  AskImageFileName(name);
  EXPECT_EQ(name.Str(), "A");
  EXPECT_EQ(std::vector<uint8_t>(HostFramebuffer(), HostFramebuffer() + 640 * 480), screen)
      << "the read dialog leaves the screen and the files alone";
  EXPECT_EQ(Entries(), 1u);
  int w = 0, h = 0;
  const std::vector<uint8_t> shot = files_test::ReadShot(dir_ + "n.png", w, h);
  ASSERT_EQ(w * h, 640 * 480);
  // The expected picture: the box, the body repainted, the three texts and
  // the input field's cursor in colour 0.
  BoxSave box = OpenBox(250, 200, 202, 102, 'S');
  SetColor(4);
  for (int y = 200; y <= 299; ++y) Line(250, y, 450, y);
  SetColor(variant.fileDialogColour);
  OutTextXY(262, 210, "Dateiname zum ");
  OutTextXY(262, 225, "Einlesen eines");
  OutTextXY(262, 250, "Bildes...");
  SetColor(0);
  OutTextXY(262, 275, "|");
  for (int y = 200; y < 302; ++y)
    for (int x = 250; x < 452; ++x)
      ASSERT_EQ(shot[y * 640 + x], Pixel(x, y)) << "pixel " << x << "," << y;
  CloseBox(250, 200, 202, 102, box, 'S');
}

TEST_F(ImageFileTest, AFileThatCannotBeCreatedGetsItsBoxAndTheProgramGoesOn) {
  StartSession("key x\nkey y\n");
  state.shell.imageShown = true;
  // Only the program's directory is moved to one that does not exist; dir_ still names the parent,
  // which has to stay empty.
  state.shell.workDirectory.Assign(dir_ + "missing/");
  int rc = 0;
  // ExitCodeOf gives -1 when the call returns normally, so a failed save must come back with its
  // DOS error in rc and not end the program.
  EXPECT_EQ(ExitCodeOf([&] { rc = WriteImageFile(CountedString<12>("A.AST")); }), -1);
  EXPECT_EQ(rc, kDosPathNotFound);
  EXPECT_EQ(Entries(), 0u);
  EXPECT_TRUE(state.shell.imageShown) << "the picture is still there to be saved";
  ASSERT_TRUE(KeyPressed()) << "the box took one key";
  EXPECT_EQ(ReadKey(), 'y');
}

TEST_F(ImageFileTest, AFailedWriteLeavesNoFileAndTheProgramGoesOn) {
  // The header (512 bytes) is written, row 1 finds the disk full.
  StartSession("key x\n", {"--disk-full-after", "512"});
  state.shell.imageShown = true;
  const std::vector<uint8_t> old(1000, 0x22);
  // A file that has nothing to do with the save: clearing up after the failure may remove only
  // what that save created.
  WriteBytes(dir_ + "KEEP.AST", old);
  int rc = 0;
  EXPECT_EQ(ExitCodeOf([&] { rc = WriteImageFile(CountedString<12>("NEW.AST")); }), -1);
  EXPECT_EQ(rc, kDosDiskWriteError);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "NEW.AST"));
  EXPECT_EQ(Entries(), 1u) << "no temporary file";
  EXPECT_EQ(ReadBytes(dir_ + "KEEP.AST"), old);
  EXPECT_TRUE(state.shell.imageShown);
  EXPECT_FALSE(KeyPressed()) << "the box took the key";
}

// Calls the row writer without WriteImageFile around it. It has to give the error back, close and
// remove the file, and leave the box on the screen to its caller.
TEST_F(ImageFileTest, TheRowWriterReportsAFullDiskToItsCaller) {
  StartSession("", {"--disk-full-after", "512"});
  DosFile file;
  ASSERT_EQ(DosCreate(file, dir_ + "NEW.AST"), 0);
  FillImageHeader(ReadClock(), 1, 0);
  const std::vector<uint8_t> before(HostFramebuffer(), HostFramebuffer() + 640 * 480);
  int rc = -1;
  EXPECT_EQ(ExitCodeOf([&] { rc = WriteImageRows(file); }), -1) << "the program goes on";
  EXPECT_EQ(rc, kDosDiskWriteError);
  EXPECT_EQ(file.fd, -1) << "the file is dropped";
  EXPECT_EQ(Entries(), 0u) << "no file and no temporary file";
  const std::vector<uint8_t> after(HostFramebuffer(), HostFramebuffer() + 640 * 480);
  EXPECT_EQ(after, before) << "nothing drawn";
}

}  // namespace

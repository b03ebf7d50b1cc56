// The exposure pipeline against the simulated camera: readout, dark and flat
// correction with calibration files made to measure, the header checks and
// their warnings, the timed wait with ESC, the step boxes and the display.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tests/acquire/acquire_fixture.h"

namespace acquire_test {
namespace {

using ExposeTest = AcquireFixture;

// The image rows hold lines 5..294 of what the camera delivered, samples 1..N.
void ExpectRowsAreFrame(const std::function<int(int, int, int)>& correct, const char* label) {
  int n = SamplesPerRow();
  int mismatches = 0;
  for (int r = 1; r <= kImageRows; ++r)
    for (int c = 1; c <= n; ++c) {
      int frame = state.image.imageRows[r] ? AcquireFixture::FrameSample(r + 4, c) : -1;
      int want = correct(frame, r, c);
      // The count rises only on a mismatch and goes on past three, so the log stays short while
      // the final check still reports the full number.
      if (AcquireFixture::Sample(r, c) != want && ++mismatches <= 3)
        ADD_FAILURE() << label << ": row " << r << " sample " << c << " is "
                      << AcquireFixture::Sample(r, c) << ", want " << want << " (camera " << frame
                      << ")";
    }
  EXPECT_EQ(mismatches, 0) << label;
}

// Samples are 12-bit, so corrections are expected to stop at 0 and 4095 instead of wrapping.
int Clamp(int s) {
  return s < 0 ? 0 : (s > 4095 ? 4095 : s);
}

TEST_F(ExposeTest, ReadoutDropsTheFirstFourLinesBinnedAndFull) {
  for (bool binning : {true, false}) {
    // StartProgram clears the token log at its end, so the command counts below belong to this one
    // exposure and not to the start-up or the previous pass.
    StartProgram("", {}, [&] {
      state.config.binningOn = binning;
      state.config.integrationTime = 0;
    });
    ExposeImage();
    const char* label = binning ? "binned" : "full";
    ASSERT_TRUE(state.shell.imageShown) << label;
    EXPECT_EQ(CommandCount(2), 1) << label;
    EXPECT_EQ(CommandCount(3), 1) << label;
    // Command 4 goes out once a line, also for the four lines that are then dropped: 294 read, 290
    // kept.
    EXPECT_EQ(CommandCount(4), 294) << label;
    EXPECT_EQ(sim.lineIndex, 294) << label;
    ExpectRowsAreFrame([](int f, int, int) { return f; }, label);
    // The bias-only lines differ from the picture, so a shifted readout fails.
    bool differs = false;
    for (int c = 1; c <= SamplesPerRow(); ++c) differs |= FrameSample(4, c) != Sample(1, c);
    EXPECT_TRUE(differs) << label;
    EXPECT_EQ(state.display.panColumn, 1) << label;
  }
}

TEST_F(ExposeTest, DarkFrameOfAQuarterLowersEverySampleBy1024) {
  StartProgram("", {}, [&] {
    state.config.integrationTime = 0;
    state.config.darkFrameOn = true;
    state.config.darkFrameFile = CountedString<12>("DARK.AST");
  });
  // The file is written after start-up although its name is already configured; it has to exist
  // only by the time of the exposure. A float of 0.25 stands for 0.25 * 4096 = 1024 units.
  WriteCalibrationFile(work->File("DARK.AST"), 320, 320, [](int, int) { return 0.25f; });
  ExposeImage();
  ASSERT_TRUE(state.shell.imageShown);
  ExpectRowsAreFrame([](int f, int, int) { return Clamp(f - 1024); }, "dark 0.25");
  // Some samples lie below 1024 and end at 0.
  int zeros = 0;
  for (int r = 1; r <= kImageRows; ++r)
    for (int c = 1; c <= 320; ++c) zeros += Sample(r, c) == 0;
  // Without samples below 1024 the clamp at 0 would go untested, so the picture must contain some.
  EXPECT_GT(zeros, 0);
  EXPECT_EQ(Beeps(), 0);
}

// The flat field adds the file's mean less the sample's own value. For 0.5 the mean comes out as
// 2047, while the float itself counts as 0.5 * 4096 = 2048, so even a uniform file changes a
// sample by 2047 - 2048 = -1.
TEST_F(ExposeTest, FlatFieldOfOneHalfLowersEverySampleByOne) {
  StartProgram("", {}, [&] {
    state.config.integrationTime = 0;
    state.config.binningOn = false;
    state.config.flatFieldOn = true;
    state.config.flatFieldFile = CountedString<12>("FLAT.AST");
  });
  WriteCalibrationFile(work->File("FLAT.AST"), 712, 712, [](int, int) { return 0.5f; });
  ExposeImage();
  ASSERT_TRUE(state.shell.imageShown);
  ExpectRowsAreFrame([](int f, int, int) { return Clamp(f - 1); }, "flat 0.5");
}

TEST_F(ExposeTest, DarkFrameComesBeforeTheFlatField) {
  StartProgram("", {}, [&] {
    state.config.integrationTime = 0;
    state.config.darkFrameOn = true;
    state.config.darkFrameFile = CountedString<12>("D");
    state.config.flatFieldOn = true;
    state.config.flatFieldFile = CountedString<12>("F");
  });
  // Dark: 0.25 everywhere. Flat: 0.25 in even columns, 0 in odd ones, so its
  // mean is Trunc(1023 / 2) = 511: odd columns gain 511, even ones lose 513.
  // The gain after the dark frame's clamp at 0 tells the order.
  WriteCalibrationFile(work->File("D"), 320, 320, [](int, int) { return 0.25f; });
  WriteCalibrationFile(work->File("F"), 320, 320, [](int, int c) { return c % 2 ? 0.0f : 0.25f; });
  ExposeImage();
  ASSERT_TRUE(state.shell.imageShown);
  // A camera sample of 600 in an odd column shows the order: dark first gives 0 and then 511, flat
  // first would give 1111 and then 87. A sample of 2000 ends at 1487 either way, so only samples
  // that the dark frame clamps can tell.
  ExpectRowsAreFrame(
      [](int f, int, int c) { return Clamp(Clamp(f - 1024) + (c % 2 ? 511 : -513)); },
      "dark, flat");
}

}  // namespace
}  // namespace acquire_test

namespace acquire_test {
namespace {

// ------------------------------------------------------------ header rules

struct HeaderCase {
  const char* label;
  bool binning;
  int32_t perRow;
  // The test only asks whether this is 0; the 2 and 3 tell a reader which way the file and the
  // binning setting disagree.
  int warningCase;  // 0: accepted
};

// With binning a file is refused when perRow is above 320, without it when perRow is below 712.
// The comparison is signed and one-sided: -1 and 0 pass with binning, 1000 passes without, and
// -2^31 is refused without.
const HeaderCase kHeaderCases[] = {
    {"binned, 712", true, 712, 2},        {"binned, 321", true, 321, 2},
    {"binned, 320", true, 320, 0},        {"binned, 100", true, 100, 0},
    {"binned, -1", true, -1, 0},          {"binned, 0", true, 0, 0},
    {"full, 320", false, 320, 3},         {"full, 711", false, 711, 3},
    {"full, 712", false, 712, 0},         {"full, 1000", false, 1000, 0},
    {"full, -2^31", false, INT32_MIN, 3}, {"binned, 2^31-1", true, INT32_MAX, 2},
};

TEST_F(ExposeTest, CalibrationHeaderRulesForBothKinds) {
  for (CalibrationKind kind : {CalibrationKind::FlatField, CalibrationKind::DarkFrame}) {
    bool dark = kind == CalibrationKind::DarkFrame;
    for (const HeaderCase& h : kHeaderCases) {
      std::string label = std::string(dark ? "dark " : "flat ") + h.label;
      bool refused = h.warningCase != 0;
      // A key closes the warning; an accepted file is followed by a readout
      // (about a second), which the key must not outlast.
      StartProgram(refused ? "wait 300\nkey a\n" : "", {}, [&] {
        // No integration time keeps the accepted cases down to the readout alone.
        state.config.integrationTime = 0;
        state.config.binningOn = h.binning;
        (dark ? state.config.darkFrameOn : state.config.flatFieldOn) = true;
        (dark ? state.config.darkFrameFile : state.config.flatFieldFile) =
            CountedString<12>("CAL.AST");
      });
      // Zero floats: an accepted file changes no sample.
      WriteCalibrationFile(work->File("CAL.AST"), h.perRow, h.binning ? 320 : 712,
                           [](int, int) { return 0.0f; });
      ExposeImage();
      EXPECT_EQ(Beeps(), refused ? 1 : 0) << label;
      // Command 2 is sent once for a picture, so a count of 0 shows that the refusal came before
      // the camera was asked to expose.
      EXPECT_EQ(CommandCount(2), refused ? 0 : 1) << label;
      EXPECT_EQ(state.shell.imageShown, !refused) << label;
      EXPECT_FALSE(KeyPressed()) << label << ": the key that closes the warning is consumed";
      // The file is closed again whatever the answer.
      EXPECT_EQ(state.acquire.dataFile.fd, -1) << label;
    }
  }
}

// The warning box while it waits for its key: texts, colours and the box.
struct WarningCase {
  const char* label;
  CalibrationKind kind;
  bool binning;
  // When false, no file is written and perRow has no effect.
  bool fileThere;
  int32_t perRow;
  const char* title;
  const char* caseText;
};

// The text names how the file was made, which is the opposite of the current setting: a file of
// 712 a row meets a binned run and is reported as made without binning.
const WarningCase kWarningCases[] = {
    {"flat, made without binning", CalibrationKind::FlatField, true, true, 712,
     "Die Flat-Field-Datei", "wurde ohne Pixelbinning erzeugt"},
    {"dark, made with binning", CalibrationKind::DarkFrame, false, true, 320,
     "Die Dark-Frame-Datei", "wurde mit Pixelbinning erzeugt"},
    {"dark, missing", CalibrationKind::DarkFrame, true, false, 0, "Die Dark-Frame-Datei",
     "konnte nicht gefunden werden"},
};

TEST_F(ExposeTest, WarningBoxShowsTitleFileNameAndCase) {
  for (const WarningCase& w : kWarningCases) {
    SCOPED_TRACE(w.label);
    bool dark = w.kind == CalibrationKind::DarkFrame;
    // The path is built before StartProgram and read after the exposure, so the work folder has to
    // stay the same across the restart.
    std::string shot = work->File("warning.png");
    // The shot comes before the keys because the first keystroke closes the box. The codes 0 and
    // 75 together make one two-code key.
    StartProgram("wait 200\nshot " + shot + "\nwait 100\nkey #0\nkey #75\n", {}, [&] {
      state.config.binningOn = w.binning;
      (dark ? state.config.darkFrameOn : state.config.flatFieldOn) = true;
      (dark ? state.config.darkFrameFile : state.config.flatFieldFile) =
          CountedString<12>("KAL1.AST");
    });
    // The folder is shared by the cases, so a file left by an earlier one would hide the
    // missing-file warning.
    std::remove(work->File("KAL1.AST").c_str());
    // A row length of 0 writes the 512-byte header alone, which is enough because the refusal
    // rests on perRow.
    if (w.fileThere)
      WriteCalibrationFile(work->File("KAL1.AST"), w.perRow, 0, [](int, int) { return 0.0f; });
    // The region includes column 551 and row 321, where the box's shadow falls, so a shadow left
    // behind is noticed too.
    std::vector<uint8_t> before = Region(250, 200, 551, 321);
    ExposeImage();
    Screenshot s = ReadScreenshot(shot);
    ASSERT_TRUE(s.ok);
    int colour = variant.calibrationWarningColour;
    struct Text {
      int y;
      std::string text;
    } texts[] = {{210, Cp("        A C H T U N G:")},
                 {230, Cp(w.title)},
                 {245, "KAL1.AST"},
                 {260, Cp(w.caseText)},
                 {305, Cp("Weiter mit beliebiger Taste...")}};
    for (const Text& t : texts) {
      SCOPED_TRACE(testing::Message() << "text at y " << t.y);
      // Cp gives one byte a character and the font is 8 pixels wide, so the length gives the last
      // column: KAL1.AST runs from 275 to 338.
      int x2 = 275 + 8 * static_cast<int>(t.text.size()) - 1;
      EXPECT_EQ(ShotRegion(s, 275, t.y, x2, t.y + 7), RenderedText(t.text, colour, 4));
    }
    EXPECT_EQ(s.At(252, 202), 4) << "box body";
    EXPECT_EQ(s.At(551, 321), 0) << "box shadow";
    EXPECT_EQ(Beeps(), 1);
    EXPECT_EQ(CommandCount(2), 0);
    // The box closes on the keystroke and takes both codes of a two-code key,
    // so its scan code (75) can never reach the main loop as a letter.
    EXPECT_EQ(Region(250, 200, 551, 321), before) << "screen restored";
    EXPECT_FALSE(KeyPressed());
  }
}

// --------------------------------------------------------- short files

struct ShortCase {
  const char* label;
  bool dark;
  long bytes;            // file length; rows of 320 floats (1280 bytes) after 512
  // Counted along the rows from row 1, sample 1. Bytes that do not make up a whole float add
  // nothing, so 10 rows and 3 bytes still give 3200.
  int correctedSamples;  // samples, in reading order, that get a value
};

// The half row is 640 bytes or 160 floats, hence 3360 corrected samples. Files that end within or
// right after the header are accepted here and correct nothing, without a warning.
const ShortCase kShortCases[] = {
    {"dark, 10.5 rows", true, 512 + 10 * 1280 + 640, 10 * 320 + 160},
    {"dark, 10 rows and 3 bytes", true, 512 + 10 * 1280 + 3, 10 * 320},
    {"dark, header only", true, 512, 0},
    {"dark, 2 bytes of header", true, 2, 0},
    {"dark, empty file", true, 0, 0},
    {"flat, 10 rows", false, 512 + 10 * 1280, 10 * 320},
    {"flat, header only", false, 512, 0},
};

TEST_F(ExposeTest, ShortCalibrationFileCorrectsOnlyWhatItHolds) {
  for (const ShortCase& sc : kShortCases) {
    SCOPED_TRACE(sc.label);
    StartProgram("", {}, [&] {
      state.config.integrationTime = 0;
      (sc.dark ? state.config.darkFrameOn : state.config.flatFieldOn) = true;
      (sc.dark ? state.config.darkFrameFile : state.config.flatFieldFile) =
          CountedString<12>("SHORT.AST");
    });
    // Dark 0.25 lowers by 1024; flat 0.5 (mean 2047 from the floats there)
    // lowers by 1.
    WriteCalibrationFile(
        work->File("SHORT.AST"), 320, 320, [&](int, int) { return sc.dark ? 0.25f : 0.5f; },
        sc.bytes);
    ExposeImage();
    ASSERT_TRUE(state.shell.imageShown);
    EXPECT_EQ(Beeps(), 0);
    // For the flat field this also checks what the mean is divided by. Over the 3200 floats
    // present it is 2047 and samples drop by 1; spread over all 92800 samples it would be about 70
    // and they would drop by almost 2000.
    int delta = sc.dark ? 1024 : 1;
    int bad = 0;
    for (int r = 1; r <= kImageRows; ++r)
      for (int c = 1; c <= 320; ++c) {
        // With 3360 corrected samples, row 11 sample 160 has index 3359 and is corrected, while
        // sample 161 has index 3360 and must equal the camera's value.
        bool corrected = (r - 1) * 320 + (c - 1) < sc.correctedSamples;
        int f = FrameSample(r + 4, c);
        int want = corrected ? Clamp(f - delta) : f;
        if (Sample(r, c) != want && ++bad <= 3)
          ADD_FAILURE() << "row " << r << " sample " << c << " is " << Sample(r, c) << ", want "
                        << want;
      }
    EXPECT_EQ(bad, 0);
  }
}

// An empty file gives no perRow, which counts as fewer than 712 and so as a file made with
// binning. The same empty file is accepted when binning is on, as the short-file cases show.
TEST_F(ExposeTest, EmptyCalibrationFileWithoutBinningIsRefusedAsBinned) {
  StartProgram("wait 300\nkey a\n", {}, [&] {
    state.config.binningOn = false;
    state.config.darkFrameOn = true;
    state.config.darkFrameFile = CountedString<12>("EMPTY");
  });
  WriteFileBytes(work->File("EMPTY"), {});
  ExposeImage();
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(CommandCount(2), 0);
}

TEST_F(ExposeTest, FloatThatIsNoNumberCorrectsNothing) {
  StartProgram("", {}, [&] {
    state.config.integrationTime = 0;
    state.config.darkFrameOn = true;
    state.config.darkFrameFile = CountedString<12>("NAN.AST");
  });
  // The lambda's return type is deduced, so its three returns must all be float; a plain 0.25
  // would not compile.
  WriteCalibrationFile(work->File("NAN.AST"), 320, 320, [](int r, int c) {
    if (r == 1 && c == 1) return std::nanf("");
    if (r == 1 && c == 2) return -INFINITY;
    return 0.25f;
  });
  ExposeImage();
  ASSERT_TRUE(state.shell.imageShown);
  ExpectRowsAreFrame(
      [](int f, int r, int c) {
        if (r == 1 && c == 1) return f;     // no number: unchanged
        // Subtracting minus infinity gives plus infinity, which the clamp turns into 4095.
        if (r == 1 && c == 2) return 4095;  // minus infinity: raised to the top
        return Clamp(f - 1024);
      },
      "nan");
}

}  // namespace
}  // namespace acquire_test

namespace acquire_test {
namespace {

// ------------------------------------------------------------ timed wait

TEST(TimeReached, RoundingOfTheDatesIsNoTime) {
  // The end and the present are dates in days held as doubles, so their difference is rarely
  // exact. One step of 2^-24 day is about 5 ms; two steps, about 10 ms, still count as reached,
  // while half a second does not.
  const double second = 1.0 / 86400, step = std::ldexp(1.0, -24);
  struct Case {
    const char* label;
    double left;  // days from now to the end
    bool reached;
  } cases[] = {{"one second left", second, false}, {"half a second left", second / 2, false},
               {"one step left", step, true},      {"two steps left", 2 * step, true},
               {"exactly now", 0, true},           {"one second past", -second, true}};
  // The fraction .8960069444 of a day is 77415 s, or 21:30:15, the time at which the fixture
  // starts its clock. A realistic date matters because the rounding grows with the size of the
  // number.
  const double now = 50969.8960069444;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(TimeReached(now + c.left, now), c.reached);
  }
}

// In a normal exposure Esc cuts the wait short but not the picture, unlike in a calibration
// capture. Pressed 3 s into 10, it must leave an exposure of about 3 s and a complete readout.
TEST_F(ExposeTest, EscEndsTheWaitAndTheReadoutStillFollows) {
  StartProgram("wait 3000\nkey Esc\n", {}, [] { state.config.integrationTime = 10; });
  ExposeImage();
  EXPECT_GT(sim.exposureSeconds, 2.5);
  EXPECT_LT(sim.exposureSeconds, 3.5);
  EXPECT_TRUE(state.shell.imageShown);
  EXPECT_EQ(CommandCount(4), 294);
  ExpectRowsAreFrame([](int f, int, int) { return f; }, "after ESC");
}

TEST_F(ExposeTest, OtherKeysDuringTheWaitAreConsumed) {
  // The 0 and 72 form one two-code key; both codes must go, or the second would be taken for a
  // letter later. The lower bound of 2 s for a 3 s exposure allows for a clock read in whole
  // seconds.
  StartProgram("wait 1000\nkey a\nkey #0\nkey #72\n", {}, [] { state.config.integrationTime = 3; });
  ExposeImage();
  EXPECT_GE(sim.exposureSeconds, 2.0);
  EXPECT_LE(sim.exposureSeconds, 3.1);
  EXPECT_FALSE(KeyPressed());
}

TEST_F(ExposeTest, ZeroIntegrationTimeCompletesAtOnce) {
  StartProgram("", {}, [] { state.config.integrationTime = 0; });
  uint64_t start = HostMillis();
  // Port accesses advance the simulated time, so the count before the exposure is needed to
  // separate their share from any real waiting.
  uint64_t accesses = sim.reads + sim.writes;
  ExposeImage();
  EXPECT_LT(sim.exposureSeconds, 0.05);
  // Nothing is waited for: the time is what the port accesses take, 1 µs
  // each (most of it the binned readout, 0.86 s).
  uint64_t portMs = (sim.reads + sim.writes - accesses) / 1000;
  // Shows that the counter really covered the readout; otherwise the next check could blame the
  // readout's time on a wait.
  EXPECT_GT(portMs, 850u);
  EXPECT_LT(HostMillis() - start - portMs, 100u);
  EXPECT_TRUE(state.shell.imageShown);
  // Countdown text and bar are erased afterwards.
  for (int y = 140; y <= 167; ++y)
    for (int x = 10; x <= 100; ++x)
      if (Pixel(x, y) != 1) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(Pixel(x, y));
        // Stops at the first wrong pixel; an area left undrawn would otherwise report up to 28 *
        // 91 = 2548 failures.
        return;
      }
}

TEST_F(ExposeTest, CountdownAndProgressBarWhileWaiting) {
  std::string shot = work->File("wait.png");
  StartProgram("wait 5000\nshot " + shot + "\n", {}, [] { state.config.integrationTime = 10; });
  ExposeImage();
  Screenshot s = ReadScreenshot(shot);
  ASSERT_TRUE(s.ok);
  // The frame of the bar stays; the inside is covered from the left, about
  // half after half the time (the bar moves when the text changes).
  for (int x = 10; x <= 100; ++x) {
    EXPECT_EQ(s.At(x, 140), 14) << "top edge x " << x;
    EXPECT_EQ(s.At(x, 150), 14) << "bottom edge x " << x;
  }
  EXPECT_EQ(s.At(10, 145), 14);
  EXPECT_EQ(s.At(11, 145), 1);
  // Half of the bar from 10 to 100 lies near x 55. Probing at 40 and 70 leaves 15 pixels on either
  // side, so the check holds even if the last redraw was a little early or late.
  EXPECT_EQ(s.At(40, 145), 1);
  EXPECT_EQ(s.At(70, 145), 14);
  EXPECT_EQ(s.At(100, 145), 14);
  // The remaining seconds, one decimal, right-aligned in seven characters.
  std::vector<uint8_t> text = ShotRegion(s, 10, 160, 10 + 56 - 1, 167);
  bool found = false;
  // The shot falls close to a change of the text, so the neighbouring seconds are accepted as well
  // as the 5.0 expected halfway.
  for (const char* candidate : {"    4.0", "    5.0", "    6.0"})
    found |= text == RenderedText(candidate, 14, 1);
  EXPECT_TRUE(found);
  // Box 1 is highlighted while exposing.
  EXPECT_EQ(s.At(10, 190), 14);
  EXPECT_EQ(ShotRegion(s, 13, 191, 13 + 72 - 1, 198), RenderedText(Cp("Belichten"), 0, 14));
}

TEST_F(ExposeTest, StepBoxesAreBackToPlainWithTheirShadowsAfterwards) {
  StartProgram("", {}, [] { state.config.integrationTime = 0; });
  ExposeImage();
  struct Box {
    int y0;
    const char* text;
  } boxes[] = {{190, "Belichten"}, {210, "Übertragen"}, {230, "Anzeigen"}};
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.text);
    // Cp turns the two UTF-8 bytes of the capital U umlaut into one, so that size() counts
    // characters and the compared region is as wide as the drawn text.
    std::string text = Cp(b.text);
    EXPECT_EQ(Pixel(10, b.y0), 7);
    EXPECT_EQ(Pixel(100, b.y0 + 10), 7);
    EXPECT_EQ(Region(13, b.y0 + 1, 13 + 8 * int(text.size()) - 1, b.y0 + 8),
              RenderedText(text, 0, 7));
    // Stepped shadow below and right; the corners keep the background.
    EXPECT_EQ(Pixel(11, b.y0 + 11), 0);
    EXPECT_EQ(Pixel(101, b.y0 + 11), 0);
    EXPECT_EQ(Pixel(102, b.y0 + 12), 0);
    EXPECT_EQ(Pixel(101, b.y0 + 1), 0);
    EXPECT_EQ(Pixel(102, b.y0 + 2), 0);
    EXPECT_EQ(Pixel(10, b.y0 + 11), 1);
    EXPECT_EQ(Pixel(101, b.y0), 1);
    EXPECT_EQ(Pixel(102, b.y0 + 1), 1);
  }
}

TEST_F(ExposeTest, NewPictureIsShownThroughTheLut) {
  StartProgram("", {}, [] { state.config.integrationTime = 0; });
  ExposeImage();
  const int16_t* lut = state.display.displayLut;
  for (int r : {1, 145, 290})
    for (int c : {1, 160, 320}) {
      int k = lut[Sample(r, c)];
      // Outside the 16-colour builds the picture uses no colour below 32: a lut entry of 5 is
      // drawn as 32.
      if (!variant.sixteenColours && k < 32) k = 32;
      // Sample 1 of row 1 is drawn at (311, 151) and sample 320 of row 290 at (630, 440).
      EXPECT_EQ(Pixel(310 + c, 150 + r), k) << "row " << r << " column " << c;
    }
  // Without dynamic scaling the range is the whole 12 bits, whatever the picture holds.
  EXPECT_EQ(state.display.displayMin, 0);
  EXPECT_EQ(state.display.displayMax, 4095);
}

TEST_F(ExposeTest, DynamicScalingTakesTheRangeOfThePicture) {
  StartProgram("", {}, [] {
    state.config.integrationTime = 0;
    state.config.dynamicScaling = true;
  });
  ExposeImage();
  int lo = 4095, hi = 0;
  for (int r = 1; r <= kImageRows; ++r)
    for (int c = 1; c <= 320; ++c) lo = std::min(lo, Sample(r, c)), hi = std::max(hi, Sample(r, c));
  EXPECT_EQ(state.display.displayMin, lo);
  EXPECT_EQ(state.display.displayMax, hi);
  // The darkest sample gets the first colour of the range. The entry for 4095 has the last colour
  // even when the brightest sample is lower, so values above the range stay at the top.
  EXPECT_EQ(state.display.displayLut[lo], variant.lutFrom);
  EXPECT_EQ(state.display.displayLut[4095], variant.lutTo);
}

// ------------------------------------------------------- early ends

TEST_F(ExposeTest, FlatFieldGoneAfterTheReadoutWarnsAndShowsNothing) {
  // The key must come after the exposure and the readout, when the warning is already waiting for
  // it.
  StartProgram("wait 2000\nkey a\n", {}, [] {
    state.config.integrationTime = 0;
    state.config.darkFrameOn = true;
    state.config.darkFrameFile = CountedString<12>("D.AST");
    state.config.flatFieldOn = true;
    state.config.flatFieldFile = CountedString<12>("F.AST");
  });
  // Called after StartProgram, since it replaces the port backend and starts the simulator afresh;
  // that is why it sets the binning and mode byte again from the settings.
  HookPorts();
  WriteCalibrationFile(work->File("D.AST"), 320, 320, [](int, int) { return 0.25f; });
  WriteCalibrationFile(work->File("F.AST"), 320, 320, [](int, int) { return 0.5f; });
  // The flat-field file disappears once the exposure has ended.
  bool exposed = false, removed = false;
  std::string flat = work->File("F.AST");
  // The hook runs after port writes only. It needs both flags: exposed tells the time after the
  // exposure from the time before it, when exposing is also false, and removed stops further
  // attempts. So the header check still finds the file and the correction does not. TearDown drops
  // the hook, which refers to these locals.
  portHook = [&] {
    if (sim.exposing) exposed = true;
    if (exposed && !sim.exposing && !removed) removed = std::remove(flat.c_str()) == 0;
  };
  std::vector<uint8_t> window = Region(311, 151, 630, 440);
  ExposeImage();
  EXPECT_TRUE(removed);
  EXPECT_EQ(Beeps(), 1);
  EXPECT_FALSE(state.shell.imageShown);
  EXPECT_EQ(Region(311, 151, 630, 440), window) << "the picture is not displayed";
  // The dark frame was already applied when the flat field turned out to be missing, and the rows
  // keep that result although the picture is not shown.
  ExpectRowsAreFrame([](int f, int, int) { return Clamp(f - 1024); }, "dark only");
  EXPECT_EQ(state.acquire.dataFile.fd, -1);
}

TEST_F(ExposeTest, NoCameraBeepsAfterTheResetAndTakesNoPicture) {
  // The start-up reset and the exposure's reset each show the link-lost box.
  StartProgram("wait 10\nkey a\nwait 500\nkey b\n", {}, nullptr, false, "none");
  ASSERT_FALSE(state.camera.link.connected);
  // Leaves out the start-up's beep. The two that follow are the one of the exposure's own reset
  // and the one for having no camera; key b closes the reset's box.
  int before = Beeps();
  ExposeImage();
  EXPECT_EQ(Beeps() - before, 2);
  EXPECT_FALSE(state.shell.imageShown);
  EXPECT_FALSE(KeyPressed());
}

}  // namespace
}  // namespace acquire_test

// Series recording: the three questions and their refusals, the file names,
// numbers and picture count in the files, the pauses, ESC between pictures,
// overwriting, and the box that ends the series on a file that cannot be
// written.
#include <algorithm>

#include "tests/acquire/acquire_fixture.h"

namespace acquire_test {
namespace {

using SeriesTest = AcquireFixture;

// Builds the key script for the three questions in the order they are asked: identifier, count,
// interval. An empty answer becomes a bare Enter, so Answers("M42", "", "5") gives "type M42",
// Enter, Enter, "type 5", Enter. Tests append their later waits and keys to the result.
std::string Answers(const std::string& id, const std::string& count, const std::string& interval) {
  auto field = [](const std::string& t) {
    return (t.empty() ? "" : "type " + t + "\n") + "key Enter\n";
  };
  return field(id) + field(count) + field(interval);
}

// Seconds after midnight recorded in a file's header.
float HeaderTime(const std::vector<uint8_t>& file) {
  return F32At(file, 28);
}

// The gaps are measured from the times stored in the files, so the test depends on what was
// recorded and not on how long the call took.
TEST_F(SeriesTest, ThreePicturesWithTwoPauses) {
  StartProgram(Answers("M42", "3", "10"));
  RecordSeries();
  EXPECT_EQ(Beeps(), 0);
  std::vector<float> times;
  for (int j = 1; j <= 3; ++j) {
    std::string name = "SM420" + std::to_string(j) + ".AST";
    std::vector<uint8_t> file = ReadFileBytes(work->File(name));
    ASSERT_EQ(file.size(), 371712u) << name;
    EXPECT_EQ(I32At(file, 40), j) << name << ": picture number";
    EXPECT_EQ(I32At(file, 44), 3) << name << ": pictures in the series";
    times.push_back(HeaderTime(file));
  }
  EXPECT_FALSE(FileExists(work->File("SM4204.AST")));
  // Pause (up to one second short) plus a one-second exposure between two.
  for (int j = 1; j < 3; ++j) {
    // With an interval of 10 the pause lasts 9 to 10 s and the exposure 1 s, which gives 10 to 11
    // s; the upper limit leaves one more second for whole-second clock steps.
    EXPECT_GE(times[j] - times[j - 1], 10) << "between " << j << " and " << j + 1;
    EXPECT_LE(times[j] - times[j - 1], 12) << "between " << j << " and " << j + 1;
  }
  // No pause after the last picture.
  ClockReading now = ReadClock();
  // A pause after picture 3 would put the clock about 10 s past its header time. Both values count
  // from midnight, so the run must not cross it.
  EXPECT_LE((now.hour * 60 + now.minute) * 60 + now.second - times[2], 1);
  EXPECT_EQ(state.shell.fileName.Str(), "SM4203.AST");
}

// One beep for the identifier, three for the count and three for the interval make the seven
// expected. A refusal repeats the same question, so the accepted answers still land in the right
// fields.
TEST_F(SeriesTest, RefusedAnswersBeepAndAskAgain) {
  // Identifier: empty, then AB. Count: empty, 0, -1, then 1. Interval: 0,
  // 2.5, empty, then 1.
  std::string script =
      "key Enter\n"
      "type AB\nkey Enter\n"
      "key Enter\ntype 0\nkey Enter\ntype -1\nkey Enter\ntype 1\nkey Enter\n"
      "type 0\nkey Enter\ntype 2.5\nkey Enter\nkey Enter\ntype 1\nkey Enter\n";
  StartProgram(script);
  RecordSeries();
  EXPECT_EQ(Beeps(), 7);
  std::vector<uint8_t> file = ReadFileBytes(work->File("SAB01.AST"));
  ASSERT_EQ(file.size(), 371712u);
  EXPECT_EQ(I32At(file, 44), 1);
  EXPECT_FALSE(FileExists(work->File("SAB02.AST")));
}

// The file of picture 1 must be complete before the 9999 s pause starts, since the abort comes
// inside that pause and the checks below read what is already on disk.
TEST_F(SeriesTest, LargestCountAndIntervalAreAccepted) {
  StartProgram(Answers("ABCDE", "99", "9999"));
  bool aborted = false;
  try {
    RecordSeries();
  } catch (const HostAbort&) {
    aborted = true;  // the run is cut off during the long pause
  }
  EXPECT_TRUE(aborted);
  EXPECT_EQ(Beeps(), 0);
  std::vector<uint8_t> file = ReadFileBytes(work->File("SABCDE01.AST"));
  ASSERT_EQ(file.size(), 371712u);
  EXPECT_EQ(I32At(file, 44), 99);
  EXPECT_FALSE(FileExists(work->File("SABCDE02.AST")));
}

TEST_F(SeriesTest, OnePictureHasNoPauseAndOverwritesWithoutAsking) {
  StartProgram(Answers("M42", "1", "100"));
  // Three bytes stand in the way under the name the series will use; the full size afterwards
  // shows that they were replaced, and the script holds no key to answer a question.
  WriteFileBytes(work->File("SM4201.AST"), {1, 2, 3});
  RecordSeries();
  std::vector<uint8_t> file = ReadFileBytes(work->File("SM4201.AST"));
  ASSERT_EQ(file.size(), 371712u);
  EXPECT_EQ(I32At(file, 40), 1);
  EXPECT_LT(HostMillis(), 5000u) << "no pause of 100 s";
  EXPECT_EQ(Beeps(), 0);
}

// The first picture is done by about 2 s, so Esc at 4 s falls in the 5 s pause. It is remembered
// and acted on only when the pause is over.
TEST_F(SeriesTest, EscInThePauseEndsTheSeriesAfterIt) {
  StartProgram(Answers("M42", "3", "5") + "wait 4000\nkey Esc\n");
  RecordSeries();
  EXPECT_TRUE(FileExists(work->File("SM4201.AST")));
  EXPECT_FALSE(FileExists(work->File("SM4202.AST")));
  EXPECT_GE(HostMillis(), 6000u) << "the pause ran to its end";
  EXPECT_FALSE(KeyPressed());
}

// Same timing as the Esc test, but the series goes on to picture 2 and the key is not left for the
// program's next read.
TEST_F(SeriesTest, OtherKeyInThePauseIsConsumed) {
  StartProgram(Answers("M42", "2", "5") + "wait 4000\nkey a\n");
  RecordSeries();
  EXPECT_TRUE(FileExists(work->File("SM4202.AST")));
  EXPECT_FALSE(KeyPressed());
}

TEST_F(SeriesTest, PauseCountdownStartsOneBelowTheInterval) {
  std::string shot = work->File("pause.png");
  // The first picture is written by about 2 s; the shot falls in the pause.
  StartProgram(Answers("M42", "2", "8") + "wait 4500\nshot " + shot + "\n");
  RecordSeries();
  Screenshot s = ReadScreenshot(shot);
  ASSERT_TRUE(s.ok);
  // Seven characters of 8 pixels make the 56 columns from x = 10. About 2.5 s into a pause of 8 s
  // the count can stand at 7, 6 or 5, hence three candidates; 8.0 would mean that it started too
  // high.
  std::vector<uint8_t> text = ShotRegion(s, 10, 160, 10 + 56 - 1, 167);
  bool found = false;
  for (const char* candidate : {"    5.0", "    6.0", "    7.0"})
    found |= text == RenderedText(candidate, 14, 1);
  EXPECT_TRUE(found);
  // Series box texts in the build's colour.
  std::string line = Cp("Serienaufnahme");
  EXPECT_EQ(ShotRegion(s, 52, 310, 52 + 8 * int(line.size()) - 1, 317),
            RenderedText(line, variant.seriesBoxColour, 4));
}

// The slash turns the name into a path through a directory SA that does not exist, so the file
// cannot be created. The loop checks that no such directory or partial file appears.
TEST_F(SeriesTest, NameTheFileSystemRefusesEndsTheSeriesAfterItsBox) {
  StartProgram(Answers("A/B", "2", "1") + "wait 20000\nkey x\nkey y\n");
  const int before = Beeps();
  EXPECT_EQ(ExitCodeOf([] { RecordSeries(); }), -1) << "the program goes on";
  EXPECT_EQ(sim.frameNumber, 1u) << "no second picture";
  EXPECT_EQ(Beeps() - before, 1) << "the box's beep";
  for (const std::string& name : ListDir(work->path())) {
    SCOPED_TRACE(testing::Message() << name << " left behind");
    EXPECT_NE(name.substr(0, 2), "SA");
  }
  EXPECT_TRUE(state.shell.imageShown);
  ASSERT_TRUE(KeyPressed()) << "the box took one key";
  // x closed the box, so y must be the next key; reading anything else would mean the box took too
  // few or too many.
  EXPECT_EQ(ReadKey(), 'y');
}

// The limit of 100000 bytes is below the 371712 of a picture, so the write fails part way and the
// begun file has to be removed again.
TEST_F(SeriesTest, FullDiskEndsTheSeriesAndLeavesNoFile) {
  StartProgram(Answers("M42", "2", "1") + "wait 20000\nkey x\n", {"--disk-full-after", "100000"});
  EXPECT_EQ(ExitCodeOf([] { RecordSeries(); }), -1) << "the program goes on";
  EXPECT_EQ(sim.frameNumber, 1u) << "no second picture";
  for (const std::string& name : ListDir(work->path())) {
    SCOPED_TRACE(testing::Message() << name << " left behind");
    EXPECT_NE(name.substr(0, 4), "SM42");
  }
  EXPECT_FALSE(KeyPressed()) << "the box took the key";
}

TEST_F(SeriesTest, NoCameraOnlyBeeps) {
  StartProgram("wait 10\nkey a\nwait 500\nkey b\n", {}, nullptr, false, "none");
  // Counted from here so that beeps made while starting do not matter.
  int before = Beeps();
  RecordSeries();
  EXPECT_EQ(Beeps() - before, 2);
  EXPECT_TRUE(ListDir(work->path()).size() > 0);
  // S01.AST is the name that an empty identifier would give.
  EXPECT_FALSE(FileExists(work->File("S01.AST")));
}

}  // namespace
}  // namespace acquire_test

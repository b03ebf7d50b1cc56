// What a picture measures: every kind of picture (exposure, calibration
// capture, series, focus mode) lasts its integration time to the
// millisecond from any start within a second and within a hundredth, by the
// simulated camera's own record of commands 2 and 3 on the virtual clock;
// Esc ends an exposure where it is pressed, also in its last milliseconds;
// the flat panel's level, taken through the program as a user takes it,
// grows in proportion to the integration time; and every picture of a
// series records the chip's temperature at its exposure, with a status
// exchange before every picture of a series and of a calibration capture.
#include <algorithm>
#include <functional>
#include <set>

#include "tests/acquire/acquire_fixture.h"

namespace acquire_test {
namespace {

// The camera's record counts whole milliseconds of the host clock, and each
// command reaches it a few port accesses after the program's reading: a
// picture lasts its time to within 1 ms.
constexpr long kCommandMs = 1;

using ExposureTime = AcquireFixture;

long LastedMs(const SimExposure& e) {
  return static_cast<long>(e.endMs - e.startMs);
}

long AskedMs(double seconds) {
  return std::lround(seconds * 1000);
}

int Phase(const SimExposure& e) {
  return static_cast<int>(e.startMs % 1000);
}

// The span of the start phases within a second of the exposures from index
// first on, in ms, and how many phases within a hundredth they start at.
int PhaseSpan(size_t first) {
  int low = 1000, high = -1;
  for (size_t i = first; i < sim.exposures.size(); ++i) {
    low = std::min(low, Phase(sim.exposures[i]));
    high = std::max(high, Phase(sim.exposures[i]));
  }
  return high - low;
}

size_t HundredthPhases(size_t first) {
  std::set<int> phases;
  for (size_t i = first; i < sim.exposures.size(); ++i) phases.insert(Phase(sim.exposures[i]) % 10);
  return phases.size();
}

// The series' answers; the last Enter, which starts the first picture, at
// startAt ms of the run when given.
std::string Answers(const std::string& id, const std::string& count, const std::string& interval,
                    int startAt = -1) {
  return "type " + id + "\nkey Enter\ntype " + count + "\nkey Enter\ntype " + interval + "\n" +
         (startAt >= 0 ? "wait " + std::to_string(startAt) + "\n" : "") + "key Enter\n";
}

// Starts within a second and within a hundredth of it, in ms.
const int kPhases[] = {0, 2, 4, 6, 8, 250, 503, 756, 999};

TEST_F(ExposureTime, ExposuresAndCalibrationCapturesLastTheirTimeFromAnyStart) {
  const double times[] = {0.01, 0.05, 0.1, 0.3, 0.5, 1, 2, 10};
  const struct {
    const char* name;
    std::function<void()> take;
  } kinds[] = {{"exposure", [] { ExposeImage(); }},
               {"calibration capture", [] { CaptureCalibrationExposure(1); }}};
  StartProgram();
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    for (double t : times) {
      SCOPED_TRACE(testing::Message() << t << " s");
      state.config.integrationTime = Real6Round(t);
      const size_t first = sim.exposures.size();
      for (int phase : kPhases) {
        Delay(static_cast<int>((phase + 1000 - HostMillis() % 1000) % 1000));
        const size_t before = sim.exposures.size();
        kind.take();
        ASSERT_EQ(sim.exposures.size(), before + 1);
        const SimExposure& e = sim.exposures.back();
        EXPECT_NEAR(LastedMs(e), AskedMs(t), kCommandMs)
            << "started " << Phase(e) << " ms into a second";
      }
      EXPECT_GE(PhaseSpan(first), 700) << "starts all over";
      EXPECT_GE(HundredthPhases(first), 4u) << "starts all over a hundredth";
    }
  }
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(ExposureTime, SeriesAndFocusPicturesLastTheirTime) {
  const struct {
    const char* name;
    double seconds;
    int count;  // pictures of each series
    bool series;
  } cases[] = {
      // The first picture of a series starts at the Enter of its last
      // answer, the others right after a tick of the clock, where the pause
      // ends.
      {"series of 0.01 s", 0.01, 2, true},    {"series of 0.1 s", 0.1, 3, true},
      {"series of 2 s", 2, 2, true},          {"focus mode at 0.05 s", 0.05, 0, false},
      {"focus mode at 0.5 s", 0.5, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SimExposure> pictures;
    for (int phase : kPhases) {
      const int at = 3000 + phase;  // well after the start-up
      // Focus mode runs until the left button goes down, after a few pictures.
      StartProgram(
          c.series ? Answers("T", std::to_string(c.count), "1", at)
                   : "wait " + std::to_string(at + 2500) + "\npress left\n",
          {}, [&] { state.config.integrationTime = Real6Round(c.seconds); }, !c.series);
      if (c.series) {
        RecordSeries();
        EXPECT_EQ(sim.exposures.size(), size_t(c.count));
      } else {
        Delay(static_cast<int>(at - HostMillis()));
        FocusMode();
        EXPECT_GE(sim.exposures.size(), 2u);
      }
      pictures.insert(pictures.end(), sim.exposures.begin(), sim.exposures.end());
      EXPECT_EQ(Beeps(), 0);
    }
    sim.exposures = pictures;
    for (const SimExposure& e : pictures)
      EXPECT_NEAR(LastedMs(e), AskedMs(c.seconds), kCommandMs)
          << "started " << Phase(e) << " ms into a second";
    EXPECT_GE(PhaseSpan(0), 700) << "the pictures start at different phases";
    EXPECT_GE(HundredthPhases(0), 4u) << "the pictures start all over a hundredth";
  }
}

// Esc ends an exposure where it is pressed, in the countdown and in the
// last milliseconds before the end alike, and is taken there (focus mode
// would go on).
TEST_F(ExposureTime, EscEndsTheExposureWhereItIsPressed) {
  // The countdown looks at the keyboard once a pass, after the clock and
  // the panel; its last milliseconds poll nothing else.
  const struct {
    const char* name;
    double seconds;
    long beforeEndMs;  // Esc this long before the exposure's end
    long withinMs;     // the exposure ends this soon after the key
  } cases[] = {{"in the countdown", 10, 7000, 6},
               {"in the last milliseconds", 0.3, 10, kCommandMs},
               {"a short exposure's last milliseconds", 0.05, 5, kCommandMs}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int kEscAt = 20000;
    StartProgram("wait " + std::to_string(kEscAt) + "\nkey Esc\n");
    // A short picture to learn how long the reset takes before command 2,
    // then the one that Esc ends, started so that its end lies beforeEndMs
    // after the key.
    state.config.integrationTime = Real6Round(0.01);
    Delay(static_cast<int>(2000 - HostMillis()));
    ExposeImage();
    ASSERT_EQ(sim.exposures.size(), 1u);
    const long lead = static_cast<long>(sim.exposures[0].startMs) - 2000;
    state.config.integrationTime = Real6Round(c.seconds);
    Delay(static_cast<int>(kEscAt + c.beforeEndMs - AskedMs(c.seconds) - lead -
                           static_cast<long>(HostMillis())));
    ExposeImage();
    ASSERT_EQ(sim.exposures.size(), 2u);
    const SimExposure& e = sim.exposures[1];
    const long late = static_cast<long>(e.endMs) - kEscAt;
    EXPECT_GE(late, 0);
    EXPECT_LE(late, c.withinMs);
    EXPECT_LT(LastedMs(e), AskedMs(c.seconds) - c.beforeEndMs + c.withinMs + kCommandMs);
    EXPECT_FALSE(KeyPressed()) << "the key was taken";
    EXPECT_TRUE(state.shell.imageShown);
  }
}

// ---------------------------------------------------------- the flat panel

// The mean sample of an image file's rows (floats of sample / 4096).
double MeanLevel(const std::vector<uint8_t>& file) {
  double sum = 0;
  size_t n = 0;
  for (size_t at = 512; at + 4 <= file.size(); at += 4, ++n) sum += F32At(file, at) * 4096.0;
  return n == 0 ? 0 : sum / static_cast<double>(n);
}

// Through the program as a user takes flats: full resolution (A, 7), the
// flat panel on, for each integration time (I) four flats (B, then S and a
// name) pressed at four phases of a second and of a hundredth, then with the
// cap on a dark of the same time. The level above the dark is the same from
// every start and lies on one line through 0 against the integration time:
// the level per second agrees within 0.5 %, or within what 1 ms of light is
// where that is more (2 % at 0.05 s).
TEST(FlatPanel, LevelAboveTheDarkGrowsWithTheIntegrationTimeAlone) {
  const double times[] = {0.05, 0.1, 0.5, 1, 2};
  const char* const texts[] = {"0.05", "0.1", "0.5", "1", "2"};
  constexpr int kTimes = 5, kFlats = 4;
  const int phases[kFlats] = {100, 353, 606, 859};
  WorkDir dir;
  std::string script = "wait 300\nkey A\nwait 300\nkey 7\nwait 400\ncamera scene flat\n";
  uint64_t at = 1000;
  auto waitUntil = [&](uint64_t ms) {
    script += "wait " + std::to_string(ms - at) + "\n";
    at = ms;
  };
  auto picture = [&](const std::string& name, double seconds, int phase) {
    waitUntil((at / 1000 + 1) * 1000 + static_cast<uint64_t>(phase));
    script += "key B\n";
    waitUntil(at + static_cast<uint64_t>(seconds * 1000) + 1000);
    script += "key S\nwait 300\ntype " + name + "\nkey Enter\n";
    at += 300;
    waitUntil(at + 1000);
  };
  for (int i = 0; i < kTimes; ++i) {
    script += "key I\nwait 300\ntype " + std::string(texts[i]) + "\nkey Enter\n";
    at += 300;
    waitUntil(at + 500);
    for (int k = 0; k < kFlats; ++k)
      picture("F" + std::to_string(i) + std::to_string(k) + ".AST", times[i], phases[k]);
    script += "camera scene dark\n";
    picture("D" + std::to_string(i) + ".AST", times[i], phases[0]);
    script += "camera scene flat\n";
  }
  script += "key X\n";
  const std::string scriptPath = dir.File("script.txt");
  WriteFileText(scriptPath, script);
  RunResult r =
      RunHostMain({variant.exeName, "--headless", "--script", scriptPath, "--clock",
                   "2024-01-15 21:30:00", "--no-mouse", "--camera", "sim:seed=4,speed=fast"},
                  ProgramMain, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.out;
  ASSERT_EQ(sim.exposures.size(), size_t(kTimes * (kFlats + 1)));

  struct Flat {
    double seconds, level;
  };
  std::vector<Flat> flats;
  for (int i = 0; i < kTimes; ++i) {
    const std::vector<uint8_t> dark = ReadFileBytes(dir.File("D" + std::to_string(i) + ".AST"));
    ASSERT_EQ(dark.size(), 512u + 290u * 712u * 4u) << times[i] << " s dark";
    for (int k = 0; k < kFlats; ++k) {
      const std::string name = "F" + std::to_string(i) + std::to_string(k) + ".AST";
      SCOPED_TRACE(name);
      const std::vector<uint8_t> flat = ReadFileBytes(dir.File(name));
      ASSERT_EQ(flat.size(), dark.size());
      flats.push_back({times[i], MeanLevel(flat) - MeanLevel(dark)});
    }
    std::set<int> inSecond, inHundredth;
    for (int k = 0; k < kFlats; ++k) {
      inSecond.insert(Phase(sim.exposures[(kFlats + 1) * i + k]));
      inHundredth.insert(Phase(sim.exposures[(kFlats + 1) * i + k]) % 10);
    }
    EXPECT_GE(*inSecond.rbegin() - *inSecond.begin(), 500)
        << times[i] << " s: the flats start at different phases";
    EXPECT_GE(inHundredth.size(), 3u)
        << times[i] << " s: the flats start at different phases of a hundredth";
  }
  // The least-squares line level = a + b * seconds.
  double st = 0, sl = 0, stt = 0, stl = 0;
  const double n = static_cast<double>(flats.size());
  for (const Flat& f : flats) {
    st += f.seconds;
    sl += f.level;
    stt += f.seconds * f.seconds;
    stl += f.seconds * f.level;
  }
  const double b = (n * stl - st * sl) / (n * stt - st * st);
  const double a = (sl - b * st) / n;
  ASSERT_GT(b, 500) << "ADU a second from the flat panel";
  const double ms = b * 0.001;  // what 1 ms of light amounts to
  EXPECT_LT(std::fabs(a), ms) << "the line goes through 0: " << a << " + " << b << " t";
  // The level per second against that of the 2 s flats.
  double perSecond = 0;
  for (const Flat& f : flats)
    if (f.seconds == 2) perSecond += f.level / f.seconds / kFlats;
  for (const Flat& f : flats) {
    const double within = std::max(0.005, 0.001 / f.seconds);
    EXPECT_NEAR(f.level / f.seconds / perSecond, 1.0, within)
        << f.seconds << " s flat: " << f.level / f.seconds << " ADU/s against " << perSecond;
  }
}

// ------------------------------------------------- the chip's temperature

// A series started while the chip still cools from the room's temperature:
// every file records the temperature the chip had when its exposure began,
// as the camera reads it (in its units, near 14 °C 0.76 K apart) and the
// program converts it (truncated to whole degrees).
TEST_F(ExposureTime, EverySeriesPictureRecordsTheChipTemperatureAtItsExposure) {
  StartProgram(Answers("TMP", "6", "1"), {}, [] { state.config.integrationTime = 1; });
  RecordSeries();
  ASSERT_EQ(sim.exposures.size(), 6u);
  EXPECT_GT(sim.exposures[0].startCelsius - sim.exposures[5].startCelsius, 3.0)
      << "the chip cools during the series";
  for (int j = 1; j <= 6; ++j) {
    const std::string name = "STMP0" + std::to_string(j) + ".AST";
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = ReadFileBytes(work->File(name));
    ASSERT_EQ(file.size(), 371712u);
    const double chip = sim.exposures[j - 1].startCelsius;
    EXPECT_EQ(F32At(file, 128),
              CameraToTemperature(false, int16_t(SimTemperatureToUnits(chip, false))))
        << "the chip at " << chip << " °C";
    EXPECT_NEAR(F32At(file, 128), chip, 1.5);
  }
}

// The camera's decoded values: a status exchange (5 +, 15, the binned mode
// 17, 5, 41, 6) stands between the end of one picture's readout, or the start
// of the command, and the next picture's exposure command 2 +.
TEST_F(ExposureTime, AStatusExchangeComesBeforeEverySeriesAndCalibrationPicture) {
  const struct {
    const char* name;
    std::string script;
    std::function<void()> command;
    size_t pictures;
  } cases[] = {
      {"series", Answers("EXC", "4", "1"), [] { RecordSeries(); }, 4},
      {"calibration capture", "key N\ntype 3\nkey Enter\nkey Space\ntype KAL.AST\nkey Enter\n",
       [] { CalibrationMenu(CalibrationKind::DarkFrame); }, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartProgram(c.script, {}, [] { state.config.integrationTime = 0.1; });
    c.command();
    ASSERT_EQ(sim.exposures.size(), c.pictures);
    const std::vector<int> exchange = {5, -1, 15, 17, 5, 41, 6};
    std::vector<int> exchangesBefore;  // exchanges since the last picture, at each 2 +
    int exchanges = 0;
    const std::vector<SimToken>& t = sim.lines.tokens;
    for (size_t i = 0; i + 1 < t.size(); ++i) {
      bool match = i + exchange.size() <= t.size();
      for (size_t k = 0; match && k < exchange.size(); ++k) match = t[i + k].value == exchange[k];
      exchanges += match;
      if (t[i].value == 2 && t[i + 1].value == -1) {
        exchangesBefore.push_back(exchanges);
        exchanges = 0;
      }
    }
    EXPECT_EQ(exchangesBefore, std::vector<int>(c.pictures, 1));
    EXPECT_EQ(Beeps(), 0);
  }
}

}  // namespace
}  // namespace acquire_test

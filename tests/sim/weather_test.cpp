// The night's weather of the simulated camera: the ambient over time, the
// tube that follows it, the focus that walks with the tube, the clouds, the
// cooler against the ambient of the moment, and the defaults that leave
// today's pictures as they were, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "core/variant.h"
#include "platform/platform.h"
#include "ports/ports.h"
#include "sim/sim.h"
#include "sim/sim_weather.h"
#include "support/harness.h"
#include "support/program_fixture.h"
#include "support/sky_index.h"

namespace {

constexpr int kRows = kSimLines - kSimBiasLines;
constexpr uint64_t kMinute = 60000;  // ms

double Median(std::vector<uint16_t> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// The stars' light: counts above the picture's median, summed.
double StarLight(const std::vector<uint16_t>& img) {
  const double bg = Median(img);
  double sum = 0;
  for (uint16_t v : img)
    if (v > bg + 40) sum += v - bg;
  return sum;
}

// How sharp the stars are: the sum of the squares above the median, which
// grows as the same light gathers into fewer pixels.
double Sharpness(const std::vector<uint16_t>& img) {
  const double bg = Median(img);
  double sum = 0;
  for (uint16_t v : img)
    if (v > bg + 40) sum += (v - bg) * (v - bg);
  return sum;
}

class Weather : public ProgramFixture {
 protected:
  // A run with the simulated camera and these options, on the virtual
  // clock; the port's accesses take no time, so that only Delay moves it.
  void Start(const std::string& options) {
    StartRun({.camera = "sim:speed=fast" + (options.empty() ? "" : "," + options),
              .clock = "",
              .script = "wait 360000000\nkey x\n"});  // a night of 100 hours
  }

  // One picture of `ms` milliseconds through the camera core, binned: 290
  // lines of 320 samples. The status exchange asks for 20 °C, above the
  // ambient: the cooler stays idle.
  std::vector<uint16_t> Frame(int ms = 500) {
    CameraLink link;
    EXPECT_TRUE(CameraReset(link));
    CameraExchangeStatus(link, true, 20);
    CameraStartExposure(link);
    Delay(ms);
    CameraEndExposure(link);
    std::vector<uint16_t> image(size_t(kRows) * kSimBinnedWidth);
    for (int line = -kSimBiasLines; line < kRows; line++)
      CameraReadLine(link, kSimBinnedWidth,
                     line < 0 ? nullptr : &image[size_t(line) * kSimBinnedWidth]);
    return image;
  }

  // The focus of the sharpest picture over a row of positions, from the
  // parabola through the best one and its neighbours.
  double SharpestFocus(const std::vector<long>& positions) {
    std::vector<double> sharp;
    for (long p : positions) {
      std::string error;
      EXPECT_TRUE(SimCommand("focus " + std::to_string(p), error)) << error;
      sharp.push_back(Sharpness(Frame(200)));
    }
    size_t best = size_t(std::max_element(sharp.begin(), sharp.end()) - sharp.begin());
    if (best == 0 || best + 1 == sharp.size()) return double(positions[best]);
    double a = sharp[best - 1], b = sharp[best], c = sharp[best + 1];
    double step = double(positions[best + 1] - positions[best]);
    return double(positions[best]) + 0.5 * step * (a - c) / (a - 2 * b + c);
  }

  // The status exchange with a set-point in °C, cooler on.
  void Cool(int celsius) {
    CameraLink link;
    ASSERT_TRUE(CameraReset(link));
    CameraExchangeStatus(link, true, int16_t(celsius));
  }
};

// The picture's rows, after the file's header of 512 bytes (which names the build).
uint64_t RowsHash(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 512; i < bytes.size(); i++) h = (h ^ bytes[i]) * 0x100000001b3ull;
  return h;
}

// A series of two pictures of a second, saved by the program as SM4201.AST
// and SM4202.AST, with the camera's options; `before` opens the script.
std::vector<std::vector<uint8_t>> Series(const std::string& camera,
                                         const std::string& before = "") {
  WorkDir dir;
  std::string script = before +
                       "wait 500\nkey u\nwait 100\ntype M42\nkey Enter\ntype 2\nkey Enter\ntype "
                       "1\nkey Enter\nwait 8000\nkey x\n";
  RunResult r =
      RunProgram({"--clock", "1998-06-05 21:30:15", "--camera", camera}, script, dir.path());
  EXPECT_EQ(r.exitCode, 0) << camera << ": " << r.err;
  return {ReadFileBytes(dir.File("SM4201.AST")), ReadFileBytes(dir.File("SM4202.AST"))};
}

std::vector<uint64_t> SeriesHashes(const std::string& camera) {
  std::vector<uint64_t> h;
  for (const std::vector<uint8_t>& file : Series(camera)) h.push_back(RowsHash(file));
  return h;
}

// The brightest sample of a picture file's rows (floats of sample / 4096).
int Brightest(const std::vector<uint8_t>& file) {
  float top = 0;
  for (size_t i = 512; i + 4 <= file.size(); i += 4) {
    float f = 0;
    std::memcpy(&f, &file[i], 4);
    top = std::max(top, f);
  }
  return int(top * 4096);
}

// The pictures of today's night, as the program saved them before the
// weather existed (TARVO16 reads its pictures on another schedule); the
// weather's options at values that change nothing leave them so too.
TEST(WeatherProgram, WithoutWeatherThePicturesAreTodaysByteForByte) {
  struct Case {
    const char* camera;
    uint64_t svga[2], vga[2];  // the two pictures' rows: 256-colour builds, TARVO16
  };
  const Case cases[] = {
      {"sim:seed=3",
       {0xad8e0d99d8ea422aull, 0xd76f0937085089b1ull},
       {0xe34b40cfe7766548ull, 0xa0d146680cda7134ull}},
      {"sim:seed=3,focus=40",
       {0x894100ca33131851ull, 0x64434b577b7ea32eull},
       {0x4518425d0496e616ull, 0xca10b4b367c63389ull}},
      {"sim:seed=3,ambientrate=0,ambientlimit=-20,focustc=500,tubelag=1,clouds=0",
       {0xad8e0d99d8ea422aull, 0xd76f0937085089b1ull},
       {0xe34b40cfe7766548ull, 0xa0d146680cda7134ull}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camera);
    std::vector<uint64_t> h = SeriesHashes(c.camera);
    const uint64_t* want = variant.sixteenColours ? c.vga : c.svga;
    EXPECT_EQ(h[0], want[0]);
    EXPECT_EQ(h[1], want[1]);
  }
}

// The script's "camera sky cloudy" brings a cloud over the program's pictures.
TEST(WeatherProgram, TheScriptsCloudReachesTheProgramsPictures) {
  // cold, so that no hot pixel stands out as a star would
  std::vector<std::vector<uint8_t>> clear = Series("sim:seed=3,ambient=-30");
  std::vector<std::vector<uint8_t>> cloudy =
      Series("sim:seed=3,ambient=-30", "camera sky cloudy\n");
  for (int j = 0; j < 2; j++) {
    ASSERT_EQ(cloudy[j].size(), clear[j].size()) << j;
    EXPECT_GT(Brightest(clear[j]), 1000) << j << ": stars";
    EXPECT_LT(Brightest(cloudy[j]), 300) << j << ": none behind the cloud";
  }
}

// ------------------------------------------------------------- the air --

TEST_F(Weather, TheAmbientChangesAtItsRateFromTheStartToItsLimit) {
  struct Case {
    const char* options;
    uint64_t atMs;  // after the camera's start
    double ambient;
  };
  const Case cases[] = {
      {"", 90 * kMinute, 15},
      {"ambientrate=-20", 0, 15},
      {"ambientrate=-20", 15 * kMinute, 10},
      {"ambientrate=-20", 90 * kMinute, -15},
      {"ambientrate=-20,ambientlimit=5", 15 * kMinute, 10},
      {"ambientrate=-20,ambientlimit=5", 90 * kMinute, 5},
      {"ambientrate=12,ambient=-3", 60 * kMinute, 9},
      {"ambientrate=12,ambient=-3,ambientlimit=0", 60 * kMinute, 0},
  };
  for (const Case& c : cases) {
    Start("");
    Delay(7 * kMinute);  // the session runs a while before the camera starts
    std::string error;
    ASSERT_TRUE(SimStart(c.options, error)) << c.options << ": " << error;
    Delay(c.atMs);
    EXPECT_NEAR(SimAmbientTemperature(), c.ambient, 1e-6) << c.options << " at " << c.atMs;
  }
}

// The tube trails a steady ramp by the rate times its time constant once
// the start is forgotten, and settles on the limit after it.
TEST_F(Weather, TheTubeFollowsTheAirWithItsLag) {
  struct Case {
    const char* options;
    uint64_t atMs;
    double tube;
  };
  const double e1 = std::exp(-1.0);
  const Case cases[] = {
      {"ambientrate=-60,tubelag=10", 10 * kMinute, 5 + 10 * (1 - e1)},
      {"ambientrate=-60,tubelag=10", 100 * kMinute, -85 + 10 * (1 - std::exp(-10.0))},
      {"ambientrate=-60,tubelag=0", 10 * kMinute, 5},
      {"ambientrate=-60,tubelag=10,ambientlimit=5", 20 * kMinute,
       5 + 10 * (1 - e1) * e1},  // at the limit after 10 minutes, one lag later
      {"ambientrate=30,tubelag=2", 60 * kMinute, 45 - 1 * (1 - std::exp(-30.0))},
      {"", 60 * kMinute, 15},
  };
  for (const Case& c : cases) {
    Start(c.options);
    EXPECT_EQ(SimTubeTemperature(), 15.0) << c.options << " at the start";
    Delay(c.atMs);
    EXPECT_NEAR(SimTubeTemperature(), c.tube, 1e-6) << c.options;
  }
}

// The cooler works against the ambient of the moment: a set-point out of
// reach at dusk is reached once the air has cooled, and one reached at
// dusk is lost when the air warms.
TEST_F(Weather, TheCoolersLimitFollowsTheAmbient) {
  struct Case {
    const char* options;
    int setpoint;      // °C
    double atStart;    // the chip after 5 minutes
    uint64_t laterMs;  // then this much later
    double later;      // the chip
  };
  const Case cases[] = {
      // 16SC: 45 K below the ambient at most
      {"ambientrate=-60,ambientlimit=5", -40, -30 - 5 * 1.0, 30 * kMinute, -40},
      {"ambientrate=60,ambientlimit=40", -25, -25, 30 * kMinute, -5},
      {"", -40, -30, 30 * kMinute, -30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Start(c.options);
    Cool(c.setpoint);
    Delay(5 * kMinute);
    // with the air 5 K colder after 5 minutes at -60 an hour the limit is 5 K lower,
    // the chip 30 s (its own time constant) behind it
    double chip = SimChipTemperature();
    if (std::string(c.options).empty() || c.setpoint > -30)
      EXPECT_NEAR(chip, c.atStart, 0.05);
    else
      EXPECT_NEAR(chip, -30 - 5 + 0.5, 0.1);
    Delay(c.laterMs);
    EXPECT_NEAR(SimChipTemperature(), c.later, 0.05);
    EXPECT_NEAR(sim.coolingTarget, c.later, 1e-9);
  }
}

// ------------------------------------------------------------ the focus --

TEST(WeatherFocus, TheDefaultFollowsFromTheOptics) {
  SimSettings s;
  EXPECT_NEAR(SimFocusPerDegree(s), 6.9, 1e-9);  // 300 mm x 0.023 um / 1 um a step
  s.focalLength = 1000;
  s.focusStep = 0.5;
  EXPECT_NEAR(SimFocusPerDegree(s), 46, 1e-9);
  s.focusTc = -12;
  EXPECT_EQ(SimFocusPerDegree(s), -12);
}

// The V-curve's minimum (here the sharpest picture) measured at the start
// and after the tube has cooled by 5 degrees: it has moved out by 5 x focustc.
TEST_F(Weather, TheBestFocusMovesByFocustcADegree) {
  struct Case {
    const char* options;
    double shift;  // steps, after the tube cooled by 5 degrees
  };
  const Case cases[] = {
      {"focustc=60", 300},
      {"focustc=-40", -200},
  };
  const std::vector<long> positions = {-400, -300, -200, -100, 0, 100, 200, 300, 400, 500};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Start(std::string("seed=4,ambientrate=-60,ambientlimit=10,tubelag=0,") + c.options);
    double before = SharpestFocus(positions);
    Delay(10 * kMinute);
    ASSERT_EQ(SimTubeTemperature(), 10.0);
    double after = SharpestFocus(positions);
    EXPECT_NEAR(before, 0, 25);
    EXPECT_NEAR(after - before, c.shift, 25);
  }
}

// ----------------------------------------------------------- the clouds --

// The passages of a seed, their share of the night and their sizes.
TEST(WeatherClouds, PassagesAreTheSeedsAndCoverTheirShareOfTheNight) {
  auto night = [](uint64_t seed, double clouds) {
    SimWeather w;
    w.seed = seed;
    w.clouds = clouds;
    SimWeatherStart(w, 5000);
    double depth = 0;
    SimWeatherCloudAt(w, 5000 + 20 * 3600 * 1000ull, depth);  // draws 20 hours
    return w.passages;
  };
  for (double clouds : {0.1, 0.3, 0.7}) {
    std::vector<SimCloud> a = night(5, clouds), b = night(5, clouds), c = night(6, clouds);
    ASSERT_EQ(a.size(), b.size()) << clouds;
    for (size_t i = 0; i < a.size(); i++) {
      EXPECT_EQ(a[i].start, b[i].start) << clouds << " passage " << i;
      EXPECT_EQ(a[i].depth, b[i].depth) << clouds << " passage " << i;
    }
    EXPECT_NE(a[0].start, c[0].start) << clouds;
    double covered = 0, thickest = 0;
    for (const SimCloud& p : a) {
      covered += p.length;
      thickest = std::max(thickest, p.depth);
      EXPECT_GE(p.length, 20) << clouds;
      EXPECT_LE(p.length, 300) << clouds;
      EXPECT_GE(p.depth, 0.3) << clouds;
      EXPECT_LE(p.depth, 1.0) << clouds;
    }
    EXPECT_NEAR(covered / (a.back().start + a.back().length), clouds, 0.05) << clouds;
    EXPECT_EQ(thickest, 1.0) << clouds << ": some passages take all the light";
  }
  EXPECT_TRUE(night(5, 0).empty());
}

// Through a thick passage the stars go and the sky brightens a little; the
// same in the synthetic field and in the real sky.
TEST_F(Weather, ACloudDimsTheStarsAndBrightensTheSky) {
  std::string dir = (std::filesystem::current_path() / "sky_cloud").string();
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(WriteTestIndex(dir + "/index-tycho2-09.x.fits",
                             {AtOffset(5, 20, 0, 0, 9.0f), AtOffset(5, 20, 600, 300, 10.0f)}));
  const std::string fields[] = {"", "ra=5,dec=20,catalog=" + dir};
  for (const std::string& field : fields) {
    Start("pe=0,drift=0,ambient=-30," + field);
    std::vector<uint16_t> clear = Frame(1000);
    std::string error;
    ASSERT_TRUE(SimCommand("sky cloudy", error)) << error;
    std::vector<uint16_t> cloudy = Frame(1000);
    ASSERT_TRUE(SimCommand("sky clear", error)) << error;
    std::vector<uint16_t> again = Frame(1000);
    const char* name = field.empty() ? "synthetic" : "real sky";
    EXPECT_GT(StarLight(clear), 5000) << name;
    EXPECT_LT(StarLight(cloudy), 0.01 * StarLight(clear)) << name;
    EXPECT_NEAR(StarLight(again), StarLight(clear), 0.05 * StarLight(clear)) << name;
    // the sky: 12 e-/s a pixel, two pixels a sample, 2 e- a count; half again
    EXPECT_NEAR(Median(cloudy) - Median(clear), 12 * 2 * 0.5 / 2, 2) << name;
  }
}

// A drawn passage: its thick middle dims the stars by its depth, and
// "camera sky clear" takes it away.
TEST_F(Weather, ADrawnPassageDimsByItsDepthAndClearTakesItAway) {
  Start("seed=9,clouds=0.3,pe=0,drift=0,ambient=-30");
  std::vector<uint16_t> clear = Frame(1000);
  double depth = 0;
  SimCloudNow(depth);
  SimWeather& w = sim.weather;
  // the first passage of some length after now
  const SimCloud* p = nullptr;
  for (double s = 0; p == nullptr; s += 60) {
    SimWeatherCloudAt(w, w.startMs + uint64_t(s * 1000), depth);
    for (const SimCloud& c : w.passages)
      if (c.length > 100 && c.start * 1000 > double(SimMillis() - w.startMs) + 5000) {
        p = &c;
        break;
      }
  }
  const SimCloud passage = *p;
  Delay(uint64_t((passage.start + passage.length / 2) * 1000) - (SimMillis() - w.startMs) - 500);
  ASSERT_TRUE(SimCloudNow(depth));
  EXPECT_EQ(depth, passage.depth);
  std::vector<uint16_t> under = Frame(1000);
  EXPECT_NEAR(sim.frameTransmission, 1 - passage.depth, 1e-9);
  // the light in the clear picture's star pixels (those it did not saturate),
  // above each picture's sky
  double bgClear = Median(clear), bgUnder = Median(under), light[2] = {};
  for (size_t i = 0; i < clear.size(); i++) {
    if (clear[i] <= bgClear + 40 || clear[i] >= kSimSaturation) continue;
    light[0] += clear[i] - bgClear;
    light[1] += under[i] - bgUnder;
  }
  EXPECT_NEAR(light[1] / light[0], 1 - passage.depth, 0.03);
  std::string error;
  ASSERT_TRUE(SimCommand("sky clear", error));
  EXPECT_FALSE(SimCloudNow(depth));
  std::vector<uint16_t> cleared = Frame(1000);
  EXPECT_NEAR(StarLight(cleared), StarLight(clear), 0.05 * StarLight(clear));
}

TEST_F(Weather, BadValuesAreRefusedWithAReason) {
  struct Case {
    const char* options;
    const char* error;  // the start of the message
  };
  const Case cases[] = {
      {"ambientrate=61", "ambientrate must be"},
      {"ambientrate=-60.5", "ambientrate must be"},
      {"ambientrate=fast", "ambientrate must be"},
      {"ambientlimit=51", "ambientlimit must be a temperature"},
      {"ambientrate=-10,ambientlimit=20", "ambientlimit must lie where"},
      {"ambientrate=10,ambientlimit=0", "ambientlimit must lie where"},
      {"focustc=1001", "focustc must be"},
      {"focustc=-1000.5", "focustc must be"},
      {"focustc=", "focustc must be"},
      {"tubelag=-1", "tubelag must be"},
      {"tubelag=601", "tubelag must be"},
      {"clouds=1.01", "clouds must be"},
      {"clouds=-0.1", "clouds must be"},
      {"clouds=nan", "clouds must be"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::string error;
    EXPECT_FALSE(SimStart(c.options, error));
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  const char* good[] = {"ambientrate=60,ambientlimit=50",
                        "ambientrate=-60",
                        "focustc=-1000",
                        "tubelag=0",
                        "clouds=1",
                        "clouds=0,ambientrate=-10,ambientlimit=15"};
  for (const char* options : good) {
    std::string error;
    EXPECT_TRUE(SimStart(options, error)) << options << ": " << error;
  }
  Start("");
  std::string error;
  EXPECT_FALSE(SimCommand("sky rainy", error));
  EXPECT_EQ(error, "camera sky: clear or cloudy");
}

}  // namespace

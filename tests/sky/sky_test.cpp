// The simulated camera's real sky: the index-file reader on catalogues the
// tests write themselves (and on them cut short anywhere), the grid against a search of every star,
// and pictures through the camera core and the port with known stars at their pixels in both
// binnings (the RA 0/24 wrap, the poles), the mount moving the field about the pointing, bad
// pointings refused, and the synthetic field without a catalogue.
#include "sky/sky.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "camera/camera.h"
#include "platform/platform.h"
#include "ports/ports.h"
#include "sim/sim.h"
#include "support/harness.h"
#include "support/program_fixture.h"
#include "support/sky_index.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kRows = kSimLines - kSimBiasLines;
constexpr double kArcsecPerColumn = 206264.806 * 0.010 / 300;  // at the default 300 mm
constexpr double kArcsecPerLine = 206264.806 * 0.020 / 300;

std::string Fresh(const std::string& name) {
  std::string dir = (std::filesystem::current_path() / name).string();
  std::filesystem::create_directories(dir);
  return dir;
}

// --------------------------------------------------------------- reader --

TEST(SkyIndex, ReadsPositionsAndMagnitudesInEitherByteOrder) {
  WorkDir scratch(false);  // each process its own: the builds' tests run side by side
  std::string dir = scratch.File("sky_reader");
  std::filesystem::create_directories(dir);
  std::vector<TestStar> stars = {{0.0, 0.0, 3.5f},
                                 {6.0, 45.0, 9.25f},
                                 {23.999, -89.99, 12.0f},
                                 {12.5, 89.9, 14.1f},
                                 {18.0, -30.0, 7.0f}};
  for (bool big : {false, true}) {
    std::string file = dir + (big ? "/big.fits" : "/little.fits");
    ASSERT_TRUE(WriteTestIndex(file, stars, {.bigEndian = big}));
    std::vector<SkyStar> read;
    std::string error;
    ASSERT_TRUE(SkyReadIndexFile(file, read, error)) << error;
    ASSERT_EQ(read.size(), stars.size());
    for (size_t i = 0; i < stars.size(); i++) {
      double ra = std::atan2(read[i].y, read[i].x) * 12 / M_PI;
      double dec = std::atan2(read[i].z, std::hypot(read[i].x, read[i].y)) * 180 / M_PI;
      double sep = SkySeparation(ra < 0 ? ra + 24 : ra, dec, stars[i].raHours, stars[i].decDegrees);
      EXPECT_LT(sep * 206264.806, 0.05) << (big ? "big" : "little") << " star " << i;
      EXPECT_EQ(read[i].mag, stars[i].mag) << "star " << i;
    }
  }
}

// The tree's rows as three doubles a star, the other form of the files.
TEST(SkyIndex, ReadsStarsStoredAsDoublesInEitherByteOrder) {
  WorkDir scratch(false);
  std::vector<TestStar> stars = {{0.5, 10.0, 4.5f}, {13.25, -60.5, 11.75f}, {20.0, 89.5, 8.0f}};
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    std::string file = scratch.File(big ? "big.fits" : "little.fits");
    ASSERT_TRUE(WriteTestIndex(file, stars, {.bigEndian = big, .doubles = true}));
    std::vector<SkyStar> read;
    std::string error;
    ASSERT_TRUE(SkyReadIndexFile(file, read, error)) << error;
    ASSERT_EQ(read.size(), stars.size());
    for (size_t i = 0; i < stars.size(); i++) {
      double ra = std::atan2(read[i].y, read[i].x) * 12 / M_PI;
      double dec = std::atan2(read[i].z, std::hypot(read[i].x, read[i].y)) * 180 / M_PI;
      double sep = SkySeparation(ra < 0 ? ra + 24 : ra, dec, stars[i].raHours, stars[i].decDegrees);
      EXPECT_LT(sep * 206264.806, 0.05) << "star " << i;  // the unit vector in floats
      EXPECT_EQ(read[i].mag, stars[i].mag) << "star " << i;
    }
  }
}

TEST(SkyIndex, RefusesWhatIsNoIndexFileOfStarsWithAReason) {
  WorkDir scratch(false);
  std::string dir = scratch.File("sky_refused");
  std::filesystem::create_directories(dir);
  std::vector<TestStar> stars = {{1, 1, 9}, {2, 2, 9}};
  struct Case {
    const char* name;
    TestIndexOptions options;
    size_t cutTo;  // bytes kept of the file (0: all)
    const char* reason;
  } cases[] = {
      {"no ENDIAN", {.endianKey = false}, 0, "no ENDIAN keyword"},
      {"no MAG_VT", {.mags = false}, 0, "no table MAG_VT"},
      {"MAG_VT short", {.magRows = 1}, 0, "MAG_VT has 1 rows for 2 stars"},
      {"cut in a header", {}, 4000, "a header is cut short"},
      {"empty", {}, 1, "a header is cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir + "/" + c.name + ".fits";
    ASSERT_TRUE(WriteTestIndex(file, stars, c.options));
    if (c.cutTo > 0) std::filesystem::resize_file(file, c.cutTo);
    std::vector<SkyStar> read;
    std::string error;
    EXPECT_FALSE(SkyReadIndexFile(file, read, error));
    EXPECT_THAT(error, HasSubstr(c.reason));
    EXPECT_TRUE(read.empty());
  }
  std::string error;
  std::vector<SkyStar> read;
  EXPECT_FALSE(SkyReadIndexFile(dir + "/none.fits", read, error));
  EXPECT_THAT(error, HasSubstr("cannot be opened"));
}

// A catalogue cut short in any header or table is refused with where it
// ends, in cfitsio's words too, and the stars read before stay. The
// test file's blocks of 2880 bytes: the primary header; the quads' header
// and rows; kdtree_header_stars' header; then a header and a block of rows
// each for kdtree_range_stars, kdtree_data_stars and MAG_VT.
TEST(SkyIndex, ACatalogueCutShortAnywhereIsRefusedWithWhereItEnds) {
  WorkDir scratch(false);
  std::string dir = scratch.File("sky_cut");
  std::filesystem::create_directories(dir);
  const std::string whole = dir + "/whole.fits", file = dir + "/cut.fits";
  ASSERT_TRUE(WriteTestIndex(whole, {{1, 1, 9}, {2, 2, 9}}));
  std::ifstream in(whole, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(bytes.size(), 10 * 2880u);
  struct Case {
    size_t from, to;  // bytes kept
    const char* reason;
  } cases[] = {
      {0, 0, "the file is empty (cfitsio "},
      {1, 2879, "a header is cut short (cfitsio "},
      {2880, 2880, "no table kdtree_range_stars"},
      {2881, 5759, "a header is cut short (cfitsio "},
      {5760, 8639, "the table quads is cut short (cfitsio "},
      {8640, 8640, "no table kdtree_range_stars"},
      {8641, 11519, "a header is cut short (cfitsio "},
      {11520, 11520, "no table kdtree_range_stars"},
      {11521, 14399, "a header is cut short (cfitsio "},
      {14400, 17279, "the table kdtree_range_stars is cut short (cfitsio "},
      {17280, 17280, "no table kdtree_data_stars"},
      {17281, 20159, "a header is cut short (cfitsio "},
      {20160, 23039, "the table kdtree_data_stars is cut short (cfitsio "},
      {23040, 23040, "no table MAG_VT"},
      {23041, 25919, "a header is cut short (cfitsio "},
      {25920, 25927, "the table MAG_VT is cut short (cfitsio "},  // in its rows, not its padding
  };
  for (const Case& c : cases) {
    for (size_t kept : {c.from, c.from + 1, (c.from + c.to) / 2, c.to - 1, c.to}) {
      if (kept < c.from || kept > c.to) continue;
      SCOPED_TRACE(std::to_string(kept) + " bytes kept");
      {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(kept));
      }
      std::vector<SkyStar> read = {{0, 0, 1, 5}};
      std::string error;
      EXPECT_FALSE(SkyReadIndexFile(file, read, error));
      EXPECT_THAT(error, testing::StartsWith(file + ": " + c.reason));
      ASSERT_EQ(read.size(), 1u);
      EXPECT_EQ(read[0].mag, 5);
    }
  }
}

// Other files that are no catalogue: text, a folder, a name too long for
// cfitsio.
TEST(SkyIndex, RefusesOtherFilesWithAReason) {
  WorkDir scratch(false);
  std::string dir = scratch.File("sky_other");
  std::filesystem::create_directories(dir);
  std::string text = dir + "/text.fits", folder = dir + "/folder.fits", deep = dir;
  std::ofstream(text) << std::string(6000, 'x');
  std::filesystem::create_directories(folder);
  for (int i = 0; i < 5; i++) deep += "/" + std::string(200, char('a' + i));
  std::filesystem::create_directories(deep);
  deep += "/index.fits";
  ASSERT_TRUE(WriteTestIndex(dir + "/index.fits", {{1, 1, 9}}));
  std::filesystem::copy_file(dir + "/index.fits", deep,
                             std::filesystem::copy_options::overwrite_existing);
  struct Case {
    std::string file;
    std::string reason;
  } cases[] = {
      {text, "no FITS header (cfitsio 252: "},
      {folder, "is not a regular file"},
      {deep, "cannot be opened: its name is longer than cfitsio's 1024 characters"},
  };
  for (const Case& c : cases) {
    std::vector<SkyStar> read;
    std::string error;
    EXPECT_FALSE(SkyReadIndexFile(c.file, read, error));
    EXPECT_THAT(error, testing::StartsWith(c.file + ": " + c.reason));
    EXPECT_TRUE(read.empty());
  }
}

// The 09 and 10 files of a folder, a star in both kept once.
TEST(SkyIndex, AFolderGivesThe09And10FilesAndAStarInBothOnce) {
  WorkDir scratch(false);
  std::string dir = scratch.File("sky_folder");
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(
      WriteTestIndex(dir + "/index-tycho2-09.littleendian.fits", {{5, 20, 9}, {5.01, 20, 10}}));
  ASSERT_TRUE(WriteTestIndex(dir + "/index-tycho2-10.littleendian.fits", {{5, 20, 9}, {7, -3, 8}}));
  ASSERT_TRUE(WriteTestIndex(dir + "/index-tycho2-11.littleendian.fits", {{9, 9, 9}}));
  std::vector<std::string> files = SkyCatalogFiles(dir);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_THAT(files[0], HasSubstr("index-tycho2-09"));
  EXPECT_THAT(files[1], HasSubstr("index-tycho2-10"));
  std::string error;
  const SkyCatalog* c = SkyCatalogAt(dir, error);
  ASSERT_NE(c, nullptr) << error;
  EXPECT_EQ(c->stars.size(), 3u);
  EXPECT_EQ(c->faintest, 10.0f);
  EXPECT_EQ(SkyCatalogAt(dir, error), c);  // read once
  EXPECT_EQ(SkyCatalogAt(testing::TempDir() + "/sky_no_such_folder", error), nullptr);
  EXPECT_THAT(error, HasSubstr("no index-tycho2-09 or -10 files"));
}

// --------------------------------------------------------------- grid --

// Every star within the radius, and no other, at the poles, across RA
// 0h/24h and elsewhere, against a look at every star.
TEST(SkyIndex, GridFindsEveryStarNearAPositionAndNoOther) {
  std::vector<SkyStar> all;
  UniformStream next{12345};
  for (int i = 0; i < 40000; i++) {
    double z = 2 * next() - 1, a = 2 * M_PI * next(), r = std::sqrt(1 - z * z);
    all.push_back({float(r * std::cos(a)), float(r * std::sin(a)), float(z), 10});
  }
  for (int i = 0; i < 200; i++) {  // crowd the poles
    double dec = 88.5 + 1.5 * next(), a = 2 * M_PI * next();
    if (i % 2) dec = -dec;
    double r = std::cos(dec * M_PI / 180);
    all[size_t(i)] = {float(r * std::cos(a)), float(r * std::sin(a)),
                      float(std::sin(dec * M_PI / 180)), 10};
  }
  SkyCatalog c;
  SkyBuildIndex(all, c);
  struct Case {
    double ra, dec, radiusDegrees;
  } cases[] = {{0, 0, 1},     {23.99, 10, 1.5}, {0.01, -40, 2},  {12, 89.9, 1},
               {6, 90, 0.9},  {3, -90, 1.2},    {18, -89.2, 1},  {7.5, 60, 3},
               {20, 75, 0.3}, {0, 88.8, 1.5},   {11.9, -1, 0.5}, {15, 45, 10}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.ra << " " << k.dec);
    std::vector<SkyStar> found;
    SkyStarsNear(c, k.ra, k.dec, k.radiusDegrees * M_PI / 180, found);
    size_t expected = 0;
    for (const SkyStar& s : c.stars) {
      double ra = std::atan2(s.y, s.x) * 12 / M_PI;
      double dec = std::atan2(s.z, std::hypot(s.x, s.y)) * 180 / M_PI;
      expected += SkySeparation(ra < 0 ? ra + 24 : ra, dec, k.ra, k.dec) <=
                  k.radiusDegrees * M_PI / 180 * (1 - 1e-9);
    }
    EXPECT_GT(expected, 0u);
    EXPECT_EQ(found.size(), expected);
  }
}

// ------------------------------------------------------ through the camera --

class Sky : public ProgramFixture {
 protected:
  void Start(const std::string& options) {
    StartRun({.camera = "sim:" + options, .clock = "", .log = "events.log"});
  }

  // One picture of `ms` milliseconds: 290 lines of 712, or 320 binned, samples.
  std::vector<uint16_t> Frame(bool binned, int ms = 500) {
    CameraLink link;
    EXPECT_TRUE(CameraReset(link));
    CameraExchangeStatus(link, binned, 0);
    CameraStartExposure(link);
    Delay(ms);
    CameraEndExposure(link);
    int width = binned ? kSimBinnedWidth : kSimFullWidth;
    std::vector<uint16_t> image(size_t(kRows) * width);
    for (int line = -kSimBiasLines; line < kRows; line++)
      CameraReadLine(link, width, line < 0 ? nullptr : &image[size_t(line) * width]);
    return image;
  }

  std::string Log() {
    std::ifstream f("events.log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

struct Spot {
  double x = 0, y = 0;
};

// The light-weighted centre of the star nearest (x, y): samples and lines
// counted from 0 at the first one's centre.
Spot Centre(const std::vector<uint16_t>& img, int width, double x, double y) {
  std::vector<uint16_t> v = img;
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  double bg = v[v.size() / 2];
  auto at = [&](int i, int j) { return double(img[size_t(j) * width + size_t(i)]); };
  int bx = int(std::lround(x)), by = int(std::lround(y));
  for (int j = by - 2; j <= by + 2; j++)
    for (int i = bx - 3; i <= bx + 3; i++)
      if (at(i, j) > at(bx, by)) bx = i, by = j;
  int rx = width == kSimBinnedWidth ? 4 : 7;
  double sum = 0, sx = 0, sy = 0;
  for (int j = by - 4; j <= by + 4; j++)
    for (int i = bx - rx; i <= bx + rx; i++) {
      double w = std::max(0.0, at(i, j) - bg);
      sum += w;
      sx += w * i;
      sy += w * j;
    }
  return {sx / sum, sy / sum};
}

// Where a star at standard coordinates (xi east, eta north, arcseconds)
// stands in a picture whose top lies at position angle `angle`: through the
// WCS that INDI writes for a camera of that orientation. Its CCD_ROTATION is
// astrometry.net's orientation (the position angle of line 0's opposite
// side, angle - 180), CROTA2 = 360 - CCD_ROTATION, CDELT1 and CDELT2
// positive, FITS's y running with the lines; the pointing at the chip's
// centre (column 356, line 145). A binned sample spans columns 36 + 2c and
// 37 + 2c.
Spot Expected(double xi, double eta, bool binned, double angle = 180) {
  const double crota = (360 - (angle - 180)) * M_PI / 180;
  // CD = [[d1 cos, -d2 sin], [d1 sin, d2 cos]] taken back to pixels
  const double dx = (std::cos(crota) * xi + std::sin(crota) * eta) / kArcsecPerColumn;
  const double dy = (-std::sin(crota) * xi + std::cos(crota) * eta) / kArcsecPerLine;
  double column = 356 + dx, line = 145 + dy;
  return {binned ? (column - 36) / 2 - 0.5 : column - 0.5, line - 0.5};
}

TEST_F(Sky, KnownStarsStandAtTheirPixelsInBothBinnings) {
  struct Offset {
    double xi, eta;
  };
  struct Case {
    const char* name;
    double ra, dec;          // the pointing
    double starRa, starDec;  // the stars' plane (the same pointing, but for 24 h)
    std::vector<Offset> stars;
  } cases[] = {
      {"Auriga", 6, 30, 6, 30, {{0, 0}, {300, 100}, {-1500, -600}, {1900, 1500}, {-1800, 1700}}},
      {"across 0h", 0, 10, 0, 10, {{-1200, 0}, {1200, -300}, {-20, 40}, {600, 1600}}},
      {"at 24h", 24, 10, 0, 10, {{-1200, 0}, {1200, -300}, {-20, 40}}},
      {"before 24h", 23.98, -20, 23.98, -20, {{1700, 200}, {-300, -900}}},
      {"north pole in the field",
       12,
       89.8,
       12,
       89.8,
       {{0, 720}, {500, 900}, {-1500, -1200}, {0, 0}}},
      {"at the south pole", 3, -90, 3, -90, {{0, 0}, {1000, 1000}, {-1700, -1500}, {-200, 1650}}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = Fresh("sky" + std::to_string(index++));
    std::vector<TestStar> stars;
    for (const Offset& o : c.stars) stars.push_back(AtOffset(c.starRa, c.starDec, o.xi, o.eta));
    stars.push_back({c.starRa + 12 > 24 ? c.starRa - 12 : c.starRa + 12, -c.starDec / 2, 5});
    ASSERT_TRUE(WriteTestIndex(dir + "/index-tycho2-09.test.fits", stars));
    char opts[256];
    // cold, so that no hot pixel pulls at a star
    std::snprintf(opts, sizeof opts,
                  "pe=0,drift=0,ambient=-30,rotation=180,catalog=%s,ra=%.6f,dec=%.6f", dir.c_str(),
                  c.ra, c.dec);
    Start(opts);
    for (bool binned : {false, true}) {
      std::vector<uint16_t> img = Frame(binned, 800);
      int width = binned ? kSimBinnedWidth : kSimFullWidth;
      for (const Offset& o : c.stars) {
        Spot want = Expected(o.xi, o.eta, binned);
        Spot got = Centre(img, width, want.x, want.y);
        EXPECT_NEAR(got.x, want.x, 0.15)
            << (binned ? " binned" : "") << " star at " << o.xi << ", " << o.eta;
        EXPECT_NEAR(got.y, want.y, 0.15)
            << (binned ? " binned" : "") << " star at " << o.xi << ", " << o.eta;
      }
    }
  }
}

// The camera's angle is the position angle of the picture's top, growing
// from north through east, the sky never mirrored: the stars stand where the
// WCS of that orientation puts them, for any angle and its equivalents
// modulo 360.
TEST_F(Sky, TheCameraAngleTurnsTheFieldAsTheWcsOfThatOrientationSays) {
  const std::vector<std::pair<double, double>> stars = {
      {0, 0}, {900, 0}, {0, 600}, {-700, -400}, {400, -800}};
  std::string dir = Fresh("sky_angle");
  std::vector<TestStar> catalogue;
  for (const auto& [xi, eta] : stars) catalogue.push_back(AtOffset(5, 20, xi, eta));
  ASSERT_TRUE(WriteTestIndex(dir + "/index-tycho2-09.angle.fits", catalogue));
  struct Case {
    const char* rotation;
    double angle;
  } cases[] = {{"0", 0},         {"30", 30},   {"90", 90}, {"180", 180},
               {"271.5", 271.5}, {"-90", 270}, {"390", 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("rotation=") + c.rotation);
    Start(std::string("pe=0,drift=0,ambient=-30,ra=5,dec=20,rotation=") + c.rotation +
          ",catalog=" + dir);
    std::vector<uint16_t> img = Frame(false, 800);
    for (const auto& [xi, eta] : stars) {
      Spot want = Expected(xi, eta, false, c.angle);
      Spot got = Centre(img, kSimFullWidth, want.x, want.y);
      EXPECT_NEAR(got.x, want.x, 0.2) << "star at " << xi << ", " << eta;
      EXPECT_NEAR(got.y, want.y, 0.2) << "star at " << xi << ", " << eta;
    }
  }
}

// Magnitude to light through the zero point: 10^(-0.4 (m - 20)) electrons
// a second, one magnitude 2.512 times.
TEST_F(Sky, AStarsLightFollowsItsMagnitude) {
  double light[2] = {};
  for (int m = 0; m < 2; m++) {
    std::string dir = Fresh("sky_mag" + std::to_string(m));
    ASSERT_TRUE(
        WriteTestIndex(dir + "/index-tycho2-10.x.fits", {AtOffset(10, 0, 0, 0, 10.0f + m)}));
    // cold, so that no hot pixel adds to the star
    Start("pe=0,drift=0,ambient=-30,ra=10,dec=0,catalog=" + dir);
    std::vector<uint16_t> img = Frame(true, 1000);
    Spot s = Expected(0, 0, true);
    for (int i = int(s.x) - 6; i <= int(s.x) + 6; i++) {
      double bg = 0;  // the column's own level, away from the star
      for (int j = int(s.y) + 20; j < int(s.y) + 40; j++)
        bg += img[size_t(j) * kSimBinnedWidth + size_t(i)] / 20.0;
      for (int j = int(s.y) - 6; j <= int(s.y) + 6; j++)
        light[m] += 2 * (img[size_t(j) * kSimBinnedWidth + size_t(i)] - bg);  // 2 e- a count
    }
  }
  // the optics' vignetting and dust take at most 15 %
  EXPECT_GT(light[0], 0.85 * 10000);
  EXPECT_LT(light[0], 1.03 * 10000);
  EXPECT_NEAR(light[0] / light[1], 2.512, 0.08);
}

// The mount moves the real sky as it moves the synthetic field; a pointing
// that moves by less than 1' (a guide pulse through the mount) moves the
// field with it, a slew puts the field's centre on the new pointing.
TEST_F(Sky, TheMountAndNewPointingsMoveTheField) {
  std::string dir = Fresh("sky_mount");
  ASSERT_TRUE(WriteTestIndex(dir + "/index-tycho2-09.x.fits", {AtOffset(4, 40, 0, 0)}));
  Start("pe=0,drift=0,rotation=180,ra=4,dec=40,catalog=" + dir);
  Spot home = Expected(0, 0, false);
  Spot at = Centre(Frame(false), kSimFullWidth, home.x, home.y);
  EXPECT_NEAR(at.x, home.x, 0.15);
  CameraLink link;
  ASSERT_TRUE(CameraReset(link));
  SetGuideOutput(link, GuideOutput::kRight, true);
  Delay(2000);
  SetGuideOutput(link, GuideOutput::kRight, false);
  at = Centre(Frame(false), kSimFullWidth, home.x + 2, home.y);
  EXPECT_NEAR(at.x - home.x, 2 * kSimDefaultGuideRate, 0.2);
  EXPECT_NEAR(at.y, home.y, 0.15);
  // 20" north: the star stands 20" further south, the guide pulse's shift kept
  std::string error;
  ASSERT_TRUE(SimSetPointing(4, 40 + 20 / 3600.0, error)) << error;
  at = Centre(Frame(false), kSimFullWidth, home.x + 2, home.y - 1.5);
  EXPECT_NEAR(at.x - home.x, 2 * kSimDefaultGuideRate, 0.2);
  EXPECT_NEAR(at.y - home.y, -20 / kArcsecPerLine, 0.15);
  // a slew away and back: the star at the centre again
  ASSERT_TRUE(SimSetPointing(4, 41, error));
  ASSERT_TRUE(SimSetPointing(4, 40, error));
  at = Centre(Frame(false), kSimFullWidth, home.x, home.y);
  EXPECT_NEAR(at.x, home.x, 0.15);
  EXPECT_NEAR(at.y, home.y, 0.15);
}

// On the east of the pier the field is turned by half a turn. The guide
// outputs keep moving the telescope north, south, east and west on the sky
// (the sky is drawn at the camera's angle); with decflip=1 the up and down
// outputs move it the other way in declination once the pier side is east.
TEST_F(Sky, ThePierSideTurnsTheFieldAndDecflipReversesTheDeclinationOutputs) {
  std::string dir = Fresh("sky_pier");
  const std::vector<std::pair<double, double>> stars = {{0, 0}, {800, 300}, {-500, -700}};
  std::vector<TestStar> catalogue;
  for (const auto& [xi, eta] : stars) catalogue.push_back(AtOffset(5, 20, xi, eta));
  ASSERT_TRUE(WriteTestIndex(dir + "/index-tycho2-09.pier.fits", catalogue));
  const double pulse = 2 * kSimDefaultGuideRate * kArcsecPerLine;  // 2 s north: arcseconds
  for (int decflip : {0, 1}) {
    SCOPED_TRACE("decflip=" + std::to_string(decflip));
    Start("pe=0,drift=0,ambient=-30,ra=5,dec=20,rotation=30,decflip=" + std::to_string(decflip) +
          ",catalog=" + dir);
    CameraLink link;
    ASSERT_TRUE(CameraReset(link));
    auto check = [&](double angle, double northShift, const char* what) {
      std::vector<uint16_t> img = Frame(false, 800);
      for (const auto& [xi, eta] : stars) {
        // the telescope moved north: the stars stand further south of it
        Spot want = Expected(xi, eta - northShift, false, angle);
        Spot got = Centre(img, kSimFullWidth, want.x, want.y);
        EXPECT_NEAR(got.x, want.x, 0.2) << what << ": star at " << xi << ", " << eta;
        EXPECT_NEAR(got.y, want.y, 0.2) << what << ": star at " << xi << ", " << eta;
      }
    };
    auto north = [&] {
      SetGuideOutput(link, GuideOutput::kUp, true);
      Delay(2000);
      SetGuideOutput(link, GuideOutput::kUp, false);
    };
    SimSetPierSide(0);
    check(30, 0, "west");
    north();
    check(30, pulse, "west, after a north pulse");
    SimSetPierSide(1);
    check(210, pulse, "east");
    north();
    check(210, decflip ? 0 : 2 * pulse, "east, after a north pulse");
    SimSetPierSide(-1);  // a telescope that reports no side: the camera's own angle
    check(30, decflip ? 0 : 2 * pulse, "no side reported");
  }
}

// A sync relabels the telescope's coordinates: the view stays, and a later
// slew moves it by its change from the new labels. With the polar axis off
// the pole, a sync to where the camera looks (as a plate solver finds it)
// lets the next slew land on its target, where without it the error stays.
TEST_F(Sky, ASyncRelabelsTheTelescopeWithoutMovingTheView) {
  std::string dir = Fresh("sky_sync");
  ASSERT_TRUE(WriteTestIndex(dir + "/index-tycho2-09.sync.fits", {AtOffset(5, 20, 0, 0)}));
  Start("pe=0,drift=0,ambient=-30,ra=5,dec=20,rotation=0,catalog=" + dir);
  Spot home = Expected(0, 0, false, 0);
  std::string error;
  ASSERT_TRUE(SimSyncPointing(5 + 20 / 3600.0, 20 + 300 / 3600.0, error)) << error;
  Spot at = Centre(Frame(false), kSimFullWidth, home.x, home.y);
  EXPECT_NEAR(at.x, home.x, 0.15);
  EXPECT_NEAR(at.y, home.y, 0.15);
  // back to the old labels: the mount moves 20 s west and 5' south of where
  // it looked, the star stands that much east and north of the centre
  ASSERT_TRUE(SimSetPointing(5, 20, error)) << error;
  const double xi = 20 * 15 * std::cos(20 * M_PI / 180), eta = 300;
  Spot want = Expected(xi, eta, false, 0);
  at = Centre(Frame(false), kSimFullWidth, want.x, want.y);
  EXPECT_NEAR(at.x, want.x, 0.2);
  EXPECT_NEAR(at.y, want.y, 0.2);

  // the polar axis 30' high and 20' west: where the camera looks is not the
  // mount's label, until a sync to it
  ASSERT_TRUE(SimSetPolarAxis(30, -20, error)) << error;
  SimFramePointing looks = SimPointingAt(SimMillis());
  EXPECT_GT(SkySeparation(looks.ra, looks.dec, 5, 20) * 180 / M_PI * 60, 5);
  ASSERT_TRUE(SimSyncPointing(looks.ra, looks.dec, error)) << error;
  SimFramePointing synced = SimPointingAt(SimMillis());
  EXPECT_LT(SkySeparation(synced.ra, synced.dec, looks.ra, looks.dec) * 180 / M_PI * 3600, 1);
  const double targetRa = looks.ra + 0.03, targetDec = looks.dec + 0.4;
  ASSERT_TRUE(SimSetPointing(targetRa, targetDec, error)) << error;
  SimFramePointing landed = SimPointingAt(SimMillis());
  EXPECT_LT(SkySeparation(landed.ra, landed.dec, targetRa, targetDec) * 180 / M_PI * 60, 0.5);
}

// While the mount tracks about an axis off the pole the field walks, at no
// more than the sidereal rate times the error; on the pole it stands still.
TEST_F(Sky, APolarAxisOffThePoleMakesTheTrackedFieldWalk) {
  std::string dir = Fresh("sky_walk");
  ASSERT_TRUE(WriteTestIndex(dir + "/index-tycho2-09.walk.fits", {AtOffset(5, 20, 0, 0)}));
  for (double error : {0.0, 30.0}) {
    SCOPED_TRACE(testing::Message() << error << "' off the pole");
    Start("pe=0,drift=0,ra=5,dec=20,polaraz=" + std::to_string(error) + ",catalog=" + dir);
    SimSetSite(50, 10, kSimJ2000Mjd);
    const SimFramePointing now = SimPointingAt(0), later = SimPointingAt(600000);
    const double walk = SkySeparation(now.ra, now.dec, later.ra, later.dec) * 180 / M_PI * 3600;
    if (error == 0) {
      EXPECT_EQ(now, later);
      EXPECT_EQ(now.ra, 5);
      EXPECT_EQ(now.dec, 20);
      continue;
    }
    // 10 minutes at up to 15.04"/s x 30' (8.73e-3 rad): 79"
    EXPECT_GT(walk, 5);
    EXPECT_LT(walk, 600 * 15.041 * 30 / 60 * M_PI / 180 * 1.01);
    EXPECT_NE(now.angle, later.angle);
    // another site, another walk
    SimSetSite(-30, 10, kSimJ2000Mjd);
    const SimFramePointing south = SimPointingAt(600000);
    EXPECT_GT(SkySeparation(south.ra, south.dec, later.ra, later.dec) * 180 / M_PI * 3600, 1);
  }
}

TEST_F(Sky, BadPointingsAreRefusedWithAReason) {
  struct Case {
    const char* options;
    const char* reason;
  } options[] = {
      {"ra=25,dec=0", "ra must be a right ascension in hours, 0..24"},
      {"ra=-0.1,dec=0", "ra must be a right ascension in hours, 0..24"},
      {"ra=nan,dec=0", "ra must be a right ascension in hours, 0..24"},
      {"ra=5h,dec=0", "ra must be a right ascension in hours, 0..24"},
      {"ra=,dec=0", "ra must be a right ascension in hours, 0..24"},
      {"ra=5,dec=90.01", "dec must be a declination in degrees, -90..90"},
      {"ra=5,dec=-inf", "dec must be a declination in degrees, -90..90"},
      {"ra=5,dec=north", "dec must be a declination in degrees, -90..90"},
      {"ra=5", "ra= and dec= give a pointing together"},
      {"dec=5", "ra= and dec= give a pointing together"},
      {"focal=5", "focal must be a focal length in mm, 10..10000"},
      {"rotation=north", "rotation must be an angle in degrees"},
      {"rotation=nan", "rotation must be an angle in degrees"},
      {"rotation=", "rotation must be an angle in degrees"},
      {"polaralt=600.5", "polaralt must be an error of the polar axis in arcminutes, -600..600"},
      {"polaraz=-601", "polaraz must be an error of the polar axis in arcminutes, -600..600"},
      {"polaraz=inf", "polaraz must be an error of the polar axis in arcminutes, -600..600"},
      {"decflip=yes",
       "decflip must be 1 (the declination outputs reversed after a meridian flip) or 0"},
      {"catalog=", "catalog must be a folder of index files or one index file"},
  };
  for (const Case& c : options) {
    SCOPED_TRACE(c.options);
    SimSettings s;
    std::string error;
    EXPECT_FALSE(SimParseSettings(c.options, s, error));
    EXPECT_EQ(error, c.reason);
  }
  SimSettings s;
  std::string error;
  ASSERT_TRUE(SimParseSettings("ra=24,dec=-90,focal=500", s, error)) << error;
  EXPECT_TRUE(s.pointed);
  EXPECT_EQ(s.focalLength, 500);
  ASSERT_TRUE(SimParseSettings("rotation=-90,polaralt=-600,polaraz=600,decflip=1", s, error));
  EXPECT_EQ(s.rotation, 270);  // taken modulo 360
  EXPECT_EQ(s.polarAlt, -600);
  EXPECT_EQ(s.polarAz, 600);
  EXPECT_TRUE(s.decFlip);
  ASSERT_TRUE(SimParseSettings("rotation=750", s, error));
  EXPECT_EQ(s.rotation, 30);

  // The script's camera command: told, and the last good pointing kept.
  Start("pe=0,drift=0,ra=6,dec=30,catalog=" + Fresh("sky_none"));
  SimTakeNotice();
  struct Command {
    const char* text;
    const char* notice;
  } commands[] = {
      {"ra=25,dec=0",
       "camera ra=25,dec=0 refused: ra must be a right ascension in hours, 0..24; "
       "the pointing stays RA 6.0000 h, Dec +30.0000 deg"},
      {"ra=1 dec=95",
       "camera ra=1 dec=95 refused: dec must be a declination in degrees, -90..90; "
       "the pointing stays RA 6.0000 h, Dec +30.0000 deg"},
      {"dec=nan",
       "camera dec=nan refused: dec must be a declination in degrees, -90..90; the "
       "pointing stays RA 6.0000 h, Dec +30.0000 deg"},
  };
  for (const Command& c : commands) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(hostCameraCommand(c.text));
    EXPECT_THAT(Log(), HasSubstr(std::string("camera: ") + c.notice));
    EXPECT_EQ(sim.settings.ra, 6);
    EXPECT_EQ(sim.settings.dec, 30);
  }
  // the camera turned by hand and the polar axis's knobs, refused alike
  ASSERT_TRUE(hostCameraCommand("rotation=-45 polaralt=12"));
  EXPECT_EQ(sim.settings.rotation, 315);
  EXPECT_EQ(sim.settings.polarAlt, 12);
  ASSERT_TRUE(hostCameraCommand("polaraz=700"));
  EXPECT_THAT(Log(),
              HasSubstr("camera: camera polaraz=700 refused: polaraz must be an error of the polar "
                        "axis in arcminutes, -600..600"));
  EXPECT_EQ(sim.settings.polarAz, 0);
  EXPECT_FALSE(hostCameraCommand("ra=5,focus=3"));  // not a pointing
  ASSERT_TRUE(hostCameraCommand("ra=7.25"));        // either alone, once there is a pointing
  EXPECT_EQ(sim.settings.ra, 7.25);
  EXPECT_EQ(sim.settings.dec, 30);
  EXPECT_FALSE(SimSetPointing(NAN, 0, error));
  EXPECT_EQ(error,
            "ra must be a right ascension in hours, 0..24; the pointing stays RA 7.2500 h, "
            "Dec +30.0000 deg");
}

// Without a catalogue: the synthetic field, sample for sample, and once the
// packages that give the real sky; without a pointing the catalogue is not
// even looked for.
TEST_F(Sky, WithoutACatalogueTheSyntheticFieldOfPlainSim) {
  Start("seed=5");
  std::vector<uint16_t> plain[2] = {Frame(false, 800), Frame(true, 800)};
  EXPECT_THAT(Log(), Not(HasSubstr("catalogue")));
  Start("seed=5,ra=6,dec=30,catalog=/nonexistent/astrometry");
  EXPECT_THAT(
      Log(), HasSubstr("camera: No star catalogue in /nonexistent/astrometry (index-tycho2-09 and "
                       "-10 files): the simulated camera shows its synthetic star field. The "
                       "Debian packages astrometry-data-tycho2-09 and astrometry-data-tycho2-10-19 "
                       "give it the real sky."));
  EXPECT_EQ(Frame(false, 800), plain[0]);
  EXPECT_EQ(Frame(true, 800), plain[1]);
  ASSERT_TRUE(hostCameraCommand("ra=7,dec=31"));
  EXPECT_EQ(SimTakeNotice(), "");  // said once
  std::string bad = Fresh("sky_bad") + "/index-tycho2-09.fits";
  ASSERT_TRUE(WriteTestIndex(bad, {{1, 1, 9}}, {.mags = false}));
  Start("seed=5,ra=1,dec=1,catalog=" + bad);
  EXPECT_THAT(Log(),
              HasSubstr("camera: The star catalogue cannot be read (" + bad + ": no table MAG_VT"));
  EXPECT_EQ(Frame(false, 800), plain[0]);
}

}  // namespace

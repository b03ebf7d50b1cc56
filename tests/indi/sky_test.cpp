// The simulated camera on Debian's indi_simulator_telescope: the driver
// snoops the telescope's pointing, the picture shows a catalogue the test
// writes itself about the J2000 pointing of the FITS header's RA and DEC,
// with the keywords a plate solver seeds from, a slew moves it, and
// without a catalogue the driver says which packages give the real sky.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>

#include "sky/mount_axis.h"
#include "tests/indi/driver_fixture.h"
#include "tests/support/sky_index.h"

namespace {

constexpr const char* kScope = "Telescope Simulator";
constexpr double kArcsecPerColumn = 206264.806 * 0.010 / 300;
constexpr double kArcsecPerLine = 206264.806 * 0.020 / 300;

class SkyDriverTest : public DriverTest {
 protected:
  // A grid of stars 10' apart over 2 degrees about (ra, +20), J2000, the
  // quarter north-east of the centre left out when `lopsided` (so that a
  // half turn of the field cannot pass for none).
  void WriteCatalogue(double ra = 5.5, bool lopsided = false) {
    dir = testing::TempDir() + "/indi_sky_" + std::to_string(getpid()) + "_" +
          testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir);
    for (int i = -6; i <= 6; i++)
      for (int j = -6; j <= 6; j++)
        if (!lopsided || i <= 0 || j <= 0)
          stars.push_back(AtOffset(ra, 20, i * 600.0, j * 600.0, 9));
    ASSERT_TRUE(WriteTestIndex(dir + "/index-tycho2-09.littleendian.fits", stars));
  }

  // The telescope unparked, its coordinates synced to (ra, dec) JNow when
  // given, then the camera connected: the camera's first view is there.
  void StartWithTelescope(const std::string& port, double ra = NAN, double dec = NAN,
                          const std::string& more = "") {
    std::vector<std::string> others = {INDI_SIMULATOR_TELESCOPE_EXE};
    if (!more.empty()) others.push_back(more);
    StartDriver(port, false, others);
    ASSERT_TRUE(client->ConnectDevice(kScope, 10000)) << server->Log();
    ASSERT_TRUE(client->WaitDefined(kScope, "EQUATORIAL_EOD_COORD", 5000));
    client->SetSwitch(kScope, "TELESCOPE_PARK", "UNPARK");
    client->WaitFor(
        kScope, "TELESCOPE_PARK",
        [](const IndiTestClient::Prop& p) { return p.switches.at("UNPARK"); }, 5000);
    // tracking, so that the coordinates stand still on the sky
    client->SetSwitch(kScope, "TELESCOPE_TRACK_STATE", "TRACK_ON");
    client->WaitFor(
        kScope, "TELESCOPE_TRACK_STATE",
        [](const IndiTestClient::Prop& p) { return p.switches.at("TRACK_ON"); }, 5000);
    if (!std::isnan(ra)) Point(ra, dec, false);
    ASSERT_TRUE(client->ConnectDevice(kDevice, 30000)) << server->Log();
    ASSERT_TRUE(client->WaitDefined(kDevice, "CAMERA_MODEL", 5000));
  }

  // The telescope at (ra, dec) JNow: slewed there, or its coordinates
  // synced to them (which moves nothing).
  void Point(double ra, double dec, bool slew) {
    ASSERT_TRUE(client->SetSwitch(kScope, "ON_COORD_SET", slew ? "TRACK" : "SYNC"));
    ASSERT_TRUE(client->SetNumbers(kScope, "EQUATORIAL_EOD_COORD", {{"RA", ra}, {"DEC", dec}}));
    ASSERT_TRUE(client->WaitFor(
        kScope, "EQUATORIAL_EOD_COORD",
        [&](const IndiTestClient::Prop& p) {
          // a slew stops as near as the telescope simulator gets
          const double near = slew ? 10 : 1;
          return p.state == IPS_OK && std::fabs(p.numbers.at("RA") - ra) < 1e-4 * near &&
                 std::fabs(p.numbers.at("DEC") - dec) < 1e-3 * near;
        },
        60000))
        << server->Log();
  }

  // Every star of the catalogue inside a binned picture stands where the
  // header's RA and DEC put it, the top of the picture at position angle
  // `angle` on the west of the pier and turned by 180 degrees on the east
  // (the header's PIERSIDE); returns how many were checked.
  // (`at` instead of the header's pointing when given: J2000 RA and DEC, degrees.)
  int CheckStars(const FitsImage& img, double angle = 180,
                 std::pair<double, double> at = {NAN, NAN}, double tolerance = 0.3) {
    double ra = std::stod(img.keys.at("RA")) / 15, dec = std::stod(img.keys.at("DEC"));
    if (!std::isnan(at.first)) ra = at.first / 15, dec = at.second;
    SCOPED_TRACE(testing::Message() << "the picture at " << angle << " degrees");
    if (img.keys.count("PIERSIDE") != 0 && img.keys.at("PIERSIDE") == "EAST") angle += 180;
    // INDI's WCS for that orientation: CROTA2 = 360 - (angle - 180), CDELT1
    // and CDELT2 positive, FITS's y running with the rows.
    const double crota = (360 - (angle - 180)) * M_PI / 180;
    std::vector<long> sorted = img.pixels;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    double bg = double(sorted[sorted.size() / 2]);
    int checked = 0;
    for (const TestStar& s : stars) {
      double xi = 0, eta = 0;
      TangentOffset(ra, dec, s, xi, eta);
      const double dx = (std::cos(crota) * xi + std::sin(crota) * eta) / kArcsecPerColumn;
      const double dy = (-std::sin(crota) * xi + std::cos(crota) * eta) / kArcsecPerLine;
      double x = (356 + dx - 36) / 2 - 0.5, y = 145 + dy - 0.5;
      if (x < 8 || x > img.width - 9 || y < 8 || y > img.height - 9) continue;
      double sum = 0, sx = 0, sy = 0;
      for (long j = std::lround(y) - 4; j <= std::lround(y) + 4; j++)
        for (long i = std::lround(x) - 4; i <= std::lround(x) + 4; i++) {
          double w = std::max(0.0, double(img.At(i, j)) - bg);
          sum += w;
          sx += w * double(i);
          sy += w * double(j);
        }
      EXPECT_NEAR(sx / sum, x, tolerance) << "star at " << s.raHours << " h, " << s.decDegrees;
      EXPECT_NEAR(sy / sum, y, tolerance) << "star at " << s.raHours << " h, " << s.decDegrees;
      checked++;
    }
    return checked;
  }

  std::string dir;
  std::vector<TestStar> stars;
};

TEST_F(SkyDriverTest, ThePictureShowsTheSkyAtTheTelescopesPointingAndASlewMovesIt) {
  WriteCatalogue();
  // lines running north, samples east (the camera's angle 180)
  StartWithTelescope(FastSim("pe=0,drift=0,ambient=-30,rotation=180,catalog=" + dir), 5.5, 20);
  SetBinning(2, 2);  // the camera's binning: square 20 um pixels
  auto blob = Expose(1.0);
  ASSERT_TRUE(blob) << server->Log();
  FitsImage img = ReadFits(blob->bytes);
  ASSERT_TRUE(img.ok) << img.error;
  // what a plate solver seeds from: the J2000 pointing, the optics, the pixels
  double ra = std::stod(img.keys["RA"]), dec = std::stod(img.keys["DEC"]);
  EXPECT_NEAR(ra, 82.5, 1.0);  // J2000, precessed from the JNow pointing
  EXPECT_NEAR(dec, 20, 0.5);
  EXPECT_EQ(img.keys["EQUINOX"], "2000");
  int h = 0, m = 0;
  double sec = 0;
  ASSERT_EQ(std::sscanf(img.keys["OBJCTRA"].c_str(), "%d %d %lf", &h, &m, &sec), 3)
      << img.keys["OBJCTRA"];
  EXPECT_NEAR((h + m / 60.0 + sec / 3600) * 15, ra, 1e-4);
  ASSERT_EQ(std::sscanf(img.keys["OBJCTDEC"].c_str(), "%d %d %lf", &h, &m, &sec), 3);
  EXPECT_NEAR(h + m / 60.0 + sec / 3600, dec, 1e-4);
  EXPECT_EQ(std::stod(img.keys["FOCALLEN"]), 300);
  EXPECT_NEAR(std::stod(img.keys["SCALE"]), 13.751, 0.001);
  EXPECT_EQ(std::stod(img.keys["PIXSIZE1"]), 10);
  EXPECT_EQ(std::stod(img.keys["PIXSIZE2"]), 10);
  EXPECT_EQ(std::stod(img.keys["XPIXSZ"]), 20);
  EXPECT_EQ(std::stod(img.keys["YPIXSZ"]), 20);
  EXPECT_GE(CheckStars(img), 20);
  EXPECT_EQ(img.keys.count("PIERSIDE"), 1u);  // the side the picture was drawn for
  // the telescope simulator's own focal length is 900 mm
  EXPECT_TRUE(
      MessageSeen("The telescope's focal length is 900 mm, the simulated camera draws "
                  "the sky at 300 mm"));

  // a slew of 14' east and 6' north (as near as the telescope simulator stops)
  Point(5.5 + 1.0 / 60, 20.1, true);
  blob = Expose(1.0);
  ASSERT_TRUE(blob);
  FitsImage moved = ReadFits(blob->bytes);
  ASSERT_TRUE(moved.ok) << moved.error;
  EXPECT_NEAR((std::stod(moved.keys["RA"]) - ra) * std::cos(dec * M_PI / 180) * 60, 15 * 0.94, 0.5);
  EXPECT_NEAR((std::stod(moved.keys["DEC"]) - dec) * 60, 6, 0.5);
  EXPECT_GE(CheckStars(moved), 20);

  // unbinned, the camera's lines as they come: the same sky, twice the
  // samples along the lines
  SetBinning(1, 2);
  blob = Expose(1.0);
  ASSERT_TRUE(blob);
  FitsImage full = ReadFits(blob->bytes);
  EXPECT_EQ(full.width, 712);
  EXPECT_EQ(std::stod(full.keys["XPIXSZ"]), 10);
  EXPECT_NEAR(std::stod(full.keys["SCALE"]), 6.8755, 0.001);
}

// The camera's angle as the port text and SIM_CAMERA_ANGLE set it, a polar
// axis beyond the knobs' reach refused, and a sync that moves nothing but
// brings the telescope to the east of its pier: the field turned by half a
// turn.
TEST_F(SkyDriverTest, TheCameraAngleThePierSideAndASyncAsOnARealMount) {
  StartDriver(FastSim(), false, {INDI_SIMULATOR_TELESCOPE_EXE});
  ASSERT_TRUE(client->ConnectDevice(kScope, 10000)) << server->Log();
  ASSERT_TRUE(client->WaitDefined(kScope, "GEOGRAPHIC_COORD", 5000));
  const double longitude = client->Get(kScope, "GEOGRAPHIC_COORD")->numbers.at("LONG");
  const double lst = SkySiderealHours(double(std::time(nullptr)) / 86400 + 40587, longitude);
  // near the meridian, 20 minutes of hour angle either side of it
  const double east = std::fmod(lst + 1.0 / 3 + 24, 24), west = std::fmod(lst - 1.0 / 3 + 24, 24);
  // J2000 against JNow: a few arcminutes, well inside the grids
  WriteCatalogue(east, true);
  WriteCatalogue(west, true);
  client.reset();
  server.reset();
  StartWithTelescope(FastSim("pe=0,drift=0,ambient=-30,rotation=0,catalog=" + dir), east, 20);
  SetBinning(2, 2);
  auto shot = [&] {
    auto blob = Expose(1.0);
    EXPECT_TRUE(blob) << server->Log();
    return blob ? ReadFits(blob->bytes) : FitsImage{};
  };
  FitsImage img = shot();
  ASSERT_TRUE(img.ok) << img.error;
  EXPECT_EQ(img.keys["PIERSIDE"], "WEST");
  EXPECT_GE(CheckStars(img, 0), 20);
  // turned by hand
  ASSERT_TRUE(client->SetNumbers(kDevice, "SIM_CAMERA_ANGLE", {{"ANGLE", -90}}));
  ASSERT_TRUE(client->WaitFor(
      kDevice, "SIM_CAMERA_ANGLE", [](const IndiTestClient::Prop& p) { return p.state == IPS_OK; },
      5000));
  EXPECT_EQ(Number("SIM_CAMERA_ANGLE", "ANGLE"), 270);
  img = shot();
  EXPECT_GE(CheckStars(img, 270), 20);
  // the polar axis's knobs reach 600' at most
  ASSERT_TRUE(client->SetNumbers(kDevice, "SIM_POLAR_AXIS", {{"ALT", 700}, {"AZ", 10}}));
  ASSERT_TRUE(client->WaitFor(
      kDevice, "SIM_POLAR_AXIS", [](const IndiTestClient::Prop& p) { return p.state == IPS_ALERT; },
      5000));
  EXPECT_TRUE(MessageSeen(
      "polaralt must be an error of the polar axis in arcminutes, -600..600; it stays as it was."));
  EXPECT_EQ(Number("SIM_POLAR_AXIS", "ALT"), 0);
  EXPECT_EQ(Number("SIM_POLAR_AXIS", "AZ"), 0);

  // a sync across the meridian: the telescope simulator puts its axes on the
  // east of the pier for the new coordinates. The header's pointing moves,
  // the stars stay where they were, turned by half a turn about the centre.
  const std::pair<double, double> before = {std::stod(img.keys["RA"]), std::stod(img.keys["DEC"])};
  Point(west, 20, false);
  // The telescope simulator's coordinates walk on after its sync; the view
  // moves with them from where it was (the walk over the exposure's middle).
  auto label = [&](const char* element) {
    return client->Get(kScope, "EQUATORIAL_EOD_COORD")->numbers.at(element);
  };
  const double ra0 = label("RA"), dec0 = label("DEC");
  const auto t0 = std::chrono::steady_clock::now();
  img = shot();
  const double share =  // of the walk until the BLOB came, at the exposure's middle
      0.5 / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double walkRa = ra0 + (label("RA") - ra0) * share - west;
  const double walkDec = dec0 + (label("DEC") - dec0) * share - 20;
  ASSERT_TRUE(img.ok) << img.error;
  EXPECT_EQ(img.keys["PIERSIDE"], "EAST");
  EXPECT_GT(std::fabs(std::stod(img.keys["RA"]) - before.first), 9);
  // (the walk is known from its coordinates to about 10", half a binned pixel;
  // a jump at the sync or a field not turned would miss by tens of pixels)
  EXPECT_GE(CheckStars(img, 270, {before.first + walkRa * 15, before.second + walkDec}, 0.6), 20);
}

// With an active rotator the field's angle is the camera's plus the
// rotator's; once no rotator is named, the camera's own again.
TEST_F(SkyDriverTest, AnActiveRotatorTurnsTheFieldByItsAngle) {
  constexpr const char* kRotator = "Rotator Simulator";
  WriteCatalogue(5.5, true);
  StartWithTelescope(FastSim("pe=0,drift=0,ambient=-30,rotation=10,catalog=" + dir), 5.5, 20,
                     INDI_SIMULATOR_ROTATOR_EXE);
  ASSERT_TRUE(client->ConnectDevice(kRotator, 10000)) << server->Log();
  ASSERT_TRUE(client->WaitDefined(kRotator, "ABS_ROTATOR_ANGLE", 5000));
  ASSERT_TRUE(client->SetText(kDevice, "ACTIVE_DEVICES", "ACTIVE_ROTATOR", kRotator));
  ASSERT_TRUE(client->SetNumbers(kRotator, "ABS_ROTATOR_ANGLE", {{"ANGLE", 90}}));
  ASSERT_TRUE(client->WaitFor(
      kRotator, "ABS_ROTATOR_ANGLE",
      [](const IndiTestClient::Prop& p) {
        return p.state == IPS_OK && std::fabs(p.numbers.at("ANGLE") - 90) < 0.01;
      },
      60000))
      << server->Log();
  SetBinning(2, 2);
  auto blob = Expose(1.0);
  ASSERT_TRUE(blob) << server->Log();
  FitsImage img = ReadFits(blob->bytes);
  ASSERT_TRUE(img.ok) << img.error;
  EXPECT_GE(CheckStars(img, 100), 20);
  ASSERT_TRUE(client->SetText(kDevice, "ACTIVE_DEVICES", "ACTIVE_ROTATOR", ""));
  blob = Expose(1.0);
  ASSERT_TRUE(blob) << server->Log();
  img = ReadFits(blob->bytes);
  ASSERT_TRUE(img.ok) << img.error;
  EXPECT_GE(CheckStars(img, 10), 20);
}

TEST_F(SkyDriverTest, WithoutACatalogueTheDriverSaysWhichPackagesGiveTheRealSky) {
  StartWithTelescope(FastSim("catalog=/nonexistent/astrometry"));
  EXPECT_TRUE(MessageSeen("No star catalogue in /nonexistent/astrometry"));
  EXPECT_TRUE(MessageSeen("astrometry-data-tycho2-09 and astrometry-data-tycho2-10-19"));
  Point(5.5, 20, false);
  auto blob = Expose(0.5);
  ASSERT_TRUE(blob);  // the synthetic field
  std::vector<std::string> messages = client->Messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) {
                            return m.find("No star catalogue") != std::string::npos;
                          }),
            1);
}

}  // namespace

// The simulated camera on Debian's indi_simulator_telescope: the driver
// snoops the telescope's pointing, the picture shows a catalogue the test
// writes itself about the J2000 pointing of the FITS header's RA and DEC,
// with the keywords a plate solver seeds from, a slew moves it, and
// without a catalogue the driver says which packages give the real sky.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "tests/indi/driver_fixture.h"
#include "tests/support/sky_index.h"

namespace {

constexpr const char* kScope = "Telescope Simulator";
constexpr double kArcsecPerColumn = 206264.806 * 0.010 / 300;
constexpr double kArcsecPerLine = 206264.806 * 0.020 / 300;

class SkyDriverTest : public DriverTest {
 protected:
  // A grid of stars 10' apart over 2 degrees about (5.5 h, +20).
  void WriteCatalogue() {
    dir = testing::TempDir() + "/indi_sky_" + std::to_string(getpid()) + "_" +
          testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir);
    for (int i = -6; i <= 6; i++)
      for (int j = -6; j <= 6; j++) stars.push_back(AtOffset(5.5, 20, i * 600.0, j * 600.0, 9));
    ASSERT_TRUE(WriteTestIndex(dir + "/index-tycho2-09.littleendian.fits", stars));
  }

  // The telescope unparked, its coordinates synced to (ra, dec) JNow when
  // given, then the camera connected: the camera's first view is there.
  void StartWithTelescope(const std::string& port, double ra = NAN, double dec = NAN) {
    StartDriver(port, false, {INDI_SIMULATOR_TELESCOPE_EXE});
    ASSERT_TRUE(client->ConnectDevice(kScope, 10000)) << server->Log();
    ASSERT_TRUE(client->WaitDefined(kScope, "EQUATORIAL_EOD_COORD", 5000));
    client->SetSwitch(kScope, "TELESCOPE_PARK", "UNPARK");
    client->WaitFor(
        kScope, "TELESCOPE_PARK",
        [](const IndiTestClient::Prop& p) { return p.switches.at("UNPARK"); }, 5000);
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
  int CheckStars(const FitsImage& img, double angle = 180) {
    double ra = std::stod(img.keys.at("RA")) / 15, dec = std::stod(img.keys.at("DEC"));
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
      EXPECT_NEAR(sx / sum, x, 0.3) << "star at " << s.raHours << " h, " << s.decDegrees;
      EXPECT_NEAR(sy / sum, y, 0.3) << "star at " << s.raHours << " h, " << s.decDegrees;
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

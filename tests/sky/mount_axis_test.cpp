// The mount's polar axis off the pole, against a direct computation: three
// pointings of a mount turned about its axis lie on a circle about it, as
// a polar alignment assistant measures it, and the axis recovered from the
// circle's centre stands where the error put it.
#include "sky/mount_axis.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct V {
  double x, y, z;
};

V FromHaDec(double haHours, double decDegrees) {
  const double h = haHours * M_PI / 12, d = decDegrees * M_PI / 180;
  return {std::cos(d) * std::cos(h), -std::cos(d) * std::sin(h), std::sin(d)};
}

V Minus(V a, V b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

V Cross(V a, V b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Altitude and azimuth (degrees) of an hour-angle-declination direction at
// a latitude: the horizon's north, east and up taken from it.
void AltAz(V v, double latitude, double& alt, double& az) {
  const double l = latitude * M_PI / 180;
  const double north = -v.x * std::sin(l) + v.z * std::cos(l), east = v.y,
               up = v.x * std::cos(l) + v.z * std::sin(l);
  alt = std::asin(up) * 180 / M_PI;
  az = std::atan2(east, north) * 180 / M_PI;
}

TEST(SkyMountAxis, ThreePointingsTurnedAboutTheAxisGiveTheErrorBack) {
  struct Case {
    double latitude, alt, az;  // degrees, arcminutes
  } cases[] = {{50, 30, -20}, {50, 0, 0}, {20, -45, 60}, {-33, 15, 25}, {53.6, 600, -600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "latitude " << c.latitude << ", " << c.alt << "', " << c.az << "'");
    V seen[3];
    for (int i = 0; i < 3; i++) {
      // the mount turned by 0, 30 and 60 degrees in right ascension
      SkyAxisPointing p =
          SkyMountToSky(c.latitude, c.alt, c.az, -1 + 2.0 * i, c.latitude > 0 ? 60 : -60);
      seen[i] = FromHaDec(p.haHours, p.decDegrees);
    }
    V n = Cross(Minus(seen[1], seen[0]), Minus(seen[2], seen[0]));
    double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    n = {n.x / len, n.y / len, n.z / len};
    if ((n.z > 0) != (c.latitude > 0)) n = {-n.x, -n.y, -n.z};  // the visible pole's side
    double alt = 0, az = 0;
    AltAz(n, c.latitude, alt, az);
    const double wantAlt = std::fabs(c.latitude) + c.alt / 60;
    EXPECT_NEAR((alt - wantAlt) * 60, 0, 0.01);
    const double fromPole = c.latitude > 0 ? az : (az > 0 ? 180 - az : -180 - az);
    EXPECT_NEAR(fromPole * 60, c.az, 0.01);
    // the model's own axis agrees
    double ha = 0, dec = 0;
    SkyMountAxis(c.latitude, c.alt, c.az, ha, dec);
    V a = FromHaDec(ha, dec);
    EXPECT_NEAR(a.x * n.x + a.y * n.y + a.z * n.z, 1, 1e-12);
  }
}

// The error tilts the field: the mount's north lies east or west of the
// sky's by the angle the two poles make at the pointing, at most the error
// over the cosine of the declination, and by nothing without one.
TEST(SkyMountAxis, TheFieldTurnsByNoMoreThanTheError) {
  for (double ha = -6; ha <= 6; ha += 1.5) {
    SkyAxisPointing none = SkyMountToSky(50, 0, 0, ha, 30);
    EXPECT_EQ(none.haHours, ha);
    EXPECT_EQ(none.decDegrees, 30);
    EXPECT_EQ(none.turnDegrees, 0);
    SkyAxisPointing p = SkyMountToSky(50, 30, -20, ha, 30);
    EXPECT_GT(std::fabs(p.turnDegrees), 0);
    EXPECT_LE(std::fabs(p.turnDegrees) * 60, std::hypot(30, 20) / std::cos(30 * M_PI / 180) * 1.01);
  }
}

// Meeus's example 21.b, theta Persei to 2028 November 13.19 (his result less
// the star's proper motion over the 28.86 years), and back.
TEST(SkyPrecession, ThetaPerseiTo2028AndBack) {
  double ra = (2 + 44 / 60.0 + 11.986 / 3600), dec = 49 + 13 / 60.0 + 42.48 / 3600;
  SkyPrecess(62088.19, false, ra, dec);
  EXPECT_NEAR(ra, 2 + 46 / 60.0 + (11.331 - 0.988) / 3600, 0.01 / 3600);
  EXPECT_NEAR(dec, 49 + 20 / 60.0 + (54.54 + 2.58) / 3600, 0.1 / 3600);
  SkyPrecess(62088.19, true, ra, dec);
  EXPECT_NEAR(ra, 2 + 44 / 60.0 + 11.986 / 3600, 1e-9);
  EXPECT_NEAR(dec, 49 + 13 / 60.0 + 42.48 / 3600, 1e-9);
}

TEST(SkySidereal, TheMeanSiderealTimeAtKnownDates) {
  // 2000-01-01 12:00 UT at Greenwich: 18h 41m 50.548s; 1 h of UT is
  // 1.0027379 h of sidereal time; 10 degrees east adds 40 minutes
  EXPECT_NEAR(SkySiderealHours(51544.5, 0), 18.697374558, 1e-9);
  EXPECT_NEAR(SkySiderealHours(51544.5 + 1 / 24.0, 0) - 18.697374558, 1.0027379, 1e-6);
  EXPECT_NEAR(SkySiderealHours(51544.5, 10), 18.697374558 + 40 / 60.0, 1e-9);
  EXPECT_NEAR(SkySiderealHours(51544.5, -290), 18.697374558 - 290 / 15.0 + 24, 1e-9);
}

}  // namespace

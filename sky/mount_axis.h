// Where a mount points whose polar axis does not stand on the pole, and the
// sidereal time that turns hour angles into right ascensions.
//
// A German or fork mount turns about its polar axis. Set up exactly, the axis
// points at the visible celestial pole and the mount's hour angle and
// declination are the sky's. An axis that stands `altArcmin` above the pole
// (towards the zenith) and `azArcmin` east of it is the pole's direction
// turned by the shortest rotation onto the axis, fixed to the ground; every
// direction the mount points in, taken about its own axis, is turned with it.
// While the mount tracks about its axis at the sidereal rate, the star field
// therefore drifts slowly in declination and right ascension and turns about
// the chip's centre, as on a real mount set up so.
//
// Frame: hour angle and declination at the site, fixed to the ground.
#pragma once

// Where a direction that the mount takes as (haHours, decDegrees) lies on the
// sky, and how far north of the mount's own north lies in the picture there.
struct SkyAxisPointing {
  double haHours = 0;      // the sky's hour angle
  double decDegrees = 0;   // the sky's declination
  double turnDegrees = 0;  // position angle of the mount's north, east of the sky's north
};

// The mount's direction (haHours, decDegrees) as the sky's, at a site of
// `latitudeDegrees` (north positive) with the axis off the pole by
// `altArcmin` (above: positive) and `azArcmin` (east: positive). With no
// error the sky's direction is the mount's and the turn 0.
SkyAxisPointing SkyMountToSky(double latitudeDegrees, double altArcmin, double azArcmin,
                              double haHours, double decDegrees);

// The mount's axis as a direction in hour angle and declination (for the
// drift rates the error causes and for tests).
void SkyMountAxis(double latitudeDegrees, double altArcmin, double azArcmin, double& haHours,
                  double& decDegrees);

// A J2000 position carried to the mean equator and equinox of `mjd` (IAU
// 1976 precession), or back from it with `back`; hours and degrees.
void SkyPrecess(double mjd, bool back, double& raHours, double& decDegrees);

// The local mean sidereal time in hours (0..24) at modified Julian date
// `mjdUt` (UT) and `longitudeEast` degrees (east positive).
double SkySiderealHours(double mjdUt, double longitudeEast);

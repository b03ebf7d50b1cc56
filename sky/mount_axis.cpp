// The mount's polar axis off the pole (mount_axis.h).
#include "sky/mount_axis.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegree = kPi / 180.0;
constexpr double kArcmin = kDegree / 60.0;

struct Vec {
  double x = 0, y = 0, z = 0;
};

double Dot(const Vec& a, const Vec& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec Cross(const Vec& a, const Vec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// x towards hour angle 0 on the equator, y towards the east point (hour
// angle -6 h), z the north pole.
Vec FromHaDec(double ha, double dec) {
  return {std::cos(dec) * std::cos(ha), -std::cos(dec) * std::sin(ha), std::sin(dec)};
}

// The direction towards the north at (ha, dec).
Vec NorthAt(double ha, double dec) {
  return {-std::sin(dec) * std::cos(ha), std::sin(dec) * std::sin(ha), std::cos(dec)};
}

// The direction towards the east (growing right ascension) at ha.
Vec EastAt(double ha) {
  return {std::sin(ha), std::cos(ha), 0};
}

// A direction of altitude `alt` and azimuth `az` (from north through east).
Vec FromAltAz(double latitude, double alt, double az) {
  const double n = std::cos(alt) * std::cos(az), e = std::cos(alt) * std::sin(az),
               u = std::sin(alt);
  return {-n * std::sin(latitude) + u * std::cos(latitude), e,
          n * std::cos(latitude) + u * std::sin(latitude)};
}

// The shortest rotation that takes the visible pole onto the mount's axis,
// as Rodrigues' formula applies it.
struct Rotation {
  Vec axis;
  double c = 1, s = 0;
  Vec operator()(const Vec& v) const {
    const Vec k = axis, kv = Cross(k, v);
    const double kd = Dot(k, v) * (1 - c);
    return {v.x * c + kv.x * s + k.x * kd, v.y * c + kv.y * s + k.y * kd,
            v.z * c + kv.z * s + k.z * kd};
  }
};

Vec MountAxis(double latitude, double altArcmin, double azArcmin) {
  // The visible pole stands at the latitude's altitude, due north in the
  // north, due south in the south; "east of it" is towards the east point.
  if (latitude >= 0) return FromAltAz(latitude, latitude + altArcmin * kArcmin, azArcmin * kArcmin);
  return FromAltAz(latitude, -latitude + altArcmin * kArcmin, kPi - azArcmin * kArcmin);
}

Rotation PoleToAxis(double latitude, double altArcmin, double azArcmin) {
  const Vec pole = {0, 0, latitude >= 0 ? 1.0 : -1.0};
  const Vec axis = MountAxis(latitude, altArcmin, azArcmin);
  Rotation r;
  Vec k = Cross(pole, axis);
  const double s = std::sqrt(Dot(k, k));
  if (s < 1e-15) return r;
  r.axis = {k.x / s, k.y / s, k.z / s};
  r.s = s;
  r.c = Dot(pole, axis);
  return r;
}

}  // namespace

SkyAxisPointing SkyMountToSky(double latitudeDegrees, double altArcmin, double azArcmin,
                              double haHours, double decDegrees) {
  SkyAxisPointing p{haHours, decDegrees, 0};
  if (altArcmin == 0 && azArcmin == 0) return p;
  const double latitude = latitudeDegrees * kDegree;
  const double ha = haHours * 15 * kDegree, dec = decDegrees * kDegree;
  const Rotation r = PoleToAxis(latitude, altArcmin, azArcmin);
  const Vec v = r(FromHaDec(ha, dec));
  const Vec north = r(NorthAt(ha, dec));
  const double skyHa = std::atan2(-v.y, v.x);
  const double skyDec = std::atan2(v.z, std::hypot(v.x, v.y));
  p.haHours = skyHa / kDegree / 15;
  p.decDegrees = skyDec / kDegree;
  p.turnDegrees =
      std::atan2(Dot(north, EastAt(skyHa)), Dot(north, NorthAt(skyHa, skyDec))) / kDegree;
  return p;
}

void SkyMountAxis(double latitudeDegrees, double altArcmin, double azArcmin, double& haHours,
                  double& decDegrees) {
  const Vec a = MountAxis(latitudeDegrees * kDegree, altArcmin, azArcmin);
  haHours = std::atan2(-a.y, a.x) / kDegree / 15;
  decDegrees = std::atan2(a.z, std::hypot(a.x, a.y)) / kDegree;
}

void SkyPrecess(double mjd, bool back, double& raHours, double& decDegrees) {
  const double t = (mjd - 51544.5) / 36525.0;  // Julian centuries from J2000.0
  const double arcsec = kDegree / 3600;
  const double zeta = (2306.2181 * t + 0.30188 * t * t + 0.017998 * t * t * t) * arcsec;
  const double z = (2306.2181 * t + 1.09468 * t * t + 0.018203 * t * t * t) * arcsec;
  const double theta = (2004.3109 * t - 0.42665 * t * t - 0.041833 * t * t * t) * arcsec;
  const double cz = std::cos(zeta), sz = std::sin(zeta), cZ = std::cos(z), sZ = std::sin(z),
               ct = std::cos(theta), st = std::sin(theta);
  // P = Rz(-z) Ry(theta) Rz(-zeta); its transpose takes it back
  const double p[3][3] = {{cZ * ct * cz - sZ * sz, -cZ * ct * sz - sZ * cz, -cZ * st},
                          {sZ * ct * cz + cZ * sz, -sZ * ct * sz + cZ * cz, -sZ * st},
                          {st * cz, -st * sz, ct}};
  const double a = raHours * 15 * kDegree, d = decDegrees * kDegree;
  const double v[3] = {std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)};
  double w[3];
  for (int i = 0; i < 3; i++)
    w[i] = back ? p[0][i] * v[0] + p[1][i] * v[1] + p[2][i] * v[2]
                : p[i][0] * v[0] + p[i][1] * v[1] + p[i][2] * v[2];
  const double ra = std::atan2(w[1], w[0]) / kDegree / 15;
  raHours = ra < 0 ? ra + 24 : ra;
  decDegrees = std::atan2(w[2], std::hypot(w[0], w[1])) / kDegree;
}

double SkySiderealHours(double mjdUt, double longitudeEast) {
  // Mean sidereal time at Greenwich, from the days since J2000.0 (UT).
  const double days = mjdUt - 51544.5;
  const double hours = 18.697374558 + 24.06570982441908 * days + longitudeEast / 15.0;
  const double h = std::fmod(hours, 24.0);
  return h < 0 ? h + 24.0 : h;
}

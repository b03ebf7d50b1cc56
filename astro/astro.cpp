// Time and astronomy: the clock reading, the Modified Julian Date (also the
// time base of the timed waits), the Julian date and the local mean sidereal
// time. Intermediate reals are held at six-byte real precision between the
// steps, as the program stores them.
#include "astro/astro.h"

#include <cmath>

#include "core/types.h"
#include "platform/platform.h"

namespace {

// x - trunc(x), plus 1 when negative: 0 <= result < 1.
double Frac(double x) {
  double f = x - std::trunc(x);
  return f < 0 ? f + 1.0 : f;
}

}  // namespace

ClockReading ReadClock() {
  ClockReading clock;
  uint16_t hundredths = 0;
  GetDate(clock.year, clock.month, clock.day, clock.dayOfWeek);
  GetTime(clock.hour, clock.minute, clock.second, hundredths);
  return clock;
}

double ModifiedJulianDate(int16_t day, int16_t month, int16_t year, double hours) {
  double dateKey = double(year) * 10000.0 + double(month) * 100.0 + double(day);
  double y = year, m = month;
  if (m <= 2) {
    m += 12;
    y -= 1;
  }
  double b;
  if (dateKey <= 15821004.1) {  // up to 4 October 1582: Julian calendar
    b = std::trunc((y + 4716) / 4) - 1181;
  } else {
    b = std::trunc(y / 4) - std::trunc(y / 100) + std::trunc(y / 400);
  }
  return Real6Round(365 * y - 679004 + b + std::trunc(30.6001 * (m + 1)) + double(day) +
                    hours / 24);
}

double JulianDate(uint16_t year, uint16_t month, uint16_t day, double hours) {
  double y = year, m = month, d = day;
  if (m <= 2) {
    y -= 1;
    m += 12;
  }
  // The century term is fixed: right from 1 March 1900 to 28 February 2100.
  return Real6Round(std::trunc(365.25 * y) + std::trunc(30.6001 * (m + 1)) - 15 + 1720996.5 +
                    std::trunc(d) + hours / 24);
}

double LocalSiderealTime(double mjd, double longitude) {
  double mjd0 = std::trunc(mjd);
  double ut = Real6Round((mjd - mjd0) * 24);
  double t = Real6Round((mjd0 - 51544.5) / 36525);
  double gmst = Real6Round(6.697374558 + 1.0027379093 * ut +
                           (8640184.812866 + (0.093104 - 6.2e-6 * t) * t) * t / 3600);
  double lst = Real6Round(24 * Frac((gmst - longitude / 15) / 24));
  // A fraction just below 1 can round up to a whole day.
  return lst >= 24.0 ? lst - 24.0 : lst;
}

// Time and astronomy: clock reading, Modified Julian Date, Julian date,
// local sidereal time.
#pragma once

#include <cstdint>

struct ClockReading {
  uint16_t year = 0, month = 0, day = 0, dayOfWeek = 0;
  uint16_t hour = 0, minute = 0, second = 0;
};
ClockReading ReadClock();  // date, then time, from the DOS services
double ModifiedJulianDate(int16_t day, int16_t month, int16_t year, double hours);
double JulianDate(uint16_t year, uint16_t month, uint16_t day, double hours);
double LocalSiderealTime(double mjd, double longitude);

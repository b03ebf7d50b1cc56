// The civil calendar of the host's clock options and of the pictures'
// DATE-OBS and MJD-OBS: proleptic Gregorian dates and times of day, checked,
// counted in seconds from 1970-01-01 00:00:00 and back, and their Modified
// Julian Date, on C++20 <chrono>'s calendar. It holds no state; the program
// itself keeps its own Julian-and-Gregorian dates in astro/.
#pragma once

#include <cstdint>

// A civil date and time of day, to the second.
struct CivilTime {
  int year = 0, month = 0, day = 0;      // 1..12, 1..31
  int hour = 0, minute = 0, second = 0;  // 0..23, 0..59, 0..59
};

constexpr int64_t kMjdOfUnixEpoch = 40587;  // the Modified Julian Date of 1970-01-01

// True when the date exists (from year -32767 on) and the time of day is
// within 00:00:00..23:59:59.
bool CivilTimeValid(const CivilTime& t);
// The seconds from 1970-01-01 00:00:00 (negative before) of a valid time.
int64_t CivilToUnixSeconds(const CivilTime& t);
// The civil time of a count of seconds from 1970-01-01 00:00:00 (any count
// from year -32767 on).
CivilTime CivilFromUnixSeconds(int64_t seconds);
// The Modified Julian Date of a valid time: its day's number, plus the
// fraction of the day.
double ModifiedJulianDay(const CivilTime& t);

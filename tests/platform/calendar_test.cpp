// The civil calendar of the clock options and of DATE-OBS and MJD-OBS:
// every day from year 1 to 9999, and the years beyond <chrono>'s 32767 that
// the image header's dates reach, against the C library's timegm and
// gmtime_r; which dates and times exist; worked Modified Julian Dates.
#include "platform/calendar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace {

std::string Text(const CivilTime& t) {
  char s[64];
  std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return s;
}

int64_t LibraryUnixSeconds(const CivilTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  return int64_t(timegm(&tm));
}

bool Same(const CivilTime& a, const CivilTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

CivilTime LibraryCivilTime(int64_t seconds) {
  const time_t at = time_t(seconds);
  std::tm tm{};
  gmtime_r(&at, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Each day from `first` to `last` at a time of day that walks through the
// day, there and back through the C library, and its MJD's day number.
void ExpectDaysAgreeWithTheLibrary(const CivilTime& first, const CivilTime& last, int step) {
  const int64_t from = LibraryUnixSeconds(first) / 86400, to = LibraryUnixSeconds(last) / 86400;
  int secondOfDay = 0;
  for (int64_t day = from; day <= to; day += step) {
    secondOfDay = (secondOfDay + 7919) % 86400;
    const int64_t seconds = day * 86400 + secondOfDay;
    const CivilTime expected = LibraryCivilTime(seconds);
    const CivilTime got = CivilFromUnixSeconds(seconds);
    ASSERT_TRUE(Same(got, expected)) << Text(got) << " for " << Text(expected);
    ASSERT_TRUE(CivilTimeValid(got)) << Text(got);
    ASSERT_EQ(CivilToUnixSeconds(got), seconds) << Text(got);
    const CivilTime midnight{got.year, got.month, got.day, 0, 0, 0};
    ASSERT_EQ(ModifiedJulianDay(midnight), double(day + kMjdOfUnixEpoch)) << Text(got);
  }
}

TEST(Calendar, EveryDayOfTheYears1To9999AgreesWithTheCLibrary) {
  ExpectDaysAgreeWithTheLibrary({1, 1, 1, 0, 0, 0}, {9999, 12, 31, 0, 0, 0}, 1);
}

// <chrono>'s years end at 32767; the image header's dates reach it, and a
// time zone moves them into 32768.
TEST(Calendar, TheYearsUpTo32768AgreeWithTheCLibrary) {
  ExpectDaysAgreeWithTheLibrary({10000, 1, 1, 0, 0, 0}, {32766, 12, 31, 0, 0, 0}, 97);
  ExpectDaysAgreeWithTheLibrary({32767, 1, 1, 0, 0, 0}, {32768, 12, 31, 0, 0, 0}, 1);
  const CivilTime last{32767, 12, 31, 23, 59, 59};
  EXPECT_EQ(Text(CivilFromUnixSeconds(CivilToUnixSeconds(last) + 1)), "32768-01-01 00:00:00");
  EXPECT_EQ(CivilToUnixSeconds({32768, 1, 1, 0, 0, 0}), CivilToUnixSeconds(last) + 1);
  EXPECT_TRUE(CivilTimeValid({32768, 2, 29, 0, 0, 0}));
  EXPECT_TRUE(CivilTimeValid({32800, 2, 29, 0, 0, 0}));
  EXPECT_FALSE(CivilTimeValid({32900, 2, 29, 0, 0, 0}));
}

TEST(Calendar, TellsWhichDatesAndTimesExist) {
  const struct Case {
    CivilTime t;
    bool valid;
  } cases[] = {{{2024, 2, 29, 12, 0, 0}, true},   {{2023, 2, 29, 12, 0, 0}, false},
               {{2000, 2, 29, 0, 0, 0}, true},    {{1900, 2, 29, 0, 0, 0}, false},
               {{2100, 2, 29, 0, 0, 0}, false},   {{2024, 2, 30, 0, 0, 0}, false},
               {{2024, 4, 31, 0, 0, 0}, false},   {{2024, 4, 30, 23, 59, 59}, true},
               {{2024, 12, 31, 0, 0, 0}, true},   {{2024, 12, 32, 0, 0, 0}, false},
               {{2024, 1, 0, 0, 0, 0}, false},    {{2024, 0, 1, 0, 0, 0}, false},
               {{2024, 13, 1, 0, 0, 0}, false},   {{2024, 257, 1, 0, 0, 0}, false},
               {{2024, -1, 1, 0, 0, 0}, false},   {{2024, 1, -1, 0, 0, 0}, false},
               {{2024, 1, 1, 24, 0, 0}, false},   {{2024, 1, 1, -1, 0, 0}, false},
               {{2024, 1, 1, 0, 60, 0}, false},   {{2024, 1, 1, 0, 0, 60}, false},
               {{2024, 1, 1, 0, 0, -1}, false},   {{1, 1, 1, 0, 0, 0}, true},
               {{-32767, 1, 1, 0, 0, 0}, true},   {{-32768, 1, 1, 0, 0, 0}, false},
               {{9999, 12, 31, 23, 59, 59}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(c.t));
    EXPECT_EQ(CivilTimeValid(c.t), c.valid);
  }
}

TEST(Calendar, ModifiedJulianDays) {
  const struct Case {
    CivilTime t;
    double mjd;
  } cases[] = {
      {{1858, 11, 17, 0, 0, 0}, 0},
      {{1970, 1, 1, 0, 0, 0}, 40587},
      {{2000, 1, 1, 12, 0, 0}, 51544.5},
      {{1998, 6, 5, 18, 0, 0}, 50969.75},
      {{1, 1, 1, 0, 0, 0}, -678575},
      {{1858, 11, 16, 18, 0, 0}, -0.25},
      {{9999, 12, 31, 23, 59, 59}, 2973483 + 86399 / 86400.0},
  };
  // Within four units in the last place, not to the bit: a 32-bit PC's
  // x87 unit keeps the day's fraction in 80 bits and rounds the sum once.
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(c.t));
    EXPECT_DOUBLE_EQ(ModifiedJulianDay(c.t), c.mjd);
  }
}

}  // namespace

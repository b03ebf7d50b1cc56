// Modified Julian Date, Julian date and local sidereal time: worked values,
// calendar edges, and the sidereal time against ERFA's.
#include "astro/astro.h"

#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <cmath>

#include "core/types.h"

namespace {

struct MjdCase {
  const char* name;
  int day, month, year;
  double hours, mjd;
};

TEST(ModifiedJulianDate, WorkedValues) {
  const MjdCase cases[] = {
      {"J2000 noon", 1, 1, 2000, 12.0, 51544.5},
      {"last Julian day", 4, 10, 1582, 0.0, -100841},
      {"first Gregorian day", 15, 10, 1582, 0.0, -100840},
      {"MJD zero", 17, 11, 1858, 0.0, 0},
      {"leap day 2000", 29, 2, 2000, 0.0, 51603},
      {"after leap day", 1, 3, 2000, 0.0, 51604},
      {"1900 no leap", 1, 3, 1900, 0.0, 15079},
      {"Julian leap 1500", 1, 3, 1500, 0.0, -131008},
      {"late evening", 31, 12, 1999, 23.5, 51543.979166666664},
  };
  for (const MjdCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(ModifiedJulianDate(c.day, c.month, c.year, c.hours), c.mjd, 1e-6);
  }
}

TEST(ModifiedJulianDate, StepsOneDayAcrossTheCalendarReform) {
  EXPECT_EQ(ModifiedJulianDate(15, 10, 1582, 0) - ModifiedJulianDate(4, 10, 1582, 0), 1.0);
}

TEST(ModifiedJulianDate, DifferencesGiveSecondsAcrossMidnightAndMonthEnds) {
  struct Case {
    const char* name;
    int d1, m1, y1;
    double h1;
    int d2, m2, y2;
    double h2, seconds;
  };
  const Case cases[] = {
      {"midnight", 31, 1, 2001, 23.0 + 59.0 / 60, 1, 2, 2001, 1.0 / 60, 120},
      {"year end", 31, 12, 1999, 23.5, 1, 1, 2000, 0.5, 3600},
      {"leap day", 28, 2, 2004, 12.0, 1, 3, 2004, 12.0, 2 * 86400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double a = ModifiedJulianDate(c.d1, c.m1, c.y1, c.h1);
    double b = ModifiedJulianDate(c.d2, c.m2, c.y2, c.h2);
    EXPECT_NEAR((b - a) * 86400, c.seconds, 0.01);
  }
}

TEST(ModifiedJulianDate, ResultHeldAtSixByteRealPrecision) {
  double mjd = ModifiedJulianDate(5, 6, 1998, 21.0 + 7.0 / 60 + 9.0 / 3600);
  EXPECT_EQ(mjd, Real6Round(mjd));
}

struct JdCase {
  const char* name;
  int year, month, day;
  double hours, jd;
};

TEST(JulianDate, WorkedValues) {
  const JdCase cases[] = {
      {"J2000 midnight", 2000, 1, 1, 0.0, 2451544.5},
      {"June 1998 evening", 1998, 6, 5, 21.0, 2450970.375},
      {"first exact day", 1900, 3, 1, 0.0, 2415079.5},
      {"last exact day", 2100, 2, 28, 0.0, 2488127.5},
      // The fixed century term: one day more than the true 2488128.5.
      {"1 March 2100", 2100, 3, 1, 0.0, 2488129.5},
      // And one day less than the true 2415078.5 just before the range.
      {"28 February 1900", 1900, 2, 28, 0.0, 2415077.5},
  };
  for (const JdCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(JulianDate(c.year, c.month, c.day, c.hours), c.jd, 1e-6);
  }
}

TEST(JulianDate, AgreesWithModifiedJulianDateInsideItsRange) {
  for (int year = 1901; year <= 2099; year += 7) {
    for (int month = 1; month <= 12; month++) {
      double jd = JulianDate(year, month, 13, 6.0);
      double mjd = ModifiedJulianDate(13, month, year, 6.0);
      ASSERT_NEAR(jd - 2400000.5, mjd, 1e-5) << year << "-" << month;
    }
  }
}

struct LstCase {
  const char* name;
  double mjd, longitude, lst;
};

TEST(LocalSiderealTime, WorkedValues) {
  const LstCase cases[] = {
      {"J2000 Greenwich", 51544.5, 0.0, 18.697374558},
      {"J2000 10 deg east", 51544.5, -10.0, 18.697374558 + 10.0 / 15},
      {"J2000 90 deg west", 51544.5, 90.0, 12.697374558},
      // 18.6974 + 8 h east wraps past 24 h.
      {"J2000 120 deg east", 51544.5, -120.0, 18.697374558 + 8 - 24},
  };
  for (const LstCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(LocalSiderealTime(c.mjd, c.longitude), c.lst, 1e-8);
  }
}

TEST(LocalSiderealTime, AlwaysWithinADay) {
  for (double mjd = 15000; mjd < 88000; mjd += 12.345678) {
    for (double longitude : {-180.0, -10.0, 0.0, 70.5, 180.0, 359.9}) {
      double lst = LocalSiderealTime(mjd, longitude);
      ASSERT_GE(lst, 0.0) << mjd << " " << longitude;
      ASSERT_LT(lst, 24.0) << mjd << " " << longitude;
    }
  }
}

// ERFA's Greenwich mean sidereal time of the IAU 1982 model (liberfa, the
// library of IAU SOFA's routines) as the reference, in hours.
TEST(LocalSiderealTime, AgreesWithErfaFrom1901To2099) {
  // 1901-01-01 is MJD 15385, 2099-12-31 is MJD 88068; times of day spread
  // over the day. Inputs at six-byte real precision, as the program has them.
  for (double mjd = 15385.0; mjd < 88069.0; mjd += 36.5271) {
    const double input = Real6Round(mjd);
    const double reference = eraGmst82(ERFA_DJM0, input) * 12 / ERFA_DPI;
    double diff = std::fabs(LocalSiderealTime(input, 0.0) - reference);
    if (diff > 12) diff = 24 - diff;
    ASSERT_LT(diff, 1e-6) << "MJD " << input;
  }
}

}  // namespace

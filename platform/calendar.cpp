// The civil calendar on <chrono>'s: dates checked, counted in days and
// seconds from 1970-01-01, and turned back into dates.
#include "platform/calendar.h"

#include <chrono>

namespace {

using namespace std::chrono;

// <chrono>'s years end at 32767, and the image header's dates reach it (a
// time zone moves them a day further). The calendar repeats itself every
// 400 years, 146097 days: a later date is taken as many cycles back and
// its days counted forward again.
constexpr int kLastYear = 32767;
constexpr int64_t kCycleYears = 400;
constexpr int64_t kCycleDays = 146097;
constexpr int64_t kLastDay = sys_days{year{kLastYear} / December / 31}.time_since_epoch().count();

int64_t CyclesBeyond(int64_t year) {
  return year > kLastYear ? (year - kLastYear + kCycleYears - 1) / kCycleYears : 0;
}

// The date of t, `cycles` cycles back; month and day must be in 1..12 and 1..31.
year_month_day DateOf(const CivilTime& t, int64_t cycles) {
  return year{int(t.year - cycles * kCycleYears)} / month{unsigned(t.month)} / day{unsigned(t.day)};
}

// Days from 1970-01-01 of a valid date.
int64_t DaysOf(const CivilTime& t) {
  const int64_t cycles = CyclesBeyond(t.year);
  return sys_days{DateOf(t, cycles)}.time_since_epoch().count() + cycles * kCycleDays;
}

int SecondsOfDay(const CivilTime& t) {
  return t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace

bool CivilTimeValid(const CivilTime& t) {
  if (t.year < -kLastYear || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31) return false;
  if (!DateOf(t, CyclesBeyond(t.year)).ok()) return false;
  return t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 &&
         t.second < 60;
}

int64_t CivilToUnixSeconds(const CivilTime& t) {
  return DaysOf(t) * 86400 + SecondsOfDay(t);
}

CivilTime CivilFromUnixSeconds(int64_t count) {
  const sys_seconds at{seconds{count}};
  const sys_days date = floor<days>(at);
  const int secondOfDay = int((at - date).count());
  const int64_t day = date.time_since_epoch().count();
  const int64_t cycles = day > kLastDay ? (day - kLastDay + kCycleDays - 1) / kCycleDays : 0;
  const year_month_day ymd{date - days{cycles * kCycleDays}};
  return {int(int(ymd.year()) + cycles * kCycleYears),
          int(unsigned(ymd.month())),
          int(unsigned(ymd.day())),
          secondOfDay / 3600,
          secondOfDay / 60 % 60,
          secondOfDay % 60};
}

double ModifiedJulianDay(const CivilTime& t) {
  return double(DaysOf(t) + kMjdOfUnixEpoch) + SecondsOfDay(t) / 86400.0;
}

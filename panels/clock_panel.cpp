// The clock panel: civil time, local sidereal time, Julian date and site,
// each line redrawn only when its text changed.
#include <cmath>
#include <string>

#include "astro/astro.h"
#include "core/core.h"
#include "core/state.h"
#include "panels/panels.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace {

const char* const kWeekdayNames[7] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};

// n written with width characters, a leading blank at position pos (1-based)
// replaced by "0".
std::string ZeroFilled(int n, int width, int pos) {
  std::string s = FormatInt(n, width);
  if (int(s.size()) >= pos && s[pos - 1] == ' ') s[pos - 1] = '0';
  return s;
}

// The sidereal time packed as hh.mm with width 5 and two decimals. When the
// minutes round up to 60 the text carries into the next hour. The sidereal
// time is never negative, so its fraction is lst - hour.
std::string FormatSiderealTime(double lst) {
  double hour = std::trunc(lst);
  double packed = Real6Round(hour + (lst - hour) * 0.6);
  std::string text = FormatReal(packed, 5, 2);
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "60") == 0) {
    double next = hour + 1.0;
    if (next >= 24.0) next = 0.0;
    text = FormatReal(next, 5, 2);
  }
  return text;
}

std::string FormatClockText(const ClockReading& clock) {
  std::string text = kWeekdayNames[clock.dayOfWeek % 7];
  text += ZeroFilled(clock.day, 3, 2) + "." + ZeroFilled(clock.month, 2, 1) + ".";
  text += FormatInt(clock.year, 4);
  text += ZeroFilled(clock.hour, 3, 2) + ":" + ZeroFilled(clock.minute, 2, 1) + ":";
  text += ZeroFilled(clock.second, 2, 1);
  // A time zone from the configuration file may be any real; only 0, 1 and
  // 2 have a name, so nothing outside a small range is converted.
  const double zone = std::trunc(state.config.timeZone);
  switch (std::fabs(zone) < 100 ? long(zone) : -1) {
    case 0:
      text += " UT";
      break;
    case 1:
      text += " MEZ";
      break;
    case 2:
      text += " MESZ";
      break;
    default:
      break;
  }
  return text;
}

std::string FormatSiteLine() {
  const ConfigRecord& c = state.config;
  std::string line = c.siteName.Str().substr(0, 20) + " [";
  if (c.siteLatitude >= 0) {
    line += FormatReal(c.siteLatitude, 4, 1) + Cp("°N/");
  } else {
    line += FormatReal(-c.siteLatitude, 4, 1) + Cp("°S/");
  }
  if (c.siteLongitude >= 0) {
    line += FormatReal(c.siteLongitude, 5, 1) + Cp("°W]");
  } else {
    line += FormatReal(-c.siteLongitude, 5, 1) + Cp("°E]");
  }
  return line.substr(0, 30);
}

// Redraws one panel line when its text changed: the old text in the panel's
// black erases it, the new one follows in colour 7.
void RedrawPanelLine(std::string& remembered, const std::string& text, int y,
                     const std::string& prefix) {
  if (text == remembered) return;
  HidePointer();
  SetColor(0);
  OutTextXY(314, y, prefix + remembered);
  remembered = text;
  SetColor(7);
  OutTextXY(314, y, prefix + remembered);
  ShowPointer();
}

}  // namespace

void UpdateClockPanel() {
  ClockReading clock = ReadClock();
  double hours = Real6Round(clock.hour + clock.minute / 60.0 + clock.second / 3600.0);
  double jd = JulianDate(clock.year, clock.month, clock.day, hours);
  double mjdUT = Real6Round(
      ModifiedJulianDate(int16_t(clock.day), int16_t(clock.month), int16_t(clock.year), hours) -
      state.config.timeZone / 24);
  double lst = LocalSiderealTime(mjdUT, state.config.siteLongitude);

  ClockPanelState& panel = state.clock;
  RedrawPanelLine(panel.ozText, FormatClockText(clock), 90, "OZ = ");
  RedrawPanelLine(panel.szText, FormatSiderealTime(lst), 103, "SZ = ");
  RedrawPanelLine(panel.jdText, FormatReal(jd, 12, 4), 116, "JD = ");
  RedrawPanelLine(panel.siteLine, FormatSiteLine(), 129, "");
}

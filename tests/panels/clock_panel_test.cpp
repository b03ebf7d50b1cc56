// The clock panel: every text form on the screen, and redrawing only the
// lines whose text changed.
#include <gtest/gtest.h>

#include <string>

#include "astro/astro.h"
#include "display/headless_session.h"
#include "panels/panels.h"

namespace {

constexpr int kLineY[4] = {90, 103, 116, 129};  // OZ, SZ, JD, site

class ClockPanelTest : public HeadlessSession {
 protected:
  void StartAt(const std::string& clock) { Start({"--no-mouse", "--clock", clock}); }

  // The four lines as the panel must show them, in colour 7 on black.
  void ExpectPanel(const std::string& oz, const std::string& sz, const std::string& jd,
                   const std::string& site) {
    EXPECT_EQ(Cp437ToUtf8(state.clock.ozText), oz);
    EXPECT_EQ(Cp437ToUtf8(state.clock.szText), sz);
    EXPECT_EQ(Cp437ToUtf8(state.clock.jdText), jd);
    EXPECT_EQ(Cp437ToUtf8(state.clock.siteLine), site);
    ExpectText(314, kLineY[0], Cp(("OZ = " + oz).c_str()), 7, 0, 630, "clock line");
    ExpectText(314, kLineY[1], Cp(("SZ = " + sz).c_str()), 7, 0, 630, "sidereal line");
    ExpectText(314, kLineY[2], Cp(("JD = " + jd).c_str()), 7, 0, 630, "Julian date line");
    ExpectText(314, kLineY[3], Cp(site.c_str()), 7, 0, 630, "site line");
  }

  // Marks one lit pixel of each line with colour 5; a redraw of that line
  // writes colour 7 over it again.
  void MarkLines() {
    for (int line = 0; line < 4; line++) {
      marks[line] = -1;
      for (int x = 314; x < 630 && marks[line] < 0; x++) {
        for (int y = kLineY[line]; y < kLineY[line] + 8; y++) {
          if (Pixel(x, y) == 7) {
            marks[line] = y * 640 + x;
            PutPixel(x, y, 5);
            break;
          }
        }
      }
      ASSERT_GE(marks[line], 0) << "line " << line << " has no lit pixel";
    }
  }
  bool Redrawn(int line) const { return HostFramebuffer()[marks[line]] != 5; }

  int marks[4] = {};
};

TEST_F(ClockPanelTest, DefaultSiteAtNoonOnNewYear2000) {
  StartAt("2000-01-01 12:00:00");
  UpdateClockPanel();
  // The Julian date of the unchanged clock time; the sidereal time is that of
  // 11:00 UT, 10 degrees east: 18.3613 h, packed as 18 h 22 min.
  ExpectPanel("Sa 01.01.2000 12:00:00 MEZ", "18.22", "2451545.0000", "Tessarn [53.6°N/ 10.0°E]");
}

TEST_F(ClockPanelTest, ZeroFilledFieldsAndWeekday) {
  struct Case {
    const char* clock;
    double timeZone;
    const char* oz;
    const char* jd;
  };
  const Case cases[] = {
      {"1998-06-05 21:07:09", 2.0, "Fr 05.06.1998 21:07:09 MESZ", "2450970.3800"},
      {"2001-02-03 04:05:06", 1.0, "Sa 03.02.2001 04:05:06 MEZ", "2451943.6702"},
      {"2099-12-31 23:59:59", 0.0, "Do 31.12.2099 23:59:59 UT", "2488069.5000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    StartAt(c.clock);
    state.config.timeZone = c.timeZone;
    UpdateClockPanel();
    EXPECT_EQ(Cp437ToUtf8(state.clock.ozText), c.oz);
    EXPECT_EQ(Cp437ToUtf8(state.clock.jdText), c.jd);
    ExpectText(314, kLineY[0], Cp((std::string("OZ = ") + c.oz).c_str()), 7, 0, 630, c.clock);
    TearDown();
  }
}

TEST_F(ClockPanelTest, ZoneLabelFromTheWholeHours) {
  struct Case {
    double timeZone;
    const char* label;
  };
  const Case cases[] = {{2.0, " MESZ"}, {1.5, " MEZ"}, {1.0, " MEZ"}, {0.0, " UT"},
                        {-0.5, " UT"},  {-1.0, ""},    {3.0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "time zone " << c.timeZone);
    StartAt("2000-01-01 12:00:00");
    state.config.timeZone = c.timeZone;
    UpdateClockPanel();
    std::string oz = std::string("Sa 01.01.2000 12:00:00") + c.label;
    EXPECT_EQ(Cp437ToUtf8(state.clock.ozText), oz);
    ExpectText(314, kLineY[0], Cp(("OZ = " + oz).c_str()), 7, 0, 630, "zone " + oz);
    TearDown();
  }
}

TEST_F(ClockPanelTest, SiderealTimeForms) {
  struct Case {
    const char* clock;
    const char* sz;
  };
  const Case cases[] = {
      {"2000-01-01 12:00:00", "18.22"},
      {"2000-01-01 00:00:00", " 6.20"},  // one-digit hours get a leading blank
      // 6 h 59.5 min: the minutes round to 60 and carry into the next hour.
      {"2000-01-01 00:39:42", " 7.00"},
      {"1998-06-05 21:07:09", "13.43"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    StartAt(c.clock);
    UpdateClockPanel();
    EXPECT_EQ(Cp437ToUtf8(state.clock.szText), c.sz);
    ExpectText(314, kLineY[1], Cp((std::string("SZ = ") + c.sz).c_str()), 7, 0, 630, c.clock);
    TearDown();
  }
}

TEST_F(ClockPanelTest, SiteLineForms) {
  struct Case {
    const char* name;
    double latitude, longitude;
    const char* line;
  };
  const Case cases[] = {
      {"Tessarn", 53.6, -10.0, "Tessarn [53.6°N/ 10.0°E]"},
      {"Sutherland", -33.9, -20.8, "Sutherland [33.9°S/ 20.8°E]"},
      {"La Silla", -29.3, 70.7, "La Silla [29.3°S/ 70.7°W]"},
      {"Kitt Peak", 32.0, 111.6, "Kitt Peak [32.0°N/111.6°W]"},
      {"", 0.0, 0.0, " [ 0.0°N/  0.0°W]"},
      // 20 characters of the name, and the whole line cut to 30.
      {"Sternwarte Hamburg-Bergedorf", 53.5, -10.2, "Sternwarte Hamburg-B [53.5°N/ "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartAt("2000-01-01 12:00:00");
    state.config.siteName.Assign(Cp(c.name));
    state.config.siteLatitude = c.latitude;
    state.config.siteLongitude = c.longitude;
    UpdateClockPanel();
    EXPECT_EQ(Cp437ToUtf8(state.clock.siteLine), c.line);
    ExpectText(314, kLineY[3], Cp(c.line), 7, 0, 630, c.name);
    TearDown();
  }
}

TEST_F(ClockPanelTest, SecondRefreshInTheSameSecondDrawsNothing) {
  StartAt("2000-01-01 12:00:00");
  UpdateClockPanel();
  MarkLines();
  std::vector<uint8_t> before = Frame();
  UpdateClockPanel();
  EXPECT_EQ(Frame(), before);
  for (int line = 0; line < 4; line++) EXPECT_FALSE(Redrawn(line)) << "line " << line;
}

TEST_F(ClockPanelTest, NextSecondRedrawsOnlyTheClockLine) {
  StartAt("2000-01-01 12:00:00");
  UpdateClockPanel();
  MarkLines();
  Delay(1000);
  UpdateClockPanel();
  EXPECT_EQ(Cp437ToUtf8(state.clock.ozText), "Sa 01.01.2000 12:00:01 MEZ");
  EXPECT_TRUE(Redrawn(0));
  for (int line = 1; line < 4; line++) EXPECT_FALSE(Redrawn(line)) << "line " << line;
  // The old seconds are erased: only the new text remains.
  ExpectText(314, kLineY[0], Cp("OZ = Sa 01.01.2000 12:00:01 MEZ"), 7, 0, 630, "next second");
}

TEST_F(ClockPanelTest, SiteLineRedrawnOnlyWhenTheCutTextChanges) {
  StartAt("2000-01-01 12:00:00");
  state.config.siteName.Assign(Cp("Sternwarte Hamburg-Bergedorf"));
  UpdateClockPanel();
  MarkLines();
  state.config.siteLongitude = -11.0;  // beyond the 30 characters shown
  UpdateClockPanel();
  EXPECT_FALSE(Redrawn(3));
  state.config.siteLatitude = 52.0;  // inside them
  UpdateClockPanel();
  EXPECT_TRUE(Redrawn(3));
  EXPECT_EQ(Cp437ToUtf8(state.clock.siteLine), "Sternwarte Hamburg-B [52.0°N/ ");
}

TEST_F(ClockPanelTest, ChangedSettingsShowOnTheNextRefresh) {
  StartAt("2000-01-01 12:00:00");
  UpdateClockPanel();
  MarkLines();
  state.config.timeZone = 0.0;  // clock = UT: 12:00 UT, one hour later in sidereal time
  UpdateClockPanel();
  EXPECT_TRUE(Redrawn(0));
  EXPECT_TRUE(Redrawn(1));
  EXPECT_FALSE(Redrawn(2));  // the Julian date takes the clock unchanged
  EXPECT_EQ(Cp437ToUtf8(state.clock.szText), "19.22");
  ExpectText(314, kLineY[1], Cp("SZ = 19.22"), 7, 0, 630, "time zone 0");
}

}  // namespace

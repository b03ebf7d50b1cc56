// Start values of the state record, the port-index table and the port-base
// setter.
#include "core/state.h"

#include <gtest/gtest.h>

namespace {

// Checks the values a default-built State and ConfigRecord start with, then the two functions that
// deal with the port base. The first three tests work on local objects, while the last one writes
// the global state, because SetPortBase takes no record and changes that one. It therefore resets
// the global before each case and once more at the end.
TEST(StateTest, FreshRecordHoldsTheStartValues) {
  const State s{};
  EXPECT_EQ(s.shell.menuItem, 2);
  EXPECT_EQ(s.shell.drawnMenuItem, 99);
  EXPECT_FALSE(s.shell.quitRequested);
  EXPECT_FALSE(s.shell.imageShown);
  EXPECT_EQ(s.camera.link.dataShadow, 255);
  EXPECT_EQ(s.camera.link.controlShadow, 0);
  EXPECT_FALSE(s.camera.link.modelFlag);
  EXPECT_FALSE(s.camera.link.connected);
  EXPECT_EQ(s.camera.link.portBase, 888);
  EXPECT_FALSE(s.camera.link.guideUp || s.camera.link.guideDown || s.camera.link.guideLeft ||
               s.camera.link.guideRight);
  EXPECT_EQ(s.camera.guideLeftChar, 27);
  EXPECT_EQ(s.camera.guideRightChar, 26);
  EXPECT_EQ(s.display.displayMin, 0);
  EXPECT_EQ(s.display.displayMax, 4095);
  EXPECT_EQ(s.display.lutLow, 0);
  EXPECT_EQ(s.display.lutHigh, 4095);
  EXPECT_EQ(s.display.panColumn, 0);
  EXPECT_FALSE(s.display.paletteLoaded);
  EXPECT_FALSE(s.display.zoomOn);
  EXPECT_EQ(s.display.zoomColumnOffset, 0);
  EXPECT_EQ(s.display.zoomRowOffset, 0);
  EXPECT_TRUE(s.clock.ozText.empty() && s.clock.szText.empty() && s.clock.jdText.empty() &&
              s.clock.siteLine.empty());
  for (int i = 0; i < 256; ++i)
    EXPECT_TRUE(s.display.colourTable[i][0] == 0 && s.display.colourTable[i][1] == 0 &&
                s.display.colourTable[i][2] == 0)
        << "colour " << i;
}

TEST(StateTest, FreshRecordHoldsTheDefaultSettings) {
  const ConfigRecord c{};
  EXPECT_EQ(c.portBase, 888);
  EXPECT_EQ(c.portIndex, 1);
  EXPECT_EQ(c.paletteFile.Str(), "STANDARD.PAL");
  EXPECT_EQ(c.integrationTime, 1.0);
  EXPECT_EQ(c.coolingSetpoint, 0);
  EXPECT_TRUE(c.binningOn);
  EXPECT_FALSE(c.dynamicScaling || c.darkFrameOn || c.flatFieldOn);
  EXPECT_TRUE(c.darkFrameFile.Empty() && c.flatFieldFile.Empty());
  EXPECT_EQ(c.siteLongitude, -10.0);
  // 53.6 has no exact binary form, so the six stored bytes are compared instead of a decimal. The
  // exponent byte 0x86 means 2 to the 6th; the mantissa with its hidden top bit is 0.8375, and
  // 0.8375 * 64 = 53.6.
  EXPECT_EQ(Real6Encode(c.siteLatitude), (Real6Bytes{0x86, 0x66, 0x66, 0x66, 0x66, 0x56}));
  EXPECT_EQ(c.timeZone, 1.0);
  EXPECT_EQ(c.siteName.Str(), "Tessarn");
}

TEST(StateTest, PortBaseForEachIndex) {
  const struct {
    int index;
    bool known;
    int16_t base;
  } cases[] = {{0, true, 956}, {1, true, 888}, {2, true, 632},
               {3, false, 0},  {-1, false, 0}, {7, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.index);
    // 1234 is no base in the table, so it shows that an unknown index leaves the caller's variable
    // untouched.
    int16_t base = 1234;
    EXPECT_EQ(PortBaseFor(c.index, base), c.known);
    EXPECT_EQ(base, c.known ? c.base : 1234);
  }
}

TEST(StateTest, SetPortBaseSetsTheConfiguredAndTheLinksBase) {
  const struct {
    int16_t base;
    // The link holds the base unsigned: -2 stays -2 in the configuration and becomes 65534 here.
    uint16_t link;
  } cases[] = {{956, 956}, {632, 632}, {0x1234, 0x1234}, {-2, 65534}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "base " << c.base);
    state = State{};
    SetPortBase(c.base);
    EXPECT_EQ(state.config.portBase, c.base);
    EXPECT_EQ(state.camera.link.portBase, c.link);
  }
  // Later tests in this binary share the global record and must not inherit the last base.
  state = State{};
}

}  // namespace

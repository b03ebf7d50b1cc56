// The simulated camera's cable: the schedule of unplug= read from the
// options (its gaps, the messages of a bad one), taken on the clock by the
// port accesses and by SimCablePlugged, a change by hand between its turns,
// and a camera plugged in again starting as from power-on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/camera.h"
#include "core/state.h"
#include "platform/platform.h"
#include "ports/ports.h"
#include "sim/sim.h"
#include "support/program_fixture.h"

namespace {

class Cable : public ProgramFixture {
 protected:
  void Start(const std::string& options) { StartRun({.camera = "sim:" + options, .clock = ""}); }
};

TEST(CableSchedule, GapsAreReadInOrderToTheMillisecond) {
  struct Case {
    const char* options;
    std::vector<SimCableGap> gaps;
  } cases[] = {
      {"unplug=10:20", {{10000, 20000}}},
      {"unplug=0:0.5:60:1.25", {{0, 500}, {60000, 1250}}},
      {"unplug=1:2,unplug=3:0.001", {{1000, 2000}, {3000, 1}}},
      {"unplug=0.0004:1", {{0, 1000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    SimSettings s;
    std::string error;
    ASSERT_TRUE(SimParseSettings(c.options, s, error)) << error;
    EXPECT_EQ(s.cableGaps, c.gaps);
  }
}

TEST(CableSchedule, ABadScheduleIsRefusedWithItsReason) {
  const std::string pairs =
      ": AT:FOR[:AT:FOR...] needs pairs of seconds after connecting, AT 0..1000000 and FOR "
      "0.001..1000000";
  struct Case {
    const char* options;
    std::string error;
  } cases[] = {
      {"unplug=10", "unplug=10" + pairs},
      {"unplug=10:20:40", "unplug=10:20:40" + pairs},
      {"unplug=ten:20", "unplug=ten:20" + pairs},
      {"unplug=10:0", "unplug=10:0" + pairs},
      {"unplug=-1:5", "unplug=-1:5" + pairs},
      {"unplug=5:2000000", "unplug=5:2000000" + pairs},
      {"unplug=", "unplug=" + pairs},
      {"unplug=10:20:25:1",
       "unplug=10:20:25:1: the cable is out again at 25 s, before it is back from the gap before "
       "(10 s for 20 s); give the gaps in order"},
      {"unplug=50:1.5,unplug=10:1",
       "unplug=10:1: the cable is out again at 10 s, before it is back from the gap before (50 s "
       "for 1.5 s); give the gaps in order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    SimSettings s;
    std::string error;
    EXPECT_FALSE(SimParseSettings(c.options, s, error));
    EXPECT_EQ(error, c.error);
  }
}

// The cable's turns as the port's own accesses see them: a few hundred
// status reads after the clock has passed a turn, the camera answers or not.
TEST_F(Cable, TheScheduleTurnsTheCableOnTheClock) {
  Start("speed=fast,unplug=1:2:5:0.5");
  const uint16_t status = 889;
  struct Step {
    int atMs;      // on the session's clock
    bool plugged;  // the cable then
  } steps[] = {{0, true},    {999, true},   {1000, false}, {2999, false}, {3000, true},
               {4999, true}, {5000, false}, {5499, false}, {5500, true},  {60000, true}};
  int now = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.atMs << " ms");
    Delay(s.atMs - now);
    now = s.atMs;
    for (int i = 0; i < 600; i++) PortInB(status);
    EXPECT_EQ(sim.plugged, s.plugged);
    EXPECT_EQ(CameraAnswers(state.camera.link), s.plugged);
    EXPECT_EQ(SimCablePlugged(), s.plugged);
  }
}

// A change by hand holds until the schedule's next turn, which happens as
// scheduled.
TEST_F(Cable, AChangeByHandHoldsUntilTheSchedulesNextTurn) {
  Start("speed=fast,unplug=2:1");
  SimSetCable(false);
  Delay(1000);
  EXPECT_FALSE(SimCablePlugged());
  SimSetCable(true);
  EXPECT_TRUE(SimCablePlugged());
  Delay(1000);
  EXPECT_FALSE(SimCablePlugged()) << "out at 2 s as scheduled";
  SimSetCable(true);
  EXPECT_TRUE(SimCablePlugged()) << "in by hand before the schedule's 3 s";
  Delay(500);
  EXPECT_TRUE(SimCablePlugged());
  Delay(1000);
  EXPECT_TRUE(SimCablePlugged()) << "the schedule's return changes nothing";
}

// Out, the camera answers nothing and its cooler has no power; in again, it
// has forgotten its set-point and binning mode and a running exposure, and
// answers the reset.
TEST_F(Cable, PluggedInAgainTheCameraStartsAsFromPowerOn) {
  Start("speed=fast,ambient=15");
  ASSERT_TRUE(CameraReset(state.camera.link));
  CameraExchangeStatus(state.camera.link, false, -10);
  ASSERT_TRUE(sim.setpointReceived);
  EXPECT_FALSE(sim.lines.binned);
  EXPECT_LT(sim.coolingTarget, 0);
  Delay(30000);
  const double cooled = SimChipTemperature();
  EXPECT_LT(cooled, 5);
  CameraStartExposure(state.camera.link);
  ASSERT_TRUE(sim.exposing);

  ASSERT_TRUE(hostCameraCommand("unplug"));
  EXPECT_FALSE(CameraAnswers(state.camera.link));
  EXPECT_EQ(sim.coolingTarget, 15);
  Delay(30000);
  EXPECT_GT(SimChipTemperature(), cooled + 5) << "the chip warms without the cooler";

  ASSERT_TRUE(hostCameraCommand("plug"));
  EXPECT_FALSE(sim.exposing);
  EXPECT_FALSE(sim.setpointReceived);
  EXPECT_TRUE(sim.lines.binned) << "power-on's binning mode";
  EXPECT_EQ(sim.coolingTarget, 15);
  EXPECT_TRUE(CameraAnswers(state.camera.link));
  EXPECT_TRUE(CameraReset(state.camera.link));
}

// The probe: a camera answers at its first cycle; without one, all its
// cycles run out, each at its wait for a high reply line.
TEST_F(Cable, TheProbeTellsAnAbsentCameraInItsCycles) {
  Start("speed=fast");
  uint64_t before = sim.reads;
  EXPECT_TRUE(CameraAnswers(state.camera.link));
  EXPECT_LE(sim.reads - before, 4u);
  SimSetCable(false);
  before = sim.reads;
  EXPECT_FALSE(CameraAnswers(state.camera.link));
  EXPECT_EQ(sim.reads - before, uint64_t(kProbeCycles) * (1000 + 1));
}

}  // namespace

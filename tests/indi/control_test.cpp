// indi_tarvo16_ccd in use: the cooler through indi_setprop / indi_getprop,
// aborts that leave no stale frame, guide pulses on the port trace, and a
// camera lost in the middle of a readout.
#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/indi/driver_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

TEST_F(DriverTest, TheCoolerDrivesTheTemperatureToTheSetpointAndBack) {
  StartDriver(FastSim("ambient=15"));
  const std::string temp = std::string(kDevice) + ".CCD_TEMPERATURE.CCD_TEMPERATURE_VALUE";
  EXPECT_EQ(GetProp(*server, std::string(kDevice) + ".CCD_COOLER.COOLER_ON"), "Off");
  ASSERT_EQ(SetProp(*server, temp + "=-10"), 0);
  EXPECT_TRUE(client->WaitFor(
      kDevice, "CCD_COOLER",
      [](const IndiTestClient::Prop& p) { return p.switches.at("COOLER_ON"); }, 5000));
  EXPECT_EQ(GetProp(*server, std::string(kDevice) + ".CCD_COOLER.COOLER_ON"), "On");
  // Read by the tools once a second: the temperature falls steadily toward -10.
  std::vector<double> readings;
  for (int i = 0; i < 8; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    readings.push_back(std::stod(GetProp(*server, temp)));
  }
  for (size_t i = 1; i < readings.size(); ++i) EXPECT_LE(readings[i], readings[i - 1]) << i;
  EXPECT_LE(readings.back(), 15 - 4) << "about 25 K x (1 - e^(-8/30))";
  EXPECT_GE(readings.back(), -10);
  // Off: the set-point goes to the warmest value, the chip warms again.
  ASSERT_EQ(SetProp(*server, std::string(kDevice) + ".CCD_COOLER.COOLER_OFF=On"), 0);
  double coldest = readings.back();
  double warmer = coldest;
  for (int i = 0; i < 15 && warmer <= coldest; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    warmer = std::stod(GetProp(*server, temp));
  }
  EXPECT_GT(warmer, coldest);
  EXPECT_LE(warmer, 15);
}

TEST_F(DriverTest, EachModelTakesItsOwnSetpointRange) {
  struct Case {
    std::string port;
    double setpoint;
    bool accepted;
  } cases[] = {
      {FastSim(), -60, true},
      {FastSim(), -61, false},
      {FastSim(), 20, true},
      {FastSim(), 21, false},
      {FastSim("model=16"), -17, true},
      {FastSim("model=16"), -18, false},
      {FastSim("model=16"), 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.port) + " " + std::to_string(c.setpoint));
    StartDriver(c.port);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(client->WaitFor(
        kDevice, "CAMERA_MODEL",
        [](const IndiTestClient::Prop& p) { return !p.texts.at("MODEL").empty(); }, 5000));
    ASSERT_TRUE(
        client->SetNumbers(kDevice, "CCD_TEMPERATURE", {{"CCD_TEMPERATURE_VALUE", c.setpoint}}));
    // Accepted: Busy while cooling (or Ok); refused: Alert.
    ASSERT_TRUE(client->WaitFor(
        kDevice, "CCD_TEMPERATURE",
        [](const IndiTestClient::Prop& p) { return p.state != IPS_IDLE; }, 5000));
    IPState state = client->Get(kDevice, "CCD_TEMPERATURE")->state;
    if (c.accepted) {
      EXPECT_NE(state, IPS_ALERT);
    } else {
      EXPECT_EQ(state, IPS_ALERT);
    }
    TearDown();
  }
}

TEST_F(DriverTest, AnAbortLeavesNoStaleFrame) {
  struct Case {
    std::string port;
    double exposure;
    int abortAfterMs;  // during the exposure; -1: as soon as the readout begins
  } cases[] = {
      {FastSim(), 3.0, 500},
      {"sim:speed=port", 0.1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    StartDriver(c.port);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(client->SetNumbers(kDevice, "CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", c.exposure}}));
    ASSERT_TRUE(client->WaitState(kDevice, "CCD_EXPOSURE", IPS_BUSY, 5000));
    if (c.abortAfterMs < 0) {
      // the readout has begun once no exposure time is left: abort at once,
      // so that a loaded machine's late news of it still falls inside it
      ASSERT_TRUE(client->WaitFor(
          kDevice, "CCD_EXPOSURE",
          [](const IndiTestClient::Prop& p) {
            return p.state == IPS_BUSY && p.numbers.at("CCD_EXPOSURE_VALUE") == 0;
          },
          5000));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, c.abortAfterMs)));
    ASSERT_TRUE(client->SetSwitch(kDevice, "CCD_ABORT_EXPOSURE", "ABORT"));
    EXPECT_TRUE(client->WaitState(kDevice, "CCD_EXPOSURE", IPS_IDLE, 5000));
    EXPECT_FALSE(client->WaitBlob(c.exposure * 1000 + 3000).has_value()) << "a stale frame";
    auto blob = Expose(0.1);
    ASSERT_TRUE(blob.has_value());
    EXPECT_EQ(std::stod(ReadFits(blob->bytes).keys["EXPTIME"]), 0.1);
    EXPECT_FALSE(client->WaitBlob(1000).has_value()) << "one picture per exposure";
    TearDown();
  }
}

// Each ST4 direction switches its own guide output (data-register bits 1..4,
// active low, as the program's guide buttons) for the pulse's length.
TEST_F(DriverTest, GuidePulsesSwitchTheGuideOutputsOnThePortTrace) {
  struct Case {
    const char* property;
    const char* element;
    const char* other;  // the opposite direction on the same axis
    int bit;            // data-register bit of the output
  } cases[] = {
      {"TELESCOPE_TIMED_GUIDE_NS", "TIMED_GUIDE_N", "TIMED_GUIDE_S", 1},
      {"TELESCOPE_TIMED_GUIDE_NS", "TIMED_GUIDE_S", "TIMED_GUIDE_N", 2},
      {"TELESCOPE_TIMED_GUIDE_WE", "TIMED_GUIDE_E", "TIMED_GUIDE_W", 3},
      {"TELESCOPE_TIMED_GUIDE_WE", "TIMED_GUIDE_W", "TIMED_GUIDE_E", 4},
  };
  constexpr int kPulseMs = 300;
  StartDriver();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    EnableDiagnostics(true, false);
    std::remove(TracePath().c_str());
    auto start = Clock::now();
    // Both directions of the axis are sent: the one of the pulse and 0.
    ASSERT_TRUE(client->SetNumbers(kDevice, c.property, {{c.element, kPulseMs}, {c.other, 0}}));
    ASSERT_TRUE(client->WaitState(kDevice, c.property, IPS_BUSY, 2000));
    // INDI marks a finished pulse Idle.
    ASSERT_TRUE(client->WaitState(kDevice, c.property, IPS_IDLE, 5000));
    double took = Ms(start);
    EXPECT_GE(took, kPulseMs - 5);
    EXPECT_LE(took, kPulseMs + 250);
    EnableDiagnostics(false, false);  // flushes the trace
    // The guide bits of each data-register write, runs of equal values merged.
    std::vector<int> levels;
    for (const TracedAccess& a : ReadTrace(TracePath())) {
      if (!a.write || a.address != 888) continue;
      int guide = (a.value >> 1) & 0xF;
      if (levels.empty() || levels.back() != guide) levels.push_back(guide);
    }
    int on = 0xF & ~(1 << (c.bit - 1));
    std::vector<int> expected = {on, 0xF};
    if (!levels.empty() && levels.front() == 0xF) levels.erase(levels.begin());
    EXPECT_EQ(levels, expected);
  }
}

// The exposure ends Idle with the message (docs/indi.md, A cable that slips).
TEST_F(DriverTest, ACameraLostDuringTheReadoutGivesItsMessageAndNoPicture) {
  StartDriver(FastSim("fault=lose-after:1000000"));
  // The driver probes for a lost camera once a polling period: a long one
  // keeps its probes out of the trace, which counts the readout's own reads.
  ASSERT_TRUE(client->SetNumbers(kDevice, "POLLING_PERIOD", {{"PERIOD_MS", 60000}}));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the period running takes it
  EnableDiagnostics(true, false);
  const long updates = client->Get(kDevice, "CCD_EXPOSURE")->updates;
  ASSERT_TRUE(client->SetNumbers(kDevice, "CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", 0.1}}));
  EXPECT_TRUE(client->WaitFor(
      kDevice, "CCD_EXPOSURE",
      [&](const IndiTestClient::Prop& p) { return p.updates > updates && p.state == IPS_IDLE; },
      30000));
  EXPECT_TRUE(MessageSeen("stopped answering during the readout"));
  EXPECT_FALSE(client->WaitBlob(2000).has_value()) << "never a picture of 4095s";
  EnableDiagnostics(false, false);
  // The accesses after the loss: the core gives up within 100,000 status reads.
  auto trace = ReadTrace(TracePath());
  ASSERT_FALSE(trace.empty());
  // The simulated camera's own count decides where the loss was; the trace
  // starts after the connection, so count the reads from the end back to the
  // last read that saw the reply line follow a strobe edge.
  long readsAfter = 0;
  for (auto it = trace.rbegin(); it != trace.rend(); ++it) {
    if (it->write) continue;
    if ((it->value & 0x80) != 0) break;
    ++readsAfter;
  }
  // At least the three reply waits that ran out, at most 100,000 reads.
  EXPECT_GE(readsAfter, 3 * 10001);
  EXPECT_LE(readsAfter, 100000);
}

}  // namespace

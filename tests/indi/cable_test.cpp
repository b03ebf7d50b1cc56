// indi_tarvo16_ccd with a cable that slips: the simulated camera's SIM_CABLE
// switch and its unplug= schedule; the cable out before an exposure, during
// it and during the readout, each ending with its message and no picture;
// the cable in again, the camera taken up without a reconnection, its
// cooler and binning mode restored, the next picture whole; a bad schedule
// refused at the connection.
#include <chrono>
#include <thread>

#include "tests/indi/driver_fixture.h"

namespace {

using IndiProp = IndiTestClient::Prop;

bool Plugged(const IndiProp& p) {
  return p.switches.at("PLUGGED") && !p.switches.at("UNPLUGGED");
}

class CableTest : public DriverTest {
 protected:
  void SetCable(bool plugged) {
    ASSERT_TRUE(client->SetSwitch(kDevice, "SIM_CABLE", plugged ? "PLUGGED" : "UNPLUGGED"));
    ASSERT_TRUE(client->WaitFor(
        kDevice, "SIM_CABLE", [&](const IndiProp& p) { return Plugged(p) == plugged; }, 5000));
  }
  double Temperature() { return Number("CCD_TEMPERATURE", "CCD_TEMPERATURE_VALUE"); }
  long ExposureUpdates() { return client->Get(kDevice, "CCD_EXPOSURE")->updates; }
  // CCD_EXPOSURE answered in this state after `updates` updates of it.
  bool WaitExposureEnds(IPState state, long updates, int timeoutMs) {
    return client->WaitFor(
        kDevice, "CCD_EXPOSURE",
        [&](const IndiProp& p) { return p.updates > updates && p.state == state; }, timeoutMs);
  }
  // A message holding `part` among those from the `from`th on, within 10 s.
  bool WaitMessage(const std::string& part, size_t from) {
    for (int i = 0; i < 200; ++i) {
      if (MessageSeen(part, from)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool WaitGone(const std::string& property) {
    for (int i = 0; i < 100 && client->Get(kDevice, property).has_value(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return !client->Get(kDevice, property).has_value();
  }
};

TEST_F(CableTest, TheSwitchIsDefinedWhileConnectedToTheSimulatedCamera) {
  StartDriver(FastSim(), false);
  EXPECT_FALSE(client->WaitDefined(kDevice, "SIM_CABLE", 1000));
  ASSERT_TRUE(client->ConnectDevice(kDevice, 30000));
  ASSERT_TRUE(client->WaitDefined(kDevice, "SIM_CABLE", 5000));
  EXPECT_TRUE(Plugged(*client->Get(kDevice, "SIM_CABLE")));
  ASSERT_TRUE(client->SetSwitch(kDevice, "CONNECTION", "DISCONNECT"));
  EXPECT_TRUE(client->WaitFor(
      kDevice, "CONNECTION", [](const IndiProp& p) { return p.switches.at("DISCONNECT"); }, 5000));
  EXPECT_TRUE(WaitGone("SIM_CABLE")) << "deleted with the connection";
}

// The cable goes before the exposure, during it, or during the readout
// (at the port's pace: 1.9 s of unbinned lines), with the cooler on at
// -10 C and the binning 1 x 1, where the camera's power-on mode is binned.
// Each ends with its message and no picture; the cable back, the driver
// takes the camera up by itself within a polling period, says what it
// restored, the chip cools again, and the next picture is whole and the
// camera's own lines.
TEST_F(CableTest, OutBeforeDuringTheExposureOrTheReadoutNoPictureThenAllRestored) {
  enum When { kBefore, kExposing, kReadingOut };
  struct Case {
    const char* name;
    When when;
    double seconds;       // the exposure
    const char* message;  // the driver's, when it ends
  } cases[] = {
      {"before the exposure", kBefore, 1.0, "The camera does not answer: no exposure."},
      {"during the exposure", kExposing, 3.0,
       "The camera stopped answering at the end of the exposure: no picture."},
      {"during the readout", kReadingOut, 0.2,
       "The camera stopped answering during the readout (line "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartDriver("sim:speed=port,ambient=15,seed=5");
    EnableDiagnostics(false, true);
    ASSERT_EQ(SetProp(*server, std::string(kDevice) + ".CCD_TEMPERATURE.CCD_TEMPERATURE_VALUE=-10"),
              0);
    ASSERT_TRUE(client->WaitFor(
        kDevice, "CCD_COOLER", [](const IndiProp& p) { return p.switches.at("COOLER_ON"); }, 5000));
    ASSERT_TRUE(client->WaitDefined(kDevice, "SIM_CABLE", 5000));
    const size_t messages = client->Messages().size();

    if (c.when == kBefore) SetCable(false);
    const long updates = ExposureUpdates();
    ASSERT_TRUE(client->SetNumbers(kDevice, "CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", c.seconds}}));
    if (c.when == kExposing) {
      ASSERT_TRUE(client->WaitState(kDevice, "CCD_EXPOSURE", IPS_BUSY, 5000));
      SetCable(false);
    } else if (c.when == kReadingOut) {
      // No exposure time left: the readout has begun; well inside its 1.9 s
      // (the cable's request waits for one line of it at most).
      ASSERT_TRUE(client->WaitFor(
          kDevice, "CCD_EXPOSURE",
          [](const IndiProp& p) {
            return p.state == IPS_BUSY && p.numbers.at("CCD_EXPOSURE_VALUE") == 0;
          },
          5000));
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      SetCable(false);
    }
    // Over, and nothing of it to come: Idle (docs/indi.md, A cable that slips).
    EXPECT_TRUE(WaitExposureEnds(IPS_IDLE, updates, 10000));
    EXPECT_TRUE(MessageSeen(c.message, messages));
    EXPECT_FALSE(client->WaitBlob(1000).has_value()) << "no picture";

    // In again: no reconnection, the camera taken up at the next poll.
    SetCable(true);
    EXPECT_TRUE(WaitMessage(
        "The camera answers again: the unbinned mode and the cooler at -10 C restored.", messages));
    EXPECT_TRUE(client->WaitState(kDevice, "CCD_TEMPERATURE", IPS_BUSY, 5000));
    const double back = Temperature();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_LT(Temperature(), back - 1) << "the cooler drives the chip down again";

    auto blob = Expose(0.5);
    ASSERT_TRUE(blob.has_value());
    FitsImage img = ReadFits(blob->bytes);
    ASSERT_TRUE(img.ok) << img.error;
    ASSERT_EQ(img.width, 712) << "unbinned, as set before the cable went";
    ASSERT_EQ(img.height, 580);
    auto frames = ReadSimFrames(FramesPath(), 712);
    ASSERT_EQ(frames.size(), 1u) << "the broken readout left no frame";
    EXPECT_EQ(DifferingFromLines(img, frames[0], 712, 0, 0, 1), 0);
    TearDown();
  }
}

// While the cable is out, every exposure fails at once with the message,
// CCD_EXPOSURE Idle again (none was started, and a client such as Ekos
// does not count it as a broken capture): the probe's status reads, never
// the reset's whole 2500 cycles.
TEST_F(CableTest, WhileOutEveryExposureFailsAtOnceWithTheMessage) {
  StartDriver("sim:speed=port");
  SetCable(false);
  // The poll's status exchange finds the camera gone first: from then on
  // only probes touch the port.
  ASSERT_TRUE(client->WaitState(kDevice, "CCD_TEMPERATURE", IPS_ALERT, 5000));
  EnableDiagnostics(true, false);
  // The polling period's own probe may run between: each is the same probe.
  for (int i = 0; i < 3; ++i) {
    const size_t messages = client->Messages().size();
    const long updates = ExposureUpdates();
    ASSERT_TRUE(client->SetNumbers(kDevice, "CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", 1.0}}));
    EXPECT_TRUE(WaitExposureEnds(IPS_IDLE, updates, 5000)) << i;
    EXPECT_TRUE(WaitMessage("The camera does not answer: no exposure.", messages)) << i;
  }
  EXPECT_EQ(client->Get(kDevice, "CCD_EXPOSURE")->state, IPS_IDLE);
  EnableDiagnostics(false, false);
  long reads = 0;
  for (const TracedAccess& a : ReadTrace(TracePath())) reads += a.write ? 0 : 1;
  EXPECT_GT(reads, 0);
  EXPECT_EQ(reads % (50 * 1001), 0) << "whole probes only";
  EXPECT_LE(reads, 10 * 50 * 1001) << "three exposures and the polls between";
  EXPECT_FALSE(client->WaitBlob(500).has_value());
}

// unplug=4:3 of CAMERA_PORT: out 4 s after connecting, for 3 s; the switch
// follows, an exposure in the gap fails, and after it the camera is back.
TEST_F(CableTest, TheUnplugScheduleTurnsTheCableAndTheSwitchFollows) {
  StartDriver(FastSim("unplug=4:3"));
  ASSERT_TRUE(client->WaitDefined(kDevice, "SIM_CABLE", 5000));
  EXPECT_TRUE(Plugged(*client->Get(kDevice, "SIM_CABLE")));
  ASSERT_TRUE(client->WaitFor(
      kDevice, "SIM_CABLE", [](const IndiProp& p) { return !Plugged(p); }, 10000));
  EXPECT_TRUE(MessageSeen("The simulated camera's cable is out."));
  const long updates = ExposureUpdates();
  ASSERT_TRUE(client->SetNumbers(kDevice, "CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", 0.1}}));
  EXPECT_TRUE(WaitExposureEnds(IPS_IDLE, updates, 5000));
  EXPECT_TRUE(MessageSeen("The camera does not answer: no exposure."));
  ASSERT_TRUE(client->WaitFor(
      kDevice, "SIM_CABLE", [](const IndiProp& p) { return Plugged(p); }, 10000));
  EXPECT_TRUE(MessageSeen("The simulated camera's cable is in again."));
  auto blob = Expose(0.1);
  ASSERT_TRUE(blob.has_value());
  EXPECT_TRUE(MessageSeen("The camera answers again: the unbinned mode restored, the cooler off."));
}

TEST_F(CableTest, ABadScheduleRefusesTheConnectionWithItsReason) {
  StartDriver(FastSim("unplug=10:20:25:1"), false);
  ASSERT_TRUE(client->SetSwitch(kDevice, "CONNECTION", "CONNECT"));
  EXPECT_TRUE(client->WaitFor(
      kDevice, "CONNECTION", [](const IndiProp& p) { return p.state == IPS_ALERT; }, 10000));
  EXPECT_TRUE(
      MessageSeen("unplug=10:20:25:1: the cable is out again at 25 s, before it is back from the "
                  "gap before (10 s for 20 s); give the gaps in order"));
  EXPECT_FALSE(client->Get(kDevice, "SIM_CABLE").has_value());
  EXPECT_FALSE(client->Get(kDevice, "CCD_EXPOSURE").has_value());
}

}  // namespace

// The simulated camera's night in the driver: the focuser's probe
// (FOCUS_TEMPERATURE) reading the tube as the air cools, the header's
// AMB-TEMP and FOCUSTEM, the sky's switch SIM_SKY bringing a cloud over
// every picture and taking it away, the log's lines when a passage begins
// and ends, and a camera without weather showing none of it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "tests/indi/driver_fixture.h"

namespace {

constexpr const char* kFocuser = "Tarvo16 Focuser";

double MedianOf(std::vector<long> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return double(v[v.size() / 2]);
}

// The brightest sample above the picture's median.
double Peak(const FitsImage& img) {
  return double(*std::max_element(img.pixels.begin(), img.pixels.end())) - MedianOf(img.pixels);
}

class WeatherTest : public DriverTest {
 protected:
  double Temperature() {
    auto p = client->Get(kFocuser, "FOCUS_TEMPERATURE");
    return p ? p->numbers.at("TEMPERATURE") : NAN;
  }
  bool Sky(const std::string& element) {
    auto p = client->Get(kDevice, "SIM_SKY");
    return p && p->switches.at(element);
  }
};

// The air cools a degree a minute and the tube with it at once: the probe
// reads 15.0 at the connection and then the tenths as they go, and a
// picture's header carries the air and the tube of its moment.
TEST_F(WeatherTest, TheFocusersProbeAndTheHeaderFollowTheAir) {
  StartDriver(FastSim("ambientrate=-60,tubelag=0"));
  ASSERT_TRUE(client->ConnectDevice(kFocuser, 10000)) << server->Log();
  ASSERT_TRUE(client->WaitDefined(kFocuser, "FOCUS_TEMPERATURE", 5000));
  ASSERT_TRUE(client->WaitFor(
      kFocuser, "FOCUS_TEMPERATURE",
      [](const IndiTestClient::Prop& p) { return p.state == IPS_OK; }, 5000));
  const double first = Temperature();
  EXPECT_LE(first, 15.0);
  EXPECT_GE(first, 14.9) << "within seconds of the connection";
  ASSERT_TRUE(client->WaitFor(
      kFocuser, "FOCUS_TEMPERATURE",
      [&](const IndiTestClient::Prop& p) { return p.numbers.at("TEMPERATURE") <= first - 0.1; },
      15000))
      << "a tenth of a degree in 6 s";
  EXPECT_NEAR(Temperature() * 10, std::round(Temperature() * 10), 1e-9) << "in tenths";

  auto blob = Expose(0.1);
  ASSERT_TRUE(blob.has_value());
  FitsImage img = ReadFits(blob->bytes);
  ASSERT_TRUE(img.ok) << img.error;
  ASSERT_EQ(img.keys.count("AMB-TEMP"), 1u);
  ASSERT_EQ(img.keys.count("FOCUSTEM"), 1u);
  const double ambient = std::stod(img.keys["AMB-TEMP"]);
  EXPECT_LT(ambient, 15.0);
  EXPECT_NEAR(ambient, Temperature(), 0.21) << "the probe reads the air here (no lag)";
  EXPECT_EQ(std::stod(img.keys["FOCUSTEM"]), ambient) << "without a lag the tube is the air";
}

// The tube lags: after a minute at a degree a minute with a lag of ten
// minutes it has cooled by about 0.05 degrees, the air by a whole one.
TEST_F(WeatherTest, TheHeadersTubeLagsTheAir) {
  StartDriver(FastSim("ambientrate=-60,tubelag=10"));
  std::this_thread::sleep_for(std::chrono::seconds(30));
  auto blob = Expose(0.1);
  ASSERT_TRUE(blob.has_value());
  FitsImage img = ReadFits(blob->bytes);
  ASSERT_TRUE(img.ok) << img.error;
  const double ambient = std::stod(img.keys["AMB-TEMP"]), tube = std::stod(img.keys["FOCUSTEM"]);
  EXPECT_LE(ambient, 14.5);
  EXPECT_GE(ambient, 14.3);
  EXPECT_GE(tube, 14.9) << "30 s into a lag of 10 min the tube has hardly moved";
}

// CLOUDY brings a thick cloud over the pictures, full and binned frames and
// the small frames a guider takes, and CLEAR takes it away; the log tells
// the passage's beginning and end at debug level.
TEST_F(WeatherTest, TheSkySwitchBringsACloudOverEveryPictureAndTakesItAway) {
  StartDriver(FastSim("ambient=-30,pe=0,drift=0"));
  ASSERT_TRUE(client->WaitDefined(kDevice, "SIM_SKY", 5000));
  EXPECT_TRUE(Sky("CLEAR"));
  // libindi's logger is one for the driver's two devices: its levels are
  // defined under the name of the last device made, the focuser's.
  ASSERT_TRUE(client->SetSwitch(kDevice, "DEBUG", "ENABLE"));
  ASSERT_TRUE(client->SetSwitch(kFocuser, "DEBUG_LEVEL", "DBG_DEBUG"));
  struct Frame {
    int hor, ver;
    std::vector<std::pair<std::string, double>> frame;
  };
  const Frame frames[] = {
      {1, 1, {}},
      {2, 2, {}},
      {1, 1, {{"X", 200}, {"Y", 200}, {"WIDTH", 128}, {"HEIGHT", 128}}},
  };
  auto peaks = [&]() {
    std::vector<double> got;
    for (const Frame& f : frames) {
      SetBinning(f.hor, f.ver);
      if (!f.frame.empty()) {
        EXPECT_TRUE(client->SetNumbers(kDevice, "CCD_FRAME", f.frame));
      }
      auto blob = Expose(1.0);
      EXPECT_TRUE(blob.has_value());
      got.push_back(blob ? Peak(ReadFits(blob->bytes)) : -1);
      EXPECT_TRUE(client->SetSwitch(kDevice, "CCD_FRAME_RESET", "RESET"));
    }
    return got;
  };
  std::vector<double> clear = peaks();
  const size_t mark = client->Messages().size();
  ASSERT_TRUE(client->SetSwitch(kDevice, "SIM_SKY", "CLOUDY"));
  EXPECT_TRUE(client->WaitFor(
      kDevice, "SIM_SKY", [](const IndiTestClient::Prop& p) { return p.switches.at("CLOUDY"); },
      5000));
  std::vector<double> cloudy = peaks();
  EXPECT_TRUE(MessageSeen("A cloud passage begins", mark)) << server->Log();
  ASSERT_TRUE(client->SetSwitch(kDevice, "SIM_SKY", "CLEAR"));
  EXPECT_TRUE(client->WaitFor(
      kDevice, "SIM_SKY", [](const IndiTestClient::Prop& p) { return p.switches.at("CLEAR"); },
      5000));
  EXPECT_TRUE(MessageSeen("The cloud passage ends", mark));
  std::vector<double> again = peaks();
  for (size_t i = 0; i < clear.size(); i++) {
    EXPECT_GT(clear[i], 200) << "frame " << i << ": stars";
    EXPECT_LT(cloudy[i], 100) << "frame " << i << ": none behind the cloud";
    EXPECT_GT(again[i], 200) << "frame " << i << ": the stars back";
  }
}

// Without weather options the header has the start's air and tube, the
// probe reads them, and a real port has no sky to switch.
TEST_F(WeatherTest, WithoutWeatherTheNightStandsStill) {
  StartDriver(FastSim("ambient=7.5"));
  ASSERT_TRUE(client->ConnectDevice(kFocuser, 10000)) << server->Log();
  ASSERT_TRUE(client->WaitFor(
      kFocuser, "FOCUS_TEMPERATURE",
      [](const IndiTestClient::Prop& p) { return p.state == IPS_OK; }, 5000));
  EXPECT_EQ(Temperature(), 7.5);
  auto blob = Expose(0.1);
  ASSERT_TRUE(blob.has_value());
  FitsImage img = ReadFits(blob->bytes);
  ASSERT_TRUE(img.ok) << img.error;
  EXPECT_EQ(std::stod(img.keys["AMB-TEMP"]), 7.5);
  EXPECT_EQ(std::stod(img.keys["FOCUSTEM"]), 7.5);
}

}  // namespace

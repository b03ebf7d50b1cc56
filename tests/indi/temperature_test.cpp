// CCD_TEMPERATURE with the precision of each model's conversion, not the
// whole degrees of the program's screen: a set-point the chip has reached
// reads within 0.5 °C of it, in the property and in the FITS CCD-TEMP, and
// the property turns Ok there.
#include <cmath>

#include "tests/indi/driver_fixture.h"

namespace {

struct Case {
  const char* name;
  std::string port;  // a room just above the set-point, so the chip gets there soon
  double setpoint;
  double startReading;  // the model's reading of the room
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name << " " << c.port;
}

class TemperatureTest : public DriverTest, public ::testing::WithParamInterface<Case> {};

TEST_P(TemperatureTest, AReachedSetpointReadsWithinHalfADegreeAndTurnsOk) {
  const Case& c = GetParam();
  StartDriver(c.port);
  const std::string value = "CCD_TEMPERATURE_VALUE";
  ASSERT_TRUE(client->WaitFor(
      kDevice, "CCD_TEMPERATURE",
      [&](const IndiTestClient::Prop& p) {
        return std::fabs(p.numbers.at(value) - c.startReading) < 0.006;
      },
      5000))
      << "the room's temperature in the model's steps, to the hundredth: "
      << Number("CCD_TEMPERATURE", value);
  ASSERT_TRUE(client->SetNumbers(kDevice, "CCD_TEMPERATURE", {{value, c.setpoint}}));
  ASSERT_TRUE(client->WaitState(kDevice, "CCD_TEMPERATURE", IPS_BUSY, 5000));
  ASSERT_TRUE(client->WaitState(kDevice, "CCD_TEMPERATURE", IPS_OK, 60000));
  const double reading = Number("CCD_TEMPERATURE", value);
  EXPECT_NEAR(reading, c.setpoint, 0.5);
  EXPECT_GT(std::fabs(reading - std::round(reading)), 0.01)
      << reading << ": the model's conversion has fractions";

  auto blob = Expose(0.1);
  ASSERT_TRUE(blob.has_value());
  FitsImage img = ReadFits(blob->bytes);
  ASSERT_TRUE(img.ok) << img.error;
  const double fitsTemp = std::stod(img.keys["CCD-TEMP"]);
  EXPECT_NEAR(fitsTemp, c.setpoint, 0.5);
  EXPECT_NEAR(fitsTemp, Number("CCD_TEMPERATURE", value), 0.006) << "the exposure's reading";
}

INSTANTIATE_TEST_SUITE_P(
    Models, TemperatureTest,
    ::testing::Values(
        // 1.3384 K steps: 6.5 C reads 6.84, the set-point 5 C reads 5.50.
        Case{"Tarvo16", FastSim("model=16,ambient=6.5"), 5, 6.84},
        // Logarithmic steps, about 0.5 K here: 6 C reads 5.89, then 5.40 and 4.93.
        Case{"Tarvo16SC", FastSim("model=16SC,ambient=6"), 5, 5.89}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

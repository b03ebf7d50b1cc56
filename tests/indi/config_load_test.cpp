// The driver's own configuration loaded while the camera is connected, as
// Ekos loads it after every connection: the port settings in use come back
// unchanged and stay Ok; only a real change of them waits for a disconnection.
#include "tests/indi/driver_fixture.h"

namespace {

TEST_F(DriverTest, LoadingTheConfigurationWhileConnectedRaisesNoAlert) {
  StartDriver();
  ASSERT_TRUE(client->SetSwitch(kDevice, "CONFIG_PROCESS", "CONFIG_SAVE"));
  ASSERT_TRUE(client->WaitState(kDevice, "CONFIG_PROCESS", IPS_OK, 5000));
  const long portUpdates = client->Get(kDevice, "CAMERA_PORT")->updates;
  const long lptUpdates = client->Get(kDevice, "CAMERA_LPT")->updates;
  ASSERT_TRUE(client->SetSwitch(kDevice, "CONFIG_PROCESS", "CONFIG_LOAD"));
  // The loaded values are answered; each property says how it took them.
  ASSERT_TRUE(client->WaitUpdate(kDevice, "CAMERA_PORT", portUpdates, 5000));
  ASSERT_TRUE(client->WaitUpdate(kDevice, "CAMERA_LPT", lptUpdates, 5000));
  auto port = client->Get(kDevice, "CAMERA_PORT");
  auto lpt = client->Get(kDevice, "CAMERA_LPT");
  EXPECT_EQ(port->state, IPS_OK);
  EXPECT_EQ(port->texts.at("PORT"), FastSim());
  EXPECT_EQ(lpt->state, IPS_OK);
  EXPECT_TRUE(lpt->switches.at("LPT1"));
  EXPECT_FALSE(MessageSeen("Disconnect before"));
  EXPECT_TRUE(client->Get(kDevice, "CONNECTION")->switches.at("CONNECT"));
  // The camera goes on working.
  auto blob = Expose(0.05);
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(ReadFits(blob->bytes).width, 712);
}

TEST_F(DriverTest, ARealChangeOfThePortWhileConnectedIsRefused) {
  StartDriver();
  struct Case {
    const char* property;
    const char* message;
  } cases[] = {
      {"CAMERA_PORT", "Disconnect before changing the camera port."},
      {"CAMERA_LPT", "Disconnect before changing the printer port."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    const long updates = client->Get(kDevice, c.property)->updates;
    if (std::string(c.property) == "CAMERA_PORT") {
      ASSERT_TRUE(client->SetText(kDevice, c.property, "PORT", FastSim("model=16")));
    } else {
      ASSERT_TRUE(client->SetSwitch(kDevice, c.property, "LPT2"));
    }
    ASSERT_TRUE(client->WaitUpdate(kDevice, c.property, updates, 5000));
    auto p = client->Get(kDevice, c.property);
    EXPECT_EQ(p->state, IPS_ALERT);
    EXPECT_TRUE(MessageSeen(c.message));
  }
  // Both keep the values in use.
  EXPECT_EQ(Text("CAMERA_PORT", "PORT"), FastSim());
  EXPECT_TRUE(client->Get(kDevice, "CAMERA_LPT")->switches.at("LPT1"));
  EXPECT_FALSE(client->Get(kDevice, "CAMERA_LPT")->switches.at("LPT2"));
  EXPECT_TRUE(client->Get(kDevice, "CONNECTION")->switches.at("CONNECT"));
}

}  // namespace

// Servers chained across machines: a second indiserver (with a local socket
// path of its own) takes the device from the first ("DEVICE@127.0.0.1:PORT")
// and its client receives the same BLOB as a client of the first.
#include "tests/indi/driver_fixture.h"

namespace {

TEST_F(DriverTest, ASecondServerTakesTheDeviceAndDeliversTheSameBlob) {
  StartDriver();
  std::string remote =
      std::string(kDevice) + "@" + kServerHost + ":" + std::to_string(server->Port());
  IndiServer second({remote});
  ASSERT_TRUE(second.Started()) << second.Error();
  EXPECT_NE(second.Port(), server->Port());
  IndiTestClient far;
  ASSERT_TRUE(far.Connect(second.Port())) << second.Log();
  ASSERT_TRUE(far.WaitFor(
      kDevice, "CONNECTION", [](const IndiTestClient::Prop& p) { return p.switches.at("CONNECT"); },
      10000))
      << second.Log();
  far.ReceiveBlobs(kDevice);
  // Exposed from the far side; both clients get the picture.
  ASSERT_TRUE(far.SetNumbers(kDevice, "CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", 0.2}}));
  auto farBlob = far.WaitBlob(20000);
  auto nearBlob = client->WaitBlob(20000);
  ASSERT_TRUE(farBlob.has_value()) << second.Log();
  ASSERT_TRUE(nearBlob.has_value());
  EXPECT_EQ(farBlob->bytes.size(), nearBlob->bytes.size());
  EXPECT_TRUE(farBlob->bytes == nearBlob->bytes);
  FitsImage img = ReadFits(farBlob->bytes);
  ASSERT_TRUE(img.ok) << img.error;
  EXPECT_EQ(img.width, 712);
  EXPECT_EQ(std::stod(img.keys["EXPTIME"]), 0.2);
  EXPECT_TRUE(far.WaitState(kDevice, "CCD_EXPOSURE", IPS_OK, 5000));
}

}  // namespace

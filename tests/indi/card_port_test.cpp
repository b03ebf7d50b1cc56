// The driver on a PCIe printer-port card: CAMERA_PORT takes the ioport map
// as --camera does ("ioport:888=0xd010"), the text going unchanged to the
// port registry. The driver runs with the printer-port shim preloaded (a
// wrapper script gives it the shim's environment), whose camera answers the
// port instructions at the card's address only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/indi/driver_fixture.h"

namespace {

class CardPort : public DriverTest {
 protected:
  void SetUp() override {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/tarvo-card-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    wrapperDir = pattern;
    driverExe = wrapperDir + "/indi_tarvo16_ccd";
    std::ofstream script(driverExe);
    script << "#!/bin/sh\n"
           << "LD_PRELOAD='" << TARVO_SHIM_PRELOAD << "' TARVO_SHIM_SIM=seed=1 "
           << "TARVO_SHIM_IOBASE=0xd010 TARVO_SHIM_KERNEL_PARPORTS=0x378,0xd010 "
           << "exec '" << TARVO_INDI_DRIVER_EXE << "' \"$@\"\n";
    script.close();
    ASSERT_EQ(chmod(driverExe.c_str(), 0755), 0);
  }
  void TearDown() override {
    DriverTest::TearDown();
    std::filesystem::remove_all(wrapperDir);
  }
  std::string wrapperDir;
};

TEST_F(CardPort, TheCameraOnACardsAddressGivesPictures) {
  StartDriver("ioport:888=0xd010");
  SetBinning(2, 2);  // fewer port accesses: each one traps into the shim
  auto blob = Expose(1.0, 60000);
  ASSERT_TRUE(blob.has_value()) << server->Log();
  FitsImage img = ReadFits(blob->bytes);
  ASSERT_TRUE(img.ok) << img.error;
  EXPECT_EQ(img.width, 320);
  EXPECT_EQ(img.height, 290);
  EXPECT_EQ(img.keys["CAMMODEL"], "Tarvo16SC");
  long maxValue = *std::max_element(img.pixels.begin(), img.pixels.end());
  EXPECT_GT(maxValue, 1000) << "a sky with stars";
  EXPECT_LE(maxValue, 4095);
}

// A map the registry refuses: the connection fails, its reason a message.
TEST_F(CardPort, ARefusedMapIsTold) {
  StartDriver("ioport:888=0xd100", false);
  ASSERT_TRUE(client->SetSwitch(kDevice, "CONNECTION", "CONNECT"));
  EXPECT_TRUE(client->WaitFor(
      kDevice, "CONNECTION", [](const IndiTestClient::Prop& p) { return p.state == IPS_ALERT; },
      20000));
  EXPECT_TRUE(
      MessageSeen("Camera port \"ioport:888=0xd100\": ioport: no printer port of this machine is "
                  "at 0xd100 (for port 888); the kernel's parport driver has them at 0x378, "
                  "0xd010"));
}

}  // namespace

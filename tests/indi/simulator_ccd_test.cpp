// The INDI test harness on its own, against Debian's indi_simulator_ccd: a
// server of the test's own, the client, a full 712 x 290 frame as a FITS
// BLOB, and the indi-bin command-line tools.
#include <gtest/gtest.h>
#include <signal.h>

#include <set>

#include "tests/indi/fits_blob.h"
#include "tests/indi/indi_client.h"
#include "tests/indi/indi_server.h"

namespace {

constexpr const char* kSimDevice = "CCD Simulator";

// A frame of the simulator's chip the size of ours, uncompressed FITS.
void PrepareSimulator(IndiTestClient& client) {
  ASSERT_TRUE(client.ConnectDevice(kSimDevice));
  ASSERT_TRUE(client.WaitDefined(kSimDevice, "CCD_FRAME", 5000));
  ASSERT_TRUE(client.SetSwitch(kSimDevice, "CCD_COMPRESSION", "INDI_DISABLED"));
  ASSERT_TRUE(client.SetNumbers(kSimDevice, "CCD_FRAME",
                                {{"X", 0}, {"Y", 0}, {"WIDTH", 712}, {"HEIGHT", 290}}));
  ASSERT_TRUE(client.WaitFor(
      kSimDevice, "CCD_FRAME",
      [](const IndiTestClient::Prop& p) {
        return p.numbers.at("WIDTH") == 712 && p.numbers.at("HEIGHT") == 290;
      },
      5000));
  client.ReceiveBlobs(kSimDevice);
}

TEST(IndiHarness, ServersOfParallelTestsGetPortsAndDirectoriesOfTheirOwn) {
  IndiServer a({INDI_SIMULATOR_CCD_EXE});
  IndiServer b({INDI_SIMULATOR_CCD_EXE});
  ASSERT_TRUE(a.Started()) << a.Error();
  ASSERT_TRUE(b.Started()) << b.Error();
  EXPECT_NE(a.Port(), b.Port());
  EXPECT_NE(a.Dir(), b.Dir());
  EXPECT_NE(a.Home(), b.Home());
  IndiTestClient client;
  ASSERT_TRUE(client.Connect(a.Port()));
  EXPECT_TRUE(client.WaitDefined(kSimDevice, "CONNECTION", 10000));
  client.Disconnect();
  int port = a.Port();
  a.Stop();
  // Nothing listens on the port any more.
  IndiTestClient late;
  EXPECT_FALSE(late.Connect(port));
}

TEST(IndiHarness, SimulatorDeliversA712By290FitsBlob) {
  IndiServer server({INDI_SIMULATOR_CCD_EXE});
  ASSERT_TRUE(server.Started()) << server.Error();
  IndiTestClient client;
  ASSERT_TRUE(client.Connect(server.Port()));
  PrepareSimulator(client);
  ASSERT_TRUE(client.SetNumbers(kSimDevice, "CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", 0.01}}));
  auto blob = client.WaitBlob(15000);
  ASSERT_TRUE(blob.has_value()) << server.Log();
  EXPECT_EQ(blob->property, "CCD1");
  EXPECT_EQ(blob->format, ".fits");
  FitsImage img = ReadFits(blob->bytes);
  ASSERT_TRUE(img.ok) << img.error;
  EXPECT_EQ(img.width, 712);
  EXPECT_EQ(img.height, 290);
  EXPECT_EQ(img.bitpix, 20);  // USHORT_IMG: 16 bits with BZERO 32768
  EXPECT_TRUE(client.WaitState(kSimDevice, "CCD_EXPOSURE", IPS_OK, 5000));
  // Debian's simulator is not ours to hold to fitsverify: its report is only
  // printed, beside the keyword list, for comparison with ours.
  std::string report;
  FitsVerifyClean(blob->bytes, server.Dir() + "/sim.fits", report);
  std::string list;
  RunTool({"fitsverify", "-l", server.Dir() + "/sim.fits"}, list);
  std::printf("%s\n%s\n", report.c_str(), list.c_str());
}

TEST(IndiHarness, CommandLineToolsReadAndSetProperties) {
  IndiServer server({INDI_SIMULATOR_CCD_EXE});
  ASSERT_TRUE(server.Started()) << server.Error();
  std::string port = std::to_string(server.Port());
  std::string out;
  ASSERT_EQ(RunTool({INDI_GETPROP_EXE, "-h", kServerHost, "-p", port, "-t", "5",
                     "CCD Simulator.CONNECTION.CONNECT"},
                    out),
            0)
      << out;
  EXPECT_EQ(out, "CCD Simulator.CONNECTION.CONNECT=Off\n");
  ASSERT_EQ(RunTool({INDI_SETPROP_EXE, "-h", kServerHost, "-p", port, "-t", "5",
                     "CCD Simulator.CONNECTION.CONNECT=On"},
                    out),
            0)
      << out;
  IndiTestClient client;
  ASSERT_TRUE(client.Connect(server.Port()));
  EXPECT_TRUE(client.WaitFor(
      kSimDevice, "CONNECTION",
      [](const IndiTestClient::Prop& p) { return p.switches.at("CONNECT"); }, 10000));
  ASSERT_EQ(RunTool({INDI_GETPROP_EXE, "-h", kServerHost, "-p", port, "-t", "5", "-1",
                     "CCD Simulator.CCD_INFO.CCD_MAX_X"},
                    out),
            0)
      << out;
  EXPECT_EQ(out, "1280\n");
}

}  // namespace

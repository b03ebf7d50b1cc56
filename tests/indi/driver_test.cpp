// indi_tarvo16_ccd under indiserver: connection, what it reports, pictures
// checked pixel for pixel against what the simulated camera delivered, the
// FITS keywords, binning, frame types, the port settings kept in the
// configuration, and the driver file that lists it under CCDs.
#include <lilxml.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "tests/indi/driver_fixture.h"

namespace {

using SysClock = std::chrono::system_clock;

// DATE-OBS "YYYY-MM-DDTHH:MM:SS.sss" in UTC as seconds since the epoch.
double ParseDateObs(const std::string& s) {
  std::tm tm{};
  double seconds = 0;
  // The seconds are read as a double to keep their fraction; tm_sec stays 0 and they are added
  // after the conversion.
  if (std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%lf", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &seconds) != 6) {
    // Far below any current time, so an unreadable date fails the caller's lower bound.
    return -1;
  }
  // std::tm counts years from 1900 and months from 0: 2024-03 becomes 124 and 2.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm takes the fields as UTC; mktime would shift the result by the host's time zone.
  return double(timegm(&tm)) + seconds;
}

double Now() {
  return std::chrono::duration<double>(SysClock::now().time_since_epoch()).count();
}

TEST_F(DriverTest, ConnectsAndReportsTheChip) {
  StartDriver();
  ASSERT_TRUE(client->WaitFor(
      kDevice, "CCD_INFO",
      [](const IndiTestClient::Prop& p) { return p.numbers.at("CCD_BITSPERPIXEL") == 12; }, 5000));
  ASSERT_TRUE(client->WaitFor(
      kDevice, "CCD_FRAME", [](const IndiTestClient::Prop& p) { return p.numbers.at("WIDTH") > 0; },
      5000));
  // The chip as a grid of square pixels, a line of the chip two rows: every
  // pixel size a client may read (Ekos takes CCD_PIXEL_SIZE across and
  // CCD_PIXEL_SIZE_X down the columns) is the same 10 um.
  EXPECT_EQ(Number("CCD_INFO", "CCD_MAX_X"), 712);
  EXPECT_EQ(Number("CCD_INFO", "CCD_MAX_Y"), 580);
  EXPECT_EQ(Number("CCD_INFO", "CCD_BITSPERPIXEL"), 12);
  EXPECT_EQ(Number("CCD_INFO", "CCD_PIXEL_SIZE"), 10);
  EXPECT_EQ(Number("CCD_INFO", "CCD_PIXEL_SIZE_X"), 10);
  EXPECT_EQ(Number("CCD_INFO", "CCD_PIXEL_SIZE_Y"), 10);
  EXPECT_EQ(Number("PIXEL_SIZE", "PIXEL_SIZE_X"), 10);
  EXPECT_EQ(Number("PIXEL_SIZE", "PIXEL_SIZE_Y"), 20);
  EXPECT_EQ(Number("CCD_FRAME", "WIDTH"), 712);
  EXPECT_EQ(Number("CCD_FRAME", "HEIGHT"), 580);
  // Binnings up to 2 x 2, which Ekos's menus offer as 1x1 and 2x2.
  auto binning = client->Get(kDevice, "CCD_BINNING");
  ASSERT_TRUE(binning.has_value());
  EXPECT_EQ(binning->ranges.at("HOR_BIN"), std::make_pair(1.0, 2.0));
  EXPECT_EQ(binning->ranges.at("VER_BIN"), std::make_pair(1.0, 2.0));
  EXPECT_TRUE(client->WaitDefined(kDevice, "TELESCOPE_TIMED_GUIDE_NS", 5000));
  EXPECT_TRUE(client->WaitDefined(kDevice, "TELESCOPE_TIMED_GUIDE_WE", 5000));
  EXPECT_TRUE(client->WaitDefined(kDevice, "CCD_COOLER", 5000));
  EXPECT_TRUE(client->WaitDefined(kDevice, "CCD_ABORT_EXPOSURE", 5000));
}

TEST_F(DriverTest, TheModelReplyGivesTheModelAndItsSetpointRange) {
  struct Case {
    std::string port;
    const char* model;
    double coldest;
    double ambient;  // the chip at the simulated 15 C, as near as the model reads it
  } cases[] = {
      {FastSim(), "Tarvo16SC", -60, 15.32},
      {FastSim("model=16SC"), "Tarvo16SC", -60, 15.32},
      {FastSim("model=16"), "Tarvo16", -17, 14.87},  // a byte of 1.34 K steps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    StartDriver(c.port);
    // A failed ASSERT inside StartDriver returns only from there; without this line the loop would
    // go on with a client that may not be connected.
    if (HasFatalFailure()) return;
    EXPECT_TRUE(client->WaitFor(
        kDevice, "CAMERA_MODEL",
        [&](const IndiTestClient::Prop& p) { return p.texts.at("MODEL") == c.model; }, 5000));
    EXPECT_TRUE(client->WaitFor(
        kDevice, "CCD_TEMPERATURE",
        [&](const IndiTestClient::Prop& p) {
          // The expected temperatures are given to two decimals, so 0.006 allows for rounding (at
          // most 0.005) and still tells 15.32 from 14.87. The range is checked in the same
          // predicate, so both must hold in one update.
          return std::fabs(p.numbers.at("CCD_TEMPERATURE_VALUE") - c.ambient) < 0.006 &&
                 p.ranges.at("CCD_TEMPERATURE_VALUE") == std::make_pair(c.coldest, 20.0);
        },
        5000))
        << "the simulated chip starts at its ambient 15 C";
    // Ends this case's server and client before the next case starts its own.
    TearDown();
  }
}

TEST_F(DriverTest, ACameraThatFailsTheResetRefusesTheConnection) {
  // Not connected by the fixture, whose ASSERT would make the expected refusal a failure.
  StartDriver(FastSim("fault=absent"), false);
  ASSERT_TRUE(client->SetSwitch(kDevice, "CONNECTION", "CONNECT"));
  EXPECT_TRUE(client->WaitFor(
      kDevice, "CONNECTION",
      [](const IndiTestClient::Prop& p) {
        // CONNECT is also off before the attempt, so an off switch counts as a refusal only once
        // the property has been updated more than once.
        return p.state == IPS_ALERT || (p.updates > 1 && !p.switches.at("CONNECT"));
      },
      60000));
  EXPECT_FALSE(client->Get(kDevice, "CONNECTION")->switches.at("CONNECT"));
  EXPECT_TRUE(MessageSeen("No camera answers on " + FastSim("fault=absent") + " at port base 888"));
  // The exposure property must not exist for a camera that was never connected.
  EXPECT_FALSE(client->Get(kDevice, "CCD_EXPOSURE").has_value());
}

TEST_F(DriverTest, AnUnknownBackendRefusesTheConnectionWithTheRegistrysReason) {
  StartDriver("parallel:1", false);
  ASSERT_TRUE(client->SetSwitch(kDevice, "CONNECTION", "CONNECT"));
  EXPECT_TRUE(client->WaitFor(
      kDevice, "CONNECTION", [](const IndiTestClient::Prop& p) { return p.state == IPS_ALERT; },
      10000));
  // The driver's prefix and the registry's reason are looked for separately, so the words between
  // them may change.
  EXPECT_TRUE(MessageSeen("Camera port \"parallel:1\": "));
  EXPECT_TRUE(MessageSeen("unknown port backend"));
}

// No CONFIG_SAVE is sent: the settings have to reach the configuration merely by being set. A
// second server started on the same home directory then shows whether they did.
TEST_F(DriverTest, ThePortSettingsAreKeptInTheConfiguration) {
  StartDriver(FastSim("model=16"), false);
  ASSERT_TRUE(client->SetSwitch(kDevice, "CAMERA_LPT", "LPT2"));
  ASSERT_TRUE(
      client->SetNumbers(kDevice, "PIXEL_SIZE", {{"PIXEL_SIZE_X", 8.6}, {"PIXEL_SIZE_Y", 16.6}}));
  // PIXEL_SIZE was sent last; its new value coming back shows that the driver has handled it
  // before the server is stopped.
  ASSERT_TRUE(client->WaitFor(
      kDevice, "PIXEL_SIZE",
      [](const IndiTestClient::Prop& p) { return p.numbers.at("PIXEL_SIZE_X") == 8.6; }, 5000));
  // Taken while the first server still runs and handed to the second, whose driver thus finds the
  // configuration the first one wrote.
  std::string home = server->Home();
  client.reset();
  server->Stop();
  IndiServer again({TARVO_INDI_DRIVER_EXE}, home);
  ASSERT_TRUE(again.Started()) << again.Error();
  // Declared after `again`, so it is destroyed first and the client goes before its server.
  IndiTestClient c;
  ASSERT_TRUE(c.Connect(again.Port()));
  EXPECT_TRUE(c.WaitFor(
      kDevice, "CAMERA_PORT",
      [](const IndiTestClient::Prop& p) { return p.texts.at("PORT") == FastSim("model=16"); },
      5000))
      << again.Log();
  EXPECT_TRUE(c.WaitFor(
      kDevice, "CAMERA_LPT", [](const IndiTestClient::Prop& p) { return p.switches.at("LPT2"); },
      5000));
  EXPECT_TRUE(c.WaitFor(
      kDevice, "PIXEL_SIZE",
      [](const IndiTestClient::Prop& p) { return p.numbers.at("PIXEL_SIZE_Y") == 16.6; }, 5000));
  // The camera is then found on LPT2 (632): the simulated one sits on 888.
  ASSERT_TRUE(c.SetSwitch(kDevice, "CONNECTION", "CONNECT"));
  // The refusal proves that the restored LPT2 is really used for the connection and not merely
  // displayed.
  EXPECT_TRUE(c.WaitFor(
      kDevice, "CONNECTION", [](const IndiTestClient::Prop& p) { return p.state == IPS_ALERT; },
      60000));
}

// A 1 s light: the FITS BLOB holds exactly the lines the simulated camera
// put on the port, each twice in 1 x 1, and the keywords INDI clients expect.
TEST_F(DriverTest, ALightFrameIsWhatTheCameraDeliveredWithItsKeywords) {
  StartDriver();
  EnableDiagnostics(false, true);
  double sent = Now();
  auto blob = Expose(1.0);
  ASSERT_TRUE(blob.has_value());
  double received = Now();
  EXPECT_EQ(blob->format, ".fits");
  FitsImage img = ReadFits(blob->bytes);
  ASSERT_TRUE(img.ok) << img.error;
  ASSERT_EQ(img.width, 712);
  ASSERT_EQ(img.height, 580);
  auto frames = ReadSimFrames(FramesPath(), 712);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(DifferingFromLines(img, frames[0], 712, 0, 0, 1), 0);
  long maxValue = *std::max_element(img.pixels.begin(), img.pixels.end());
  EXPECT_LE(maxValue, 4095);
  EXPECT_GT(maxValue, 1000) << "a sky with stars";

  EXPECT_EQ(std::stod(img.keys["EXPTIME"]), 1.0);
  EXPECT_EQ(img.keys["XBINNING"], "1");
  EXPECT_EQ(img.keys["YBINNING"], "1");
  EXPECT_EQ(img.keys["IMAGETYP"], "Light Frame");
  EXPECT_EQ(img.keys["INSTRUME"], "Tarvo16(SC)");
  EXPECT_EQ(img.keys["CAMMODEL"], "Tarvo16SC");
  EXPECT_EQ(std::stod(img.keys["PIXSIZE1"]), 10.0);
  EXPECT_EQ(std::stod(img.keys["PIXSIZE2"]), 10.0);
  EXPECT_EQ(std::stod(img.keys["XPIXSZ"]), 10.0);
  EXPECT_EQ(std::stod(img.keys["YPIXSZ"]), 10.0);
  // The chip is still at the simulated room's 15 °C, as the property says.
  EXPECT_NEAR(std::stod(img.keys["CCD-TEMP"]), 15.0, 1.0);
  EXPECT_NEAR(std::stod(img.keys["CCD-TEMP"]), Number("CCD_TEMPERATURE", "CCD_TEMPERATURE_VALUE"),
              0.006);
  double start = ParseDateObs(img.keys["DATE-OBS"]);
  EXPECT_GE(start, sent - 0.01) << img.keys["DATE-OBS"];
  EXPECT_LE(start, sent + 0.2) << img.keys["DATE-OBS"] << ": the start, not the end";
  EXPECT_LE(start + 1.0, received);
  std::string report;
  EXPECT_TRUE(FitsVerifyClean(blob->bytes, server->Dir() + "/light.fits", report)) << report;
  EXPECT_TRUE(client->WaitState(kDevice, "CCD_EXPOSURE", IPS_OK, 5000));
}

// The camera's binning is 2 x 2 of the grid: its 320 binned samples of each
// line as they came, 20 x 20 um.
TEST_F(DriverTest, ABinnedDarkHas320ColumnsOfWhatTheCameraDelivered) {
  StartDriver();
  EnableDiagnostics(false, true);
  SetBinning(2, 2);
  SetFrameType("FRAME_DARK");
  auto blob = Expose(2.0);
  ASSERT_TRUE(blob.has_value());
  FitsImage img = ReadFits(blob->bytes);
  ASSERT_TRUE(img.ok) << img.error;
  ASSERT_EQ(img.width, 320);
  ASSERT_EQ(img.height, 290);
  auto frames = ReadSimFrames(FramesPath(), 320);
  ASSERT_EQ(frames.size(), 1u);
  long differing = 0;
  for (long i = 0; i < 320 * 290; ++i) differing += img.pixels[size_t(i)] != frames[0][size_t(i)];
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(img.keys["XBINNING"], "2");
  EXPECT_EQ(img.keys["YBINNING"], "2");
  EXPECT_EQ(std::stod(img.keys["PIXSIZE1"]), 10.0);
  EXPECT_EQ(std::stod(img.keys["PIXSIZE2"]), 10.0);
  EXPECT_EQ(std::stod(img.keys["XPIXSZ"]), 20.0);
  EXPECT_EQ(std::stod(img.keys["YPIXSZ"]), 20.0);
  EXPECT_EQ(img.keys["IMAGETYP"], "Dark Frame");
  std::string report;
  EXPECT_TRUE(FitsVerifyClean(blob->bytes, server->Dir() + "/dark.fits", report)) << report;
}

TEST_F(DriverTest, FrameTypesNameThePictureAndSetTheSimulatedScene) {
  struct Case {
    const char* element;
    const char* imagetyp;
    bool stars;  // the sky: saturated stars
    bool lit;    // the flat panel: every sample well above the bias
  } cases[] = {
      {"FRAME_LIGHT", "Light Frame", true, false},
      {"FRAME_DARK", "Dark Frame", false, false},
      {"FRAME_FLAT", "Flat Frame", false, true},
      {"FRAME_BIAS", "Bias Frame", false, false},
  };
  StartDriver();
  SetBinning(2, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    SetFrameType(c.element);
    auto blob = Expose(0.2);
    ASSERT_TRUE(blob.has_value());
    FitsImage img = ReadFits(blob->bytes);
    ASSERT_TRUE(img.ok) << img.error;
    EXPECT_EQ(img.keys["IMAGETYP"], c.imagetyp);
    long maxValue = *std::max_element(img.pixels.begin(), img.pixels.end());
    std::vector<long> sorted(img.pixels.begin(), img.pixels.end());
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const long median = sorted[sorted.size() / 2];
    // The bias level is about 180; hot pixels of a dark stay below 1000 here.
    if (c.stars) {
      EXPECT_EQ(maxValue, 4095) << "saturated stars of the sky";
    } else {
      EXPECT_LT(maxValue, 2500) << "no star without the sky";
    }
    if (c.lit) {
      EXPECT_GT(median, 400) << "the flat panel lights every sample";
    } else {
      EXPECT_LT(median, 300) << "the background is near the bias";
    }
    ASSERT_TRUE(client->WaitState(kDevice, "CCD_EXPOSURE", IPS_OK, 5000));
  }
}

// Every binning a client can pick, in the grid's square pixels: the picture
// holds the camera's lines (unbinned, or its own binning along the lines),
// each twice with 1 row, once with 2; the FITS pixel sizes are the grid's
// and the binned pixel's. Anything beyond 2 x 2 is refused and the binning
// in use stays. With a chip's own pixel size (8.6 x 16.6 um) the grid's
// pixel is 8.6 x 8.3 um.
TEST_F(DriverTest, EveryBinningAClientCanPickIsTheCamerasLinesOnTheGrid) {
  struct Case {
    int hor, ver;
    bool accepted;
    int width, height;  // of the picture, in the binning in use
    double xpix, ypix;  // XPIXSZ, YPIXSZ
  } cases[] = {
      {2, 2, true, 320, 290, 17.2, 16.6},  // the camera's own binning: square pixels
      {1, 1, true, 712, 580, 8.6, 8.3},
      {1, 2, true, 712, 290, 8.6, 16.6},  // the camera's unbinned lines, one row each
      {2, 1, true, 320, 580, 17.2, 8.3},
      {3, 3, false, 320, 580, 17.2, 8.3},  // refused: 2 x 1 stays
      {2, 4, false, 320, 580, 17.2, 8.3},
      {4, 1, false, 320, 580, 17.2, 8.3},
  };
  StartDriver(FastSim(), false);
  ASSERT_TRUE(
      client->SetNumbers(kDevice, "PIXEL_SIZE", {{"PIXEL_SIZE_X", 8.6}, {"PIXEL_SIZE_Y", 16.6}}));
  ASSERT_TRUE(client->WaitFor(
      kDevice, "PIXEL_SIZE",
      [](const IndiTestClient::Prop& p) { return p.numbers.at("PIXEL_SIZE_Y") == 16.6; }, 5000));
  ASSERT_TRUE(client->ConnectDevice(kDevice, 30000)) << server->Log();
  ASSERT_TRUE(client->WaitFor(
      kDevice, "CCD_INFO",
      [](const IndiTestClient::Prop& p) { return p.numbers.at("CCD_PIXEL_SIZE_Y") == 8.3; }, 5000));
  EXPECT_EQ(Number("CCD_INFO", "CCD_PIXEL_SIZE"), 8.6);
  EXPECT_EQ(Number("CCD_INFO", "CCD_PIXEL_SIZE_X"), 8.6);
  EnableDiagnostics(false, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hor) + " x " + std::to_string(c.ver));
    long updates = client->Get(kDevice, "CCD_BINNING")->updates;
    ASSERT_TRUE(
        client->SetNumbers(kDevice, "CCD_BINNING", {{"HOR_BIN", c.hor}, {"VER_BIN", c.ver}}));
    ASSERT_TRUE(client->WaitFor(
        kDevice, "CCD_BINNING",
        [&](const IndiTestClient::Prop& p) { return p.updates > updates && p.state != IPS_IDLE; },
        5000));
    EXPECT_EQ(client->Get(kDevice, "CCD_BINNING")->state, c.accepted ? IPS_OK : IPS_ALERT);
    std::remove(FramesPath().c_str());
    auto blob = Expose(0.05);
    ASSERT_TRUE(blob.has_value());
    FitsImage img = ReadFits(blob->bytes);
    ASSERT_TRUE(img.ok) << img.error;
    ASSERT_EQ(img.width, c.width);
    ASSERT_EQ(img.height, c.height);
    const int lineWidth = c.width == 320 ? 320 : 712;
    auto frames = ReadSimFrames(FramesPath(), lineWidth);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(DifferingFromLines(img, frames[0], lineWidth, 0, 0, c.height == 290 ? 2 : 1), 0);
    EXPECT_EQ(img.keys["XBINNING"], c.width == 320 ? "2" : "1");
    EXPECT_EQ(img.keys["YBINNING"], c.height == 290 ? "2" : "1");
    EXPECT_NEAR(std::stod(img.keys["PIXSIZE1"]), 8.6, 1e-9);
    EXPECT_NEAR(std::stod(img.keys["PIXSIZE2"]), 8.3, 1e-9);
    EXPECT_NEAR(std::stod(img.keys["XPIXSZ"]), c.xpix, 1e-9);
    EXPECT_NEAR(std::stod(img.keys["YPIXSZ"]), c.ypix, 1e-9);
    ASSERT_TRUE(client->WaitState(kDevice, "CCD_EXPOSURE", IPS_OK, 5000));
  }
}

// A plain TEST without the fixture: it only parses the driver list and needs no server or camera.
TEST(IndiDriverFile, ListsTheDriverUnderCcds) {
  LilXML* lp = newLilXML();
  char errmsg[MAXRBUF] = "";
  FILE* f = std::fopen(TARVO_INDI_DRIVER_XML, "r");
  ASSERT_NE(f, nullptr) << TARVO_INDI_DRIVER_XML;
  XMLEle* root = readXMLFile(f, lp, errmsg);
  std::fclose(f);
  ASSERT_NE(root, nullptr) << errmsg;
  EXPECT_STREQ(tagXMLEle(root), "driversList");
  // An argument of 1 starts the walk at the first child, so only the first group and its first
  // device are checked.
  XMLEle* group = nextXMLEle(root, 1);
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(tagXMLEle(group), "devGroup");
  EXPECT_STREQ(findXMLAttValu(group, "group"), "CCDs");
  XMLEle* device = nextXMLEle(group, 1);
  ASSERT_NE(device, nullptr);
  EXPECT_STREQ(findXMLAttValu(device, "label"), kDevice);
  XMLEle* driver = findXMLEle(device, "driver");
  ASSERT_NE(driver, nullptr);
  EXPECT_STREQ(findXMLAttValu(driver, "name"), kDevice);
  EXPECT_STREQ(pcdataXMLEle(driver), "indi_tarvo16_ccd");
  // The element has to be there, but its text is not compared.
  EXPECT_NE(findXMLEle(device, "version"), nullptr);
  // The strings compared above belong to this tree, so it is freed only after the last check.
  delXMLEle(root);
  delLilXML(lp);
}

}  // namespace

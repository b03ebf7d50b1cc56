// Subframes through CCD_FRAME: the camera reads the whole chip, the driver
// sends the region, pixel for pixel the same as that region of the lines the
// simulated camera delivered, in each binning a client can pick, with the
// subframe's origin in the FITS header. Frames that reach outside the chip
// are refused and the frame in use stays; CCD_FRAME_RESET gives the whole
// chip again. Frames count the grid's unbinned pixels: 712 columns, 580 rows
// (a line of the chip is two rows).
#include <cstdio>

#include "tests/indi/driver_fixture.h"

namespace {

struct Frame {
  int x, y, w, h;  // CCD_FRAME: unbinned columns and rows of the grid
};

class SubframeTest : public DriverTest {
 protected:
  // Sends CCD_FRAME and waits for the driver's answer: the frame Ok, or
  // Alert. (A frame the binning or a reset set may still be on its way.)
  IPState SetFrame(const Frame& f) {
    const long updates = client->Get(kDevice, "CCD_FRAME")->updates;
    EXPECT_TRUE(client->SetNumbers(kDevice, "CCD_FRAME",
                                   {{"X", f.x}, {"Y", f.y}, {"WIDTH", f.w}, {"HEIGHT", f.h}}));
    EXPECT_TRUE(client->WaitFor(
        kDevice, "CCD_FRAME",
        [&](const IndiTestClient::Prop& p) {
          const bool shown = p.numbers.at("X") == f.x && p.numbers.at("Y") == f.y &&
                             p.numbers.at("WIDTH") == f.w && p.numbers.at("HEIGHT") == f.h;
          return p.updates > updates && ((p.state == IPS_OK && shown) || p.state == IPS_ALERT);
        },
        5000));
    return client->Get(kDevice, "CCD_FRAME")->state;
  }

  Frame FrameShown() {
    auto p = client->Get(kDevice, "CCD_FRAME");
    return {int(p->numbers.at("X")), int(p->numbers.at("Y")), int(p->numbers.at("WIDTH")),
            int(p->numbers.at("HEIGHT"))};
  }

  void ResetFrame() {
    ASSERT_TRUE(client->SetSwitch(kDevice, "CCD_FRAME_RESET", "RESET"));
    ASSERT_TRUE(client->WaitFor(
        kDevice, "CCD_FRAME",
        [](const IndiTestClient::Prop& p) {
          return p.numbers.at("X") == 0 && p.numbers.at("Y") == 0 && p.numbers.at("WIDTH") == 712 &&
                 p.numbers.at("HEIGHT") == 580;
        },
        5000));
    ASSERT_TRUE(client->WaitFor(
        kDevice, "CCD_BINNING",
        [](const IndiTestClient::Prop& p) {
          return p.numbers.at("HOR_BIN") == 1 && p.numbers.at("VER_BIN") == 1;
        },
        5000));
  }
};

void ExpectFrame(const Frame& got, const Frame& want) {
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_EQ(got.w, want.w);
  EXPECT_EQ(got.h, want.h);
}

TEST_F(SubframeTest, ASubframeIsThatRegionOfTheFullReadoutInEachBinning) {
  struct Case {
    int hor, ver;
    Frame frame;
    int originX, originY;  // in the picture's binned pixels
    int width, height;     // binned pixels sent
  } cases[] = {
      {1, 1, {100, 40, 200, 100}, 100, 40, 200, 100},
      {1, 1, {612, 480, 100, 100}, 612, 480, 100, 100},  // to the last column and row
      {1, 1, {0, 0, 1, 1}, 0, 0, 1, 1},
      {1, 1, {5, 33, 10, 3}, 5, 33, 10, 3},  // from the second row of a line
      {2, 2, {100, 40, 300, 101}, 50, 20, 150, 50},
      {2, 2, {101, 1, 301, 579}, 50, 0, 150, 289},    // odd values: whole binned pixels, as INDI
                                                      // divides
      {2, 2, {540, 20, 100, 560}, 270, 10, 50, 280},  // to the last of the 640 columns the binning
                                                      // covers
      {1, 2, {100, 40, 200, 100}, 100, 20, 200, 50},  // the camera's lines, one row each
      {2, 1, {100, 41, 300, 100}, 50, 41, 150, 100},
  };
  StartDriver();
  EnableDiagnostics(false, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hor) + " x " + std::to_string(c.ver) + ", frame " +
                 std::to_string(c.frame.x) + ", " + std::to_string(c.frame.y) + ", " +
                 std::to_string(c.frame.w) + " x " + std::to_string(c.frame.h));
    ResetFrame();
    if (c.hor != 1 || c.ver != 1) SetBinning(c.hor, c.ver);
    ASSERT_EQ(SetFrame(c.frame), IPS_OK);
    ExpectFrame(FrameShown(), c.frame);
    std::remove(FramesPath().c_str());
    auto blob = Expose(0.2);
    ASSERT_TRUE(blob.has_value());
    ASSERT_TRUE(client->WaitState(kDevice, "CCD_EXPOSURE", IPS_OK, 5000));
    FitsImage img = ReadFits(blob->bytes);
    ASSERT_TRUE(img.ok) << img.error;
    ASSERT_EQ(img.width, c.width);
    ASSERT_EQ(img.height, c.height);
    const int lineWidth = c.hor == 2 ? 320 : 712;
    auto frames = ReadSimFrames(FramesPath(), lineWidth);
    ASSERT_EQ(frames.size(), 1u) << "the whole chip read out for the picture";
    EXPECT_EQ(DifferingFromLines(img, frames[0], lineWidth, c.originX, c.originY, c.ver), 0);
    EXPECT_EQ(img.keys["XORGSUBF"], std::to_string(c.originX));
    EXPECT_EQ(img.keys["YORGSUBF"], std::to_string(c.originY));
    EXPECT_EQ(img.keys["XBINNING"], std::to_string(c.hor));
    EXPECT_EQ(img.keys["YBINNING"], std::to_string(c.ver));
    std::string report;
    EXPECT_TRUE(FitsVerifyClean(blob->bytes, server->Dir() + "/sub.fits", report)) << report;
  }
  // The whole chip again, without the subframe's keywords.
  ResetFrame();
  auto blob = Expose(0.05);
  ASSERT_TRUE(blob.has_value());
  FitsImage img = ReadFits(blob->bytes);
  EXPECT_EQ(img.width, 712);
  EXPECT_EQ(img.height, 580);
  EXPECT_EQ(img.keys.count("XORGSUBF"), 0u);
}

// CCD_INFO's 712 x 580 or the 640 columns the binning covers: either is the
// whole binned chip, sent without a subframe's keywords.
TEST_F(SubframeTest, TheWholeChipIsTheWholeChipInEitherBinning) {
  StartDriver();
  SetBinning(2, 2);
  for (const Frame& whole : {Frame{0, 0, 712, 580}, Frame{0, 0, 640, 580}}) {
    SCOPED_TRACE(whole.w);
    ASSERT_EQ(SetFrame({100, 40, 200, 100}), IPS_OK);
    ASSERT_TRUE(client->SetNumbers(
        kDevice, "CCD_FRAME",
        {{"X", whole.x}, {"Y", whole.y}, {"WIDTH", whole.w}, {"HEIGHT", whole.h}}));
    ASSERT_TRUE(client->WaitFor(
        kDevice, "CCD_FRAME",
        [](const IndiTestClient::Prop& p) {
          return p.state == IPS_OK && p.numbers.at("WIDTH") == 640 && p.numbers.at("X") == 0;
        },
        5000));
    ExpectFrame(FrameShown(), {0, 0, 640, 580});
    auto blob = Expose(0.05);
    ASSERT_TRUE(blob.has_value());
    ASSERT_TRUE(client->WaitState(kDevice, "CCD_EXPOSURE", IPS_OK, 5000));
    FitsImage img = ReadFits(blob->bytes);
    EXPECT_EQ(img.width, 320);
    EXPECT_EQ(img.height, 290);
    EXPECT_EQ(img.keys.count("XORGSUBF"), 0u);
  }
}

// The camera's binning keeps a subframe inside its 640 columns (so a loaded
// configuration's frame and binning go together); one beyond them gives way
// to the whole chip.
TEST_F(SubframeTest, TheBinningKeepsASubframeItCovers) {
  struct Case {
    Frame frame;  // set unbinned
    Frame binned;
    int width, height;
  } cases[] = {
      {{100, 40, 200, 100}, {100, 40, 200, 100}, 100, 50},
      {{600, 0, 100, 50}, {0, 0, 640, 580}, 320, 290},
  };
  StartDriver();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame.x);
    ResetFrame();
    ASSERT_EQ(SetFrame(c.frame), IPS_OK);
    ASSERT_TRUE(client->SetNumbers(kDevice, "CCD_BINNING", {{"HOR_BIN", 2}, {"VER_BIN", 2}}));
    ASSERT_TRUE(client->WaitFor(
        kDevice, "CCD_BINNING",
        [](const IndiTestClient::Prop& p) {
          return p.state == IPS_OK && p.numbers.at("HOR_BIN") == 2 && p.numbers.at("VER_BIN") == 2;
        },
        5000));
    // The frame, when it changes, comes with the binning.
    EXPECT_TRUE(client->WaitFor(
        kDevice, "CCD_FRAME",
        [&](const IndiTestClient::Prop& p) {
          return p.numbers.at("X") == c.binned.x && p.numbers.at("WIDTH") == c.binned.w &&
                 p.numbers.at("HEIGHT") == c.binned.h;
        },
        5000));
    ExpectFrame(FrameShown(), c.binned);
    auto blob = Expose(0.05);
    ASSERT_TRUE(blob.has_value());
    ASSERT_TRUE(client->WaitState(kDevice, "CCD_EXPOSURE", IPS_OK, 5000));
    FitsImage img = ReadFits(blob->bytes);
    EXPECT_EQ(img.width, c.width);
    EXPECT_EQ(img.height, c.height);
  }
}

TEST_F(SubframeTest, AFrameReachingOutsideTheChipIsRefusedAndTheFrameInUseStays) {
  struct Case {
    int bin;  // along and across the lines
    Frame frame;
    const char* message;
  } cases[] = {
      {1, {700, 0, 20, 580}, "outside the chip"},
      {1, {0, 560, 712, 40}, "outside the chip"},
      {1, {0, 0, 713, 580}, "outside the chip"},
      {1, {-10, 0, 100, 100}, "outside the chip"},
      {1, {0, 0, 712, 581}, "outside the chip"},
      {2, {600, 0, 100, 580}, "outside the chip"},  // inside 712, beyond the binning's 640
      {2, {10, 0, 1, 580}, "no whole binned pixel"},
      {2, {10, 0, 100, 1}, "no whole binned pixel"},
  };
  const Frame inUse = {100, 40, 200, 100};
  StartDriver();
  int bin = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bin) + " x " + std::to_string(c.bin) + ", frame " +
                 std::to_string(c.frame.x) + ", " + std::to_string(c.frame.y) + ", " +
                 std::to_string(c.frame.w) + " x " + std::to_string(c.frame.h));
    if (c.bin != bin) {
      SetBinning(c.bin, c.bin);
      bin = c.bin;
    }
    ASSERT_EQ(SetFrame(inUse), IPS_OK);
    const size_t messages = client->Messages().size();
    EXPECT_EQ(SetFrame(c.frame), IPS_ALERT);
    EXPECT_TRUE(MessageSeen(c.message, messages));
    ExpectFrame(FrameShown(), inUse);
    auto blob = Expose(0.05);
    ASSERT_TRUE(blob.has_value());
    ASSERT_TRUE(client->WaitState(kDevice, "CCD_EXPOSURE", IPS_OK, 5000));
    FitsImage img = ReadFits(blob->bytes);
    EXPECT_EQ(img.width, inUse.w / c.bin);
    EXPECT_EQ(img.height, inUse.h / c.bin);
    EXPECT_EQ(img.keys["XORGSUBF"], std::to_string(inUse.x / c.bin));
    EXPECT_EQ(img.keys["YORGSUBF"], std::to_string(inUse.y / c.bin));
  }
}

}  // namespace

// Subframes through CCD_FRAME: the camera reads the whole chip, the driver
// sends the region, pixel for pixel the same as that region of the lines the
// simulated camera delivered, in each binning a client can pick, with the
// subframe's origin in the FITS header. A frame that reaches beyond the
// columns and rows a binning reads is clamped to them; only one with no
// pixel there is refused, and the frame in use stays; CCD_FRAME_RESET gives
// the whole chip again. A frame and a binning asked for during an exposure
// or a readout wait for the next exposure. Frames count the grid's unbinned
// pixels: 712 columns, 580 rows (a line of the chip is two rows).
#include <cstdio>
#include <string>

#include "tests/indi/driver_fixture.h"

namespace {

struct Frame {
  int x, y, w, h;  // CCD_FRAME: unbinned columns and rows of the grid
};

class SubframeTest : public DriverTest {
 protected:
  // Sends CCD_FRAME and waits for the driver's answer: the frame Ok, shown
  // as `shown` (as sent unless given), or Alert. (A frame the binning or a
  // reset set may still be on its way.)
  IPState SetFrame(const Frame& f) { return SetFrame(f, f); }
  IPState SetFrame(const Frame& f, const Frame& shown) {
    const long updates = client->Get(kDevice, "CCD_FRAME")->updates;
    EXPECT_TRUE(client->SetNumbers(kDevice, "CCD_FRAME",
                                   {{"X", f.x}, {"Y", f.y}, {"WIDTH", f.w}, {"HEIGHT", f.h}}));
    EXPECT_TRUE(client->WaitFor(
        kDevice, "CCD_FRAME",
        [&](const IndiTestClient::Prop& p) {
          const bool same = p.numbers.at("X") == shown.x && p.numbers.at("Y") == shown.y &&
                            p.numbers.at("WIDTH") == shown.w && p.numbers.at("HEIGHT") == shown.h;
          return p.updates > updates && ((p.state == IPS_OK && same) || p.state == IPS_ALERT);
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

std::string Describe(int hor, int ver, const Frame& f) {
  return std::to_string(hor) + " x " + std::to_string(ver) + ", frame " + std::to_string(f.x) +
         ", " + std::to_string(f.y) + ", " + std::to_string(f.w) + " x " + std::to_string(f.h);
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
// configuration's frame and binning go together), keeps of one reaching
// beyond them the columns it reads, and gives the whole chip for one with no
// column there.
TEST_F(SubframeTest, TheBinningKeepsASubframeItCovers) {
  struct Case {
    Frame frame;  // set unbinned
    Frame binned;
    int width, height;
  } cases[] = {
      {{100, 40, 200, 100}, {100, 40, 200, 100}, 100, 50},
      {{600, 0, 100, 50}, {600, 0, 40, 50}, 20, 25},
      {{650, 0, 50, 50}, {0, 0, 640, 580}, 320, 290},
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

// A frame reaching beyond the columns and rows the binning reads is clamped
// to them, keeping the rest, and widened to one binned pixel where it holds
// less: the picture is that region of the readout. CCD_INFO's whole chip is
// the whole binned chip without a word; any other clamp is told.
TEST_F(SubframeTest, AFrameReachingBeyondTheBinningsColumnsIsClampedToThem) {
  struct Case {
    int hor, ver;
    Frame asked, shown;
    int width, height;  // binned pixels sent
    bool told;          // a message says how the frame was taken
  } cases[] = {
      {2, 2, {0, 0, 712, 290}, {0, 0, 640, 290}, 320, 145, true},  // the 640 columns 2 x 2 reads
      {2, 2, {600, 0, 100, 580}, {600, 0, 40, 580}, 20, 290, true},
      {2, 2, {0, 0, 712, 580}, {0, 0, 640, 580}, 320, 290, false},  // CCD_INFO's whole chip
      {2, 1, {300, 100, 500, 50}, {300, 100, 340, 50}, 170, 50, true},
      {1, 1, {700, 0, 20, 580}, {700, 0, 12, 580}, 12, 580, true},
      {1, 1, {0, 560, 712, 40}, {0, 560, 712, 20}, 712, 20, true},
      {1, 1, {-10, 0, 100, 100}, {0, 0, 90, 100}, 90, 100, true},
      {1, 2, {0, 0, 713, 581}, {0, 0, 712, 580}, 712, 290, true},
      {2, 2, {10, 0, 1, 580}, {10, 0, 2, 580}, 1, 290, true},  // widened to a binned pixel
      {2, 2, {10, 0, 100, 1}, {10, 0, 100, 2}, 50, 1, true},
      {2, 2, {639, 579, 1, 1}, {638, 578, 2, 2}, 1, 1, true},  // the last binned pixel
  };
  StartDriver();
  EnableDiagnostics(false, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.hor, c.ver, c.asked));
    ResetFrame();
    if (c.hor != 1 || c.ver != 1) SetBinning(c.hor, c.ver);
    // A frame unlike every one shown below, so that the answer is the one awaited.
    ASSERT_EQ(SetFrame({100, 40, 200, 100}), IPS_OK);
    const size_t messages = client->Messages().size();
    ASSERT_EQ(SetFrame(c.asked, c.shown), IPS_OK);
    ExpectFrame(FrameShown(), c.shown);
    EXPECT_EQ(MessageSeen("is taken as", messages), c.told);
    std::remove(FramesPath().c_str());
    auto blob = Expose(0.05);
    ASSERT_TRUE(blob.has_value());
    ASSERT_TRUE(client->WaitState(kDevice, "CCD_EXPOSURE", IPS_OK, 5000));
    FitsImage img = ReadFits(blob->bytes);
    ASSERT_TRUE(img.ok) << img.error;
    ASSERT_EQ(img.width, c.width);
    ASSERT_EQ(img.height, c.height);
    const int lineWidth = c.hor == 2 ? 320 : 712;
    auto frames = ReadSimFrames(FramesPath(), lineWidth);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(
        DifferingFromLines(img, frames[0], lineWidth, c.shown.x / c.hor, c.shown.y / c.ver, c.ver),
        0);
  }
}

// Only a frame with no pixel on the chip as the binning reads it is refused:
// CCD_FRAME turns Alert with a message, and the frame in use stays for the
// next picture.
TEST_F(SubframeTest, AFrameWithNoPixelOnTheChipIsRefusedAndTheFrameInUseStays) {
  struct Case {
    int bin;  // along and across the lines
    Frame frame;
  } cases[] = {
      {1, {712, 0, 20, 580}},  {1, {0, 580, 712, 40}}, {1, {-100, 0, 100, 100}},
      {1, {0, 0, 0, 580}},     {1, {0, 0, 100, -5}},   {2, {640, 0, 72, 580}},  // beyond the 640
      {2, {650, 100, 50, 50}},
  };
  const Frame inUse = {100, 40, 200, 100};
  StartDriver();
  int bin = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.bin, c.bin, c.frame));
    if (c.bin != bin) {
      SetBinning(c.bin, c.bin);
      bin = c.bin;
    }
    ASSERT_EQ(SetFrame(inUse), IPS_OK);
    const size_t messages = client->Messages().size();
    EXPECT_EQ(SetFrame(c.frame), IPS_ALERT);
    const std::string span = c.bin == 2 ? "640" : "712";
    EXPECT_TRUE(MessageSeen("has no pixel on the chip as the " + std::to_string(c.bin) + " x " +
                                std::to_string(c.bin) + " binning reads it (0, 0, " + span +
                                " x 580); the frame stays (100, 40, 200 x 100).",
                            messages));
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

// A frame and a binning asked for while an exposure runs, or while its
// picture is read out, are taken at once (Ok, no Alert, no error) and wait
// for the next exposure: the picture being taken keeps the frame and the
// binning it was started with, in its size, its keywords and its pixels,
// while CCD_FRAME and CCD_BINNING show the new ones throughout; the next
// picture comes in them.
TEST_F(SubframeTest, AFrameAndABinningAskedForDuringAnExposureAreTheNextOnes) {
  struct Picture {
    int hor, ver;
    Frame frame;        // as shown
    int width, height;  // binned pixels sent
  };
  struct Case {
    const char* when;
    std::string port;
    double seconds;
    bool frameFirst;  // CCD_FRAME sent before CCD_BINNING
    Picture before;
    Frame asked;  // during the exposure, with the binning of `after`
    Picture after;
  } cases[] = {
      // The exposure's 5 s leave the requests time to be answered.
      {"during the exposure",
       FastSim(),
       5.0,
       false,
       {2, 2, {100, 40, 200, 100}, 100, 50},
       {50, 21, 400, 301},
       {1, 2, {50, 21, 400, 301}, 400, 150}},
      // The readout at the printer port's pace and a slow reply line, some
      // 4 s unbinned.
      {"during the readout",
       "sim:latency=4",
       0.1,
       true,
       {1, 1, {0, 0, 712, 580}, 712, 580},
       {0, 0, 712, 290},
       {2, 2, {0, 0, 640, 290}, 320, 145}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    StartDriver(c.port);
    EnableDiagnostics(false, true);
    SetBinning(c.before.hor, c.before.ver);
    ASSERT_EQ(SetFrame(c.before.frame), IPS_OK);
    const long alerts = client->Get(kDevice, "CCD_FRAME")->alerts +
                        client->Get(kDevice, "CCD_BINNING")->alerts +
                        client->Get(kDevice, "CCD_EXPOSURE")->alerts;
    const size_t messages = client->Messages().size();
    ASSERT_TRUE(client->SetNumbers(kDevice, "CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", c.seconds}}));
    const bool readout = c.seconds < 1;
    ASSERT_TRUE(client->WaitFor(
        kDevice, "CCD_EXPOSURE",
        [&](const IndiTestClient::Prop& p) {
          return p.state == IPS_BUSY && (!readout || p.numbers.at("CCD_EXPOSURE_VALUE") == 0);
        },
        10000));
    if (c.frameFirst) {
      ASSERT_EQ(SetFrame(c.asked, c.asked), IPS_OK);
    }
    SetBinning(c.after.hor, c.after.ver);
    if (!c.frameFirst) {
      ASSERT_EQ(SetFrame(c.asked, c.after.frame), IPS_OK);
    }
    // The frame in use once more: its answer comes after every update of
    // the requests before it (INDI::CCD sends CCD_BINNING again after the
    // driver has shown it).
    ASSERT_EQ(SetFrame(c.after.frame), IPS_OK);
    // Answered before the camera's lines of the picture were all in.
    ASSERT_EQ(ReadSimFrames(FramesPath(), 320).size(), 0u) << "the picture ended too soon";
    const long frameUpdates = client->Get(kDevice, "CCD_FRAME")->updates;
    const long binningUpdates = client->Get(kDevice, "CCD_BINNING")->updates;

    auto blob = client->WaitBlob(20000);
    ASSERT_TRUE(blob.has_value());
    ASSERT_TRUE(client->WaitState(kDevice, "CCD_EXPOSURE", IPS_OK, 5000));
    for (const Picture* p : {&c.before, &c.after}) {
      SCOPED_TRACE(p == &c.before ? "the running picture" : "the next picture");
      if (p == &c.after) {
        // Nothing was sent again with the running picture's frame or binning.
        EXPECT_EQ(client->Get(kDevice, "CCD_FRAME")->updates, frameUpdates);
        EXPECT_EQ(client->Get(kDevice, "CCD_BINNING")->updates, binningUpdates);
        ExpectFrame(FrameShown(), c.after.frame);
        EXPECT_EQ(Number("CCD_BINNING", "HOR_BIN"), c.after.hor);
        EXPECT_EQ(Number("CCD_BINNING", "VER_BIN"), c.after.ver);
        std::remove(FramesPath().c_str());
        blob = Expose(0.01);
        ASSERT_TRUE(blob.has_value());
        ASSERT_TRUE(client->WaitState(kDevice, "CCD_EXPOSURE", IPS_OK, 5000));
      }
      FitsImage img = ReadFits(blob->bytes);
      ASSERT_TRUE(img.ok) << img.error;
      ASSERT_EQ(img.width, p->width);
      ASSERT_EQ(img.height, p->height);
      EXPECT_EQ(img.keys["XBINNING"], std::to_string(p->hor));
      EXPECT_EQ(img.keys["YBINNING"], std::to_string(p->ver));
      const bool whole = p->frame.w == (p->hor == 2 ? 640 : 712) && p->frame.h == 580;
      EXPECT_EQ(img.keys.count("XORGSUBF"), whole ? 0u : 1u);
      if (!whole) {
        EXPECT_EQ(img.keys["XORGSUBF"], std::to_string(p->frame.x / p->hor));
      }
      const int lineWidth = p->hor == 2 ? 320 : 712;
      auto frames = ReadSimFrames(FramesPath(), lineWidth);
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_EQ(DifferingFromLines(img, frames[0], lineWidth, p->frame.x / p->hor,
                                   p->frame.y / p->ver, p->ver),
                0);
    }
    EXPECT_EQ(client->Get(kDevice, "CCD_FRAME")->alerts +
                  client->Get(kDevice, "CCD_BINNING")->alerts +
                  client->Get(kDevice, "CCD_EXPOSURE")->alerts,
              alerts);
    EXPECT_FALSE(MessageSeen("[ERROR]", messages));
    TearDown();
  }
}

}  // namespace

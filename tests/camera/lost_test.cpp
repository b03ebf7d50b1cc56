// The camera core's judgement of a lost camera: the count of reply waits that
// run out, what clears it and what does not, the port left alone once the
// camera is lost, the readout of a line and the status exchange stopping
// there, and a slow camera whose replies come within the wait budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/camera.h"
#include "camera_fake.h"
#include "platform/platform.h"
#include "ports/ports.h"
#include "sim/sim.h"

namespace {

class LostCameraCore : public FakePortFixture {};

// One wait of a sequence: the level waited for and the status reads the
// port gives it (the last one repeats for as long as the wait reads).
struct Wait {
  int level;
  std::vector<uint8_t> reads;
};

TEST_F(LostCameraCore, OnlyAWaitThatSawTheLineMoveClearsTheCount) {
  const Wait runsOut = {1, {0x7F}};          // floating lines: the reply line reads low
  const Wait endsAtOnce = {0, {0x7F}};       // the same lines, waited on for low
  const Wait sawItRise = {1, {0x7F, 0xFF}};  // low first, then high: the camera answered
  struct Case {
    const char* name;
    std::vector<Wait> waits;
    int count;
    bool lost;
  };
  const Case cases[] = {
      {"two run out", {runsOut, runsOut}, 2, false},
      {"three run out", {runsOut, runsOut, runsOut}, 3, true},
      {"floating lines between do not clear",
       {runsOut, endsAtOnce, runsOut, endsAtOnce, runsOut},
       3,
       true},
      {"an answer between clears", {runsOut, runsOut, sawItRise, runsOut, runsOut}, 2, false},
      {"an answer at the end clears", {runsOut, runsOut, sawItRise}, 0, false},
  };
  for (const Case& c : cases) {
    link = CameraLink{};
    for (const Wait& w : c.waits) {
      fake.mode = FakePort::kScript;
      fake.script.assign(w.reads.begin(), w.reads.end());
      fake.status = w.reads.back();
      WaitReply(link, w.level);
    }
    EXPECT_EQ(link.exhaustedWaits, c.count) << c.name;
    EXPECT_EQ(CameraLost(link), c.lost) << c.name;
  }
}

TEST_F(LostCameraCore, ALostCameraIsNeitherReadNorSentToUntilTheReset) {
  fake.mode = FakePort::kStuck;
  fake.status = 0x7F;
  for (int i = 0; i < 3; ++i) WaitReply(link, 1);
  ASSERT_TRUE(CameraLost(link));
  EXPECT_EQ(PortTrace().size(), 3u * 10001u);
  PortTrace().clear();
  WaitReply(link, 1);
  WaitReply(link, 0);
  EXPECT_EQ(ReadNibble(link), 15);
  uint16_t first = 0, second = 0;
  ReadPixelPair(link, first, second);
  EXPECT_EQ(first, 4095);
  EXPECT_EQ(second, 4095);
  SendValue(link, 90);
  SendCommand(link, 4);
  for (const PortAccess& a : PortTrace()) EXPECT_TRUE(a.write) << "a status read after the loss";
  // Only the strobes of the nibble and the pair move; no value goes out.
  EXPECT_EQ(PortTrace().size(), 2u + 6u);
  // The reset looks at the lines again: an echoing camera is there.
  fake.mode = FakePort::kEcho;
  EXPECT_TRUE(CameraReset(link));
  EXPECT_FALSE(CameraLost(link));
  EXPECT_EQ(link.exhaustedWaits, 0);
}

TEST_F(LostCameraCore, ALineStopsAfterThePairInWhichTheCameraWasLost) {
  // The commands 4 and 1 are answered at once (four and two data pulses less
  // one, each value closed by a control handshake, the commands by one more);
  // then the lines float: the first pair lets three waits run out.
  fake.mode = FakePort::kScript;
  for (int handshake = 0; handshake < (5 + 1 + 1) + (2 + 1 + 1); ++handshake) {
    fake.script.push_back(0x80);
    fake.script.push_back(0x00);
  }
  fake.status = 0x7F;
  std::vector<uint16_t> out(320, 7);
  CameraReadLine(link, 320, out.data());
  EXPECT_TRUE(CameraLost(link));
  EXPECT_EQ(out, std::vector<uint16_t>(320, 7)) << "nothing of the pair is kept";
  size_t reads = 0;
  for (const PortAccess& a : PortTrace()) reads += !a.write;
  // 22 reads of the commands; then the pair: three waits run out, two end
  // at their first read, with four readings between.
  EXPECT_EQ(reads, 22u + 3u * 10001u + 2u + 4u);
}

TEST_F(LostCameraCore, TheStatusExchangeKeepsTheModelAndTemperatureOfALostCamera) {
  link.modelFlag = true;
  link.actualTemperature = -12;
  fake.mode = FakePort::kStuck;
  fake.status = 0x7F;
  CameraExchangeStatus(link, true, 0);
  EXPECT_TRUE(CameraLost(link));
  EXPECT_TRUE(link.modelFlag);
  EXPECT_EQ(link.actualTemperature, -12);
  size_t reads = 0;
  for (const PortAccess& a : PortTrace()) reads += !a.write;
  // Command 5: its first data handshake's wait for high runs out, the wait
  // for low ends at once; so on until the third wait that runs out.
  EXPECT_EQ(reads, 3u * 10001u + 2u);
}

// A camera that takes almost the whole budget for every reply is slow, not
// lost: the exchange and a line come through whole. One read more, and every
// wait runs out. (The reset's own polls give up after 1000 reads, so such a
// camera is driven here without it.)
using LostCameraSlow = ProgramFixture;

TEST_F(LostCameraSlow, RepliesWithinTheBudgetAreNeverTakenForALoss) {
  struct Case {
    long latency;
    bool lost;
  };
  for (Case c : {Case{9999, false}, Case{10000, false}, Case{10001, true}}) {
    const std::string label = "latency " + std::to_string(c.latency);
    StartRun({.camera = "sim:seed=5,latency=" + std::to_string(c.latency)});
    CameraLink link;
    CameraExchangeStatus(link, true, 0);
    EXPECT_EQ(CameraLost(link), c.lost) << label;
    if (!c.lost) {
      EXPECT_EQ(link.actualTemperature, 15) << label;
      EXPECT_EQ(link.exhaustedWaits, 0) << label;
      CameraStartExposure(link);
      CameraEndExposure(link);
      std::vector<uint16_t> line(320);
      CameraReadLine(link, 320, line.data());
      EXPECT_FALSE(CameraLost(link)) << label;
      int mismatches = 0;
      for (int i = 0; i < 320; ++i) mismatches += line[i] != sim.frame.at(size_t(i));
      EXPECT_EQ(mismatches, 0) << label;
    }
    StopRun();
  }
}

}  // namespace

// The camera core's judgement of a lost camera: the count of reply waits that
// run out, what clears it and what does not, the port left alone once the
// camera is lost, the readout of a line and the status exchange stopping
// there, and a slow camera whose replies come within the wait budget.
#include <gtest/gtest.h>

#include <functional>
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

TEST_F(LostCameraCore, OnlyALineThatMovedClearsTheCount) {
  const Wait runsOut = {1, {0x7F}};          // floating lines: the reply line reads low
  const Wait endsAtOnce = {0, {0x7F}};       // the same lines, waited on for low
  const Wait sawItRise = {1, {0x7F, 0xFF}};  // low first, then high: the camera answered
  const Wait highAtOnce = {1, {0xFF}};       // high at the first read
  const Wait stuckHigh = {0, {0xFF}};        // a wait for low on a line that stays high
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
      // A camera that answers at once: the line stood low at the last wait
      // that found its level, and stands high now.
      {"an answer at the first read clears",
       {runsOut, runsOut, highAtOnce, runsOut, runsOut},
       2,
       false},
      {"a line stuck high proves nothing",
       {highAtOnce, stuckHigh, highAtOnce, stuckHigh, highAtOnce, stuckHigh},
       3,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link = CameraLink{};
    for (const Wait& w : c.waits) {
      fake.mode = FakePort::kScript;
      fake.script.assign(w.reads.begin(), w.reads.end());
      fake.status = w.reads.back();
      WaitReply(link, w.level);
    }
    EXPECT_EQ(link.exhaustedWaits, c.count);
    EXPECT_EQ(CameraLost(link), c.lost);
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
    SCOPED_TRACE(label);
    StartRun({.camera = "sim:seed=5,latency=" + std::to_string(c.latency)});
    CameraLink link;
    CameraExchangeStatus(link, true, 0);
    EXPECT_EQ(CameraLost(link), c.lost);
    if (!c.lost) {
      EXPECT_EQ(link.actualTemperature, 15);
      EXPECT_EQ(link.exhaustedWaits, 0);
      CameraStartExposure(link);
      CameraEndExposure(link);
      std::vector<uint16_t> line(320);
      CameraReadLine(link, 320, line.data());
      EXPECT_FALSE(CameraLost(link));
      int mismatches = 0;
      for (int i = 0; i < 320; ++i) mismatches += line[i] != sim.frame.at(size_t(i));
      EXPECT_EQ(mismatches, 0);
    }
    StopRun();
  }
}

// Every latency: a camera that answers no handshake (absent, a reply line
// stuck at either level, one unplugged halfway through) is lost in the
// status exchange, in a line of the readout and in the exposure's commands
// within 100 000
// status reads after it stopped answering; the three waits that run out
// take 30 003 of them.
using LostCameraBound = ProgramFixture;

TEST_F(LostCameraBound, ACameraThatAnswersNoneIsLostWithinTheBound) {
  const struct {
    const char* name;
    std::function<void(CameraLink&)> run;
  } places[] = {
      {"status exchange", [](CameraLink& l) { CameraExchangeStatus(l, true, 0); }},
      {"line of the readout",
       [](CameraLink& l) {
         std::vector<uint16_t> line(320);
         CameraReadLine(l, 320, line.data());
       }},
      {"exposure commands",
       [](CameraLink& l) {
         CameraStartExposure(l);
         CameraEndExposure(l);
       }},
  };
  auto statusReadsFrom = [](size_t from) {
    uint64_t n = 0;
    const std::vector<PortAccess>& trace = PortTrace();
    for (size_t i = from; i < trace.size(); ++i) n += !trace[i].write && trace[i].address == 889;
    return n;
  };
  for (long latency : {0L, 2L, 50L}) {
    const std::string camera = "sim:seed=5,speed=fast,latency=" + std::to_string(latency);
    for (const auto& place : places) {
      SCOPED_TRACE(place.name);
      // Where the unplugged camera goes: halfway through the place's traffic.
      StartRun({.camera = camera});
      PortTraceStart();
      CameraLink good;
      place.run(good);
      ASSERT_FALSE(CameraLost(good));
      const size_t half = PortTrace().size() / 2;
      StopRun();
      for (const std::string& fault :
           {std::string("absent"), std::string("stuck0"), std::string("stuck1"),
            "lose-after:" + std::to_string(half)}) {
        const std::string label =
            fault + " at latency " + std::to_string(latency) + ", " + place.name;
        SCOPED_TRACE(label);
        StartRun({.camera = camera + ",fault=" + fault});
        PortTraceStart();
        CameraLink link;
        place.run(link);
        EXPECT_TRUE(CameraLost(link));
        const uint64_t reads = statusReadsFrom(fault[0] == 'l' ? half : 0);
        EXPECT_LE(reads, 100000u);
        EXPECT_GE(reads, 3u * 10001u);
        StopRun();
      }
    }
  }
}

// A camera that misses one handshake in 200 or in 500 answers the rest: it
// is never taken for a lost one, through 200 status exchanges and a whole
// picture, whose lines come through whole, at every latency.
TEST_F(LostCameraBound, ACameraThatMissesAHandshakeNowAndThenIsNeverLost) {
  for (const char* fault : {"intermittent:200:1", "intermittent:500:1"}) {
    for (long latency : {0L, 2L, 50L}) {
      const std::string label = std::string(fault) + " at latency " + std::to_string(latency);
      SCOPED_TRACE(label);
      StartRun({.camera = "sim:seed=5,speed=fast,fault=" + std::string(fault) +
                          ",latency=" + std::to_string(latency)});
      CameraLink link;
      ASSERT_TRUE(CameraReset(link));
      for (int i = 0; i < 200 && !CameraLost(link); ++i) CameraExchangeStatus(link, true, 0);
      EXPECT_FALSE(CameraLost(link)) << "status exchanges";
      EXPECT_EQ(link.actualTemperature, 15);
      CameraStartExposure(link);
      CameraEndExposure(link);
      std::vector<uint16_t> line(320);
      int mismatches = 0;
      for (int l = 0; l < 294 && !CameraLost(link); ++l) {
        CameraReadLine(link, 320, line.data());
        for (int i = 0; i < 320; ++i)
          mismatches += line[i] != sim.frame.at(size_t(l) * kSimFullWidth + size_t(i));
      }
      EXPECT_FALSE(CameraLost(link)) << "the readout";
      EXPECT_EQ(mismatches, 0);
      StopRun();
    }
  }
}

}  // namespace

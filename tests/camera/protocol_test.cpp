// Line protocol against a scripted port: register writes, pulse counts, the
// poll budget of the reply wait, nibble and pixel-pair reads, the exposure
// commands, the readout of one line and the guide outputs.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "camera/camera.h"
#include "camera_fake.h"
#include "core/state.h"
#include "platform/platform.h"
#include "ports/ports.h"

namespace {

// Each test drives the camera functions against a fake port and judges them by the recorded trace,
// in which every register write and status read is one entry. The fake supplies the status reads:
// the same byte each time, a scripted sequence, or an echo that answers the strobes. Bit 7 of a
// status byte is the reply line and bits 3 to 6 carry a nibble. The link keeps its shadows, flags
// and count of exhausted waits between calls, so tests that loop over cases clear the trace, and
// renew the link where that carried state would change the next case.
class Protocol : public FakePortFixture {};

// Strobe pulses in the trace: active edges of the data strobe (bit 0 to 0) and
// of the control strobe (bit 0 to 1).
struct Pulses {
  int data = 0;
  int control = 0;
};

// Counting starts from the strobes at rest, data high and control off, so a trace should begin at
// rest too. Comparing with the previous bit means that a write which changes other bits of the
// register adds no pulse.
Pulses CountPulses(const std::vector<PortAccess>& trace, uint16_t base) {
  Pulses p;
  int data = 1, control = 0;
  for (const PortAccess& a : trace) {
    if (!a.write) continue;
    if (a.address == base) {
      int bit = a.value & 1;
      if (bit == 0 && data == 1) p.data++;
      data = bit;
    } else if (a.address == base + 2) {
      int bit = a.value & 1;
      if (bit == 1 && control == 0) p.control++;
      control = bit;
    }
  }
  return p;
}

TEST_F(Protocol, SendValueGivesValuePlusOneDataPulsesAndOneControlPulse) {
  struct Case {
    uint8_t v;
    int data;
    int control;
  };
  // A value v goes out as v + 1 data handshakes closed by one control handshake. Zero therefore
  // still shows one data pulse, and 255 needs 256, more than an eight-bit counter can hold.
  const Case cases[] = {{0, 1, 1}, {1, 2, 1}, {5, 6, 1}, {15, 16, 1}, {255, 256, 1}};
  for (const Case& c : cases) {
    fake.mode = FakePort::kEcho;
    PortTrace().clear();
    SendValue(link, c.v);
    Pulses p = CountPulses(PortTrace(), 888);
    EXPECT_EQ(p.data, c.data) << "value " << int(c.v);
    EXPECT_EQ(p.control, c.control) << "value " << int(c.v);
    EXPECT_EQ(link.exchangeByte, c.v) << "value " << int(c.v);
    // at rest afterwards: data strobe high, control strobe off
    EXPECT_EQ(link.dataShadow, 255) << "value " << int(c.v);
    EXPECT_EQ(link.controlShadow, 0) << "value " << int(c.v);
  }
}

// A command is a value plus one more control handshake: command 4 gives 4 + 1 = 5 data pulses,
// then one control pulse closing the value and one closing the command.
TEST_F(Protocol, SendCommandAddsOneControlPulse) {
  fake.mode = FakePort::kEcho;
  SendCommand(link, 4);
  Pulses p = CountPulses(PortTrace(), 888);
  EXPECT_EQ(p.data, 5);
  EXPECT_EQ(p.control, 2);
}

// The sixteen-bit write covers two byte registers, the low byte at 888 and the high byte at 889,
// so the high byte has to be zero. Two separate byte writes would fail the trace size of 1.
TEST_F(Protocol, DataRegisterWriteIsOneSixteenBitWriteWithHighByteZero) {
  link.dataShadow = 254;
  WriteDataRegister(link);
  ASSERT_EQ(PortTrace().size(), 1u);
  EXPECT_EQ(PortTrace()[0], (PortAccess{true, 888, 0x00FE}));
  EXPECT_EQ(fake.bytes[888], 254);
  EXPECT_EQ(fake.bytes[889], 0);
}

TEST_F(Protocol, ControlRegisterWriteGoesToBasePlusTwoWithZeroAtBasePlusThree) {
  link.controlShadow = 0x0B;
  WriteControlRegister(link);
  ASSERT_EQ(PortTrace().size(), 1u);
  EXPECT_EQ(PortTrace()[0], (PortAccess{true, 890, 0x000B}));
  EXPECT_EQ(fake.bytes[891], 0);
}

TEST_F(Protocol, RegistersFollowPortBase) {
  struct Case {
    int16_t base;
  };
  for (Case c : {Case{956}, Case{888}, Case{632}}) {
    SCOPED_TRACE(testing::Message() << "base " << c.base);
    link.portBase = static_cast<uint16_t>(c.base);
    PortTrace().clear();
    DataStrobeLow(link);
    ControlStrobeOn(link);
    WaitReply(link, 1);  // fake stuck at 0xFF: one read
    uint16_t b = static_cast<uint16_t>(c.base);
    ASSERT_EQ(PortTrace().size(), 3u);
    EXPECT_EQ(PortTrace()[0], (PortAccess{true, b, 0x00FE}));
    EXPECT_EQ(PortTrace()[1], (PortAccess{true, uint16_t(b + 2), 0x0001}));
    EXPECT_EQ(PortTrace()[2].address, b + 1);
    // The strobes were left active, data low and control on; a fresh link puts both back at rest
    // before the next base is tried.
    link = CameraLink{};
  }
}

TEST_F(Protocol, WaitReplyReadsAtMostOnePlusTheBudget) {
  struct Case {
    const char* name;
    uint8_t stuck;
    int level;
    size_t reads;
  };
  // The wait reads once and then up to 10000 times more, hence 10001. Two rows exhaust it, one
  // short of the three that make the camera lost; after that a wait reads nothing, so further rows
  // of this kind need a fresh link.
  const Case cases[] = {
      {"stuck 0, wait for 1", 0x00, 1, 10001},
      {"stuck 1, wait for 0", 0x80, 0, 10001},
      {"at 1, wait for 1", 0xFF, 1, 1},
      {"at 0, wait for 0", 0x7F, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.mode = FakePort::kStuck;
    fake.status = c.stuck;
    PortTrace().clear();
    WaitReply(link, c.level);
    EXPECT_EQ(PortTrace().size(), c.reads);
    // ASSERT stops at the first wrong entry, where EXPECT could report up to 10001 of them.
    for (const PortAccess& a : PortTrace()) ASSERT_EQ(a, (PortAccess{false, 889, c.stuck}));
  }
}

// 37 low reads and the one that shows high make 38. The empty script shows that the last reading
// was used, and the trace size that no read followed it.
TEST_F(Protocol, WaitReplyStopsAtTheFirstReadShowingTheLevel) {
  fake.mode = FakePort::kScript;
  for (int i = 0; i < 37; i++) fake.script.push_back(0x00);
  fake.script.push_back(0x80);
  WaitReply(link, 1);
  EXPECT_EQ(PortTrace().size(), 38u);
  EXPECT_TRUE(fake.script.empty());
}

// With the reply line stuck, one of the two waits in ReadNibble must run out, for high or for low,
// yet the nibble is still taken from the status byte. It is (status >> 3) & 15: 0x8F shifts to 17,
// and masking off the reply bit leaves 1.
TEST_F(Protocol, ReadNibbleWithStuckReplyReturnsTheStuckBits) {
  struct Case {
    uint8_t status;
    uint8_t nibble;
  };
  const Case cases[] = {{0x00, 0}, {0x50, 10}, {0x78, 15}, {0x7F, 15}, {0x8F, 1}, {0xFF, 15}};
  for (const Case& c : cases) {
    link = CameraLink{};  // the waits that run out add up towards a lost camera
    fake.mode = FakePort::kStuck;
    fake.status = c.status;
    PortTrace().clear();
    EXPECT_EQ(ReadNibble(link), c.nibble) << "status " << int(c.status);
    EXPECT_EQ(link.exchangeByte, c.nibble) << "status " << int(c.status);
    EXPECT_EQ(link.controlShadow, 0) << "status " << int(c.status);
  }
}

// The nibble is read after the strobe goes on and before the wait for low. The last scripted byte
// carries the same nibble, so it is the order in the trace that proves which read came when.
TEST_F(Protocol, ReadNibbleOrderOfAccesses) {
  fake.mode = FakePort::kScript;
  fake.script = {0xD0, 0xD0, 0x50};  // reply 1 with nibble 10, read, reply 0
  EXPECT_EQ(ReadNibble(link), 10);
  const std::vector<PortAccess> want = {
      {false, 889, 0xD0}, {true, 890, 1}, {false, 889, 0xD0}, {false, 889, 0x50}, {true, 890, 0}};
  EXPECT_EQ(PortTrace(), want);
}

// A pair moves one nibble on every strobe edge, rising and falling, where ReadNibble spends a
// whole handshake on one. Each step waits, reads, and only then moves the strobe, the reverse of
// ReadNibble's strobe before reading. Six steps of three accesses give the 18 entries, and the
// even number of edges leaves the strobe off.
TEST_F(Protocol, ReadPixelPairAssemblesMostSignificantNibbleFirst) {
  // nibbles 15, 15, 15, 0, 0, 1; each step: the wait's read, then the reading
  const uint8_t nibbles[6] = {15, 15, 15, 0, 0, 1};
  fake.mode = FakePort::kScript;
  for (int k = 0; k < 6; k++) {
    uint8_t s = static_cast<uint8_t>((k % 2 == 0 ? 0x80 : 0) | nibbles[k] << 3);
    fake.script.push_back(s);
    fake.script.push_back(s);
  }
  uint16_t first = 0, second = 0;
  ReadPixelPair(link, first, second);
  EXPECT_EQ(first, 4095);
  EXPECT_EQ(second, 1);
  ASSERT_EQ(PortTrace().size(), 18u);
  for (int k = 0; k < 6; k++) {
    EXPECT_FALSE(PortTrace()[3 * k].write) << "step " << k + 1;
    EXPECT_FALSE(PortTrace()[3 * k + 1].write) << "step " << k + 1;
    EXPECT_EQ(PortTrace()[3 * k + 2], (PortAccess{true, 890, uint16_t(k % 2 == 0 ? 1 : 0)}))
        << "step " << k + 1;
  }
  EXPECT_EQ(link.controlShadow, 0);
}

TEST_F(Protocol, ReadPixelPairTable) {
  struct Case {
    uint16_t first, second;
  };
  const Case cases[] = {{0, 0}, {4095, 1}, {0x123, 0xABC}, {0xFFF, 0xFFF}, {0x800, 0x07F}};
  for (const Case& c : cases) {
    fake.mode = FakePort::kScript;
    fake.script.clear();
    uint8_t n[6] = {uint8_t(c.first >> 8),  uint8_t(c.first >> 4 & 15),  uint8_t(c.first & 15),
                    uint8_t(c.second >> 8), uint8_t(c.second >> 4 & 15), uint8_t(c.second & 15)};
    for (int k = 0; k < 6; k++) {
      // Even steps wait for high and odd ones for low, so bit 7 alternates. The three lowest bits
      // are set to show that they never leak into a sample: nibble 1 at step 0 gives 0x80 | 0x08 |
      // 0x07 = 0x8F.
      uint8_t s = static_cast<uint8_t>((k % 2 == 0 ? 0x80 : 0) | n[k] << 3 | 0x07);
      fake.script.push_back(s);
      fake.script.push_back(s);
    }
    // Starting from 1 makes the pair 0,0 fail if the outputs are not written.
    uint16_t a = 1, b = 1;
    ReadPixelPair(link, a, b);
    SCOPED_TRACE(testing::Message() << "pair " << c.first << "," << c.second);
    EXPECT_EQ(a, c.first);
    EXPECT_EQ(b, c.second);
  }
}

// Value 0 takes one data and one control handshake, so only two waits run out. A third would mark
// the camera lost and change the traffic counted here.
TEST_F(Protocol, SilentPortLetsEveryWaitRunOutAndReportsNothing) {
  fake.mode = FakePort::kStuck;
  fake.status = 0x00;  // reply never rises
  SendValue(link, 0);
  // data: low, wait 1 (10001 reads), high, wait 0 (1 read); control likewise
  EXPECT_EQ(PortTrace().size(), 4u + 2 * (10001 + 1));
  EXPECT_EQ(link.dataShadow, 255);
}

// The strobes change bit 0 alone, in opposite senses: data goes 0xF7, 0xF6, 0xF7 and control 0x04,
// 0x05, 0x04. A strobe written as a constant would switch a guide output held in the data shadow.
TEST_F(Protocol, OtherShadowBitsGoOutWithEveryWrite) {
  link.dataShadow = 0xF7;  // bit 3 cleared elsewhere
  link.controlShadow = 0x04;
  fake.mode = FakePort::kEcho;
  DataHandshake(link);
  ControlHandshake(link);
  std::vector<uint16_t> writes;
  for (const PortAccess& a : PortTrace())
    if (a.write) writes.push_back(a.value);
  EXPECT_EQ(writes, (std::vector<uint16_t>{0xF6, 0xF7, 0x05, 0x04}));
}

TEST_F(Protocol, ExposureStartAndEndAreCommandsTwoAndThree) {
  fake.mode = FakePort::kEcho;
  CameraStartExposure(link);
  Pulses p = CountPulses(PortTrace(), 888);
  EXPECT_EQ(p.data, 3);
  EXPECT_EQ(p.control, 2);
  PortTrace().clear();
  CameraEndExposure(link);
  p = CountPulses(PortTrace(), 888);
  EXPECT_EQ(p.data, 4);
  EXPECT_EQ(p.control, 2);
}

// The status reads of a camera that answers every edge of a line at once:
// the commands 4 and 1 ((5 + 1 + 1) + (2 + 1 + 1) handshakes, each a wait for
// high and one for low), then every pixel edge's wait and reading, nibbles 0.
void AnswerLineAtOnce(int samples) {
  fake.mode = FakePort::kScript;
  fake.script.clear();
  for (int h = 0; h < 11; ++h) {
    fake.script.push_back(0x80);
    fake.script.push_back(0x00);
  }
  for (int edge = 0; edge < 3 * samples; ++edge) {
    const uint8_t s = edge % 2 == 0 ? 0x80 : 0x00;
    fake.script.push_back(s);
    fake.script.push_back(s);
  }
}

TEST_F(Protocol, ReadLineSendsFourAndOneThenReadsItsPairs) {
  // Short lines keep the script small (the whole lines are read from the
  // simulated camera in the control tests).
  for (int samples : {2, 8}) {
    SCOPED_TRACE(testing::Message() << samples << " samples");
    AnswerLineAtOnce(samples);
    PortTrace().clear();
    // The extra element is a guard behind the line. 0xFFFF is above the twelve-bit maximum of
    // 4095, so an element that was never written cannot pass for a sample.
    std::vector<uint16_t> out(static_cast<size_t>(samples) + 1, 0xFFFF);
    CameraReadLine(link, samples, out.data());
    EXPECT_TRUE(fake.script.empty()) << "every reading used";
    Pulses p = CountPulses(PortTrace(), 888);
    EXPECT_EQ(p.data, 5 + 2);
    // Only rising control edges count as pulses, three of the six in a pair: two samples give 2 +
    // 2 + 3 = 7, eight give 16.
    EXPECT_EQ(p.control, 2 + 2 + 3 * samples / 2);
    for (int i = 0; i < samples; ++i) ASSERT_EQ(out[i], 0) << "sample " << i;
    EXPECT_EQ(out[samples], 0xFFFF) << "nothing written past the line";
    const std::vector<PortAccess> withBuffer = PortTrace();
    AnswerLineAtOnce(samples);
    PortTrace().clear();
    // With a null buffer the samples are dropped, but the camera must still be clocked through the
    // whole line, so the trace has to match entry for entry.
    CameraReadLine(link, samples, nullptr);
    EXPECT_EQ(PortTrace(), withBuffer) << "a dropped line reads the same";
  }
}

// The outputs are active low: switching up on clears 0x02 and writes 253, switching it off writes
// 255 again. Each call writes the register itself, without waiting for a strobe, and bit 0 stays
// high so that the camera sees no data pulse.
TEST_F(Protocol, GuideOutputsSwitchTheirOwnBitAtOnce) {
  struct Case {
    GuideOutput output;
    bool CameraLink::*flag;
    uint8_t bit;
  };
  const Case cases[] = {{GuideOutput::kUp, &CameraLink::guideUp, 0x02},
                        {GuideOutput::kDown, &CameraLink::guideDown, 0x04},
                        {GuideOutput::kLeft, &CameraLink::guideLeft, 0x08},
                        {GuideOutput::kRight, &CameraLink::guideRight, 0x10}};
  for (uint16_t base : {uint16_t(888), uint16_t(632)}) {
    SCOPED_TRACE(testing::Message() << "base " << base);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "bit " << int(c.bit));
      link = CameraLink{};
      link.portBase = base;
      PortTrace().clear();
      SetGuideOutput(link, c.output, true);
      EXPECT_TRUE(link.*c.flag);
      EXPECT_EQ(link.dataShadow, 255 & ~c.bit);
      SetGuideOutput(link, c.output, false);
      EXPECT_FALSE(link.*c.flag);
      EXPECT_EQ(link.dataShadow, 255);
      const std::vector<PortAccess> want = {{true, base, uint16_t(255 & ~c.bit)},
                                            {true, base, 0x00FF}};
      EXPECT_EQ(PortTrace(), want);
      for (const Case& o : cases) EXPECT_FALSE(link.*o.flag) << "other bit " << int(o.bit);
    }
  }
}

}  // namespace

// Printer-port line protocol: register shadows, the two strobes, the bounded
// wait on the camera's reply line with the count of waits that ran out,
// handshakes, values sent as pulse counts, nibbles read from the status
// lines, and the readout of one line.
//
// Registers: data at portBase, status at portBase + 1, control at portBase + 2.
// The output registers are written with 16-bit writes (the shadow in the low
// byte, 0 in the high byte); the status register is read with a byte read.
// These loops run hundreds of thousands of times per picture: they only touch
// the port, never sleep, log or read the clock.
#include "camera/camera.h"
#include "ports/ports.h"

namespace {

constexpr uint8_t kStrobeBit = 0x01;   // bit 0 of the data and of the control register
constexpr uint8_t kReplyBit = 0x80;    // status bit 7
constexpr uint8_t kLostStatus = 0xFF;  // what a read stands for once the camera is lost

// Once the camera is lost the status lines are not read any more.
inline uint8_t ReadStatus(const CameraLink& link) {
  if (link.lost) return kLostStatus;
  return PortInB(static_cast<uint16_t>(link.portBase + 1));
}
inline uint8_t NibbleOf(uint8_t status) {
  return (status >> 3) & 15;
}

}  // namespace

void WriteDataRegister(CameraLink& link) {
  PortOutW(link.portBase, link.dataShadow);
}

void WriteControlRegister(CameraLink& link) {
  PortOutW(static_cast<uint16_t>(link.portBase + 2), link.controlShadow);
}

void DataStrobeLow(CameraLink& link) {
  link.dataShadow &= static_cast<uint8_t>(~kStrobeBit);
  WriteDataRegister(link);
}

void DataStrobeHigh(CameraLink& link) {
  link.dataShadow |= kStrobeBit;
  WriteDataRegister(link);
}

void ControlStrobeOn(CameraLink& link) {
  link.controlShadow |= kStrobeBit;
  WriteControlRegister(link);
}

void ControlStrobeOff(CameraLink& link) {
  link.controlShadow &= static_cast<uint8_t>(~kStrobeBit);
  WriteControlRegister(link);
}

// The caller carries on as if the reply had come; running out of polls only
// counts towards the lost judgement. An answer clears the count: a wait that
// saw the line change, or one that found it at once at the level other than
// the one the last answered wait found (a camera that answers at once). A
// line found at the same level as last time proves nothing: floating lines
// read as a low reply line, and a stuck one stays where it is. The level is
// looked at only while the count runs, so the readout's waits, which find
// their level at once, cost no more than a read: waits come in pairs, one
// for each level, so the wait before the first one that runs out was
// answered at the other level.
void WaitReply(CameraLink& link, int level) {
  if (link.lost) return;
  const uint8_t wanted = level != 0 ? kReplyBit : 0;
  const uint8_t answered = level != 0 ? 1 : 0;
  const uint16_t status = static_cast<uint16_t>(link.portBase + 1);
  if ((PortInB(status) & kReplyBit) == wanted) {
    if (link.exhaustedWaits != 0) {
      if (link.replyLevel != answered) link.exhaustedWaits = 0;
      link.replyLevel = answered;
    }
    return;
  }
  for (int counter = kPollBudget; counter > 0; counter--) {
    if ((PortInB(status) & kReplyBit) == wanted) {
      link.exhaustedWaits = 0;
      return;
    }
  }
  if (link.exhaustedWaits == 0) link.replyLevel = answered ^ 1;
  if (++link.exhaustedWaits >= kLostAfterWaits) link.lost = true;
}

bool CameraLost(const CameraLink& link) {
  return link.lost;
}

void DataHandshake(CameraLink& link) {
  DataStrobeLow(link);
  WaitReply(link, 1);
  DataStrobeHigh(link);
  WaitReply(link, 0);
}

void ControlHandshake(CameraLink& link) {
  ControlStrobeOn(link);
  WaitReply(link, 1);
  ControlStrobeOff(link);
  WaitReply(link, 0);
}

// v + 1 data pulses (so 0 is one pulse), closed by one control pulse.
// A lost camera is sent nothing more: the rest of the value is left out.
void SendValue(CameraLink& link, uint8_t v) {
  link.exchangeByte = v;
  for (int i = 0; i <= v && !link.lost; i++) DataHandshake(link);
  if (!link.lost) ControlHandshake(link);
}

void SendCommand(CameraLink& link, uint8_t command) {
  SendValue(link, command);
  if (!link.lost) ControlHandshake(link);
}

uint8_t ReadNibble(CameraLink& link) {
  WaitReply(link, 1);
  ControlStrobeOn(link);
  uint8_t reading = ReadStatus(link);
  WaitReply(link, 0);
  ControlStrobeOff(link);
  link.exchangeByte = NibbleOf(reading);
  return link.exchangeByte;
}

// Six edges, one nibble each, most significant nibble of each sample first.
// Written out on purpose: it runs 106,000 times a full frame, and as a loop
// over the six edges the readout was a quarter slower.
void ReadPixelPair(CameraLink& link, uint16_t& first, uint16_t& second) {
  WaitReply(link, 1);
  uint8_t a1 = ReadStatus(link);
  ControlStrobeOn(link);
  WaitReply(link, 0);
  uint8_t a2 = ReadStatus(link);
  ControlStrobeOff(link);
  WaitReply(link, 1);
  uint8_t a3 = ReadStatus(link);
  ControlStrobeOn(link);
  WaitReply(link, 0);
  uint8_t b1 = ReadStatus(link);
  ControlStrobeOff(link);
  WaitReply(link, 1);
  uint8_t b2 = ReadStatus(link);
  ControlStrobeOn(link);
  WaitReply(link, 0);
  uint8_t b3 = ReadStatus(link);
  ControlStrobeOff(link);
  first = static_cast<uint16_t>(NibbleOf(a1) * 256 + NibbleOf(a2) * 16 + NibbleOf(a3));
  second = static_cast<uint16_t>(NibbleOf(b1) * 256 + NibbleOf(b2) * 16 + NibbleOf(b3));
}

void CameraStartExposure(CameraLink& link) {
  SendCommand(link, 2);
}

void CameraEndExposure(CameraLink& link) {
  SendCommand(link, 3);
}

void CameraReadLine(CameraLink& link, int samples, uint16_t* out) {
  SendCommand(link, 4);
  SendCommand(link, 1);
  const int pairs = samples / 2;
  for (int p = 0; p < pairs && !link.lost; ++p) {
    uint16_t first, second;
    ReadPixelPair(link, first, second);
    if (link.lost) return;
    if (out != nullptr) {
      out[2 * p] = first;
      out[2 * p + 1] = second;
    }
  }
}

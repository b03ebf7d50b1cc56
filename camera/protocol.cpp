// Printer-port line protocol: register shadows, the two strobes, the bounded
// wait on the camera's reply line, handshakes, values sent as pulse counts and
// nibbles read from the status lines.
//
// Registers: data at portBase, status at portBase + 1, control at portBase + 2.
// The output registers are written with 16-bit writes (the shadow in the low
// byte, 0 in the high byte); the status register is read with a byte read.
// These loops run hundreds of thousands of times per picture: they only touch
// the port, never sleep, log or read the clock.
#include "camera/camera.h"
#include "core/state.h"
#include "ports/ports.h"

namespace {

constexpr uint8_t kStrobeBit = 0x01;  // bit 0 of the data and of the control register
constexpr uint8_t kReplyBit = 0x80;   // status bit 7

inline uint16_t PortBase() {
  return static_cast<uint16_t>(state.config.portBase);
}
inline uint8_t ReadStatus() {
  return PortInB(static_cast<uint16_t>(PortBase() + 1));
}
inline uint8_t NibbleOf(uint8_t status) {
  return (status >> 3) & 15;
}

}  // namespace

void WriteDataRegister() {
  PortOutW(PortBase(), state.camera.dataShadow);
}

void WriteControlRegister() {
  PortOutW(static_cast<uint16_t>(PortBase() + 2), state.camera.controlShadow);
}

void DataStrobeLow() {
  state.camera.dataShadow &= static_cast<uint8_t>(~kStrobeBit);
  WriteDataRegister();
}

void DataStrobeHigh() {
  state.camera.dataShadow |= kStrobeBit;
  WriteDataRegister();
}

void ControlStrobeOn() {
  state.camera.controlShadow |= kStrobeBit;
  WriteControlRegister();
}

void ControlStrobeOff() {
  state.camera.controlShadow &= static_cast<uint8_t>(~kStrobeBit);
  WriteControlRegister();
}

// Running out of polls is not reported: the caller carries on as if the reply
// had come.
void WaitReply(int level) {
  const uint8_t wanted = level != 0 ? kReplyBit : 0;
  const uint16_t status = static_cast<uint16_t>(PortBase() + 1);
  int counter = kPollBudget;
  uint8_t s = PortInB(status);
  while ((s & kReplyBit) != wanted && counter > 0) {
    counter--;
    s = PortInB(status);
  }
}

void DataHandshake() {
  DataStrobeLow();
  WaitReply(1);
  DataStrobeHigh();
  WaitReply(0);
}

void ControlHandshake() {
  ControlStrobeOn();
  WaitReply(1);
  ControlStrobeOff();
  WaitReply(0);
}

// v + 1 data pulses (so 0 is one pulse), closed by one control pulse.
void SendValue(uint8_t v) {
  state.camera.exchangeByte = v;
  for (int i = 0; i <= v; i++) DataHandshake();
  ControlHandshake();
}

void SendCommand(uint8_t command) {
  SendValue(command);
  ControlHandshake();
}

uint8_t ReadNibble() {
  WaitReply(1);
  ControlStrobeOn();
  uint8_t reading = ReadStatus();
  WaitReply(0);
  ControlStrobeOff();
  state.camera.exchangeByte = NibbleOf(reading);
  return state.camera.exchangeByte;
}

// Six edges, one nibble each, most significant nibble of each sample first.
void ReadPixelPair(uint16_t& first, uint16_t& second) {
  WaitReply(1);
  uint8_t a1 = ReadStatus();
  ControlStrobeOn();
  WaitReply(0);
  uint8_t a2 = ReadStatus();
  ControlStrobeOff();
  WaitReply(1);
  uint8_t a3 = ReadStatus();
  ControlStrobeOn();
  WaitReply(0);
  uint8_t b1 = ReadStatus();
  ControlStrobeOff();
  WaitReply(1);
  uint8_t b2 = ReadStatus();
  ControlStrobeOn();
  WaitReply(0);
  uint8_t b3 = ReadStatus();
  ControlStrobeOff();
  first = static_cast<uint16_t>(NibbleOf(a1) * 256 + NibbleOf(a2) * 16 + NibbleOf(a3));
  second = static_cast<uint16_t>(NibbleOf(b1) * 256 + NibbleOf(b2) * 16 + NibbleOf(b3));
}

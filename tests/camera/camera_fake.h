// A scripted printer port for the camera tests: status reads come from a
// script, a stuck value, or an echo of the strobes (a camera that answers
// every edge at once); every written byte lands in a 64 K register file.
#pragma once

#include <cstdint>
#include <deque>

#include "core/camera_link.h"
#include "ports/ports.h"
#include "support/program_fixture.h"

struct FakePort {
  enum Mode { kStuck, kScript, kEcho } mode = kStuck;
  uint8_t status = 0xFF;       // kStuck: every status read; kScript: once the script is used up
  std::deque<uint8_t> script;  // kScript: status reads in order
  uint8_t bytes[65537] = {};   // last byte written at each address
  uint16_t base = 888;
};

inline FakePort fake;

inline void FakeOutW(uint16_t address, uint16_t value) {
  fake.bytes[address] = static_cast<uint8_t>(value & 0xFF);
  fake.bytes[address + 1] = static_cast<uint8_t>(value >> 8);
}

inline uint8_t FakeInB(uint16_t address) {
  if (address != fake.base + 1) return 0xFF;
  switch (fake.mode) {
    case FakePort::kStuck:
      return fake.status;
    case FakePort::kScript:
      if (fake.script.empty()) return fake.status;
      {
        uint8_t s = fake.script.front();
        fake.script.pop_front();
        return s;
      }
    case FakePort::kEcho: {
      bool active = (fake.bytes[fake.base] & 1) == 0 || (fake.bytes[fake.base + 2] & 1) != 0;
      return static_cast<uint8_t>(active ? 0x80 : 0x00);
    }
  }
  return 0xFF;
}

inline PortBackend FakePortBackend() {
  return PortBackend{"fake", FakeOutW, FakeInB, nullptr};
}

// A headless run whose port is the fake, traced from the start, and a fresh
// camera record for the core to drive.
class FakePortFixture : public ProgramFixture {
 protected:
  void SetUp() override {
    StartRun({.clock = ""});
    link = CameraLink{};
    fake = FakePort{};
    PortInstallBackend(FakePortBackend());
    PortTraceStart();
  }
  void TearDown() override {
    PortTraceStop();
    PortCloseBackend();
    ProgramFixture::TearDown();
  }

  CameraLink link;  // port base 888
};

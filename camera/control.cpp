// Camera control: the reset handshake test, the status exchange run on every
// main-loop pass, and the temperature conversions of both models.
#include <cmath>

#include "camera/camera.h"
#include "core/types.h"
#include "ports/ports.h"

namespace {

constexpr int kResetCycles = 2500;         // handshake cycles the reset may use
constexpr int kResetGood = 100;            // good cycles in a row that mean "connected"
constexpr int kResetPolls = 1000;          // status reads per edge of the reset test
constexpr uint16_t kWarmestReply = 32759;  // largest Tarvo16SC reply the formula takes
constexpr uint8_t kReplyBit = 0x80;

// The formula's value at six-byte real precision, truncated toward zero; the
// result is the low 16 bits of the truncated value, as a 32-bit truncation
// would leave them.
int32_t TruncReal6(double x) {
  return static_cast<int32_t>(std::trunc(Real6Round(x)));
}

// Polls the status register for a level of bit 7, at most kResetPolls reads.
bool ResetPoll(const CameraLink& link, bool level) {
  const uint16_t status = static_cast<uint16_t>(link.portBase + 1);
  for (int i = 0; i < kResetPolls; i++) {
    if (((PortInB(status) & kReplyBit) != 0) == level) return true;
  }
  return false;
}

}  // namespace

// Tarvo16: a byte. Tarvo16SC: 16 bits; set-points so cold that the formula
// falls below 0 (about -121 °C and colder, only reachable from a
// configuration file) ask for the coldest value the camera takes, 0.
uint16_t SetpointToCamera(bool model16, int16_t celsius) {
  if (model16) {
    return static_cast<uint16_t>(TruncReal6((celsius + 17.2548) / 1.3384 + 0.5));
  }
  double x = 32760.0 - std::exp((74.216291 - celsius) / 18.783019);
  if (x < 0) return 0;
  return static_cast<uint16_t>(TruncReal6(x));
}

// Tarvo16SC replies of 32760 and more have no logarithm; they show the warmest
// value the formula gives, that of 32759.
int16_t CameraToTemperature(bool model16, int16_t units) {
  return static_cast<int16_t>(static_cast<int32_t>(std::trunc(CameraToCelsius(model16, units))));
}

// The formula's value at six-byte real precision, before the truncation to
// whole degrees.
double CameraToCelsius(bool model16, int16_t units) {
  if (model16) {
    return Real6Round(1.3384 * units - 17.2548);
  }
  int32_t a = units;
  if (a > kWarmestReply) a = kWarmestReply;
  return Real6Round(74.216291 - 18.783019 * std::log(32760.0 - a));
}

bool CameraReset(CameraLink& link) {
  link.lost = false;
  link.exhaustedWaits = 0;
  int good = 0;
  int budget = kResetCycles;
  while (good < kResetGood && budget > 0) {
    good++;
    budget--;
    DataStrobeLow(link);
    bool up = ResetPoll(link, true);
    DataStrobeHigh(link);
    bool down = ResetPoll(link, false);
    if (!up || !down) good = 0;
    ControlStrobeOn(link);
    up = ResetPoll(link, true);
    ControlStrobeOff(link);
    down = ResetPoll(link, false);
    if (!up || !down) good = 0;
  }
  link.connected = budget > 0;
  return link.connected;
}

bool CameraAnswers(const CameraLink& link) {
  CameraLink probe = link;
  for (int cycle = 0; cycle < kProbeCycles; cycle++) {
    DataStrobeLow(probe);
    bool up = ResetPoll(probe, true);
    DataStrobeHigh(probe);
    bool down = ResetPoll(probe, false);
    if (up && down) return true;
  }
  return false;
}

// The replies are taken into the record only when the camera answered the
// whole exchange; it stops at the first check after the camera is lost.
void CameraExchangeStatus(CameraLink& link, bool binned, int16_t setpointCelsius) {
  SendCommand(link, 5);
  const bool model16 = ReadNibble(link) == 1;
  if (CameraLost(link)) return;
  SendValue(link, 15);
  ReadNibble(link);
  SendValue(link, binned ? 17 : 16);
  SendValue(link, 5);
  SendValue(link, binned ? 41 : 90);
  if (CameraLost(link)) return;
  SendValue(link, 6);
  uint16_t u = SetpointToCamera(model16, setpointCelsius);
  if (!model16) SendValue(link, static_cast<uint8_t>(u >> 8));
  SendValue(link, static_cast<uint8_t>(u & 0xFF));
  if (CameraLost(link)) return;
  uint16_t a;
  if (model16) {
    uint16_t q1 = ReadNibble(link);
    uint16_t q2 = ReadNibble(link);
    a = static_cast<uint16_t>(q1 * 16 + q2);
  } else {
    uint16_t q1 = ReadNibble(link);
    uint16_t q2 = ReadNibble(link);
    uint16_t q3 = ReadNibble(link);
    uint16_t q4 = ReadNibble(link);
    a = static_cast<uint16_t>((q1 * 16 + q2) * 256 + q3 * 16 + q4);
  }
  if (CameraLost(link)) return;
  link.modelFlag = model16;
  link.temperatureReply = a;
  link.actualTemperature = CameraToTemperature(model16, static_cast<int16_t>(a));
}

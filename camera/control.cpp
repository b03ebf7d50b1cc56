// Camera control: the reset handshake test, the status exchange run on every
// main-loop pass, the temperature conversions of both models, the cooling
// panel, the model line and the link-lost warning.
#include <cmath>

#include "camera/camera.h"
#include "core/core.h"
#include "core/state.h"
#include "core/variant.h"
#include "ports/ports.h"
#include "ui/ui.h"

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
bool ResetPoll(bool level) {
  const uint16_t status = static_cast<uint16_t>(state.config.portBase + 1);
  for (int i = 0; i < kResetPolls; i++) {
    if (((PortInB(status) & kReplyBit) != 0) == level) return true;
  }
  return false;
}

void DrawModelText() {
  SetColor(0);
  OutTextXY(14, 449, state.camera.modelFlag ? Cp("Kamera Tarvo16") : Cp("Kamera Tarvo16SC"));
}

void HorizontalLines(int x1, int x2, int y1, int y2) {
  for (int y = y1; y <= y2; y++) Line(x1, y, x2, y);
}

}  // namespace

// Tarvo16: a byte. Tarvo16SC: 16 bits; set-points so cold that the formula
// falls below 0 (about -121 °C and colder, only reachable from a
// configuration file) ask for the coldest value the camera takes, 0.
uint16_t SetpointToCamera(int16_t celsius) {
  if (state.camera.modelFlag) {
    return static_cast<uint16_t>(TruncReal6((celsius + 17.2548) / 1.3384 + 0.5));
  }
  double x = 32760.0 - std::exp((74.216291 - celsius) / 18.783019);
  if (x < 0) return 0;
  return static_cast<uint16_t>(TruncReal6(x));
}

// Tarvo16SC replies of 32760 and more have no logarithm; they show the warmest
// value the formula gives, that of 32759.
int16_t CameraToTemperature(int16_t units) {
  if (state.camera.modelFlag) {
    return static_cast<int16_t>(TruncReal6(1.3384 * units - 17.2548));
  }
  int32_t a = units;
  if (a > kWarmestReply) a = kWarmestReply;
  return static_cast<int16_t>(TruncReal6(74.216291 - 18.783019 * std::log(32760.0 - a)));
}

void DrawModelLine(const std::string& cp437) {
  SetColor(14);
  HorizontalLines(10, 200, 448, 456);
  SetTextStyle(0, 0, 1);
  if (cp437.empty()) return;
  SetColor(0);
  OutTextXY(14, 449, cp437);
}

void ShowLinkLostBox() {
  HidePointer();
  BoxSave save = OpenBox(250, 200, 302, 122, 'D');
  SetColor(0);
  OutTextXY(275, 210, Cp("        A C H T U N G:"));
  OutTextXY(275, 230, Cp("Die Verbindung zur Kamera ist"));
  OutTextXY(275, 245, Cp("zur Zeit unterbrochen!"));
  OutTextXY(275, 260, Cp("Anschlußkabel und Portzuordnung"));
  OutTextXY(275, 275, Cp("sollten überprüft werden."));
  OutTextXY(275, 305, Cp("Weiter mit beliebiger Taste..."));
  ShowPointer();
  WaitForKeyOrClick();
  ConsumeKeystroke();
  HidePointer();
  CloseBox(250, 200, 302, 122, save, 'D');
  ShowPointer();
}

void ResetCamera(bool& connected) {
  HidePointer();
  DrawModelLine(Cp("Reset der Kamera..."));
  int good = 0;
  int budget = kResetCycles;
  while (good < kResetGood && budget > 0) {
    good++;
    budget--;
    DataStrobeLow();
    bool up = ResetPoll(true);
    DataStrobeHigh();
    bool down = ResetPoll(false);
    if (!up || !down) good = 0;
    ControlStrobeOn();
    up = ResetPoll(true);
    ControlStrobeOff();
    down = ResetPoll(false);
    if (!up || !down) good = 0;
  }
  connected = budget > 0;
  DrawModelLine(std::string());
  if (connected) {
    DrawModelText();
  } else {
    Beep();
    SetColor(0);
    OutTextXY(14, 449, Cp("Keine Kameraverbindung!"));
    ShowLinkLostBox();
  }
  ShowPointer();
}

void PollCameraStatus() {
  CameraState& cam = state.camera;
  SendCommand(5);
  cam.modelFlag = ReadNibble() == 1;
  SendValue(15);
  ReadNibble();
  SendValue(state.config.binningOn ? 17 : 16);
  SendValue(5);
  SendValue(state.config.binningOn ? 41 : 90);
  SendValue(6);
  uint16_t u = SetpointToCamera(state.config.coolingSetpoint);
  if (!cam.modelFlag) SendValue(static_cast<uint8_t>(u >> 8));
  SendValue(static_cast<uint8_t>(u & 0xFF));
  uint16_t a;
  if (cam.modelFlag) {
    uint16_t q1 = ReadNibble();
    uint16_t q2 = ReadNibble();
    a = static_cast<uint16_t>(q1 * 16 + q2);
  } else {
    uint16_t q1 = ReadNibble();
    uint16_t q2 = ReadNibble();
    uint16_t q3 = ReadNibble();
    uint16_t q4 = ReadNibble();
    a = static_cast<uint16_t>((q1 * 16 + q2) * 256 + q3 * 16 + q4);
  }
  cam.actualTemperature = CameraToTemperature(static_cast<int16_t>(a));
  // The pointer may rest over the panel or the model line: drawing under a
  // drawn pointer would leave its saved background stale.
  HidePointer();
  DrawCoolingPanel(cam.actualTemperature, state.config.coolingSetpoint);
  DrawModelLine(cam.modelFlag ? Cp("Kamera Tarvo16") : Cp("Kamera Tarvo16SC"));
  ShowPointer();
}

void DrawCoolingPanel(int16_t actual, int16_t setpoint) {
  SetColor(8);
  HorizontalLines(12, 49, 321, 329);
  SetColor(7);
  HorizontalLines(12, 49, 341, 349);
  SetColor(15);
  OutTextXY(13, 321, FormatInt(setpoint, 3));
  SetColor(8);
  OutTextXY(13, 341, FormatInt(actual, 3));
  bool on = actual > setpoint;
  SetColor(on ? 8 : 15);
  HorizontalLines(11, 108, 380, 390);
  if (on) {
    SetColor(variant.coolingOnColour);
    OutTextXY(13, 381, Cp("Kühlung ein"));
  } else {
    SetColor(variant.coolingOffColour);
    OutTextXY(13, 381, Cp("Kühlung aus"));
  }
}

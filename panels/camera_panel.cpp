// The camera's screen code: the cooling panel, the model line and the
// link-lost warning, drawn around the camera core's reset and status exchange,
// and the program's answer when the core has found the camera lost.
#include <string>

#include "camera/camera.h"
#include "core/core.h"
#include "core/state.h"
#include "core/variant.h"
#include "panels/panels.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace {

std::string ModelText() {
  return state.camera.link.modelFlag ? Cp("Kamera Tarvo16") : Cp("Kamera Tarvo16SC");
}

void HorizontalLines(int x1, int x2, int y1, int y2) {
  for (int y = y1; y <= y2; y++) Line(x1, y, x2, y);
}

// The beep, "Keine Kameraverbindung!" on the cleared model line, the box.
void ShowNoCamera() {
  Beep();
  SetColor(0);
  OutTextXY(14, 449, Cp("Keine Kameraverbindung!"));
  ShowLinkLostBox();
}

}  // namespace

void DrawModelLine(const std::string& cp437) {
  SetColor(14);
  HorizontalLines(10, 200, 448, 456);
  SetTextStyle(0, 0, 1);
  if (cp437.empty()) return;
  SetColor(0);
  OutTextXY(14, 449, cp437);
}

void ShowLinkLostBox() {
  ShowWarningBox('D', 0,
                 {Cp("Die Verbindung zur Kamera ist"), Cp("zur Zeit unterbrochen!"),
                  Cp("Anschlußkabel und Portzuordnung"), Cp("sollten überprüft werden.")},
                 WarningBeep::kNone);
}

void ResetCamera() {
  HidePointer();
  DrawModelLine(Cp("Reset der Kamera..."));
  const bool connected = CameraReset(state.camera.link);
  DrawModelLine(connected ? ModelText() : std::string());
  if (!connected) ShowNoCamera();
  ShowPointer();
}

bool NoticeCameraLost() {
  CameraLink& link = state.camera.link;
  if (!CameraLost(link)) return false;
  if (link.connected) {
    link.connected = false;
    HidePointer();
    DrawModelLine(std::string());
    ShowNoCamera();
    ShowPointer();
  }
  return true;
}

void PollCameraStatus() {
  CameraLink& link = state.camera.link;
  CameraExchangeStatus(link, state.config.binningOn, state.config.coolingSetpoint);
  if (NoticeCameraLost()) return;
  // The pointer may rest over the panel or the model line: drawing under a
  // drawn pointer would leave its saved background stale.
  HidePointer();
  DrawCoolingPanel(link.actualTemperature, state.config.coolingSetpoint);
  DrawModelLine(ModelText());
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

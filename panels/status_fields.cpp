// The fields of the bottom status area: resolution, port and scaling fields,
// the calibration indicators and the integration-time caption.
#include <string>

#include "core/core.h"
#include "core/state.h"
#include "panels/panels.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace {

// One horizontal line per row from y1 to y2, x1..x2.
void FillBar(int x1, int y1, int x2, int y2, int colour) {
  // Both corners are inclusive, and y1 greater than y2 draws nothing. The colour stays set
  // afterwards, which is why WriteText sets its own.
  SetColor(colour);
  for (int y = y1; y <= y2; ++y) Line(x1, y, x2, y);
}

void WriteText(int x, int y, int colour, const std::string& cp437) {
  SetColor(colour);
  OutTextXY(x, y, cp437);
}

}  // namespace

void DrawResolutionField() {
  const int maxY = state.shell.screenMaxY;
  HidePointer();
  // The bar wipes the previous text, since OutTextXY paints only the glyph pixels. With screenMaxY
  // at 479 it covers rows 465 to 475 and the text rows 467 to 474.
  FillBar(10, maxY - 14, 100, maxY - 4, 15);
  SetTextStyle(0, 0, 1);
  WriteText(13, maxY - 12, 0, Cp(state.config.binningOn ? "320 x 290" : "712 x 290"));
  ShowPointer();
}

void DrawPortField() {
  const int maxY = state.shell.screenMaxY;
  HidePointer();
  FillBar(120, maxY - 14, 160, maxY - 4, 15);
  int index = state.config.portIndex;
  // An index outside 0 to 2 leaves the bar empty; within it the digit is the index itself, so 1
  // shows as LPT1.
  if (index >= 0 && index <= 2) {
    SetTextStyle(0, 0, 1);
    WriteText(122, maxY - 12, 0, Cp("LPT") + std::string(1, static_cast<char>('0' + index)));
  }
  ShowPointer();
}

void DrawScalingField() {
  const int maxY = state.shell.screenMaxY;
  HidePointer();
  FillBar(180, maxY - 14, 258, maxY - 4, 15);
  SetTextStyle(0, 0, 1);
  WriteText(182, maxY - 12, 0, Cp(state.config.dynamicScaling ? "Dynamisch" : " Linear"));
  ShowPointer();
}

void DrawCalibrationIndicators() {
  const int maxY = state.shell.screenMaxY;
  HidePointer();
  // Clears both places first, so an indicator that was switched off disappears.
  FillBar(10, maxY - 65, 270, maxY - 57, 1);
  SetTextStyle(0, 0, 1);
  if (state.config.darkFrameOn) {
    FillBar(10, maxY - 65, 100, maxY - 57, 15);
    WriteText(10, maxY - 64, 0, Cp("Dark Frame"));
  }
  if (state.config.flatFieldOn) {
    FillBar(110, maxY - 65, 200, maxY - 57, 15);
    WriteText(110, maxY - 64, 0, Cp("Flat Field"));
  }
  ShowPointer();
}

void DrawIntegrationCaption(int x) {
  const int maxY = state.shell.screenMaxY;
  FillBar(10, maxY - 51, 270, maxY - 43, 14);
  SetTextStyle(0, 0, 1);
  // Only the text moves with x; the bar stays put. With nine characters from FormatReal the text
  // has 32 characters, or 256 pixels, so it stays on the bar for x from 10 to 15.
  WriteText(
      x, maxY - 50, 0,
      Cp("Integrationszeit: ") + FormatReal(state.config.integrationTime, 9, 3) + Cp(" Sek."));
}

// Guide buttons: the four arrow buttons at the top left of the main screen and
// the guide outputs they switch.
//
// Guide outputs: data-register bits 1..4 (connector pins 3..6), active low.
// The camera protocol uses only bit 0 of the data register and keeps bits 1..7
// at 1, so a guide line is "on" while its bit is 0; a press or release changes
// the bit in dataShadow and writes the data register at once. The control
// register has only three free output lines (bits 1..3), and its bits 4 and 5
// would enable the port interrupt or turn the data lines into inputs, which
// would cut the data strobe while a status exchange runs during a press.
#include "camera/camera.h"
#include "core/state.h"
#include "ui/ui.h"

namespace {

constexpr uint8_t kGuideUpBit = 0x02;     // D1, pin 3
constexpr uint8_t kGuideDownBit = 0x04;   // D2, pin 4
constexpr uint8_t kGuideLeftBit = 0x08;   // D3, pin 5
constexpr uint8_t kGuideRightBit = 0x10;  // D4, pin 6

constexpr uint8_t kArrowUp = 24;
constexpr uint8_t kArrowDown = 25;

void SwitchGuideOutput(uint8_t bit, bool on) {
  if (on) {
    state.camera.dataShadow &= static_cast<uint8_t>(~bit);
  } else {
    state.camera.dataShadow |= bit;
  }
  WriteDataRegister();
}

}  // namespace

void DrawGuideButton(int x, int y, uint8_t character, bool on) {
  HidePointer();
  SetColor(on ? 2 : 7);
  for (int row = y; row <= y + 11; row++) Line(x, row, x + 15, row);
  SetColor(0);
  Line(x + 1, y + 12, x + 16, y + 12);
  Line(x + 2, y + 13, x + 17, y + 13);
  Line(x + 3, y + 14, x + 18, y + 14);
  Line(x + 16, y, x + 16, y + 12);
  Line(x + 17, y + 1, x + 17, y + 13);
  Line(x + 18, y + 2, x + 18, y + 14);
  SetTextStyle(0, 0, 1);
  SetColor(0);
  OutTextXY(x + 4, y + 3, std::string(1, static_cast<char>(character)));
  ShowPointer();
}

void PressGuideUp() {
  DrawGuideButton(30, 10, kArrowUp, true);
  state.camera.guideUp = true;
  SwitchGuideOutput(kGuideUpBit, true);
}

void PressGuideDown() {
  DrawGuideButton(30, 40, kArrowDown, true);
  state.camera.guideDown = true;
  SwitchGuideOutput(kGuideDownBit, true);
}

void PressGuideLeft() {
  DrawGuideButton(10, 25, state.camera.guideLeftChar, true);
  state.camera.guideLeft = true;
  SwitchGuideOutput(kGuideLeftBit, true);
}

void PressGuideRight() {
  DrawGuideButton(50, 25, state.camera.guideRightChar, true);
  state.camera.guideRight = true;
  SwitchGuideOutput(kGuideRightBit, true);
}

void ReleaseGuideUp() {
  DrawGuideButton(30, 10, kArrowUp, false);
  state.camera.guideUp = false;
  SwitchGuideOutput(kGuideUpBit, false);
}

void ReleaseGuideDown() {
  DrawGuideButton(30, 40, kArrowDown, false);
  state.camera.guideDown = false;
  SwitchGuideOutput(kGuideDownBit, false);
}

void ReleaseGuideLeft() {
  DrawGuideButton(10, 25, state.camera.guideLeftChar, false);
  state.camera.guideLeft = false;
  SwitchGuideOutput(kGuideLeftBit, false);
}

void ReleaseGuideRight() {
  DrawGuideButton(50, 25, state.camera.guideRightChar, false);
  state.camera.guideRight = false;
  SwitchGuideOutput(kGuideRightBit, false);
}

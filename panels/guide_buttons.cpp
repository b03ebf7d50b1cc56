// Guide buttons: the four arrow buttons at the top left of the main screen.
// A press or release draws the button and then switches its guide output
// through the camera core.
#include <string>

#include "camera/camera.h"
#include "core/state.h"
#include "panels/panels.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace {

constexpr uint8_t kArrowUp = 24;
constexpr uint8_t kArrowDown = 25;

}  // namespace

// The face is an opaque bar of 16 by 12 pixels, so a redraw in the other state needs no erasing
// first. The black lines below and to the right each shift one pixel further, giving a slanted
// shadow three pixels deep: a button at (30, 10) covers columns 30 to 48 and rows 10 to 24.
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
  // The 8-pixel glyph starts 4 pixels in, which centres it across the 16-pixel face.
  OutTextXY(x + 4, y + 3, std::string(1, static_cast<char>(character)));
  ShowPointer();
}

// Nothing here ends the output again, so a press needs its matching release call, which passes
// false for the same output.
void PressGuideUp() {
  DrawGuideButton(30, 10, kArrowUp, true);
  SetGuideOutput(state.camera.link, GuideOutput::kUp, true);
}

void PressGuideDown() {
  DrawGuideButton(30, 40, kArrowDown, true);
  SetGuideOutput(state.camera.link, GuideOutput::kDown, true);
}

void PressGuideLeft() {
  // The characters for left and right come from the camera state, unlike the fixed codes for up
  // and down.
  DrawGuideButton(10, 25, state.camera.guideLeftChar, true);
  SetGuideOutput(state.camera.link, GuideOutput::kLeft, true);
}

void PressGuideRight() {
  DrawGuideButton(50, 25, state.camera.guideRightChar, true);
  SetGuideOutput(state.camera.link, GuideOutput::kRight, true);
}

void ReleaseGuideUp() {
  DrawGuideButton(30, 10, kArrowUp, false);
  SetGuideOutput(state.camera.link, GuideOutput::kUp, false);
}

void ReleaseGuideDown() {
  DrawGuideButton(30, 40, kArrowDown, false);
  SetGuideOutput(state.camera.link, GuideOutput::kDown, false);
}

void ReleaseGuideLeft() {
  DrawGuideButton(10, 25, state.camera.guideLeftChar, false);
  SetGuideOutput(state.camera.link, GuideOutput::kLeft, false);
}

void ReleaseGuideRight() {
  DrawGuideButton(50, 25, state.camera.guideRightChar, false);
  SetGuideOutput(state.camera.link, GuideOutput::kRight, false);
}

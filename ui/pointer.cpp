// Mouse pointer: polling the mouse driver, the left-button hold-off, the
// 8 x 8 arrow that the 256-colour builds draw themselves (with the screen
// square beneath it saved on the heap), the driver-drawn pointer of the
// 16-colour build, hit tests for clickable rectangles and the heap
// allocation that stops the program when memory has run out.
#include "core/core.h"
#include "core/state.h"
#include "core/variant.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace {

constexpr uint16_t kPointerMaxX = 631;  // keeps the 8 x 8 square on screen
constexpr uint16_t kPointerMaxY = 471;
constexpr uint16_t kPointerBackgroundBytes = 68;  // 8 x 8 pixels + 4-byte header
constexpr int kHoldOffMs = 500;                   // delay after each left press

// The arrow, row by row: '4' and '2' are palette indices, '.' leaves the
// screen pixel as it is. (0, 0) is the hot spot.
constexpr const char* kArrowShape[8] = {
    "44444...",  //
    "42224...",  //
    "4224....",  //
    "42424...",  //
    "44.424..",  //
    "....424.",  //
    ".....424",  //
    "......42",  //
};

// Stop when the pointer unit cannot get heap memory: its own text, shorter
// than the start-up stop; the program ends with exit code 0.
[[noreturn]] void PointerHeapShortageStop(char subCode) {
  StopForHeapShortage(subCode, -1, "KORVEX 256");
}

// Draws the arrow at the drawn position: the colour-4 outline first, then
// the colour-2 fill.
void DrawArrow() {
  PointerState& p = state.pointer;
  for (char colour : {'4', '2'}) {
    for (int row = 0; row < 8; ++row) {
      for (int col = 0; col < 8; ++col) {
        if (kArrowShape[row][col] == colour) PutPixel(p.drawnX + col, p.drawnY + row, colour - '0');
      }
    }
  }
}

// Puts the saved square back and releases its heap block.
void RestorePointerBackground() {
  PointerState& p = state.pointer;
  PutImage(p.drawnX, p.drawnY, p.pointerBackground, kCopyPut);
  HeapFreeMem(p.pointerBackground, kPointerBackgroundBytes);
  p.pointerBackground = nullptr;
  p.pointerDrawn = false;
}

}  // namespace

bool ButtonBit(int k, uint8_t b) {
  if (k < 0 || k > 7) return false;
  return ((b >> k) & 1) != 0;
}

void AllocOrStop(uint8_t*& block, uint16_t size, char subCode) {
  if (static_cast<int32_t>(size) > HeapMemAvail()) PointerHeapShortageStop(subCode);
  block = static_cast<uint8_t*>(HeapGetMem(size));
  // The budget said yes but the heap could not deliver: the same stop.
  if (block == nullptr) PointerHeapShortageStop(subCode);
}

void PollMouse() {
  PointerState& p = state.pointer;
  p.leftButton = false;
  p.rightButton = false;
  if (!p.mousePresent) return;
  uint16_t buttons = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  MouseGetState(buttons, x, y);
  p.leftButton = ButtonBit(0, static_cast<uint8_t>(buttons & 0xFF));
  p.rightButton = ButtonBit(1, static_cast<uint8_t>(buttons & 0xFF));
  p.pointerX = x > kPointerMaxX ? kPointerMaxX : x;
  p.pointerY = y > kPointerMaxY ? kPointerMaxY : y;
}

bool InitPointer() {
  PointerState& p = state.pointer;
  bool present = MouseReset() != 0;
  p.mousePresent = present;
  if (variant.driverPointer) {
    p.pointerHidden = true;
  } else {
    p.pointerDrawn = false;
    p.pointerPending = true;
  }
  if (present) {
    MouseSetRangeX(0, 639);
    MouseSetRangeY(0, 479);
  }
  PollMouse();
  return present;
}

void UpdatePointer() {
  PointerState& p = state.pointer;
  if (variant.driverPointer) {
    if (p.mousePresent && p.pointerHidden) ShowPointer();
    PollMouse();
    return;
  }
  if (!p.mousePresent) return;
  PollMouse();
  if (p.leftButton) {
    // Hold-off: a press is reported once per half second, and a short click
    // that ended one wait loop is not seen by the next one.
    Delay(kHoldOffMs);
    PollMouse();
    p.leftButton = true;
  }
  if (p.pointerDrawn && p.pointerX == p.drawnX && p.pointerY == p.drawnY) return;
  if (p.pointerDrawn) RestorePointerBackground();
  p.drawnX = p.pointerX;
  p.drawnY = p.pointerY;
  AllocOrStop(p.pointerBackground, kPointerBackgroundBytes, '#');
  GetImage(p.drawnX, p.drawnY, p.drawnX + 7, p.drawnY + 7, p.pointerBackground);
  p.pointerDrawn = true;
  DrawArrow();
  p.pointerPending = false;
}

void ShowPointer() {
  PointerState& p = state.pointer;
  if (!p.mousePresent) return;
  PollMouse();
  if (variant.driverPointer) {
    if (p.pointerHidden) {
      MouseShow();
      p.pointerHidden = false;
    }
    return;
  }
  if (p.pointerPending) {
    p.drawnX = p.pointerX;
    p.drawnY = p.pointerY;
    p.pointerDrawn = false;
    UpdatePointer();
  }
}

void HidePointer() {
  PointerState& p = state.pointer;
  if (variant.driverPointer) {
    if (p.mousePresent && !p.pointerHidden) {
      MouseHide();
      p.pointerHidden = true;
    }
    return;
  }
  if (p.mousePresent && !p.pointerPending && p.pointerDrawn) RestorePointerBackground();
}

bool ClickInRect(int x1, int y1, int x2, int y2) {
  PointerState& p = state.pointer;
  if (variant.driverPointer) {
    if (p.pointerHidden) return false;
    PollMouse();
    if (!p.leftButton) return false;
  } else {
    if (p.pointerPending) return false;
    PollMouse();
    if (!p.leftButton && !p.rightButton) return false;
  }
  p.leftButton = false;
  // The position is unsigned and the bounds signed: a negative bound admits
  // every position on its side.
  int x = p.pointerX;
  int y = p.pointerY;
  return x1 <= x && x <= x2 && y1 <= y && y <= y2;
}

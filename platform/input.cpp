// Keyboard and mouse driver services. Keys arrive as DOS codes (extended keys
// as 0 and the scan code) from the script or the window; the mouse driver
// keeps position, buttons, ranges and the show/hide level of its pointer.
#include <algorithm>

#include "platform/host.h"
#include "platform/platform.h"

// -------------------------------------------------------------- keyboard --

bool KeyPressed() {
  // Polling first lets a key that is due now reach the queue before it is looked at. The key stays
  // there for ReadKey.
  HostPoll();
  bool waiting = !host.keys.empty();
  if (waiting) {
    HostBusy();
  } else {
    HostIdle();
  }
  return waiting;
}

uint8_t ReadKey() {
  // Marks the loop as a wait, so its empty polls may sleep in real time.
  WaitScope waiting;
  while (host.keys.empty()) {
    // Tested only while the queue is empty, so keys already waiting are delivered before the
    // substitute Esc.
    if (HostQuitRequested()) return 27;
    HostPoll();
    if (host.keys.empty()) HostIdle();
  }
  HostBusy();
  uint8_t code = host.keys.front();
  host.keys.pop_front();
  return code;
}

// ----------------------------------------------------------------- mouse --

namespace {

void ClampMouse() {
  host.mouseX = std::clamp(host.mouseX, host.mouseMinX, host.mouseMaxX);
  host.mouseY = std::clamp(host.mouseY, host.mouseMinY, host.mouseMaxY);
}

}  // namespace

int MouseReset() {
  if (host.settings.noMouse) return 0;
  host.mouseReady = true;
  host.mouseButtons = 0;
  host.mouseX = 320;
  host.mouseY = 240;
  host.mouseMinX = 0;
  host.mouseMaxX = 639;
  host.mouseMinY = 0;
  host.mouseMaxY = 479;
  host.cursorLevel = -1;
  host.frontEnd.pointerChanged();
  return 2;
}

void MouseShow() {
  if (host.settings.noMouse) return;
  // The level never rises above 0, but hides add up: after two hides from 0 it is -2, and two
  // shows are needed.
  if (host.cursorLevel < 0) ++host.cursorLevel;
  host.frontEnd.pointerChanged();
}

void MouseHide() {
  if (host.settings.noMouse) return;
  --host.cursorLevel;
  host.frontEnd.pointerChanged();
}

void MouseGetState(uint16_t& buttons, uint16_t& x, uint16_t& y) {
  HostPoll();
  if (host.settings.noMouse) {
    buttons = x = y = 0;
    HostIdle();
    return;
  }
  ClampMouse();
  buttons = host.mouseButtons;
  x = uint16_t(host.mouseX);
  y = uint16_t(host.mouseY);
  // With x and y below 4096 the three fields do not overlap, so any movement or button change
  // alters the value. A held button counts as activity even without movement.
  uint32_t seen = uint32_t(buttons) << 24 ^ uint32_t(x) << 12 ^ uint32_t(y);
  if (seen != host.mouseLastSeen || buttons != 0) {
    HostBusy();
  } else {
    HostIdle();
  }
  host.mouseLastSeen = seen;
}

void MouseSetRangeX(int minX, int maxX) {
  // std::clamp requires the lower bound not to exceed the upper one.
  if (minX > maxX) std::swap(minX, maxX);
  host.mouseMinX = minX;
  host.mouseMaxX = maxX;
  ClampMouse();
}

void MouseSetRangeY(int minY, int maxY) {
  if (minY > maxY) std::swap(minY, maxY);
  host.mouseMinY = minY;
  host.mouseMaxY = maxY;
  // Pulls the pointer into the new range at once, without waiting for the next MouseGetState.
  ClampMouse();
}

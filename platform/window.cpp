// Window backend placeholder until the SDL2 window lands: no display.
#include "platform/host.h"

bool WindowCanOpen() {
  return false;
}
bool WindowOpen() {
  return false;
}
void WindowClose() {}
void WindowPump() {}
void WindowSleep(int) {}
void WindowSound(int) {}
void WindowCursorChanged() {}

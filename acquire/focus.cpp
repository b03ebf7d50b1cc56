// Focus mode: one full exposure after the other until a key or the left
// mouse button stops it between two pictures.
#include "acquire/acquire.h"
#include "core/core.h"
#include "core/state.h"
#include "panels/panels.h"
#include "platform/platform.h"
#include "ui/ui.h"

void FocusMode() {
  if (!state.camera.link.connected) {
    Beep();
    return;
  }
  HidePointer();
  BoxSave box = OpenBox(10, 70, 182, 32, 'F');
  SetColor(15);
  OutTextXY(12, 76, Cp("Fokussieren beenden"));
  OutTextXY(12, 86, Cp("mit beliebiger Taste"));
  ShowPointer();
  // The exposure consumes keys while it waits; a key that arrives later, during
  // the readout, the corrections or the display, is still waiting here.
  do {
    UpdatePointer();
    UpdateClockPanel();
    ExposeImage();
    UpdateClockPanel();
  } while (!KeyPressed() && !state.pointer.leftButton);
  ConsumeKeystroke();
  HidePointer();
  CloseBox(10, 70, 182, 32, box, 'F');
  ShowPointer();
}

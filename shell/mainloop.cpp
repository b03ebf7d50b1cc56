// The main loop: one pass about ten times a second, turning one key or the
// mouse into a menu command; and the menu table that key, Enter and mouse
// dispatch share.
#include "acquire/acquire.h"
#include "core/state.h"
#include "display/display.h"
#include "panels/panels.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "ui/ui.h"

namespace {

void SaveCommand() {
  SaveImage(state.shell.fileName);
}
void DarkFrameCommand() {
  CalibrationMenu(CalibrationKind::DarkFrame);
}
void FlatFieldCommand() {
  CalibrationMenu(CalibrationKind::FlatField);
}
void ExitCommand() {
  state.shell.quitRequested = true;
}

struct MenuEntry {
  char hotKey;
  void (*command)();
};

// Entries 1..16 (index 0..15).
constexpr MenuEntry kMenu[kMenuEntries] = {
    {'U', RecordSeries},     {'B', ExposeImage},      {'F', FocusMode},
    {'K', SetpointDialog},   {'S', SaveCommand},      {'I', IntegrationTimeDialog},
    {'A', ResolutionDialog}, {'P', PortDialog},       {'Z', ToggleZoom},
    {'E', SiteDialog},       {'D', DarkFrameCommand}, {'T', FlatFieldCommand},
    {'G', ScalingDialog},    {'M', CommentDialog},    {'V', DirectoryDialog},
    {'X', ExitCommand},
};

uint8_t UpCase(uint8_t k) {
  return (k >= 'a' && k <= 'z') ? static_cast<uint8_t>(k - 32) : k;
}

void DiscardWaitingKeys() {
  while (KeyPressed()) ReadKey();
}

// Menu entry k's bar, shadow columns included: x 130..285.
bool ClickOnEntry(int k) {
  const int y = 75 + 17 * (k - 1);
  return ClickInRect(130, y, 285, y + 10);
}

void HandleKey() {
  const uint8_t k = UpCase(ReadKey());
  if (k == 0) {
    const uint8_t scan = UpCase(ReadKey());
    if (scan == 72) {
      state.shell.menuItem = static_cast<int16_t>(state.shell.menuItem - 1);
      if (state.shell.menuItem == 0) state.shell.menuItem = kMenuEntries;
    } else if (scan == 80) {
      state.shell.menuItem = static_cast<int16_t>(state.shell.menuItem + 1);
      if (state.shell.menuItem == kMenuEntries + 1) state.shell.menuItem = 1;
    }
    DiscardWaitingKeys();
  } else if (k == 13) {
    DispatchMenuEntry(state.shell.menuItem);
    DiscardWaitingKeys();
  } else {
    for (int entry = 1; entry <= kMenuEntries; ++entry) {
      if (kMenu[entry - 1].hotKey == static_cast<char>(k)) {
        state.shell.menuItem = static_cast<int16_t>(entry);
        kMenu[entry - 1].command();
        break;
      }
    }
  }
  // A key typed while the command ran is dropped (one keystroke: an extended
  // key goes whole, so its scan code never arrives as a hot key).
  if (KeyPressed()) {
    ConsumeKeystroke();
    Delay(100);
  }
}

void RunEntryOnClick(int k) {
  if (ClickOnEntry(k)) {
    state.shell.menuItem = static_cast<int16_t>(k);
    kMenu[k - 1].command();
  }
}

void HandleMouse() {
  if (ClickInRect(30, 10, 46, 20)) PressGuideUp();
  if (ClickInRect(30, 40, 46, 50)) PressGuideDown();
  if (ClickInRect(10, 25, 26, 35)) PressGuideLeft();
  if (ClickInRect(50, 25, 66, 35)) PressGuideRight();
  for (int k = 1; k <= 9; ++k) RunEntryOnClick(k);
  if (ClickInRect(311, 151, 630, 441)) {
    state.shell.menuItem = 9;
    ToggleZoom();
  }
  for (int k = 10; k <= kMenuEntries; ++k) RunEntryOnClick(k);
}

}  // namespace

void DispatchMenuEntry(int n) {
  if (n >= 1 && n <= kMenuEntries) kMenu[n - 1].command();
}

void MainLoop() {
  for (;;) {
    UpdateClockPanel();
    UpdatePointer();
    int16_t base = 0;
    if (PortBaseFor(state.config.portIndex, base)) SetPortBase(base);
    if (state.camera.link.connected) PollCameraStatus();
    UpdatePointer();
    DrawMenuPanel();
    state.shell.quitRequested = false;
    if (state.camera.link.guideRight) ReleaseGuideRight();
    if (state.camera.link.guideLeft) ReleaseGuideLeft();
    if (state.camera.link.guideUp) ReleaseGuideUp();
    if (state.camera.link.guideDown) ReleaseGuideDown();
    Delay(100);
    if (KeyPressed()) {
      HandleKey();
    } else if (state.pointer.leftButton) {
      HandleMouse();
    }
    // A closed window or a termination signal ends the program like Exit.
    if (HostQuitRequested()) state.shell.quitRequested = true;
    if (state.shell.quitRequested) return;
  }
}

// Main screen: the fixed frame drawn once at start-up (background, frames,
// title, version, guide buttons, image and clock windows, free-memory line,
// cooling labels) and the menu panel of sixteen selector bars.
#include "core/state.h"
#include "panels/panels.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "ui/ui.h"

namespace {

// The same in every build.
const char* const kProgramVersion = "3.40";
const char* const kProgramDate = "03.06.98";

constexpr int kMenuX = 130;
constexpr int kMenuY = 75;
constexpr int kMenuStep = 17;

struct MenuEntry {
  const char* caption;  // UTF-8
  int hotPosition;      // 1-based
};

// Entry 9 is chosen by the zoom state.
const MenuEntry kMenu[kMenuEntries] = {
    {"Aufnahmeserie", 2}, {"Belichten", 1},        {"Fokussieren", 1}, {"Kühlung", 1},
    {"Speichern", 1},     {"Integrationszeit", 1}, {"Auflösung", 1},   {"Port auswählen", 1},
    {"Zoom ein", 1},      {"Einstellungen", 1},    {"Dark Frame", 1},  {"Flat Field", 4},
    {"Scaling", 7},       {"Bemerkung ändern", 3}, {"Verzeichnis", 1}, {"Exit", 2},
};

// One horizontal line per row from y1 to y2, x1..x2.
void FillBar(int x1, int y1, int x2, int y2, int colour) {
  SetColor(colour);
  for (int y = y1; y <= y2; ++y) Line(x1, y, x2, y);
}

void WriteText(int x, int y, int colour, const std::string& cp437) {
  SetColor(colour);
  OutTextXY(x, y, cp437);
}

// A size-2 heading: three dark copies stepped down and right, then the
// bright text on top.
void WriteEmbossed(int x, int y, const std::string& cp437) {
  for (int d = 2; d <= 4; ++d) WriteText(x + d, y + d, 0, cp437);
  WriteText(x, y, 12, cp437);
}

}  // namespace

void DrawTitlePanel() {
  const int32_t freeBytes = HeapMemAvail();
  const int maxX = state.shell.screenMaxX;
  const int maxY = state.shell.screenMaxY;

  FillBar(0, 0, maxX, maxY, 1);

  SetColor(8);
  Rectangle(0, 0, maxX, maxY);
  Rectangle(2, 2, maxX - 2, maxY - 2);
  SetColor(9);
  Rectangle(1, 1, maxX - 1, maxY - 1);

  SetTextStyle(0, 0, 2);
  WriteEmbossed(140, 10, Cp("T  a  r  v  o  1  6  ( S  C )"));
  WriteEmbossed(140, 35, Cp("   Steuersoftware "));

  SetTextStyle(0, 0, 1);
  WriteText(125, 60, 11, Cp("Version ") + Cp(kProgramVersion) + Cp(" vom ") + Cp(kProgramDate));

  DrawGuideButton(30, 10, 24, false);
  DrawGuideButton(10, 25, state.camera.guideLeftChar, false);
  DrawGuideButton(50, 25, state.camera.guideRightChar, false);
  DrawGuideButton(30, 40, 25, false);

  SetColor(12);
  Rectangle(309, 149, 631, 442);
  Rectangle(310, 150, 632, 443);
  FillBar(311, 151, 630, 441, 0);

  FillBar(311, 88, 630, 139, 0);
  SetColor(7);
  Rectangle(310, 87, 632, 140);
  Rectangle(309, 86, 631, 141);

  SetTextStyle(0, 0, 1);
  WriteText(330, 350, 14, FormatInt(freeBytes, 6) + Cp(" Byte freier Speicher"));

  WriteText(11, 300, 14, Cp("°C Chip"));
  WriteText(55, 321, 14, Cp("Soll"));
  WriteText(55, 341, 14, Cp("Ist"));
  SetColor(7);
  Rectangle(11, 320, 50, 330);
  Rectangle(11, 340, 50, 350);

  DrawResolutionField();
  DrawPortField();
}

void DrawMenuPanel() {
  ShellState& shell = state.shell;
  if (shell.menuItem == shell.drawnMenuItem) return;
  HidePointer();
  for (int k = 1; k <= kMenuEntries; ++k) {
    const MenuEntry& entry = kMenu[k - 1];
    std::string caption = Cp(entry.caption);
    if (k == 9 && state.display.zoomOn) caption = Cp("Zoom aus");
    DrawSelector(kMenuX, kMenuY + kMenuStep * (k - 1), entry.hotPosition, caption,
                 k == shell.menuItem);
  }
  ShowPointer();
  shell.drawnMenuItem = shell.menuItem;
}

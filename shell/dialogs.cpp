// The settings dialogs: port, resolution and scaling selectors, integration
// time, cooling set-point, site, comment lines and the data directory. Each
// applies its result to the state at once and brings the dependent parts of
// the screen and the camera up to date.
#include <algorithm>
#include <string>

#include "core/state.h"
#include "core/variant.h"
#include "display/display.h"
#include "panels/panels.h"
#include "ports/ports.h"
#include "shell/shell.h"
#include "ui/ui.h"

namespace {

uint8_t UpCase(uint8_t k) {
  return (k >= 'a' && k <= 'z') ? static_cast<uint8_t>(k - 32) : k;
}

// ---------------------------------------------------------------- selectors --

struct SelectorChoice {
  int y;  // bar position at x 290
  const char* caption;
  int hotPosition;  // 1-based
  uint8_t directKey;
  int clickX2;  // click rectangle (290, y)-(clickX2, y + 10)
};

struct SelectorDialogSpec {
  int boxX, boxY, boxWidth, boxHeight;
  char boxLetter;
  const char* heading;  // UTF-8
  const SelectorChoice* choices;
  int count;
};

// Runs a selector dialog and returns the index of the chosen entry.
int RunSelectorDialog(const SelectorDialogSpec& d, int choice) {
  HidePointer();
  BoxSave box = OpenBox(d.boxX, d.boxY, d.boxWidth, d.boxHeight, d.boxLetter);
  ShowPointer();
  for (;;) {
    HidePointer();
    SetColor(15);
    OutTextXY(275, 210, Cp(d.heading));
    ShowPointer();
    for (int i = 0; i < d.count; ++i) {
      const SelectorChoice& c = d.choices[i];
      DrawSelector(290, c.y, c.hotPosition, Cp(c.caption), i == choice);
    }
    WaitForKeyOrClick();

    int chosen = -1;
    if (KeyPressed()) {
      const uint8_t k = UpCase(ReadKey());
      if (k == 0) {
        const uint8_t scan = UpCase(ReadKey());
        if (scan == 72) choice = (choice + d.count - 1) % d.count;
        if (scan == 80) choice = (choice + 1) % d.count;
        continue;
      }
      if (k == 13) chosen = choice;
      for (int i = 0; i < d.count && chosen < 0; ++i) {
        if (k == d.choices[i].directKey) chosen = i;
      }
    } else {
      for (int i = 0; i < d.count && chosen < 0; ++i) {
        const SelectorChoice& c = d.choices[i];
        if (ClickInRect(290, c.y, c.clickX2, c.y + 10)) chosen = i;
      }
    }
    if (chosen >= 0) {
      choice = chosen;
      break;
    }
  }
  HidePointer();
  CloseBox(d.boxX, d.boxY, d.boxWidth, d.boxHeight, box, d.boxLetter);
  ShowPointer();
  return choice;
}

const SelectorChoice kPortChoices[] = {
    {240, "Druckerport LPT 0", 17, '0', 443},
    {260, "Druckerport LPT 1", 17, '1', 443},
    {280, "Druckerport LPT 2", 17, '2', 443},
};
const SelectorChoice kResolutionChoices[] = {
    {240, "320 x 290 Punkte", 1, '3', 443},
    {260, "712 x 290 Punkte", 1, '7', 443},
};
const SelectorChoice kScalingChoices[] = {
    {240, "    Linear", 5, 'L', 445},
    {260, "   Dynamisch", 4, 'D', 445},
};

// ------------------------------------------------------------ value dialogs --

// The strips right of the site and comment boxes that their texts reach: an
// input field of n characters at x covers x .. x + 8 (n + 2) - 1 while it is
// edited (the text, the cursor and one cell more).
constexpr int kSiteStripX = 402;                                         // right of the site box
constexpr int kSiteStripWidth = 102 + 8 * (50 + 2) - kSiteStripX;        // to x 517
constexpr int kCommentStripX = 602;                                      // right of the comment box
constexpr int kCommentStripWidth = 102 + 8 * (64 + 2) - kCommentStripX;  // to x 629

// Paints the area behind a box or field afresh in the box colour.
void PaintBody(int x1, int x2, int y1, int y2) {
  SetColor(4);
  for (int y = y1; y <= y2; ++y) Line(x1, y, x2, y);
}

// One numeric site value: the prompt with the current value, then the field
// until an empty text (keep) or a number within the limits is confirmed.
void AskSiteValue(int y, const char* prompt, double& value, int width, int decimals, int length,
                  double low, double high) {
  HidePointer();
  SetColor(0);
  OutTextXY(102, y, Cp(prompt) + FormatReal(value, width, decimals) + "]:");
  for (;;) {
    HidePointer();
    PaintBody(279, 350, y, y + 10);
    std::string text;
    InputField(text, 'N', 280, y, length, 4);
    if (text.empty()) return;
    double v = 0;
    if (ParseReal(text, v) && v >= low && v <= high) {
      value = Real6Round(v);
      return;
    }
    Beep();
  }
}

// The warning when a new data directory could not be made or chosen.
void ShowDirectoryWarning(const char* line1, const char* line2) {
  ShowWarningBox('V', 0, {Cp(line1), Cp(line2)}, WarningBeep::kBeforeLines);
}

// Makes dir, absolute and ending in "/", the data directory. The data
// directory is absolute so that later directory changes cannot move the data
// files; a path that does not fit the data-directory field is refused.
bool TakeAsWorkDirectory(const std::string& dir) {
  if (dir.size() > static_cast<size_t>(CountedString<255>::capacity)) return false;
  state.shell.workDirectory.Assign(dir);
  return true;
}

}  // namespace

void PortDialog() {
  const SelectorDialogSpec d{250, 200, 252, 102, 'E', "Portzuordnung der Kamera:", kPortChoices, 3};
  const int16_t index = state.config.portIndex;
  const int initial = (index >= 0 && index <= 2) ? index : 1;  // unknown index: LPT1
  const int choice = RunSelectorDialog(d, initial);
  state.config.portIndex = static_cast<int16_t>(choice);
  int16_t base = state.config.portBase;
  PortBaseFor(state.config.portIndex, base);
  SetPortBase(base);
  DrawPortField();
  ResetCamera();
}

void ResolutionDialog() {
  const SelectorDialogSpec d{
      250, 200, 252, 102, 'F', "Festlegen der Auflösung:", kResolutionChoices, 2};
  const int choice = RunSelectorDialog(d, state.config.binningOn ? 0 : 1);
  state.config.binningOn = choice == 0;
  DrawResolutionField();
  ResetCamera();
}

void ScalingDialog() {
  const SelectorDialogSpec d{250, 200, 252, 102, 'G', "Scalierung der Anzeige:", kScalingChoices,
                             2};
  const int choice = RunSelectorDialog(d, state.config.dynamicScaling ? 1 : 0);
  state.config.dynamicScaling = choice == 1;
  ComputeDisplayRange(state.shell.imageShown);
  BuildLut(state.display.displayLut, state.display.displayMin, state.display.displayMax,
           variant.lutFrom, variant.lutTo);
  DrawValueBar();
  if (state.shell.imageShown) {
    HidePointer();
    DrawImageWindow();
    ShowPointer();
  }
}

void IntegrationTimeDialog() {
  HidePointer();
  BoxSave box = OpenBox(250, 200, 202, 102, 'H');
  for (;;) {
    HidePointer();
    PaintBody(250, 450, 200, 299);
    SetColor(0);
    OutTextXY(252, 210, Cp("Neuer Wert für"));
    OutTextXY(252, 225, Cp("Integrationszeit:"));
    OutTextXY(252, 250, "[" + FormatReal(state.config.integrationTime, 9, 3) + "] ");
    std::string text;
    InputField(text, 'N', 390, 250, 4, 4);
    if (text.empty()) break;
    double v = 0;
    if (ParseReal(text, v)) {
      state.config.integrationTime = Real6Round(v);
      break;
    }
    Beep();
  }
  HidePointer();
  CloseBox(250, 200, 202, 102, box, 'H');
  DrawIntegrationCaption(12);
  ShowPointer();
  ResetCamera();
}

void SetpointDialog() {
  HidePointer();
  BoxSave box = OpenBox(250, 200, 202, 102, 'I');
  const bool small = state.camera.link.modelFlag;  // model Tarvo16
  const long lowest = small ? -17 : -60;
  for (;;) {
    HidePointer();
    PaintBody(250, 450, 200, 299);
    SetColor(0);
    OutTextXY(262, 210, Cp("Neuer Wert für"));
    OutTextXY(262, 225, Cp("Kühltemperatur"));
    OutTextXY(262, 250, Cp(small ? "(-17° ... +20°C):" : "(-60° ... +20°C):"));
    OutTextXY(262, 275, "[" + FormatInt(state.config.coolingSetpoint, 3) + "] ");
    std::string text;
    InputField(text, 'N', 400, 275, 3, 4);
    if (text.empty()) break;
    long v = 0;
    if (ParseInt(text, v) && v <= 20 && v >= lowest) {
      state.config.coolingSetpoint = static_cast<int16_t>(v);
      break;
    }
    Beep();
  }
  HidePointer();
  CloseBox(250, 200, 202, 102, box, 'I');
  DrawCoolingPanel(state.camera.link.actualTemperature, state.config.coolingSetpoint);
  ShowPointer();
  ResetCamera();
}

void SiteDialog() {
  ConfigRecord& c = state.config;
  HidePointer();
  BoxSave box = OpenBox(100, 200, 302, 82, 'J');
  SetTextStyle(0, 0, 0);
  AskSiteValue(201, "geogr. Breite [", c.siteLatitude, 5, 1, 5, -90, 90);
  AskSiteValue(211, "geogr. Länge [", c.siteLongitude, 6, 1, 6, -180, 180);
  AskSiteValue(221, "Zeitzone     [", c.timeZone, 2, 0, 3, -12, 12);
  PortSimSite(c.siteLatitude, -c.siteLongitude, c.timeZone);
  HidePointer();
  // The prompt with a long stored name and the 50-character field run past
  // the box's right edge (x 401): the strip they can reach is saved too.
  BoxSave strip = SaveRect(kSiteStripX, 231, kSiteStripWidth, 18, 'N');
  SetColor(0);
  OutTextXY(102, 231, Cp("Ortsname     [") + c.siteName.Str() + "]:");
  std::string text;
  InputField(text, 'A', 102, 241, 50, 4);
  if (!text.empty()) c.siteName.Assign(text);
  HidePointer();
  CloseBox(kSiteStripX, 231, kSiteStripWidth, 18, strip, 'N');
  CloseBox(100, 200, 302, 82, box, 'J');
  CommentDialog();
}

void CommentDialog() {
  HidePointer();
  BoxSave box = OpenBox(100, 200, 502, 42, 'Z');
  SetTextStyle(0, 0, 0);
  for (int p = 1; p <= 4; ++p) {
    CountedString<64>& line = state.config.headerLines[p - 1];
    HidePointer();
    // The 64-character line and its field run past the box's right edge
    // (x 601); the strip they reach is saved for each line and put back
    // before the next, so no line leaves pixels beside the box.
    BoxSave strip = SaveRect(kCommentStripX, 216, kCommentStripWidth, 21, 'Y');
    PaintBody(102, 600, 200, 240);
    SetColor(0);
    OutTextXY(102, 201, Cp("Bemerkungszeile ") + std::to_string(p) + ":");
    OutTextXY(102, 216, line.Str());
    PaintBody(102, 600, 229, 239);
    std::string text;
    InputField(text, 'A', 102, 229, 64, 4);
    // A new text replaces the whole line; the line stays 64 characters wide.
    if (!text.empty()) line.Assign(text + std::string(64 - std::min<size_t>(text.size(), 64), ' '));
    HidePointer();
    CloseBox(kCommentStripX, 216, kCommentStripWidth, 21, strip, 'Y');
  }
  HidePointer();
  CloseBox(100, 200, 502, 42, box, 'Z');
  ShowPointer();
}

void DirectoryDialog() {
  HidePointer();
  BoxSave box = OpenBox(150, 200, 352, 62, 'V');
  SetColor(0);
  OutTextXY(160, 220, Cp("Verzeichnisname:"));
  std::string name;
  InputField(name, 'A', 162, 240, 40, 4);
  HidePointer();
  CloseBox(150, 200, 352, 62, box, 'V');
  ShowPointer();
  if (name.empty()) return;

  const std::string previous = GetCurrentDir();
  if (ChangeDir(name) == 0) {
    if (!TakeAsWorkDirectory(GetCurrentDir())) {
      ChangeDir(previous);
      ShowDirectoryWarning("Der Verzeichnisname", "ist zu lang!");
    }
    return;
  }

  HidePointer();
  box = OpenBox(250, 200, 202, 62, 'V');
  SetColor(0);
  OutTextXY(260, 220, Cp("Verzeichnis neu anlegen?"));
  OutTextXY(260, 245, Cp("<J>a oder <N>ein"));
  bool create = false;
  for (;;) {
    uint8_t k = ReadKey();
    if (k == 0) {
      ReadKey();  // the scan code of a two-code key is not a letter
      continue;
    }
    k = UpCase(k);
    if (k == 'N') break;
    if (k == 'J') {
      create = true;
      break;
    }
  }
  CloseBox(250, 200, 202, 62, box, 'V');
  ShowPointer();
  if (!create) return;

  // J creates the directory and makes it the data directory; the current
  // directory stays, so later relative names still start from it.
  if (MakeDir(name) != 0) {
    ShowDirectoryWarning("Das Verzeichnis konnte", "nicht angelegt werden!");
    return;
  }
  std::string dir = name[0] == '/' ? name : previous + name;
  if (dir.back() != '/') dir += '/';
  if (!TakeAsWorkDirectory(dir)) ShowDirectoryWarning("Der Verzeichnisname", "ist zu lang!");
}

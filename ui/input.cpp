// Input fields and selector bars: InputField is the one-line editor behind
// every typed value (numbers, file names, directory, site, comments);
// DrawSelector draws a menu entry or dialog choice with its hot-key letter.
#include "core/state.h"
#include "core/variant.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace {

constexpr uint8_t kKeyEnter = 13;
constexpr uint8_t kKeyBackspace = 8;
constexpr uint8_t kKeyExtended = 0;  // first code of a cursor or function key
constexpr int kCursorColour = 0;     // the field before the first accepted key
constexpr int kTypedColour = 15;
const std::string kCursor = "|";
const std::string kEraseTail = "\xDB\xDB";  // two full blocks: cursor and one cell more

bool AcceptableKey(uint8_t k, char kind) {
  if (kind == 'N') return k == '+' || k == '-' || k == '.' || (k >= '0' && k <= '9');
  return k >= 32 && k <= 225;
}

void WriteField(const std::string& text, int x, int y, int colour) {
  SetColor(colour);
  OutTextXY(x, y, text);
}

// Covers the text, the cursor and one further character cell.
void EraseField(const std::string& text, int x, int y, int background) {
  WriteField(text + kEraseTail, x, y, background);
}

uint8_t WaitForKey() {
  WaitScope waiting;
  while (!KeyPressed()) {
  }
  return ReadKey();
}

// Bar, shadow: one horizontal line per row, end points included.
void FillRows(int x1, int x2, int y1, int y2, int colour) {
  SetColor(colour);
  for (int row = y1; row <= y2; ++row) Line(x1, row, x2, row);
}

}  // namespace

void InputField(std::string& text, char kind, int x, int y, int maxLength, int background) {
  HidePointer();
  bool done = false;
  WriteField(text + kCursor, x, y, kCursorColour);
  while (!done) {
    uint8_t k = WaitForKey();
    if (k == kKeyEnter) {
      done = true;
    } else if (k == kKeyExtended) {
      // A cursor or function key: its scan code is read and dropped, so it
      // never arrives as a typed character.
      WaitForKey();
    } else if (k == kKeyBackspace && !text.empty()) {
      EraseField(text, x, y, background);
      text.pop_back();
      WriteField(text + kCursor, x, y, kTypedColour);
    } else if (static_cast<long>(text.size()) < maxLength && AcceptableKey(k, kind)) {
      EraseField(text, x, y, background);
      text.push_back(static_cast<char>(k));
      WriteField(text + kCursor, x, y, kTypedColour);
    }
  }
  EraseField(text, x, y, background);
  WriteField(text, x, y, kTypedColour);
  ShowPointer();
}

void DrawSelector(int x, int y, int hotPosition, const std::string& caption, bool selected) {
  HidePointer();
  FillRows(x, x + 150, y, y + 11, selected ? 2 : 7);

  SetColor(0);
  Line(x + 1, y + 12, x + 151, y + 12);
  Line(x + 2, y + 13, x + 152, y + 13);
  Line(x + 3, y + 14, x + 153, y + 14);
  Line(x + 151, y, x + 151, y + 12);
  Line(x + 152, y + 1, x + 152, y + 13);
  Line(x + 153, y + 2, x + 153, y + 14);

  SetTextStyle(0, 0, 1);
  // A hot position before the first character marks no letter.
  int length = static_cast<int>(caption.size());
  int before = hotPosition - 1;
  if (before < 0) before = 0;
  if (before > length) before = length;
  int textX = x + 5;
  int textY = y + 3;
  SetColor(0);
  OutTextXY(textX, textY, caption.substr(0, before));
  if (hotPosition >= 1 && hotPosition <= length) {
    SetColor(variant.hotKeyColour);
    OutTextXY(textX + 8 * before, textY, caption.substr(before, 1));
    SetColor(0);
    OutTextXY(textX + 8 * before + 8, textY, caption.substr(before + 1));
  } else if (hotPosition < 1) {
    OutTextXY(textX, textY, caption);
  }
  ShowPointer();
}

void WaitForKeyOrClick() {
  WaitScope waiting;
  do {
    UpdatePointer();
  } while (!KeyPressed() && !state.pointer.leftButton);
}

void ConsumeKeystroke() {
  if (KeyPressed() && ReadKey() == 0 && KeyPressed()) ReadKey();
}

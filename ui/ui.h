// User-interface toolkit: dialog boxes with screen save, input fields,
// selector bars, the mouse pointer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- dialog boxes
struct BoxSave {
  char saveMode = 'M';       // 'M': heap image, 'F': temporary file
  uint16_t imageSize = 0;    // width * height + 4 in 16-bit arithmetic
  uint8_t* image = nullptr;  // heap block while saveMode is 'M'
};
BoxSave OpenBox(int x, int y, int width, int height, char boxLetter);
// Saves the rectangle as OpenBox does, without drawing anything; CloseBox
// puts it back.
BoxSave SaveRect(int x, int y, int width, int height, char boxLetter);
void CloseBox(int x, int y, int width, int height, BoxSave& save, char boxLetter);
// Erases the temporary files of boxes still open, on a stop in the middle of
// a dialog (run from the exit hook); errors are ignored.
void RemoveBoxFiles();
// The program's warning box at (250, 200), 302 x 122: "A C H T U N G:", up to
// four lines (CP437) at y 230, 245, 260 and 275 in colour, and "Weiter mit
// beliebiger Taste..."; the beep (if any) before the lines or before that
// prompt. Waits for a key or a click, takes the key, and puts the screen back.
enum class WarningBeep { kNone, kBeforeLines, kBeforePrompt };
void ShowWarningBox(char boxLetter, int colour, const std::vector<std::string>& lines,
                    WarningBeep beep);
// text: in/out, CP437. kind 'N' numeric, anything else text.
void InputField(std::string& text, char kind, int x, int y, int maxLength, int background);
void DrawSelector(int x, int y, int hotPosition, const std::string& caption, bool selected);
// The wait of every "any key or click" prompt: serves the pointer until a key
// is waiting or the left button is down.
void WaitForKeyOrClick();
// Reads one keystroke if one is waiting; an extended key's scan code goes
// with it, so it can never arrive later as a letter.
void ConsumeKeystroke();

// ---- mouse pointer
bool InitPointer();
void PollMouse();
void UpdatePointer();
void ShowPointer();
void HidePointer();
bool ClickInRect(int x1, int y1, int x2, int y2);
bool ButtonBit(int k, uint8_t b);
void AllocOrStop(uint8_t*& block, uint16_t size, char subCode);

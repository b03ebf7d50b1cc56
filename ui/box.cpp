// Dialog boxes: OpenBox saves the screen rectangle beneath a box (as a heap
// image, or in a temporary file of 640-byte rows when the heap is short) and
// draws the box body with its stepped black shadow; CloseBox puts the saved
// pixels back and releases the heap block or deletes the file. SaveRect saves
// without drawing, for a strip that a dialog writes beyond its box.
#include "core/core.h"
#include "core/state.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace {

constexpr int kBoxRecordBytes = 640;  // one screen row per record of the box file
constexpr int kBodyColour = 4;
constexpr int kShadowColour = 0;

// startDirectory + "BOX" + letter + ".$$$"; the start directory, not the
// data directory, so that changing the data directory never strands a file.
std::string BoxFileName(char boxLetter) {
  return state.shell.startDirectory.Str() + "BOX" + std::string(1, boxLetter) + ".$$$";
}

// Columns of a row that a record holds; a record has room for one screen row.
int RecordColumns(int width) {
  return width < kBoxRecordBytes ? width : kBoxRecordBytes;
}

// Saves the rectangle into the box file, one record per row, top row first.
// Any I/O failure ends the program with its error code; a file that could
// not be written completely is dropped, never left half-written.
void SaveBoxToFile(int x, int y, int width, int height, char boxLetter) {
  uint8_t* row = state.ui.boxRowBuffer;
  DosFile file;
  int code = DosCreate(file, BoxFileName(boxLetter), /*noFollow=*/true);
  if (code != 0) RunError(code);
  int columns = RecordColumns(width);
  for (int i = 1; i <= height; ++i) {
    for (int j = 1; j <= columns; ++j) {
      row[j - 1] = static_cast<uint8_t>(GetPixel(x + j - 1, y + i - 1));
    }
    code = DosWrite(file, row, kBoxRecordBytes);
    if (code != 0) {
      DosAbandon(file);
      RunError(code);
    }
  }
  code = DosClose(file);
  if (code != 0) RunError(code);
  state.ui.boxFileOpen[static_cast<uint8_t>(boxLetter)] = true;
}

// Reads the box file back pixel by pixel and deletes it.
void RestoreBoxFromFile(int x, int y, int width, int height, char boxLetter) {
  uint8_t* row = state.ui.boxRowBuffer;
  std::string name = BoxFileName(boxLetter);
  DosFile file;
  int code = DosOpenRead(file, name);
  if (code != 0) RunError(code);
  int columns = RecordColumns(width);
  for (int i = 1; i <= height; ++i) {
    code = DosRead(file, row, kBoxRecordBytes);
    if (code != 0) {
      DosClose(file);
      RunError(code);
    }
    for (int j = 1; j <= columns; ++j) PutPixel(x + j - 1, y + i - 1, row[j - 1]);
  }
  code = DosClose(file);
  if (code != 0) RunError(code);
  code = DosErase(name);
  if (code != 0) RunError(code);
  state.ui.boxFileOpen[static_cast<uint8_t>(boxLetter)] = false;
}

// Lines of the body and shadow, end points included; an empty range (a box
// too small for that line) draws nothing, so nothing lands outside the box.
void RowLine(int row, int x1, int x2) {
  if (x2 >= x1) Line(x1, row, x2, row);
}
void ColumnLine(int column, int y1, int y2) {
  if (y2 >= y1) Line(column, y1, column, y2);
}

}  // namespace

BoxSave SaveRect(int x, int y, int width, int height, char boxLetter) {
  BoxSave save;
  save.imageSize = static_cast<uint16_t>(width * height + 4);
  // A box without area saves and draws nothing.
  if (width < 1 || height < 1) {
    save.saveMode = 'M';
    return save;
  }
  // The heap image must hold every pixel: a box whose image would not fit a
  // 16-bit size goes to the file as well.
  bool fitsSize = static_cast<int32_t>(width) * height + 4 <= 0xFFFF;
  if (fitsSize && HeapMemAvail() >= save.imageSize) {
    save.image = static_cast<uint8_t*>(HeapGetMem(save.imageSize));
  }
  if (save.image != nullptr) {
    GetImage(x, y, x + width - 1, y + height - 1, save.image);
    save.saveMode = 'M';
  } else {
    save.saveMode = 'F';
    SaveBoxToFile(x, y, width, height, boxLetter);
  }
  return save;
}

BoxSave OpenBox(int x, int y, int width, int height, char boxLetter) {
  BoxSave save = SaveRect(x, y, width, height, boxLetter);
  if (width < 1 || height < 1) return save;

  SetColor(kBodyColour);
  for (int row = y; row <= y + height - 3; ++row) RowLine(row, x, x + width - 3);

  SetColor(kShadowColour);
  RowLine(y + height - 3, x + 1, x + width - 3);
  RowLine(y + height - 2, x + 2, x + width - 2);
  RowLine(y + height - 1, x + 3, x + width - 1);
  ColumnLine(x + width - 3, y + 1, y + height - 3);
  ColumnLine(x + width - 2, y + 2, y + height - 2);
  ColumnLine(x + width - 1, y + 3, y + height - 1);
  return save;
}

void RemoveBoxFiles() {
  for (int letter = 0; letter < 256; ++letter) {
    if (!state.ui.boxFileOpen[letter]) continue;
    DosErase(BoxFileName(static_cast<char>(letter)));
    state.ui.boxFileOpen[letter] = false;
  }
}

void CloseBox(int x, int y, int width, int height, BoxSave& save, char boxLetter) {
  if (width < 1 || height < 1) return;
  if (save.saveMode == 'F') {
    RestoreBoxFromFile(x, y, width, height, boxLetter);
    return;
  }
  if (save.image == nullptr) return;
  PutImage(x, y, save.image, kCopyPut);
  HeapFreeMem(save.image, save.imageSize);
  save.image = nullptr;
}

void ShowWarningBox(char boxLetter, int colour, const std::vector<std::string>& lines,
                    WarningBeep beep) {
  HidePointer();
  BoxSave box = OpenBox(250, 200, 302, 122, boxLetter);
  SetColor(colour);
  if (beep == WarningBeep::kBeforeLines) Beep();
  OutTextXY(275, 210, Cp("        A C H T U N G:"));
  for (size_t i = 0; i < lines.size() && i < 4; ++i)
    OutTextXY(275, 230 + 15 * static_cast<int>(i), lines[i]);
  if (beep == WarningBeep::kBeforePrompt) Beep();
  OutTextXY(275, 305, Cp("Weiter mit beliebiger Taste..."));
  ShowPointer();
  WaitForKeyOrClick();
  ConsumeKeystroke();
  HidePointer();
  CloseBox(250, 200, 302, 122, box, boxLetter);
  ShowPointer();
}

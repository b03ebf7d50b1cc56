// Saving the picture: the save command's file-name dialog (also used to name
// a calibration file), the overwrite question and the writing notice around
// the image file's writer. A file that cannot be created, written or closed
// gets a warning box with its DOS code, and the program goes on with the
// picture still in the buffer; the file of that name, if any, stays as it was.
#include <string>

#include "acquire/acquire.h"
#include "astro/astro.h"
#include "core/core.h"
#include "core/state.h"
#include "core/variant.h"
#include "files/files.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace {

uint8_t UpCase(uint8_t k) {
  return (k >= 'a' && k <= 'z') ? static_cast<uint8_t>(k - 32) : k;
}

// One key for a question box: two-code keys (0 + scan code) come back as 0,
// with their scan code swallowed, so a scan code is never taken as a letter.
uint8_t ReadQuestionKey() {
  uint8_t k = ReadKey();
  if (k == 0) {
    ReadKey();
    return 0;
  }
  return UpCase(k);
}

// The file-name dialog shared by the save command and the read command.
void AskFileName(CountedString<12>& name, const char* secondLine) {
  HidePointer();
  BoxSave box = OpenBox(250, 200, 202, 102, 'S');
  std::string text;
  do {
    SetColor(4);
    for (int y = 200; y <= 299; ++y) Line(250, y, 450, y);
    SetColor(variant.fileDialogColour);
    OutTextXY(262, 210, Cp("Dateiname zum "));
    OutTextXY(262, 225, Cp(secondLine));
    OutTextXY(262, 250, Cp("Bildes..."));
    text.clear();
    InputField(text, 'A', 262, 275, 12, 4);
  } while (text.empty());
  name.Assign(text);
  CloseBox(250, 200, 202, 102, box, 'S');
  ShowPointer();
}

// Asks whether an existing file may be replaced; true for R, false for C.
bool AskReplace() {
  HidePointer();
  BoxSave box = OpenBox(250, 200, 202, 62, 'K');
  SetColor(variant.fileDialogColour);
  OutTextXY(260, 220, Cp("Datei existiert bereits!"));
  OutTextXY(260, 245, Cp("<R>eplace oder <C>ancel"));
  bool replace = false;
  for (;;) {
    const uint8_t k = ReadQuestionKey();
    if (k == 'R') {
      replace = true;
      break;
    }
    if (k == 'C') break;
  }
  CloseBox(250, 200, 202, 62, box, 'K');
  ShowPointer();
  return replace;
}

}  // namespace

void ShowSaveFailedBox(SaveStep step, const std::string& name, int code) {
  const char* what = step == SaveStep::kCreate  ? "konnte nicht angelegt werden!"
                     : step == SaveStep::kWrite ? "konnte nicht geschrieben werden!"
                                                : "konnte nicht geschlossen werden!";
  ShowWarningBox('W', 0,
                 {Cp("Die Datei ") + name, Cp(what), Cp("Fehlercode: ") + std::to_string(code),
                  Cp("Das Bild bleibt im Speicher.")},
                 WarningBeep::kBeforeLines);
}

int WriteAndCloseImageFile(DosFile& file, SaveStep& failed) {
  failed = SaveStep::kWrite;
  const int written = WriteImageRows(file);
  if (written != 0) return written;
  failed = SaveStep::kClose;
  const int closed = DosClose(file);
  if (closed != 0) DosAbandon(file);
  return closed;
}

int SaveImage(CountedString<12>& name) {
  AskFileName(name, "Abspeichern des");
  return WriteImageFile(name);
}

void AskImageFileName(CountedString<12>& name) {
  AskFileName(name, "Einlesen eines");
}

int WriteImageFile(const CountedString<12>& name) {
  const ClockReading reading = ReadClock();
  if (!state.shell.imageShown) {
    Beep();
    return 0;
  }
  DosFile& file = state.acquire.dataFile;
  const std::string path = state.shell.workDirectory.Str() + name.Str();
  if (DosOpenRead(file, path) == 0) {
    const bool replace = AskReplace();
    DosClose(file);
    if (!replace) return 0;
  }
  const int created = DosCreate(file, path);
  if (created != 0) {
    ShowSaveFailedBox(SaveStep::kCreate, name.Str(), created);
    return created;
  }

  HidePointer();
  BoxSave box = OpenBox(250, 200, 202, 62, 'K');
  SetColor(14);
  OutTextXY(260, 220, Cp("Datei ") + name.Str());
  OutTextXY(260, 245, Cp("wird geschrieben..."));
  ShowPointer();

  FillImageHeader(reading, 1, 0);
  SaveStep failed;
  const int rc = WriteAndCloseImageFile(file, failed);

  HidePointer();
  CloseBox(250, 200, 202, 62, box, 'K');
  ShowPointer();
  if (rc != 0) ShowSaveFailedBox(failed, name.Str(), rc);
  return rc;
}

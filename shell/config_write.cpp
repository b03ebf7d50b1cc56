// The settings written at the normal end of the program: the configuration
// file's writer tried again while the disk is write-protected, with the
// write-protect notice, and the notice of any other failure.
#include <string>

#include "core/core.h"
#include "files/files.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "ui/ui.h"

namespace {

// Waits for a key or a left click in an open notice box; a key is read and
// discarded (both codes of a two-code key).
void AwaitNoticeAnswer() {
  ShowPointer();
  WaitForKeyOrClick();
  ConsumeKeystroke();
}

}  // namespace

void WriteConfig() {
  int rc;
  for (;;) {
    rc = WriteConfigFile();
    if (rc != kDosWriteProtected) break;
    ShowWriteProtectBox();
  }
  if (rc != 0) ShowConfigWriteFailedBox(rc);
}

void ShowWriteProtectBox() {
  HidePointer();
  BoxSave box = OpenBox(250, 200, 302, 122, 'S');
  SetColor(0);
  Beep();
  OutTextXY(275, 210, Cp("        A C H T U N G:"));
  OutTextXY(275, 230, Cp("Das Programm schreibt Parameter"));
  OutTextXY(275, 245, Cp("in eine Datei. Die Diskette ist"));
  OutTextXY(275, 260, Cp("schreibgeschützt."));
  OutTextXY(275, 275, Cp("Bitte Schreibschutz entfernen!"));
  OutTextXY(275, 305, Cp("Weiter mit beliebiger Taste..."));
  AwaitNoticeAnswer();
  HidePointer();
  CloseBox(250, 200, 302, 122, box, 'S');
  ShowPointer();
}

void ShowConfigWriteFailedBox(int code) {
  HidePointer();
  BoxSave box = OpenBox(250, 200, 302, 122, 'S');
  SetColor(0);
  Beep();
  OutTextXY(275, 210, Cp("        A C H T U N G:"));
  OutTextXY(275, 230, Cp("Die Parameterdatei konnte"));
  OutTextXY(275, 245, Cp("nicht geschrieben werden!"));
  OutTextXY(275, 260, Cp("Fehlercode: ") + std::to_string(code));
  OutTextXY(275, 275, Cp("Die alte Datei bleibt erhalten."));
  OutTextXY(275, 305, Cp("Weiter mit beliebiger Taste..."));
  AwaitNoticeAnswer();
  HidePointer();
  CloseBox(250, 200, 302, 122, box, 'S');
  ShowPointer();
}

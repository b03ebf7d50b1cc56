// The settings written at the normal end of the program: the configuration
// file's writer tried again while the disk is write-protected, with the
// write-protect notice, and the notice of any other failure. A quit request
// ends the retries and the program at once.
#include <cstdio>
#include <string>

#include "core/core.h"
#include "core/variant.h"
#include "files/files.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "ui/ui.h"

namespace {

// Nobody is left to remove the write protection: the settings stay
// unwritten, and the program ends with the DOS code.
[[noreturn]] void QuitWhileWriteProtected() {
  std::fprintf(stderr, "%s: quit requested while the disk is write-protected; settings not saved\n",
               variant.exeName);
  HaltProgram(kDosWriteProtected);
}

}  // namespace

void WriteConfig() {
  int rc;
  for (;;) {
    rc = WriteConfigFile();
    if (rc != kDosWriteProtected) break;
    if (HostQuitRequested()) QuitWhileWriteProtected();
    ShowWriteProtectBox();
    if (HostQuitRequested()) QuitWhileWriteProtected();
  }
  if (rc != 0) ShowConfigWriteFailedBox(rc);
}

void ShowWriteProtectBox() {
  ShowWarningBox('S', 0,
                 {Cp("Das Programm schreibt Parameter"), Cp("in eine Datei. Die Diskette ist"),
                  Cp("schreibgeschützt."), Cp("Bitte Schreibschutz entfernen!")},
                 WarningBeep::kBeforeLines);
}

void ShowConfigWriteFailedBox(int code) {
  ShowWarningBox('S', 0,
                 {Cp("Die Parameterdatei konnte"), Cp("nicht geschrieben werden!"),
                  Cp("Fehlercode: ") + std::to_string(code), Cp("Die alte Datei bleibt erhalten.")},
                 WarningBeep::kBeforeLines);
}

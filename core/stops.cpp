// The beep and the heap-shortage stop, shared by the whole program.
#include "core/core.h"
#include "platform/platform.h"

// Sounds a short 440 Hz tone and, separately, ends the program with a German text-mode notice when
// heap runs out. HeapShortageStop passes its request to StopForHeapShortage, which leaves graphics
// before it writes to the console.
void Beep() {
  Sound(440);
  Delay(20);
  NoSound();
}

void StopForHeapShortage(char subCode, long needed, const char* restartName) {
  // Read before CloseGraph, so that closing graphics cannot alter the figure reported.
  const int32_t freeBytes = HeapMemAvail();
  CloseGraph();
  ConClear();
  ConTextColor(12);
  ConWrite("\a");
  ConWriteLn(Cp("*** Fehler *** Zuwenig Speicherplatz auf dem Heap "));
  ConWriteLn(Cp("SubCode = ") + std::string(1, subCode) +
             Cp(" (hilft bei Anfragen beim Autoren!)"));
  ConWriteLn();
  // A negative amount leaves out both figures; zero still prints them.
  if (needed >= 0) {
    ConWrite(Cp("Benötigt werden "));
    ConTextColor(11);
    ConWrite(FormatInt(needed, 6));
    ConTextColor(12);
    ConWrite(Cp(" Byte, frei sind aber nur "));
    ConTextColor(11);
    ConWrite(FormatInt(freeBytes, 6));
    ConTextColor(12);
    ConWriteLn();
    ConWriteLn();
  }
  ConWriteLn(Cp("Ein Tip: alle residenten Programme oder Gerätetreiber, die nicht unbedingt"));
  ConWriteLn(Cp("         benötigt werden, rauswerfen und ") + Cp(restartName) +
             Cp(" erneut starten."));
  ConWriteLn(Cp("         Schlimmstenfalls System mit einer Bootdiskette ohne viel "));
  ConWriteLn(Cp("         Schnickschnack hochfahren oder - falls MS-DOS 6.x - mit MEMMAKER"));
  ConWriteLn(Cp("         die AUTOEXEC.BAT und CONFIG.SYS optimieren."));
  ConWriteLn();
  ConTextColor(7);
  HaltProgram(0);
}

// The unsigned 16-bit amount widens to 0..65535, never negative, so both figures are printed.
void HeapShortageStop(char subCode, uint16_t needed) {
  StopForHeapShortage(subCode, needed, "Tarvo16S");
}

// Start-up, the fatal stops, the graphics start-up of each build, shutdown,
// and the error beep.
#include <cstdint>
#include <cstdio>

#include "acquire/acquire.h"
#include "core/state.h"
#include "core/variant.h"
#include "display/display.h"
#include "files/files.h"
#include "panels/panels.h"
#include "platform/platform.h"
#include "ports/ports.h"
#include "shell/shell.h"
#include "ui/ui.h"

namespace {

void (*previousExitProc)() = nullptr;  // the exit hook before ours

// Leaves graphics mode, writes the bell and one line in text mode and ends
// the program.
[[noreturn]] void TextModeStop(const char* line, int code) {
  CloseGraph();
  ConClear();
  ConWrite("\a");
  ConWriteLn(Cp(line));
  HaltProgram(code);
}

}  // namespace

void CloseGraphicsOnExit() {
  exitProc = previousExitProc;
  CloseGraph();
  // A stop in the middle of a dialog leaves no temporary box file behind.
  RemoveBoxFiles();
}

int DetectDisplay() {
  int driver = 0;
  int mode = 0;
  DetectGraph(driver, mode);
  if (driver == kDriverVga || driver == kDriverMcga) return 2;  // 640 x 480, 256 colours
  return kGrError;
}

void StartGraphics() {
  // Console text goes to the host's text screen whatever the graphics
  // state, so the fatal stops are always visible.
  previousExitProc = exitProc;
  exitProc = CloseGraphicsOnExit;
  if (!variant.sixteenColours) {
    InstallUserDriver(variant.userDriverName, DetectDisplay);
    int driver = kDetect;
    int mode = 0;
    InitGraph(driver, mode, "");
    const int code = GraphResult();
    if (code != kGrOk) {
      ConWrite(Cp("*** Fehler *** ") + GraphErrorMsg(code));
      ConWriteLn();
      if (code == kGrFileNotFound)
        ConWriteLn(Cp("Treiberdatei ") + variant.driverFile + Cp(" nicht gefunden!"));
      HaltProgram(1);
    }
  } else {
    std::string path;
    for (;;) {
      int driver = kDriverVga;
      int mode = kVgaHi;
      InitGraph(driver, mode, path);
      const int code = GraphResult();
      if (code == kGrOk) break;
      ConWriteLn(Cp("Graphics error: ") + GraphErrorMsg(code));
      if (code != kGrFileNotFound) HaltProgram(1);
      ConWriteLn(Cp("Enter full path to BGI driver or type <Ctrl-Break> to quit:"));
      // A closed console or a break request can never bring a driver path:
      // that is the user breaking off.
      if (!ConReadLine(path) || HostQuitRequested()) HaltProgram(1);
      ConWriteLn();
    }
  }
  state.shell.maxColour = static_cast<int16_t>(GetMaxColor());
  state.shell.screenMaxX = static_cast<int16_t>(GetMaxX());
  state.shell.screenMaxY = static_cast<int16_t>(GetMaxY());
}

void StartUp() {
  // A fresh record holds every start value; the settings come from the
  // configuration file (or its defaults) before anything else happens.
  state = State{};
  // The start directory is where the box files and, until the directory
  // dialog says otherwise, the pictures go. A directory too long for its
  // field would be cut and the files would land elsewhere: refused before
  // anything is shown or read.
  std::string dir = GetCurrentDir();
  if (dir.empty() || dir.back() != '/') dir += '/';
  if (dir.size() > static_cast<size_t>(CountedString<255>::capacity)) {
    std::fprintf(stderr,
                 "%s: the start directory is too long (%zu characters with its final /, at most "
                 "%d): %s\n",
                 variant.exeName, dir.size(), CountedString<255>::capacity, dir.c_str());
    HaltProgram(1);
  }
  ReadConfig();
  SetPortBase(state.config.portBase);
  PortSimSite(state.config.siteLatitude, -state.config.siteLongitude, state.config.timeZone);
  StartGraphics();
  SetTextStyle(0, 0, 1);
  if (!variant.sixteenColours) LoadGreyPalette();
  state.display.paletteLoaded = false;
  LoadPalette(state.config.paletteFile.Str(), state.display.paletteLoaded);
  if (!state.display.paletteLoaded) TextModeStop("Datei mit der Farbpalette nicht gefunden", 0);

  // The LUT has no shortage message of its own; running out of heap for it
  // gets the same stop as the rows, with its own sub-code.
  if (HeapMemAvail() < kLutBytes) HeapShortageStop('L', kLutBytes);
  state.display.displayLut = static_cast<int16_t*>(HeapGetMem(kLutBytes));
  BuildLut(state.display.displayLut, 0, 4095, variant.lutFrom, variant.lutTo);
  for (int row = 1; row <= kImageRows; ++row) {
    if (HeapMemAvail() < kRowBytes) HeapShortageStop('A', kRowBytes);
    state.image.imageRows[row] = static_cast<int16_t*>(HeapGetMem(kRowBytes));
  }

  state.shell.startDirectory.Assign(dir);
  state.shell.workDirectory = state.shell.startDirectory;

  ShowStartScreen();
}

void ShowStartScreen() {
  DrawTitlePanel();
  DrawValueBar();
  UpdateClockPanel();
  state.shell.mouseFound = InitPointer();
  ShowPointer();
  ResetCamera();
  DrawIntegrationCaption(10);
  DrawCalibrationIndicators();
}

void ShutDown() {
  WriteConfig();
  HeapFreeMem(state.display.displayLut, kLutBytes);
  state.display.displayLut = nullptr;
  HidePointer();
  CloseGraph();
  for (int row = 1; row <= kImageRows; ++row) {
    HeapFreeMem(state.image.imageRows[row], kRowBytes);
    state.image.imageRows[row] = nullptr;
  }
  ConClear();
  ConGotoXY(10, 12);
  ConTextColor(12);
  ConWrite(Cp(variant.farewell));
  ConGotoXY(1, 24);
  ConTextColor(7);
  HaltProgram(0);
}

void ProgramMain() {
  // A closed window or a termination signal ends whatever runs at the next
  // poll and goes to the shutdown, as Exit would: the settings are written.
  // A file being written at that moment is dropped whole under its
  // temporary name.
  HostUnwindOnQuit(true);
  try {
    StartUp();
    MainLoop();
  } catch (const QuitRequest&) {
  }
  // From here on a quit request is only the Esc key it queues.
  HostUnwindOnQuit(false);
  ShutDown();
}

// The exit chain, the program's stops, and the quit request: the flag that
// signals, the window and the script set, and the unwinding it may ask for.
// Also the host record and the hooks the layers above set.
#include <string>

#include "platform/host.h"
#include "platform/platform.h"

HostRecord host;
volatile std::sig_atomic_t hostQuitSignal = 0;
void (*exitProc)() = nullptr;
bool (*hostCameraCommand)(const std::string& command) = nullptr;
void (*hostCameraControl)(int what, int amount) = nullptr;

void HaltProgram(int code) {
  throw ProgramExit{code};
}

void RunError(int code) {
  CloseGraph();
  ConWriteLn("Runtime error " + std::to_string(code) + ": " + DosErrorText(code));
  HaltProgram(code);
}

bool HostQuitRequested() {
  return hostQuitSignal != 0;
}

void HostCheckQuit() {
  if (hostQuitSignal && host.quitUnwind && !host.quitUnwound) {
    host.quitUnwound = true;
    throw QuitRequest{};
  }
}

void HostUnwindOnQuit(bool on) {
  host.quitUnwind = on;
}

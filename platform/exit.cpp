// The end of the program: the exit chain, the services' exit procedures,
// the program's stops with the run-time library's error texts, and the quit
// request: the flag that signals, the window and the script set, and the
// unwinding it may ask for.
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/host.h"
#include "platform/platform.h"

void (*exitProc)() = nullptr;

void AddExitProcedure(void (*procedure)()) {
  auto& list = host.exitProcedures;
  if (std::find(list.begin(), list.end(), procedure) == list.end()) list.push_back(procedure);
}

void HaltProgram(int code) {
  throw ProgramExit{code};
}

void RunError(int code) {
  // What the services hold open is closed by their own procedures, so the
  // line is seen on the text screen; the run-time writes it to the standard
  // output itself, as a DOS program's run-time does.
  for (auto at = host.exitProcedures.rbegin(); at != host.exitProcedures.rend(); ++at) (*at)();
  const std::string line =
      "Runtime error " + std::to_string(code) + ": " + DosErrorText(code) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  HaltProgram(code);
}

std::string DosErrorText(int code) {
  switch (code) {
    case 2:
      return "file not found";
    case 3:
      return "path not found";
    case 4:
      return "too many open files";
    case 5:
      return "file access denied";
    case 6:
      return "invalid file handle";
    case 12:
      return "invalid file access code";
    case 15:
      return "invalid drive number";
    case 16:
      return "cannot remove current directory";
    case 17:
      return "cannot rename across drives";
    case 18:
      return "no more files";
    case 100:
      return "disk read error";
    case 101:
      return "disk write error";
    case 102:
      return "file not assigned";
    case 103:
      return "file not open";
    case 104:
      return "file not open for input";
    case 105:
      return "file not open for output";
    case 106:
      return "invalid numeric format";
    case 150:
      return "disk is write-protected";
    case 151:
      return "bad drive request struct length";
    case 152:
      return "drive not ready";
    case 154:
      return "CRC error in data";
    case 156:
      return "disk seek error";
    case 157:
      return "unknown media type";
    case 158:
      return "sector not found";
    case 159:
      return "printer out of paper";
    case 160:
      return "device write fault";
    case 161:
      return "device read fault";
    case 162:
      return "hardware failure";
    case 200:
      return "division by zero";
    case 201:
      return "range check error";
    case 202:
      return "stack overflow error";
    case 203:
      return "heap overflow error";
    case 204:
      return "invalid pointer operation";
    case 205:
      return "floating point overflow";
    case 206:
      return "floating point underflow";
    case 207:
      return "invalid floating point operation";
    default:
      return "unknown error";
  }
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

// Console text screen on stdout (ANSI sequences and UTF-8 on a terminal,
// plain text otherwise) and line input from stdin; the speaker and the
// millisecond delay.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/host.h"
#include "platform/platform.h"

namespace {

bool consoleIsTerminal = false;  // stdout is a terminal: ANSI sequences

void Put(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

}  // namespace

void ConsoleReset() {
  consoleIsTerminal = isatty(STDOUT_FILENO) == 1;
}

void ConClear() {
  if (consoleIsTerminal) Put("\x1b[0m\x1b[2J\x1b[H");
}

void ConGotoXY(int column, int row) {
  if (consoleIsTerminal) Put("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

void ConTextColor(int colour) {
  if (!consoleIsTerminal) return;
  // DOS colour order (blue before red) to the ANSI order; 8..15 are bright.
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  colour &= 15;
  int code = (colour < 8 ? 30 : 90) + kAnsi[colour & 7];
  Put("\x1b[" + std::to_string(code) + "m");
}

void ConWrite(const std::string& cp437) {
  Put(Cp437ToUtf8(cp437));
}

void ConWriteLn(const std::string& cp437) {
  Put(Cp437ToUtf8(cp437));
  Put("\n");
  std::fflush(stdout);
}

bool ConReadLine(std::string& line) {
  std::fflush(stdout);
  line.clear();
  std::string bytes;
  bool gotAny = false;
  for (;;) {
    char ch;
    ssize_t n = read(STDIN_FILENO, &ch, 1);
    if (n < 0 && errno == EINTR && !HostQuitRequested()) continue;
    if (n <= 0) {
      // End of input (or an interrupt): a started line still counts.
      if (!gotAny) return false;
      break;
    }
    gotAny = true;
    if (ch == '\n') break;
    if (ch != '\r') bytes += ch;
  }
  line = Cp(bytes.c_str());
  return true;
}

// --------------------------------------------------------------- speaker --

void Sound(int hertz) {
  if (hertz <= 0) return NoSound();
  host.toneHz = hertz;
  HostLogLine("tone " + std::to_string(hertz));
  host.frontEnd.tone(hertz);
}

void NoSound() {
  host.toneHz = 0;
  HostLogLine("tone off");
  host.frontEnd.tone(0);
}

void Delay(int milliseconds) {
  if (milliseconds <= 0) return;
  if (host.realTime) {
    host.frontEnd.run(milliseconds);
  } else {
    HostAdvance(uint64_t(milliseconds));
  }
  HostCheckQuit();
}

// The host: option parsing, sessions (start and stop of every backend), the
// virtual clock and the input script, the event log, the exit chain, the
// run-time error stop and the quit request from signals or the window.
//
// Index: options | script | session | clock and polls | exit | entry points
#include "platform/host.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/platform.h"
#include "platform/ports.h"

// Runs a program inside one session at a time, with nearly all run state in the global host
// record. HostMain parses the options, reads the script, starts the session and calls programMain;
// HostStart and HostStop bracket a session for a caller that drives the program itself. HostPoll
// moves things along: it advances the virtual clock or pumps the window, applies the script
// commands that have fallen due, and turns a quit request into an Esc key and, where enabled, a
// QuitRequest. Ends travel as exceptions: ProgramExit leads to the exit chain, while HostAbort out
// of programMain skips it. StartSession must precede polling, and EndSession releases everything
// and resets the record for the next session.
HostRecord host;
// Written from a signal handler, hence volatile sig_atomic_t. It stays set until the session is
// reset, so every later poll still sees the request.
volatile std::sig_atomic_t hostQuitSignal = 0;
// Head of the exit chain. RunExitChain clears it before each call, so a hook that wants another to
// follow has to store that one here itself.
void (*exitProc)() = nullptr;
// Receives the text of a script's camera command and returns false when it does not know it. Null
// means there is no simulated camera, which makes such a command end the run with code 2.
bool (*hostCameraCommand)(const std::string& command) = nullptr;
void (*hostCameraControl)(int what, int amount) = nullptr;

namespace {

// A click holds the button for 1300 ms. The main loop's pass sees a press
// first in one of its two pointer updates, each of which holds a left press
// for 500 ms, then waits 100 ms before it asks the hit areas, which poll the
// button afresh: at most about 1200 ms after the press. A second hit in the
// next pass would come at least 1100 ms after the first, after the release.
constexpr uint64_t kClickHoldMs = 1300;
constexpr uint64_t kExhaustedAfterMs = 600000;  // 10 minutes after the last command

// ================================================================ options ==

const char* const kUsage =
    "Options (the program itself takes no arguments):\n"
    "  --headless                 no window: headless framebuffer, script input, virtual clock\n"
    "  --script FILE              input script (see below)\n"
    "  --clock \"YYYY-MM-DD HH:MM:SS\"\n"
    "                             start of the virtual clock (headless; years 1980..2099);\n"
    "                             default: the local time now\n"
    "  --heap BYTES               heap budget in bytes (default 655360)\n"
    "  --camera SPEC              port backend: sim[:key=value,...] (default), ppdev[:...],\n"
    "                             ioport, none\n"
    "  --shot FILE.png            at the end, the last graphics screen as an indexed PNG\n"
    "  --log FILE                 event log: virtual time in ms and one event a line\n"
    "  --scale N                  window scale factor 1..16 (default 2, or 1 when the\n"
    "                             screen is too small)\n"
    "  --no-mouse                 the mouse driver is absent\n"
    "  --graphics-fault CODE[:N]  test fault: the first N graphics start-ups (default all)\n"
    "                             fail with CODE (-1..-18, e.g. -3 driver file not found)\n"
    "  --disk-full-after BYTES    test fault: file writes fail with error 101 (disk full)\n"
    "                             once BYTES bytes have been written\n"
    "  --write-protect N          test fault: the first N file creations fail with error 150\n"
    "                             (disk write-protected)\n"
    "  --help                     this text\n"
    "Options take their value as the next argument or after '='.\n"
    "\n"
    "Script: one command a line; a line starting with # is a comment.\n"
    "  key K              one key: a character, a name (Enter Esc Backspace Tab Space Up\n"
    "                     Down Left Right Home End PgUp PgDn Ins Del F1..F10) or #N (code N)\n"
    "  type TEXT          every character of the rest of the line as a key\n"
    "  wait MS            the following commands take effect MS milliseconds later\n"
    "  mouse X Y          the pointer moves to (X, Y)\n"
    "  press left|right   a button goes down;  release left|right: it goes up\n"
    "  click X Y          mouse X Y, press left, wait 1300, release left\n"
    "  shot FILE.png      a screenshot at that moment\n"
    "  camera ...         a simulated-camera command (scene, focus, plug, unplug)\n"
    "  quit               asks the program to end, like closing the window\n"
    "Exit codes: the program's; 2 for bad options or scripts; 125 when the script is used\n"
    "up and the program has not ended 10 virtual minutes later.\n";

// Accepts a decimal number only if it fills the whole text: "12x", " 12" and "+12" fail, and so
// does a value beyond 64 bits. Callers check their own ranges afterwards.
bool ParseInt64(const std::string& text, int64_t& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end;
}

// Turns a civil date and time into seconds as if it were UTC, so no time zone or daylight saving
// shift enters. HostCivilNow hands out seconds in the same form.
bool ParseClock(const std::string& text, int64_t& seconds) {
  // Exactly "YYYY-MM-DD HH:MM:SS".
  if (text.size() != 19) return false;
  // Each d stands for a digit and every other character must match itself. Once this check has
  // passed, the stoi calls below see nothing but digits and cannot throw.
  static const char kPattern[] = "dddd-dd-dd dd:dd:dd";
  for (size_t i = 0; i < 19; ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) return false;
  }
  auto num = [&](size_t at, size_t n) { return std::stoi(text.substr(at, n)); };
  int year = num(0, 4), month = num(5, 2), day = num(8, 2);
  int hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (year < 1980 || year > 2099 || month < 1 || month > 12) return false;
  // February gains a day in leap years: 2024-02-29 gives 28 + 1 = 29 days and passes, while
  // 2023-02-29 is refused. The month was checked one line earlier, which keeps the index within
  // the table.
  int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day < 1 || day > days || hour > 23 || minute > 59 || second > 59) return false;
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  seconds = int64_t(timegm(&tm));
  return true;
}

// Parses the host options; false with a message. showUsage: the message is
// about the options themselves (unknown option, missing value).
bool ParseOptions(const std::vector<std::string>& args, HostOptions& o, bool& help,
                  std::string& error, bool& showUsage) {
  help = false;
  showUsage = false;
  // Options are taken from left to right and a repeated one overwrites the earlier value. On
  // failure, o may already hold the values parsed so far.
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool inlineValue = false;
    if (name.rfind("--", 0) == 0) {
      // The split is at the first '=', so later ones stay in the value: --camera=sim:key=value
      // gives the name --camera and the value sim:key=value.
      size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        inlineValue = true;
      }
    }
    // Rejects a value given to a plain switch, such as --headless=1. The lambdas here capture by
    // reference, so they see the name and value of the current argument.
    auto flag = [&]() {
      if (inlineValue) {
        error = "option " + name + " takes no value";
        showUsage = true;
        return false;
      }
      return true;
    };
    // Fetches the value from after '=' or, failing that, from the next argument, moving i past it
    // so the loop does not read it as an option. The next argument is taken even if it starts with
    // '-', which is what lets --graphics-fault -3 work.
    auto needValue = [&]() {
      if (inlineValue) return true;
      if (i + 1 >= args.size()) {
        error = "option " + name + " needs a value";
        showUsage = true;
        return false;
      }
      value = args[++i];
      return true;
    };
    // Returns false so that a branch can report and leave in one statement. It leaves showUsage
    // alone, so a bad value prints its message without the long option text.
    auto bad = [&](const std::string& what) {
      error = "bad " + name + " value \"" + value + "\"" + (what.empty() ? "" : ": " + what);
      return false;
    };
    int64_t n = 0;
    if (name == "--help") {
      if (!flag()) return false;
      // Parsing goes on after --help, so a faulty option later in the list is still reported
      // instead of the help.
      help = true;
    } else if (name == "--headless") {
      if (!flag()) return false;
      o.headless = true;
    } else if (name == "--no-mouse") {
      if (!flag()) return false;
      o.noMouse = true;
    } else if (name == "--script") {
      if (!needValue()) return false;
      if (value.empty()) return bad("empty file name");
      o.scriptPath = value;
    } else if (name == "--clock") {
      if (!needValue()) return false;
      if (!ParseClock(value, o.clockStart))
        return bad("expected \"YYYY-MM-DD HH:MM:SS\", 1980..2099");
      o.clockGiven = true;
    } else if (name == "--heap") {
      if (!needValue()) return false;
      if (!ParseInt64(value, n) || n < 0 || n > 0x7FFFFFFF)
        return bad("expected bytes 0..2147483647");
      o.heapBudget = n;
    } else if (name == "--camera") {
      if (!needValue()) return false;
      if (value.empty()) return bad("empty");
      o.cameraSpec = value;
    } else if (name == "--shot") {
      if (!needValue()) return false;
      if (value.empty()) return bad("empty file name");
      o.shotPath = value;
    } else if (name == "--log") {
      if (!needValue()) return false;
      if (value.empty()) return bad("empty file name");
      o.logPath = value;
    } else if (name == "--scale") {
      if (!needValue()) return false;
      if (!ParseInt64(value, n) || n < 1 || n > 16) return bad("expected 1..16");
      o.scale = int(n);
    } else if (name == "--graphics-fault") {
      if (!needValue()) return false;
      std::string code = value, count;
      size_t colon = value.find(':');
      if (colon != std::string::npos) {
        code = value.substr(0, colon);
        count = value.substr(colon + 1);
      }
      if (!ParseInt64(code, n) || n < -18 || n > -1) return bad("expected CODE[:N], CODE -1..-18");
      o.graphicsFaultCode = int(n);
      // A count of -1 stands for every start-up. With "-3:2" the code becomes -3 and the count 2;
      // with "-3" the count stays -1.
      o.graphicsFaultCount = -1;
      if (colon != std::string::npos) {
        if (!ParseInt64(count, n) || n < 1 || n > 1000000) return bad("expected CODE[:N], N >= 1");
        o.graphicsFaultCount = int(n);
      }
    } else if (name == "--disk-full-after") {
      if (!needValue()) return false;
      if (!ParseInt64(value, n) || n < 0) return bad("expected bytes >= 0");
      o.diskFullAfter = n;
    } else if (name == "--write-protect") {
      if (!needValue()) return false;
      if (!ParseInt64(value, n) || n < 0 || n > 1000000) return bad("expected a count >= 0");
      o.writeProtect = int(n);
    } else {
      error = "unknown option \"" + args[i] + "\"";
      showUsage = true;
      return false;
    }
  }
  return true;
}

// ================================================================= script ==

struct KeyName {
  // Matched without regard to case by ParseKey.
  const char* name;
  uint8_t first, second;  // second used when first is 0 (extended key)
};

// An extended key goes into the queue as two codes: Up gives 0 and then 72, while Enter gives the
// single code 13.
constexpr KeyName kKeyNames[] = {
    {"Enter", 13, 0}, {"Esc", 27, 0},  {"Backspace", 8, 0}, {"Tab", 9, 0},    {"Space", 32, 0},
    {"Up", 0, 72},    {"Down", 0, 80}, {"Left", 0, 75},     {"Right", 0, 77}, {"Home", 0, 71},
    {"End", 0, 79},   {"PgUp", 0, 73}, {"PgDn", 0, 81},     {"Ins", 0, 82},   {"Del", 0, 83},
    {"F1", 0, 59},    {"F2", 0, 60},   {"F3", 0, 61},       {"F4", 0, 62},    {"F5", 0, 63},
    {"F6", 0, 64},    {"F7", 0, 65},   {"F8", 0, 66},       {"F9", 0, 67},    {"F10", 0, 68},
};

// The casts to uint8_t matter: tolower is undefined for negative char values, which bytes above
// 127 can be.
bool EqualNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
  }
  return true;
}

// Strips spaces and tabs at both ends; a text made up of nothing else gives an empty string.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The CP437 codes of a UTF-8 text; false when a character has none.
bool TextToCodes(const std::string& text, std::vector<uint8_t>& codes, std::string& error) {
  // Codes are appended, so earlier contents of the vector stay, and a failure can leave the codes
  // of the characters before the bad one.
  for (size_t at = 0; at < text.size();) {
    size_t start = at;
    char32_t u;
    at = DecodeUtf8(text, at, u);
    uint8_t code;
    // U+FFFD, the replacement character, is refused before the lookup and reported like any other
    // character without a code.
    if (u == 0xFFFD || !UnicodeToCp437(u, code)) {
      error = "character \"" + text.substr(start, at - start) + "\" is not in code page 437";
      return false;
    }
    codes.push_back(code);
  }
  return true;
}

bool ParseKey(const std::string& raw, std::vector<uint8_t>& codes, std::string& error) {
  if (raw.empty()) {
    error = "key needs a key";
    return false;
  }
  char32_t u;
  // A single character is taken as it stands before any trimming, so that a lone space can be sent
  // as a key. It also makes a lone # a character and not the start of a code.
  if (DecodeUtf8(raw, 0, u) == raw.size()) return TextToCodes(raw, codes, error);
  std::string arg = Trim(raw);
  // "#65" appends the one code 65. The size test leaves a lone # to the single-character case
  // below.
  if (arg.size() > 1 && arg[0] == '#') {
    int64_t n;
    if (!ParseInt64(arg.substr(1), n) || n < 0 || n > 255) {
      error = "bad key code \"" + arg + "\" (expected #0..#255)";
      return false;
    }
    codes.push_back(uint8_t(n));
    return true;
  }
  for (const KeyName& k : kKeyNames) {
    if (EqualNoCase(arg, k.name)) {
      codes.push_back(k.first);
      // The second code follows its leading 0 at once; a reader of the queue needs the pair
      // together to tell Up (0, 72) from the letter H (72).
      if (k.first == 0) codes.push_back(k.second);
      return true;
    }
  }
  // Catches a single character with extra blanks around it, which the test on the untrimmed text
  // let through.
  if (arg.size() == 1 || (DecodeUtf8(arg, 0, u) == arg.size()))
    return TextToCodes(arg, codes, error);
  error = "unknown key name \"" + arg + "\"";
  return false;
}

bool ParseXY(const std::string& args, int& x, int& y) {
  std::istringstream in(args);
  std::string a, b, rest;
  // Reading a third word must fail, so "10 20 5" is refused as well as "10".
  if (!(in >> a >> b) || (in >> rest)) return false;
  int64_t vx, vy;
  if (!ParseInt64(a, vx) || !ParseInt64(b, vy)) return false;
  // Keeps both coordinates within the signed 16-bit range; points outside the screen are let
  // through here.
  if (vx < -32768 || vx > 32767 || vy < -32768 || vy > 32767) return false;
  x = int(vx);
  y = int(vy);
  return true;
}

// Gives a bit mask, 1 for left and 2 for right, that ApplyCommand sets or clears in
// host.mouseButtons. Unlike key names, the words must be in lower case.
bool ParseButton(const std::string& arg, int& mask) {
  std::string a = Trim(arg);
  if (a == "left")
    mask = 1;
  else if (a == "right")
    mask = 2;
  else
    return false;
  return true;
}

bool ParseScript(const std::string& text, std::vector<ScriptCommand>& out, uint64_t& endMs,
                 std::string& error) {
  // Builds the command list with absolute times. The time now only grows while parsing, so the
  // list is in time order, and the loops that apply it can stop at the first command that is not
  // yet due. An error stops the parse and can leave part of the list in out.
  out.clear();
  uint64_t now = 0;
  endMs = 0;
  int lineNo = 0;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    ++lineNo;
    // Drops the carriage return of a line that ends in CR LF, which would otherwise become part of
    // a text or file name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    size_t lead = line.find_first_not_of(" \t");
    // Only the leading blanks go. Trailing ones stay in the body, because for type they are keys
    // to be sent.
    std::string body = line.substr(lead);
    // A space, not a tab, ends the command word, and exactly one is consumed: "type  a" sends a
    // space and then a.
    size_t space = body.find(' ');
    std::string word = body.substr(0, space);
    std::string rest = space == std::string::npos ? std::string() : body.substr(space + 1);
    ScriptCommand c;
    c.line = lineNo;
    c.atMs = now;
    std::string why;
    auto fail = [&](const std::string& message) {
      error = "script line " + std::to_string(lineNo) + ": " + message;
      return false;
    };
    if (word == "key") {
      c.op = ScriptOp::kKey;
      if (!ParseKey(rest, c.keys, why)) return fail(why);
      out.push_back(c);
    } else if (word == "type") {
      c.op = ScriptOp::kKey;
      if (rest.empty()) return fail("type needs text");
      if (!TextToCodes(rest, c.keys, why)) return fail(why);
      out.push_back(c);
    } else if (word == "wait") {
      int64_t ms;
      if (!ParseInt64(Trim(rest), ms) || ms < 0 || ms > 1000000000)
        return fail("bad wait \"" + Trim(rest) + "\" (expected milliseconds)");
      // A wait adds no command of its own; it shifts the time stamp of all that follow.
      now += uint64_t(ms);
    } else if (word == "mouse") {
      c.op = ScriptOp::kMouse;
      if (!ParseXY(rest, c.x, c.y)) return fail("expected mouse X Y");
      out.push_back(c);
    } else if (word == "press" || word == "release") {
      c.op = word == "press" ? ScriptOp::kPress : ScriptOp::kRelease;
      if (!ParseButton(rest, c.button)) return fail("expected " + word + " left|right");
      out.push_back(c);
    } else if (word == "click") {
      // One click becomes three commands built from the same object. With now at 200, the move and
      // the press carry 200, the release carries 1500, and the next line of the script also starts
      // at 1500.
      c.op = ScriptOp::kMouse;
      if (!ParseXY(rest, c.x, c.y)) return fail("expected click X Y");
      out.push_back(c);
      c.op = ScriptOp::kPress;
      c.button = 1;
      out.push_back(c);
      now += kClickHoldMs;
      c.op = ScriptOp::kRelease;
      c.atMs = now;
      out.push_back(c);
    } else if (word == "shot") {
      c.op = ScriptOp::kShot;
      c.text = Trim(rest);
      if (c.text.empty()) return fail("shot needs a file name");
      out.push_back(c);
    } else if (word == "camera") {
      c.op = ScriptOp::kCamera;
      c.text = Trim(rest);
      if (c.text.empty()) return fail("camera needs a command");
      out.push_back(c);
    } else if (word == "quit") {
      c.op = ScriptOp::kQuit;
      if (!Trim(rest).empty()) return fail("quit takes nothing");
      out.push_back(c);
    } else {
      return fail("unknown command \"" + word + "\"");
    }
  }
  // The end includes a final wait, so waiting at the end of a script also delays the moment at
  // which it counts as exhausted.
  endMs = now;
  return true;
}

// Ties a relative path to the directory in which the session started, so a later change of
// directory by the program does not move its output. An empty path stays empty, since that means
// the option was not given. The two parts are joined as they are, so startDirectory has to end
// with a separator.
std::string HostPath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  return host.startDirectory + path;
}

void ApplyCommand(const ScriptCommand& c) {
  switch (c.op) {
    case ScriptOp::kKey:
      // The codes of a command go in as one block at the end of the queue, so keys still unread
      // keep their place and two-code keys stay in one piece.
      host.keys.insert(host.keys.end(), c.keys.begin(), c.keys.end());
      break;
    case ScriptOp::kMouse:
      host.mouseX = c.x;
      host.mouseY = c.y;
      break;
    case ScriptOp::kPress:
      // Buttons are bits, so pressing or releasing one leaves the state of the other unchanged.
      host.mouseButtons |= uint16_t(c.button);
      break;
    case ScriptOp::kRelease:
      host.mouseButtons &= uint16_t(~c.button);
      break;
    case ScriptOp::kShot:
      // A failed screenshot ends the run with code 2, and the event is logged only once the file
      // has been written. A camera command is logged before it runs, so the log shows even one
      // that fails.
      if (!HostWriteScreenshot(HostPath(c.text))) {
        std::fprintf(stderr, "script line %d: cannot write screenshot \"%s\"\n", c.line,
                     c.text.c_str());
        throw HostAbort{2};
      }
      HostLogLine("shot " + c.text);
      break;
    case ScriptOp::kCamera:
      HostLogLine("camera " + c.text);
      if (!hostCameraCommand || !hostCameraCommand(c.text)) {
        std::fprintf(stderr, "script line %d: %s camera command \"%s\"\n", c.line,
                     hostCameraCommand ? "unknown" : "no simulated camera for", c.text.c_str());
        throw HostAbort{2};
      }
      break;
    case ScriptOp::kQuit:
      HostLogLine("quit");
      // Sets the same flag as a signal does; HostPoll then queues the Esc key and checks for the
      // unwind.
      hostQuitSignal = 1;
      break;
  }
}

// ================================================================ session ==

void CloseSessionFiles() {
  // Files still listed here are closed and deleted from disk, so what has to outlive the session
  // must have left openTemps before this point.
  for (auto& [fd, temp] : host.openTemps) {
    close(fd);
    unlink(temp.c_str());
  }
  // The lists are emptied and log is set to null, so a second call does nothing. That happens when
  // StartSession fails on the camera and its caller then runs EndSession.
  host.openTemps.clear();
  for (auto& [block, size] : host.heapBlocks) std::free(block);
  host.heapBlocks.clear();
  if (host.log) {
    std::fclose(host.log);
    host.log = nullptr;
  }
}

void EndSession() {
  CloseSessionFiles();
  // The window and the files have to go before the record is reset below, because the reset loses
  // windowMode and the handles.
  if (host.windowMode) WindowClose();
  PortCloseBackend();
  hostCameraCommand = nullptr;
  hostCameraControl = nullptr;
  exitProc = nullptr;
  GraphicsReset();
  host = HostRecord{};
  hostQuitSignal = 0;
}

bool StartSession(const HostOptions& options, const std::string& scriptText, std::string& error) {
  // The old session must be ended before the record is overwritten; its descriptors, heap blocks
  // and log would otherwise be lost while still open.
  if (host.started) EndSession();
  host = HostRecord{};
  host.options = options;
  host.windowMode = !options.headless;
  host.writeProtectedCreations = options.writeProtect;
  host.startDirectory = GetCurrentDir();
  host.options.scriptPath = HostPath(options.scriptPath);
  host.options.shotPath = HostPath(options.shotPath);
  host.options.logPath = HostPath(options.logPath);
  // A failure from here on returns with started still false. HostMain and HostStart both answer it
  // with EndSession, which does not depend on started.
  if (!ParseScript(scriptText, host.script, host.scriptEndMs, error)) return false;
  if (!host.options.clockGiven) {
    time_t now = std::time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    // The local time is broken into fields and packed again as if it were UTC, which gives the
    // same form as ParseClock produces for --clock.
    host.options.clockStart = int64_t(timegm(&tm));
  }
  host.realStart = std::chrono::steady_clock::now();
  exitProc = nullptr;
  hostQuitSignal = 0;
  // The camera hooks are cleared before a backend is selected; doing it afterwards would wipe out
  // hooks set during the selection.
  hostCameraCommand = nullptr;
  hostCameraControl = nullptr;
  ConsoleReset();
  GraphicsReset();
  if (!host.options.logPath.empty()) {
    host.log = std::fopen(host.options.logPath.c_str(), "w");
    if (!host.log) {
      error = "cannot write the event log \"" + options.logPath + "\"";
      return false;
    }
  }
  PortCloseBackend();
  std::string portError;
  if (!PortSelectBackend(host.options.cameraSpec, portError)) {
    error = "bad --camera value \"" + host.options.cameraSpec + "\": " + portError;
    CloseSessionFiles();
    return false;
  }
  // Set last, so HostStop ignores a session whose start failed.
  host.started = true;
  return true;
}

void RunExitChain(int& code) {
  // The hook is taken off the chain before it is called, so one that ends by exception is not run
  // again. The limit of 1000 stops a chain in which a hook keeps installing itself.
  for (int guard = 0; exitProc && guard < 1000; ++guard) {
    void (*hook)() = exitProc;
    exitProc = nullptr;
    try {
      hook();
    } catch (const ProgramExit& e) {
      // A hook can replace the exit code by halting, and the chain then goes on with whatever hook
      // is installed.
      code = e.code;
    } catch (const HostAbort& a) {
      code = a.code;
    }
  }
}

// Does nothing but set the flag, as little else is allowed in a signal handler; the polls do the
// rest in normal flow.
void OnSignal(int) {
  hostQuitSignal = 1;
}

void InstallSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;  // a second signal ends the process at once
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

// ======================================================= clock and polls ==

void HostApplyScript() {
  uint64_t now = HostMillis();
  while (host.nextCommand < host.script.size() && host.script[host.nextCommand].atMs <= now) {
    // The index moves on before the command runs, so a command that throws is not applied a second
    // time.
    const ScriptCommand& c = host.script[host.nextCommand++];
    ApplyCommand(c);
  }
}

// Milliseconds since the session began. With a window this is the steady clock, which changes to
// the system time do not affect; headless, it stands still between calls to HostAdvance.
uint64_t HostMillis() {
  if (host.windowMode) {
    auto elapsed = std::chrono::steady_clock::now() - host.realStart;
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }
  return host.virtualMs;
}

void HostAdvance(uint64_t ms) {
  // The clock steps to each command that falls due within the advance, so
  // every command (a screenshot, a key) happens at its own time.
  uint64_t target = host.virtualMs + ms;
  while (host.nextCommand < host.script.size() && host.script[host.nextCommand].atMs <= target) {
    const ScriptCommand& c = host.script[host.nextCommand++];
    // The max keeps the clock from running backwards when a command's time has already passed.
    host.virtualMs = std::max(host.virtualMs, c.atMs);
    ApplyCommand(c);
  }
  host.virtualMs = target;
  if (!host.windowMode && host.nextCommand >= host.script.size()) {
    // For a script that ends with one click from time 0, scriptEndMs is 1300 and the limit is
    // 601300. An empty script gives 600000.
    uint64_t limit = host.scriptEndMs + kExhaustedAfterMs;
    if (host.virtualMs >= limit) {
      // Settles the time that the final log line will show. A step of 5000 from 599000 with a
      // limit of 600000 stops at 600000, not 604000; if the clock was already past the limit, it
      // stays where it was before this step.
      host.virtualMs = std::max(limit, target - ms);
      std::fprintf(stderr, "script exhausted\n");
      throw HostAbort{125};
    }
  }
}

void HostPoll() {
  if (host.windowMode) {
    WindowPump();
    HostApplyScript();
  } else {
    // Each headless poll costs one virtual millisecond, so a loop that waits for time or input
    // makes progress, and one that waits for nothing ends at the exhausted limit.
    HostAdvance(1);
  }
  // A quit request also arrives as one Esc key, so a loop that waits for any
  // key ends and the main loop gets to see the request.
  if (hostQuitSignal && !host.quitKeyQueued) {
    host.quitKeyQueued = true;
    host.keys.push_back(27);
  }
  HostCheckQuit();
}

void HostCheckQuit() {
  // Throws only while unwinding is switched on, and at most once a session, so code that cleans up
  // after the unwind can poll again without being interrupted by a second one.
  if (hostQuitSignal && host.quitUnwind && !host.quitUnwound) {
    host.quitUnwound = true;
    throw QuitRequest{};
  }
}

void HostUnwindOnQuit(bool on) {
  host.quitUnwind = on;
}

void HostIdle() {
  // Headless runs need no sleep, since their time passes by polling and not by waiting.
  if (!host.windowMode) return;
  // A busy-waiting loop sleeps 1 ms per poll after a few empty ones.
  if (++host.emptyPolls > 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HostBusy() {
  host.emptyPolls = 0;
}

// Gives local civil time in both modes, coded as if it were UTC, so readers must not apply a time
// zone again. Headless, a virtual time of 1500 ms gives the start of the clock plus 1 second and
// 500 milliseconds.
void HostCivilNow(int64_t& seconds, int& millis) {
  if (host.windowMode) {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm {};
    localtime_r(&ts.tv_sec, &tm);
    seconds = int64_t(timegm(&tm));
    millis = int(ts.tv_nsec / 1000000);
    return;
  }
  seconds = host.options.clockStart + int64_t(host.virtualMs / 1000);
  millis = int(host.virtualMs % 1000);
}

void HostLogLine(const std::string& event) {
  if (!host.log) return;
  std::fprintf(host.log, "%llu %s\n", static_cast<unsigned long long>(HostMillis()), event.c_str());
  // Flushed after each line, so the events so far are in the file even if the process is ended
  // abruptly, as by a second signal.
  std::fflush(host.log);
}

void HostLog(const std::string& event) {
  HostLogLine(event);
}

bool HostQuitRequested() {
  return hostQuitSignal != 0;
}

// =================================================================== exit ==

void HaltProgram(int code) {
  // Ends the program by exception, so local objects are destroyed on the way out to HostMain. A
  // handler in between that catches everything would stop the exit.
  throw ProgramExit{code};
}

void RunError(int code) {
  // Graphics are closed before the message is written to the console. The call does not return,
  // because HaltProgram throws.
  CloseGraph();
  ConWriteLn("Runtime error " + std::to_string(code) + ": " + DosErrorText(code));
  HaltProgram(code);
}

// ========================================================== entry points ==

int HostMain(int argc, char** argv, void (*programMain)()) {
  std::vector<std::string> args(argv + 1, argv + argc);
  HostOptions options;
  bool help = false, showUsage = false;
  std::string error;
  const char* name = argc > 0 ? argv[0] : "program";
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  if (!ParseOptions(args, options, help, error, showUsage)) {
    std::fprintf(stderr, "%s: %s\n", name, error.c_str());
    if (showUsage) std::fprintf(stderr, "Usage: %s [options]\n%s", name, kUsage);
    return 2;
  }
  if (help) {
    std::printf("Usage: %s [options]\n%s", name, kUsage);
    return 0;
  }
  std::string scriptText;
  if (!options.scriptPath.empty()) {
    std::ifstream in(options.scriptPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The test is on the input stream: an empty file makes the copy set a failure flag on text
    // alone, so it counts as an empty script.
    if (!in.is_open() || in.bad()) {
      std::fprintf(stderr, "%s: cannot read the script \"%s\"\n", name, options.scriptPath.c_str());
      return 2;
    }
    scriptText = text.str();
  }
  if (!StartSession(options, scriptText, error)) {
    std::fprintf(stderr, "%s: %s\n", name, error.c_str());
    // Releases what the failed start had already opened, and clears the record.
    EndSession();
    return 2;
  }
  // Installed after StartSession, which clears the quit flag. Until then SIGINT and SIGTERM keep
  // the handling they had.
  InstallSignals();

  int code = 0;
  bool programEnded = true;
  try {
    programMain();
  } catch (const ProgramExit& e) {
    code = e.code;
  } catch (const HostAbort& a) {
    code = a.code;
    // An abort by the host, such as a failed script command or an exhausted script, skips the exit
    // hooks. A normal halt and an internal error, which gives code 70, still run them.
    programEnded = false;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: internal error: %s\n", name, e.what());
    code = 70;
  }
  if (programEnded) RunExitChain(code);
  std::fflush(stdout);
  // Taken after the exit hooks have run but before EndSession, which resets the graphics and
  // closes the log. Failure is reported on stderr and does not change the exit code.
  if (!host.options.shotPath.empty()) {
    if (HostWriteScreenshot(host.options.shotPath)) {
      HostLogLine("shot " + options.shotPath);
    } else {
      std::fprintf(stderr, "%s: cannot write the screenshot \"%s\"\n", name,
                   options.shotPath.c_str());
    }
  }
  HostLogLine("exit " + std::to_string(code));
  EndSession();
  return code;
}

void HostStart(const std::vector<std::string>& options, const std::string& script) {
  HostOptions parsed;
  bool help = false, showUsage = false;
  std::string error;
  // Errors in options or script arrive as invalid_argument, and unlike HostMain this installs no
  // signal handlers. A help request is parsed but has no effect.
  if (!ParseOptions(options, parsed, help, error, showUsage)) throw std::invalid_argument(error);
  if (!StartSession(parsed, script, error)) {
    EndSession();
    throw std::invalid_argument(error);
  }
}

void HostStop() {
  // Makes a call without a running session harmless. Otherwise the exit hooks run first, while the
  // session's files and backends are still open, and the exit code they leave is dropped.
  if (!host.started) return;
  int code = 0;
  RunExitChain(code);
  std::fflush(stdout);
  EndSession();
}

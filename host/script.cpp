// The input script: parsing its text into commands at their virtual times,
// and applying each command when the clock reaches it (through the hooks the
// clock calls, set here at the start of a session).
#include "host/script.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "cp437/text.h"
#include "host/options.h"
#include "host/screenshot.h"
#include "platform/host.h"
#include "platform/platform.h"

// Turns script text into a list of commands in time order, then feeds it to the clock one entry at
// a time. HostScriptLoad parses into hostScript and, on success, installs two hooks in
// host.script: NextCommand tells when the next entry is due, and ApplyNextCommand applies it and
// moves hostScript.next on. Keys, pointer and buttons go into the shared host record, and a quit
// raises hostQuitSignal. Shots and camera commands run on the spot and throw HostAbort when they
// fail. hostScript.directory has to be filled before HostPath resolves a relative name.
HostScript hostScript;

namespace {

// A click holds the button for 1300 ms. The main loop's pass sees a press
// first in one of its two pointer updates, each of which holds a left press
// for 500 ms, then waits 100 ms before it asks the hit areas, which poll the
// button afresh: at most about 1200 ms after the press. A second hit in the
// next pass would come at least 1100 ms after the first, after the release.
constexpr uint64_t kClickHoldMs = 1300;

struct KeyName {
  const char* name;
  uint8_t first, second;  // second used when first is 0 (extended key)
};

// These codes agree with what OnKeyDown in host/window.cpp queues, except that F2 and F3 go to the
// camera there and are queued as 0, 60 and 0, 61 here.
constexpr KeyName kKeyNames[] = {
    {"Enter", 13, 0}, {"Esc", 27, 0},  {"Backspace", 8, 0}, {"Tab", 9, 0},    {"Space", 32, 0},
    {"Up", 0, 72},    {"Down", 0, 80}, {"Left", 0, 75},     {"Right", 0, 77}, {"Home", 0, 71},
    {"End", 0, 79},   {"PgUp", 0, 73}, {"PgDn", 0, 81},     {"Ins", 0, 82},   {"Del", 0, 83},
    {"F1", 0, 59},    {"F2", 0, 60},   {"F3", 0, 61},       {"F4", 0, 62},    {"F5", 0, 63},
    {"F6", 0, 64},    {"F7", 0, 65},   {"F8", 0, 66},       {"F9", 0, 67},    {"F10", 0, 68},
};

bool EqualNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    // The casts matter: tolower is undefined for a negative char, which a byte above 127 can be.
    if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
  }
  return true;
}

std::string Trim(const std::string& s) {
  // For " ab " a is 1 and b is 2, giving substr(1, 2); a blank or empty string has no such
  // position and yields an empty result.
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The CP437 codes of a UTF-8 text; false when a character has none.
bool TextToCodes(const std::string& text, std::vector<uint8_t>& codes, std::string& error) {
  for (size_t at = 0; at < text.size();) {
    size_t start = at;
    char32_t u;
    // DecodeUtf8 returns the position after the character, so start to at spans the bytes the
    // message quotes.
    at = DecodeUtf8(text, at, u);
    uint8_t code;
    if (u == 0xFFFD || !UnicodeToCp437(u, code)) {
      error = "character \"" + text.substr(start, at - start) + "\" is not in code page 437";
      return false;
    }
    // Codes are appended as they are found, so after a failure the vector still holds those before
    // the bad character.
    codes.push_back(code);
  }
  return true;
}

// Tries the forms in order: one raw character, "#" with a number, a key name, then one character
// with blanks around it. "#27" gives 27, "up" gives 0, 72.
bool ParseKey(const std::string& raw, std::vector<uint8_t>& codes, std::string& error) {
  if (raw.empty()) {
    error = "key needs a key";
    return false;
  }
  char32_t u;
  // Tested before trimming, so that a single space is the space key and a lone "#" is that
  // character, not an unfinished code.
  if (DecodeUtf8(raw, 0, u) == raw.size()) return TextToCodes(raw, codes, error);
  std::string arg = Trim(raw);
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
      // An extended key takes two entries, the 0 first; a plain key must not add its unused second
      // value.
      if (k.first == 0) codes.push_back(k.second);
      return true;
    }
  }
  if (arg.size() == 1 || (DecodeUtf8(arg, 0, u) == arg.size()))
    return TextToCodes(arg, codes, error);
  error = "unknown key name \"" + arg + "\"";
  return false;
}

bool ParseXY(const std::string& args, int& x, int& y) {
  std::istringstream in(args);
  std::string a, b, rest;
  // Reading words rather than numbers lets ParseInt64 refuse "10x"; the third read catches surplus
  // arguments.
  if (!(in >> a >> b) || (in >> rest)) return false;
  int64_t vx, vy;
  if (!ParseInt64(a, vx) || !ParseInt64(b, vy)) return false;
  // Coordinates must fit a signed 16-bit integer. They may lie outside the screen, and x and y
  // stay untouched on failure.
  if (vx < -32768 || vx > 32767 || vy < -32768 || vy > 32767) return false;
  x = int(vx);
  y = int(vy);
  return true;
}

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

void ApplyCommand(const ScriptCommand& c) {
  switch (c.op) {
    case ScriptOp::kKey:
      // Appended in one go behind keys already waiting, which keeps the 0 and the scan code of an
      // extended key together.
      host.keys.insert(host.keys.end(), c.keys.begin(), c.keys.end());
      break;
    case ScriptOp::kMouse:
      host.mouseX = c.x;
      host.mouseY = c.y;
      break;
    case ScriptOp::kPress:
      host.mouseButtons |= uint16_t(c.button);
      break;
    case ScriptOp::kRelease:
      // Clears just the named button: with both held (3), releasing left (1) leaves 2.
      host.mouseButtons &= uint16_t(~c.button);
      break;
    case ScriptOp::kShot:
      if (!HostWriteScreenshot(HostPath(c.text))) {
        std::fprintf(stderr, "script line %d: cannot write screenshot \"%s\"\n", c.line,
                     c.text.c_str());
        // HostMain turns this into exit code 2 and skips the program's exit chain.
        throw HostAbort{2};
      }
      HostLogLine("shot " + c.text);
      break;
    case ScriptOp::kCamera:
      // Logged before the attempt, so a refused command still appears in the log, whereas a shot
      // is logged after it was written.
      HostLogLine("camera " + c.text);
      if (!hostCameraCommand || !hostCameraCommand(c.text)) {
        std::fprintf(stderr, "script line %d: %s camera command \"%s\"\n", c.line,
                     hostCameraCommand ? "unknown" : "no simulated camera for", c.text.c_str());
        throw HostAbort{2};
      }
      break;
    case ScriptOp::kQuit:
      HostLogLine("quit");
      // Merely raises the flag that SIGINT and closing the window also raise; nothing is unwound
      // here.
      hostQuitSignal = 1;
      break;
  }
}

bool NextCommand(uint64_t& atMs) {
  if (hostScript.next >= hostScript.commands.size()) return false;
  atMs = hostScript.commands[hostScript.next].atMs;
  return true;
}

void ApplyNextCommand() {
  // The index moves on before the command runs, so one that throws is not applied again. There is
  // no bounds check: NextCommand must have returned true first.
  ApplyCommand(hostScript.commands[hostScript.next++]);
}

}  // namespace

bool ParseScript(const std::string& text, std::vector<ScriptCommand>& out, uint64_t& endMs,
                 std::string& error) {
  out.clear();
  // Script time in milliseconds; it grows by waits and clicks alone, so commands on consecutive
  // lines share a time and keep their order.
  uint64_t now = 0;
  endMs = 0;
  int lineNo = 0;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string trimmed = Trim(line);
    // A "#" starts a comment just at the beginning of a line, which leaves "key #27" usable.
    if (trimmed.empty() || trimmed[0] == '#') continue;
    size_t lead = line.find_first_not_of(" \t");
    std::string body = line.substr(lead);
    size_t space = body.find(' ');
    std::string word = body.substr(0, space);
    // One space after the word is dropped and the rest kept, trailing blanks included, because
    // "type" must queue them as keys.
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
      // A wait adds no command; it shifts the time given to the lines after it.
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
      c.op = ScriptOp::kMouse;
      if (!ParseXY(rest, c.x, c.y)) return fail("expected click X Y");
      out.push_back(c);
      c.op = ScriptOp::kPress;
      c.button = 1;
      out.push_back(c);
      // Moves script time too, so later lines follow the release. After "wait 500", a click moves
      // and presses at 500 and releases at 1800; a key on the next line is also at 1800.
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
  // A trailing wait counts: "key a" and then "wait 2000" give 2000, though the last command is at
  // 0.
  endMs = now;
  return true;
}

std::string HostPath(const std::string& path) {
  // An empty path stays empty, since the options use that to mean no file.
  if (path.empty() || path[0] == '/') return path;
  return hostScript.directory + path;
}

bool HostScriptLoad(const std::string& text, std::string& error) {
  hostScript.next = 0;
  if (!ParseScript(text, hostScript.commands, hostScript.endMs, error)) return false;
  // The hooks are set after a successful parse, so the clock is not handed a half-read script.
  host.script.next = NextCommand;
  host.script.applyNext = ApplyNextCommand;
  host.script.endMs = hostScript.endMs;
  return true;
}

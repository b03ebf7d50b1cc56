// The host options: parsing, with a message for every refusal, and the
// --help text.
#include "host/options.h"

#include <charconv>

#include "platform/calendar.h"

namespace {

// Turns the host's argument list into a HostOptions record, or into a refusal with a message.
// ParseHostOptions walks the arguments once from left to right, stores accepted values straight
// into the caller's record and stops at the first refusal, so fields set before it stay changed.
// Numbers go through ParseInt64 and the clock text through ParseClock, with the ranges tested
// beside each option. A wrongly formed command line also sets showUsage, while a bad value only
// fills error. The usage text repeats the names and ranges by hand, so both places must change
// together.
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
    "  --version                  the program's name and version\n"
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

// The shape is checked character by character before any conversion, and seconds is written only
// on success.
bool ParseClock(const std::string& text, int64_t& seconds) {
  // Exactly "YYYY-MM-DD HH:MM:SS".
  if (text.size() != 19) return false;
  static const char kPattern[] = "dddd-dd-dd dd:dd:dd";
  for (size_t i = 0; i < 19; ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    // A 'd' in the pattern accepts a digit and any other character must match itself: "2024/01/15
    // 21:30:00" fails at index 4, where the pattern has '-'.
    if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) return false;
  }
  // std::stoi throws on text that is no number, but here it gets only two or four checked digits.
  // It reads base 10, so "08" gives 8.
  auto num = [&](size_t at, size_t n) { return std::stoi(text.substr(at, n)); };
  const CivilTime t{num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2), num(17, 2)};
  // Digits in the right places still let month 13 or hour 25 through, so the fields are checked
  // before the conversion to seconds.
  if (t.year < 1980 || t.year > 2099 || !CivilTimeValid(t)) return false;
  seconds = CivilToUnixSeconds(t);
  return true;
}

}  // namespace

const char* HostUsage() {
  return kUsage;
}

// The whole text must be one decimal number. std::from_chars skips no spaces and takes no plus
// sign, and an overflow comes back as an error. With "12x" it stops at the x and the result is
// false, yet value already holds 12, so callers may use value only after true.
bool ParseInt64(const std::string& text, int64_t& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end;
}

// A repeated option overwrites the earlier value. --help and --version only set a flag and parsing
// goes on, so a bad argument after them is still refused.
bool ParseHostOptions(const std::vector<std::string>& args, HostOptions& o, bool& help,
                      std::string& error, bool& showUsage) {
  help = false;
  showUsage = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool inlineValue = false;
    if (name.rfind("--", 0) == 0) {
      // Only the first '=' splits: "--camera=sim:seed=1" gives the value "sim:seed=1".
      size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        inlineValue = true;
      }
    }
    auto flag = [&]() {
      // Tests inlineValue and not the value's text, so "--headless=" is refused too.
      if (inlineValue) {
        error = "option " + name + " takes no value";
        showUsage = true;
        return false;
      }
      return true;
    };
    auto needValue = [&]() {
      if (inlineValue) return true;
      if (i + 1 >= args.size()) {
        error = "option " + name + " needs a value";
        showUsage = true;
        return false;
      }
      // Takes the next argument whatever it looks like, which lets "--graphics-fault -3" work, and
      // moves i on so that the loop does not read the value as an option.
      value = args[++i];
      return true;
    };
    // Always returns false, so a branch can fill error and leave in one statement.
    auto bad = [&](const std::string& what) {
      error = "bad " + name + " value \"" + value + "\"" + (what.empty() ? "" : ": " + what);
      return false;
    };
    int64_t n = 0;
    if (name == "--help") {
      if (!flag()) return false;
      help = true;
    } else if (name == "--version") {
      if (!flag()) return false;
      o.version = true;
    } else if (name == "--headless") {
      if (!flag()) return false;
      o.platform.headless = true;
    } else if (name == "--no-mouse") {
      if (!flag()) return false;
      o.platform.noMouse = true;
    } else if (name == "--script") {
      if (!needValue()) return false;
      if (value.empty()) return bad("empty file name");
      o.scriptPath = value;
    } else if (name == "--clock") {
      if (!needValue()) return false;
      if (!ParseClock(value, o.platform.clockStart))
        return bad("expected \"YYYY-MM-DD HH:MM:SS\", 1980..2099");
      o.clockGiven = true;
    } else if (name == "--heap") {
      if (!needValue()) return false;
      // The parse comes first because n counts only after it succeeds; the upper bound is the
      // largest signed 32-bit number.
      if (!ParseInt64(value, n) || n < 0 || n > 0x7FFFFFFF)
        return bad("expected bytes 0..2147483647");
      o.platform.heapBudget = n;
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
      o.platform.scale = int(n);
    } else if (name == "--graphics-fault") {
      if (!needValue()) return false;
      std::string code = value, count;
      size_t colon = value.find(':');
      if (colon != std::string::npos) {
        code = value.substr(0, colon);
        count = value.substr(colon + 1);
      }
      if (!ParseInt64(code, n) || n < -18 || n > -1) return bad("expected CODE[:N], CODE -1..-18");
      o.platform.graphicsFaultCode = int(n);
      // Without ":N" the count stays -1, the default of all start-ups. "-3:2" gives code -3 and
      // count 2, while "-3:" is refused for its empty count.
      o.platform.graphicsFaultCount = -1;
      if (colon != std::string::npos) {
        if (!ParseInt64(count, n) || n < 1 || n > 1000000) return bad("expected CODE[:N], N >= 1");
        o.platform.graphicsFaultCount = int(n);
      }
    } else if (name == "--disk-full-after") {
      if (!needValue()) return false;
      if (!ParseInt64(value, n) || n < 0) return bad("expected bytes >= 0");
      o.platform.diskFullAfter = n;
    } else if (name == "--write-protect") {
      if (!needValue()) return false;
      if (!ParseInt64(value, n) || n < 0 || n > 1000000) return bad("expected a count >= 0");
      o.platform.writeProtect = int(n);
    } else {
      // Quotes the argument as given, including any "=value" already cut from name.
      error = "unknown option \"" + args[i] + "\"";
      showUsage = true;
      return false;
    }
  }
  return true;
}

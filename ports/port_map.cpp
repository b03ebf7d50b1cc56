// The maps of the real-port backends, "BASE=VALUE,...": which of the
// program's printer ports (its base address) stands on what, a device for
// ppdev, an I/O address for ioport. One parser for both, so that both take
// the same numbers and refuse the same mistakes.
#include <algorithm>

#include "ports/backends.h"

namespace {

// The program's printer ports: LPT0, LPT1, LPT2.
constexpr uint16_t kProgramPorts[3] = {956, 888, 632};
constexpr long kTooLarge = 0x1000000;

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool PortParseNumber(const std::string& text, long& value) {
  int radix = 10;
  size_t at = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    at = 2;
  }
  if (at == text.size()) return false;
  long v = 0;
  for (; at < text.size(); at++) {
    int d = DigitValue(text[at]);
    if (d < 0 || d >= radix) return false;
    v = std::min(v * radix + d, kTooLarge);  // past any address, and never overflowing
  }
  value = v;
  return true;
}

bool PortParseMap(const std::string& options, const std::string& backend, const std::string& form,
                  std::vector<PortMapEntry>& entries, std::string& error) {
  entries.clear();
  size_t start = 0;
  while (true) {
    size_t comma = options.find(',', start);
    std::string item =
        options.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t eq = item.find('=');
    long base = -1;
    if (eq == std::string::npos || eq + 1 >= item.size() ||
        !PortParseNumber(item.substr(0, eq), base)) {
      error = backend + ": bad map entry \"" + item + "\" (expected " + form + ")";
      return false;
    }
    bool known = false;
    for (uint16_t p : kProgramPorts) known |= base == p;
    if (!known) {
      error = backend + ": " + item.substr(0, eq) + " in \"" + item +
              "\" is none of the program's ports (956 for LPT0, 888 for LPT1, 632 for LPT2)";
      return false;
    }
    for (const PortMapEntry& e : entries) {
      if (e.base == base) {
        error = backend + ": port " + std::to_string(base) + " is mapped twice";
        return false;
      }
    }
    entries.push_back({static_cast<uint16_t>(base), item.substr(eq + 1)});
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

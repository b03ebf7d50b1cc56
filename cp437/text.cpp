// Text conversions between UTF-8 (source literals, the console, scripts) and
// code page 437 (every text inside the program).
#include "cp437/text.h"

#include <string>
#include <unordered_map>

#include "cp437/cp437.h"

namespace {

// Unicode -> CP437 for the codes above 127 and the graphic characters below 32
// and at 127, plus a few look-alikes that the PC font draws with the same glyph.
const std::unordered_map<char32_t, uint8_t>& ReverseTable() {
  static const std::unordered_map<char32_t, uint8_t> table = [] {
    std::unordered_map<char32_t, uint8_t> t;
    for (int code = 1; code < 256; ++code) {
      if (code >= 32 && code < 127) continue;
      t.emplace(kCp437ToUnicode[code], uint8_t(code));
    }
    t.emplace(0x03B2, 225);  // Greek beta drawn as sharp s
    t.emplace(0x03BC, 230);  // Greek mu drawn as micro sign
    t.emplace(0x2126, 234);  // ohm sign drawn as omega
    t.emplace(0x2205, 237);  // empty set drawn as phi
    t.emplace(0x2208, 238);  // element of drawn as epsilon
    return t;
  }();
  return table;
}

void AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += char(u);
  } else if (u < 0x800) {
    out += char(0xC0 | (u >> 6));
    out += char(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += char(0xE0 | (u >> 12));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  } else {
    out += char(0xF0 | (u >> 18));
    out += char(0x80 | ((u >> 12) & 0x3F));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  }
}

}  // namespace

size_t DecodeUtf8(const std::string& text, size_t at, char32_t& u) {
  uint8_t b = uint8_t(text[at]);
  int extra = b < 0x80             ? 0
              : (b & 0xE0) == 0xC0 ? 1
              : (b & 0xF0) == 0xE0 ? 2
              : (b & 0xF8) == 0xF0 ? 3
                                   : -1;
  if (extra < 0) {
    u = 0xFFFD;
    return at + 1;
  }
  char32_t v = extra == 0 ? b : b & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    if (at + i >= text.size() || (uint8_t(text[at + i]) & 0xC0) != 0x80) {
      u = 0xFFFD;
      return at + 1;
    }
    v = (v << 6) | (uint8_t(text[at + i]) & 0x3F);
  }
  // The shortest form only (C0 80 is no U+0000), no UTF-16 surrogate and
  // nothing beyond U+10FFFF: the lead byte is bad, and so are the bytes
  // after it, each on its own.
  static const char32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
  if (v < kLeast[extra] || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
    u = 0xFFFD;
    return at + 1;
  }
  u = v;
  return at + 1 + extra;
}

bool UnicodeToCp437(char32_t u, uint8_t& code) {
  if (u < 0x80) {
    code = uint8_t(u);
    return true;
  }
  auto found = ReverseTable().find(u);
  if (found == ReverseTable().end()) return false;
  code = found->second;
  return true;
}

std::string Cp(const char* utf8) {
  std::string in(utf8 ? utf8 : ""), out;
  out.reserve(in.size());
  for (size_t at = 0; at < in.size();) {
    char32_t u;
    at = DecodeUtf8(in, at, u);
    uint8_t code;
    out += UnicodeToCp437(u, code) ? char(code) : '?';
  }
  return out;
}

std::string Cp437ToUtf8(const std::string& cp437) {
  std::string out;
  out.reserve(cp437.size() * 2);
  for (char ch : cp437) {
    uint8_t code = uint8_t(ch);
    // Codes below 128 stay ASCII (control characters such as the bell keep
    // their meaning); the upper half maps through the code page.
    if (code < 0x80) {
      out += ch;
    } else {
      AppendUtf8(out, kCp437ToUnicode[code]);
    }
  }
  return out;
}

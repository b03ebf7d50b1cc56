// Text conversions between UTF-8 (source literals, the console, scripts,
// the window's text input) and code page 437 (every text inside the
// program). Standalone calculations: they hold no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// UTF-8 source literal to CP437 (characters outside CP437 become '?').
std::string Cp(const char* utf8);
std::string Cp437ToUtf8(const std::string& cp437);
// Decodes one UTF-8 character at text[at]; a malformed sequence (a byte
// that starts nothing, a missing continuation byte, an overlong form, a
// UTF-16 surrogate, a value beyond U+10FFFF) yields one U+FFFD per bad
// byte. Returns the position after it.
size_t DecodeUtf8(const std::string& text, size_t at, char32_t& u);
// One Unicode character as a CP437 code; false when CP437 has none.
bool UnicodeToCp437(char32_t u, uint8_t& code);

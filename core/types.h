// Shared value types: counted strings of code page 437 and the six-byte real
// in which the program persists and holds its reals.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

// A string of capacity N stored as a length byte and N characters (CP437).
template <int N>
struct CountedString {
  uint8_t length = 0;
  char chars[N] = {};

  CountedString() = default;
  CountedString(const std::string& s) { Assign(s); }  // NOLINT: implicit on purpose
  // Takes at most N characters.
  void Assign(const std::string& s) {
    length = static_cast<uint8_t>(s.size() < size_t(N) ? s.size() : size_t(N));
    std::memset(chars, 0, N);
    std::memcpy(chars, s.data(), length);
  }
  std::string Str() const { return std::string(chars, length); }
  bool Empty() const { return length == 0; }
  static constexpr int capacity = N;
};

using Real6Bytes = std::array<uint8_t, 6>;

// Encodes x as the nearest six-byte real (40 significant bits, ties away from
// zero). Values too small for the exponent give 0; too large ones saturate.
Real6Bytes Real6Encode(double x);
double Real6Decode(const Real6Bytes& bytes);
// x brought to six-byte real precision.
double Real6Round(double x);

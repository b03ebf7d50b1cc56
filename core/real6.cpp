// The six-byte real: exponent byte biased by 129 (0 = the value 0), then a
// 39-bit fraction least significant byte first, the sign in bit 7 of byte 5.
// Value = ±(1 + fraction / 2^39) × 2^(exponent − 129).
#include <cmath>

#include "core/types.h"

Real6Bytes Real6Encode(double x) {
  Real6Bytes out{};
  if (x == 0.0 || std::isnan(x)) return out;
  const bool negative = std::signbit(x);
  double magnitude = std::fabs(x);
  int exponent = 0;
  double m = std::frexp(magnitude, &exponent);  // magnitude = m × 2^exponent, m in [0.5, 1)
  // 40 significant bits: mantissa in [2^39, 2^40), rounded half away from zero.
  double mantissa = std::round(std::ldexp(m, 40));
  if (mantissa >= std::ldexp(1.0, 40)) {
    mantissa = std::ldexp(1.0, 39);
    ++exponent;
  }
  int biased = exponent + 128;
  if (biased < 1) return out;  // too small: 0
  uint64_t fraction = static_cast<uint64_t>(mantissa) - (uint64_t{1} << 39);
  if (biased > 255) {  // too large: the largest value of that sign
    biased = 255;
    fraction = (uint64_t{1} << 39) - 1;
  }
  out[0] = static_cast<uint8_t>(biased);
  for (int i = 1; i <= 5; ++i) {
    out[i] = static_cast<uint8_t>(fraction & 0xFF);
    fraction >>= 8;
  }
  if (negative) out[5] |= 0x80;
  return out;
}

double Real6Decode(const Real6Bytes& bytes) {
  if (bytes[0] == 0) return 0.0;
  uint64_t fraction = bytes[5] & 0x7F;
  for (int i = 4; i >= 1; --i) fraction = (fraction << 8) | bytes[i];
  double value = std::ldexp(1.0 + std::ldexp(static_cast<double>(fraction), -39), bytes[0] - 129);
  return (bytes[5] & 0x80) ? -value : value;
}

double Real6Round(double x) {
  return Real6Decode(Real6Encode(x));
}

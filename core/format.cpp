// Number formatting as the program writes numbers on the screen and number
// conversion of typed text.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/core.h"

std::string FormatReal(double x, int width, int decimals) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%*.*f", width, decimals, x);
  return buffer;
}

std::string FormatInt(long n, int width) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%*ld", width, n);
  return buffer;
}

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// Accepted: an optional sign, digits with an optional decimal point and
// fraction (or a point followed by digits), an optional exponent with digits.
// Rejected: empty text, a lone sign, two decimal points, anything else.
bool ParseReal(const std::string& text, double& value) {
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  size_t intDigits = 0;
  while (i < n && IsDigit(text[i])) ++i, ++intDigits;
  size_t fracDigits = 0;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDigit(text[i])) ++i, ++fracDigits;
  }
  if (intDigits + fracDigits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < n && IsDigit(text[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != n) return false;
  errno = 0;
  const double parsed = std::strtod(text.c_str(), nullptr);
  if (errno == ERANGE && (parsed > 1.0 || parsed < -1.0)) return false;
  value = parsed;
  return true;
}

// Accepted: an optional sign and one or more digits, within 32 bits.
bool ParseInt(const std::string& text, long& value) {
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == n) return false;
  for (size_t j = i; j < n; ++j)
    if (!IsDigit(text[j])) return false;
  errno = 0;
  const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || parsed > 2147483647LL || parsed < -2147483648LL) return false;
  value = static_cast<long>(parsed);
  return true;
}

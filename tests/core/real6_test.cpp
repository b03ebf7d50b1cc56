// Six-byte real: byte patterns, rounding, round trips; number formatting and
// conversion of typed text.
#include <gtest/gtest.h>

#include <cmath>

#include "core/types.h"
#include "shell/shell.h"

namespace {

// Checks the six-byte real and the number text routines against fixed tables and computed values.
// Real6Round must agree with encoding and then decoding, which ties the three conversions
// together.
struct Pattern {
  double value;
  Real6Bytes bytes;
};

TEST(Real6, EncodesKnownPatterns) {
  // Byte 0 is the exponent plus 129, zero standing for the value 0; byte 5 holds the sign in its
  // top bit above the highest fraction bits. For -10 = -1.25 * 2^3 that gives 129 + 3 = 0x84, and
  // 0x80 | 0x20 = 0xA0.
  const Pattern cases[] = {
      {1.0, {0x81, 0, 0, 0, 0, 0}},
      {-10.0, {0x84, 0, 0, 0, 0, 0xA0}},
      {53.6, {0x86, 0x66, 0x66, 0x66, 0x66, 0x56}},
      {0.0, {0, 0, 0, 0, 0, 0}},
      {0.5, {0x80, 0, 0, 0, 0, 0}},
      {-1.5, {0x81, 0, 0, 0, 0, 0xC0}},
  };
  for (const Pattern& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    EXPECT_EQ(Real6Encode(c.value), c.bytes);
    EXPECT_EQ(Real6Decode(c.bytes), Real6Round(c.value));
  }
}

TEST(Real6, DefaultLatitudeDecodesToStoredValue) {
  // Near 53.6 neighbouring values lie 2^-34 apart, so the stored one falls about 2.3e-11 short,
  // far more than EXPECT_DOUBLE_EQ tolerates.
  EXPECT_DOUBLE_EQ(Real6Decode({0x86, 0x66, 0x66, 0x66, 0x66, 0x56}), 53.59999999997672);
}

TEST(Real6, RoundsToFortyBitsTiesAwayFromZero) {
  // 1 + 2^-40 lies exactly between 1 and the next value 1 + 2^-39.
  EXPECT_EQ(Real6Round(1.0 + std::ldexp(1.0, -40)), 1.0 + std::ldexp(1.0, -39));
  EXPECT_EQ(Real6Round(-(1.0 + std::ldexp(1.0, -40))), -(1.0 + std::ldexp(1.0, -39)));
  EXPECT_EQ(Real6Round(1.0 + std::ldexp(1.0, -41)), 1.0);
  // Carry into the exponent.
  EXPECT_EQ(Real6Round(2.0 - std::ldexp(1.0, -45)), 2.0);
  // The LUT step of the linear table is slightly above 4096 / 240.
  EXPECT_GT(Real6Round(4096.0 / 240.0), 4096.0 / 240.0);
}

// Too small a value and NaN become zero, too large a one takes the highest exponent byte, and the
// sign survives.
TEST(Real6, OutOfRangeValuesStayDefined) {
  EXPECT_EQ(Real6Encode(1e-60), (Real6Bytes{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Real6Encode(1e60)[0], 0xFF);
  EXPECT_EQ(Real6Encode(std::nan("")), (Real6Bytes{0, 0, 0, 0, 0, 0}));
  const double big = Real6Decode(Real6Encode(-1e60));
  EXPECT_LT(big, -1e38);
}

TEST(Real6, RoundTripsEveryExponent) {
  for (int e = -120; e <= 120; e += 7) {
    const double x = std::ldexp(1.2345678901, e);
    // Rounding to 40 bits errs by at most 2^-40 of the value, about 9.1e-13, just inside the
    // tolerance. Rounding again must change nothing, hence the exact comparison below.
    EXPECT_NEAR(Real6Round(x) / x, 1.0, 1e-12) << "exponent " << e;
    EXPECT_EQ(Real6Round(Real6Round(x)), Real6Round(x)) << "exponent " << e;
  }
}

TEST(Format, RealAndIntegerFields) {
  EXPECT_EQ(FormatReal(1.0, 9, 3), "    1.000");
  EXPECT_EQ(FormatReal(0.5, 9, 3), "    0.500");
  EXPECT_EQ(FormatReal(1000.0, 9, 3), " 1000.000");
  // The width is a minimum: these 13 characters overrun the field of 9 instead of being cut.
  EXPECT_EQ(FormatReal(123456789.0, 9, 3), "123456789.000");
  EXPECT_EQ(FormatInt(1424, 6), "  1424");
  EXPECT_EQ(FormatInt(-17, 3), "-17");
}

TEST(Format, ParsesTypedNumbers) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"0.5", true, 0.5}, {"-1.5", true, -1.5}, {"+20", true, 20},   {"12", true, 12},
      {".5", true, 0.5},  {"5.", true, 5},      {"1e3", true, 1000}, {"", false, 0},
      {"-", false, 0},    {"+", false, 0},      {"1.2.3", false, 0}, {"1e", false, 0},
      {".", false, 0},    {"1-", false, 0},     {"--1", false, 0},   {"1e999", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "text '" << c.text << "'");
    // No row expects -99, so an accepted text that leaves the value unset fails. After a refusal
    // the value is not checked.
    double v = -99;
    EXPECT_EQ(ParseReal(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value);
    }
  }
}

TEST(Format, ParsesWholeNumbers) {
  struct Case {
    const char* text;
    bool ok;
    long value;
  };
  // The last row must be refused even where long has 64 bits and could hold it.
  const Case cases[] = {{"20", true, 20},  {"-60", true, -60},       {"+7", true, 7},
                        {"2.5", false, 0}, {"", false, 0},           {"-", false, 0},
                        {"1-2", false, 0}, {"99999999999", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "text '" << c.text << "'");
    long v = -99;
    EXPECT_EQ(ParseInt(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

}  // namespace

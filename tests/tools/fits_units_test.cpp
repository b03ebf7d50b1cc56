// tarvo2fits calculations: the header clock, the shift to UTC and the
// modified Julian date, CP437 folding, IMAGETYP and binning rules, the
// digits of the integration time, the preview's colour indices, and the
// header checks of ParseImageFile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "tools/fits_convert.h"
#include "tools/fits_support.h"

namespace {

using ::testing::HasSubstr;

using fits_test::HeaderFields;
using fits_test::MakeImageFile;
using fits_test::PutF32;
using fits_test::PutI32;

// The conversion functions are called directly with tables of inputs and exact expected results,
// without running the tool. Header dates are built as (year * 16 + month) * 32 + day, so 5 June
// 1998 becomes (31968 + 6) * 32 + 5 = 1023173, and impossible dates such as month 13 can be built
// the same way. The parser tests start from the bytes of MakeImageFile, first as valid files of
// both row lengths and then with one kind of damage per case.
float DateCode(int y, int m, int d) {
  return float((y * 16 + m) * 32 + d);
}

TEST(FitsClock, DecodesTheHeaderDateAndTime) {
  struct Case {
    const char* name;
    // Date codes of these years lie near a million, where a float still holds halves exactly, so
    // the fractional date really reaches the decoder with its .5. Time counts seconds since
    // midnight: 77415 = 21 * 3600 + 30 * 60 + 15, and 86399 is the last valid value.
    float date, time;
    bool ok;
    const char* iso;  // local time
  } cases[] = {
      {"noon 2000-01-01", DateCode(2000, 1, 1), 43200, true, "2000-01-01T12:00:00"},
      {"5 June 1998 21:30:15", 1023173.0f, 77415.0f, true, "1998-06-05T21:30:15"},
      {"29 February 2024", DateCode(2024, 2, 29), 0, true, "2024-02-29T00:00:00"},
      {"last second of the day", DateCode(2024, 12, 31), 86399, true, "2024-12-31T23:59:59"},
      {"29 February 2023", DateCode(2023, 2, 29), 0, false, ""},
      {"month 13", DateCode(2023, 13, 1), 0, false, ""},
      {"month 0", DateCode(2023, 0, 1), 0, false, ""},
      {"day 0", DateCode(2023, 5, 0), 0, false, ""},
      {"time 86400", DateCode(2023, 5, 1), 86400, false, ""},
      {"negative time", DateCode(2023, 5, 1), -1, false, ""},
      {"fractional time", DateCode(2023, 5, 1), 10.5f, false, ""},
      {"fractional date", DateCode(2023, 5, 1) + 0.5f, 0, false, ""},
      {"zero date", 0, 0, false, ""},
      {"negative date", -DateCode(2023, 5, 1), 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CivilTime t;
    EXPECT_EQ(DecodeHeaderClock(c.date, c.time, t), c.ok);
    // A refused clock has no expected time, so t is looked at only after success.
    if (c.ok) {
      EXPECT_EQ(FormatIsoDate(t), c.iso);
    }
  }
}

TEST(FitsClock, ShiftsToUtcAcrossDayMonthAndYearEnds) {
  struct Case {
    const char* name;
    CivilTime local;
    // Hours ahead of UTC, subtracted from the local time: with -5, 22:00 on 31 December becomes
    // 03:00 on 1 January. 1/7200 of an hour is half a second, and the expected 11:59:59 shows that
    // it moves the clock by a whole one.
    double zone;
    const char* utc;
  } cases[] = {
      {"one hour", {2000, 1, 1, 12, 0, 0}, 1.0, "2000-01-01T11:00:00"},
      {"zero", {2000, 1, 1, 12, 0, 0}, 0.0, "2000-01-01T12:00:00"},
      {"back over new year", {2000, 1, 1, 0, 30, 0}, 1.0, "1999-12-31T23:30:00"},
      {"into a leap day", {2000, 3, 1, 1, 0, 5}, 2.0, "2000-02-29T23:00:05"},
      {"1900 has no leap day", {1900, 3, 1, 0, 0, 0}, 1.0, "1900-02-28T23:00:00"},
      {"west of Greenwich, forward", {2023, 12, 31, 22, 0, 0}, -5.0, "2024-01-01T03:00:00"},
      {"half hour zone", {2023, 6, 15, 12, 0, 0}, 5.5, "2023-06-15T06:30:00"},
      {"rounded to the second", {2023, 6, 15, 12, 0, 0}, 1.0 / 7200.0, "2023-06-15T11:59:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatIsoDate(ShiftToUtc(c.local, c.zone)), c.utc);
  }
}

TEST(FitsClock, ModifiedJulianDayAndSiderealText) {
  // Days start at midnight, so noon adds .5 and 18:00 adds .75. These fractions are exact in
  // binary. The second date is the zero point of the count.
  EXPECT_DOUBLE_EQ(ModifiedJulianDay({2000, 1, 1, 12, 0, 0}), 51544.5);
  EXPECT_DOUBLE_EQ(ModifiedJulianDay({1858, 11, 17, 0, 0, 0}), 0.0);
  EXPECT_DOUBLE_EQ(ModifiedJulianDay({1998, 6, 5, 18, 0, 0}), 50969.75);
  struct Case {
    // Rounded to the nearest second with halves going up, so 3600.5 gives 01:00:01. The rounding
    // can reach a full day: 86399.6 becomes 86400, which has to wrap to 00:00:00 and not read
    // 24:00:00.
    float seconds;
    const char* text;
  } cases[] = {{0, "00:00:00"},        {66101, "18:21:41"}, {86399.4f, "23:59:59"},
               {86399.6f, "00:00:00"}, {86400, "00:00:00"}, {3600.5f, "01:00:01"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(FormatSiderealTime(c.seconds), c.text);
  }
}

TEST(FitsText, FoldsCodePage437ToAscii) {
  struct Case {
    const char* utf8;
    const char* ascii;
  } cases[] = {
      {"Kühlung", "Kuehlung"},    {"schließen", "schliessen"},
      {"ÄÖÜäöü", "AeOeUeaeoeue"}, {"-5°C", "-5degC"},
      {"Café", "Cafe"},           {"½ ±1", "1/2 +/-1"},
      {"│─┼═", "|-+="},           {"plain ASCII 0-9", "plain ASCII 0-9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(FoldCp437ToAscii(Cp(c.utf8)), c.ascii);
  }
  // The explicit length of 5 keeps the bytes after the embedded NUL. NUL becomes a space, while
  // the control codes 1 and 127 become question marks.
  EXPECT_EQ(FoldCp437ToAscii(std::string("a\0b\x01\x7f", 5)), "a b??");
  // An int counter can reach 256 and end the loop; an 8-bit one would wrap round to 0.
  for (int ch = 0; ch < 256; ++ch) {
    const std::string folded = FoldCp437ToAscii(std::string(1, char(ch)));
    // An empty result would pass the character loop below without a single check. One code may
    // also give several characters, as ½ gives 1/2.
    ASSERT_FALSE(folded.empty()) << ch;
    // 32 to 126 is the printable ASCII range, the only characters a FITS header card may hold.
    for (char a : folded) EXPECT_TRUE(a >= 32 && a < 127) << "code " << ch;
  }
}

TEST(FitsKeywords, ImageTypeAndBinningRules) {
  struct Case {
    ImageKind kind;
    // For FromFlags the rows turn on two bits: 16 alone gives a dark, 32 alone a flat, neither a
    // light, and both no type. 81 = 64 + 16 + 1 is therefore a dark, and 113 = 64 + 32 + 16 + 1 is
    // undecided. A total above 0 makes it a light whatever these bits say, but -1 does not. A kind
    // given explicitly wins over the flags, as Flat does with 49.
    int32_t flags, total;  // offsets 112 and 44
    const char* type;      // empty: no IMAGETYP
  } cases[] = {
      {ImageKind::Light, 81, 0, "Light Frame"},
      {ImageKind::Light, 65, 0, "Light Frame"},
      {ImageKind::Dark, 65, 0, "Dark Frame"},
      {ImageKind::Flat, 1, 0, "Flat Frame"},
      {ImageKind::Bias, 65, 0, "Bias Frame"},
      {ImageKind::Flat, 49, 0, "Flat Frame"},
      {ImageKind::FromFlags, 65, 0, "Light Frame"},
      {ImageKind::FromFlags, 81, 0, "Dark Frame"},
      {ImageKind::FromFlags, 17, 0, "Dark Frame"},
      {ImageKind::FromFlags, 97, 0, "Flat Frame"},
      {ImageKind::FromFlags, 33, 0, "Flat Frame"},
      // A flat made with the dark frame on, a dark made with the flat field
      // on, a picture with both corrections: the flags cannot tell them.
      {ImageKind::FromFlags, 49, 0, ""},
      {ImageKind::FromFlags, 113, 0, ""},
      // A series picture is never a calibration file of the menus.
      {ImageKind::FromFlags, 81, 12, "Light Frame"},
      {ImageKind::FromFlags, 113, 3, "Light Frame"},
      {ImageKind::FromFlags, 81, -1, "Dark Frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.kind) << " flags " << c.flags << " total " << c.total);
    EXPECT_EQ(ImageTypeFor(c.kind, c.flags, c.total), c.type);
  }
  // The short rows of 320 samples count as binned by two, the long rows of 712 as unbinned.
  EXPECT_EQ(XBinningFor(320), 2);
  EXPECT_EQ(XBinningFor(712), 1);
}

TEST(FitsKeywords, TheIntegrationTimeKeepsEveryDigitTheFileHolds) {
  struct Case {
    float seconds;
    // The fewest significant digits that read back as the same float. 16777217 is not a float and
    // is stored as 16777216, which needs all 8 digits; adding 1e-9 to 0.1f is less than half a
    // float step, so the sum is still 0.1f and needs 1.
    int digits;
  } cases[] = {{0.015f, 2},     {0.055f, 2},       {0.001f, 1},     {59.9f, 3},
               {1.0f, 1},       {125.0f, 3},       {0.3f, 1},       {9999.0f, 4},
               {1.0000001f, 8}, {0.1f + 1e-9f, 1}, {16777217.0f, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(FloatDigits(c.seconds), c.digits);
    char text[32];
    // With G the precision counts significant digits, not decimals, so the result of FloatDigits
    // can be passed as it is.
    std::snprintf(text, sizeof text, "%.*G", FloatDigits(c.seconds), double(c.seconds));
    EXPECT_EQ(std::strtof(text, nullptr), c.seconds) << text;
  }
  // Every float reads back from its digits, nine at the most.
  for (uint32_t bits = 0x3A000000u; bits < 0x46200000u; bits += 0x00012345u) {
    float v;
    // The loop walks bit patterns rather than values, from 2^-11 (about 0.0005) to just below
    // 10240, about 2700 in all. The odd step keeps changing the lowest mantissa bits, so floats
    // with long decimal forms turn up.
    std::memcpy(&v, &bits, 4);
    char text[32];
    std::snprintf(text, sizeof text, "%.*G", FloatDigits(v), double(v));
    ASSERT_EQ(std::strtof(text, nullptr), v) << text;
  }
}

TEST(FitsPreview, ColourIndicesFollowTheProgramsLut) {
  struct Case {
    const char* name;
    PreviewStretch stretch;
    uint16_t fill;   // every other sample
    uint16_t probe;  // sample at row 1, column 1
    // 32 is the floor, also for a flat picture whose minimum equals its maximum. With MinMax over
    // a span of a single step, the upper value gets 135, the index Linear gives for 2048, and not
    // 255.
    int index;       // its colour index
  } cases[] = {
      // Linear LUT 0..4095 -> 16..255, drawn no lower than 32.
      {"linear 0", PreviewStretch::Linear, 0, 0, 32},
      {"linear 17", PreviewStretch::Linear, 0, 17, 32},
      {"linear 273 gives 31, raised", PreviewStretch::Linear, 0, 273, 32},
      {"linear 291 gives 33", PreviewStretch::Linear, 0, 291, 33},
      {"linear 256", PreviewStretch::Linear, 0, 256, 32},
      {"linear 1024", PreviewStretch::Linear, 0, 1024, 75},
      {"linear 2048", PreviewStretch::Linear, 0, 2048, 135},
      {"linear 2304", PreviewStretch::Linear, 0, 2304, 151},
      {"linear 4079", PreviewStretch::Linear, 0, 4079, 255},
      {"linear 4095", PreviewStretch::Linear, 0, 4095, 255},
      // Min/max: a picture of 1000 and one 1001 spans 1000..1001.
      {"minmax 1001 over 1000", PreviewStretch::MinMax, 1000, 1001, 135},
      {"minmax flat picture", PreviewStretch::MinMax, 1000, 1000, 32},
      {"minmax top of 0..4095", PreviewStretch::MinMax, 0, 4095, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageFileData image;
    image.header.samplesPerRow = 320;
    image.samples.assign(320 * 290, c.fill);
    // One differing sample is enough to set the other end of the range for MinMax; where probe
    // equals fill the picture is flat.
    image.samples[0] = c.probe;
    const std::vector<uint8_t> indices = MapPreviewIndices(image, c.stretch);
    // Stops before indices[0] is read from a result that might be empty.
    ASSERT_EQ(indices.size(), image.samples.size());
    EXPECT_EQ(indices[0], c.index);
  }
}

TEST(FitsParse, AcceptsBothSizesAndReadsEveryField) {
  for (int n : {320, 712}) {
    SCOPED_TRACE(testing::Message() << n << " samples a row");
    HeaderFields fields;
    fields.n = n;
    // The 64 bit is set for rows of 320 samples and clear for rows of 712; 16 and 1 are set in
    // both.
    fields.flags = n == 320 ? 81 : 17;
    fields.number = 7;
    fields.total = 99;
    ImageFileData image;
    std::string error;
    ASSERT_TRUE(ParseImageFile(MakeImageFile(fields), image, error)) << error;
    EXPECT_EQ(image.header.samplesPerRow, n);
    EXPECT_EQ(image.header.flags, fields.flags);
    EXPECT_EQ(image.header.imageNumber, 7);
    EXPECT_EQ(image.header.imageTotal, 99);
    EXPECT_EQ(image.header.longitudeArcsec, -36000.0f);
    // The file pads each line with spaces to 64 characters, so only the 33 characters of the text
    // are compared.
    EXPECT_EQ(image.header.commentLines[1].substr(0, 33), "Verwendete Software: TrSVGA16.EXE");
    ASSERT_EQ(image.samples.size(), size_t(n) * 290);
    // Pattern changes by 17 from column to column and by 131 from row to row, modulo 4096, so
    // shifted or swapped samples show up. Dividing a 12-bit value by 4096 is exact in a float,
    // which is why equality can be demanded.
    for (int r = 1; r <= 290; ++r)
      for (int c = 1; c <= n; ++c)
        ASSERT_EQ(image.samples[size_t(r - 1) * n + (c - 1)], fits_test::Pattern(r, c))
            << "row " << r << " column " << c;
  }
}

TEST(FitsParse, RefusesWhatTheProgramNeverWrites) {
  const std::vector<uint8_t> good = MakeImageFile(HeaderFields{});
  struct Case {
    const char* name;
    // Changes a valid file of 512 + 290 * 1280 bytes. Cutting 100 bytes leaves 289 whole rows.
    // Sample index 5 is row 1, column 6, and index 320 is row 2, column 1, as positions in
    // messages count from 1. A stored 1.0 would be sample 4096, one above the highest.
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;  // part of the error
  } cases[] = {
      {"0 bytes", [](std::vector<uint8_t>& b) { b.clear(); }, "0 bytes: too short"},
      {"511 bytes", [](std::vector<uint8_t>& b) { b.erase(b.begin() + 511, b.end()); },
       "511 bytes: too short"},
      {"N 100", [](std::vector<uint8_t>& b) { PutI32(b, 0, 100); }, "100 samples per row"},
      {"N -1", [](std::vector<uint8_t>& b) { PutI32(b, 0, -1); }, "-1 samples per row"},
      {"289 rows", [](std::vector<uint8_t>& b) { PutI32(b, 4, 289); }, "289 rows"},
      {"header only", [](std::vector<uint8_t>& b) { b.erase(b.begin() + 512, b.end()); },
       "after 0 whole rows"},
      {"truncated row block", [](std::vector<uint8_t>& b) { b.erase(b.end() - 100, b.end()); },
       "after 289 whole rows"},
      {"one byte too many", [](std::vector<uint8_t>& b) { b.push_back(0); },
       "1 bytes after the last row"},
      {"712 in the header of a 320 file", [](std::vector<uint8_t>& b) { PutI32(b, 0, 712); },
       "rows truncated"},
      {"bad date", [](std::vector<uint8_t>& b) { PutF32(b, 24, DateCode(2000, 2, 30)); },
       "no valid date"},
      {"time NaN", [](std::vector<uint8_t>& b) { PutF32(b, 28, std::nanf("")); },
       "time at offset 28 is not a number"},
      {"temperature infinite", [](std::vector<uint8_t>& b) { PutF32(b, 128, INFINITY); },
       "temperature at offset 128"},
      {"sidereal time negative", [](std::vector<uint8_t>& b) { PutF32(b, 32, -5); },
       "sidereal time"},
      {"sample 1.0", [](std::vector<uint8_t>& b) { PutF32(b, 512 + 4 * 5, 1.0f); },
       "row 1, column 6"},
      {"sample negative", [](std::vector<uint8_t>& b) { PutF32(b, 512 + 4 * 320, -0.5f); },
       "row 2, column 1"},
      {"sample NaN", [](std::vector<uint8_t>& b) { PutF32(b, int(b.size()) - 4, std::nanf("")); },
       "row 290, column 320"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that damage does not add up and the message can come only
    // from this change.
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    ImageFileData image;
    std::string error;
    EXPECT_FALSE(ParseImageFile(bytes, image, error));
    // Only part of the text is compared, which leaves the rest of the wording free; the error
    // string is new in each case, so an earlier message cannot match.
    EXPECT_THAT(error, HasSubstr(c.message));
  }
}

}  // namespace

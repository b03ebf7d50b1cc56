// tarvo2fits, the image file: decoding and checking its bytes, the
// header's local date and time turned into UTC and text on the civil
// calendar (platform/calendar.h), and the formatting of its messages.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tools/fits_common.h"
#include "tools/fits_convert.h"

namespace {

// ------------------------------------------------------------ file bytes --

int32_t I32At(const std::vector<uint8_t>& b, int offset) {
  // Each byte is widened to uint32_t before its shift, because a top byte of 128 or more shifted
  // by 24 would overflow a plain int. The result does not depend on the host's byte order. Nothing
  // here checks offset + 3 against the size; the caller does that first.
  uint32_t v = uint32_t(b[offset]) | uint32_t(b[offset + 1]) << 8 | uint32_t(b[offset + 2]) << 16 |
               uint32_t(b[offset + 3]) << 24;
  return static_cast<int32_t>(v);
}

float F32At(const std::vector<uint8_t>& b, int offset) {
  // The bits are copied, not converted: the same four bytes are taken as an integer and then
  // reread as a float, with memcpy keeping clear of the aliasing rules.
  uint32_t v = static_cast<uint32_t>(I32At(b, offset));
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}

}  // namespace

// ========================================================== formatting ==

// The text is sized first and then formatted into a string of that size,
// so a message with a long path keeps its reason.
std::string FitsPrintf(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  // The sizing call uses up args, so the second pass needs its own copy, taken before the first
  // one starts.
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A negative size reports a formatting error and becomes an empty string here instead of a huge
  // size_t.
  std::string text(size_t(std::max(size, 0)), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// =========================================================== image file ==

bool ParseImageFile(const std::vector<uint8_t>& bytes, ImageFileData& image, std::string& error) {
  const size_t size = bytes.size();
  // This test comes before any read. The header fields below and the four comment lines, which end
  // at byte 512, rely on it, and so does the subtraction in the truncation message.
  if (size < size_t(kFitsHeaderBytes)) {
    error =
        FitsPrintf("%zu bytes: too short for an image file (a 512-byte header and 290 rows)", size);
    return false;
  }
  ImageFileHeader& h = image.header;
  h.samplesPerRow = I32At(bytes, 0);
  h.rowCount = I32At(bytes, 4);
  if (h.samplesPerRow != 320 && h.samplesPerRow != 712) {
    error = FitsPrintf("not an image file: %d samples per row in the header (320 or 712 expected)",
                       h.samplesPerRow);
    return false;
  }
  if (h.rowCount != kFitsRows) {
    error = FitsPrintf("not an image file: %d rows in the header (290 expected)", h.rowCount);
    return false;
  }
  // With 320 samples a row takes 1280 bytes and the file 512 + 290 × 1280 = 371712 bytes. The size
  // has to match exactly, which lets the sample loop run without bounds checks.
  const size_t rowBytes = size_t(4) * size_t(h.samplesPerRow);
  const size_t expected = size_t(kFitsHeaderBytes) + size_t(kFitsRows) * rowBytes;
  if (size < expected) {
    // For example, 2000 bytes at 320 samples per row give (2000 - 512) / 1280 = 1 whole row.
    const size_t whole = (size - kFitsHeaderBytes) / rowBytes;
    error = FitsPrintf(
        "%zu bytes: rows truncated after %zu whole rows (%zu bytes expected for 290 rows "
        "of %d samples)",
        size, whole, expected, h.samplesPerRow);
    return false;
  }
  if (size > expected) {
    error = FitsPrintf(
        "%zu bytes: %zu bytes after the last row (%zu bytes expected for 290 rows of %d "
        "samples)",
        size, size - expected, expected, h.samplesPerRow);
    return false;
  }
  // The fields go straight into the caller's image before they are checked, so after a false
  // return the header may be partly filled and must not be used.
  h.date = F32At(bytes, 24);
  h.time = F32At(bytes, 28);
  h.siderealSeconds = F32At(bytes, 32);
  h.julianDate = F32At(bytes, 36);
  h.imageNumber = I32At(bytes, 40);
  h.imageTotal = I32At(bytes, 44);
  h.longitudeArcsec = F32At(bytes, 76);
  h.latitudeArcsec = F32At(bytes, 80);
  h.flags = I32At(bytes, 112);
  h.integrationTime = F32At(bytes, 120);
  h.temperature = F32At(bytes, 128);
  // Copied as raw 64-byte fields; padding and zero bytes stay in the strings.
  for (int i = 0; i < 4; ++i)
    h.commentLines[i].assign(reinterpret_cast<const char*>(bytes.data()) + 256 + 64 * i, 64);

  const struct {
    const char* name;
    int offset;
    float value;
  } reals[] = {{"date", 24, h.date},
               {"time", 28, h.time},
               {"sidereal time", 32, h.siderealSeconds},
               {"Julian date", 36, h.julianDate},
               {"longitude", 76, h.longitudeArcsec},
               {"latitude", 80, h.latitudeArcsec},
               {"integration time", 120, h.integrationTime},
               {"temperature", 128, h.temperature}};
  // This has to precede the range test on the sidereal time: a NaN compares false both ways and
  // would pass it.
  for (const auto& r : reals) {
    if (!std::isfinite(r.value)) {
      error =
          FitsPrintf("not an image file: the %s at offset %d is not a number", r.name, r.offset);
      return false;
    }
  }
  CivilTime local;
  // Only the verdict counts here; the decoded local time is dropped and the header keeps the two
  // raw floats.
  if (!DecodeHeaderClock(h.date, h.time, local)) {
    error = FitsPrintf(
        "not an image file: date %.9g and time %.9g (offsets 24, 28) are no valid "
        "date and time of day",
        double(h.date), double(h.time));
    return false;
  }
  // The upper end 86400 is accepted, and FormatSiderealTime wraps it to 00:00:00.
  if (h.siderealSeconds < 0 || h.siderealSeconds > 86400) {
    error = FitsPrintf("not an image file: sidereal time %.9g s (offset 32) outside 0..86400",
                       double(h.siderealSeconds));
    return false;
  }

  const int n = h.samplesPerRow;
  image.samples.resize(size_t(n) * kFitsRows);
  const uint8_t* p = bytes.data() + kFitsHeaderBytes;
  for (int r = 0; r < kFitsRows; ++r) {
    for (int c = 0; c < n; ++c, p += 4) {
      const uint32_t bits =
          uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
      float f;
      std::memcpy(&f, &bits, sizeof f);
      // The stored value is sample / 4096; the program reads it back as
      // Trunc(f * 4096), and so does the export.
      const double v = std::trunc(double(f) * 4096.0);
      // Written as a negated range so that a NaN fails too. A stored 0.5 gives 2048, while 1.0
      // gives 4096 and is refused.
      if (!(v >= 0 && v <= 4095)) {
        error = FitsPrintf(
            "not an image file: sample %.9g at row %d, column %d is not a 12-bit value "
            "/ 4096",
            double(f), r + 1, c + 1);
        return false;
      }
      // Samples lie row after row, n to a row; BuildPngBytes depends on this layout.
      image.samples[size_t(r) * n + c] = static_cast<uint16_t>(v);
    }
  }
  return true;
}

// ================================================================= time ==

bool DecodeHeaderClock(float date, float time, CivilTime& local) {
  // Below 2^24 a float holds whole numbers exactly, so the conversion to int loses nothing. The
  // negated form also turns away NaN.
  if (!(date >= 0 && date < 16777216.0f) || date != std::floor(date)) return false;
  if (!(time >= 0 && time < 86400.0f) || time != std::floor(time)) return false;
  const int code = static_cast<int>(date);
  const int seconds = static_cast<int>(time);
  // The date packs year × 512 + month × 32 + day: 1026225 gives year 2004, month 5, day 17. Month
  // can come out as 0 to 15, hence the calendar check at the end.
  local.year = code / 512;
  local.month = code / 32 % 16;
  local.day = code % 32;
  local.hour = seconds / 3600;
  local.minute = seconds / 60 % 60;
  local.second = seconds % 60;
  return local.year >= 1 && CivilTimeValid(local);
}

CivilTime ShiftToUtc(const CivilTime& local, double timeZone) {
  // The zone is in hours and is subtracted, so 00:30 at +1 becomes 23:30 of the day before. Going
  // through a count of seconds carries the change into day, month and year; 5.5 hours become 19800
  // seconds.
  return CivilFromUnixSeconds(CivilToUnixSeconds(local) - std::llround(timeZone * 3600.0));
}

std::string FormatIsoDate(const CivilTime& t) {
  return FitsPrintf("%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                    t.second);
}

std::string FormatSiderealTime(float seconds) {
  // Rounding comes before the wrap, so a value that rounds up to 86400 shows as 00:00:00 and not
  // 24:00:00.
  const int64_t s = std::llround(double(seconds)) % 86400;
  return FitsPrintf("%02d:%02d:%02d", int(s / 3600), int(s / 60 % 60), int(s % 60));
}

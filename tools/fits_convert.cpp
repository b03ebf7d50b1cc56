// tarvo2fits conversion: reading and checking image files, the FITS header
// and data through cfitsio (in memory), the PNG preview through the
// program's BuildLut, the configuration's time zone, and whole-or-nothing
// output files.
#include "tools/fits_convert.h"

#include <fcntl.h>
#include <fitsio.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "core/state.h"
#include "core/types.h"
#include "display/display.h"

namespace {

#include "fits_palettes.inc"

constexpr int kPaletteFileBytes = 1031;
constexpr int kConfigRecordBytes = 607;
constexpr int kConfigTimeZoneOffset = 310;  // Real6, hours
constexpr int kFlagDark = 16;
constexpr int kFlagFlat = 32;
constexpr int kFlagBinning = 64;

// ------------------------------------------------------------ file bytes --

int32_t I32At(const std::vector<uint8_t>& b, int offset) {
  uint32_t v = uint32_t(b[offset]) | uint32_t(b[offset + 1]) << 8 | uint32_t(b[offset + 2]) << 16 |
               uint32_t(b[offset + 3]) << 24;
  return static_cast<int32_t>(v);
}

float F32At(const std::vector<uint8_t>& b, int offset) {
  uint32_t v = static_cast<uint32_t>(I32At(b, offset));
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// ------------------------------------------------------------- calendar --

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, CivilTime& t) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
}

int DaysInMonth(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// ----------------------------------------------------------- CP437 text --

// Characters 128..255 of code page 437 as ASCII.
// clang-format off
const char* const kCp437High[128] = {
    "C",  "ue",  "e",  "a",  "ae", "a", "a", "c",   "e",   "e",  "e",  "i",  "i",  "i",  "Ae", "A",   // 128
    "E",  "ae",  "AE", "o",  "oe", "o", "u", "u",   "y",   "Oe", "Ue", "c",  "L",  "Y",  "Pts", "f",  // 144
    "a",  "i",   "o",  "u",  "n",  "N", "a", "o",   "?",   "-",  "-",  "1/2", "1/4", "!", "<<", ">>", // 160
    "#",  "#",   "#",  "|",  "+",  "+", "+", "+",   "+",   "+",  "|",  "+",  "+",  "+",  "+",  "+",   // 176
    "+",  "+",   "+",  "+",  "-",  "+", "+", "+",   "+",   "+",  "+",  "+",  "+",  "=",  "+",  "+",   // 192
    "+",  "+",   "+",  "+",  "+",  "+", "+", "+",   "+",   "+",  "+",  "#",  "#",  "#",  "#",  "#",   // 208
    "a",  "ss",  "G",  "pi", "S",  "s", "u", "t",   "F",   "Th", "O",  "d",  "oo", "f",  "e",  "n",   // 224
    "=",  "+/-", ">=", "<=", "(",  ")", "/", "~",   "deg", ".",  ".",  "v",  "n",  "2",  "#",  " "};  // 240
// clang-format on

// ------------------------------------------------------------- palettes --

void PaletteFromFile(const uint8_t* file, uint8_t palette[256][3]) {
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c)
      palette[i][c] = i < 16 ? fixedColours[i][c] : uint8_t(file[7 + 4 * i + c] & 63);
}

// ----------------------------------------------------------------- FITS --

std::string FitsError(int status) {
  char text[FLEN_STATUS] = {};
  fits_get_errstatus(status, text);
  std::string message = Printf("cfitsio error %d (%s)", status, text);
  char detail[FLEN_ERRMSG];
  while (fits_read_errmsg(detail)) message += std::string("; ") + detail;
  return message;
}

// ------------------------------------------------------------------ PNG --

struct PngSink {
  std::vector<uint8_t>* bytes;
};

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  PngSink* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->bytes->insert(sink->bytes->end(), data, data + length);
}

void PngFlush(png_structp) {}

// ---------------------------------------------------------------- paths --

bool ParseReal(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return errno == 0 && end && *end == '\0' && std::isfinite(value);
}

const char kUsage[] =
    "usage: tarvo2fits [options] IMAGEFILE...\n"
    "Converts image files of the Tarvo16 camera program (TRSVGA16, TROAK16,\n"
    "TARVO16) to FITS: NAME.AST becomes NAME.fits.\n"
    "  --tz HOURS          hours the camera PC's clock was ahead of UTC (default:\n"
    "                      the time zone of TRSVGA16.CFG, TROAK16.CFG or TARVO16.CFG\n"
    "                      in the current directory, else 1)\n"
    "  --outdir DIR        write the outputs into DIR (default: beside each input)\n"
    "  --imagetyp KIND     light (default), dark, flat, or flags: Dark Frame or\n"
    "                      Flat Field when only that correction's flag is set\n"
    "  --png               also write a preview NAME.png\n"
    "  --stretch MODE      preview scaling: linear (0..4095, default) or minmax\n"
    "  --palette P         preview colours: standard (default), grey, or a .PAL file\n"
    "  --quiet             no line for each file written\n"
    "  --help              this text\n"
    "Exit code: 0 all converted, 1 some input not converted, 2 usage error.\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "tarvo2fits: %s\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

// =========================================================== image file ==

bool ParseImageFile(const std::vector<uint8_t>& bytes, ImageFileData& image, std::string& error) {
  const size_t size = bytes.size();
  if (size < size_t(kFitsHeaderBytes)) {
    error = Printf("%zu bytes: too short for an image file (a 512-byte header and 290 rows)", size);
    return false;
  }
  ImageFileHeader& h = image.header;
  h.samplesPerRow = I32At(bytes, 0);
  h.rowCount = I32At(bytes, 4);
  if (h.samplesPerRow != 320 && h.samplesPerRow != 712) {
    error = Printf("not an image file: %d samples per row in the header (320 or 712 expected)",
                   h.samplesPerRow);
    return false;
  }
  if (h.rowCount != kFitsRows) {
    error = Printf("not an image file: %d rows in the header (290 expected)", h.rowCount);
    return false;
  }
  const size_t rowBytes = size_t(4) * size_t(h.samplesPerRow);
  const size_t expected = size_t(kFitsHeaderBytes) + size_t(kFitsRows) * rowBytes;
  if (size < expected) {
    const size_t whole = (size - kFitsHeaderBytes) / rowBytes;
    error = Printf(
        "%zu bytes: rows truncated after %zu whole rows (%zu bytes expected for 290 rows "
        "of %d samples)",
        size, whole, expected, h.samplesPerRow);
    return false;
  }
  if (size > expected) {
    error = Printf(
        "%zu bytes: %zu bytes after the last row (%zu bytes expected for 290 rows of %d "
        "samples)",
        size, size - expected, expected, h.samplesPerRow);
    return false;
  }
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
  for (const auto& r : reals) {
    if (!std::isfinite(r.value)) {
      error = Printf("not an image file: the %s at offset %d is not a number", r.name, r.offset);
      return false;
    }
  }
  CivilTime local;
  if (!DecodeHeaderClock(h.date, h.time, local)) {
    error = Printf(
        "not an image file: date %.9g and time %.9g (offsets 24, 28) are no valid "
        "date and time of day",
        double(h.date), double(h.time));
    return false;
  }
  if (h.siderealSeconds < 0 || h.siderealSeconds > 86400) {
    error = Printf("not an image file: sidereal time %.9g s (offset 32) outside 0..86400",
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
      if (!(v >= 0 && v <= 4095)) {
        error = Printf(
            "not an image file: sample %.9g at row %d, column %d is not a 12-bit value "
            "/ 4096",
            double(f), r + 1, c + 1);
        return false;
      }
      image.samples[size_t(r) * n + c] = static_cast<uint16_t>(v);
    }
  }
  return true;
}

// ================================================================= time ==

bool DecodeHeaderClock(float date, float time, CivilTime& local) {
  if (!(date >= 0 && date < 16777216.0f) || date != std::floor(date)) return false;
  if (!(time >= 0 && time < 86400.0f) || time != std::floor(time)) return false;
  const int code = static_cast<int>(date);
  const int seconds = static_cast<int>(time);
  local.year = code / 512;
  local.month = code / 32 % 16;
  local.day = code % 32;
  local.hour = seconds / 3600;
  local.minute = seconds / 60 % 60;
  local.second = seconds % 60;
  if (local.year < 1 || local.month < 1 || local.month > 12 || local.day < 1) return false;
  return local.day <= DaysInMonth(local.year, local.month);
}

CivilTime ShiftToUtc(const CivilTime& local, double timeZone) {
  const int64_t shift = std::llround(timeZone * 3600.0);
  int64_t total = DaysFromCivil(local.year, local.month, local.day) * 86400 + local.hour * 3600 +
                  local.minute * 60 + local.second - shift;
  int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
  int64_t secs = total - days * 86400;
  CivilTime t;
  CivilFromDays(days, t);
  t.hour = static_cast<int>(secs / 3600);
  t.minute = static_cast<int>(secs / 60 % 60);
  t.second = static_cast<int>(secs % 60);
  return t;
}

std::string FormatIsoDate(const CivilTime& t) {
  return Printf("%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
}

double ModifiedJulianDay(const CivilTime& t) {
  const int64_t days = DaysFromCivil(t.year, t.month, t.day) - DaysFromCivil(1858, 11, 17);
  return double(days) + (t.hour * 3600 + t.minute * 60 + t.second) / 86400.0;
}

std::string FormatSiderealTime(float seconds) {
  const int64_t s = std::llround(double(seconds)) % 86400;
  return Printf("%02d:%02d:%02d", int(s / 3600), int(s / 60 % 60), int(s % 60));
}

// ============================================================= keywords ==

std::string FoldCp437ToAscii(const std::string& cp437) {
  std::string out;
  for (unsigned char ch : cp437) {
    if (ch >= 128)
      out += kCp437High[ch - 128];
    else if (ch == 0)
      out += ' ';
    else if (ch < 32 || ch == 127)
      out += '?';
    else
      out += char(ch);
  }
  return out;
}

std::string ImageTypeFor(ImageKind kind, int32_t flags) {
  switch (kind) {
    case ImageKind::Dark:
      return "Dark Frame";
    case ImageKind::Flat:
      return "Flat Field";
    case ImageKind::FromFlags: {
      const bool dark = flags & kFlagDark, flat = flags & kFlagFlat;
      if (dark && !flat) return "Dark Frame";
      if (flat && !dark) return "Flat Field";
      return "Light Frame";
    }
    case ImageKind::Light:
      break;
  }
  return "Light Frame";
}

int XBinningFor(int32_t samplesPerRow) {
  return samplesPerRow == 320 ? 2 : 1;
}

// ================================================================= FITS ==

bool BuildFitsBytes(const ImageFileData& image, const ExportOptions& options,
                    std::vector<uint8_t>& fits, std::string& error) {
  const ImageFileHeader& h = image.header;
  CivilTime local;
  if (!DecodeHeaderClock(h.date, h.time, local)) {
    error = "no valid date and time in the header";
    return false;
  }
  const CivilTime utc = ShiftToUtc(local, options.timeZone);
  if (utc.year < 1 || utc.year > 9999) {
    error = Printf("UTC year %d cannot be written as DATE-OBS", utc.year);
    return false;
  }
  size_t memSize = 2880 * 70;
  void* mem = std::malloc(memSize);
  if (!mem) {
    error = "out of memory";
    return false;
  }
  fitsfile* f = nullptr;
  int status = 0;
  fits_clear_errmsg();
  fits_create_memfile(&f, &mem, &memSize, 2880 * 16, std::realloc, &status);
  long axes[2] = {h.samplesPerRow, kFitsRows};
  fits_create_img(f, USHORT_IMG, 2, axes, &status);

  const std::string date = FormatIsoDate(utc);
  fits_write_key_str(f, "DATE-OBS", date.c_str(), "[UTC] when the picture was saved", &status);
  fits_write_key_str(f, "TIMESYS", "UTC", "time scale of DATE-OBS and MJD-OBS", &status);
  fits_write_key_fixdbl(f, "MJD-OBS", ModifiedJulianDay(utc), 6,
                        "[d] modified Julian date of DATE-OBS", &status);
  fits_write_key_flt(f, "EXPTIME", h.integrationTime, -7, "[s] integration time", &status);
  fits_write_key_flt(f, "CCD-TEMP", h.temperature, -7, "[C] chip temperature when saved", &status);
  fits_write_key_lng(f, "XBINNING", XBinningFor(h.samplesPerRow), "horizontal binning factor",
                     &status);
  fits_write_key_lng(f, "YBINNING", 1, "vertical binning factor", &status);
  fits_write_key_dbl(f, "SITELAT", double(h.latitudeArcsec) / 3600.0, -10,
                     "[deg] site latitude, north positive", &status);
  fits_write_key_dbl(f, "SITELONG", -double(h.longitudeArcsec) / 3600.0, -10,
                     "[deg] site longitude, east positive", &status);
  fits_write_key_fixdbl(f, "JD", double(h.julianDate), 2,
                        "[d] Julian date as recorded (local clock, f32)", &status);
  const std::string lst = FormatSiderealTime(h.siderealSeconds);
  fits_write_key_str(f, "LST", lst.c_str(), "local sidereal time when saved", &status);
  const std::string type = ImageTypeFor(options.kind, h.flags);
  fits_write_key_str(f, "IMAGETYP", type.c_str(), "type of image", &status);
  fits_write_key_log(f, "DARKCORR", (h.flags & kFlagDark) != 0,
                     "dark-frame correction on when saved", &status);
  fits_write_key_log(f, "FLATCORR", (h.flags & kFlagFlat) != 0,
                     "flat-field correction on when saved", &status);
  if (h.imageTotal != 0) {
    fits_write_key_lng(f, "IMAGENUM", h.imageNumber, "number of this picture in its series",
                       &status);
    fits_write_key_lng(f, "IMAGETOT", h.imageTotal, "pictures in the series", &status);
  }
  fits_write_key_str(f, "ROWORDER", "TOP-DOWN", "row 1 is the top line of the picture", &status);
  fits_write_key_str(f, "SWCREATE", "Tarvo16 camera program", "software that took the picture",
                     &status);
  fits_write_key_str(f, "SWMODIFY", "tarvo2fits", "software that converted it to FITS", &status);
  for (const std::string& line : h.commentLines) {
    std::string text = FoldCp437ToAscii(line);
    text.erase(text.find_last_not_of(' ') + 1);
    fits_write_comment(f, text.empty() ? " " : text.c_str(), &status);
  }
  if (!options.sourceName.empty()) {
    const std::string history = "Converted from " + FoldCp437ToAscii(options.sourceName);
    fits_write_history(f, history.c_str(), &status);
  }
  fits_write_img(f, TUSHORT, 1, LONGLONG(image.samples.size()),
                 const_cast<uint16_t*>(image.samples.data()), &status);
  // The memory driver keeps the buffer after the close; its file size is
  // whole 2880-byte blocks of header and data.
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  fits_get_hduaddrll(f, &headStart, &dataStart, &dataEnd, &status);
  int closeStatus = 0;
  fits_close_file(f, &closeStatus);
  if (status == 0) status = closeStatus;
  if (status != 0) {
    error = FitsError(status);
    std::free(mem);
    return false;
  }
  const size_t length = size_t((dataEnd + 2879) / 2880 * 2880);
  if (length > memSize) {
    error = "cfitsio returned a short memory file";
    std::free(mem);
    return false;
  }
  const uint8_t* data = static_cast<const uint8_t*>(mem);
  fits.assign(data, data + length);
  std::free(mem);
  return true;
}

// ============================================================== preview ==

std::vector<uint8_t> MapPreviewIndices(const ImageFileData& image, PreviewStretch stretch) {
  int low = 0, high = 4095;
  if (stretch == PreviewStretch::MinMax) {
    // As the program's dynamic scaling: the smallest and largest sample, a
    // flat picture widened by one.
    high = 0;
    low = 4095;
    for (uint16_t s : image.samples) {
      if (s > high) high = s;
      if (s < low) low = s;
    }
    if (low == high) high = low + 1;
  }
  std::vector<int16_t> lut(4096);
  state.display.lutLow = 0;
  state.display.lutHigh = 4095;
  BuildLut(lut.data(), low, high, 16, 255);
  std::vector<uint8_t> indices(image.samples.size());
  for (size_t i = 0; i < indices.size(); ++i) {
    const int k = lut[image.samples[i] & 4095];
    indices[i] = static_cast<uint8_t>(k < 32 ? 32 : k);
  }
  return indices;
}

bool BuildPngBytes(const ImageFileData& image, const ExportOptions& options,
                   std::vector<uint8_t>& png, std::string& error) {
  const int width = image.header.samplesPerRow;
  const std::vector<uint8_t> indices = MapPreviewIndices(image, options.stretch);
  std::vector<png_color> colours(256);
  for (int i = 0; i < 256; ++i) {
    auto scale = [](uint8_t v) { return png_byte((v << 2) | (v >> 4)); };
    colours[i] = {scale(options.palette[i][0]), scale(options.palette[i][1]),
                  scale(options.palette[i][2])};
  }
  std::vector<png_bytep> rows(kFitsRows);
  for (int r = 0; r < kFitsRows; ++r)
    rows[r] = const_cast<png_bytep>(indices.data() + size_t(r) * width);
  png.clear();
  PngSink sink{&png};
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = writer ? png_create_info_struct(writer) : nullptr;
  if (!writer || !info) {
    png_destroy_write_struct(&writer, nullptr);
    error = "libpng could not start";
    return false;
  }
  if (setjmp(png_jmpbuf(writer))) {
    png_destroy_write_struct(&writer, &info);
    error = "libpng could not write the preview";
    return false;
  }
  png_set_write_fn(writer, &sink, PngWrite, PngFlush);
  png_set_IHDR(writer, info, png_uint_32(width), kFitsRows, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(writer, info, colours.data(), 256);
  png_set_rows(writer, info, rows.data());
  png_write_png(writer, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&writer, &info);
  return true;
}

void StandardPreviewPalette(uint8_t palette[256][3]) {
  static_assert(sizeof kStandardPaletteFile >= kPaletteFileBytes);
  PaletteFromFile(kStandardPaletteFile, palette);
}

void GreyPreviewPalette(uint8_t palette[256][3]) {
  static_assert(sizeof kGreyPaletteFile >= kPaletteFileBytes);
  PaletteFromFile(kGreyPaletteFile, palette);
}

bool LoadPreviewPalette(const std::string& path, uint8_t palette[256][3], std::string& error) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = Printf("palette %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  bytes.resize(kPaletteFileBytes);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  if (got < size_t(kPaletteFileBytes)) {
    error = Printf("palette %s: %zu bytes, a palette file has 1031", path.c_str(), got);
    return false;
  }
  PaletteFromFile(bytes.data(), palette);
  return true;
}

// ======================================================== configuration ==

bool ReadConfigTimeZone(const std::string& dir, double& timeZone, std::string& source) {
  for (const char* name : {"TRSVGA16.CFG", "TROAK16.CFG", "TARVO16.CFG"}) {
    const std::string path = (std::filesystem::path(dir) / name).string();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) continue;
    uint8_t record[kConfigRecordBytes];
    const size_t got = std::fread(record, 1, sizeof record, f);
    std::fclose(f);
    if (got < sizeof record) continue;  // the program takes its defaults for such a file
    Real6Bytes real;
    std::memcpy(real.data(), record + kConfigTimeZoneOffset, real.size());
    timeZone = Real6Decode(real);
    source = name;
    return true;
  }
  return false;
}

// ================================================================ files ==

bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes,
                    std::string& error) {
  const std::filesystem::path target(path);
  std::string temp =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  if (target.parent_path().empty()) temp = "." + target.filename().string() + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    error = Printf("cannot create a file in the output directory: %s", std::strerror(errno));
    return false;
  }
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += size_t(n);
  }
  int saved = ok ? 0 : errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && std::rename(name.data(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(name.data());
    error = Printf("cannot write %s: %s", path.c_str(), std::strerror(saved ? saved : EIO));
  }
  return ok;
}

bool ReadInputFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = "not a regular file";
    return false;
  }
  if (st.st_size > kFitsMaxFileBytes) {
    close(fd);
    error = Printf("%lld bytes: larger than any image file (at most 826432)",
                   static_cast<long long>(st.st_size));
    return false;
  }
  bytes.resize(size_t(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    done += size_t(n);
  }
  close(fd);
  bytes.resize(done);
  return true;
}

// ========================================================= command line ==

int RunFitsExport(const std::vector<std::string>& args) {
  ExportOptions options;
  bool haveTimeZone = false, png = false, stretchGiven = false, paletteGiven = false;
  bool quiet = false;
  std::string outdir, paletteChoice = "standard";
  std::vector<std::string> inputs;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--png") {
      png = true;
      continue;
    }
    if (arg == "--quiet") {
      quiet = true;
      continue;
    }
    std::string value;
    const size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    } else if (arg == "--tz" || arg == "--outdir" || arg == "--imagetyp" || arg == "--stretch" ||
               arg == "--palette") {
      if (i + 1 >= args.size()) return UsageError(arg + " needs a value");
      value = args[++i];
    } else {
      return UsageError("unknown option " + arg);
    }
    if (arg == "--tz") {
      if (!ParseReal(value, options.timeZone) || std::fabs(options.timeZone) > 24)
        return UsageError("--tz " + value + ": hours between -24 and 24 expected");
      haveTimeZone = true;
    } else if (arg == "--outdir") {
      if (value.empty()) return UsageError("--outdir needs a directory");
      outdir = value;
    } else if (arg == "--imagetyp") {
      if (value == "light")
        options.kind = ImageKind::Light;
      else if (value == "dark")
        options.kind = ImageKind::Dark;
      else if (value == "flat")
        options.kind = ImageKind::Flat;
      else if (value == "flags")
        options.kind = ImageKind::FromFlags;
      else
        return UsageError("--imagetyp " + value + ": light, dark, flat or flags expected");
    } else if (arg == "--stretch") {
      if (value == "linear")
        options.stretch = PreviewStretch::Linear;
      else if (value == "minmax")
        options.stretch = PreviewStretch::MinMax;
      else
        return UsageError("--stretch " + value + ": linear or minmax expected");
      stretchGiven = true;
    } else if (arg == "--palette") {
      if (value.empty()) return UsageError("--palette needs standard, grey or a file");
      paletteChoice = value;
      paletteGiven = true;
    } else {
      return UsageError("unknown option " + arg);
    }
  }
  if (inputs.empty()) return UsageError("no image file given");
  if ((stretchGiven || paletteGiven) && !png)
    return UsageError("--stretch and --palette need --png");
  std::error_code dirError;
  if (!outdir.empty() && !std::filesystem::is_directory(outdir, dirError)) {
    std::fprintf(stderr, "tarvo2fits: output directory %s does not exist\n", outdir.c_str());
    return 2;
  }
  if (!haveTimeZone) {
    std::string source;
    if (ReadConfigTimeZone(".", options.timeZone, source) &&
        !(std::isfinite(options.timeZone) && std::fabs(options.timeZone) <= 24)) {
      std::fprintf(stderr, "tarvo2fits: %s: time zone %g hours is out of range; give --tz\n",
                   source.c_str(), options.timeZone);
      return 2;
    }
  }
  if (png) {
    if (paletteChoice == "standard") {
      StandardPreviewPalette(options.palette);
    } else if (paletteChoice == "grey" || paletteChoice == "gray") {
      GreyPreviewPalette(options.palette);
    } else {
      std::string error;
      if (!LoadPreviewPalette(paletteChoice, options.palette, error)) {
        std::fprintf(stderr, "tarvo2fits: %s\n", error.c_str());
        return 2;
      }
    }
  }

  int failures = 0;
  std::set<std::string> written;
  std::vector<uint8_t> bytes, fits, preview;
  ImageFileData image;
  for (const std::string& input : inputs) {
    std::string error;
    auto fail = [&](const std::string& message) {
      std::fprintf(stderr, "tarvo2fits: %s: %s\n", input.c_str(), message.c_str());
      ++failures;
    };
    if (!ReadInputFile(input, bytes, error) || !ParseImageFile(bytes, image, error)) {
      fail(error);
      continue;
    }
    const std::filesystem::path in(input);
    const bool binnedFlag = (image.header.flags & kFlagBinning) != 0;
    if (binnedFlag != (image.header.samplesPerRow == 320))
      std::fprintf(stderr,
                   "tarvo2fits: %s: warning: the binning flag disagrees with %d samples per "
                   "row; the samples per row decide\n",
                   input.c_str(), image.header.samplesPerRow);
    const std::filesystem::path dir =
        !outdir.empty()
            ? std::filesystem::path(outdir)
            : (in.parent_path().empty() ? std::filesystem::path(".") : in.parent_path());
    const std::string stem = in.stem().string();
    const std::filesystem::path fitsPath = dir / (stem + ".fits");
    const std::filesystem::path pngPath = dir / (stem + ".png");
    std::error_code ec;
    bool clash = false;
    for (const std::filesystem::path& out : {fitsPath, pngPath}) {
      if (out == pngPath && !png) continue;
      const std::string key = std::filesystem::absolute(out).lexically_normal().string();
      if (written.count(key)) {
        fail(out.string() + " is already written from an earlier input of this run");
        clash = true;
        break;
      }
      if (std::filesystem::equivalent(in, out, ec)) {
        fail(out.string() + " would replace the input file itself");
        clash = true;
        break;
      }
    }
    if (clash) continue;
    options.sourceName = in.filename().string();
    if (!BuildFitsBytes(image, options, fits, error) ||
        (png && !BuildPngBytes(image, options, preview, error))) {
      fail(error);
      continue;
    }
    if (!WriteFileWhole(fitsPath.string(), fits, error)) {
      fail(error);
      continue;
    }
    written.insert(std::filesystem::absolute(fitsPath).lexically_normal().string());
    if (!quiet) std::printf("%s -> %s\n", input.c_str(), fitsPath.string().c_str());
    if (png) {
      if (!WriteFileWhole(pngPath.string(), preview, error)) {
        fail(error);
        continue;
      }
      written.insert(std::filesystem::absolute(pngPath).lexically_normal().string());
      if (!quiet) std::printf("%s -> %s\n", input.c_str(), pngPath.string().c_str());
    }
  }
  std::fflush(stdout);
  return failures ? 1 : 0;
}

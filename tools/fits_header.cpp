// tarvo2fits, the FITS file: the keywords from the image header (values that
// cannot come from a working camera are left out with a warning), CP437
// comment lines folded to ASCII, and the file built in memory by cfitsio.
#include <fitsio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/camera_link.h"
#include "tools/fits_common.h"
#include "tools/fits_convert.h"

namespace {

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

// ----------------------------------------------------------------- FITS --

std::string FitsError(int status) {
  char text[FLEN_STATUS] = {};
  fits_get_errstatus(status, text);
  std::string message = FitsPrintf("cfitsio error %d (%s)", status, text);
  // Each read takes one message off cfitsio's error stack, so the loop also empties it and nothing
  // is carried over into a later error text.
  char detail[FLEN_ERRMSG];
  while (fits_read_errmsg(detail)) message += std::string("; ") + detail;
  return message;
}

}  // namespace

// ============================================================= keywords ==

std::string FoldCp437ToAscii(const std::string& cp437) {
  std::string out;
  // Read as unsigned: a plain char may be negative above 127 and would give a wrong table index.
  for (unsigned char ch : cp437) {
    // The result can be longer than the input. Byte 225 takes entry 97 of the table, "ss". A zero
    // byte becomes a space, so that BuildFitsBytes can trim it from the end of a comment line.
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

std::string ImageTypeFor(ImageKind kind, int32_t flags, int32_t imageTotal) {
  switch (kind) {
    case ImageKind::Dark:
      return "Dark Frame";
    case ImageKind::Flat:
      return "Flat Frame";
    case ImageKind::Bias:
      return "Bias Frame";
    case ImageKind::FromFlags: {
      if (imageTotal > 0) return "Light Frame";
      // Flags 81 (1 + 64 + 16) have the dark bit alone and give a Dark Frame; 49 (1 + 32 + 16)
      // have both bits and give the empty string, on which BuildFitsBytes omits the keyword.
      const bool dark = flags & kFlagDark, flat = flags & kFlagFlat;
      if (dark && flat) return "";
      if (dark) return "Dark Frame";
      if (flat) return "Flat Frame";
      return "Light Frame";
    }
    case ImageKind::Light:
      break;
  }
  return "Light Frame";
}

bool CorrectionsKnown(const ImageFileHeader& h) {
  return h.imageTotal > 0;
}

int FloatDigits(float v) {
  // For 0.015 one digit prints 0.01, which reads back as another float; two digits print 0.015,
  // which reads back the same, so the result is 2. Nine digits are enough for any float, so that
  // case needs no test.
  for (int digits = 1; digits < 9; ++digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*G", digits, double(v));
    // Read back as a float, since the comparison has to be made at the precision of the stored
    // value.
    if (std::strtof(text, nullptr) == v) return digits;
  }
  return 9;
}

int XBinningFor(int32_t samplesPerRow) {
  // Any width other than 320 counts as unbinned, so the width has to be checked beforehand, as
  // ParseImageFile does.
  return samplesPerRow == 320 ? 2 : 1;
}

// ================================================================= FITS ==

KeptValues CheckHeaderValues(const ImageFileHeader& h, std::vector<std::string>* warnings) {
  KeptValues kept;
  const double infinity = HUGE_VAL;
  // Each row holds a reference into kept, so clearing c.keep below changes the result although the
  // table is const. The offset is the field's byte position in the image header, for the message
  // only. The limits are inclusive: a latitude of 324000 arcseconds is 90 degrees and is kept,
  // 360000 is 100 degrees and is not.
  const struct {
    bool& keep;
    bool applies;  // the keyword would be written at all
    double value;
    double low, high;
    const char* what;
    const char* unit;
    int offset;
    const char* key;
  } checks[] = {
      {kept.latitude, true, double(h.latitudeArcsec) / 3600.0, -90, 90, "latitude", " deg", 80,
       "SITELAT"},
      {kept.longitude, true, double(h.longitudeArcsec) / 3600.0, -180, 180, "longitude", " deg", 76,
       "SITELONG"},
      {kept.temperature, true, double(h.temperature), -100, 100, "chip temperature", " C", 128,
       "CCD-TEMP"},
      {kept.exposure, true, double(h.integrationTime), 0, infinity, "integration time", " s", 120,
       "EXPTIME"},
      {kept.number, h.imageTotal != 0, double(h.imageNumber), 0, infinity, "picture number", "", 40,
       "IMAGENUM"},
      {kept.total, h.imageTotal != 0, double(h.imageTotal), 0, infinity, "picture count", "", 44,
       "IMAGETOT"},
  };
  for (const auto& c : checks) {
    // Written as a test for being inside the range, so that a NaN, which fails every comparison,
    // is left out too. The two series rows do not apply to a single save, and their flags then
    // stay true; the caller has to test imageTotal itself.
    if (!c.applies || (c.value >= c.low && c.value <= c.high)) continue;
    // Cleared before the test of warnings, so that the result is the same for a caller that wants
    // no messages.
    c.keep = false;
    if (!warnings) continue;
    const std::string range = c.high == infinity ? std::string("is negative")
                                                 : FitsPrintf("is outside %g..%g", c.low, c.high);
    warnings->push_back(FitsPrintf("warning: %s %.9g%s (offset %d) %s; %s left out", c.what,
                                   c.value, c.unit, c.offset, range.c_str(), c.key));
  }
  return kept;
}

bool BuildFitsBytes(const ImageFileData& image, const ExportOptions& options,
                    std::vector<uint8_t>& fits, std::string& error,
                    std::vector<std::string>* warnings) {
  const ImageFileHeader& h = image.header;
  CivilTime local;
  // The clock is checked before the buffer is allocated, so these early returns have nothing to
  // free.
  if (!DecodeHeaderClock(h.date, h.time, local)) {
    error = "no valid date and time in the header";
    return false;
  }
  const CivilTime utc = ShiftToUtc(local, options.timeZone);
  // The date format has four digits for the year, and the shift to UTC can carry a date across
  // either limit.
  if (utc.year < 1 || utc.year > 9999) {
    error = FitsPrintf("UTC year %d cannot be written as DATE-OBS", utc.year);
    return false;
  }
  // FITS files consist of 2880-byte blocks. A picture of 320 samples per row needs 65 blocks of
  // data and leaves 5 here for the header; one of 712 needs 144, for which cfitsio enlarges the
  // buffer.
  size_t memSize = 2880 * 70;
  void* mem = std::malloc(memSize);
  if (!mem) {
    error = "out of memory";
    return false;
  }
  fitsfile* f = nullptr;
  int status = 0;
  // Removes messages left by earlier calls, which FitsError would otherwise add to its text.
  fits_clear_errmsg();
  // cfitsio grows the buffer through realloc, 16 blocks at a time, and updates mem and memSize
  // through these pointers, so mem must come from malloc and be read again after the close. The
  // calls that follow do nothing once status holds an error, which is why it is tested only at the
  // end.
  fits_create_memfile(&f, &mem, &memSize, 2880 * 16, std::realloc, &status);
  // The first FITS axis varies fastest, which matches samples stored row by row.
  long axes[2] = {h.samplesPerRow, kFitsRows};
  fits_create_img(f, USHORT_IMG, 2, axes, &status);

  const KeptValues kept = CheckHeaderValues(h, warnings);
  const std::string date = FormatIsoDate(utc);
  fits_write_key_str(f, "DATE-OBS", date.c_str(), "UTC, when the picture was saved", &status);
  fits_write_key_str(f, "TIMESYS", "UTC", "time scale of DATE-OBS and MJD-OBS", &status);
  // Eight decimals of a day resolve about a millisecond, finer than the whole seconds of DATE-OBS.
  fits_write_key_fixdbl(f, "MJD-OBS", ModifiedJulianDay(utc), 8,
                        "[d] modified Julian date of DATE-OBS", &status);
  const std::string zone = FitsPrintf("Local clock = UTC %+g h (time zone from %s)",
                                      options.timeZone, options.timeZoneSource.c_str());
  fits_write_comment(f, zone.c_str(), &status);
  // The integration time as exactly as the file holds it (0.015, not 0.01).
  if (kept.exposure)
    fits_write_key_flt(f, "EXPTIME", h.integrationTime, -FloatDigits(h.integrationTime),
                       "[s] integration time", &status);
  // A negative count of decimals asks cfitsio for that many significant digits instead, here 7.
  // EXPTIME above and the site coordinates below use the same form.
  if (kept.temperature)
    fits_write_key_flt(f, "CCD-TEMP", h.temperature, -7, "[deg_C] chip temperature when saved",
                       &status);
  // The pixels as the INDI driver presents the chip: a grid of square
  // pixels a column wide and half a line tall (PIXSIZE1/2), in which a line
  // of the camera is two rows (YBINNING 2) and a binned sample two columns;
  // XPIXSZ and YPIXSZ are the picture's pixel, with the binning.
  const int xbin = XBinningFor(h.samplesPerRow);
  // With the default pixel of 10 by 20, 320 samples per row give XBINNING 2, PIXSIZE1 and PIXSIZE2
  // 10, and XPIXSZ and YPIXSZ 20. With 712 samples XBINNING is 1 and XPIXSZ 10. In both cases the
  // binning times PIXSIZE equals the picture's pixel.
  fits_write_key_lng(f, "XBINNING", xbin, "horizontal binning factor", &status);
  fits_write_key_lng(f, "YBINNING", 2, "vertical binning factor", &status);
  fits_write_key_dbl(f, "PIXSIZE1", options.pixelWidthUm, 6, "[um] pixel width", &status);
  fits_write_key_dbl(f, "PIXSIZE2", options.pixelHeightUm / 2, 6, "[um] pixel height", &status);
  fits_write_key_dbl(f, "XPIXSZ", options.pixelWidthUm * xbin, 6, "[um] binned pixel width",
                     &status);
  fits_write_key_dbl(f, "YPIXSZ", options.pixelHeightUm, 6, "[um] binned pixel height", &status);
  if (kept.latitude)
    fits_write_key_dbl(f, "SITELAT", double(h.latitudeArcsec) / 3600.0, -10,
                       "[deg] site latitude, north positive", &status);
  // The image file counts west as positive, the keyword east, hence the minus: -36000 arcseconds
  // become +10 degrees.
  if (kept.longitude)
    fits_write_key_dbl(f, "SITELONG", -double(h.longitudeArcsec) / 3600.0, -10,
                       "[deg] site longitude, east positive", &status);
  // Not a time of observation: the program's Julian date is that of the
  // local clock (no time zone taken off), and as a float it keeps only
  // quarter days. MJD-OBS is the time.
  fits_write_key_fixdbl(f, "JD-LOCAL", double(h.julianDate), 2,
                        "[d] local-clock Julian date in 1/4 d, not UTC", &status);
  const std::string lst = FormatSiderealTime(h.siderealSeconds);
  fits_write_key_str(f, "LST", lst.c_str(), "local sidereal time when saved", &status);
  const std::string type = ImageTypeFor(options.kind, h.flags, h.imageTotal);
  if (!type.empty()) {
    fits_write_key_str(f, "IMAGETYP", type.c_str(), "type of image", &status);
  } else if (warnings) {
    warnings->push_back(FitsPrintf(
        "warning: flags %d (offset 112) have the dark-frame and the flat-field bit: a flat made "
        "with the dark frame on, a dark made with the flat field on, or a picture with both "
        "corrections; IMAGETYP left out (give --imagetyp)",
        h.flags));
  }
  // The flags are the settings when the file was saved; they tell what was
  // done to the picture only for a series picture (CorrectionsKnown).
  fits_write_key_lng(f, "TRVFLAGS", h.flags, "at saving: 16 dark on, 32 flat on, 64 binned",
                     &status);
  // The cards appear only for bits that are set; a missing card therefore means either no
  // correction or, for a single save, that it is not known.
  if (CorrectionsKnown(h)) {
    if (h.flags & kFlagDark)
      fits_write_key_log(f, "DARKCORR", 1, "dark frame subtracted by the program", &status);
    if (h.flags & kFlagFlat)
      fits_write_key_log(f, "FLATCORR", 1, "flat field applied by the program (additive)", &status);
  }
  // Any count but zero gets here. With a negative one CheckHeaderValues has already dropped
  // IMAGETOT, while IMAGENUM can still be written and the correction cards above are not.
  if (h.imageTotal != 0) {
    if (kept.number)
      fits_write_key_lng(f, "IMAGENUM", h.imageNumber, "number of this picture in its series",
                         &status);
    if (kept.total)
      fits_write_key_lng(f, "IMAGETOT", h.imageTotal, "pictures in the series", &status);
  }
  // The samples are written in file order without turning the picture over, so a reader needs this
  // to show it upright.
  fits_write_key_str(f, "ROWORDER", "TOP-DOWN", "row 1 is the top line of the picture", &status);
  fits_write_key_str(f, "INSTRUME", kCameraFamily, "Tarvo16 or Tarvo16SC: the file names none",
                     &status);
  fits_write_key_str(f, "SWCREATE", "Tarvo16 camera program", "software that took the picture",
                     &status);
  fits_write_key_str(f, "SWMODIFY", "tarvo2fits", "software that converted it to FITS", &status);
  for (const std::string& line : h.commentLines) {
    std::string text = FoldCp437ToAscii(line);
    // For a line of blanks the search returns npos, and npos + 1 wraps to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    // A single space stands for an empty line, so that it still gets a card and the four lines
    // keep their places. Folding can lengthen a line beyond one card; cfitsio then splits it.
    fits_write_comment(f, text.empty() ? " " : text.c_str(), &status);
  }
  if (!options.sourceName.empty()) {
    const std::string history = "Converted from " + FoldCp437ToAscii(options.sourceName);
    fits_write_history(f, history.c_str(), &status);
  }
  // TUSHORT describes the samples in memory; in the file they are signed 16-bit values with an
  // offset of 32768. Writing starts at pixel 1, and cfitsio only reads the array, so the
  // const_cast changes nothing.
  fits_write_img(f, TUSHORT, 1, LONGLONG(image.samples.size()),
                 const_cast<uint16_t*>(image.samples.data()), &status);
  // The memory driver keeps the buffer after the close; its file size is
  // whole 2880-byte blocks of header and data.
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  // Asked before the close, after which f can no longer be used.
  fits_get_hduaddrll(f, &headStart, &dataStart, &dataEnd, &status);
  // The close gets its own status, so that it cannot hide an earlier error; its own counts only if
  // all went well before.
  int closeStatus = 0;
  fits_close_file(f, &closeStatus);
  if (status == 0) status = closeStatus;
  if (status != 0) {
    error = FitsError(status);
    std::free(mem);
    return false;
  }
  // Rounds up to whole blocks: 2881 bytes become 5760. memSize itself can be larger, since the
  // buffer grows in steps, and would add stray bytes to the file.
  const size_t length = size_t((dataEnd + 2879) / 2880 * 2880);
  if (length > memSize) {
    error = "cfitsio returned a short memory file";
    std::free(mem);
    return false;
  }
  const uint8_t* data = static_cast<const uint8_t*>(mem);
  // Copied out because the buffer belongs to malloc; closing the memory file does not free it, so
  // each return from here on has to.
  fits.assign(data, data + length);
  std::free(mem);
  return true;
}

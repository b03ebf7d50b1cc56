// tarvo2fits: conversion of the camera program's image files (512-byte header,
// 290 rows of f32 samples / 4096) to FITS with cfitsio and to a PNG preview
// through the program's display LUT. The command-line front end is
// fits_export.cpp; the procedures here are shared with the tests and the
// benchmark: fits_image.cpp reads image files and their clock,
// fits_header.cpp builds the FITS file, fits_preview.cpp the PNG preview,
// fits_convert.cpp runs the command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/calendar.h"

constexpr int kFitsRows = 290;                // rows of every image file
constexpr int kFitsHeaderBytes = 512;         // image file header
constexpr double kFitsDefaultTimeZone = 1.0;  // hours, the program's default
// The pixel the image file does not record, as the INDI driver has it by
// default: a shape of 1 : 2, for the user to replace with the chip's values.
constexpr double kFitsPixelWidthUm = 10.0;
constexpr double kFitsPixelHeightUm = 20.0;

// The header fields the export uses, decoded from the image file.
struct ImageFileHeader {
  int32_t samplesPerRow = 0;    // N: 320 or 712
  int32_t rowCount = 0;         // 290
  float date = 0;               // (year * 16 + month) * 32 + day
  float time = 0;               // seconds after local midnight
  float siderealSeconds = 0;    // local sidereal time, seconds
  float julianDate = 0;         // as recorded (local clock, f32)
  int32_t imageNumber = 0;      // 1 for a single save, series number
  int32_t imageTotal = 0;       // 0 for a single save, series count
  float longitudeArcsec = 0;    // west positive
  float latitudeArcsec = 0;     // north positive
  int32_t flags = 0;            // 1 + 64 binning + 32 flat + 16 dark
  float integrationTime = 0;    // seconds
  float temperature = 0;        // degrees C
  std::string commentLines[4];  // 64 CP437 characters each
};

// A whole image file: header and the raw samples, row by row (row 1 first),
// samplesPerRow values a row, each 0..4095.
struct ImageFileData {
  ImageFileHeader header;
  std::vector<uint16_t> samples;
};

enum class ImageKind { Light, Dark, Flat, Bias, FromFlags };
enum class PreviewStretch { Linear, MinMax };

struct ExportOptions {
  double timeZone = kFitsDefaultTimeZone;                // hours the file's clock is ahead of UTC
  std::string timeZoneSource = "the program's default";  // "--tz" or a configuration file
  ImageKind kind = ImageKind::Light;                     // IMAGETYP
  double pixelWidthUm = kFitsPixelWidthUm;               // unbinned pixel, PIXSIZE1
  double pixelHeightUm = kFitsPixelHeightUm;             // PIXSIZE2
  std::string sourceName;                                // input file name for the HISTORY card
  PreviewStretch stretch = PreviewStretch::Linear;
  uint8_t palette[256][3] = {};  // preview colours, 6-bit components
};

// Decodes and checks the bytes of an image file. On failure returns false
// with a message that says what is wrong (size, N, row count, a field or a
// sample that cannot come from the program).
bool ParseImageFile(const std::vector<uint8_t>& bytes, ImageFileData& image, std::string& error);

// The header's local date (f32 code) and time (f32 seconds) as a civil time;
// false when they are not a valid date and time of day.
bool DecodeHeaderClock(float date, float time, CivilTime& local);
// The civil time shifted by -timeZone hours (rounded to the second), across
// day, month and year ends.
CivilTime ShiftToUtc(const CivilTime& local, double timeZone);
std::string FormatIsoDate(const CivilTime& t);  // "YYYY-MM-DDThh:mm:ss"
std::string FormatSiderealTime(float seconds);  // "HH:MM:SS"

// CP437 text folded to printable ASCII (umlauts as ae, oe, ue, ß as ss,
// box-drawing characters as + - |, other symbols approximated or '?').
std::string FoldCp437ToAscii(const std::string& cp437);
// The IMAGETYP value for a kind: the names INDI clients and Siril use.
// FromFlags guesses from the header as the program makes calibration files:
// a series picture (imageTotal above 0) is never one, so it is a Light
// Frame; otherwise the dark bit alone gives a Dark Frame, the flat bit alone
// a Flat Frame, neither a Light Frame, and both bits nothing (empty): a flat
// made with the dark frame on, a dark made with the flat field on and a
// picture taken with both corrections all have them.
std::string ImageTypeFor(ImageKind kind, int32_t flags, int32_t imageTotal);
// Whether the flags tell which corrections the picture in the file got: only
// a series picture is exposed, corrected and saved in one step with one set
// of settings. A single save records the settings at saving, which may have
// changed since the exposure (or the buffer holds a calibration file's
// combined picture, to which no correction was applied).
bool CorrectionsKnown(const ImageFileHeader& h);
// The fewest significant digits (1..9) whose decimal reads back as v.
int FloatDigits(float v);
int XBinningFor(int32_t samplesPerRow);  // 2 for 320 samples per row, 1 for 712

// Which header values go into the FITS header. A value that cannot come from
// the program (a latitude beyond +-90 deg, a longitude beyond +-180 deg, a
// chip temperature outside -100..100 C, a negative integration time, picture
// number or picture count) is left out, with one warning for each in
// warnings when given.
struct KeptValues {
  bool latitude = true, longitude = true, temperature = true, exposure = true;
  bool number = true, total = true;  // IMAGENUM, IMAGETOT (series pictures only)
};
KeptValues CheckHeaderValues(const ImageFileHeader& h, std::vector<std::string>* warnings);

// The FITS file as bytes (written in memory by cfitsio); the warnings of
// CheckHeaderValues go to warnings when given.
bool BuildFitsBytes(const ImageFileData& image, const ExportOptions& options,
                    std::vector<uint8_t>& fits, std::string& error,
                    std::vector<std::string>* warnings = nullptr);
// The preview: an 8-bit palette PNG, N x 290, whose pixels are the colour
// indices the program's image window would show (LUT 16..255, below 32 drawn
// as 32) and whose palette is options.palette.
bool BuildPngBytes(const ImageFileData& image, const ExportOptions& options,
                   std::vector<uint8_t>& png, std::string& error);
// Colour index of every sample through the program's LUT rule.
std::vector<uint8_t> MapPreviewIndices(const ImageFileData& image, PreviewStretch stretch);

// Palettes for the preview: the program's STANDARD.PAL and 256GRAYS.PAL as
// built with it, or a palette file (at least 1031 bytes; entries 16..255 from
// the file, 0..15 the fixed interface colours, as the program loads it).
void StandardPreviewPalette(uint8_t palette[256][3]);
void GreyPreviewPalette(uint8_t palette[256][3]);
bool LoadPreviewPalette(const std::string& path, uint8_t palette[256][3], std::string& error);

// The time zone of the configuration file in directory dir (TRSVGA16.CFG,
// TROAK16.CFG, TARVO16.CFG: the first that exists with a full 607-byte
// record). Returns false when there is none; sets source to the file name.
bool ReadConfigTimeZone(const std::string& dir, double& timeZone, std::string& source);

// The whole command line (arguments without the program name); messages go
// to stdout and stderr. Returns the exit code: 0 all converted, 1 some input
// failed, 2 a usage error.
int RunFitsExport(const std::vector<std::string>& args);

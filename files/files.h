// Files: the image file and the configuration file. Nothing here draws or
// beeps; failures come back to the caller as DOS codes, and the caller shows
// the notices.
#pragma once

#include <cstdint>

#include "astro/astro.h"
#include "core/types.h"
#include "platform/platform.h"

constexpr int kImageHeaderBytes = 512;
constexpr int kConfigBytes = 607;

// ---- image file layout (all integers i32, all reals f32, little-endian)
constexpr int kHeaderSamplesPerRow = 0;      // i32: 320 or 712
constexpr int kHeaderRowCount = 4;           // i32: 290
constexpr int kHeaderDate = 24;              // f32: (year * 16 + month) * 32 + day
constexpr int kHeaderTime = 28;              // f32: seconds after midnight
constexpr int kHeaderSiderealTime = 32;      // f32: local sidereal time in seconds
constexpr int kHeaderJulianDate = 36;        // f32
constexpr int kHeaderImageNumber = 40;       // i32
constexpr int kHeaderImageTotal = 44;        // i32
constexpr int kHeaderLongitude = 76;         // f32: arcseconds, west positive
constexpr int kHeaderLatitude = 80;          // f32: arcseconds, north positive
constexpr int kHeaderFlags = 112;            // i32: 1 + 64 binning + 32 flat + 16 dark
constexpr int kHeaderIntegrationTime = 120;  // f32: seconds
constexpr int kHeaderTemperature = 128;      // f32: degrees C
constexpr int kHeaderCommentLines = 256;     // 4 x 64 characters
constexpr int kBinnedSamples = 320;          // samples per row with binning
constexpr int kFullSamples = 712;            // samples per row without binning
constexpr float kSampleScale = 4096.0f;      // stored float = sample / 4096

// ---- image file
void FillImageHeader(const ClockReading& reading, int16_t imageNumber, int16_t imageTotal);
// Writes the header buffer (state.acquire.calibrationHeader) and the 290 rows
// of the current samples per row. Returns 0, or the DOS code of the failed
// write, after which the file has been dropped (DosAbandon).
int WriteImageRows(DosFile& file);

// ---- configuration file
void ReadConfig();
// Writes the record once. Returns 0, or the DOS code of the creation, the
// write or the close that failed; a file that failed after its creation is
// dropped and the old one stays.
int WriteConfigFile();
void SetDefaultConfig();  // the defaults with the build's header lines
// The 607-byte record to and from state.config. Decoding takes every field
// unchanged (no range checks) and cuts counted strings to the state's capacity.
void EncodeConfigRecord(uint8_t* record);
void DecodeConfigRecord(const uint8_t* record);
// Offsets of the configuration record.
constexpr int kCfgPortBase = 0;
constexpr int kCfgPortIndex = 2;
constexpr int kCfgPaletteFile = 4;       // capacity 12
constexpr int kCfgIntegrationTime = 17;  // Real6
constexpr int kCfgCoolingSetpoint = 23;
constexpr int kCfgBinningOn = 25;
constexpr int kCfgDynamicScaling = 26;
constexpr int kCfgDarkFrameOn = 27;
constexpr int kCfgDarkFrameFile = 28;  // capacity 12
constexpr int kCfgFlatFieldOn = 41;
constexpr int kCfgFlatFieldFile = 42;   // capacity 255, at most 12 used
constexpr int kCfgSiteLongitude = 298;  // Real6
constexpr int kCfgSiteLatitude = 304;   // Real6
constexpr int kCfgTimeZone = 310;       // Real6
constexpr int kCfgSiteName = 316;       // capacity 30
constexpr int kCfgHeaderLines = 347;    // 4 x capacity 64, 65 bytes apart

// The image file: its 512-byte header and the rows as floats. Failures are
// reported to the caller as DOS codes.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/state.h"
#include "files/files.h"
#include "platform/platform.h"

static_assert(std::endian::native == std::endian::little,
              "rows are written straight from the float buffer, which needs a little-endian host");

namespace {

void PutI32(uint8_t* buffer, int offset, int32_t value) {
  const uint32_t u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) buffer[offset + i] = static_cast<uint8_t>(u >> (8 * i));
}

// A double as single precision. Values beyond the float range become an
// infinity of their sign (what the FPU gives), without undefined behaviour.
float ToF32(double x) {
  const double big = std::numeric_limits<float>::max();
  if (x > big) return std::numeric_limits<float>::infinity();
  if (x < -big) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(x);
}

void PutF32(uint8_t* buffer, int offset, double value) {
  PutI32(buffer, offset, static_cast<int32_t>(std::bit_cast<uint32_t>(ToF32(value))));
}

int SamplesPerRow() {
  return state.config.binningOn ? kBinnedSamples : kFullSamples;
}

}  // namespace

void FillImageHeader(const ClockReading& reading, int16_t imageNumber, int16_t imageTotal) {
  const ConfigRecord& c = state.config;
  uint8_t* h = state.acquire.calibrationHeader;
  std::memset(h, 0, kImageHeaderBytes);

  // The header's times follow the clock panel's recipe with the seconds left
  // out; the Julian date takes the clock reading unchanged.
  const double hours = reading.hour + reading.minute / 60.0;
  const double jd = JulianDate(reading.year, reading.month, reading.day, hours);
  const double mjdUT =
      ModifiedJulianDate(static_cast<int16_t>(reading.day), static_cast<int16_t>(reading.month),
                         static_cast<int16_t>(reading.year), hours) -
      c.timeZone / 24.0;
  const double lst = LocalSiderealTime(mjdUT, c.siteLongitude);

  PutI32(h, kHeaderSamplesPerRow, SamplesPerRow());
  PutI32(h, kHeaderRowCount, 290);
  PutI32(h, 8, 4);
  PutI32(h, 16, 34);
  PutI32(h, 20, 23);
  PutF32(h, kHeaderDate, (reading.year * 16.0 + reading.month) * 32.0 + reading.day);
  PutF32(h, kHeaderTime, (reading.hour * 60.0 + reading.minute) * 60.0 + reading.second);
  PutF32(h, kHeaderSiderealTime, lst * 3600.0);
  PutF32(h, kHeaderJulianDate, jd);
  PutI32(h, kHeaderImageNumber, imageNumber);
  PutI32(h, kHeaderImageTotal, imageTotal);
  PutF32(h, kHeaderLongitude, c.siteLongitude * 3600.0);
  PutF32(h, kHeaderLatitude, c.siteLatitude * 3600.0);
  int32_t flags = 1;
  if (c.binningOn) flags += 64;
  if (c.flatFieldOn) flags += 32;
  if (c.darkFrameOn) flags += 16;
  PutI32(h, kHeaderFlags, flags);
  PutI32(h, 116, 14);
  // Long exposures are recorded in whole seconds.
  const double t = c.integrationTime < 60.0 ? c.integrationTime : std::trunc(c.integrationTime);
  PutF32(h, kHeaderIntegrationTime, t);
  PutF32(h, kHeaderTemperature, state.camera.link.actualTemperature);
  PutF32(h, 244, 4095.0);
  PutI32(h, 248, 19590804);
  PutI32(h, 252, 19870818);
  for (int p = 0; p < 4; ++p)
    std::memcpy(h + kHeaderCommentLines + 64 * p, c.headerLines[p].chars, 64);
}

int WriteImageRows(DosFile& file) {
  int rc = DosWrite(file, state.acquire.calibrationHeader, kImageHeaderBytes);
  const int n = SamplesPerRow();
  float* out = state.acquire.calibrationRow;
  for (int r = 1; r <= 290 && rc == 0; ++r) {
    const int16_t* row = state.image.imageRows[r];
    for (int c = 0; c < n; ++c) out[c] = row ? static_cast<float>(row[c]) / kSampleScale : 0.0f;
    rc = DosWrite(file, out, static_cast<uint32_t>(4 * n));
  }
  if (rc != 0) DosAbandon(file);
  return rc;
}

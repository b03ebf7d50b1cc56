// Helpers of the tarvo2fits tests: image files built byte by byte as the
// program writes them, the tool run as a subprocess, and FITS files read
// back through cfitsio into cards and samples.
#pragma once

#include <fitsio.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/types.h"
#include "support/harness.h"

namespace fits_test {

// The header fields of an image file, as the program fills them.
struct HeaderFields {
  int32_t n = 320;
  int32_t rows = 290;
  float date = (2000 * 16 + 1) * 32 + 1;  // 2000-01-01
  float time = 43200;                     // 12:00:00
  float lst = 66101;                      // 18:21:41
  float jd = 2451545.0f;
  int32_t number = 1, total = 0;
  float lon = -36000, lat = 192960;  // 10 degrees east, 53.6 north
  int32_t flags = 65;
  float exptime = 1.0f, temp = -25.0f;
  std::string lines[4] = {"Aufnahme mit der Tarvo16(SC)-Kamera von Qen",
                          "Verwendete Software: TrSVGA16.EXE", "", ""};
};

inline void PutI32(std::vector<uint8_t>& b, int offset, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[offset + i] = uint8_t(u >> (8 * i));
}

inline void PutF32(std::vector<uint8_t>& b, int offset, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  PutI32(b, offset, static_cast<int32_t>(u));
}

inline uint16_t Pattern(int r, int c) {
  return uint16_t((r * 131 + c * 17) % 4096);
}

// A whole image file: the header of fields and 290 rows of fields.n samples
// (sample(r, c) with r, c from 1), stored as sample / 4096.
inline std::vector<uint8_t> MakeImageFile(
    const HeaderFields& fields, const std::function<uint16_t(int, int)>& sample = Pattern) {
  const int n = fields.n == 320 || fields.n == 712 ? fields.n : 320;
  std::vector<uint8_t> b(512 + size_t(290) * 4 * n, 0);
  PutI32(b, 0, fields.n);
  PutI32(b, 4, fields.rows);
  PutI32(b, 8, 4);
  PutI32(b, 16, 34);
  PutI32(b, 20, 23);
  PutF32(b, 24, fields.date);
  PutF32(b, 28, fields.time);
  PutF32(b, 32, fields.lst);
  PutF32(b, 36, fields.jd);
  PutI32(b, 40, fields.number);
  PutI32(b, 44, fields.total);
  PutF32(b, 76, fields.lon);
  PutF32(b, 80, fields.lat);
  PutI32(b, 112, fields.flags);
  PutI32(b, 116, 14);
  PutF32(b, 120, fields.exptime);
  PutF32(b, 128, fields.temp);
  PutF32(b, 244, 4095.0f);
  PutI32(b, 248, 19590804);
  PutI32(b, 252, 19870818);
  for (int i = 0; i < 4; ++i) {
    std::string line = fields.lines[i];
    line.resize(64, ' ');
    std::memcpy(b.data() + 256 + 64 * i, line.data(), 64);
  }
  for (int r = 1; r <= 290; ++r)
    for (int c = 1; c <= n; ++c)
      PutF32(b, 512 + ((r - 1) * n + (c - 1)) * 4, float(sample(r, c)) / 4096.0f);
  return b;
}

// A configuration record whose time zone is zone hours.
inline std::vector<uint8_t> ConfigWithTimeZone(double zone) {
  std::vector<uint8_t> record(607, 0);
  const Real6Bytes real = Real6Encode(zone);
  std::copy(real.begin(), real.end(), record.begin() + 310);
  return record;
}

inline RunResult RunTool(const std::vector<std::string>& args, const std::string& dir) {
  return RunCommand(TARVO2FITS_EXE, args, dir);
}

// A FITS file read back: the primary header's cards and its samples.
struct FitsImage {
  bool ok = false;
  std::string error;
  std::map<std::string, std::string> values;  // key -> value (strings unquoted, trimmed)
  std::vector<std::string> comments;          // COMMENT cards after the standard two
  std::vector<std::string> history;           // HISTORY cards
  long width = 0, height = 0;
  std::vector<uint16_t> samples;  // row by row, row 1 first
  bool Has(const std::string& key) const { return values.count(key) != 0; }
  std::string Value(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? "<missing " + key + ">" : it->second;
  }
};

inline std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

inline FitsImage ReadFits(const std::string& path) {
  FitsImage image;
  fitsfile* f = nullptr;
  int status = 0;
  if (fits_open_diskfile(&f, path.c_str(), READONLY, &status)) {
    image.error = "cannot open " + path;
    return image;
  }
  int cards = 0, more = 0;
  fits_get_hdrspace(f, &cards, &more, &status);
  for (int i = 1; i <= cards && status == 0; ++i) {
    char card[FLEN_CARD] = {};
    fits_read_record(f, i, card, &status);
    const std::string text(card);
    const std::string key = Trim(text.substr(0, 8));
    if (key == "COMMENT") {
      const std::string body = text.size() > 8 ? text.substr(8) : "";
      if (body.find("FITS (Flexible") == std::string::npos &&
          body.find("and Astrophysics") == std::string::npos)
        image.comments.push_back(Trim(body));
      continue;
    }
    if (key == "HISTORY") {
      image.history.push_back(Trim(text.size() > 8 ? text.substr(8) : ""));
      continue;
    }
    char value[FLEN_VALUE] = {}, comment[FLEN_COMMENT] = {};
    int s = 0;
    fits_parse_value(card, value, comment, &s);
    std::string v = Trim(value);
    if (v.size() >= 2 && v.front() == '\'') v = Trim(v.substr(1, v.size() - 2));
    image.values[key] = v;
  }
  int bitpix = 0, naxis = 0;
  long axes[2] = {0, 0};
  fits_get_img_param(f, 2, &bitpix, &naxis, axes, &status);
  image.width = axes[0];
  image.height = axes[1];
  if (status == 0 && naxis == 2) {
    image.samples.resize(size_t(axes[0]) * size_t(axes[1]));
    int anyNull = 0;
    fits_read_img(f, TUSHORT, 1, LONGLONG(image.samples.size()), nullptr, image.samples.data(),
                  &anyNull, &status);
  }
  int closeStatus = 0;
  fits_close_file(f, &closeStatus);
  image.ok = status == 0 && naxis == 2;
  if (!image.ok) image.error = "cfitsio status " + std::to_string(status);
  return image;
}

}  // namespace fits_test

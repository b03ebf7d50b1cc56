// Reading the FITS bytes of a BLOB: header keywords, the image, and the
// verdict of fitsverify on them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct FitsImage {
  bool ok = false;
  std::string error;
  int bitpix = 0;
  long width = 0, height = 0;
  std::map<std::string, std::string> keys;  // keyword -> value as written (strings unquoted)
  std::vector<long> pixels;                 // physical values (BZERO applied), row by row
  long At(long x, long y) const { return pixels[size_t(y * width + x)]; }
};

FitsImage ReadFits(const std::vector<unsigned char>& bytes);
// Writes the bytes to `path` and runs fitsverify on it; true when it reports
// 0 warnings and 0 errors; `report` gets its output.
bool FitsVerifyClean(const std::vector<unsigned char>& bytes, const std::string& path,
                     std::string& report);

// A small star catalogue that the tests write themselves with cfitsio, in
// the layout of astrometry.net's index files (a primary header with
// ENDIAN, binary tables found by their first column: a decoy table of
// quads, kdtree_header_stars, kdtree_range_stars, kdtree_data_stars as three
// u32 or three doubles a star, MAG_VT), and the gnomonic plane, by ERFA,
// that places test stars at known offsets.
#pragma once

#include <erfa.h>
#include <erfam.h>
#include <fitsio.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// A reproducible stream of numbers uniform in [0, 1), for made-up catalogues.
struct UniformStream {
  uint64_t x;
  double operator()() {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return double(x >> 11) / 9007199254740992.0;
  }
};

struct TestStar {
  double raHours = 0, decDegrees = 0;
  float mag = 9;
};

struct TestIndexOptions {
  bool bigEndian = false;  // the tree's tables in big-endian order
  bool endianKey = true;   // the primary header's ENDIAN keyword
  bool mags = true;        // the MAG_VT table
  long magRows = -1;       // rows of MAG_VT, if not one a star
  bool doubles = false;    // kdtree_data_stars as three doubles a star
};

namespace sky_index_detail {

// A binary table of one column whose rows are `data` as it stands, as the
// tree's tables of astrometry.net are (character columns of raw bytes).
inline void Table(fitsfile* f, const char* column, const char* form, long rows,
                  const std::string& data, int& status) {
  char* type[] = {const_cast<char*>(column)};
  char* tform[] = {const_cast<char*>(form)};
  fits_create_tbl(f, BINARY_TBL, rows, 1, type, tform, nullptr, nullptr, &status);
  if (!data.empty()) {
    std::vector<unsigned char> bytes(data.begin(), data.end());
    fits_write_tblbytes(f, 1, 1, LONGLONG(bytes.size()), bytes.data(), &status);
  }
}

template <typename T>
void Put(std::string& out, T v, bool big) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, &v, sizeof v);
  for (size_t i = 0; i < sizeof(T); i++) out += char(b[big ? sizeof(T) - 1 - i : i]);
}

}  // namespace sky_index_detail

// Writes `stars` to `path` as an index file, in place of any file there;
// false if it cannot be written.
inline bool WriteTestIndex(const std::string& path, const std::vector<TestStar>& stars,
                           const TestIndexOptions& o = {}) {
  using namespace sky_index_detail;
  const double kPi = 3.141592653589793;
  std::error_code ec;
  std::filesystem::remove(path, ec);
  fitsfile* f = nullptr;
  int status = 0;
  if (fits_create_diskfile(&f, path.c_str(), &status) != 0) return false;
  fits_create_img(f, BYTE_IMG, 0, nullptr, &status);
  if (o.endianKey)
    fits_write_key_str(f, "ENDIAN", o.bigEndian ? "01:02:03:04" : "04:03:02:01",
                       "byte order of the tree's tables", &status);
  Table(f, "quads", "16A", 3, std::string(48, '\x5A'), status);
  Table(f, "kdtree_header_stars", "0A", 0, "", status);
  // every unit vector lies in [-1, 1]: the stored integer is (v + 1) * scale
  const double scale = 4294967295.0 / 2.0;
  std::string range;
  for (double v : {-1.0, -1.0, -1.0, 1.0, 1.0, 1.0, scale}) Put(range, v, o.bigEndian);
  Table(f, "kdtree_range_stars", "8A", 7, range, status);
  std::string data;
  std::vector<float> mags;
  for (const TestStar& s : stars) {
    double a = s.raHours * 15 * kPi / 180, d = s.decDegrees * kPi / 180;
    double v[3] = {std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)};
    for (double x : v) {
      if (o.doubles) {
        Put(data, x, o.bigEndian);
      } else {
        // llround: the codes reach 2^32, past a 32-bit long (i386).
        Put(data, uint32_t(std::llround((x + 1.0) * scale)), o.bigEndian);
      }
    }
    mags.push_back(s.mag);
  }
  Table(f, "kdtree_data_stars", o.doubles ? "24A" : "12A", long(stars.size()), data, status);
  if (o.mags) {
    long rows = o.magRows >= 0 ? o.magRows : long(stars.size());
    mags.resize(size_t(rows), 0.0f);
    Table(f, "MAG_VT", "1E", rows, "", status);
    if (rows > 0) fits_write_col(f, TFLOAT, 1, 1, 1, rows, mags.data(), &status);
  }
  fits_close_file(f, &status);
  return status == 0;
}

// The star at standard coordinates (xi east, eta north, arcseconds) of the
// gnomonic plane about (ra0Hours, dec0Degrees), by ERFA's eraTpsts.
inline TestStar AtOffset(double ra0Hours, double dec0Degrees, double xiArcsec, double etaArcsec,
                         float mag = 9) {
  double ra = 0, dec = 0;
  eraTpsts(xiArcsec * ERFA_DAS2R, etaArcsec * ERFA_DAS2R, ra0Hours * 15 * ERFA_DD2R,
           dec0Degrees * ERFA_DD2R, &ra, &dec);
  return {ra * ERFA_DR2D / 15, dec * ERFA_DR2D, mag};
}

// The standard coordinates (xi east, eta north, arcseconds) of a star in
// the gnomonic plane about (ra0Hours, dec0Degrees), by ERFA's eraTpxes.
inline void TangentOffset(double ra0Hours, double dec0Degrees, const TestStar& s, double& xi,
                          double& eta) {
  eraTpxes(s.raHours * 15 * ERFA_DD2R, s.decDegrees * ERFA_DD2R, ra0Hours * 15 * ERFA_DD2R,
           dec0Degrees * ERFA_DD2R, &xi, &eta);
  xi /= ERFA_DAS2R;
  eta /= ERFA_DAS2R;
}

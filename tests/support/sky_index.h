// A small star catalogue that the tests write themselves, in the layout of
// astrometry.net's index files (a primary header with ENDIAN, binary tables
// found by their first column: a decoy table of quads, kdtree_header_stars,
// kdtree_range_stars, kdtree_data_stars as three u32 a star, MAG_VT), and
// the gnomonic plane, by ERFA, that places test stars at known offsets.
#pragma once

#include <erfa.h>
#include <erfam.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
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
};

namespace sky_index_detail {

inline void Card(std::string& h, const std::string& key, const std::string& value) {
  std::string c = key;
  c.resize(8, ' ');
  if (!value.empty()) c += "= " + value;
  c.resize(80, ' ');
  h += c;
}

inline std::string Quoted(const std::string& s) {
  std::string v = "'" + s;
  while (v.size() < 9) v += ' ';
  return v + "'";
}

inline void Pad(std::string& s, char fill) {
  s.resize((s.size() + 2879) / 2880 * 2880, fill);
}

inline void Table(std::string& out, const std::string& column, const std::string& form, long width,
                  long rows, const std::string& data) {
  std::string h;
  Card(h, "XTENSION", Quoted("BINTABLE"));
  Card(h, "BITPIX", "8");
  Card(h, "NAXIS", "2");
  Card(h, "NAXIS1", std::to_string(width));
  Card(h, "NAXIS2", std::to_string(rows));
  Card(h, "PCOUNT", "0");
  Card(h, "GCOUNT", "1");
  Card(h, "TFIELDS", "1");
  Card(h, "TTYPE1", Quoted(column));
  Card(h, "TFORM1", Quoted(form));
  Card(h, "END", "");
  Pad(h, ' ');
  std::string d = data;
  Pad(d, '\0');
  out += h + d;
}

template <typename T>
void Put(std::string& out, T v, bool big) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, &v, sizeof v);
  for (size_t i = 0; i < sizeof(T); i++) out += char(b[big ? sizeof(T) - 1 - i : i]);
}

}  // namespace sky_index_detail

// Writes `stars` to `path` as an index file; false if it cannot be written.
inline bool WriteTestIndex(const std::string& path, const std::vector<TestStar>& stars,
                           const TestIndexOptions& o = {}) {
  using namespace sky_index_detail;
  const double kPi = 3.141592653589793;
  std::string file, h;
  Card(h, "SIMPLE", "T");
  Card(h, "BITPIX", "8");
  Card(h, "NAXIS", "0");
  Card(h, "EXTEND", "T");
  if (o.endianKey) Card(h, "ENDIAN", Quoted(o.bigEndian ? "01:02:03:04" : "04:03:02:01"));
  Card(h, "END", "");
  Pad(h, ' ');
  file += h;
  Table(file, "quads", "16A", 16, 3, std::string(48, '\x5A'));
  Table(file, "kdtree_header_stars", "0A", 0, 0, "");
  // every unit vector lies in [-1, 1]: the stored integer is (v + 1) * scale
  const double scale = 4294967295.0 / 2.0;
  std::string range;
  for (double v : {-1.0, -1.0, -1.0, 1.0, 1.0, 1.0, scale}) Put(range, v, o.bigEndian);
  Table(file, "kdtree_range_stars", "8A", 8, 7, range);
  std::string data, mags;
  for (const TestStar& s : stars) {
    double a = s.raHours * 15 * kPi / 180, d = s.decDegrees * kPi / 180;
    double v[3] = {std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)};
    // llround: the codes reach 2^32, past a 32-bit long (i386).
    for (double x : v) Put(data, uint32_t(std::llround((x + 1.0) * scale)), o.bigEndian);
    Put(mags, s.mag, true);
  }
  Table(file, "kdtree_data_stars", "12A", 12, long(stars.size()), data);
  if (o.mags) {
    long rows = o.magRows >= 0 ? o.magRows : long(stars.size());
    mags.resize(size_t(rows) * 4, '\0');
    Table(file, "MAG_VT", "1E", 4, rows, mags);
  }
  std::ofstream f(path, std::ios::binary);
  f.write(file.data(), std::streamsize(file.size()));
  return bool(f);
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

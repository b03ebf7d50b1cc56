// The simulated camera's real sky: reading astrometry.net's index files,
// the grid of cells that finds a field's stars without a scan of the
// catalogue, and the gnomonic projection onto the chip.
//
// The index files are read with cfitsio, which walks the headers; only the
// three tables of the stars are read (the rows of the tree's two as raw
// bytes, decoded here in the file's ENDIAN, MAG_VT as a column of floats);
// the quads, the code tree and the rest of a file are skipped.
#include "sky/sky.h"

#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegree = kPi / 180.0;
constexpr int kBands = 180;
constexpr double kSameStar = 1.0 / 206264.806;  // radians: a star in two files
constexpr int kChipWidth = 712, kChipHeight = 290;
constexpr double kMarginX = 20,
                 kMarginY = 10;  // pixels beyond the chip whose stars still shine on it

// ---------------------------------------------------------- index files --

constexpr uint64_t kFitsBlock = 2880;  // bytes: no header is shorter

// cfitsio's own words for a status, to follow what we were doing.
std::string FitsWhy(int status) {
  char text[FLEN_STATUS] = {};
  fits_get_errstatus(status, text);
  fits_clear_errmsg();
  return " (cfitsio " + std::to_string(status) + ": " + text + ")";
}

// Whether cfitsio, reading a header, met the file's end: no more bytes, or
// no END card before them.
bool HeaderCut(int status) {
  return status == END_OF_FILE || status == READ_ERROR || status == NO_END;
}

// An index file open in cfitsio, closed when it goes.
struct IndexFile {
  fitsfile* fits = nullptr;
  uint64_t bytes = 0;  // the file's size
  ~IndexFile() {
    int status = 0;
    if (fits != nullptr) fits_close_file(fits, &status);
  }
};

// A table of the file: its HDU, its size and where its data lies.
struct Table {
  int hdu = 0;                       // 0: not found
  LONGLONG width = 0, rows = 0;      // bytes a row, rows
  LONGLONG dataAt = 0, dataEnd = 0;  // file offsets of the rows and of their padding's end
};

// The current HDU as a table.
bool Describe(fitsfile* f, int hdu, Table& t, int& status) {
  LONGLONG headAt = 0;
  t.hdu = hdu;
  fits_read_key_lnglng(f, "NAXIS1", &t.width, nullptr, &status);
  fits_read_key_lnglng(f, "NAXIS2", &t.rows, nullptr, &status);
  fits_get_hduaddrll(f, &headAt, &t.dataAt, &t.dataEnd, &status);
  return status == 0;
}

// Walks the HDUs after the primary until the three tables are found, each
// by its first column's name: a header that cfitsio cannot read, or the
// file's end inside a table's data, is told; a plain end leaves the tables
// not found.
bool FindTables(IndexFile& file, Table& range, Table& data, Table& mags, std::string& error) {
  fitsfile* f = file.fits;
  struct Wanted {
    const char* name;
    Table* table;
  } wanted[] = {{"kdtree_range_stars", &range}, {"kdtree_data_stars", &data}, {"MAG_VT", &mags}};
  int status = 0;
  LONGLONG headAt = 0, dataAt = 0, end = 0;  // of the HDU last read
  fits_get_hduaddrll(f, &headAt, &dataAt, &end, &status);
  std::string last = "primary HDU";
  for (int hdu = 2; range.hdu == 0 || data.hdu == 0 || mags.hdu == 0; hdu++) {
    int type = 0;
    if (fits_movabs_hdu(f, hdu, &type, &status) != 0) {
      const uint64_t at = uint64_t(end);
      if (at == file.bytes && status == END_OF_FILE) {
        fits_clear_errmsg();
        return true;
      }
      if (at > file.bytes) {
        error = "the " + last + " is cut short" + FitsWhy(status);
      } else if (file.bytes - at < kFitsBlock || HeaderCut(status)) {
        error = "a header is cut short" + FitsWhy(status);
      } else {
        error = "the header of HDU " + std::to_string(hdu) + " (at byte " + std::to_string(at) +
                ") is no valid FITS header" + FitsWhy(status);
      }
      return false;
    }
    char name[FLEN_VALUE] = {};
    fits_read_key_str(f, "TTYPE1", name, nullptr, &status);
    if (status == KEY_NO_EXIST) {
      status = 0;
      fits_clear_errmsg();
      name[0] = '\0';
    }
    fits_get_hduaddrll(f, &headAt, &dataAt, &end, &status);
    if (status != 0) {
      error = "the header of HDU " + std::to_string(hdu) + " cannot be read" + FitsWhy(status);
      return false;
    }
    last = name[0] != '\0' ? "table " + std::string(name) : "HDU " + std::to_string(hdu);
    for (Wanted& w : wanted) {
      if (type == BINARY_TBL && w.table->hdu == 0 && std::strcmp(name, w.name) == 0 &&
          !Describe(f, hdu, *w.table, status)) {
        error = std::string("the table ") + w.name + " cannot be described" + FitsWhy(status);
        return false;
      }
    }
  }
  return true;
}

// Why a table's rows could not be read: cut short if the file ends before
// their padding does.
std::string ReadFault(const char* what, const Table& t, uint64_t fileBytes, int status) {
  bool cut = uint64_t(t.dataEnd) > fileBytes || status == END_OF_FILE;
  return std::string("the table ") + what + (cut ? " is cut short" : " cannot be read") +
         FitsWhy(status);
}

// The first `bytes` bytes of a table's rows, as they lie in the file.
bool ReadTableBytes(fitsfile* f, const Table& t, uint64_t fileBytes, uint64_t bytes,
                    std::vector<uint8_t>& out, const char* what, std::string& error) {
  int status = 0;
  out.resize(bytes);
  if (bytes == 0) return true;
  if (fits_movabs_hdu(f, t.hdu, nullptr, &status) == 0)
    fits_read_tblbytes(f, 1, 1, LONGLONG(bytes), out.data(), &status);
  if (status != 0) error = ReadFault(what, t, fileBytes, status);
  return status == 0;
}

template <typename T>
T Load(const uint8_t* p, bool bigEndian) {
  uint8_t b[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); i++) b[i] = bigEndian ? p[sizeof(T) - 1 - i] : p[i];
  T v;
  std::memcpy(&v, b, sizeof v);
  return v;
}

// Appends the stars of `rows` rows of kdtree_data_stars (three u32 on the
// range's scale, or three doubles) with their magnitudes.
template <bool kBig, bool kIntegers>
void DecodeRows(const uint8_t* d, const float* m, uint64_t rows, const double least[3],
                double scale, std::vector<SkyStar>& stars) {
  constexpr uint64_t stride = kIntegers ? 12 : 24;
  for (uint64_t i = 0; i < rows; i++) {
    double v[3];
    for (int k = 0; k < 3; k++) {
      const uint8_t* p = &d[i * stride + uint64_t(k) * (stride / 3)];
      v[k] = kIntegers ? least[k] + Load<uint32_t>(p, kBig) / scale : Load<double>(p, kBig);
    }
    double norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    float mag = m[i];
    // a star without a magnitude or position shines nowhere
    if (!std::isfinite(norm) || norm < 0.5 || norm > 1.5 || !std::isfinite(mag) || mag < -5 ||
        mag > 30)
      continue;
    stars.push_back({float(v[0] / norm), float(v[1] / norm), float(v[2] / norm), mag});
  }
}

bool ReadStars(IndexFile& file, std::vector<SkyStar>& stars, std::string& error) {
  fitsfile* f = file.fits;
  int status = 0;
  // The byte order of the tree's tables: how the u32 0x01020304 lies in the file.
  char endian[FLEN_VALUE] = {};
  fits_read_key_str(f, "ENDIAN", endian, nullptr, &status);
  bool big;
  if (status == 0 && std::strcmp(endian, "04:03:02:01") == 0) {
    big = false;
  } else if (status == 0 && std::strcmp(endian, "01:02:03:04") == 0) {
    big = true;
  } else {
    error = "no ENDIAN keyword of an astrometry.net index file";
    if (status != 0 && status != KEY_NO_EXIST) error += FitsWhy(status);
    fits_clear_errmsg();
    return false;
  }
  Table range, data, mags;
  if (!FindTables(file, range, data, mags, error)) return false;
  if (range.hdu == 0 || data.hdu == 0 || mags.hdu == 0) {
    error = std::string("no table ") +
            (range.hdu == 0  ? "kdtree_range_stars"
             : data.hdu == 0 ? "kdtree_data_stars"
                             : "MAG_VT") +
            " (not an astrometry.net index file of stars with VT magnitudes)";
    return false;
  }
  int type = 0;
  long repeat = 0, width = 0;
  if (fits_movabs_hdu(f, mags.hdu, nullptr, &status) == 0)
    fits_get_coltype(f, 1, &type, &repeat, &width, &status);
  if (status != 0 || type != TFLOAT || repeat != 1 || mags.width != 4) {
    error = "MAG_VT is not a column of floats";
    if (status != 0) error += FitsWhy(status);
    return false;
  }
  if (data.width != 12 && data.width != 24) {
    error = "kdtree_data_stars holds neither three 32-bit integers nor three doubles a star";
    return false;
  }
  const uint64_t rows = uint64_t(data.rows), stride = uint64_t(data.width);
  if (mags.rows != data.rows) {
    error =
        "MAG_VT has " + std::to_string(mags.rows) + " rows for " + std::to_string(rows) + " stars";
    return false;
  }
  if (rows > 50000000) {
    error = "more stars than a Tycho-2 index holds";
    return false;
  }
  if (range.width <= 0 || range.rows < (7 * 8 + range.width - 1) / range.width) {
    error = "kdtree_range_stars has " + std::to_string(range.rows) + " rows of " +
            std::to_string(range.width) + " bytes, less than the 56 of seven doubles";
    return false;
  }
  std::vector<uint8_t> r, d;
  if (!ReadTableBytes(f, range, file.bytes, 7 * 8, r, "kdtree_range_stars", error) ||
      !ReadTableBytes(f, data, file.bytes, rows * stride, d, "kdtree_data_stars", error))
    return false;
  std::vector<float> m(rows);
  float none = 0;  // no value stands for a missing one: NaNs stay NaNs
  if (rows > 0 && fits_movabs_hdu(f, mags.hdu, nullptr, &status) == 0)
    fits_read_col(f, TFLOAT, 1, 1, 1, LONGLONG(rows), &none, m.data(), nullptr, &status);
  if (status != 0) {
    error = ReadFault("MAG_VT", mags, file.bytes, status);
    return false;
  }
  double least[3], scale = Load<double>(&r[48], big);
  for (int i = 0; i < 3; i++) least[i] = Load<double>(&r[size_t(i) * 8], big);
  if (stride == 12 && (!std::isfinite(scale) || scale <= 0)) {
    error = "kdtree_range_stars has no valid scale";
    return false;
  }
  stars.reserve(stars.size() + rows);
  // the byte order and the row's form fixed at compile time, a loop for
  // each case: left to the optimiser, they were asked at every star and the
  // read of Debian's two files took 2.5 times as long
  auto decode = big ? (stride == 12 ? DecodeRows<true, true> : DecodeRows<true, false>)
                    : (stride == 12 ? DecodeRows<false, true> : DecodeRows<false, false>);
  decode(d.data(), m.data(), rows, least, scale, stars);
  return true;
}

// ------------------------------------------------------------------ grid --

int BandOf(double decDegrees) {
  return std::clamp(int(std::floor(decDegrees + 90.0)), 0, kBands - 1);
}

int CellsInBand(int band) {
  double edge = std::max(std::fabs(band - 90.0), std::fabs(band + 1 - 90.0));  // nearer the pole
  return std::max(1, int(std::floor(360.0 * std::cos(edge * kDegree))));
}

double RaDegrees(double x, double y) {
  double a = std::atan2(y, x) / kDegree;
  return a < 0 ? a + 360.0 : a;
}

// Declination from a unit vector, well conditioned near the poles too.
double DecDegrees(double x, double y, double z) {
  return std::atan2(z, std::hypot(x, y)) / kDegree;
}

uint32_t CellOf(const SkyCatalog& c, const SkyStar& s) {
  int band = BandOf(DecDegrees(s.x, s.y, s.z));
  int n = int(c.bandCells[size_t(band)]);
  int k = std::min(n - 1, int(RaDegrees(s.x, s.y) / 360.0 * n));
  return c.bandFirstCell[size_t(band)] + uint32_t(k);
}

void UnitVector(double raHours, double decDegrees, double v[3]) {
  double a = raHours * 15.0 * kDegree, d = decDegrees * kDegree;
  v[0] = std::cos(d) * std::cos(a);
  v[1] = std::cos(d) * std::sin(a);
  v[2] = std::sin(d);
}

// The east and north directions of the tangent plane at v.
void Axes(const double v[3], double east[3], double north[3]) {
  double a = std::atan2(v[1], v[0]), d = std::asin(std::clamp(v[2], -1.0, 1.0));
  east[0] = -std::sin(a);
  east[1] = std::cos(a);
  east[2] = 0;
  north[0] = -std::sin(d) * std::cos(a);
  north[1] = -std::sin(d) * std::sin(a);
  north[2] = std::cos(d);
}

struct Cache {
  std::unique_ptr<SkyCatalog> catalog;
  std::string error;
};
std::map<std::string, Cache> catalogs;  // by path, for the process

}  // namespace

// ------------------------------------------------------------- interface --

std::vector<std::string> SkyCatalogFiles(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return {path};
  std::vector<std::string> files;
  if (!fs::is_directory(path, ec)) return files;
  for (const char* series : {"index-tycho2-09", "index-tycho2-10"}) {
    std::vector<std::string> found;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (name.rfind(series, 0) == 0 && name.size() > 5 &&
          name.compare(name.size() - 5, 5, ".fits") == 0 && it->is_regular_file(ec))
        found.push_back(it->path().string());
    }
    std::sort(found.begin(), found.end());
    if (!found.empty()) files.push_back(found.front());
  }
  return files;
}

bool SkyReadIndexFile(const std::string& file, std::vector<SkyStar>& stars, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  IndexFile index;
  int status = 0;
  std::string why;
  std::vector<SkyStar> read;
  if (!fs::is_regular_file(file, ec)) {
    why = fs::exists(file, ec) ? "is not a regular file" : "cannot be opened";
  } else if (index.bytes = fs::file_size(file, ec); ec) {
    why = "cannot be sized";
  } else if (file.size() >= FLEN_FILENAME) {
    why = "cannot be opened: its name is longer than cfitsio's " +
          std::to_string(FLEN_FILENAME - 1) + " characters";
  } else if (fits_open_diskfile(&index.fits, file.c_str(), READONLY, &status) != 0) {
    // cfitsio reads the primary header as it opens the file
    index.fits = nullptr;
    if (status == FILE_NOT_OPENED) {
      why = "cannot be opened";
    } else if (index.bytes == 0) {
      why = "the file is empty";
    } else if (index.bytes < kFitsBlock || HeaderCut(status)) {
      why = "a header is cut short";
    } else if (status == UNKNOWN_REC) {
      why = "no FITS header";
    } else {
      why = "the primary header is no valid FITS header";
    }
    why += FitsWhy(status);
  } else if (!ReadStars(index, read, why) && why.empty()) {
    why = "cannot be read";
  }
  if (!why.empty()) {
    error = file + ": " + why;
    return false;
  }
  stars.insert(stars.end(), read.begin(), read.end());
  return true;
}

void SkyBuildIndex(std::vector<SkyStar> stars, SkyCatalog& c) {
  c.bandFirstCell.assign(kBands, 0);
  c.bandCells.assign(kBands, 0);
  uint32_t cells = 0;
  for (int b = 0; b < kBands; b++) {
    c.bandFirstCell[size_t(b)] = cells;
    c.bandCells[size_t(b)] = uint32_t(CellsInBand(b));
    cells += c.bandCells[size_t(b)];
  }
  std::vector<std::pair<uint32_t, uint32_t>> order(stars.size());  // cell, star
  for (size_t i = 0; i < stars.size(); i++) order[i] = {CellOf(c, stars[i]), uint32_t(i)};
  std::sort(order.begin(), order.end());
  c.stars.clear();
  c.stars.reserve(stars.size());
  c.cellFirst.assign(size_t(cells) + 1, 0);
  const double same = kSameStar * kSameStar;
  size_t cellStart = 0;
  uint32_t cell = 0;
  for (const auto& [at, i] : order) {
    while (cell < at) {
      c.cellFirst[++cell] = uint32_t(c.stars.size());
      cellStart = c.stars.size();
    }
    const SkyStar& s = stars[i];
    bool twin = false;
    for (size_t j = cellStart; j < c.stars.size() && !twin; j++) {
      const SkyStar& t = c.stars[j];
      double dx = double(s.x) - t.x, dy = double(s.y) - t.y, dz = double(s.z) - t.z;
      twin = dx * dx + dy * dy + dz * dz < same;
    }
    if (twin) continue;
    c.stars.push_back(s);
    c.faintest = std::max(c.faintest, s.mag);
  }
  while (cell < cells) c.cellFirst[++cell] = uint32_t(c.stars.size());
}

const SkyCatalog* SkyCatalogAt(const std::string& path, std::string& error) {
  auto found = catalogs.find(path);
  if (found == catalogs.end()) {
    Cache entry;
    std::vector<std::string> files = SkyCatalogFiles(path);
    std::vector<SkyStar> stars;
    if (files.empty()) entry.error = "no index-tycho2-09 or -10 files in " + path;
    for (const std::string& file : files) {
      if (!SkyReadIndexFile(file, stars, entry.error)) break;
    }
    if (entry.error.empty()) {
      entry.catalog = std::make_unique<SkyCatalog>();
      SkyBuildIndex(std::move(stars), *entry.catalog);
      entry.catalog->files = files;
    }
    found = catalogs.emplace(path, std::move(entry)).first;
  }
  error = found->second.error;
  return found->second.catalog.get();
}

void SkyStarsNear(const SkyCatalog& c, double raHours, double decDegrees, double radius,
                  std::vector<SkyStar>& out) {
  out.clear();
  if (c.cellFirst.empty()) return;
  double v[3];
  UnitVector(raHours, decDegrees, v);
  const double least = std::cos(radius);
  const double r = radius / kDegree;
  const double ra = std::fmod(raHours * 15.0, 360.0);
  int first = BandOf(decDegrees - r), last = BandOf(decDegrees + r);
  for (int b = first; b <= last; b++) {
    // the widest right-ascension span of the cap within this band
    double lo = std::max(b - 90.0, decDegrees - r), hi = std::min(b + 1 - 90.0, decDegrees + r);
    double poleward = std::max(std::fabs(lo), std::fabs(hi));
    int n = int(c.bandCells[size_t(b)]);
    int k0 = 0, k1 = n - 1;
    double s = std::sin(radius), cosPole = std::cos(poleward * kDegree);
    bool pole = decDegrees + r >= 90.0 || decDegrees - r <= -90.0;
    if (!pole && s < cosPole) {
      double span = std::asin(s / cosPole) / kDegree;
      k0 = int(std::floor((ra - span) / 360.0 * n));
      k1 = int(std::floor((ra + span) / 360.0 * n));
      if (k1 - k0 + 1 >= n) k0 = 0, k1 = n - 1;
    }
    for (int k = k0; k <= k1; k++) {
      uint32_t cell = c.bandFirstCell[size_t(b)] + uint32_t(((k % n) + n) % n);
      for (uint32_t i = c.cellFirst[cell]; i < c.cellFirst[cell + 1]; i++) {
        const SkyStar& st = c.stars[i];
        if (st.x * v[0] + st.y * v[1] + st.z * v[2] >= least) out.push_back(st);
      }
    }
  }
}

void SkyFieldStars(const SkyCatalog& catalog, double raHours, double decDegrees, double focalMm,
                   double angleDegrees, double fieldX, double fieldY, std::vector<SimStar>& out) {
  out.clear();
  double cosA = 0, sinA = 0;
  SkyTurn(angleDegrees, cosA, sinA);
  const double sx = kSimPixelWidthUm / 1000 / focalMm,  // rad / px
      sy = kSimPixelHeightUm / 1000 / focalMm;
  const double cx = kChipWidth / 2.0, cy = kChipHeight / 2.0;
  double p[3], e[3], n[3];
  UnitVector(raHours, decDegrees, p);
  Axes(p, e, n);
  // the sky at the chip's centre
  double xi = -fieldX * sx, eta = -fieldY * sy, c[3];
  for (int i = 0; i < 3; i++) c[i] = p[i] + xi * e[i] + eta * n[i];
  double len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
  for (double& v : c) v /= len;
  Axes(c, e, n);
  double ra = std::atan2(c[1], c[0]) / (15.0 * kDegree),
         dec = std::asin(std::clamp(c[2], -1.0, 1.0));
  double halfX = (cx + kMarginX) * sx, halfY = (cy + kMarginY) * sy;
  double radius = std::atan(std::sqrt(halfX * halfX + halfY * halfY));
  std::vector<SkyStar> near;
  SkyStarsNear(catalog, ra < 0 ? ra + 24.0 : ra, dec / kDegree, radius, near);
  for (const SkyStar& s : near) {
    double w = s.x * c[0] + s.y * c[1] + s.z * c[2];
    // The star's offset east (xi) and north (eta) of the centre, turned so
    // that the top of the picture (line 0) lies at the position angle.
    const double xi = (s.x * e[0] + s.y * e[1] + s.z * e[2]) / w;
    const double eta = (s.x * n[0] + s.y * n[1] + s.z * n[2]) / w;
    double x = cx + (-xi * cosA + eta * sinA) / sx;
    double y = cy + (-xi * sinA - eta * cosA) / sy;
    if (x < -kMarginX || x > kChipWidth + kMarginX || y < -kMarginY || y > kChipHeight + kMarginY)
      continue;
    out.push_back({x, y, std::pow(10.0, -0.4 * (s.mag - kSimZeroPoint))});
  }
}

void SkyTurn(double angleDegrees, double& cosA, double& sinA) {
  double a = std::fmod(angleDegrees, 360.0);
  if (a < 0) a += 360.0;
  // Quarter turns exactly, so that a field at 180 degrees is the plain mirror
  // of the projection's axes without rounding.
  if (a == 0 || a == 90 || a == 180 || a == 270) {
    const int q = int(a / 90);
    cosA = q == 0 ? 1 : q == 2 ? -1 : 0;
    sinA = q == 1 ? 1 : q == 3 ? -1 : 0;
    return;
  }
  cosA = std::cos(a * kDegree);
  sinA = std::sin(a * kDegree);
}

double SkySeparation(double ra1Hours, double dec1Degrees, double ra2Hours, double dec2Degrees) {
  double a[3], b[3];
  UnitVector(ra1Hours, dec1Degrees, a);
  UnitVector(ra2Hours, dec2Degrees, b);
  double cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                     a[0] * b[1] - a[1] * b[0]};
  double sine = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
  return std::atan2(sine, a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
}

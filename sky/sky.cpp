// The simulated camera's real sky: reading astrometry.net's index files,
// the grid of cells that finds a field's stars without a scan of the
// catalogue, and the gnomonic projection onto the chip.
//
// Only the three tables of the stars are read (their headers tell where
// each lies); the quads, the code tree and the rest of a file are skipped.
#include "sky/sky.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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

// ------------------------------------------------------------ FITS file --

constexpr size_t kBlock = 2880;

struct Hdu {
  std::map<std::string, std::string> keys;  // value text, quotes and blanks removed
  uint64_t dataAt = 0;                      // file offset of the data
  uint64_t dataBytes = 0;
};

std::string Trim(std::string s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

// The value of a card after "= ": a quoted string without its quotes, else
// the text before a comment.
std::string CardValue(const std::string& card) {
  std::string v = card.substr(10);
  size_t q = v.find('\'');
  if (q != std::string::npos && Trim(v.substr(0, q)).empty()) {
    std::string out;
    for (size_t i = q + 1; i < v.size(); i++) {
      if (v[i] == '\'') {
        if (i + 1 < v.size() && v[i + 1] == '\'') {
          out += '\'';
          i++;
          continue;
        }
        break;
      }
      out += v[i];
    }
    return Trim(out);
  }
  return Trim(v.substr(0, v.find('/')));
}

bool ParseWhole(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  value = v;
  return true;
}

// Reads the headers of every HDU of a file, skipping the data.
bool ReadHdus(FILE* f, uint64_t fileBytes, std::vector<Hdu>& hdus, std::string& error) {
  uint64_t at = 0;
  char block[kBlock];
  while (at < fileBytes) {
    Hdu h;
    bool ended = false;
    while (!ended) {
      if (at + kBlock > fileBytes || std::fseek(f, long(at), SEEK_SET) != 0 ||
          std::fread(block, 1, kBlock, f) != kBlock) {
        error = "a header is cut short";
        return false;
      }
      at += kBlock;
      for (size_t c = 0; c < kBlock / 80 && !ended; c++) {
        std::string card(block + c * 80, 80);
        std::string key = Trim(card.substr(0, 8));
        if (key == "END") ended = true;
        if (card.compare(8, 2, "= ") == 0) h.keys[key] = CardValue(card);
      }
      if (h.keys.size() > 10000) {
        error = "a header without END";
        return false;
      }
    }
    uint64_t bitpix = 0, naxis = 0, pcount = 0, bytes = 0;
    std::string bp = h.keys["BITPIX"];
    if (!bp.empty() && bp[0] == '-') bp = bp.substr(1);
    if (!ParseWhole(bp, bitpix) || !ParseWhole(h.keys["NAXIS"], naxis) || naxis > 999 ||
        (bitpix != 8 && bitpix != 16 && bitpix != 32 && bitpix != 64)) {
      error = "a header without a valid BITPIX and NAXIS";
      return false;
    }
    if (naxis > 0) {
      bytes = bitpix / 8;
      for (uint64_t i = 1; i <= naxis; i++) {
        uint64_t n = 0;
        if (!ParseWhole(h.keys["NAXIS" + std::to_string(i)], n) ||
            (n != 0 && bytes > (uint64_t(1) << 40) / n)) {
          error = "a header with a bad NAXIS" + std::to_string(i);
          return false;
        }
        bytes *= n;
      }
    }
    if (h.keys.count("PCOUNT") && (!ParseWhole(h.keys["PCOUNT"], pcount) || pcount > fileBytes)) {
      error = "a header with a bad PCOUNT";
      return false;
    }
    bytes += pcount;
    h.dataAt = at;
    h.dataBytes = bytes;
    hdus.push_back(h);
    uint64_t padded = (bytes + kBlock - 1) / kBlock * kBlock;
    if (padded > fileBytes - at) {
      if (bytes > fileBytes - at) {
        // the last tables may end without padding; a table beyond the end is
        // found missing or cut when it is read
        break;
      }
      padded = fileBytes - at;
    }
    at += padded;
  }
  return true;
}

// The binary table whose first column is `name`.
const Hdu* TableNamed(const std::vector<Hdu>& hdus, const std::string& name) {
  for (const Hdu& h : hdus) {
    auto x = h.keys.find("XTENSION");
    auto t = h.keys.find("TTYPE1");
    if (x != h.keys.end() && x->second == "BINTABLE" && t != h.keys.end() && t->second == name)
      return &h;
  }
  return nullptr;
}

bool ReadBytes(FILE* f, uint64_t fileBytes, const Hdu& h, uint64_t want, std::vector<uint8_t>& out,
               std::string& error, const char* what) {
  if (h.dataBytes < want || h.dataAt + want > fileBytes) {
    error = std::string("the table ") + what + " is cut short";
    return false;
  }
  out.resize(want);
  if (want > 0 && (std::fseek(f, long(h.dataAt), SEEK_SET) != 0 ||
                   std::fread(out.data(), 1, want, f) != want)) {
    error = std::string("the table ") + what + " cannot be read";
    return false;
  }
  return true;
}

template <typename T>
T Load(const uint8_t* p, bool bigEndian) {
  uint8_t b[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); i++) b[i] = bigEndian ? p[sizeof(T) - 1 - i] : p[i];
  T v;
  std::memcpy(&v, b, sizeof v);
  return v;
}

bool ReadStars(FILE* f, uint64_t fileBytes, std::vector<SkyStar>& stars, std::string& error) {
  std::vector<Hdu> hdus;
  if (!ReadHdus(f, fileBytes, hdus, error)) return false;
  if (hdus.empty()) {
    error = "no FITS header";
    return false;
  }
  // The byte order of the tree's tables: how the u32 0x01020304 lies in the file.
  const std::string endian = hdus[0].keys["ENDIAN"];
  bool big;
  if (endian == "04:03:02:01") {
    big = false;
  } else if (endian == "01:02:03:04") {
    big = true;
  } else {
    error = "no ENDIAN keyword of an astrometry.net index file";
    return false;
  }
  const Hdu* range = TableNamed(hdus, "kdtree_range_stars");
  const Hdu* data = TableNamed(hdus, "kdtree_data_stars");
  const Hdu* mags = TableNamed(hdus, "MAG_VT");
  if (range == nullptr || data == nullptr || mags == nullptr) {
    error = std::string("no table ") +
            (range == nullptr  ? "kdtree_range_stars"
             : data == nullptr ? "kdtree_data_stars"
                               : "MAG_VT") +
            " (not an astrometry.net index file of stars with VT magnitudes)";
    return false;
  }
  uint64_t rows = 0, width = 0, magRows = 0, magWidth = 0;
  ParseWhole(data->keys.at("NAXIS2"), rows);
  ParseWhole(data->keys.at("NAXIS1"), width);
  ParseWhole(mags->keys.at("NAXIS2"), magRows);
  ParseWhole(mags->keys.at("NAXIS1"), magWidth);
  auto form = mags->keys.find("TFORM1");
  if (form == mags->keys.end() || (form->second != "1E" && form->second != "E") || magWidth != 4) {
    error = "MAG_VT is not a column of floats";
    return false;
  }
  if (width != 12 && width != 24) {
    error = "kdtree_data_stars holds neither three 32-bit integers nor three doubles a star";
    return false;
  }
  if (magRows != rows) {
    error =
        "MAG_VT has " + std::to_string(magRows) + " rows for " + std::to_string(rows) + " stars";
    return false;
  }
  if (rows > 50000000) {
    error = "more stars than a Tycho-2 index holds";
    return false;
  }
  std::vector<uint8_t> r, d, m;
  if (!ReadBytes(f, fileBytes, *range, 7 * 8, r, error, "kdtree_range_stars") ||
      !ReadBytes(f, fileBytes, *data, rows * width, d, error, "kdtree_data_stars") ||
      !ReadBytes(f, fileBytes, *mags, rows * 4, m, error, "MAG_VT"))
    return false;
  double least[3], scale = Load<double>(&r[48], big);
  for (int i = 0; i < 3; i++) least[i] = Load<double>(&r[size_t(i) * 8], big);
  if (width == 12 && (!std::isfinite(scale) || scale <= 0)) {
    error = "kdtree_range_stars has no valid scale";
    return false;
  }
  stars.reserve(stars.size() + rows);
  for (uint64_t i = 0; i < rows; i++) {
    double v[3];
    for (int k = 0; k < 3; k++) {
      const uint8_t* p = &d[i * width + uint64_t(k) * (width / 3)];
      v[k] = width == 12 ? least[k] + Load<uint32_t>(p, big) / scale : Load<double>(p, big);
    }
    double norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    float mag = Load<float>(&m[i * 4], true);
    // a star without a magnitude or position shines nowhere
    if (!std::isfinite(norm) || norm < 0.5 || norm > 1.5 || !std::isfinite(mag) || mag < -5 ||
        mag > 30)
      continue;
    stars.push_back({float(v[0] / norm), float(v[1] / norm), float(v[2] / norm), mag});
  }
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
  FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) {
    error = file + ": cannot be opened";
    return false;
  }
  std::error_code ec;
  uint64_t bytes = std::filesystem::file_size(file, ec);
  std::vector<SkyStar> read;
  bool ok = !ec && ReadStars(f, bytes, read, error);
  if (ec) error = "cannot be sized";
  std::fclose(f);
  if (!ok) {
    error = file + ": " + error;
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

// The simulated camera's real sky: the stars of astrometry.net's Tycho-2
// index files (Debian's astrometry-data-tycho2-09 and -10-19), read once,
// indexed by sky position, and projected onto the chip about a pointing.
//
// The files are FITS files whose binary tables have no EXTNAME; each table
// is found by the name of its first column (TTYPE1):
//   kdtree_range_stars  seven doubles: the least x, y, z, the greatest x,
//                       y, z and a scale; a star's unit vector is
//                       least + stored / scale
//   kdtree_data_stars   three unsigned 32-bit integers a star (or three
//                       doubles), in the byte order that the primary
//                       header's ENDIAN keyword states
//   MAG_VT              the star's Tycho VT magnitude, a FITS float
//                       (big-endian), row for row with the stars
// RA = atan2(y, x), Dec = asin(z), J2000.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where Debian's astrometry.net index packages install their files.
constexpr const char* kSimDefaultCatalog = "/usr/share/astrometry";
// The magnitude that gives 1 electron a second on the chip: a star of
// magnitude m gives 10^(-0.4 (m - kSimZeroPoint)) e-/s (VT 14: 251 e-/s).
constexpr double kSimZeroPoint = 20.0;
// The chip's pixels: 10 um along a line, 20 um from line to line.
constexpr double kSimPixelWidthUm = 10.0;
constexpr double kSimPixelHeightUm = 20.0;
// A pointing moved by more than this (a slew or a sync, not a guide pulse
// through the mount) puts the field's centre on it again: the mount's drift
// and periodic error count from there.
constexpr double kSimSlewArcmin = 1.0;

struct SkyStar {
  float x = 0, y = 0, z = 1;  // unit vector, J2000
  float mag = 0;              // VT
};

// The stars in cells of about 1 degree: bands of 1 degree in declination,
// each cut into as many cells in right ascension as keep a cell about 1
// degree wide at the band's edge nearer the pole (one cell at each pole).
struct SkyCatalog {
  std::vector<SkyStar> stars;           // sorted by cell
  std::vector<uint32_t> cellFirst;      // first star of each cell; one more entry at the end
  std::vector<uint32_t> bandFirstCell;  // first cell of each band (180 bands, south first)
  std::vector<uint32_t> bandCells;      // cells in each band
  std::vector<std::string> files;       // the index files read
  float faintest = 0;                   // the faintest magnitude
};

// A star on the chip: its centre in unbinned columns and lines (a pixel i
// spans i..i+1) and its light.
struct SimStar {
  double x = 0, y = 0;  // columns, lines
  double flux = 0;      // electrons a second
};

// The index files a catalogue path names: the path itself if it is a file,
// else the first index-tycho2-09*.fits and index-tycho2-10*.fits in it.
std::vector<std::string> SkyCatalogFiles(const std::string& path);
// Appends the stars of one index file; false with a reason.
bool SkyReadIndexFile(const std::string& file, std::vector<SkyStar>& stars, std::string& error);
// Sorts stars into cells, a star in more than one file kept once.
void SkyBuildIndex(std::vector<SkyStar> stars, SkyCatalog& catalog);
// The catalogue of a path, read and indexed at its first use and kept for
// the process; null with a reason when it has no files or one is unreadable.
const SkyCatalog* SkyCatalogAt(const std::string& path, std::string& error);
// The stars within `radius` radians of (raHours, decDegrees).
void SkyStarsNear(const SkyCatalog& catalog, double raHours, double decDegrees, double radius,
                  std::vector<SkyStar>& out);
// The stars of the catalogue on the chip, pointed at (raHours, decDegrees)
// through `focalMm`, with the field moved by (fieldX, fieldY) unbinned
// pixels on the sky: the sky at the chip's centre is then the point that
// lay -fieldX pixel widths east and -fieldY line spacings north of it.
// `angleDegrees` is the position angle of the picture's top (line 0),
// east of north, with the sky not mirrored when line 0 is shown on top:
// at 0 north is up and east left, at 90 east is up and north right, at
// 180 (lines running north, samples east) south is up and east right.
void SkyFieldStars(const SkyCatalog& catalog, double raHours, double decDegrees, double focalMm,
                   double angleDegrees, double fieldX, double fieldY, std::vector<SimStar>& out);
// The cosine and sine of an angle in degrees, exact at the quarter turns.
void SkyTurn(double angleDegrees, double& cosA, double& sinA);
// The angle between two positions, radians.
double SkySeparation(double ra1Hours, double dec1Degrees, double ra2Hours, double dec2Degrees);

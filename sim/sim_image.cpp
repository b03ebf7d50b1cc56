// The simulated camera's image model: what a line of the readout holds.
//
// The sensor has 712 x 290 pixels of 10 x 20 um. A sample is bias (with a
// fixed column pattern) plus the collected electrons (sky or lamp light and
// stars through the optics' vignetting and dust shadows, dark current
// doubling every 6 K with a few hot pixels) with photon noise, plus read
// noise, divided by the gain and cut at the converter's 4095. Binned lines
// hold 320 samples, each the sum of two neighbouring pixels of the central
// 640 columns, read once.
//
// A star's image is the seeing's round Gaussian spread over the geometric
// blur disc of the defocus: a focal plane d um away from the chip makes a
// disc d / N across at focal ratio N, as a lens without a central
// obstruction does.
//
// Hot pixels and dust are fixed; the star field is fixed on the sky and
// stands where the mount (sim_mount.cpp) has moved it during the exposure.
// With a pointing and a catalogue the stars are the real sky's (sky/sky.cpp)
// at the camera's angle and where the mount's polar axis makes it look,
// without either a synthetic field of 300 stars.
// The noise comes from the seed, the frame number and the line, so every
// frame can be made again.
#include <algorithm>
#include <cmath>

#include "sim/sim.h"

namespace {

constexpr int kRows = kSimLines - kSimBiasLines;  // 290 image rows
constexpr int kWidth = kSimFullWidth;
constexpr int kBinnedFirst = 36;                         // first physical column of binned sample 1
constexpr uint64_t kFieldSeed = 0x54617276'6F313653ull;  // star field, hot pixels, dust

constexpr double kGain = kSimElectronsPerCount;
constexpr double kReadNoise = 12.0;     // electrons
constexpr double kBias = 180.0;         // counts
constexpr double kDarkAt0 = 1.5;        // electrons / s / pixel at 0 °C
constexpr double kDarkDoubling = 6.0;   // K
constexpr double kSkyRate = 12.0;       // electrons / s / pixel, the night sky
constexpr double kFlatRate = 2500.0;    // electrons / s / pixel, the flat panel
constexpr double kFullWell = 150000.0;  // electrons
constexpr int kStars = 300;
constexpr double kCloudGlow = 0.5;  // the sky's light more behind a cloud that takes all the stars
constexpr double kArcsecPerRadian = 206264.806;
constexpr double kFwhmPerSigma = 2.3548200450309493;  // 2 sqrt(2 ln 2)
constexpr double kMaxBlurRadius =
    1000.0;  // um: a disc 2 mm across, 200 columns; wider ones stay so

inline uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

inline double Uniform(uint64_t& x) {  // (0, 1)
  return (static_cast<double>(SplitMix(x) >> 11) + 0.5) * (1.0 / 9007199254740992.0);
}

struct Normal {
  uint64_t state;
  bool have = false;
  double spare = 0;
  double Next() {
    if (have) {
      have = false;
      return spare;
    }
    double u = Uniform(state), v = Uniform(state);
    double r = std::sqrt(-2.0 * std::log(u));
    spare = r * std::sin(6.283185307179586 * v);
    have = true;
    return r * std::cos(6.283185307179586 * v);
  }
};

// Photon counts: exact for small means, normal beyond.
double Poisson(double lambda, Normal& n) {
  if (lambda <= 0) return 0;
  if (lambda >= 30) {
    double k = lambda + std::sqrt(lambda) * n.Next();
    return k < 0 ? 0 : std::round(k);
  }
  double u = Uniform(n.state);
  double p = std::exp(-lambda), s = p;
  int k = 0;
  while (u > s && k < 200) {
    k++;
    p *= lambda / k;
    s += p;
  }
  return k;
}

// ------------------------------------------------------ the star's image --

// exp(-x) I0(x) for x >= 0 (Abramowitz and Stegun 9.8.1 and 9.8.2, within
// 2e-7): the ring of the seeing's Gaussian around a point of the blur disc.
double BesselI0Scaled(double x) {
  if (x <= 3.75) {
    double t = x / 3.75;
    t *= t;
    double i0 =
        1.0 +
        t * (3.5156229 +
             t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
    return i0 * std::exp(-x);
  }
  double t = 3.75 / x;
  double p = 0.39894228 +
             t * (0.01328592 +
                  t * (0.00225319 +
                       t * (-0.00157565 +
                            t * (0.00916281 +
                                 t * (-0.02057706 +
                                      t * (0.02635537 + t * (-0.01647633 + t * 0.00392377)))))));
  return p / std::sqrt(x);
}

// The light per um^2 of a star of unit flux at distance r (um) from its
// centre, tabulated: the seeing's Gaussian over the blur disc,
//   (1 / (pi R^2 s^2)) * integral over 0..R of rho exp(-(r - rho)^2 / 2 s^2) I0e(r rho / s^2),
// or the Gaussian itself without defocus.
struct StarProfile {
  double step = 1;   // um between entries
  double reach = 0;  // um: no light beyond
  std::vector<double> density;

  double At(double r) const {
    double i = r / step;
    size_t k = static_cast<size_t>(i);
    if (k + 1 >= density.size()) return 0;
    double f = i - static_cast<double>(k);
    return density[k] * (1 - f) + density[k + 1] * f;
  }
};

StarProfile MakeStarProfile(const SimStarShape& shape) {
  StarProfile p;
  const double s = shape.sigma, radius = shape.blurRadius;
  p.reach = radius + 5 * s;
  p.step = std::max(s / 16, p.reach / 4096);
  size_t n = static_cast<size_t>(std::ceil(p.reach / p.step)) + 2;
  p.density.assign(n, 0.0);
  const double s2 = s * s;
  for (size_t k = 0; k < n; k++) {
    double r = static_cast<double>(k) * p.step;
    if (radius < 1e-3 * s) {
      p.density[k] = std::exp(-r * r / (2 * s2)) / (6.283185307179586 * s2);
      continue;
    }
    // Simpson's rule over the part of the disc within 7 sigma of r.
    double a = std::max(0.0, r - 7 * s), b = std::min(radius, r + 7 * s);
    if (b <= a) continue;
    const int m = 64;
    double h = (b - a) / m, sum = 0;
    for (int j = 0; j <= m; j++) {
      double rho = a + j * h;
      double f = rho * std::exp(-(r - rho) * (r - rho) / (2 * s2)) * BesselI0Scaled(r * rho / s2);
      sum += f * (j == 0 || j == m ? 1 : (j % 2 == 1 ? 4 : 2));
    }
    p.density[k] = sum * h / 3 / (3.141592653589793 * radius * radius * s2);
  }
  return p;
}

std::vector<float> physicalLight;  // kRows x kWidth, e-/s before binning
std::vector<float> biasColumn;     // per sample of the current width
bool fixedMade = false;
std::vector<float> optics;     // vignetting x dust, kRows x kWidth
std::vector<float> hotFactor;  // kRows x kWidth, dark-current factor (hot pixels)

void MakeFixedMaps() {
  if (fixedMade) return;
  fixedMade = true;
  optics.assign(static_cast<size_t>(kRows) * kWidth, 1.0f);
  hotFactor.assign(static_cast<size_t>(kRows) * kWidth, 1.0f);
  uint64_t r = kFieldSeed ^ 0xD057;
  struct Dust {
    double x, y, radius, width, depth;
  } dust[4];
  for (Dust& d : dust) {
    d.x = 40 + Uniform(r) * (kWidth - 80);
    d.y = 20 + Uniform(r) * (kRows - 40);
    d.radius = 10 + Uniform(r) * 18;
    d.width = 3 + Uniform(r) * 3;
    d.depth = 0.04 + Uniform(r) * 0.08;
  }
  for (int y = 0; y < kRows; y++) {
    for (int x = 0; x < kWidth; x++) {
      double dx = (x - (kWidth - 1) / 2.0) / (kWidth / 2.0);
      double dy = (y - (kRows - 1) / 2.0) / (kRows / 2.0);
      double v = 1.0 - 0.15 * (dx * dx + dy * dy);
      for (const Dust& d : dust) {
        // rows are about twice as tall as columns are wide
        double ex = x - d.x, ey = 2.0 * (y - d.y);
        double dist = std::sqrt(ex * ex + ey * ey);
        double ring = (dist - d.radius) / d.width;
        v *= 1.0 - d.depth * std::exp(-ring * ring) - 0.3 * d.depth * (dist < d.radius);
      }
      optics[static_cast<size_t>(y) * kWidth + x] = static_cast<float>(v);
    }
  }
  uint64_t h = kFieldSeed ^ 0x407;
  for (int i = 0; i < 120; i++) {
    size_t at = static_cast<size_t>(SplitMix(h) % (static_cast<uint64_t>(kRows) * kWidth));
    hotFactor[at] = static_cast<float>(std::exp(std::log(20.0) + Uniform(h) * std::log(50.0)));
  }
}

// A position moved by the mount's offset, kept on the field's area: the sky
// wraps around, so a field that drifts for hours still holds its stars.
inline double Wrap(double at, double offset, double first, double span) {
  double v = std::fmod(at - first + offset, span);
  return first + (v < 0 ? v + span : v);
}

// The stars of the picture, with the field moved by (fieldX, fieldY)
// pixels: the real sky about the pointing the exposure ended at
// (sky/sky.cpp), or the synthetic field, fixed and wrapping around.
void FieldStars(double fieldX, double fieldY, std::vector<SimStar>& stars) {
  const SimFramePointing& p = sim.framePointing;
  if (p.on) {
    SkyFieldStars(*sim.sky, p.ra, p.dec, sim.settings.focalLength, p.angle, fieldX - p.originX,
                  fieldY - p.originY, stars);
    return;
  }
  uint64_t r = kFieldSeed;
  for (int s = 0; s < kStars; s++) {
    double x0 = Wrap(-20 + Uniform(r) * (kWidth + 40), fieldX, -20, kWidth + 40);
    double y0 = Wrap(-10 + Uniform(r) * (kRows + 20), fieldY, -10, kRows + 20);
    double flux = std::min(3.0e5, 300.0 * std::pow(Uniform(r), -1.5));  // e-/s
    stars.push_back({x0, y0, flux});
  }
}

// Electrons per second per physical pixel for the scene, with the star field
// moved by (fieldX, fieldY) pixels.
void MakePhysicalMaps(SimScene scene, double focus, double fieldX, double fieldY,
                      double transmission) {
  MakeFixedMaps();
  size_t n = static_cast<size_t>(kRows) * kWidth;
  physicalLight.assign(n, 0.0f);
  if (scene == kSceneDark) return;
  if (scene == kSceneFlat) {
    for (size_t i = 0; i < n; i++) physicalLight[i] = static_cast<float>(kFlatRate) * optics[i];
    return;
  }
  const SimStarShape shape = SimStarShapeAt(sim.settings, focus);
  const StarProfile profile = MakeStarProfile(shape);
  // Each pixel takes the profile at sx by sy points, a quarter of the
  // seeing's sigma apart (of a tenth of a wide disc's radius), and the star's
  // light is shared out in their proportion.
  const double spacing = std::max(shape.sigma, 0.1 * shape.blurRadius) / 4;
  const int sx = std::clamp(static_cast<int>(std::ceil(kSimPixelWidthUm / spacing)), 1, 8);
  const int sy = std::clamp(static_cast<int>(std::ceil(kSimPixelHeightUm / spacing)), 1, 16);
  const int reachX = static_cast<int>(std::ceil(profile.reach / kSimPixelWidthUm)) + 1;
  const int reachY = static_cast<int>(std::ceil(profile.reach / kSimPixelHeightUm)) + 1;
  const int boxW = 2 * reachX + 1, boxH = 2 * reachY + 1;
  std::vector<double> share(static_cast<size_t>(boxW) * boxH);
  // A cloud dims the stars and, lit by a town, brightens the sky a little.
  const bool cloud = transmission != 1.0;
  const double skyRate = cloud ? kSkyRate * (1 + kCloudGlow * (1 - transmission)) : kSkyRate;
  std::vector<double> light(n, skyRate);
  std::vector<SimStar> stars;
  FieldStars(fieldX, fieldY, stars);
  for (const SimStar& star : stars) {
    const double x0 = star.x, y0 = star.y, flux = cloud ? star.flux * transmission : star.flux;
    if (cloud && flux <= 0) continue;
    int xa = static_cast<int>(std::floor(x0)) - reachX,
        ya = static_cast<int>(std::floor(y0)) - reachY;
    double total = 0;
    for (int j = 0; j < boxH; j++) {
      for (int i = 0; i < boxW; i++) {
        double sum = 0;
        for (int v = 0; v < sy; v++) {
          double dy = (ya + j + (v + 0.5) / sy - y0) * kSimPixelHeightUm;
          for (int u = 0; u < sx; u++) {
            double dx = (xa + i + (u + 0.5) / sx - x0) * kSimPixelWidthUm;
            sum += profile.At(std::sqrt(dx * dx + dy * dy));
          }
        }
        share[static_cast<size_t>(j) * boxW + i] = sum;
        total += sum;
      }
    }
    if (total <= 0) continue;
    for (int j = std::max(0, -ya); j < boxH && ya + j < kRows; j++) {
      double* row = &light[static_cast<size_t>(ya + j) * kWidth];
      for (int i = std::max(0, -xa); i < boxW && xa + i < kWidth; i++) {
        row[xa + i] += flux * share[static_cast<size_t>(j) * boxW + i] / total;
      }
    }
  }
  for (size_t i = 0; i < n; i++) physicalLight[i] = static_cast<float>(light[i] * optics[i]);
}

void EnsureMaps(bool binned) {
  SimScene scene = sim.settings.scene;
  // The sky's stars at the focus of the moment, less where the tube's
  // temperature has moved the best focus, through the clouds of the exposure.
  const bool sky = scene == kSceneSky;
  double focus = sky ? static_cast<double>(sim.settings.focus) - sim.frameFocusShift : 0;
  double fieldX = sky ? sim.fieldX : 0, fieldY = sky ? sim.fieldY : 0;
  double transmission = sky ? sim.frameTransmission : 1.0;
  if (sim.mapValid && sim.mapScene == scene && sim.mapFocus == focus && sim.mapBinned == binned &&
      sim.mapFieldX == fieldX && sim.mapFieldY == fieldY && sim.mapPointing == sim.framePointing &&
      sim.mapTransmission == transmission)
    return;
  MakePhysicalMaps(scene, focus, fieldX, fieldY, transmission);
  int width = binned ? kSimBinnedWidth : kSimFullWidth;
  size_t n = static_cast<size_t>(kRows) * width;
  sim.lightRate.assign(n, 0.0f);
  sim.darkScale.assign(n, 0.0f);
  for (int y = 0; y < kRows; y++) {
    for (int c = 0; c < width; c++) {
      size_t to = static_cast<size_t>(y) * width + c;
      size_t from = static_cast<size_t>(y) * kWidth + (binned ? kBinnedFirst + 2 * c : c);
      sim.lightRate[to] = physicalLight[from] + (binned ? physicalLight[from + 1] : 0.0f);
      sim.darkScale[to] = hotFactor[from] + (binned ? hotFactor[from + 1] : 0.0f);
    }
  }
  biasColumn.assign(width, 0.0f);
  uint64_t b = kFieldSeed ^ 0xB1A5;
  for (int c = 0; c < width; c++) {
    biasColumn[c] = static_cast<float>(kBias + 3.0 * std::sin(c * 0.17) + 4.0 * (Uniform(b) - 0.5));
  }
  sim.mapValid = true;
  sim.mapScene = scene;
  sim.mapFocus = focus;
  sim.mapTransmission = transmission;
  sim.mapBinned = binned;
  sim.mapFieldX = fieldX;
  sim.mapFieldY = fieldY;
  sim.mapPointing = sim.framePointing;
}

}  // namespace

SimStarShape SimStarShapeAt(const SimSettings& settings, double focus) {
  SimStarShape shape;
  // The seeing's FWHM from arcseconds to um at the focal length.
  shape.sigma = settings.seeing / kArcsecPerRadian * settings.focalLength * 1000.0 / kFwhmPerSigma;
  double focalRatio = settings.focalLength / settings.aperture;
  double defocus = std::fabs(focus) * settings.focusStep;  // um
  shape.blurRadius = std::min(kMaxBlurRadius, defocus / focalRatio / 2);
  return shape;
}

// Where the light enclosed reaches half, from the tabulated profile.
double SimStarHalfFluxRadius(const SimStarShape& shape) {
  const StarProfile p = MakeStarProfile(shape);
  double total = 0;
  for (size_t k = 0; k + 1 < p.density.size(); k++) {
    double r0 = static_cast<double>(k) * p.step, r1 = r0 + p.step;
    total += 3.141592653589793 * (p.density[k] * r0 + p.density[k + 1] * r1) * p.step;
  }
  double enclosed = 0;
  for (size_t k = 0; k + 1 < p.density.size(); k++) {
    double r0 = static_cast<double>(k) * p.step, r1 = r0 + p.step;
    double ring = 3.141592653589793 * (p.density[k] * r0 + p.density[k + 1] * r1) * p.step;
    if (enclosed + ring >= total / 2) return r0 + p.step * (total / 2 - enclosed) / ring;
    enclosed += ring;
  }
  return p.reach;
}

void SimDrawScene(bool binned) {
  EnsureMaps(binned);
}

void SimGenerateLine(int line, int width, uint16_t* out) {
  bool binned = width == kSimBinnedWidth;
  EnsureMaps(binned);
  // Lines are read only after the exposure has ended (a readout command
  // while exposing puts the camera out of step).
  const double seconds = sim.exposureSeconds;
  const double celsius = sim.frameTemperature;
  double darkRate = kDarkAt0 * std::exp2(celsius / kDarkDoubling);
  uint64_t seed =
      sim.settings.seed * 0x100000001B3ull ^ (sim.frameNumber << 20) ^ static_cast<uint64_t>(line);
  Normal noise{seed};
  SplitMix(noise.state);
  bool image = line >= kSimBiasLines && line < kSimLines;
  const float* light =
      image ? &sim.lightRate[static_cast<size_t>(line - kSimBiasLines) * width] : nullptr;
  const float* dark =
      image ? &sim.darkScale[static_cast<size_t>(line - kSimBiasLines) * width] : nullptr;
  double well = binned ? 2 * kFullWell : kFullWell;
  for (int c = 0; c < width; c++) {
    double electrons = 0;
    if (image) {
      double lambda = (light[c] + darkRate * dark[c]) * seconds;
      electrons = std::min(well, Poisson(std::min(lambda, 10 * well), noise));
    }
    double counts = biasColumn[c] + (electrons + kReadNoise * noise.Next()) / kGain;
    counts = std::round(counts);
    out[c] = static_cast<uint16_t>(std::clamp(counts, 0.0, double(kSimSaturation)));
  }
}

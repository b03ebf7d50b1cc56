// The night's weather: the ambient as a ramp from the start to its limit,
// the tube as the ramp seen through a first-order lag (in closed form, so
// that the answer does not depend on how often it is asked), and the cloud
// passages drawn from the seed in time order as the night reaches them.
//
// Passages last 20 s to 5 min (log-uniform, 103 s on average); the clear
// gaps between them are exponential with the mean that puts the fraction
// `clouds` of the night behind them. A passage thickens and thins over its
// first and last fifth (at most 20 s each); its depth is 0.3..1, one in eight
// taking all the starlight.
#include "sim/sim_weather.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kShortest = 20.0;  // s, the shortest passage
constexpr double kLongest = 300.0;  // s, the longest
constexpr double kEdge = 20.0;      // s, at most, to thicken and to thin
constexpr uint64_t kCloudSeed = 0x436C6F75'64733131ull;

double Seconds(const SimWeather& w, uint64_t ms) {
  return ms > w.startMs ? static_cast<double>(ms - w.startMs) / 1000.0 : 0.0;
}

double Uniform(uint64_t& x) {  // (0, 1)
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return (static_cast<double>(z >> 11) + 0.5) * (1.0 / 9007199254740992.0);
}

// Seconds until the ambient reaches its limit; infinite without one.
double LimitReached(const SimWeather& w) {
  if (!w.limited || w.rate == 0) return std::numeric_limits<double>::infinity();
  return std::max(0.0, (w.limit - w.ambient) / w.rate * 3600.0);
}

// The passages drawn until they cover the night up to s seconds.
void DrawUntil(SimWeather& w, double s) {
  if (w.clouds <= 0) return;
  const double meanLength = (kLongest - kShortest) / std::log(kLongest / kShortest);
  const double meanGap = meanLength * (1 - w.clouds) / w.clouds;
  while (w.drawnUntil <= s) {
    double gap = -meanGap * std::log(Uniform(w.stream));
    SimCloud c;
    c.start = w.drawnUntil + gap;
    c.length = kShortest * std::exp(Uniform(w.stream) * std::log(kLongest / kShortest));
    c.depth = std::min(1.0, 0.3 + 0.8 * Uniform(w.stream));
    w.passages.push_back(c);
    w.drawnUntil = c.start + c.length;
  }
}

// The drawn passage under way at s, or null.
const SimCloud* PassageAt(SimWeather& w, double s) {
  DrawUntil(w, s);
  auto after = std::upper_bound(w.passages.begin(), w.passages.end(), s,
                                [](double t, const SimCloud& c) { return t < c.start; });
  if (after == w.passages.begin()) return nullptr;
  const SimCloud& c = *(after - 1);
  if (s >= c.start + c.length || c.start < w.clearUntil) return nullptr;
  return &c;
}

// How thick the passage is at s, 0..1 of its depth: up over its first
// edge, down over its last, smoothly.
double Thickness(const SimCloud& c, double s) {
  double edge = std::min(kEdge, c.length / 5);
  double f = std::clamp(std::min(s - c.start, c.start + c.length - s) / edge, 0.0, 1.0);
  return f * f * (3 - 2 * f);
}

}  // namespace

void SimWeatherStart(SimWeather& w, uint64_t startMs) {
  w.startMs = startMs;
  w.passages.clear();
  w.drawnUntil = 0;
  w.stream = w.seed * 0x100000001B3ull ^ kCloudSeed;
  w.cloudy = false;
  w.clearUntil = -1;
}

bool SimWeatherChanges(const SimWeather& w) {
  return w.rate != 0;
}

double SimWeatherAmbient(const SimWeather& w, uint64_t ms) {
  if (!SimWeatherChanges(w)) return w.ambient;
  double t = std::min(Seconds(w, ms), LimitReached(w));
  return w.ambient + w.rate * t / 3600.0;
}

double SimWeatherTube(const SimWeather& w, uint64_t ms) {
  if (!SimWeatherChanges(w)) return w.ambient;
  const double t = Seconds(w, ms), tau = w.tubeLag;
  if (tau <= 0) return SimWeatherAmbient(w, ms);
  // Along the ramp the tube trails it by rate x tau once the start is
  // forgotten; past the limit it settles on the limit.
  const double perSecond = w.rate / 3600.0, reached = LimitReached(w);
  auto onRamp = [&](double s) {
    return w.ambient + perSecond * s - perSecond * tau * (1 - std::exp(-s / tau));
  };
  if (t <= reached) return onRamp(t);
  const double end = w.ambient + perSecond * reached;
  return end + (onRamp(reached) - end) * std::exp(-(t - reached) / tau);
}

bool SimWeatherCloudAt(SimWeather& w, uint64_t ms, double& depth) {
  depth = 0;
  if (w.cloudy) {
    depth = 1;
    return true;
  }
  const double s = Seconds(w, ms);
  const SimCloud* c = PassageAt(w, s);
  if (c == nullptr) return false;
  depth = c->depth;
  return true;
}

double SimWeatherTransmission(SimWeather& w, uint64_t ms) {
  if (w.cloudy) return 0;
  const double s = Seconds(w, ms);
  const SimCloud* c = PassageAt(w, s);
  return c == nullptr ? 1.0 : 1.0 - c->depth * Thickness(*c, s);
}

double SimWeatherMeanTransmission(SimWeather& w, uint64_t fromMs, uint64_t toMs) {
  if (w.clouds <= 0 && !w.cloudy) return 1.0;
  if (toMs <= fromMs) return SimWeatherTransmission(w, fromMs);
  // The middles of pieces of at most a quarter of a second, 400 at most.
  const uint64_t span = toMs - fromMs;
  const int n = static_cast<int>(std::clamp<uint64_t>(span / 250, 1, 400));
  double sum = 0;
  for (int i = 0; i < n; i++) {
    sum += SimWeatherTransmission(w, fromMs + static_cast<uint64_t>((i + 0.5) * span / n));
  }
  return sum / n;
}

void SimWeatherSetCloudy(SimWeather& w, bool cloudy, uint64_t ms) {
  w.cloudy = cloudy;
  if (cloudy) return;
  const double s = Seconds(w, ms);
  if (const SimCloud* c = PassageAt(w, s)) w.clearUntil = c->start + c->length;
}

// The night's weather over the simulated camera: the air that cools or warms
// at a steady rate from the camera's start, the telescope's tube that follows
// it with a lag, and clouds that pass, drawn from the seed so that a night
// can be repeated. Its record holds its settings and the clouds drawn so far;
// it calls nothing of the camera's simulation, which asks it by the time of
// the simulator's clock (SimMillis).
#pragma once

#include <cstdint>
#include <vector>

// One cloud passage, seconds from the night's start.
struct SimCloud {
  double start = 0;   // s
  double length = 0;  // s
  double depth = 0;   // 0..1: the starlight taken at its thickest (1: all)
};

struct SimWeather {
  // settings (the camera's options)
  double ambient = 15.0;  // °C at the start
  double rate = 0;        // ambientrate: °C an hour
  bool limited = false;   // ambientlimit= given
  double limit = 0;       // ambientlimit: °C where the change stops
  double tubeLag = 600;   // tubelag: s, the tube's time constant
  double clouds = 0;      // clouds: the fraction of the night behind clouds, 0..1
  uint64_t seed = 1;      // the passages' seed

  // the night
  uint64_t startMs = 0;            // SimMillis when the camera started
  std::vector<SimCloud> passages;  // drawn so far, in time order
  double drawnUntil = 0;           // s: the passages cover the night up to here
  uint64_t stream = 0;             // the passages' random stream, where it stands
  bool cloudy = false;             // a cloud brought by hand ("camera sky cloudy", SIM_SKY)
  double clearUntil = -1;          // s: a drawn passage taken away by hand lasts to here
};

// Starts the night at startMs with the weather's settings in w.
void SimWeatherStart(SimWeather& w, uint64_t startMs);
// Whether the air changes at all (a rate): without one the ambient, the tube
// and the focus are the start's, exactly.
bool SimWeatherChanges(const SimWeather& w);
double SimWeatherAmbient(const SimWeather& w, uint64_t ms);  // °C
double SimWeatherTube(const SimWeather& w, uint64_t ms);     // °C, the tube's
// The starlight that comes through, 1 clear, 0 behind a thick cloud.
double SimWeatherTransmission(SimWeather& w, uint64_t ms);
// Its mean from fromMs to toMs (an exposure), 1 for a clear sky exactly.
double SimWeatherMeanTransmission(SimWeather& w, uint64_t fromMs, uint64_t toMs);
// A cloud now (thick, until taken away), or the sky cleared now: the cloud
// brought by hand goes, and so does a drawn passage under way.
void SimWeatherSetCloudy(SimWeather& w, bool cloudy, uint64_t ms);
// Whether a cloud passes at ms (drawn or brought by hand), and its depth.
bool SimWeatherCloudAt(SimWeather& w, uint64_t ms, double& depth);

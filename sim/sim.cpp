// The simulated camera's device side: cooling, exposure timing, the lines
// of a readout and the status nibble as the line side (sim_lines.cpp) asks
// for them, start-up, the script and window controls, and the temperature
// conversions.
#include "sim/sim.h"

#include <algorithm>
#include <cmath>

SimCamera sim;
uint64_t (*simClock)() = nullptr;
void (*simCharge)(uint32_t micros) = nullptr;

namespace {

constexpr double kTau = 30.0;           // s, cooling time constant
constexpr double kMaxDelta16 = 30.0;    // K below ambient, Tarvo16
constexpr double kMaxDelta16SC = 45.0;  // K below ambient, Tarvo16SC

void AdvanceCooling() {
  uint64_t now = SimMillis();
  if (now > sim.coolingMs) {
    double dt = static_cast<double>(now - sim.coolingMs) / 1000.0;
    sim.chipTemperature += (sim.coolingTarget - sim.chipTemperature) * (1.0 - std::exp(-dt / kTau));
  }
  sim.coolingMs = now;
}

}  // namespace

// ------------------------------------------------- what the lines ask for --

void SimReceiveSetpoint(uint16_t units) {
  AdvanceCooling();
  sim.setpointReceived = true;
  sim.setpointUnits = units;
  sim.coolingTarget = SimUnitsToSetpoint(units, sim.settings.model16, sim.settings.ambient);
}

void SimStartExposure() {
  sim.exposing = true;
  sim.exposureStartMs = SimMillis();
  sim.startTemperature = SimChipTemperature();
  sim.lineIndex = 0;
  SimFieldOffset(sim.exposureStartMs, sim.fieldStartX, sim.fieldStartY);
}

void SimEndExposure() {
  uint64_t now = SimMillis();
  sim.exposureSeconds =
      sim.exposing && now > sim.exposureStartMs ? (now - sim.exposureStartMs) / 1000.0 : 0.0;
  if (sim.exposing) {
    // The picture shows the field where it stood on average.
    double x = 0, y = 0;
    SimFieldOffset(now, x, y);
    sim.fieldX = (sim.fieldStartX + x) / 2;
    sim.fieldY = (sim.fieldStartY + y) / 2;
  }
  if (sim.exposing && sim.exposures.size() < 10000)
    sim.exposures.push_back({sim.exposureStartMs, now, sim.startTemperature});
  sim.exposing = false;
  sim.frameTemperature = SimChipTemperature();
  sim.frameNumber++;
  sim.lineIndex = 0;
}

const uint16_t* SimNextLine(int& width) {
  width = sim.binned ? kSimBinnedWidth : kSimFullWidth;
  uint16_t* out;
  if (sim.lineIndex < kSimLines) {
    out = &sim.frame[static_cast<size_t>(sim.lineIndex) * kSimFullWidth];
  } else {
    out = sim.spareLine.data();
  }
  SimGenerateLine(sim.lineIndex, width, out);
  sim.lineIndex++;
  return out;
}

// Bit 0 exposing, bit 1 the chip within 1 K of the cooler's target, bit 2 the
// cap on (dark scene).
uint8_t SimStatusNibble() {
  uint8_t n = 0;
  if (sim.exposing) n |= 1;
  if (std::fabs(SimChipTemperature() - sim.coolingTarget) < 1.0) n |= 2;
  if (sim.settings.scene == kSceneDark) n |= 4;
  return n;
}

// ------------------------------------------------------------ interface --

uint64_t SimMillis() {
  return simClock != nullptr ? simClock() : 0;
}

bool SimStart(const std::string& options, std::string& error) {
  SimSettings s;
  if (!SimParseSettings(options, s, error)) return false;
  sim = SimCamera{};
  sim.settings = s;
  sim.chipTemperature = sim.coolingTarget = sim.frameTemperature = s.ambient;
  sim.coolingMs = SimMillis();
  sim.frame.assign(static_cast<size_t>(kSimLines) * kSimFullWidth, 0);
  sim.spareLine.assign(kSimFullWidth, 0);
  SimResetInterface();
  return true;
}

void SimStop() {}

bool SimCommand(const std::string& args, std::string& error) {
  // "word rest", blanks around rest trimmed
  size_t begin = args.find_first_not_of(' ');
  std::string text = begin == std::string::npos ? std::string() : args.substr(begin);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  size_t space = text.find(' ');
  std::string word = text.substr(0, space);
  std::string rest;
  if (space != std::string::npos) rest = text.substr(text.find_first_not_of(' ', space));
  if (word == "scene") {
    if (!SimParseScene(rest, sim.settings.scene)) {
      error = "camera scene: sky, dark or flat";
      return false;
    }
  } else if (word == "focus") {
    long n = 0;
    if (!SimParseLong(rest, n) || n < -kSimFocusTravel || n > kSimFocusTravel) {
      error = "camera focus: a whole number of steps";
      return false;
    }
    sim.settings.focus = n;
  } else if (word == "unplug" && rest.empty()) {
    AdvanceCooling();
    sim.plugged = false;
    sim.coolingTarget = sim.settings.ambient;  // the cooler has no power
    SimGuideLines(sim.dataLatch);              // the guide outputs lose the cable too
  } else if (word == "plug" && rest.empty()) {
    if (!sim.plugged) {
      sim.plugged = true;
      SimResetInterface();
      SimGuideLines(sim.dataLatch);
    }
  } else {
    error = "camera: unknown command \"" + args + "\" (scene, focus, unplug, plug)";
    return false;
  }
  return true;
}

void SimTurnFocuser(long notches) {
  long f = sim.settings.focus +
           std::clamp(notches, -kSimFocusTravel, kSimFocusTravel) * kSimStepsPerNotch;
  sim.settings.focus = std::clamp(f, -kSimFocusTravel, kSimFocusTravel);
}

void SimToggleCap() {
  sim.settings.scene = sim.settings.scene == kSceneDark ? kSceneSky : kSceneDark;
}

void SimToggleFlatPanel() {
  sim.settings.scene = sim.settings.scene == kSceneFlat ? kSceneSky : kSceneFlat;
}

double SimChipTemperature() {
  AdvanceCooling();
  return sim.chipTemperature;
}

uint16_t SimTemperatureToUnits(double celsius, bool model16) {
  if (model16) {
    double a = std::round((celsius + 17.2548) / 1.3384);
    return static_cast<uint16_t>(a < 0 ? 0 : a > 255 ? 255 : a);
  }
  double a = std::round(32760.0 - std::exp((74.216291 - celsius) / 18.783019));
  return static_cast<uint16_t>(a < 0 ? 0 : a > 32759 ? 32759 : a);
}

double SimUnitsToSetpoint(uint16_t units, bool model16, double ambient) {
  double t;
  if (model16) {
    t = 1.3384 * units - 17.2548;
  } else {
    t = units >= 32760 ? ambient : 74.216291 - 18.783019 * std::log(32760.0 - units);
  }
  double lowest = ambient - (model16 ? kMaxDelta16 : kMaxDelta16SC);
  // The cooler only cools: a set-point above ambient leaves the chip at ambient.
  return t < lowest ? lowest : t > ambient ? ambient : t;
}

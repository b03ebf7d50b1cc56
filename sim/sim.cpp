// The simulated camera's device side: the register access, which drives the
// line side (sim_lines.h) and the mount (sim_mount.h); cooling, exposure
// timing, the lines of a readout and the status nibble as the line side's
// commands ask for them; start-up, the script and window controls, and the
// temperature conversions.
//
// Hot path: SimInB of the status register and SimOutW of the data and control
// registers run about two million times per full-frame readout, so they do a
// few comparisons and counts, hand the port's time to the clock a millisecond
// at a time, and read the clock only when a guide output changes.
#include "sim/sim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

uint64_t (*simClock)() = nullptr;
void (*simCharge)(uint32_t micros) = nullptr;

namespace {

constexpr double kTau = 30.0;                // s, cooling time constant
constexpr double kMaxDelta16 = 30.0;         // K below ambient, Tarvo16
constexpr double kMaxDelta16SC = 45.0;       // K below ambient, Tarvo16SC
constexpr double kSimPreparedField = 0.001;  // pixels: a prepared drawing's field is the end's

// The catalogue, looked for once a session, at its first pointing.
void LookForSky() {
  if (sim.skyLooked) return;
  sim.skyLooked = true;
  std::string why;
  sim.sky = SkyCatalogAt(sim.settings.catalog, why);
  if (sim.sky != nullptr) return;
  sim.notice = SimCatalogNotice(sim.settings.catalog);
  if (sim.notice.empty()) {
    sim.notice = "The star catalogue cannot be read (" + why +
                 "): the simulated camera shows its synthetic star field.";
  }
}

// "; the pointing stays ..." for a refusal, when there is one to keep.
std::string PointingKept() {
  if (!sim.settings.pointed) return "";
  char text[96];
  std::snprintf(text, sizeof text, "; the pointing stays RA %.4f h, Dec %+.4f deg", sim.settings.ra,
                sim.settings.dec);
  return text;
}

// What the cooler drives to at ms: the set-point within its limits at the
// ambient of that moment.
double CoolerTargetAt(uint64_t ms) {
  return SimCoolerTarget(sim.setpoint, sim.settings.model16, SimWeatherAmbient(sim.weather, ms));
}

// The chip approaches the cooler's target; while the air changes, the target
// moves with it, so the time goes in steps of at most a second, each with the
// target at its middle.
void AdvanceCooling() {
  uint64_t now = SimMillis();
  const uint64_t step = SimWeatherChanges(sim.weather) ? 1000 : UINT64_MAX;
  while (now > sim.coolingMs) {
    uint64_t to = now - sim.coolingMs > step ? sim.coolingMs + step : now;
    sim.coolingTarget = CoolerTargetAt(sim.coolingMs + (to - sim.coolingMs) / 2);
    double dt = static_cast<double>(to - sim.coolingMs) / 1000.0;
    sim.chipTemperature += (sim.coolingTarget - sim.chipTemperature) * (1.0 - std::exp(-dt / kTau));
    sim.coolingMs = to;
  }
  sim.coolingTarget = CoolerTargetAt(now);
  sim.coolingMs = now;
}

// The guide outputs as the data register sets them: the clock is read only
// when one changes.
inline void GuideLines(uint8_t dataLatch) {
  uint8_t on = SimGuideOutputs(dataLatch, sim.plugged);
  if (on != sim.mount.guideOn) SimSetGuide(sim.mount, on, SimMillis());
}

void FieldOffset(uint64_t ms, double& x, double& y) {
  SimFieldOffset(sim.mount, ms, x, y);
}

// What the line side's commands do.
uint16_t ReceiveSetpoint(uint16_t units) {
  SimReceiveSetpoint(units);
  return SimTemperatureToUnits(SimChipTemperature(), sim.settings.model16);
}
bool Exposing() {
  return sim.exposing;
}
constexpr SimLineDevice kDevice = {SimStartExposure, SimEndExposure,  Exposing,
                                   SimStatusNibble,  ReceiveSetpoint, SimNextLine};

// The device no longer drives the lines (absent, unplugged, lost).
inline bool Answering() {
  return sim.plugged && !sim.lost && sim.settings.fault != kFaultAbsent;
}

// The schedule's turns of the cable that are due.
void FollowCable() {
  const std::vector<SimCableGap>& gaps = sim.settings.cableGaps;
  const uint64_t now = SimMillis() - sim.startMs;
  while (sim.cableEdge < 2 * gaps.size()) {
    const SimCableGap& gap = gaps[sim.cableEdge / 2];
    const bool out = sim.cableEdge % 2 == 0;
    if (now < gap.atMs + (out ? 0 : gap.forMs)) break;
    sim.cableEdge++;
    SimSetCable(!out);
  }
}

// At speed=port the accesses' time goes to the clock a millisecond at a
// time: the same as 1 µs an access, with a thousandth of the calls. A cable
// with a schedule is looked at every 256 accesses (a quarter of a
// millisecond at the port's pace).
inline void CountAccess() {
  if (!sim.settings.cableGaps.empty() && (sim.accesses & 255) == 0) FollowCable();
  if (!sim.settings.fast && simCharge != nullptr && ++sim.unchargedMicros >= 1000) {
    simCharge(sim.unchargedMicros);
    sim.unchargedMicros = 0;
  }
  if (sim.settings.fault == kFaultLoseAfter && !sim.lost &&
      sim.accesses >= static_cast<uint64_t>(sim.settings.faultLimit)) {
    sim.lost = true;
  }
  sim.accesses++;
}

void WriteByte(uint16_t address, uint8_t b) {
  uint16_t base = sim.settings.port;
  if (address == base) {
    GuideLines(b);
    SimLinesData(sim.lines, b, Answering());
  } else if (address == base + 2) {
    SimLinesControl(sim.lines, b, Answering());
  }
}

// The weather an exposure from fromMs to toMs saw: the clouds' mean and the
// best focus where the tube had moved it at the exposure's middle.
void FrameWeather(uint64_t fromMs, uint64_t toMs) {
  sim.frameTransmission = SimWeatherMeanTransmission(sim.weather, fromMs, toMs);
  double tube = SimWeatherTube(sim.weather, fromMs + (toMs - fromMs) / 2);
  sim.frameFocusShift = SimFocusPerDegree(sim.settings) * (sim.settings.ambient - tube);
}

// The line side and the mount take what they follow of the settings.
void HandSettings() {
  const SimSettings& s = sim.settings;
  SimLines& l = sim.lines;
  l.model16 = s.model16;
  l.latency = s.latency;
  l.fault = s.fault;
  l.faultPhases = s.faultPhases;
  l.faultPeriod = s.faultPeriod;
  l.device = &kDevice;
  SimMount& m = sim.mount;
  m.periodicError = s.periodicError;
  m.pePeriod = s.pePeriod;
  m.drift = s.drift;
  m.guideRate = s.guideRate;
  SimWeather& w = sim.weather;
  w.ambient = s.ambient;
  w.rate = s.ambientRate;
  w.limited = s.ambientLimited;
  w.limit = s.ambientLimit;
  w.tubeLag = s.tubeLag * 60.0;
  w.clouds = s.clouds;
  w.seed = s.seed;
}

}  // namespace

// ------------------------------------------------- what the lines ask for --

void SimReceiveSetpoint(uint16_t units) {
  AdvanceCooling();
  sim.setpointReceived = true;
  sim.setpointUnits = units;
  sim.setpoint = SimUnitsToCelsius(units, sim.settings.model16);
  sim.coolingTarget = CoolerTargetAt(sim.coolingMs);
}

void SimStartExposure() {
  sim.exposing = true;
  sim.framePrepared = false;
  sim.exposureStartMs = SimMillis();
  sim.startTemperature = SimChipTemperature();
  sim.lineIndex = 0;
  FieldOffset(sim.exposureStartMs, sim.fieldStartX, sim.fieldStartY);
}

void SimEndExposure() {
  uint64_t now = SimMillis();
  sim.exposureSeconds =
      sim.exposing && now > sim.exposureStartMs ? (now - sim.exposureStartMs) / 1000.0 : 0.0;
  if (sim.exposing) {
    // The picture shows the field where it stood on average; a drawing
    // prepared for a field as near as this is the picture's.
    double x = 0, y = 0;
    FieldOffset(now, x, y);
    sim.fieldX = (sim.fieldStartX + x) / 2;
    sim.fieldY = (sim.fieldStartY + y) / 2;
    if (sim.framePrepared && std::fabs(sim.fieldX - sim.preparedX) < kSimPreparedField &&
        std::fabs(sim.fieldY - sim.preparedY) < kSimPreparedField) {
      sim.fieldX = sim.preparedX;
      sim.fieldY = sim.preparedY;
    }
  }
  sim.framePrepared = false;
  // The real sky as the camera saw it halfway through the exposure, on the
  // pier side in force at its end.
  sim.framePointing = SimPointingAt(sim.exposing ? (sim.exposureStartMs + now) / 2 : now);
  FrameWeather(sim.exposing ? sim.exposureStartMs : now, now);
  if (sim.exposing && sim.exposures.size() < 10000)
    sim.exposures.push_back({sim.exposureStartMs, now, sim.startTemperature});
  sim.exposing = false;
  sim.frameTemperature = SimChipTemperature();
  sim.frameNumber++;
  sim.lineIndex = 0;
}

void SimPrepareFrame(uint64_t endMs) {
  if (!sim.exposing) return;
  double x = 0, y = 0;
  FieldOffset(std::max(endMs, sim.exposureStartMs), x, y);
  sim.fieldX = sim.preparedX = (sim.fieldStartX + x) / 2;
  sim.fieldY = sim.preparedY = (sim.fieldStartY + y) / 2;
  sim.framePointing =
      SimPointingAt((sim.exposureStartMs + std::max(endMs, sim.exposureStartMs)) / 2);
  sim.framePrepared = true;
  SimDrawScene(sim.lines.binned);
}

const uint16_t* SimNextLine(int& width) {
  width = sim.lines.binned ? kSimBinnedWidth : kSimFullWidth;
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

void SimOutW(uint16_t address, uint16_t value) {
  sim.writes++;
  CountAccess();
  WriteByte(address, static_cast<uint8_t>(value & 0xFF));
  WriteByte(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t SimInB(uint16_t address) {
  sim.reads++;
  CountAccess();
  uint16_t base = sim.settings.port;
  if (address == base) return sim.lines.dataLatch;
  if (address == base + 2) return static_cast<uint8_t>(sim.lines.controlLatch | 0xC0);
  if (address != base + 1) return 0xFF;
  if (!Answering()) return kSimFloatStatus;
  return SimLinesStatus(sim.lines);
}

bool SimStart(const std::string& options, std::string& error) {
  SimSettings s;
  if (!SimParseSettings(options, s, error)) return false;
  sim = SimCamera{};
  sim.settings = s;
  sim.chipTemperature = sim.coolingTarget = sim.frameTemperature = s.ambient;
  sim.coolingMs = sim.startMs = SimMillis();
  sim.frame.assign(static_cast<size_t>(kSimLines) * kSimFullWidth, 0);
  sim.spareLine.assign(kSimFullWidth, 0);
  HandSettings();
  SimWeatherStart(sim.weather, sim.coolingMs);
  SimLinesReset(sim.lines);
  if (s.pointed) {
    sim.settings.pointed = false;  // the first pointing of the session
    SimSetPointing(s.ra, s.dec, error);
  }
  return true;
}

bool SimSetPointing(double raHours, double decDegrees, std::string& error) {
  if (!SimCheckPointing(raHours, decDegrees, error)) {
    error += PointingKept();
    return false;
  }
  SimSettings& s = sim.settings;
  // A slew or a sync puts the field's centre on the new pointing.
  if (!s.pointed || SkySeparation(s.ra, s.dec, raHours, decDegrees) >
                        kSimSlewArcmin / 60.0 * 3.141592653589793 / 180.0) {
    FieldOffset(SimMillis(), sim.originX, sim.originY);
  }
  s.pointed = true;
  s.ra = raHours;
  s.dec = decDegrees;
  LookForSky();
  return true;
}

namespace {

double Wrap(double value, double span) {
  double v = std::fmod(value, span);
  return v < 0 ? v + span : v;
}

// The mount's own pointing (its labels moved by the syncs), hours and degrees.
void MountPointing(double& ra, double& dec) {
  ra = sim.settings.ra + sim.syncRa;
  dec = sim.settings.dec + sim.syncDec;
  if (dec > 90 || dec < -90) {  // over the pole
    dec = dec > 90 ? 180 - dec : -180 - dec;
    ra += 12;
  }
  if (ra < 0 || ra >= 24) ra = Wrap(ra, 24);
}

}  // namespace

SimFramePointing SimPointingAt(uint64_t ms) {
  const SimSettings& s = sim.settings;
  SimFramePointing p;
  p.on = s.pointed && sim.sky != nullptr;
  p.originX = sim.originX;
  p.originY = sim.originY;
  p.pierSide = sim.pierSide;
  double ra = 0, dec = 0;
  MountPointing(ra, dec);
  double angle = s.rotation + sim.rotatorAngle + (sim.pierSide == 1 ? 180.0 : 0.0);
  if (s.polarAlt != 0 || s.polarAz != 0) {
    // The mount turns about its own axis: its hour angle and declination
    // are taken about that axis, off the pole of the date, and the sky's
    // follow from them.
    const double mjd = sim.mjdAtZero + static_cast<double>(ms) / 86400000.0;
    const double lst = SkySiderealHours(mjd, sim.siteLongitude);
    SkyPrecess(mjd, false, ra, dec);
    const SkyAxisPointing sky =
        SkyMountToSky(sim.siteLatitude, s.polarAlt, s.polarAz, lst - ra, dec);
    ra = Wrap(lst - sky.haHours, 24);
    dec = sky.decDegrees;
    SkyPrecess(mjd, true, ra, dec);
    angle += sky.turnDegrees;
  }
  p.ra = ra;
  p.dec = dec;
  p.angle = angle >= 0 && angle < 360 ? angle : Wrap(angle, 360);
  return p;
}

bool SimSyncPointing(double raHours, double decDegrees, std::string& error) {
  if (!sim.settings.pointed) return SimSetPointing(raHours, decDegrees, error);
  if (!SimCheckPointing(raHours, decDegrees, error)) {
    error += PointingKept();
    return false;
  }
  // Where the mount stands now, with what it has moved since the last slew
  // (tracking, guiding) folded in, so that the view does not jump; the
  // drift counts from here.
  double ra = 0, dec = 0;
  MountPointing(ra, dec);
  double x = 0, y = 0;
  FieldOffset(SimMillis(), x, y);
  const double radiansPerWidth = kSimPixelWidthUm / 1000 / sim.settings.focalLength;
  const double radiansPerLine = kSimPixelHeightUm / 1000 / sim.settings.focalLength;
  constexpr double kPi = 3.141592653589793;
  const double cosDec = std::max(1e-6, std::cos(dec * kPi / 180));
  ra -= (x - sim.originX) * radiansPerWidth / cosDec * 12 / kPi;
  dec -= (y - sim.originY) * radiansPerLine * 180 / kPi;
  sim.originX = x;
  sim.originY = y;
  sim.syncRa = Wrap(ra - raHours + 12, 24) - 12;
  sim.syncDec = dec - decDegrees;
  sim.settings.ra = raHours;
  sim.settings.dec = decDegrees;
  return true;
}

void SimSetPierSide(int side) {
  sim.pierSide = side == 0 || side == 1 ? side : -1;
  SimReverseDec(sim.mount, sim.settings.decFlip && sim.pierSide == 1, SimMillis());
}

void SimSetRotatorAngle(double degrees) {
  sim.rotatorAngle = std::isfinite(degrees) ? Wrap(degrees, 360) : 0;
}

bool SimSetCameraAngle(double degrees, std::string& error) {
  if (!SimCheckAngle(degrees, error)) return false;
  sim.settings.rotation = Wrap(degrees, 360);
  return true;
}

bool SimSetPolarAxis(double altArcmin, double azArcmin, std::string& error) {
  if (!SimCheckPolarAxis(altArcmin, azArcmin, error)) return false;
  sim.settings.polarAlt = altArcmin;
  sim.settings.polarAz = azArcmin;
  return true;
}

void SimSetSite(double latitudeDegrees, double longitudeEast, double mjdAtZero) {
  if (std::isfinite(latitudeDegrees) && std::fabs(latitudeDegrees) <= 90)
    sim.siteLatitude = latitudeDegrees;
  if (std::isfinite(longitudeEast) && std::fabs(longitudeEast) <= 360)
    sim.siteLongitude = longitudeEast > 180 ? longitudeEast - 360 : longitudeEast;
  if (std::isfinite(mjdAtZero)) sim.mjdAtZero = mjdAtZero;
}

std::string SimTakeNotice() {
  std::string n;
  n.swap(sim.notice);
  return n;
}

std::string SimCatalogNotice(const std::string& path) {
  if (!SkyCatalogFiles(path).empty()) return "";
  return "No star catalogue in " + path +
         " (index-tycho2-09 and -10 files): the simulated camera shows its synthetic star "
         "field. The Debian packages astrometry-data-tycho2-09 and astrometry-data-tycho2-10-19 "
         "give it the real sky.";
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
    SimSetCable(false);
  } else if (word == "plug" && rest.empty()) {
    SimSetCable(true);
  } else if (word == "sky") {
    if (rest != "clear" && rest != "cloudy") {
      error = "camera sky: clear or cloudy";
      return false;
    }
    SimSetCloudy(rest == "cloudy");
  } else if (text.find('=') != std::string::npos) {
    // a pointing ra=H,dec=D, the camera turned by hand (rotation=) or the
    // polar axis's knobs (polaralt=, polaraz=), comma or blank separated;
    // a refused value is told, and the last good one stays
    std::string items = text;
    std::replace(items.begin(), items.end(), ' ', ',');
    SimSettings s = sim.settings;
    bool pointing = false, angle = false, axis = false;
    for (size_t at = 0; at < items.size();) {
      size_t comma = std::min(items.find(',', at), items.size());
      std::string key = items.substr(at, items.find('=', at) - at);
      pointing = pointing || key == "ra" || key == "dec";
      angle = angle || key == "rotation";
      axis = axis || key == "polaralt" || key == "polaraz";
      if (comma > at && key != "ra" && key != "dec" && key != "rotation" && key != "polaralt" &&
          key != "polaraz") {
        error =
            "camera " + text + ": a pointing is ra=H,dec=D (and rotation=, polaralt=, polaraz=)";
        return false;
      }
      at = comma + 1;
    }
    std::string why;
    bool ok = SimParseSettings(items, s, why);
    if (ok && angle) ok = SimSetCameraAngle(s.rotation, why);
    if (ok && axis) ok = SimSetPolarAxis(s.polarAlt, s.polarAz, why);
    if (ok && pointing) ok = SimSetPointing(s.ra, s.dec, why);
    if (!ok) {
      if (pointing && why.find("; the pointing stays") == std::string::npos) why += PointingKept();
      sim.notice = "camera " + text + " refused: " + why;
    }
  } else {
    error = "camera: unknown command \"" + args +
            "\" (scene, focus, unplug, plug, sky, ra=,dec=, rotation=, polaralt=, polaraz=)";
    return false;
  }
  return true;
}

void SimSetCable(bool plugged) {
  if (plugged == sim.plugged) return;
  AdvanceCooling();
  sim.plugged = plugged;
  if (plugged) {
    // Power-on: the interface reset, no set-point, the binning mode of
    // power-on; a running exposure was lost with the power.
    SimLinesReset(sim.lines);
    sim.lines.binned = SimLines{}.binned;
    sim.setpointReceived = false;
    sim.exposing = false;
  }
  sim.setpoint = kSimCoolerOff;  // the cooler has no power, or no set-point yet
  sim.coolingTarget = CoolerTargetAt(sim.coolingMs);
  GuideLines(sim.lines.dataLatch);  // the guide outputs follow the cable
}

bool SimCablePlugged() {
  FollowCable();
  return sim.plugged;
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

double SimUnitsToCelsius(uint16_t units, bool model16) {
  if (model16) return 1.3384 * units - 17.2548;
  return units >= 32760 ? kSimCoolerOff : 74.216291 - 18.783019 * std::log(32760.0 - units);
}

double SimCoolerTarget(double setpoint, bool model16, double ambient) {
  double lowest = ambient - (model16 ? kMaxDelta16 : kMaxDelta16SC);
  // The cooler only cools: a set-point above ambient leaves the chip at ambient.
  return setpoint < lowest ? lowest : setpoint > ambient ? ambient : setpoint;
}

double SimUnitsToSetpoint(uint16_t units, bool model16, double ambient) {
  return SimCoolerTarget(SimUnitsToCelsius(units, model16), model16, ambient);
}

double SimFocusPerDegree(const SimSettings& settings) {
  if (!std::isnan(settings.focusTc)) return settings.focusTc;
  return kSimTubeUmPerMmAndDegree * settings.focalLength / settings.focusStep;
}

double SimAmbientTemperature() {
  return SimWeatherAmbient(sim.weather, SimMillis());
}

double SimTubeTemperature() {
  return SimWeatherTube(sim.weather, SimMillis());
}

bool SimCloudNow(double& depth) {
  return SimWeatherCloudAt(sim.weather, SimMillis(), depth);
}

void SimSetCloudy(bool cloudy) {
  SimWeatherSetCloudy(sim.weather, cloudy, SimMillis());
}

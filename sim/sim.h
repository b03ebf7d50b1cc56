// The simulated camera: a Tarvo16 / Tarvo16SC on the printer port, seen by the
// program only through register writes and status reads.
//
// Line behaviour (the whole model: docs/camera.md): every data- and
// control-strobe edge is answered on the reply line (status bit 7). The
// camera looks at the strobes only once its last answer has settled, so a
// pulse that comes and goes before that is missed; with latency=N an answer
// (reply line and nibble lines alike) settles N status reads after the edge.
// Values arrive as v + 1 data pulses closed by a control pulse; a control
// pulse with no data pulses before it is the "extra" pulse that completes a
// command. Replies are nibbles on status bits 3..6, handed out either one
// full handshake per nibble (status exchange) or one strobe edge per nibble
// (line readout). A sequence that leaves the grammar puts the camera out of
// step until the program's next reset.
//
// Host-side code: its records live here, outside the program's state. It
// takes its time from the clock below and includes nothing else of the host.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "sim/sim_lines.h"
#include "sim/sim_mount.h"
#include "sim/sim_weather.h"
#include "sky/mount_axis.h"
#include "sky/sky.h"

constexpr int kSimLines = 294;  // lines of one readout; the first 4 are bias only
constexpr int kSimBiasLines = 4;
constexpr int kSimFullWidth = 712;         // samples a line unbinned
constexpr int kSimBinnedWidth = 320;       // samples a line binned
constexpr uint8_t kSimFloatStatus = 0x7F;  // status of a port with no device: BUSY pulled
                                           // up (inverted to bit 7 = 0), other pins high

// The converter: 2 electrons a count, cut at its top sample (docs/camera.md).
constexpr double kSimElectronsPerCount = 2.0;
constexpr int kSimSaturation = 4095;

enum SimScene { kSceneSky, kSceneDark, kSceneFlat };

// Settings from --camera sim:key=value,... (defaults as named here).
// The focuser's travel: steps either side of the sharp position.
constexpr long kSimFocusTravel = 100000;

// The mount's default guide rate: half the sidereal rate, seen along the
// lines through a 300 mm focal length (INDI's telescope simulator) with the
// default 10 um pixel width: 7.5205"/s at 6.8755"/px, 1.0938 pixels a
// second. Another focal length F mm scales it by F / 300, another pixel width
// W um by 10 / W. At half the sidereal rate a 1 s calibration pulse moves a
// pixel, clear of the half pixel below which guiders call a pulse "not moving".
constexpr double kSiderealArcsecPerSecond = 1296000.0 / 86164.0905;   // 15.041"/s
constexpr double kSimDefaultImageScale = 206264.806 * 0.010 / 300.0;  // "/px: 10 um at 300 mm
constexpr double kSimDefaultGuideRate =
    0.5 * kSiderealArcsecPerSecond / kSimDefaultImageScale;  // pixels / s

// A time the cable is out: from atMs after the start (the connection) for forMs.
struct SimCableGap {
  uint64_t atMs = 0;
  uint64_t forMs = 0;
  bool operator==(const SimCableGap&) const = default;
};

struct SimSettings {
  bool model16 = false;   // model=16: answers the model query with 1; 16SC (default) 0
  uint16_t port = 888;    // base address the camera hangs on
  uint64_t seed = 1;      // noise seed
  double ambient = 15.0;  // °C
  long latency = 0;       // status reads before an answer to an edge shows
  SimFault fault = kFaultNone;
  std::vector<long> faultPhases;  // intermittent: answered, unanswered, answered, ... handshakes
  long faultPeriod = 0;           // intermittent: sum of faultPhases
  long faultLimit = 0;            // lose-after: port accesses answered
  SimScene scene = kSceneSky;
  long focus = 0;     // focuser position in steps; 0 is sharp
  bool fast = false;  // speed=fast: accesses take no time; speed=port: 1 µs each
  // the mount the camera rides on (pixels of the chip, seconds of the clock)
  double periodicError = 4.0;  // pe: amplitude in right ascension (along the lines), pixels
  double pePeriod = 240.0;     // peperiod: seconds of one period
  double drift = 0.05;         // drift: declination drift (down the columns), pixels / s
  double guideRate = kSimDefaultGuideRate;  // guiderate: field speed while a guide output is on,
                                            // pixels / s
  // the real sky (sky/sky.h): a pointing and the catalogue
  bool pointed = false;                      // ra= and dec= given: the real sky about them
  double ra = 0;                             // ra: right ascension, hours 0..24, J2000
  double dec = 0;                            // dec: declination, degrees -90..90, J2000
  std::string catalog = kSimDefaultCatalog;  // catalog: folder of index files, or one file
  // the night's geometry (docs/camera.md): the camera's angle and the mount's polar axis
  double rotation = 0;   // rotation: position angle of the picture's top, degrees 0..360
  double polarAlt = 0;   // polaralt: the polar axis above (+) or below the pole, arcminutes
  double polarAz = 0;    // polaraz: the polar axis east (+) or west of the pole, arcminutes
  bool decFlip = false;  // decflip=1: the declination outputs reversed on the east of the pier
  // the optics, which set the stars' size: a small refractor on a stepper focuser
  double focalLength = 300.0;  // focal: mm
  double aperture = 60.0;      // aperture: mm (f/5 at 300 mm)
  double focusStep = 1.0;      // focusstep: um the focal plane moves a focuser step
  double seeing = 20.0;        // seeing: FWHM of a star at best focus, arcseconds
  // the night's weather (sim_weather.h)
  double ambientRate = 0;       // ambientrate: °C an hour from the start, -60..60
  bool ambientLimited = false;  // ambientlimit= given
  double ambientLimit = 0;      // ambientlimit: °C where the change stops
  double focusTc = NAN;         // focustc: steps the best focus moves a °C; NaN: from the optics
  double tubeLag = 10.0;        // tubelag: minutes, the tube's time constant
  double clouds = 0;            // clouds: the fraction of the night behind clouds, 0..1
  // the cable: unplug=AT:FOR[:AT:FOR...], each gap in order and apart
  std::vector<SimCableGap> cableGaps;
};

// The tube's expansion: aluminium, 23 um a metre and a degree, so a tube of
// the focal length F mm moves the focus 0.023 F um a degree.
constexpr double kSimTubeUmPerMmAndDegree = 0.023;
// Steps the best focus moves outward as the tube cools by a degree (focustc,
// or the tube's expansion over the focuser's step).
double SimFocusPerDegree(const SimSettings& settings);

// A star's image at a focus position, in um on the chip: the seeing's
// Gaussian spread over the geometric blur disc of the defocus (the defocus
// over the focal ratio across). Its light inside radius r is
// EnclosedLight(r); half of it lies inside HalfFluxRadius.
struct SimStarShape {
  double sigma = 0;       // um, the seeing's Gaussian
  double blurRadius = 0;  // um, the blur disc's radius
};
SimStarShape SimStarShapeAt(const SimSettings& settings, double focus);
double SimStarHalfFluxRadius(const SimStarShape& shape);  // um

// Where the real sky stands in a picture: the direction the camera looks in
// (the mount's pointing through its polar axis), the picture's angle and the
// mount's offset at the moment the pointing was set.
struct SimFramePointing {
  bool on = false;                  // the real sky (a pointing and a catalogue)
  double ra = 0, dec = 0;           // hours, degrees, J2000: the sky at the chip's centre
  double angle = 0;                 // degrees: position angle of the picture's top
  double originX = 0, originY = 0;  // the mount's field offset when it was set, pixels
  int pierSide = -1;                // the pier side it was drawn for: -1 none, 0 west, 1 east
  bool operator==(const SimFramePointing&) const = default;
};

// The site the mount stands at (the telescope's, else the program's own) and
// the clock's date: universal time at SimMillis() 0.
constexpr double kSimSiteLatitude = 53.6;   // degrees north
constexpr double kSimSiteLongitude = 10.0;  // degrees east
constexpr double kSimJ2000Mjd = 51544.5;    // modified Julian date of J2000.0

// One exposure as the camera saw it, from command 2 to command 3 (for tests).
struct SimExposure {
  uint64_t startMs = 0, endMs = 0;  // SimMillis of the two commands
  double startCelsius = 0;          // the chip's temperature at the start
};

constexpr double kSimCoolerOff =
    std::numeric_limits<double>::infinity();  // the set-point of a cooler that is off

struct SimCamera {
  SimSettings settings;
  bool plugged = true;   // "camera unplug" / "camera plug", SIM_CABLE, unplug=
  uint64_t startMs = 0;  // SimMillis at the start: the cable's schedule counts from here
  size_t cableEdge = 0;  // the schedule's next change: gap edge / 2, out at even, in at odd

  SimLines lines;  // the port's lines and the command grammar (sim_lines.h)

  // faults
  uint64_t accesses = 0;         // port accesses seen (lose-after)
  uint32_t unchargedMicros = 0;  // speed=port: time of accesses not yet charged
  bool lost = false;

  // counters for tests and benchmarks
  uint64_t reads = 0;
  uint64_t writes = 0;

  // configuration received (the mode bytes: in `lines`)
  bool setpointReceived = false;
  uint16_t setpointUnits = 0;  // last set-point in the model's units

  // cooling
  double chipTemperature = 15.0;  // °C
  double coolingTarget = 15.0;    // °C the cooler is driving to, against the ambient of the moment
  uint64_t coolingMs = 0;         // SimMillis of chipTemperature
  double setpoint = kSimCoolerOff;  // °C asked for, before the cooler's limits; off: the ambient

  // the night's weather: the air, the tube, the clouds
  SimWeather weather;
  double frameTransmission = 1;  // the starlight that came through, the last exposure's mean
  double frameFocusShift = 0;    // steps the best focus had moved at the last exposure's middle

  // exposure and readout
  bool exposing = false;
  uint64_t exposureStartMs = 0;
  double exposureSeconds = 0;          // of the last finished exposure
  uint64_t frameNumber = 0;            // exposures ended; part of the noise seed
  int lineIndex = 0;                   // next line of the readout, 0..293 (then bias lines)
  double frameTemperature = 15.0;      // chip temperature when the exposure ended
  double startTemperature = 15.0;      // chip temperature when the running exposure started
  std::vector<SimExposure> exposures;  // the exposures ended (the first 10000)
  std::vector<uint16_t> frame;         // kSimLines x kSimFullWidth, the lines delivered
  std::vector<uint16_t> spareLine;     // lines read beyond the 294th

  // mount: guide outputs and where the field stands
  SimMount mount;                           // on the clock of SimMillis
  double fieldStartX = 0, fieldStartY = 0;  // field offset at the exposure's start, pixels
  double fieldX = 0, fieldY = 0;            // mean offset over the last exposure, pixels
  bool framePrepared = false;               // SimPrepareFrame drew the running exposure's scene
  double preparedX = 0, preparedY = 0;      // for this mean offset, pixels

  // the real sky
  const SkyCatalog* sky = nullptr;  // the catalogue of settings.catalog, once a pointing is set
  // the night's geometry
  int pierSide = -1;        // the telescope's side of the pier: -1 not reported, 0 west, 1 east
  double rotatorAngle = 0;  // degrees an active rotator adds to the camera's angle
  double syncRa = 0, syncDec = 0;  // hours, degrees: the mount's own pointing less its labels
  double siteLatitude = kSimSiteLatitude, siteLongitude = kSimSiteLongitude;  // degrees
  double mjdAtZero = kSimJ2000Mjd;  // universal time at SimMillis() 0
  bool skyLooked = false;           // the catalogue has been looked for this session
  double originX = 0, originY = 0;  // the mount's field offset when the pointing was last set
  SimFramePointing framePointing;   // the pointing of the last exposure, taken at its end
  std::string notice;               // a message for the user (SimTakeNotice)

  // image model cache (recomputed when scene, focus, binning, the field or
  // the pointing change)
  bool mapValid = false;
  SimScene mapScene = kSceneSky;
  double mapFocus = 0;  // steps from the best focus
  double mapTransmission = 1;
  bool mapBinned = true;
  double mapFieldX = 0, mapFieldY = 0;
  SimFramePointing mapPointing;
  std::vector<float> lightRate;  // e-/s per sample, rows x width
  std::vector<float> darkScale;  // dark-current factor per sample (hot pixels)
};

extern SimCamera sim;

// The simulator's clock: milliseconds since the session began. Whoever starts
// the simulator sets it (the port registry gives it the host clock); while it
// is null the time stands at 0.
extern uint64_t (*simClock)();
uint64_t SimMillis();
// The time the simulator's port accesses take: at speed=port (the default)
// every register write and read costs 1 µs, as on a printer port, charged
// here a whole millisecond at a time (at the access that completes it,
// before it acts). Whoever starts the simulator sets it (the port registry
// gives it HostChargeMicros); while it is null the accesses take no time.
extern void (*simCharge)(uint32_t micros);

// Starts the simulator from the option text after "sim:" (may be empty).
bool SimStart(const std::string& options, std::string& error);
void SimStop();
// Register access, as the port backend calls them.
void SimOutW(uint16_t address, uint16_t value);
uint8_t SimInB(uint16_t address);

// Script command after "camera ": "scene sky|dark|flat", "focus N", "unplug", "plug",
// or a pointing "ra=H,dec=D" (either may be left out once there is one). A
// bad pointing is refused through the notice, and the last good one kept.
bool SimCommand(const std::string& args, std::string& error);
// The cable: out, the camera answers nothing and its cooler has no power;
// in again, the camera starts as from power-on (its port interface reset, no
// set-point, the binning mode of power-on) and waits for the program's
// reset. The schedule of unplug= takes its turns on the clock, looked at
// every few hundred port accesses and by SimCablePlugged; a change by hand
// holds until the schedule's next one.
void SimSetCable(bool plugged);
bool SimCablePlugged();  // the cable now, after the schedule's turns that are due
// Points the camera at (raHours, decDegrees), J2000. A bad pointing is
// refused with a reason and the last good one kept. The first pointing of a
// session reads the catalogue; without one the field stays synthetic and
// the notice says which packages give the real sky.
bool SimSetPointing(double raHours, double decDegrees, std::string& error);
// Whether a pointing is one: ra 0..24 hours, dec -90..90 degrees, numbers.
bool SimCheckPointing(double raHours, double decDegrees, std::string& error);
// The telescope's coordinates relabelled to (raHours, decDegrees) without a
// motion (a sync): the camera's view stays, and later pointings move it by
// their change from these labels. A bad pointing is refused as by
// SimSetPointing.
bool SimSyncPointing(double raHours, double decDegrees, std::string& error);
// The night's geometry, as the telescope, a rotator and the user set it:
// the pier side (-1 not reported, 0 west, 1 east: the field turned by 180
// degrees on the east), an active rotator's angle, the camera's own angle
// turned by hand, the polar axis's knobs, and the site with the clock's date
// (universal time as a modified Julian date at SimMillis() 0).
void SimSetPierSide(int side);
void SimSetRotatorAngle(double degrees);
bool SimSetCameraAngle(double degrees, std::string& error);
bool SimSetPolarAxis(double altArcmin, double azArcmin, std::string& error);
void SimSetSite(double latitudeDegrees, double longitudeEast, double mjdAtZero);
// The checks of the options rotation= (any number) and polaralt= and
// polaraz= (arcminutes within kSimPolarLimitArcmin).
constexpr double kSimPolarLimitArcmin = 600;
bool SimCheckAngle(double degrees, std::string& error);
bool SimCheckPolarAxis(double altArcmin, double azArcmin, std::string& error);
// Where the camera looks at clock time `ms`: the pointing through the
// mount's polar axis, the angle with the pier side and the rotator.
SimFramePointing SimPointingAt(uint64_t ms);
// A message for the user from the last calls (once a session), and cleared.
std::string SimTakeNotice();
// What to tell a user whose catalogue path holds no index files; empty when
// it holds some.
std::string SimCatalogNotice(const std::string& path);
// Window controls: the focuser turned by notches of the mouse wheel, each
// kSimStepsPerNotch steps; the cap and the flat panel toggled.
constexpr long kSimStepsPerNotch = 20;  // 20 um of focus at the default 1 um a step
void SimTurnFocuser(long notches);
void SimToggleCap();
void SimToggleFlatPanel();

// Conversions between °C and the camera's units (the inverse of the program's).
uint16_t SimTemperatureToUnits(double celsius, bool model16);
double SimUnitsToSetpoint(uint16_t units, bool model16, double ambient);
// The set-point as asked for, before the cooler's limits (kSimCoolerOff for
// the Tarvo16SC's "off" units).
double SimUnitsToCelsius(uint16_t units, bool model16);
// What the cooler drives to: the set-point within its limits at this ambient.
double SimCoolerTarget(double setpoint, bool model16, double ambient);

// The night's weather now (SimMillis): the air, the tube (which a focuser's
// probe reads), the cloud passing if one does; a cloud brought or taken away
// by hand ("camera sky cloudy|clear", the driver's SIM_SKY).
double SimAmbientTemperature();
double SimTubeTemperature();
bool SimCloudNow(double& depth);
void SimSetCloudy(bool cloudy);

// While exposing: draws the scene of an exposure that is to end at endMs on
// the simulator's clock (the field where the mount is to have held it on
// average, the pointing now), so that its readout finds the scene drawn
// and costs only the camera's own work. Command 3 keeps that drawing when
// the field it ends with lies within a thousandth of a pixel of the one
// drawn for (the end within a few milliseconds of endMs, no guide output
// changed since); otherwise the first line draws the scene as always. For
// a caller that knows when the exposure ends (the INDI driver).
void SimPrepareFrame(uint64_t endMs);
// Draws the scene of the last exposure's field and pointing for lines of the
// binning (nothing when it is drawn already).
void SimDrawScene(bool binned);

// Image model: fills `out` with line `line` (0..293, beyond that bias only) of
// `width` samples for the current frame.
void SimGenerateLine(int line, int width, uint16_t* out);
// The chip temperature now (advances the cooling model to SimMillis()).
double SimChipTemperature();

// ---- between the simulator's files
// What the line side's commands do (handed to it as its SimLineDevice).
void SimReceiveSetpoint(uint16_t units);
void SimStartExposure();
void SimEndExposure();
uint8_t SimStatusNibble();  // the nibble after value 15
// The next line of the readout (its samples are kept in the frame): `width`
// samples.
const uint16_t* SimNextLine(int& width);
// The settings of an option text (after "sim:"); false with a reason.
bool SimParseSettings(const std::string& options, SimSettings& settings, std::string& error);
bool SimParseScene(const std::string& text, SimScene& scene);  // "sky", "dark" or "flat"
bool SimParseLong(const std::string& text, long& value);       // a whole decimal number

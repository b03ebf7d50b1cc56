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

#include <cstdint>
#include <string>
#include <vector>

constexpr int kSimLines = 294;  // lines of one readout; the first 4 are bias only
constexpr int kSimBiasLines = 4;
constexpr int kSimFullWidth = 712;         // samples a line unbinned
constexpr int kSimBinnedWidth = 320;       // samples a line binned
constexpr uint8_t kSimFloatStatus = 0x7F;  // status of a port with no device: BUSY pulled
                                           // up (inverted to bit 7 = 0), other pins high

enum SimScene { kSceneSky, kSceneDark, kSceneFlat };
enum SimFault {
  kFaultNone,
  kFaultAbsent,        // never answers
  kFaultStuck0,        // reply line stuck at 0
  kFaultStuck1,        // reply line stuck at 1
  kFaultIntermittent,  // faultPhases: so many handshakes answered, so many not, ..., repeating
  kFaultLoseAfter,     // stops answering after faultLimit port accesses
};

// Settings from --camera sim:key=value,... (defaults as named here).
// The focuser's travel: steps either side of the sharp position.
constexpr long kSimFocusTravel = 100000;

// The mount's default guide rate: half the sidereal rate, seen along the
// lines through a 300 mm focal length (INDI's telescope simulator) with the
// default 10 um pixel width: 7.5205"/s at 6.8755"/px, 1.0938 pixels a
// second. Another focal length F mm scales it by F / 300, another pixel width
// W um by 10 / W. At half the sidereal rate a 1 s calibration pulse moves a
// pixel, clear of the half pixel below which guiders call a pulse "not moving".
// The chip's pixel: 10 um along a line, 20 um from line to line.
constexpr double kSimPixelWidthUm = 10.0;
constexpr double kSimPixelHeightUm = 20.0;

constexpr double kSiderealArcsecPerSecond = 1296000.0 / 86164.0905;   // 15.041"/s
constexpr double kSimDefaultImageScale = 206264.806 * 0.010 / 300.0;  // "/px: 10 um at 300 mm
constexpr double kSimDefaultGuideRate =
    0.5 * kSiderealArcsecPerSecond / kSimDefaultImageScale;  // pixels / s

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
  // the optics, which set the stars' size: a small refractor on a stepper focuser
  double focalLength = 300.0;  // focal: mm
  double aperture = 60.0;      // aperture: mm (f/5 at 300 mm)
  double focusStep = 1.0;      // focusstep: um the focal plane moves a focuser step
  double seeing = 20.0;        // seeing: FWHM of a star at best focus, arcseconds
};

// A star's image at a focus position, in um on the chip: the seeing's
// Gaussian spread over the geometric blur disc of the defocus (the defocus
// over the focal ratio across). Its light inside radius r is
// EnclosedLight(r); half of it lies inside HalfFluxRadius.
struct SimStarShape {
  double sigma = 0;       // um, the seeing's Gaussian
  double blurRadius = 0;  // um, the blur disc's radius
};
SimStarShape SimStarShapeAt(const SimSettings& settings, long focus);
double SimStarHalfFluxRadius(const SimStarShape& shape);  // um

// The four guide outputs: data-register bits 1..4, active low.
enum SimGuide { kGuideUp, kGuideDown, kGuideLeft, kGuideRight, kGuideOutputs };

// How the camera is presenting data on the status lines.
enum SimOutput {
  kOutputNone,    // listening: the reply line answers strobe edges
  kOutputNibble,  // one full control handshake per nibble
  kOutputPixels,  // one control-strobe edge per nibble (a line of samples)
};

// Where the camera is in the command grammar.
enum SimParse {
  kParseIdle,
  kParseAfter5,  // 5: the model query (then "+") or the second binning value follows
  kParseAfter2,  // 2: "+" starts the exposure
  kParseAfter3,  // 3: "+" ends it
  kParseAfter4,  // 4: "+" then 1 "+" delivers a line
  kParseAfter4Plus,
  kParseAfter41,
  kParseAfter6,      // 6: set-point bytes follow
  kParseAfter6High,  // 6 and the high byte (Tarvo16SC)
};

// One exposure as the camera saw it, from command 2 to command 3 (for tests).
struct SimExposure {
  uint64_t startMs = 0, endMs = 0;  // SimMillis of the two commands
  double startCelsius = 0;          // the chip's temperature at the start
};

// A token the decoder recognised, for tests (value 0..255, or -1 for "+").
struct SimToken {
  int value = 0;
  bool operator==(const SimToken&) const = default;
};

struct SimCamera {
  SimSettings settings;
  bool plugged = true;  // "camera unplug" / "camera plug"

  // lines as the camera sees them
  uint8_t dataLatch = 255;
  uint8_t controlLatch = 0;
  bool dataStrobeActive = false;     // data bit 0 is 0
  bool controlStrobeActive = false;  // control bit 0 is 1

  // the strobe levels the camera last acted on
  bool dataSeen = false;
  bool controlSeen = false;

  // reply line and nibble lines
  bool replyVisible = false;   // what the next status read shows
  uint8_t nibbleVisible = 15;  // (nibble lines the camera does not drive read 15)
  bool replyTarget = false;    // the answer the camera drives
  uint8_t nibbleTarget = 15;
  long settleReads = 0;        // status reads until it shows; 0: settled, the camera looks
  bool nibbleMoving = false;   // the nibble lines are in transit (read 15) until then
  uint8_t shownStatus = 0x7F;  // what a status read shows now
  bool raiseDeferred = false;  // a reply begins once the PC has read the reply line low
  uint8_t firstNibble = 15;    // and this nibble goes on the lines with it

  // decoder
  int dataPulses = 0;  // data pulses since the last control pulse
  SimParse parse = kParseIdle;
  bool inStep = true;  // false: out of step, waiting for the program's reset
  int resetRun = 0;    // values 0 in a row while out of step
  uint8_t setpointHigh = 0;
  SimOutput output = kOutputNone;
  uint8_t nibbleQueue[4] = {};  // nibbles of a full-handshake reply
  int nibbleCount = 0;
  int nibbleIndex = 0;
  long pixelIndex = 0;    // nibble index in the current line
  long pixelNibbles = 0;  // 3 * samples of the current line
  const uint16_t* lineSamples = nullptr;

  // faults
  long handshakes = 0;  // handshakes begun (data-strobe pulses), intermittent
  bool handshakeGood = true;
  uint64_t accesses = 0;         // port accesses seen (lose-after)
  uint32_t unchargedMicros = 0;  // speed=port: time of accesses not yet charged
  bool lost = false;

  // counters for tests and benchmarks
  uint64_t reads = 0;
  uint64_t writes = 0;
  bool logTokens = false;  // record decoded tokens in `tokens`
  std::vector<SimToken> tokens;

  // configuration received
  bool binned = true;  // mode byte 17 (binned) or 16
  uint8_t modeByte = 17;
  uint8_t secondBinningValue = 41;
  bool setpointReceived = false;
  uint16_t setpointUnits = 0;  // last set-point in the model's units

  // cooling
  double chipTemperature = 15.0;  // °C
  double coolingTarget = 15.0;    // °C the cooler is driving to
  uint64_t coolingMs = 0;         // SimMillis of chipTemperature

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
  bool guideOn[kGuideOutputs] = {};
  uint64_t guideSinceMs[kGuideOutputs] = {};  // SimMillis when the output came on
  double guideSeconds[kGuideOutputs] = {};    // finished time on of each output
  double fieldStartX = 0, fieldStartY = 0;    // field offset at the exposure's start, pixels
  double fieldX = 0, fieldY = 0;              // mean offset over the last exposure, pixels

  // image model cache (recomputed when scene, focus, binning or the field change)
  bool mapValid = false;
  SimScene mapScene = kSceneSky;
  long mapFocus = 0;
  bool mapBinned = true;
  double mapFieldX = 0, mapFieldY = 0;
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

// Script command after "camera ": "scene sky|dark|flat", "focus N", "unplug", "plug".
bool SimCommand(const std::string& args, std::string& error);
// Window controls: the focuser turned by notches of the mouse wheel, each
// kSimStepsPerNotch steps; the cap and the flat panel toggled.
constexpr long kSimStepsPerNotch = 20;  // 20 um of focus at the default 1 um a step
void SimTurnFocuser(long notches);
void SimToggleCap();
void SimToggleFlatPanel();

// The mount: the guide outputs as the data register sets them, and the star
// field's offset on the chip at a time of the simulator's clock (right
// ascension along the lines, x; declination down the columns, y).
void SimGuideLines(uint8_t dataLatch);
void SimFieldOffset(uint64_t ms, double& x, double& y);

// Conversions between °C and the camera's units (the inverse of the program's).
uint16_t SimTemperatureToUnits(double celsius, bool model16);
double SimUnitsToSetpoint(uint16_t units, bool model16, double ambient);

// Image model: fills `out` with line `line` (0..293, beyond that bias only) of
// `width` samples for the current frame.
void SimGenerateLine(int line, int width, uint16_t* out);
// The chip temperature now (advances the cooling model to SimMillis()).
double SimChipTemperature();

// ---- between the simulator's files
// What the line side asks the device for.
void SimReceiveSetpoint(uint16_t units);
void SimStartExposure();
void SimEndExposure();
uint8_t SimStatusNibble();  // the nibble after value 15
// The next line of the readout (its samples are kept in the frame): `width`
// samples.
const uint16_t* SimNextLine(int& width);
// The camera's interface as after power-on (not its cooler or its frame); it
// takes the strobes' present levels as seen.
void SimResetInterface();
// The settings of an option text (after "sim:"); false with a reason.
bool SimParseSettings(const std::string& options, SimSettings& settings, std::string& error);
bool SimParseScene(const std::string& text, SimScene& scene);  // "sky", "dark" or "flat"
bool SimParseLong(const std::string& text, long& value);       // a whole decimal number

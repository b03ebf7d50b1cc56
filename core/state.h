// The program-wide state record: every setting and all run-time state, nested
// by subsystem. Every subsystem reads and writes it directly through `state`.
// Start-up assigns a fresh record in one step (`state = State{}`) and then
// reads the configuration into `state.config`.
//
// Integers are 16-bit signed unless noted; reals are held at six-byte real
// precision where the program keeps them (see Real6Round).
#pragma once

#include <cstdint>
#include <string>

#include "core/camera_link.h"
#include "core/types.h"
#include "platform/platform.h"

constexpr int kImageRows = 290;    // rows of the ImageBuffer
constexpr int kRowSamples = 712;   // samples allocated per row
constexpr int kRowBytes = 1424;    // bytes of one row buffer
constexpr int kLutEntries = 4096;  // DisplayLut entries
constexpr int kLutBytes = 8192;    // bytes of the DisplayLut
constexpr int kMenuEntries = 16;

// The persisted settings, stored in the configuration file.
struct ConfigRecord {
  int16_t portBase = 888;  // printer-port base address
  int16_t portIndex = 1;   // 0 = LPT0, 1 = LPT1, 2 = LPT2
  CountedString<12> paletteFile{"STANDARD.PAL"};
  double integrationTime = 1.0;  // s
  int16_t coolingSetpoint = 0;   // whole °C
  bool binningOn = true;         // 320 x 290 when true, else 712 x 290
  bool dynamicScaling = false;   // dynamic display scaling
  bool darkFrameOn = false;
  CountedString<12> darkFrameFile;  // relative to workDirectory
  bool flatFieldOn = false;
  CountedString<12> flatFieldFile;          // relative to workDirectory
  double siteLongitude = -10.0;             // degrees, positive west
  double siteLatitude = 53.59999999997672;  // degrees, north positive
  double timeZone = 1.0;                    // hours the PC clock is ahead of UT
  CountedString<30> siteName{"Tessarn"};
  CountedString<64> headerLines[4];  // comment lines 1..4 (index 0..3)
};

// Application shell (start-up, main loop, menu, directories).
struct ShellState {
  int16_t menuItem = 2;        // highlighted menu entry 1..16
  int16_t drawnMenuItem = 99;  // entry last drawn highlighted; 99 = none yet
  bool quitRequested = false;  // Exit given; the loop ends after this pass
  int16_t screenMaxX = 639;    // from the graphics library
  int16_t screenMaxY = 479;
  int16_t maxColour = 255;
  CountedString<255> startDirectory;  // ends in "/"; temporary box files
  CountedString<255> workDirectory;   // ends in "/"; data files
  std::string configDirectory;        // absolute, ends in "/"; where the configuration file lives
  CountedString<12> fileName;         // last file name asked for or used
  bool imageShown = false;            // an image was displayed since start-up
  bool mouseFound = false;            // the main program's copy of InitPointer's result
};

// The camera: the camera core's record, and what only the program's screen
// uses.
struct CameraState {
  CameraLink link;              // port base kept equal to config.portBase (SetPortBase)
  uint8_t guideLeftChar = 27;   // character drawn on the left button
  uint8_t guideRightChar = 26;  // character drawn on the right button
};

// Display mapping, palettes, zoom.
struct DisplayState {
  int16_t* displayLut = nullptr;  // 4096 colour indices, heap block of 8192 bytes
  int16_t displayMin = 0;
  int16_t displayMax = 4095;
  int16_t lutLow = 0;
  int16_t lutHigh = 4095;
  int16_t panColumn = 0;             // first image column shown; 1 once a picture is drawn
  uint8_t colourTable[256][3] = {};  // 6-bit red, green, blue last loaded
  bool paletteLoaded = false;
  bool zoomOn = false;
  int16_t zoomColumnOffset = 0;
  int16_t zoomRowOffset = 0;
};

// The image buffer: 290 rows of 712 samples, each a heap block of 1424 bytes.
struct ImageState {
  int16_t* imageRows[kImageRows + 1] = {};  // rows 1..290 (index 0 unused)
};

// Clock panel memory: the texts last drawn.
struct ClockPanelState {
  std::string ozText;  // CP437, capacity 255
  std::string szText;
  std::string jdText;
  std::string siteLine;  // capacity 30
};

// Acquisition: exposure timing and calibration file buffers.
struct AcquireState {
  double clockHours = 0;                   // time of day of the last clock reading
  double clockMjd = 0;                     // MJD of the last clock reading
  double exposureEndMjd = 0;               // MJD at which the running exposure or pause ends
  uint8_t calibrationHeader[512] = {};     // header buffer (also used to assemble headers)
  float calibrationRow[kRowSamples] = {};  // one row of a calibration or image file
  DosFile dataFile;                        // the one data-file handle
};

// Mouse pointer unit.
struct PointerState {
  bool mousePresent = false;
  bool leftButton = false;
  bool rightButton = false;
  uint16_t pointerX = 0;       // 0..631
  uint16_t pointerY = 0;       // 0..471
  bool pointerDrawn = false;   // software pointer on screen, background saved
  bool pointerPending = true;  // not yet drawn for the first time
  uint16_t drawnX = 0;
  uint16_t drawnY = 0;
  uint8_t* pointerBackground = nullptr;  // 68-byte heap block
  bool pointerHidden = true;             // driver pointer hidden (TARVO16)
};

// Dialog toolkit.
struct UiState {
  uint8_t boxRowBuffer[640] = {};
  bool boxFileOpen[256] = {};  // by box letter: that box's pixels are in its temporary file
};

struct State {
  ConfigRecord config;
  ShellState shell;
  CameraState camera;
  DisplayState display;
  ImageState image;
  ClockPanelState clock;
  AcquireState acquire;
  PointerState pointer;
  UiState ui;
};

extern State state;

// Base address for a port index; false for an index outside 0..2.
bool PortBaseFor(int portIndex, int16_t& base);
// Takes base as the configured printer-port base and as the camera link's, so
// that the link always talks to the configured port.
void SetPortBase(int16_t base);

// indi_tarvo16_ccd: the Tarvo16 / Tarvo16SC as an INDI CCD, on the program's
// camera core and port backends.
//
// The device's methods by concern, each file calling only those below it:
// properties.cpp (properties, requests, connection, cooling, configuration)
// calls exposure.cpp (the picture path: exposure, readout, frame and
// binning) and guide.cpp (guide pulses), which call port.cpp (the port,
// the status exchange, the simulated camera, the diagnostics) and
// weather.cpp (the simulated camera's night: its sky, the tube, the header's
// temperatures). The port
// setting and the connections go out through the events (camera_events.h).
//
// Threads: everything INDI (properties, timers, messages) runs on the
// driver's event loop. Each exposure has a worker thread, started with it:
// it waits for the exposure's end on the steady clock, ends the exposure and
// reads the picture out, touching only the camera link (under linkMutex, one
// line at a time) and its own pixel buffer; it reports back through a pipe
// that the event loop watches, so the picture is sent from the event loop.
// INDI's upload thread then writes the FITS file from the frame buffer and
// the chip's frame and binning, which the event loop changes only under
// ccdBufferLock and only to the picture's own (exposure.cpp).
#pragma once

#include <indiccd.h>
#include <inditimer.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "camera/camera.h"
#include "indi/camera_events.h"

// The chip as the camera reads it out.
constexpr int kChipWidth = 712;        // samples a line, unbinned
constexpr int kChipBinnedWidth = 320;  // samples a line with the 2 x 1 binning
constexpr int kBinnedSpan = 640;       // unbinned columns the 320 binned samples stand for
constexpr int kChipHeight = 290;       // picture lines
constexpr int kBiasLines = 4;          // lines before the picture, read and dropped
constexpr int kChipBits = 12;          // sample range 0..4095

// The pixel size the camera cannot report: a default that keeps the 1 : 2
// shape of the program's image window (every other sample of an unbinned
// line against each line), for the user to replace with the chip's values.
constexpr double kDefaultPixelWidthUm = 10.0;
constexpr double kDefaultPixelHeightUm = 20.0;

// What the clients see: the chip as a grid of square pixels, a column wide
// and half a line tall, 712 x 580 of 10 x 10 um by default, so that every
// client takes the same field and the same pixel scale from CCD_INFO
// whichever of its pixel sizes it reads. The binning counts these pixels:
// 1 x 1 sends each line as two rows, 2 x 2 is the camera's own binning
// (320 x 290 of 20 x 20 um), 1 x 2 its unbinned lines (712 x 290), 2 x 1
// its binned lines each sent twice.
constexpr int kRowsPerLine = 2;
constexpr int kGridHeight = kChipHeight * kRowsPerLine;  // rows of the grid
constexpr int kMaxBin = 2;                               // along and across the lines

constexpr int16_t kWarmestSetpoint = 20;    // °C; sent while the cooler is off
constexpr double kSetpointTolerance = 0.5;  // °C: a set-point this close is reached
constexpr int16_t kColdestSetpoint16 = -17;
constexpr int16_t kColdestSetpoint16SC = -60;

// A lock taken in turn: the readout thread holds the link for a line at a
// time (a printer port's line takes 6.5 ms) and asks again at once; a plain
// mutex lets it win every time, so that a guide pulse or a client's request
// on the event loop would wait for the whole readout. Here whoever asked
// first is served first.
class LinkMutex {
 public:
  void lock() {
    std::unique_lock<std::mutex> l(mutex_);
    const uint64_t ticket = next_++;
    turn_.wait(l, [&] { return serving_ == ticket; });
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> l(mutex_);
      ++serving_;
    }
    turn_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  uint64_t next_ = 0, serving_ = 0;
};

class Tarvo16Ccd : public INDI::CCD {
 public:
  Tarvo16Ccd();
  ~Tarvo16Ccd() override;

  // Who hears of the port setting and each connection (the simulated
  // camera's focuser, focuser.h); set before the first request.
  void SetEvents(CameraEvents events) { events_ = std::move(events); }
  void SetSimFocus(long steps);   // steps from sharp, while the simulated camera is open
  bool SimTube(double& celsius);  // the simulated tube's temperature; false while none is open

  const char* getDefaultName() override;
  bool initProperties() override;
  bool updateProperties() override;
  void ISGetProperties(const char* dev) override;
  bool ISNewNumber(const char* dev, const char* name, double values[], char* names[],
                   int n) override;
  bool ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[],
                   int n) override;
  bool ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) override;
  bool ISSnoopDevice(XMLEle* root) override;

 protected:
  bool Connect() override;
  bool Disconnect() override;
  void TimerHit() override;
  bool saveConfigItems(FILE* fp) override;

  bool StartExposure(float duration) override;
  bool AbortExposure() override;
  bool UpdateCCDFrame(int x, int y, int w, int h) override;
  bool UpdateCCDBin(int hor, int ver) override;
  bool UpdateCCDFrameType(INDI::CCDChip::CCD_FRAME fType) override;
  void addFITSKeywords(INDI::CCDChip* targetChip) override;
  void UploadComplete(INDI::CCDChip* targetChip) override;

  int SetTemperature(double temperature) override;

  IPState GuideNorth(uint32_t ms) override;
  IPState GuideSouth(uint32_t ms) override;
  IPState GuideEast(uint32_t ms) override;
  IPState GuideWest(uint32_t ms) override;

 private:
  // What the readout thread hands back to the event loop.
  struct Readout {
    uint64_t exposure = 0;  // exposure number it belongs to
    bool binned = false;
    bool lost = false;     // the camera stopped answering
    int lostLine = 0;      // where: -kBiasLines - 1 at the exposure's end, else the line
    bool aborted = false;  // stopped on request
    int pierSide = -1;     // the simulated camera's: the pier side the picture was drawn for
    std::vector<uint16_t> pixels;
  };

  // ---- properties (properties.cpp)
  void TellPort();               // the port setting to whoever hears the events
  bool SetpointReached() const;  // the last reading at the set-point, as near as the model reads
  void ShowCable();              // SIM_CABLE defined while connected to the simulated camera
  void FollowCable();            // SIM_CABLE as the simulated camera's cable stands now

  // ---- the port (port.cpp)
  bool OpenPort(std::string& error);
  void ClosePort();
  // The reset, after a probe that tells an absent camera in a moment: false
  // when no camera answers; the camera counts as gone until an exchange
  // answers again.
  bool ResetCamera();
  bool ProbeCamera();     // CameraAnswers: false marks the camera gone
  bool ExchangeStatus();  // one status exchange; false when the camera is lost
  void ApplyModel();      // model name and set-point range from the last exchange
  int16_t SetpointSent() const;
  bool LinkLost() const;
  void FlushTrace();  // appends the port trace to the diagnostics file (linkMutex held)
  void ApplyTrace();  // starts or stops the trace as the diagnostics say (linkMutex held)
  void SetSimScene(INDI::CCDChip::CCD_FRAME type);
  void PointSim(bool settled = false);  // the simulated camera at the telescope's pointing, J2000
  void SnoopGeometry();      // the telescope's pier side and coordinate mode, beyond INDI::CCD's
  void GeometryToSim();      // the snooped pier side, rotator and site to the simulated camera
  void DefineSimGeometry();  // SIM_CAMERA_ANGLE and SIM_POLAR_AXIS from the simulated camera
  bool NewSimGeometry(const char* name, double values[], char* names[], int n);
  void WarnFocalLength();  // once a value: the telescope's focal length is not the simulation's

  // ---- the simulated camera's night (weather.cpp)
  void InitWeatherProperties();
  void DefineWeather();  // SIM_SKY while connected to the simulated camera, else deleted
  bool NewSky(ISState* states, char* names[], int n);
  void WatchWeather();  // a cloud passage's beginning and end: the log and SIM_SKY
  void AddWeatherKeywords(fitsfile* fptr);  // AMB-TEMP and FOCUSTEM

  // ---- frame and binning (exposure.cpp)
  // A picture's frame (CCD_FRAME: the grid's unbinned columns and rows) and
  // its binning (CCD_BINNING: the grid's pixels).
  struct Geometry {
    int x = 0, y = 0, w = kChipWidth, h = kGridHeight;
    int binX = 1, binY = 1;
    bool operator==(const Geometry&) const = default;
  };
  void NewFrame(double values[], char* names[], int n);
  static int ChipSpan(int binX);
  static Geometry Whole(int binX, int binY);  // the whole chip as the binning reads it
  static bool FitFrame(Geometry& g);
  static bool WholeChip(const Geometry& g);
  static bool WholeChip(const INDI::CCDChip& chip);
  static Geometry ChipGeometry(const INDI::CCDChip& chip);
  // The grid's pixel height: half the chip's pixel (PIXEL_SIZE) is a row.
  double GridPixelHeight() const { return PixelSizeN[1].value / kRowsPerLine; }
  Geometry Shown() const;  // what CCD_FRAME and CCD_BINNING show: the next exposure's
  void Show(const Geometry& g);
  void ApplyToChip(const Geometry& g);

  // ---- exposure and readout (exposure.cpp)
  bool RefuseWithoutCamera();  // a CCD_EXPOSURE that no camera answers: Idle, told, true
  void EndWithoutPicture();    // CCD_EXPOSURE Idle: the exposure is over, no picture comes
  void EndExposure();
  void ReadoutThread(uint64_t exposure, bool binned, std::chrono::steady_clock::time_point end);
  static void OnReadoutDone(int fd, void* self);
  void FinishReadout();
  void StopReadout();  // asks the worker to stop and waits for it
  void SendPicture(const Readout& r);
  void WriteSimFrame(bool binned);

  // ---- guiding (guide.cpp)
  IPState StartPulse(GuideOutput output, uint32_t ms);
  void EndPulse(INDI_EQ_AXIS axis);
  void GuideOutputsOff();

  // ---- state
  CameraEvents events_;
  CameraLink link_;
  LinkMutex linkMutex_;  // the link and the port: event loop and readout thread
  bool portOpen_ = false;
  bool simBackend_ = false;
  int simLightScene_ = 0;   // the simulated camera's scene for light frames
  double simFocalMm_ = 0;   // the simulated camera's focal length (focal=), for FOCALLEN
  bool skyTold_ = false;    // the catalogue's notice given since the connection
  double focalWarned_ = 0;  // the telescope's focal length last warned of, mm
  // A sync relabels the telescope without moving it: the coordinates that
  // follow a client's ON_COORD_SET of SYNC, within a few seconds, are one.
  bool syncArmed_ = false;
  std::chrono::steady_clock::time_point syncArmedAt_;
  int picturePierSide_ = -1;  // the pier side of the picture being sent (simulated camera)
  std::string model_ = "Tarvo16SC";

  bool binned_ = false;      // the camera's own binning (HOR_BIN 2), as the last exposure told it
  bool cameraGone_ = false;  // the camera stopped answering since its last good exchange
  bool coolerOn_ = false;
  int16_t setpoint_ = 0;  // °C asked for while the cooler is on

  bool exposing_ = false;    // between start and end of the exposure (the event loop's timer)
  bool readingOut_ = false;  // the worker runs: the exposure's end and the readout
  uint64_t exposureNumber_ = 0;
  Geometry exposureGeometry_;              // the frame and binning the exposure was started with
  uint64_t uploadsStarted_ = 0;            // pictures handed to INDI's upload (event loop)
  std::atomic<uint64_t> uploadsEnded_{0};  // uploads INDI has finished (its upload thread)
  std::chrono::steady_clock::time_point exposureStart_;
  double exposureSeconds_ = 0;
  INDI::Timer exposureTimer_;
  std::thread readoutThread_;
  std::atomic<bool> stopReadout_{false};  // set under stopMutex_, then stopWake_ notified
  std::mutex stopMutex_;
  std::condition_variable stopWake_;  // wakes the worker waiting for the exposure's end
  Readout readoutResult_;             // the worker's result, read after it has been joined
  int notify_[2] = {-1, -1};          // readout done: written by the worker, read by the event loop
  int notifyCallback_ = -1;

  INDI::Timer guideTimerNS_, guideTimerWE_;
  GuideOutput pulseNS_ = GuideOutput::kUp, pulseWE_ = GuideOutput::kLeft;

  // ---- properties
  IText PortT[1]{};
  ITextVectorProperty PortTP;
  ISwitch LptS[3];
  ISwitchVectorProperty LptSP;
  INumber PixelSizeN[2];
  INumberVectorProperty PixelSizeNP;
  ISwitch CoolerS[2];
  ISwitchVectorProperty CoolerSP;
  IText ModelT[1]{};
  ITextVectorProperty ModelTP;
  IText DiagnosticsT[2]{};
  ITextVectorProperty DiagnosticsTP;
  INumber CameraAngleN[1];  // the simulated camera turned by hand
  INumberVectorProperty CameraAngleNP;
  INumber PolarAxisN[2];  // the simulated mount's polar axis knobs
  INumberVectorProperty PolarAxisNP;
  ISwitch CableS[2];
  ISwitchVectorProperty CableSP;
  bool cableDefined_ = false;
  ISwitch SkyS[2];
  ISwitchVectorProperty SkySP;  // SIM_SKY: CLEAR, CLOUDY
  bool cloudSeen_ = false;      // a cloud passage was under way at the last look
};

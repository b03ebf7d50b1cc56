// The driver's properties and the clients' requests, the connection, the
// idle status exchanges, cooling, the frame type, and its configuration. The
// port setting goes out as an event (camera_events.h) at the start and at
// each change, and each connection once it is made.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "indi/tarvo16_ccd.h"
#include "sim/sim.h"
#include "tarvo_version.h"

namespace {

constexpr const char* kPortTab = "Connection";
constexpr const char* kDiagnosticsTab = "Diagnostics";
constexpr const char* kSimulationTab = "Simulation";
constexpr uint16_t kLptBase[3] = {956, 888, 632};  // LPT0, LPT1, LPT2 as in the program
constexpr int kDefaultLpt = 1;

// Whether a client's values are those the property holds already.
bool SameTexts(ITextVectorProperty& p, char* texts[], char* names[], int n) {
  for (int i = 0; i < n; ++i) {
    IText* t = IUFindText(&p, names[i]);
    if (t == nullptr || std::strcmp(t->text != nullptr ? t->text : "", texts[i]) != 0) return false;
  }
  return true;
}

bool SameSwitches(ISwitchVectorProperty& p, ISState* states, char* names[], int n) {
  for (int i = 0; i < n; ++i) {
    ISwitch* s = IUFindSwitch(&p, names[i]);
    if (s == nullptr || s->s != states[i]) return false;
  }
  return true;
}

}  // namespace

Tarvo16Ccd::Tarvo16Ccd() {
  setVersion(TARVO_VERSION_MAJOR, TARVO_VERSION_MINOR);
  exposureTimer_.setSingleShot(true);
  exposureTimer_.callOnTimeout([this] { EndExposure(); });
  guideTimerNS_.setSingleShot(true);
  guideTimerNS_.callOnTimeout([this] { EndPulse(AXIS_DE); });
  guideTimerWE_.setSingleShot(true);
  guideTimerWE_.callOnTimeout([this] { EndPulse(AXIS_RA); });
}

Tarvo16Ccd::~Tarvo16Ccd() {
  StopReadout();
  if (notifyCallback_ >= 0) IERmCallback(notifyCallback_);
  for (int fd : notify_) {
    if (fd >= 0) close(fd);
  }
}

const char* Tarvo16Ccd::getDefaultName() {
  return "Tarvo16 CCD";
}

bool Tarvo16Ccd::initProperties() {
  INDI::CCD::initProperties();
  SetCCDCapability(CCD_CAN_ABORT | CCD_CAN_BIN | CCD_CAN_SUBFRAME | CCD_HAS_COOLER |
                   CCD_HAS_ST4_PORT);

  IUFillText(&PortT[0], "PORT", "Port backend", "sim");
  IUFillTextVector(&PortTP, PortT, 1, getDeviceName(), "CAMERA_PORT", "Camera port", kPortTab,
                   IP_RW, 60, IPS_IDLE);
  TellPort();
  IUFillSwitch(&LptS[0], "LPT0", "LPT0 (956)", ISS_OFF);
  IUFillSwitch(&LptS[1], "LPT1", "LPT1 (888)", ISS_ON);
  IUFillSwitch(&LptS[2], "LPT2", "LPT2 (632)", ISS_OFF);
  IUFillSwitchVector(&LptSP, LptS, 3, getDeviceName(), "CAMERA_LPT", "Printer port", kPortTab,
                     IP_RW, ISR_1OFMANY, 60, IPS_IDLE);
  IUFillNumber(&PixelSizeN[0], "PIXEL_SIZE_X", "Pixel width (um)", "%.2f", 1, 100, 0.1,
               kDefaultPixelWidthUm);
  IUFillNumber(&PixelSizeN[1], "PIXEL_SIZE_Y", "Pixel height (um)", "%.2f", 1, 100, 0.1,
               kDefaultPixelHeightUm);
  IUFillNumberVector(&PixelSizeNP, PixelSizeN, 2, getDeviceName(), "PIXEL_SIZE", "Pixel size",
                     IMAGE_INFO_TAB, IP_RW, 60, IPS_IDLE);
  IUFillSwitch(&CoolerS[0], "COOLER_ON", "On", ISS_OFF);
  IUFillSwitch(&CoolerS[1], "COOLER_OFF", "Off", ISS_ON);
  IUFillSwitchVector(&CoolerSP, CoolerS, 2, getDeviceName(), "CCD_COOLER", "Cooler",
                     MAIN_CONTROL_TAB, IP_RW, ISR_1OFMANY, 60, IPS_IDLE);
  IUFillText(&ModelT[0], "MODEL", "Model", "");
  IUFillTextVector(&ModelTP, ModelT, 1, getDeviceName(), "CAMERA_MODEL", "Camera", MAIN_CONTROL_TAB,
                   IP_RO, 60, IPS_IDLE);
  IUFillText(&DiagnosticsT[0], "PORT_TRACE", "Port trace file", "");
  IUFillText(&DiagnosticsT[1], "SIM_FRAMES", "Simulated frames file", "");
  IUFillTextVector(&DiagnosticsTP, DiagnosticsT, 2, getDeviceName(), "DIAGNOSTICS", "Diagnostics",
                   kDiagnosticsTab, IP_RW, 60, IPS_IDLE);
  // The simulated camera's geometry: the camera turned by hand on the
  // telescope, the mount's polar axis knobs.
  IUFillNumber(&CameraAngleN[0], "ANGLE", "Angle (deg)", "%.2f", -360, 360, 1, 0);
  IUFillNumberVector(&CameraAngleNP, CameraAngleN, 1, getDeviceName(), "SIM_CAMERA_ANGLE",
                     "Camera angle", kSimulationTab, IP_RW, 60, IPS_IDLE);
  IUFillNumber(&PolarAxisN[0], "ALT", "Above the pole (')", "%.1f", -kSimPolarLimitArcmin,
               kSimPolarLimitArcmin, 1, 0);
  IUFillNumber(&PolarAxisN[1], "AZ", "East of the pole (')", "%.1f", -kSimPolarLimitArcmin,
               kSimPolarLimitArcmin, 1, 0);
  IUFillNumberVector(&PolarAxisNP, PolarAxisN, 2, getDeviceName(), "SIM_POLAR_AXIS", "Polar axis",
                     kSimulationTab, IP_RW, 60, IPS_IDLE);
  InitWeatherProperties();
  IUFillSwitch(&CableS[0], "PLUGGED", "Plugged", ISS_ON);
  IUFillSwitch(&CableS[1], "UNPLUGGED", "Unplugged", ISS_OFF);
  IUFillSwitchVector(&CableSP, CableS, 2, getDeviceName(), "SIM_CABLE", "Simulated cable",
                     kDiagnosticsTab, IP_RW, ISR_1OFMANY, 60, IPS_IDLE);

  // Exposures as the program takes them: 0 s (start and end at once) to an hour.
  PrimaryCCD.setMinMaxStep("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", 0, 3600, 0.001, false);
  PrimaryCCD.setMinMaxStep("CCD_BINNING", "HOR_BIN", 1, kMaxBin, 1, false);
  PrimaryCCD.setMinMaxStep("CCD_BINNING", "VER_BIN", 1, kMaxBin, 1, false);
  addCaptureFormat({"INDI_MONO", "Mono", 16, true});
  setDefaultPollingPeriod(1000);
  addAuxControls();

  SnoopGeometry();

  if (pipe(notify_) == 0) {
    for (int fd : notify_) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    notifyCallback_ = IEAddCallback(notify_[0], OnReadoutDone, this);
  }
  return true;
}

void Tarvo16Ccd::ISGetProperties(const char* dev) {
  // A request for the focuser, the driver's other device, is not for the camera.
  if (dev != nullptr && std::strcmp(dev, getDeviceName()) != 0) return;
  INDI::CCD::ISGetProperties(dev);
  // The port settings are needed before the connection, so they come from the
  // configuration now, not after connecting.
  // Once connected they are in use: a later client only gets them defined.
  defineProperty(&PortTP);
  defineProperty(&LptSP);
  defineProperty(&PixelSizeNP);
  if (!isConnected()) {
    loadConfig(true, PortTP.name);
    loadConfig(true, LptSP.name);
    loadConfig(true, PixelSizeNP.name);
  }
  defineProperty(&DiagnosticsTP);
}

bool Tarvo16Ccd::updateProperties() {
  INDI::CCD::updateProperties();
  if (isConnected()) {
    // The grid of square pixels (tarvo16_ccd.h), the whole chip in the
    // binning in use. The pixel size as given: SetCCDParams would round it
    // to a float (8.6 to 8.6000004).
    PrimaryCCD.setResolution(kChipWidth, kGridHeight);
    PrimaryCCD.setFrame(0, 0, kChipWidth, kGridHeight);
    PrimaryCCD.setPixelSize(PixelSizeN[0].value, GridPixelHeight());
    PrimaryCCD.setBPP(16);
    // The FITS data are 16-bit words; the camera's samples have 12 bits.
    INumberVectorProperty* info = PrimaryCCD.getCCDInfo();
    info->np[INDI::CCDChip::CCD_BITSPERPIXEL].value = kChipBits;
    IDSetNumber(info, nullptr);
    PrimaryCCD.setFrameBufferSize(kChipWidth * kGridHeight * sizeof(uint16_t));
    UpdateCCDBin(PrimaryCCD.getBinX(), PrimaryCCD.getBinY());
    defineProperty(&CoolerSP);
    defineProperty(&ModelTP);
    ApplyModel();
    DefineSimGeometry();
    SetTimer(getPollingPeriod());
  } else {
    deleteProperty(CoolerSP.name);
    deleteProperty(ModelTP.name);
    deleteProperty(CameraAngleNP.name);
    deleteProperty(PolarAxisNP.name);
  }
  DefineWeather();
  ShowCable();
  return true;
}

// The simulated camera's cable, a switch of the simulated camera alone:
// defined while the driver is connected to it, as the cable stands.
void Tarvo16Ccd::ShowCable() {
  const bool show = isConnected() && simBackend_;
  if (show == cableDefined_) return;
  cableDefined_ = show;
  if (!show) {
    deleteProperty(CableSP.name);
    return;
  }
  bool plugged;
  {
    std::lock_guard<LinkMutex> lock(linkMutex_);
    plugged = SimCablePlugged();
  }
  IUResetSwitch(&CableSP);
  CableS[plugged ? 0 : 1].s = ISS_ON;
  CableSP.s = IPS_OK;
  defineProperty(&CableSP);
}

// The schedule of unplug= (or a script) turns the cable by itself: told as
// it is seen, once a polling period.
void Tarvo16Ccd::FollowCable() {
  if (!cableDefined_) return;
  bool plugged;
  {
    std::lock_guard<LinkMutex> lock(linkMutex_);
    plugged = SimCablePlugged();
  }
  if (plugged == (CableS[0].s == ISS_ON)) return;
  IUResetSwitch(&CableSP);
  CableS[plugged ? 0 : 1].s = ISS_ON;
  IDSetSwitch(&CableSP, plugged ? "The simulated camera's cable is in again."
                                : "The simulated camera's cable is out.");
}

void Tarvo16Ccd::TellPort() {
  if (events_.portChanged) events_.portChanged(PortT[0].text != nullptr ? PortT[0].text : "");
}

// ------------------------------------------------------------ connection --

bool Tarvo16Ccd::Connect() {
  if (notifyCallback_ < 0) {
    LOG_ERROR("The driver has no pipe to hear its readouts finish: no connection.");
    return false;
  }
  std::string error;
  if (!OpenPort(error)) {
    LOGF_ERROR("Camera port \"%s\": %s", PortT[0].text, error.c_str());
    return false;
  }
  int lpt = IUFindOnSwitchIndex(&LptSP);
  bool connected;
  {
    std::lock_guard<LinkMutex> lock(linkMutex_);
    link_ = CameraLink{};
    cameraGone_ = false;
    link_.portBase = kLptBase[lpt < 0 ? kDefaultLpt : lpt];
    connected = CameraReset(link_);
    FlushTrace();
  }
  if (!connected) {
    LOGF_ERROR(
        "No camera answers on %s at port base %u: check the cable, the power and the port "
        "setting.",
        PortT[0].text, link_.portBase);
    ClosePort();
    return false;
  }
  if (!ExchangeStatus()) {
    LOG_ERROR("The camera answered the reset but not the status exchange.");
    ClosePort();
    return false;
  }
  LOGF_INFO("%s connected on %s at port base %u.", model_.c_str(), PortT[0].text, link_.portBase);
  // The simulated camera draws the real sky about the telescope's pointing
  // once it has one; without a catalogue, its synthetic field.
  skyTold_ = false;
  if (simBackend_) {
    GeometryToSim();
    PointSim();
    std::string notice = SimCatalogNotice(sim.settings.catalog);
    if (!notice.empty() && !skyTold_) LOG_INFO(notice.c_str());
    skyTold_ = skyTold_ || !notice.empty();
  }
  if (events_.connected) events_.connected();
  return true;
}

bool Tarvo16Ccd::Disconnect() {
  AbortExposure();
  GuideOutputsOff();
  ClosePort();
  return true;
}

// The status exchange at a steady rate while the camera is idle; never while
// an exposure or a readout runs (the exposure starts with one).
void Tarvo16Ccd::TimerHit() {
  if (!isConnected()) return;
  WatchWeather();
  FollowCable();
  if (exposing_) {
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - exposureStart_).count();
    PrimaryCCD.setExposureLeft(std::max(0.0, exposureSeconds_ - elapsed));
  } else if (!readingOut_ && LinkLost()) {
    // A lost camera gets no exchanges; a probe each period looks for it,
    // and when it answers, the reset and an exchange take it up again and
    // restore what it lost.
    if (ResetCamera() && ExchangeStatus()) {
      IDSetNumber(&TemperatureNP, nullptr);
    } else if (TemperatureNP.s != IPS_ALERT) {
      TemperatureNP.s = IPS_ALERT;
      IDSetNumber(&TemperatureNP, nullptr);
    }
  } else if (!readingOut_) {
    if (ExchangeStatus()) {
      if (TemperatureNP.s == IPS_ALERT) TemperatureNP.s = IPS_IDLE;
      // A set-point being approached is done once the chip has reached it.
      if (TemperatureNP.s == IPS_BUSY && SetpointReached()) TemperatureNP.s = IPS_OK;
    } else {
      TemperatureNP.s = IPS_ALERT;
      LOG_ERROR(
          "The camera stopped answering the status exchange; the driver takes it up again as "
          "soon as it answers.");
    }
    IDSetNumber(&TemperatureNP, nullptr);
  }
  SetTimer(getPollingPeriod());
}

// ---------------------------------------------------------------- cooling --

// Reached: the reading within kSetpointTolerance of the set-point, or, where
// the model's steps are coarser (the Tarvo16's 1.34 K), at the reading the
// camera regulates to, the set-point converted to the camera's units and back.
bool Tarvo16Ccd::SetpointReached() const {
  const bool model16 = link_.modelFlag;
  const double regulated =
      CameraToCelsius(model16, static_cast<int16_t>(SetpointToCamera(model16, setpoint_)));
  const double tolerance = std::max(kSetpointTolerance, std::fabs(regulated - setpoint_));
  return std::fabs(TemperatureN[0].value - setpoint_) <= tolerance + 1e-9;
}

// The camera takes whole degrees; the cooler comes on with a set-point.
int Tarvo16Ccd::SetTemperature(double temperature) {
  setpoint_ = static_cast<int16_t>(std::lround(temperature));
  if (!coolerOn_) {
    coolerOn_ = true;
    IUResetSwitch(&CoolerSP);
    CoolerS[0].s = ISS_ON;
    CoolerSP.s = IPS_BUSY;
    IDSetSwitch(&CoolerSP, nullptr);
  }
  LOGF_INFO("Cooling to %d C.", setpoint_);
  return SetpointReached() ? 1 : 0;
}

// ------------------------------------------------------------ frame type --

bool Tarvo16Ccd::UpdateCCDFrameType(INDI::CCDChip::CCD_FRAME fType) {
  PrimaryCCD.setFrameType(fType);
  return true;
}

// -------------------------------------------------------------- requests --

bool Tarvo16Ccd::ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) {
  if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0 &&
      std::strcmp(name, "ACTIVE_DEVICES") == 0) {
    // INDI::CCD snoops the new telescope's coordinates; its pier side and
    // coordinate mode, and no rotator once none is named, are the driver's.
    bool done = INDI::CCD::ISNewText(dev, name, texts, names, n);
    SnoopGeometry();
    GeometryToSim();
    return done;
  }
  if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0) {
    if (std::strcmp(name, PortTP.name) == 0) {
      // The value in use, as a configuration loaded while connected brings
      // it back, is no change.
      if (isConnected() && SameTexts(PortTP, texts, names, n)) {
        PortTP.s = IPS_OK;
        IDSetText(&PortTP, nullptr);
        return true;
      }
      if (isConnected()) {
        PortTP.s = IPS_ALERT;
        IDSetText(&PortTP, "Disconnect before changing the camera port.");
        return false;
      }
      IUUpdateText(&PortTP, texts, names, n);
      PortTP.s = IPS_OK;
      // Saved before it is told, so a client that has seen the change can
      // end the driver at once and find it in the configuration.
      saveConfig(true, PortTP.name);
      IDSetText(&PortTP, nullptr);
      TellPort();
      return true;
    }
    if (std::strcmp(name, DiagnosticsTP.name) == 0) {
      // The readout worker reads these paths under the link's lock.
      {
        std::lock_guard<LinkMutex> lock(linkMutex_);
        IUUpdateText(&DiagnosticsTP, texts, names, n);
        ApplyTrace();
      }
      DiagnosticsTP.s = IPS_OK;
      IDSetText(&DiagnosticsTP, nullptr);
      return true;
    }
  }
  return INDI::CCD::ISNewText(dev, name, texts, names, n);
}

bool Tarvo16Ccd::ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[],
                             int n) {
  if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0) {
    if (std::strcmp(name, LptSP.name) == 0) {
      if (isConnected() && SameSwitches(LptSP, states, names, n)) {
        LptSP.s = IPS_OK;
        IDSetSwitch(&LptSP, nullptr);
        return true;
      }
      if (isConnected()) {
        LptSP.s = IPS_ALERT;
        IDSetSwitch(&LptSP, "Disconnect before changing the printer port.");
        return false;
      }
      IUUpdateSwitch(&LptSP, states, names, n);
      LptSP.s = IPS_OK;
      saveConfig(true, LptSP.name);  // saved before it is told, as the port
      IDSetSwitch(&LptSP, nullptr);
      return true;
    }
    if (std::strcmp(name, SkySP.name) == 0) return NewSky(states, names, n);
    if (std::strcmp(name, CableSP.name) == 0 && cableDefined_) {
      IUUpdateSwitch(&CableSP, states, names, n);
      const bool plugged = CableS[0].s == ISS_ON;
      {
        std::lock_guard<LinkMutex> lock(linkMutex_);
        SimSetCable(plugged);
      }
      CableSP.s = IPS_OK;
      IDSetSwitch(&CableSP, plugged ? "The simulated camera's cable is in again."
                                    : "The simulated camera's cable is out.");
      return true;
    }
    if (std::strcmp(name, CoolerSP.name) == 0) {
      IUUpdateSwitch(&CoolerSP, states, names, n);
      coolerOn_ = CoolerS[0].s == ISS_ON;
      CoolerSP.s = coolerOn_ ? IPS_BUSY : IPS_IDLE;
      IDSetSwitch(&CoolerSP, coolerOn_ ? "Cooler on." : "Cooler off.");
      return true;
    }
  }
  return INDI::CCD::ISNewSwitch(dev, name, states, names, n);
}

bool Tarvo16Ccd::ISNewNumber(const char* dev, const char* name, double values[], char* names[],
                             int n) {
  if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0 &&
      std::strcmp(name, "CCD_EXPOSURE") == 0 && RefuseWithoutCamera()) {
    return true;
  }
  if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0 &&
      std::strcmp(name, "CCD_FRAME") == 0) {
    NewFrame(values, names, n);
    return true;
  }
  if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0 &&
      NewSimGeometry(name, values, names, n))
    return true;
  if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0 &&
      std::strcmp(name, PixelSizeNP.name) == 0) {
    IUUpdateNumber(&PixelSizeNP, values, names, n);
    PixelSizeNP.s = IPS_OK;
    saveConfig(true, PixelSizeNP.name);  // saved before it is told, as the port
    IDSetNumber(&PixelSizeNP, nullptr);
    if (isConnected()) PrimaryCCD.setPixelSize(PixelSizeN[0].value, GridPixelHeight());
    return true;
  }
  return INDI::CCD::ISNewNumber(dev, name, values, names, n);
}

// ------------------------------------------------ the simulated geometry --

void Tarvo16Ccd::DefineSimGeometry() {
  if (!simBackend_) return;
  {
    std::lock_guard<LinkMutex> lock(linkMutex_);
    CameraAngleN[0].value = sim.settings.rotation;
    PolarAxisN[0].value = sim.settings.polarAlt;
    PolarAxisN[1].value = sim.settings.polarAz;
  }
  CameraAngleNP.s = PolarAxisNP.s = IPS_IDLE;
  defineProperty(&CameraAngleNP);
  defineProperty(&PolarAxisNP);
}

// The camera turned by hand, or the polar axis's knobs: the next exposure
// shows them. A value that is none is refused and the last good one kept.
bool Tarvo16Ccd::NewSimGeometry(const char* name, double values[], char* names[], int n) {
  const bool angle = std::strcmp(name, CameraAngleNP.name) == 0;
  if (!angle && std::strcmp(name, PolarAxisNP.name) != 0) return false;
  INumberVectorProperty& p = angle ? CameraAngleNP : PolarAxisNP;
  if (!isConnected() || !simBackend_) {
    p.s = IPS_ALERT;
    IDSetNumber(&p, "Only the simulated camera can be turned by hand.");
    return true;
  }
  double want[2] = {angle ? CameraAngleN[0].value : PolarAxisN[0].value, PolarAxisN[1].value};
  for (int i = 0; i < n; ++i) {
    if (angle && std::strcmp(names[i], "ANGLE") == 0) want[0] = values[i];
    if (!angle && std::strcmp(names[i], "ALT") == 0) want[0] = values[i];
    if (!angle && std::strcmp(names[i], "AZ") == 0) want[1] = values[i];
  }
  std::string error;
  bool ok;
  {
    std::lock_guard<LinkMutex> lock(linkMutex_);
    ok = angle ? SimSetCameraAngle(want[0], error) : SimSetPolarAxis(want[0], want[1], error);
    CameraAngleN[0].value = sim.settings.rotation;
    PolarAxisN[0].value = sim.settings.polarAlt;
    PolarAxisN[1].value = sim.settings.polarAz;
  }
  p.s = ok ? IPS_OK : IPS_ALERT;
  if (ok) {
    IDSetNumber(&p, nullptr);
  } else {
    IDSetNumber(&p, "%s; it stays as it was.", error.c_str());
  }
  return true;
}

bool Tarvo16Ccd::saveConfigItems(FILE* fp) {
  INDI::CCD::saveConfigItems(fp);
  IUSaveConfigText(fp, &PortTP);
  IUSaveConfigSwitch(fp, &LptSP);
  IUSaveConfigNumber(fp, &PixelSizeNP);
  return true;
}

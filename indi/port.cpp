// The driver's side of the port: the backend from the program's registry,
// the simulated camera on the real clock, the status exchange and the model
// it reports, the lost-camera verdict of the camera core, the simulated
// camera's scene, pointing and focus, and the diagnostics (port trace,
// simulated frames). It calls nothing of the device's other files.
#include <libastro.h>
#include <libnova/julian_day.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "camera/camera.h"
#include "indi/tarvo16_ccd.h"
#include "ports/ports.h"
#include "sim/sim.h"

namespace {

// The simulated camera's clock in the driver: real milliseconds.
uint64_t DriverMillis() {
  static const auto start = std::chrono::steady_clock::now();
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count());
}

// The time the simulated camera's port accesses take (speed=port), charged a
// millisecond at a time: the readout keeps to a printer port's schedule by
// sleeping once it is 4 ms ahead, and a delay of more than 10 ms (the
// scheduler's) is not made up.
void DriverCharge(uint32_t micros) {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point due;
  const Clock::time_point now = Clock::now();
  due = std::max(due, now - std::chrono::milliseconds(10)) + std::chrono::microseconds(micros);
  if (due - now >= std::chrono::milliseconds(4)) std::this_thread::sleep_until(due);
}

// A text element INDI may hold as a null pointer.
bool Empty(const IText& t) {
  return t.text == nullptr || t.text[0] == '\0';
}

}  // namespace

bool Tarvo16Ccd::OpenPort(std::string& error) {
  std::lock_guard<LinkMutex> lock(linkMutex_);
  // The simulated camera runs on the driver's real clock from its start on.
  if (!PortSelectBackend(PortT[0].text, error, DriverMillis, DriverCharge)) return false;
  simBackend_ = std::string(PortActiveBackend().name) == "sim";
  if (simBackend_) simLightScene_ = sim.settings.scene;
  simFocalMm_ = simBackend_ ? sim.settings.focalLength : 0;
  portOpen_ = true;
  ApplyTrace();
  return true;
}

void Tarvo16Ccd::ApplyTrace() {
  FlushTrace();
  if (portOpen_ && !Empty(DiagnosticsT[0])) {
    PortTraceStart();
  } else {
    PortTraceStop();
  }
}

void Tarvo16Ccd::ClosePort() {
  std::lock_guard<LinkMutex> lock(linkMutex_);
  FlushTrace();
  PortTraceStop();
  PortCloseBackend();
  portOpen_ = false;
  simBackend_ = false;
}

bool Tarvo16Ccd::ResetCamera() {
  if (!ProbeCamera()) return false;
  bool connected;
  {
    std::lock_guard<LinkMutex> lock(linkMutex_);
    connected = CameraReset(link_);
    FlushTrace();
  }
  cameraGone_ = cameraGone_ || !connected;
  return connected;
}

bool Tarvo16Ccd::ProbeCamera() {
  bool answers;
  {
    std::lock_guard<LinkMutex> lock(linkMutex_);
    answers = CameraAnswers(link_);
    if (!answers) link_.connected = false;  // lost: the idle exchanges wait for it to answer
    FlushTrace();
  }
  cameraGone_ = cameraGone_ || !answers;
  return answers;
}

// One status exchange: model, binning mode, set-point out; temperature in.
// The first after the camera was gone gives it back what it lost with the
// cable or the power, the binning mode and the cooler's set-point, which
// every exchange sends, and says so.
bool Tarvo16Ccd::ExchangeStatus() {
  bool lost;
  {
    std::lock_guard<LinkMutex> lock(linkMutex_);
    CameraExchangeStatus(link_, binned_, SetpointSent());
    lost = LinkLost();
    FlushTrace();
  }
  if (lost) {
    cameraGone_ = true;
    return false;
  }
  // With the fractions of the model's conversion; the program shows whole degrees.
  TemperatureN[0].value =
      CameraToCelsius(link_.modelFlag, static_cast<int16_t>(link_.temperatureReply));
  ApplyModel();
  if (cameraGone_) {
    cameraGone_ = false;
    const char* mode = binned_ ? "binned" : "unbinned";
    if (coolerOn_) {
      LOGF_INFO("The camera answers again: the %s mode and the cooler at %d C restored.", mode,
                setpoint_);
      TemperatureNP.s = SetpointReached() ? IPS_OK : IPS_BUSY;
    } else {
      LOGF_INFO("The camera answers again: the %s mode restored, the cooler off.", mode);
      TemperatureNP.s = IPS_IDLE;
    }
  }
  return true;
}

void Tarvo16Ccd::ApplyModel() {
  std::string model = link_.modelFlag ? "Tarvo16" : "Tarvo16SC";
  double coldest = link_.modelFlag ? kColdestSetpoint16 : kColdestSetpoint16SC;
  if (model == model_ && TemperatureN[0].min == coldest && ModelT[0].text != nullptr &&
      model == ModelT[0].text) {
    return;
  }
  model_ = model;
  IUSaveText(&ModelT[0], model_.c_str());
  ModelTP.s = IPS_OK;
  if (isConnected()) IDSetText(&ModelTP, nullptr);
  TemperatureN[0].min = coldest;
  TemperatureN[0].max = kWarmestSetpoint;
  if (isConnected()) IUUpdateMinMax(&TemperatureNP);
}

int16_t Tarvo16Ccd::SetpointSent() const {
  return coolerOn_ ? setpoint_ : kWarmestSetpoint;
}

// Lost: the reset failed, or the core judged the camera lost since.
bool Tarvo16Ccd::LinkLost() const {
  return !link_.connected || CameraLost(link_);
}

// Records of six bytes: 1 for a write or 0 for a read, 0, the address and
// the value, both little-endian.
void Tarvo16Ccd::FlushTrace() {
  std::vector<PortAccess>& trace = PortTrace();
  if (trace.empty()) return;
  if (!Empty(DiagnosticsT[0])) {
    if (FILE* f = std::fopen(DiagnosticsT[0].text, "ab")) {
      std::vector<unsigned char> bytes;
      bytes.reserve(trace.size() * 6);
      for (const PortAccess& a : trace) {
        unsigned char r[6] = {uint8_t(a.write ? 1 : 0),  0,
                              uint8_t(a.address & 0xFF), uint8_t(a.address >> 8),
                              uint8_t(a.value & 0xFF),   uint8_t(a.value >> 8)};
        bytes.insert(bytes.end(), r, r + 6);
      }
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  trace.clear();
}

// The focuser's position reaches the simulated camera under the link's
// lock, since the readout worker builds the picture from it.
void Tarvo16Ccd::SetSimFocus(long steps) {
  std::lock_guard<LinkMutex> lock(linkMutex_);
  if (!portOpen_ || !simBackend_) return;
  std::string error;
  SimCommand("focus " + std::to_string(steps), error);
}

// The simulated camera stands in for the whole telescope: a dark or bias
// frame puts its cap on, a flat frame lights its flat panel.
void Tarvo16Ccd::SetSimScene(INDI::CCDChip::CCD_FRAME type) {
  std::lock_guard<LinkMutex> lock(linkMutex_);
  if (!simBackend_) return;
  const char* scene = "sky";
  if (type == INDI::CCDChip::DARK_FRAME || type == INDI::CCDChip::BIAS_FRAME) {
    scene = "dark";
  } else if (type == INDI::CCDChip::FLAT_FRAME) {
    scene = "flat";
  } else if (simLightScene_ == kSceneDark) {
    scene = "dark";
  } else if (simLightScene_ == kSceneFlat) {
    scene = "flat";
  }
  std::string error;
  SimCommand(std::string("scene ") + scene, error);
}

// The telescope's pointing, snooped by INDI::CCD from the active telescope's
// EQUATORIAL_EOD_COORD (JNow), reaches the simulated camera in J2000, the
// catalogue's equinox, converted as INDI::CCD converts it for the FITS
// header's RA and DEC. A pointing that is none (out of range, not a
// number) is refused and the camera stays at the last good one. A sync (the
// coordinates a client sends after setting ON_COORD_SET to SYNC) relabels
// the telescope without moving the camera's view. The pier side, an active
// rotator's angle and the telescope's site reach the simulated camera too.
bool Tarvo16Ccd::ISSnoopDevice(XMLEle* root) {
  bool done = INDI::CCD::ISSnoopDevice(root);
  const char* name = findXMLAttValu(root, "name");
  const char* device = findXMLAttValu(root, "device");
  const bool telescope = std::strcmp(device, ActiveDeviceT[ACTIVE_TELESCOPE].text) == 0;
  if (telescope && std::strcmp(name, "ON_COORD_SET") == 0) {
    syncArmed_ = false;
    for (XMLEle* e = nextXMLEle(root, 1); e != nullptr; e = nextXMLEle(root, 0)) {
      if (std::strcmp(findXMLAttValu(e, "name"), "SYNC") == 0)
        syncArmed_ = std::strncmp(pcdataXMLEle(e), "On", 2) == 0;
    }
    syncArmedAt_ = std::chrono::steady_clock::now();
  } else if (telescope && std::strcmp(name, "EQUATORIAL_EOD_COORD") == 0) {
    PointSim(std::strcmp(findXMLAttValu(root, "state"), "Busy") != 0);
  } else if ((telescope && (std::strcmp(name, "TELESCOPE_PIER_SIDE") == 0 ||
                            std::strcmp(name, "GEOGRAPHIC_COORD") == 0)) ||
             std::strcmp(name, "ABS_ROTATOR_ANGLE") == 0) {
    GeometryToSim();
  }
  return done;
}

void Tarvo16Ccd::SnoopGeometry() {
  const char* telescope = ActiveDeviceT[ACTIVE_TELESCOPE].text;
  if (telescope == nullptr || telescope[0] == '\0') return;
  IDSnoopDevice(telescope, "TELESCOPE_PIER_SIDE");
  IDSnoopDevice(telescope, "ON_COORD_SET");
}

void Tarvo16Ccd::GeometryToSim() {
  std::lock_guard<LinkMutex> lock(linkMutex_);
  if (!simBackend_) return;
  SimSetPierSide(pierSide);
  const bool rotator = !Empty(ActiveDeviceT[ACTIVE_ROTATOR]);
  SimSetRotatorAngle(rotator && std::isfinite(RotatorAngle) ? RotatorAngle : 0);
  // The clock's date: the driver's simulated camera counts real milliseconds.
  const double mjdAtZero = ln_get_julian_from_sys() - 2400000.5 - DriverMillis() / 86400000.0;
  SimSetSite(Latitude, Longitude, mjdAtZero);
}

void Tarvo16Ccd::PointSim(bool settled) {
  if (!simBackend_ || (std::isnan(RA) && std::isnan(Dec))) return;
  std::string error, notice;
  bool pointed;
  const bool sync = syncArmed_ && settled &&
                    std::chrono::steady_clock::now() - syncArmedAt_ < std::chrono::seconds(5);
  {
    std::lock_guard<LinkMutex> lock(linkMutex_);
    if (!simBackend_) return;
    pointed = SimCheckPointing(RA, Dec, error);
    if (pointed) {
      INDI::IEquatorialCoordinates jnow{RA, Dec}, j2000{0, 0};
      INDI::ObservedToJ2000(&jnow, ln_get_julian_from_sys(), &j2000);
      double ra = std::fmod(std::fmod(j2000.rightascension, 24.0) + 24.0, 24.0);
      double dec = std::clamp(j2000.declination, -90.0, 90.0);
      // The sync's coordinates are the first that differ from the labels.
      const bool moved = !sim.settings.pointed ||
                         SkySeparation(ra, dec, sim.settings.ra, sim.settings.dec) > 4.8e-6;
      if (sync && moved) {
        syncArmed_ = false;
        pointed = SimSyncPointing(ra, dec, error);
      } else {
        pointed = SimSetPointing(ra, dec, error);
      }
    } else {
      SimSetPointing(RA, Dec, error);  // refused, with the pointing it keeps
    }
    notice = SimTakeNotice();
  }
  if (!pointed) {
    LOGF_WARN("The telescope's pointing (RA %.4f h, Dec %.4f deg) is refused: %s.", RA, Dec,
              error.c_str());
  }
  if (!notice.empty() && !skyTold_) LOG_INFO(notice.c_str());
  skyTold_ = skyTold_ || !notice.empty();
}

// A client that takes the image scale from the telescope (Ekos's optical
// train, SCOPE_INFO, the telescope's TELESCOPE_INFO) solves the simulated
// camera's pictures only at the focal length they are drawn with.
void Tarvo16Ccd::WarnFocalLength() {
  // The index as size_t: on i386 an enum matches libindi's operator[] and
  // the built-in one equally well.
  const double set = ScopeInfoNP[static_cast<size_t>(FocalLength)].getValue();
  double scope = set > 0 ? set : snoopedFocalLength;
  if (!simBackend_ || !std::isfinite(scope) || std::fabs(scope - simFocalMm_) < 0.5 ||
      scope == focalWarned_)
    return;
  focalWarned_ = scope;
  LOGF_WARN(
      "The telescope's focal length is %.0f mm, the simulated camera draws the sky at %.0f mm "
      "(focal= of CAMERA_PORT): give both the same value for plate solving.",
      scope, simFocalMm_);
}

// The simulated camera's own record of the lines it put on the port, without
// the bias lines: 290 lines of 712 (or 320) little-endian 16-bit samples,
// appended to the diagnostics file for each picture.
void Tarvo16Ccd::WriteSimFrame(bool binned) {
  if (!simBackend_ || Empty(DiagnosticsT[1])) return;
  int width = binned ? kChipBinnedWidth : kChipWidth;
  FILE* f = std::fopen(DiagnosticsT[1].text, "ab");
  if (f == nullptr) return;
  std::vector<unsigned char> bytes;
  bytes.reserve(size_t(width) * kChipHeight * 2);
  for (int line = kBiasLines; line < kBiasLines + kChipHeight; ++line) {
    const uint16_t* s = &sim.frame[size_t(line) * kSimFullWidth];
    for (int x = 0; x < width; ++x) {
      bytes.push_back(uint8_t(s[x] & 0xFF));
      bytes.push_back(uint8_t(s[x] >> 8));
    }
  }
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The simulated camera's focuser: its device, its moves on the event loop's
// timer, and the focus it gives the simulated camera.
#include "indi/focuser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "ports/ports.h"
#include "tarvo_version.h"

Tarvo16Focuser::Tarvo16Focuser(SimFocusSetter setFocus, SimTubeReader readTube)
    : setFocus_(std::move(setFocus)), readTube_(std::move(readTube)) {
  setVersion(TARVO_VERSION_MAJOR, TARVO_VERSION_MINOR);
  // The name is fixed before any request: the requests for the camera name
  // the camera, and must not rename this device.
  setDeviceName(getDefaultName());
  setSupportedConnections(CONNECTION_NONE);
  FI::SetCapability(FOCUSER_CAN_ABS_MOVE | FOCUSER_CAN_REL_MOVE | FOCUSER_CAN_ABORT);
  moveTimer_.setSingleShot(true);
  moveTimer_.callOnTimeout([this] { Advance(); });
  temperatureTimer_.setSingleShot(true);
  temperatureTimer_.callOnTimeout([this] { ReadTemperature(); });
}

const char* Tarvo16Focuser::getDefaultName() {
  return "Tarvo16 Focuser";
}

bool Tarvo16Focuser::initProperties() {
  INDI::Focuser::initProperties();
  FocusMaxPosN[0].max = FocusMaxPosN[0].value = kFocuserTravel;
  FocusAbsPosN[0].min = 0;
  FocusAbsPosN[0].max = kFocuserTravel;
  FocusAbsPosN[0].step = 100;
  FocusRelPosN[0].min = 0;
  FocusRelPosN[0].max = kFocuserTravel / 2;
  FocusRelPosN[0].step = 10;
  FocusRelPosN[0].value = 100;
  for (INumber& preset : PresetN) preset.max = kFocuserTravel;
  // Where the focuser was left: the configuration keeps its position.
  double saved = 0;
  if (IUGetConfigNumber(getDeviceName(), FocusAbsPosNP.name, FocusAbsPosN[0].name, &saved) == 0 &&
      saved >= 0 && saved <= kFocuserTravel) {
    position_ = uint32_t(std::lround(saved));
  }
  FocusAbsPosN[0].value = position_;
  IUFillNumber(&TemperatureN[0], "TEMPERATURE", "Celsius", "%.1f", -100, 100, 0, 0);
  IUFillNumberVector(&TemperatureNP, TemperatureN, 1, getDeviceName(), "FOCUS_TEMPERATURE",
                     "Temperature", MAIN_CONTROL_TAB, IP_RO, 0, IPS_IDLE);
  return true;
}

bool Tarvo16Focuser::updateProperties() {
  INDI::Focuser::updateProperties();
  if (isConnected()) {
    defineProperty(&TemperatureNP);
    ReadTemperature();
  } else {
    temperatureTimer_.stop();
    deleteProperty(TemperatureNP.name);
  }
  return true;
}

// A probe's reading in tenths of a degree, told when it changes.
void Tarvo16Focuser::ReadTemperature() {
  double celsius = 0;
  const bool read = readTube_ && readTube_(celsius);
  const double tenths = std::round(celsius * 10) / 10;
  const IPState state = read ? IPS_OK : IPS_IDLE;
  const bool changed = read && (tenths != TemperatureN[0].value || TemperatureNP.s != state);
  if (read) TemperatureN[0].value = tenths;
  TemperatureNP.s = state;
  if (changed && isConnected()) IDSetNumber(&TemperatureNP, nullptr);
  if (isConnected()) temperatureTimer_.start(int(kFocuserTemperatureEvery.count()));
}

bool Tarvo16Focuser::Offered() const {
  return PortSpecIsSim(cameraPort_);
}

void Tarvo16Focuser::ISGetProperties(const char* dev) {
  if (dev != nullptr && std::strcmp(dev, getDeviceName()) != 0) return;
  asked_ = true;
  if (!Offered()) return;
  INDI::Focuser::ISGetProperties(dev);
  defined_ = true;
}

void Tarvo16Focuser::CameraPortChanged(const std::string& port) {
  cameraPort_ = port;
  if (!asked_) return;  // the first request for the properties looks at the port itself
  bool offered = Offered();
  if (offered == defined_) return;
  if (offered) {
    ISGetProperties(nullptr);
    return;
  }
  if (isConnected()) {
    Disconnect();
    setConnected(false, IPS_IDLE);
    updateProperties();
  }
  // Each property on its own: a delProperty for the whole device makes
  // libindiclient 1.9.9 forget the first device it knows (its device
  // comparison compares validity only), which is the camera.
  for (const INDI::Property& p : getProperties()) IDDelete(getDeviceName(), p.getName(), nullptr);
  defined_ = false;
}

void Tarvo16Focuser::CameraConnected() {
  ApplyPosition();
}

bool Tarvo16Focuser::Connect() {
  if (!Offered()) {
    LOG_ERROR("There is no focuser behind a real camera port.");
    return false;
  }
  LOGF_INFO("The simulated camera's focuser at %u steps (sharp at %u).", position_, kFocuserSharp);
  return true;
}

bool Tarvo16Focuser::Disconnect() {
  if (moveTimer_.isActive()) AbortFocuser();
  return true;
}

bool Tarvo16Focuser::saveConfigItems(FILE* fp) {
  INDI::Focuser::saveConfigItems(fp);
  IUSaveConfigNumber(fp, &FocusAbsPosNP);
  return true;
}

// --------------------------------------------------------------- moving --

IPState Tarvo16Focuser::MoveAbsFocuser(uint32_t targetTicks) {
  if (moveTimer_.isActive()) Advance();  // a new target replaces the old from where it stands
  moveTimer_.stop();
  target_ = std::min(targetTicks, uint32_t(FocusAbsPosN[0].max));
  if (target_ == position_) {
    FocusAbsPosN[0].value = position_;
    return IPS_OK;
  }
  moveFrom_ = position_;
  moveStart_ = std::chrono::steady_clock::now();
  moveTimer_.start(int(kFocuserReportEvery.count()));
  return IPS_BUSY;
}

IPState Tarvo16Focuser::MoveRelFocuser(FocusDirection dir, uint32_t ticks) {
  int64_t target = int64_t(position_) + (dir == FOCUS_INWARD ? -int64_t(ticks) : int64_t(ticks));
  return MoveAbsFocuser(uint32_t(std::clamp<int64_t>(target, 0, int64_t(FocusAbsPosN[0].max))));
}

bool Tarvo16Focuser::AbortFocuser() {
  if (moveTimer_.isActive()) {
    Advance();
    moveTimer_.stop();
    target_ = position_;
    FocusAbsPosNP.s = IPS_IDLE;
    // Saved before it is told: a client that has seen the stop can end the
    // driver at once and still find the position in the configuration.
    saveConfig(true, FocusAbsPosNP.name);
    IDSetNumber(&FocusAbsPosNP, nullptr);
  }
  return true;
}

bool Tarvo16Focuser::SetFocuserMaxPosition(uint32_t ticks) {
  if (ticks > kFocuserTravel) {
    LOGF_ERROR("The focuser travels %u steps at most.", kFocuserTravel);
    return false;
  }
  return INDI::Focuser::SetFocuserMaxPosition(ticks);
}

// The position the focuser has reached at its speed since the move began;
// at the target the move ends, otherwise the next report is due.
void Tarvo16Focuser::Advance() {
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - moveStart_).count();
  double covered = std::floor(seconds * kFocuserStepsPerSecond);
  uint32_t distance = target_ > moveFrom_ ? target_ - moveFrom_ : moveFrom_ - target_;
  uint32_t moved = covered >= distance ? distance : uint32_t(covered);
  position_ = target_ > moveFrom_ ? moveFrom_ + moved : moveFrom_ - moved;
  FocusAbsPosN[0].value = position_;
  ApplyPosition();
  if (position_ != target_) {
    double left = (distance - moved) / kFocuserStepsPerSecond * 1000.0;
    int wait = int(std::min<double>(kFocuserReportEvery.count(), std::ceil(left)));
    moveTimer_.start(std::max(wait, 1));
    IDSetNumber(&FocusAbsPosNP, nullptr);
    return;
  }
  // The position is saved before the arrival is told, as at a stop.
  FocusAbsPosNP.s = IPS_OK;
  saveConfig(true, FocusAbsPosNP.name);
  IDSetNumber(&FocusAbsPosNP, nullptr);
  if (FocusRelPosNP.s == IPS_BUSY) {
    FocusRelPosNP.s = IPS_OK;
    IDSetNumber(&FocusRelPosNP, nullptr);
  }
}

void Tarvo16Focuser::ApplyPosition() {
  setFocus_(long(position_) - long(kFocuserSharp));
}

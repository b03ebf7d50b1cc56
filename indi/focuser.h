// The simulated camera's focuser as a second INDI device of the driver,
// "Tarvo16 Focuser", so that focusing can be rehearsed without a telescope.
//
// It exists only while the camera port (CAMERA_PORT of the camera) is the
// simulated camera: a real port has no focuser behind it, so then the device
// defines nothing. Its absolute position is the simulated camera's focus
// shifted onto 0..200000 steps, sharp at 100000; it moves at a stepper
// focuser's speed, the stars widening and shrinking as it goes, and keeps its
// position in its configuration across restarts of the driver.
//
// Everything runs on the driver's event loop; the focus reaches the
// simulated camera under the camera's link lock (Tarvo16Ccd::SetSimFocus).
#pragma once

#include <indifocuser.h>
#include <inditimer.h>

#include <chrono>
#include <cstdint>

#include "sim/sim.h"

class Tarvo16Ccd;

constexpr uint32_t kFocuserTravel = 2 * kSimFocusTravel;  // steps, 0..kFocuserTravel
constexpr uint32_t kFocuserSharp = kSimFocusTravel;       // the position where the stars are sharp
constexpr double kFocuserStepsPerSecond = 1000;           // how fast it moves
constexpr std::chrono::milliseconds kFocuserReportEvery{100};  // position updates while moving

class Tarvo16Focuser : public INDI::Focuser {
 public:
  explicit Tarvo16Focuser(Tarvo16Ccd& camera);

  const char* getDefaultName() override;
  bool initProperties() override;
  void ISGetProperties(const char* dev) override;

  // The camera's port setting changed: the device appears or goes.
  void CameraPortChanged();
  // The camera connected: the simulated camera takes the focuser's position.
  void CameraConnected();

 protected:
  bool Connect() override;
  bool Disconnect() override;
  bool saveConfigItems(FILE* fp) override;

  IPState MoveAbsFocuser(uint32_t targetTicks) override;
  IPState MoveRelFocuser(FocusDirection dir, uint32_t ticks) override;
  bool AbortFocuser() override;
  bool SetFocuserMaxPosition(uint32_t ticks) override;

 private:
  bool Offered() const;  // the camera port is the simulated camera
  void Advance();        // the move's progress up to now; ends it at the target
  void ApplyPosition();  // the position to the simulated camera

  Tarvo16Ccd& camera_;
  bool asked_ = false;    // the server has asked for the properties once
  bool defined_ = false;  // the device's properties are defined
  uint32_t position_ = kFocuserSharp;
  uint32_t moveFrom_ = kFocuserSharp, target_ = kFocuserSharp;
  std::chrono::steady_clock::time_point moveStart_;
  INDI::Timer moveTimer_;
};

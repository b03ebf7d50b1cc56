// The simulated camera's focuser as a second INDI device of the driver,
// "Tarvo16 Focuser", so that focusing can be rehearsed without a telescope.
//
// It exists only while the camera port (CAMERA_PORT of the camera) is the
// simulated camera: a real port has no focuser behind it, so then the device
// defines nothing. Its absolute position is the simulated camera's focus
// shifted onto 0..200000 steps, sharp at 100000; it moves at a stepper
// focuser's speed, the stars widening and shrinking as it goes, and keeps its
// position in its configuration across restarts of the driver. Its
// temperature probe (FOCUS_TEMPERATURE, 0.1 °C) reads the simulated tube,
// which follows the night's air; Ekos refocuses on its changes.
//
// Everything runs on the driver's event loop. The camera device's port
// setting and connections reach the focuser through the camera's events
// (camera_events.h); the focus goes to the simulated camera through the
// function the driver hands the focuser at its start, under the camera's
// link lock (main.cpp wires both). The focuser calls nothing of the camera.
#pragma once

#include <indifocuser.h>
#include <inditimer.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "sim/sim.h"

constexpr uint32_t kFocuserTravel = 2 * kSimFocusTravel;  // steps, 0..kFocuserTravel
constexpr uint32_t kFocuserSharp = kSimFocusTravel;       // the position where the stars are sharp
constexpr double kFocuserStepsPerSecond = 1000;           // how fast it moves
constexpr std::chrono::milliseconds kFocuserReportEvery{100};  // position updates while moving

// Sets the simulated camera's focus, steps from sharp; nothing while the
// simulated camera is not open.
using SimFocusSetter = std::function<void(long steps)>;
// Reads the simulated camera's tube temperature (°C) as a focuser's probe
// does; false while the simulated camera is not open.
using SimTubeReader = std::function<bool(double& celsius)>;
constexpr std::chrono::milliseconds kFocuserTemperatureEvery{1000};  // probe readings

class Tarvo16Focuser : public INDI::Focuser {
 public:
  Tarvo16Focuser(SimFocusSetter setFocus, SimTubeReader readTube);

  const char* getDefaultName() override;
  bool initProperties() override;
  bool updateProperties() override;
  void ISGetProperties(const char* dev) override;

  // The camera's port setting changed: the device appears or goes.
  void CameraPortChanged(const std::string& port);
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
  bool Offered() const;    // the camera port is the simulated camera
  void Advance();          // the move's progress up to now; ends it at the target
  void ApplyPosition();    // the position to the simulated camera
  void ReadTemperature();  // the probe's reading to FOCUS_TEMPERATURE, and the next one due

  SimFocusSetter setFocus_;
  SimTubeReader readTube_;
  std::string cameraPort_;  // the camera's CAMERA_PORT, as it last told it
  bool asked_ = false;      // the server has asked for the properties once
  bool defined_ = false;    // the device's properties are defined
  uint32_t position_ = kFocuserSharp;
  uint32_t moveFrom_ = kFocuserSharp, target_ = kFocuserSharp;
  std::chrono::steady_clock::time_point moveStart_;
  INDI::Timer moveTimer_;
  INDI::Timer temperatureTimer_;
  INumber TemperatureN[1];
  INumberVectorProperty TemperatureNP;  // FOCUS_TEMPERATURE: the tube's, as a probe on it reads
};

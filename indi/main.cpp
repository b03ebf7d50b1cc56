// The driver's devices, the camera and (with the simulated camera) its
// focuser; libindidriver's main runs the event loop and hands every request
// to the device it names. The camera tells the focuser its port setting and
// its connections; the focuser's position reaches the simulated camera
// through the camera's link, and its probe reads the simulated tube there.
#include <string>

#include "indi/focuser.h"
#include "indi/tarvo16_ccd.h"

namespace {

// Made before libindidriver's main runs, the camera first; ended in reverse.
struct Devices {
  Tarvo16Ccd camera;
  Tarvo16Focuser focuser{[this](long steps) { camera.SetSimFocus(steps); },
                         [this](double& celsius) { return camera.SimTube(celsius); }};
  Devices() {
    camera.SetEvents({[this](const std::string& port) { focuser.CameraPortChanged(port); },
                      [this] { focuser.CameraConnected(); }});
  }
};

Devices devices;

}  // namespace

// What the camera device tells the driver's other device, the simulated
// camera's focuser: its port setting, at the start and at each change, and
// each connection. The driver hands the camera this record of callbacks at
// its start (main.cpp); the camera calls it and knows nothing of who hears.
#pragma once

#include <functional>
#include <string>

struct CameraEvents {
  std::function<void(const std::string& port)> portChanged;  // the CAMERA_PORT text now
  std::function<void()> connected;                           // the camera's port is open
};

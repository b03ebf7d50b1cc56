// The port backends, side by side. Each opens from the option text after its
// name in --camera ("888=/dev/parport0" for "ppdev:888=/dev/parport0") and
// hands back the backend to install, or false with a one-line reason. None of
// them installs itself: the registry (ports/registry.cpp) does.
#pragma once

#include <string>

#include "ports/ports.h"

// "none": nothing on any port; takes no options.
void PortNoneOutW(uint16_t address, uint16_t value);
uint8_t PortNoneInB(uint16_t address);
constexpr PortBackend kPortNoneBackend = {"none", PortNoneOutW, PortNoneInB, nullptr};
bool PortOpenNone(const std::string& options, PortBackend& backend, std::string& error);

// "sim": the simulated camera (its options as sim/sim.h reads them), and the
// adapters for the host's camera hooks.
bool PortOpenSim(const std::string& options, PortBackend& backend, std::string& error);
bool PortSimCommand(const std::string& command);  // a script line "camera ..."
void PortSimControl(int what, int amount);        // a window control (kCameraFocus, ...)

// "ppdev": base-address to device map; empty options mean the default map
// 888=/dev/parport0, 632=/dev/parport1, 956=/dev/parport2.
bool PortOpenPpdev(const std::string& options, PortBackend& backend, std::string& error);
// "ioport": direct port I/O; takes no options.
bool PortOpenIoport(const std::string& options, PortBackend& backend, std::string& error);

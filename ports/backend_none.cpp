// The "none" port backend: no device on any port, so every address floats.
#include "ports/backends.h"

void PortNoneOutW(uint16_t, uint16_t) {}

uint8_t PortNoneInB(uint16_t) {
  return 0xFF;
}

bool PortOpenNone(const std::string& options, PortBackend& backend, std::string& error) {
  if (!options.empty()) {
    error = "--camera none takes no options";
    return false;
  }
  backend = kPortNoneBackend;
  return true;
}

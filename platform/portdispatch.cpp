// Printer-port access: PortOutW and PortInB go to the backend that the
// --camera option selected (platform/ports.h); entries left empty behave as
// floating ports.
#include "platform/platform.h"
#include "platform/ports.h"

void PortOutW(uint16_t address, uint16_t value) {
  if (portBackend.outW) portBackend.outW(address, value);
}

uint8_t PortInB(uint16_t address) {
  return portBackend.inB ? portBackend.inB(address) : 0xFF;
}

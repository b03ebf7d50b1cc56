// Printer-port access: PortOutW and PortInB go to the backend that the
// --camera option selected; without one, writes are ignored and reads float.
#include "platform/platform.h"
#include "platform/ports.h"

PortBackend portBackend;

void PortOutW(uint16_t address, uint16_t value) {
  if (portBackend.outw) portBackend.outw(address, value);
}

uint8_t PortInB(uint16_t address) {
  return portBackend.inb ? portBackend.inb(address) : 0xFF;
}

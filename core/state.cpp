// The program-wide state record, the port-index table and the one setter of
// the port base.
#include "core/state.h"

State state;

bool PortBaseFor(int portIndex, int16_t& base) {
  switch (portIndex) {
    case 0:
      base = 956;
      return true;  // LPT0, 3BC hex
    case 1:
      base = 888;
      return true;  // LPT1, 378 hex
    case 2:
      base = 632;
      return true;  // LPT2, 278 hex
    default:
      return false;  // no value: the caller keeps its base
  }
}

void SetPortBase(int16_t base) {
  state.config.portBase = base;
  state.camera.link.portBase = static_cast<uint16_t>(base);
}

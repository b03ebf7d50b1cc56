// Fallback port-backend selection for builds that link no port backends:
// every spec of the simulated camera or "none" leaves all ports floating.
// The real selection (with the simulated camera and the hardware backends)
// replaces this definition when it is linked.
#include <string>

#include "platform/ports.h"

__attribute__((weak)) bool PortSelectBackend(const std::string& spec, std::string& error) {
  if (spec == "none" || spec == "sim" || spec.rfind("sim:", 0) == 0) {
    portBackend = PortBackend{};
    return true;
  }
  error = "no port backend \"" + spec + "\" in this build";
  return false;
}

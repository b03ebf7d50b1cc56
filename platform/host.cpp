// The machine's record and the hooks that the front ends and the port
// registry set: data only, which every service reads and none calls.
#include "platform/host.h"

#include <string>

#include "platform/platform.h"

HostRecord host;
volatile std::sig_atomic_t hostQuitSignal = 0;
bool (*hostCameraCommand)(const std::string& command) = nullptr;
void (*hostCameraControl)(int what, int amount) = nullptr;

// The driver's devices, the camera and (with the simulated camera) its
// focuser; libindidriver's main runs the event loop and hands every request
// to the device it names.
#include <memory>

#include "indi/focuser.h"
#include "indi/tarvo16_ccd.h"

static std::unique_ptr<Tarvo16Ccd> tarvo16Ccd(new Tarvo16Ccd());
static std::unique_ptr<Tarvo16Focuser> tarvo16Focuser(new Tarvo16Focuser(*tarvo16Ccd));

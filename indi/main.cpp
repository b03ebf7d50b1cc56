// The driver's one device; libindidriver's main runs the event loop and
// hands every request to it.
#include <memory>

#include "indi/tarvo16_ccd.h"

static std::unique_ptr<Tarvo16Ccd> tarvo16Ccd(new Tarvo16Ccd());

// Build constants of TRSVGA16.
#include "core/variant.h"

// Fills Variant by position, so values must keep its field order; 240 bar lines end at 17 + 17 *
// 239 = 4080.
const Variant variant = {
    "TRSVGA16",
    "TrSVGA16",
    "TRSVGA16.CFG",
    "Vielen Dank für den Einsatz von TRSVGA16.EXE...",
    false,
    "SVGA256",
    "SVGA256.BGI",
    false,
    16,
    255,
    true,
    240,
    false,
    12,
    15,
    8,
    0,
    0,
    0,
    0,
    "Aufnahme mit der Tarvo16(SC)-Kamera von Qen                     ",
};

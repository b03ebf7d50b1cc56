// Build constants of TARVO16.
#include "core/variant.h"

// Selects the 16-colour paths: LUT indices 0 to 5, not raised to 32, and 241 bar lines from raw 0.
const Variant variant = {
    "TARVO16",
    "Tarvo16 ",
    "TARVO16.CFG",
    "Vielen Dank für den Einsatz von TARVO16.EXE...",
    true,
    nullptr,
    "EGAVGA.BGI",
    false,
    0,
    5,
    false,
    241,
    true,
    15,
    15,
    8,
    0,
    0,
    0,
    0,
    "Aufnahme mit der Tarvo16SC-Kamera von Qen                       ",
};

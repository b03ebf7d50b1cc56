// Build constants of TROAK16.
#include "core/variant.h"

// Sets up a 256-colour build in which LoadGreyPalette fills entries 0..15 from file entries 0, 17,
// .., 255.
const Variant variant = {
    "TROAK16",
    "TrOAK16 ",
    "TROAK16.CFG",
    "Vielen Dank für den Einsatz von TROAK16.EXE...",
    false,
    "OAK",
    "OAK.BGI",
    true,
    16,
    255,
    true,
    240,
    false,
    12,
    7,
    0,
    15,
    7,
    15,
    15,
    "Aufnahme mit der Tarvo16(SC)-Kamera von Qen                     ",
};

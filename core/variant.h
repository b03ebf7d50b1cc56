// The build variant: the constants in which TRSVGA16, TROAK16 and TARVO16
// differ. Each executable links exactly one definition of `variant`
// (variant_trsvga16.cpp, variant_troak16.cpp or variant_tarvo16.cpp); nothing
// is chosen at run time.
#pragma once

struct Variant {
  const char* exeName;             // "TRSVGA16"
  const char* programName;         // CountedString 8, CP437: "TrSVGA16", "TrOAK16 ", "Tarvo16 "
  const char* configFileName;      // "TRSVGA16.CFG"
  const char* farewell;            // UTF-8 farewell line
  bool sixteenColours;             // TARVO16: standard VGA driver, 16 colours
  const char* userDriverName;      // "SVGA256" / "OAK"; nullptr in TARVO16
  const char* driverFile;          // "SVGA256.BGI" / "OAK.BGI" / "EGAVGA.BGI"
  bool greyPaletteLow;             // TROAK16: entries 0..15 of the grey palette from the file
  int lutFrom, lutTo;              // BuildLut colour range: 16, 255 or 0, 5
  bool floor32;                    // LUT values below 32 are drawn as 32
  int valueBarLines;               // 240 or 241
  bool driverPointer;              // the mouse driver draws the pointer (TARVO16)
  int hotKeyColour;                // selector hot-key letter: 12 or 15
  int coolingOnColour;             // "Kühlung ein" text: 15, TROAK16 7
  int coolingOffColour;            // "Kühlung aus" text: 8, TROAK16 0
  int calibrationMenuColour;       // dark/flat menus: 0, TROAK16 15
  int calibrationWarningColour;    // calibration-file warning: 0, TROAK16 7
  int fileDialogColour;            // file-name dialogs, overwrite question: 0, TROAK16 15
  int seriesBoxColour;             // series box: 0, TROAK16 15
  const char* defaultHeaderLine1;  // UTF-8, 64 characters
};

extern const Variant variant;

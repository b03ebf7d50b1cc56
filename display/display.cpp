// Display mapping and palettes: the look-up table from raw samples to colour
// indices, the display limits, the palette files and the colour registers,
// the image window, its "Pix" caption and the value bar with its "Val"
// caption.
#include "display/display.h"

#include "core/core.h"
#include "core/state.h"
#include "core/variant.h"
#include "panels/panels.h"
#include "platform/platform.h"
#include "ui/ui.h"

// The first 16 default colour registers of a VGA; the 256-colour builds keep
// them for the user interface whatever the palette file holds.
const uint8_t fixedColours[16][3] = {
    {0, 0, 0},   {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},  {42, 0, 42},
    {42, 42, 0}, {42, 42, 42}, {0, 0, 21},   {0, 0, 63},   {0, 42, 21}, {0, 42, 63},
    {42, 0, 21}, {42, 0, 63},  {42, 42, 21}, {42, 42, 63},
};

namespace {

constexpr int kPaletteFileBytes = 1031;  // one record of a palette file
constexpr int kPaletteEntryOffset = 7;   // red of entry 0; 4 bytes per entry

// Reads the one 1031-byte record of a palette file. False when the file
// cannot be opened or is shorter than the record.
bool ReadPaletteFile(const std::string& name, uint8_t (&record)[kPaletteFileBytes]) {
  DosFile file;
  if (DosOpenRead(file, name) != 0) return false;
  int result = DosRead(file, record, kPaletteFileBytes);
  DosClose(file);
  return result == 0;
}

// Red, green, blue of entry i of a palette record.
void PaletteEntry(const uint8_t (&record)[kPaletteFileBytes], int i, uint8_t (&rgb)[3]) {
  for (int k = 0; k < 3; k++) rgb[k] = record[kPaletteEntryOffset + 4 * i + k];
}

}  // namespace

// ------------------------------------------------------------- the table --

void BuildLut(int16_t* lut, int min, int max, int from, int to) {
  if (lut == nullptr) return;
  int count = to - from + 1;
  if (count < 0) count = -count;
  int span = max - min + 1;
  if (span < 0) span = -span;
  // Both the step and each quotient are held at six-byte real precision;
  // that puts raw values whose exact quotient is whole mostly one index lower.
  double step = Real6Round(count == 0 ? 0.0 : double(span) / double(count));
  int low = state.display.lutLow < 0 ? 0 : state.display.lutLow;
  int high = state.display.lutHigh > kLutEntries - 1 ? kLutEntries - 1 : state.display.lutHigh;
  for (int i = low; i <= high; i++) {
    if (i < min) {
      lut[i] = int16_t(from);
    } else if (i > max) {
      lut[i] = int16_t(to);
    } else {
      double quotient = Real6Round(double(i - min) / step);
      lut[i] = int16_t(from + int(quotient));
    }
  }
}

void ComputeDisplayRange(bool useImage) {
  DisplayState& d = state.display;
  if (state.config.dynamicScaling && useImage) {
    d.displayMax = 0;
    d.displayMin = 4095;
    int samples = state.config.binningOn ? 320 : kRowSamples;
    for (int r = 1; r <= kImageRows; r++) {
      const int16_t* row = state.image.imageRows[r];
      if (row == nullptr) continue;
      for (int c = 0; c < samples; c++) {
        if (row[c] > d.displayMax) d.displayMax = row[c];
        if (row[c] < d.displayMin) d.displayMin = row[c];
      }
    }
    if (d.displayMin == d.displayMax) d.displayMax = int16_t(d.displayMin + 1);
  } else {
    d.displayMin = 0;
    d.displayMax = 4095;
  }
}

// ------------------------------------------------------------ the window --

int GetSampleColour(int row, int displayColumn) {
  int column = state.display.panColumn + displayColumn - 1;
  if (!state.config.binningOn) column *= 2;
  int sample = 4095;
  const int16_t* samples = state.image.imageRows[row];
  // A column outside the row counts like a sample outside 0..4095.
  if (samples != nullptr && column >= 1 && column <= kRowSamples) sample = samples[column - 1];
  if (sample > 4095 || sample < 0) sample = 4095;
  int k = state.display.displayLut[sample];
  if (variant.floor32 && k < 32) k = 32;
  return k;
}

void DrawImageWindow() {
  if (state.display.displayLut == nullptr) return;
  for (int r = 1; r <= kImageRows; r++) {
    for (int c = 1; c <= 320; c++) PutPixel(310 + c, 150 + r, GetSampleColour(r, c));
  }
}

void DrawPixCaption() {
  SetColor(8);
  for (int y = 450; y <= 460; y++) Line(280, y, 390, y);
  SetColor(15);
  int first = state.display.panColumn;
  OutTextXY(282, 451, "Pix " + FormatInt(first, 3) + ":" + FormatInt(first + 319, 3));
}

void DrawValueBar() {
  HidePointer();
  SetColor(14);
  Rectangle(294, 165, 306, 405);
  Rectangle(293, 164, 307, 406);
  // The 256-colour bar shows raw 17 .. 4080 on 240 lines; the 16-colour bar
  // starts one step earlier, at raw 0, and so has 241 lines.
  int firstRaw = variant.valueBarLines == 241 ? 0 : 17;
  const int16_t* lut = state.display.displayLut;
  for (int k = 1; k <= variant.valueBarLines; k++) {
    int v = firstRaw + 17 * (k - 1);
    int colour = lut != nullptr ? lut[v] : 0;
    if (variant.floor32 && colour < 32) colour = 32;
    for (int x = 295; x <= 305; x++) PutPixel(x, 164 + k, colour);
  }
  SetColor(8);
  for (int y = 465; y <= 475; y++) Line(280, y, 390, y);
  SetColor(15);
  OutTextXY(282, 466,
            "Val " + FormatInt(state.display.displayMin, 4) + ":" +
                FormatInt(state.display.displayMax, 4));
  DrawScalingField();
  ShowPointer();
}

// -------------------------------------------------------------- palettes --

void SetDacBlock(const uint8_t table[256][3]) {
  if (variant.sixteenColours) return;  // the 16-colour mode has no DAC block
  VideoSetDacBlock(0, 256, &table[0][0]);
}

void LoadPalette(const std::string& name, bool& ok) {
  uint8_t record[kPaletteFileBytes];
  if (!ReadPaletteFile(name, record)) {
    ok = false;
    return;
  }
  DisplayState& d = state.display;
  if (variant.sixteenColours) {
    // Colours 0..5 from the entries 0, 51, .., 255; 6..15 keep the defaults.
    for (int i = 0; i <= 5; i++) {
      PaletteEntry(record, 51 * i, d.colourTable[i]);
      SetRGBPalette(i, d.colourTable[i][0], d.colourTable[i][1], d.colourTable[i][2]);
    }
    ok = true;
    return;
  }
  for (int i = 16; i <= 255; i++) PaletteEntry(record, i, d.colourTable[i]);
  for (int i = 0; i <= 15; i++) {
    for (int k = 0; k < 3; k++) d.colourTable[i][k] = fixedColours[i][k];
  }
  SetDacBlock(d.colourTable);
  ok = true;
}

void LoadGreyPalette() {
  if (variant.sixteenColours) return;
  uint8_t record[kPaletteFileBytes];
  // A missing or short grey palette is skipped without a word.
  if (!ReadPaletteFile("256GRAYS.PAL", record)) return;
  DisplayState& d = state.display;
  for (int i = 0; i <= 15; i++) {
    if (variant.greyPaletteLow) {
      PaletteEntry(record, 17 * i, d.colourTable[i]);
    } else {
      for (int k = 0; k < 3; k++) d.colourTable[i][k] = fixedColours[i][k];
    }
  }
  // Entries 16..255 go out as they stand.
  SetDacBlock(d.colourTable);
}

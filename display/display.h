// Image display: LUT, palettes, image window, value bar, zoom.
#pragma once

#include <cstdint>
#include <string>

void BuildLut(int16_t* lut, int min, int max, int from, int to);
void ComputeDisplayRange(bool useImage);
void DrawImageWindow();
void DrawPixCaption();
void DrawValueBar();
void LoadPalette(const std::string& name, bool& ok);
void LoadGreyPalette();
void SetDacBlock(const uint8_t table[256][3]);
extern const uint8_t fixedColours[16][3];
void ToggleZoom();
// The zoomed view of the image window from zoomColumnOffset and
// zoomRowOffset, in 2 x 2 blocks over colour 8; returns the last display
// column shown. The caller hides the pointer.
int DrawZoomedView();
// Colour index of display column displayColumn (1..) of image row row
// (1..290), as the image window and the zoomed view draw it: the sample
// through the DisplayLut, samples outside 0..4095 as 4095, and in the
// 256-colour builds indices below 32 raised to 32.
int GetSampleColour(int row, int displayColumn);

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

// Screenshots of a session (the script's "shot", --shot at the end).
#pragma once

#include <string>

// Writes the framebuffer as an 8-bit palette PNG (pixel values = colour
// indices, palette = HostPalette scaled to 8 bits); false when it cannot.
bool HostWriteScreenshot(const std::string& path);

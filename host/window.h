// The SDL2 window, the front end of a session that shows the machine to a
// person (every session that is not --headless).
#pragma once

#include <cstdint>
#include <vector>

// Makes the window the session's front end: sets the services' front-end
// hooks (platform/host.h). The window itself opens when the program enters
// graphics mode.
void WindowAttach();
// Closes the window and the sound device; the session's end.
void WindowClose();
// For tests: presents the framebuffer now and reads the window's picture
// back at 640 x 480 (one pixel per framebuffer pixel), 3 bytes RGB each.
bool WindowReadBack(std::vector<uint8_t>& rgb);
uint32_t WindowId();  // SDL window id, 0 when none is open

// The program's ground shared by every subsystem: number formatting and conversion
// of typed text, the beep, and the heap-shortage stop.
#pragma once

#include <cstdint>
#include <string>

// x written with a minimum width and a number of decimals, right-aligned
// (Pascal's Str(x:width:decimals)).
std::string FormatReal(double x, int width, int decimals);
// n right-aligned in width characters.
std::string FormatInt(long n, int width);
// Conversions of typed text: false when the text is not a valid number.
bool ParseReal(const std::string& text, double& value);
bool ParseInt(const std::string& text, long& value);

void Beep();  // 440 Hz for 20 ms

// The heap-shortage text in text mode, then the end with exit code 0. A
// negative needed leaves out the line with the needed and free amounts;
// restartName is the program the tip says to start again.
[[noreturn]] void StopForHeapShortage(char subCode, long needed, const char* restartName);
[[noreturn]] void HeapShortageStop(char subCode, uint16_t needed);

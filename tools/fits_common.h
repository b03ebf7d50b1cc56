// Pieces shared by the tarvo2fits sources: the flag bits of the image
// header and printf-style formatting into a string.
#pragma once

#include <string>

constexpr int kFlagDark = 16;     // dark-frame correction on when saved
constexpr int kFlagFlat = 32;     // flat-field correction on when saved
constexpr int kFlagBinning = 64;  // binning on when saved

std::string FitsPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

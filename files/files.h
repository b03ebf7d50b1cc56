// Files: the image file, the configuration file, calibration-file reading.
#pragma once

#include <cstdint>

#include "astro/astro.h"
#include "platform/platform.h"
#include "shell/types.h"

constexpr int kImageHeaderBytes = 512;
constexpr int kConfigBytes = 607;

// ---- image file
void SaveImage(CountedString<12>& name);
void AskImageFileName(CountedString<12>& name);
void WriteImageFile(const CountedString<12>& name);
void FillImageHeader(const ClockReading& reading, int16_t imageNumber, int16_t imageTotal);
void WriteImageRows(DosFile& file);  // header buffer and the 290 rows

// ---- configuration file
void ReadConfig();
void WriteConfig();
void ShowWriteProtectBox();
void SetDefaultConfig();  // the defaults with the build's header lines

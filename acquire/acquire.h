// Image acquisition: exposure, readout and correction, calibration frames,
// focus mode, series recording.
#pragma once

#include <cstdint>
#include <string>

enum class CalibrationKind { DarkFrame, FlatField };

void ExposeImage();
void ShowCalibrationWarning(CalibrationKind kind, int warningCase);
void DrawStepBox(int y0, const std::string& cp437, int colour, bool shadow);
void CalibrationMenu(CalibrationKind kind);
void CaptureCalibrationExposure(int16_t imageNumber);
void FocusMode();
void RecordSeries();

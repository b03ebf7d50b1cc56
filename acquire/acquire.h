// Image acquisition: exposure, readout and correction, calibration frames,
// focus mode, series recording, and saving the picture.
#pragma once

#include <cstdint>
#include <string>

#include "core/types.h"

enum class CalibrationKind { DarkFrame, FlatField };

void ExposeImage();
void ShowCalibrationWarning(CalibrationKind kind, int warningCase);
void DrawStepBox(int y0, const std::string& cp437, int colour, bool shadow);
// After the exposure: "Belichten" plain, "Übertragen" highlighted, with the
// clock panel served around it; the pointer stays hidden for the readout.
void MarkTransferStep();
// Before the display: "Übertragen" plain, "Anzeigen" highlighted.
void MarkDisplayStep();
void CalibrationMenu(CalibrationKind kind);
void CaptureCalibrationExposure(int16_t imageNumber);
void FocusMode();
void RecordSeries();

// ---- saving the picture
// The "Speichern" command: the file-name dialog, then WriteImageFile. name
// holds the name typed, whether or not a file was written.
void SaveImage(CountedString<12>& name);
// The same dialog for naming an existing file; the file system is left alone.
void AskImageFileName(CountedString<12>& name);
// Writes the current picture to the data directory, asking first when the
// file exists; before the first picture only a beep.
void WriteImageFile(const CountedString<12>& name);

// ---- pieces shared by the exposure, the calibration capture and the series

// Top y of the three step boxes at the left of the screen.
constexpr int kStepBoxExpose = 190;
constexpr int kStepBoxTransfer = 210;
constexpr int kStepBoxDisplay = 230;

// The step box face and shadow, and its text, drawn separately so that the
// clock panel can be refreshed in between.
void DrawStepBoxFace(int y0, int colour, bool shadow);
void DrawStepBoxText(int y0, const std::string& cp437);
// Samples per image row: 320 with binning, 712 without.
int SamplesPerRow();
// Reads the clock into clockHours and clockMjd.
void ReadAcquireClock();
// True once the clock reading clockMjd has reached endMjd. The clock is read in
// whole seconds, so a difference far below one second is rounding, not time.
bool TimeReached(double endMjd, double nowMjd);
// Inside a timed wait: refreshes the clock panel once the clock reading
// clockMjd has moved on from panelMjd (a new second), with the pointer shown
// around it and hidden again after, and remembers the reading in panelMjd.
void RefreshClockPanelOnTick(double& panelMjd);
// Seconds left until exposureEndMjd at the last clock reading, never below 0.
double RemainingSeconds();
// The timed exposure wait with the countdown at (10, 160) and the progress
// bar. shown is the text on the screen when the wait starts; returns the text
// on the screen when it ends. readKeys: ESC ends the wait, other keys are
// consumed; otherwise keys stay waiting.
std::string WaitForExposureEnd(std::string shown, bool readKeys);
// A calibration exposure combined with the picture so far: the running mean
// (old + new) div 2, in which the latest exposure weighs most.
inline int16_t CombineSamples(int16_t old, uint16_t v) {
  return static_cast<int16_t>((old + v) / 2);
}
// The readout of lines -4..289; the first four lines are read and dropped.
// combine: each sample becomes (old + new) div 2 instead of the new value.
void ReadOutImage(bool combine);
// Display range, LUT, value bar, image window and caption for a new picture,
// then the display step box back to plain.
void DisplayNewImage();

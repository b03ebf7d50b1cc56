// Image acquisition: exposure, readout and correction, calibration frames,
// focus mode, series recording, and saving the picture.
#pragma once

#include <cstdint>
#include <string>

#include "core/types.h"
#include "platform/platform.h"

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
// One exposure of a calibration capture, after a status exchange; false when
// it took none because the camera did not answer its reset or was lost on
// the way.
bool CaptureCalibrationExposure(int16_t imageNumber);
void FocusMode();
void RecordSeries();

// ---- saving the picture
// The "Speichern" command: the file-name dialog, then WriteImageFile. name
// holds the name typed, whether or not a file was written. Returns what
// WriteImageFile returns.
int SaveImage(CountedString<12>& name);
// The same dialog for naming an existing file; the file system is left alone.
void AskImageFileName(CountedString<12>& name);
// Writes the current picture to the data directory, asking first when the
// file exists; before the first picture only a beep. Returns 0 (written,
// cancelled or beeped), or the DOS code of a file that could not be created,
// written or closed, after its box: no file of the new picture is left, the
// old one of that name stays, and the picture stays in the buffer.
int WriteImageFile(const CountedString<12>& name);
// The part of saving a picture file that failed.
enum class SaveStep { kCreate, kWrite, kClose };
// The warning box of a picture file that could not be saved: what failed,
// the file name and the DOS code, with a beep; closed by a key or a click.
void ShowSaveFailedBox(SaveStep step, const std::string& name, int code);
// Writes the filled header and the rows into a created file and closes it.
// Returns 0, or the DOS code with the step that failed; a failed file is
// dropped whole.
int WriteAndCloseImageFile(DosFile& file, SaveStep& failed);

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
// Reads the clock into clockHours and clockMjd, which hold it in whole
// seconds for the countdowns, the progress bar and the series pause.
void ReadAcquireClock();
// An exposure is timed on the host's monotonic millisecond clock (the
// virtual clock in headless runs), HostMillis, read right before command 2
// is sent; command 3 is sent as soon as that clock has reached the moment
// this returns: the start plus the integration time (none when it is not
// above 0). The two commands take the same time to reach the camera, so the
// camera sees the integration time from whatever moment it starts.
uint64_t ExposureEndMs(uint64_t startMs);
// Waits until the host clock reaches endMs, polling the keyboard; the last
// milliseconds without the idle sleeps of a wait, so the end is met to the
// millisecond. readKeys: ESC ends the wait at once (false is returned) and
// other keys are consumed; otherwise keys stay waiting.
bool AwaitExposureEnd(uint64_t endMs, bool readKeys);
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
// bar, both from the whole-second clock; it ends when the host clock reaches
// endMs (ExposureEndMs). shown is the text on the screen when the wait
// starts; returns the text on the screen when it ends. readKeys: ESC ends
// the wait, other keys are consumed; otherwise keys stay waiting.
std::string WaitForExposureEnd(std::string shown, bool readKeys, uint64_t endMs);
// A calibration exposure combined with the picture so far: the running mean
// (old + new) div 2, in which the latest exposure weighs most.
inline int16_t CombineSamples(int16_t old, uint16_t v) {
  return static_cast<int16_t>((old + v) / 2);
}
// The readout of lines -4..289; the first four lines are read and dropped.
// combine: each sample becomes (old + new) div 2 instead of the new value.
// False when the camera was lost: the readout stopped after that line, and
// the rows already read hold the new samples.
bool ReadOutImage(bool combine);
// The end of an exposure whose camera was found lost, with the pointer
// hidden: the lit step box back to plain, the pointer shown, and the
// program's answer to the loss (NoticeCameraLost). readoutBegun: the buffer
// holds part of a readout, so it counts as no picture (imageShown false).
void EndLostExposure(int stepBoxY, const char* stepText, bool readoutBegun);
// Display range, LUT, value bar, image window and caption for a new picture,
// then the display step box back to plain.
void DisplayNewImage();

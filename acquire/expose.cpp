// The exposure pipeline: camera reset, calibration-file checks, the timed
// exposure with countdown and progress bar, the readout of 294 lines, dark
// subtraction, flat-field correction and the display of the new picture.
// Also the step boxes and the calibration-file warning, and the pieces that
// the calibration capture and the series share with the exposure.
//
// Contents
//   step boxes and small shared pieces
//   calibration files: header check and row reading
//   timed wait and readout
//   ExposeImage
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "acquire/acquire.h"
#include "astro/astro.h"
#include "camera/camera.h"
#include "core/core.h"
#include "core/state.h"
#include "core/variant.h"
#include "display/display.h"
#include "panels/panels.h"
#include "platform/platform.h"
#include "ui/ui.h"

static_assert(std::endian::native == std::endian::little,
              "calibration rows are read straight into floats");

// =================================================== step boxes, shared pieces

void DrawStepBoxFace(int y0, int colour, bool shadow) {
  SetColor(colour);
  for (int y = y0; y <= y0 + 10; ++y) Line(10, y, 100, y);
  if (shadow) {
    SetColor(0);
    Line(11, y0 + 11, 101, y0 + 11);
    Line(12, y0 + 12, 102, y0 + 12);
    Line(101, y0 + 1, 101, y0 + 11);
    Line(102, y0 + 2, 102, y0 + 12);
  }
}

void DrawStepBoxText(int y0, const std::string& cp437) {
  SetColor(0);
  OutTextXY(13, y0 + 1, cp437);
}

void DrawStepBox(int y0, const std::string& cp437, int colour, bool shadow) {
  DrawStepBoxFace(y0, colour, shadow);
  DrawStepBoxText(y0, cp437);
}

void MarkTransferStep() {
  ShowPointer();
  UpdateClockPanel();
  HidePointer();
  DrawStepBox(kStepBoxExpose, Cp("Belichten"), 7, false);
  DrawStepBox(kStepBoxTransfer, Cp("Übertragen"), 14, true);
  ShowPointer();
  UpdateClockPanel();
  HidePointer();
}

void MarkDisplayStep() {
  HidePointer();
  DrawStepBox(kStepBoxTransfer, Cp("Übertragen"), 7, false);
  DrawStepBox(kStepBoxDisplay, Cp("Anzeigen"), 14, true);
  ShowPointer();
  UpdateClockPanel();
}

int SamplesPerRow() {
  return state.config.binningOn ? 320 : 712;
}

void ReadAcquireClock() {
  const ClockReading r = ReadClock();
  AcquireState& a = state.acquire;
  a.clockHours = r.hour + r.minute / 60.0 + r.second / 3600.0;
  a.clockMjd = ModifiedJulianDate(static_cast<int16_t>(r.day), static_cast<int16_t>(r.month),
                                  static_cast<int16_t>(r.year), a.clockHours);
}

uint64_t ExposureEndMs(uint64_t startMs) {
  const double seconds = state.config.integrationTime;
  if (!(seconds > 0)) return startMs;
  // A configuration file may hold any real: beyond some 30,000 years the
  // exposure lasts until Esc.
  const double ms = std::min(std::round(seconds * 1000.0), 1e15);
  return startMs + static_cast<uint64_t>(ms);
}

// The last stretch of an exposure, polled without the idle sleeps of a wait:
// longer than one pass of the countdown loop can sleep in its polls (three
// polls of at most 5 ms) and draw, so the end is never overslept.
constexpr uint64_t kExposureFinalMs = 25;

// Polls the keyboard until the host clock reaches endMs; false when ESC
// (read only with readKeys) ended it.
static bool PollKeysUntil(uint64_t endMs, bool readKeys) {
  while (HostMillis() < endMs) {
    if (KeyPressed() && readKeys && ReadKey() == 27) return false;
  }
  return true;
}

bool AwaitExposureEnd(uint64_t endMs, bool readKeys) {
  {
    WaitScope waiting;
    if (!PollKeysUntil(endMs > kExposureFinalMs ? endMs - kExposureFinalMs : 0, readKeys))
      return false;
  }
  return PollKeysUntil(endMs, readKeys);
}

// About 22 ms in days. Dates are held as six-byte reals, whose step near the
// present Modified Julian Dates is 2^-24 days (5 ms); two dates of the same
// moment reached along different roundings differ by a step or two. The
// clock is read in whole seconds, so nothing shorter than this is real time.
constexpr double kMjdTolerance = 2.5e-7;

bool TimeReached(double endMjd, double nowMjd) {
  return nowMjd >= endMjd - kMjdTolerance;
}

void RefreshClockPanelOnTick(double& panelMjd) {
  if (state.acquire.clockMjd == panelMjd) return;
  panelMjd = state.acquire.clockMjd;
  ShowPointer();
  UpdateClockPanel();
  HidePointer();
}

double RemainingSeconds() {
  double remaining = (state.acquire.exposureEndMjd - state.acquire.clockMjd) * 86400.0;
  return remaining < 0 ? 0 : remaining;
}

// ================================================================ warning box

void ShowCalibrationWarning(CalibrationKind kind, int warningCase) {
  bool dark = kind == CalibrationKind::DarkFrame;
  const char* text = warningCase == 1   ? "konnte nicht gefunden werden"
                     : warningCase == 2 ? "wurde ohne Pixelbinning erzeugt"
                                        : "wurde mit Pixelbinning erzeugt";
  ShowWarningBox(
      dark ? 'B' : 'C', variant.calibrationWarningColour,
      {Cp(dark ? "Die Dark-Frame-Datei" : "Die Flat-Field-Datei"),
       dark ? state.config.darkFrameFile.Str() : state.config.flatFieldFile.Str(), Cp(text)},
      WarningBeep::kBeforePrompt);
}

// ======================================================== calibration files
//
// A calibration file is an image file: a 512-byte header whose first field is
// the samples per row, then 290 rows of floats, each a sample / 4096. The rows
// are read with the current samples per row, one row at a time.
//
// A file may be shorter than its header and rows. Header bytes that are not in
// the file read as 0; a row is used only as far as it holds whole floats, and
// a sample without a float of its own is left as it is (for the flat field it
// also does not count towards the mean). A float that is not a number corrects
// nothing either. Such a file therefore never stops the program; it corrects
// what it has data for.

static std::string CalibrationPath(CalibrationKind kind) {
  const ConfigRecord& c = state.config;
  return state.shell.workDirectory.Str() +
         (kind == CalibrationKind::DarkFrame ? c.darkFrameFile.Str() : c.flatFieldFile.Str());
}

// Opens the file and reads its header into calibrationHeader; false when the
// file cannot be opened.
static bool OpenCalibrationFile(CalibrationKind kind) {
  DosFile& file = state.acquire.dataFile;
  if (DosOpenRead(file, CalibrationPath(kind)) != 0) return false;
  uint32_t got = 0;
  uint8_t* header = state.acquire.calibrationHeader;
  if (DosRead(file, header, 512, &got) != 0) std::memset(header + got, 0, 512 - got);
  return true;
}

static void CloseCalibrationFile() {
  DosClose(state.acquire.dataFile);
}

// The samples-per-row field of calibrationHeader, a signed 32-bit number.
static int32_t CalibrationSamplesPerRow() {
  const uint8_t* h = state.acquire.calibrationHeader;
  return static_cast<int32_t>(static_cast<uint32_t>(h[0]) | static_cast<uint32_t>(h[1]) << 8 |
                              static_cast<uint32_t>(h[2]) << 16 |
                              static_cast<uint32_t>(h[3]) << 24);
}

// Checks a calibration file before the exposure. On success the file stays
// open after its header; otherwise the warning has been shown and the file is
// closed.
static bool CheckCalibrationFile(CalibrationKind kind) {
  if (!OpenCalibrationFile(kind)) {
    ShowCalibrationWarning(kind, 1);
    return false;
  }
  int32_t perRow = CalibrationSamplesPerRow();
  int warningCase = 0;
  if (state.config.binningOn && perRow > 320) warningCase = 2;
  if (!state.config.binningOn && perRow < 712) warningCase = 3;
  if (warningCase != 0) {
    ShowCalibrationWarning(kind, warningCase);
    CloseCalibrationFile();
    return false;
  }
  return true;
}

// Reads the next row into calibrationRow; returns how many whole floats of it
// the file held (n, or fewer at the end of a short file).
static int ReadCalibrationRow(int n) {
  uint32_t got = 0;
  if (DosRead(state.acquire.dataFile, state.acquire.calibrationRow, 4u * n, &got) == 0) return n;
  return static_cast<int>(got / 4);
}

// Trunc(f * scale) as the 32-bit integer it must fit; false for a float that
// is not a number.
static bool ScaledValue(float f, double scale, int64_t& value) {
  if (std::isnan(f)) return false;
  double v = static_cast<double>(f) * scale;
  if (v > 2147483647.0) v = 2147483647.0;
  if (v < -2147483648.0) v = -2147483648.0;
  value = static_cast<int64_t>(std::trunc(v));
  return true;
}

static int16_t ClampSample(int64_t s) {
  return static_cast<int16_t>(s < 0 ? 0 : (s > 4095 ? 4095 : s));
}

// Dark subtraction from the open dark-frame file, row by row.
static void SubtractDarkFrame() {
  int n = SamplesPerRow();
  for (int r = 1; r <= kImageRows; ++r) {
    int have = ReadCalibrationRow(n);
    int16_t* row = state.image.imageRows[r];
    for (int c = 0; c < have; ++c) {
      int64_t d;
      if (ScaledValue(state.acquire.calibrationRow[c], 4096.0, d)) row[c] = ClampSample(row[c] - d);
    }
  }
}

// The flat field's mean level: the mean of Trunc(f * 4095) over every float of
// the open file, count and sum held as reals. 0 when the file has no rows.
static int16_t FlatFieldMean() {
  int n = SamplesPerRow();
  double count = 0, sum = 0;
  for (int r = 1; r <= kImageRows; ++r) {
    int have = ReadCalibrationRow(n);
    for (int c = 0; c < have; ++c) {
      int64_t v;
      if (!ScaledValue(state.acquire.calibrationRow[c], 4095.0, v)) continue;
      count = count + 1;
      sum = Real6Round(sum + static_cast<double>(v));
    }
  }
  if (count == 0) return 0;
  double mean = std::trunc(Real6Round(sum / count));
  if (mean > 32767) mean = 32767;
  if (mean < -32768) mean = -32768;
  return static_cast<int16_t>(mean);
}

// The additive flat-field correction: s + mean - Trunc(f * 4096).
static void ApplyFlatField(int16_t mean) {
  int n = SamplesPerRow();
  for (int r = 1; r <= kImageRows; ++r) {
    int have = ReadCalibrationRow(n);
    int16_t* row = state.image.imageRows[r];
    for (int c = 0; c < have; ++c) {
      int64_t f;
      if (ScaledValue(state.acquire.calibrationRow[c], 4096.0, f))
        row[c] = ClampSample(row[c] + mean - f);
    }
  }
}

// ==================================================== timed wait and readout

std::string WaitForExposureEnd(std::string shown, bool readKeys, uint64_t endMs) {
  AcquireState& a = state.acquire;
  double total = state.config.integrationTime;
  double panelMjd = a.clockMjd;  // the clock reading the panel was last refreshed for
  {
    WaitScope waiting;
    do {
      ReadAcquireClock();
      RefreshClockPanelOnTick(panelMjd);
      double remaining = RemainingSeconds();
      // Without an integration time there is nothing to wait for: the bar is
      // complete at once.
      double progress = total > 0 ? (total - remaining) * 89.0 / total : 89.0;
      if (progress < 0) progress = 0;
      if (progress > 89) progress = 89;
      std::string text = FormatReal(remaining, 7, 1);
      if (text != shown) {
        SetColor(1);
        int right = 11 + static_cast<int>(std::trunc(progress));
        for (int y = 141; y <= 149; ++y) Line(11, y, right, y);
        OutTextXY(10, 160, shown);
        SetColor(14);
        OutTextXY(10, 160, text);
        shown = text;
      }
      if (readKeys && KeyPressed() && ReadKey() == 27) {
        a.clockMjd = a.exposureEndMjd;
        return shown;
      }
    } while (HostMillis() + kExposureFinalMs < endMs);
  }
  // The countdown's last text stays for these few milliseconds.
  if (!PollKeysUntil(endMs, readKeys)) a.clockMjd = a.exposureEndMjd;
  return shown;
}

bool ReadOutImage(bool combine) {
  const int samples = SamplesPerRow();
  CameraLink& link = state.camera.link;
  int16_t** rows = state.image.imageRows;
  uint16_t read[kRowSamples];
  for (int line = -4; line <= 289; ++line) {
    CameraReadLine(link, samples, line < 0 ? nullptr : read);
    if (CameraLost(link)) return false;
    if (line < 0) continue;
    int16_t* row = rows[line + 1];
    for (int s = 0; s < samples; ++s) {
      row[s] = combine ? CombineSamples(row[s], read[s]) : static_cast<int16_t>(read[s]);
    }
  }
  return true;
}

void EndLostExposure(int stepBoxY, const char* stepText, bool readoutBegun) {
  DrawStepBox(stepBoxY, Cp(stepText), 7, false);
  if (readoutBegun) state.shell.imageShown = false;
  ShowPointer();
  NoticeCameraLost();
}

void DisplayNewImage() {
  DisplayState& d = state.display;
  ComputeDisplayRange(true);
  BuildLut(d.displayLut, d.displayMin, d.displayMax, variant.lutFrom, variant.lutTo);
  DrawValueBar();
  d.panColumn = 1;
  HidePointer();
  DrawImageWindow();
  DrawPixCaption();
  state.shell.imageShown = true;
  DrawStepBox(kStepBoxDisplay, Cp("Anzeigen"), 7, false);
  ShowPointer();
}

// ================================================================ ExposeImage

void ExposeImage() {
  ConfigRecord& c = state.config;
  AcquireState& a = state.acquire;

  ResetCamera();
  if (!state.camera.link.connected) {
    Beep();
    return;
  }

  // The flat field is only checked here and opened again for its passes; the
  // dark frame stays open after its header for the subtraction.
  if (c.flatFieldOn) {
    if (!CheckCalibrationFile(CalibrationKind::FlatField)) return;
    CloseCalibrationFile();
  }
  if (c.darkFrameOn && !CheckCalibrationFile(CalibrationKind::DarkFrame)) return;

  UpdateClockPanel();
  HidePointer();
  SetTextStyle(0, 0, 1);
  DrawStepBoxFace(kStepBoxExpose, 14, true);
  UpdateClockPanel();
  DrawStepBoxText(kStepBoxExpose, Cp("Belichten"));

  ReadAcquireClock();
  a.exposureEndMjd = a.clockMjd + c.integrationTime / 86400.0;
  double remaining = (a.exposureEndMjd - a.clockMjd) * 86400.0;
  std::string shown = FormatReal(remaining, 7, c.integrationTime < 1 ? 3 : 1);

  // A camera lost in a command or in the readout ends the exposure there; the
  // dark frame, open for the subtraction, is closed again.
  const uint64_t endMs = ExposureEndMs(HostMillis());
  CameraStartExposure(state.camera.link);
  if (CameraLost(state.camera.link)) {
    if (c.darkFrameOn) CloseCalibrationFile();
    EndLostExposure(kStepBoxExpose, "Belichten", false);
    return;
  }

  SetColor(14);
  OutTextXY(10, 160, shown);
  for (int y = 140; y <= 150; ++y) Line(10, y, 100, y);

  shown = WaitForExposureEnd(shown, true, endMs);

  CameraEndExposure(state.camera.link);
  SetColor(1);
  OutTextXY(10, 160, shown);
  for (int y = 140; y <= 150; ++y) Line(10, y, 100, y);
  if (CameraLost(state.camera.link)) {
    if (c.darkFrameOn) CloseCalibrationFile();
    EndLostExposure(kStepBoxExpose, "Belichten", false);
    return;
  }
  MarkTransferStep();

  if (!ReadOutImage(false)) {
    if (c.darkFrameOn) CloseCalibrationFile();
    EndLostExposure(kStepBoxTransfer, "Übertragen", true);
    return;
  }
  ShowPointer();
  UpdateClockPanel();

  if (c.darkFrameOn) {
    HidePointer();
    DrawStepBox(kStepBoxTransfer, Cp("Dunkelstrom"), 14, false);
    SubtractDarkFrame();
    CloseCalibrationFile();
    ShowPointer();
  }

  UpdateClockPanel();

  if (c.flatFieldOn) {
    HidePointer();
    DrawStepBox(kStepBoxTransfer, Cp("Flat Field"), 14, false);
    ShowPointer();
    if (!OpenCalibrationFile(CalibrationKind::FlatField)) {
      ShowCalibrationWarning(CalibrationKind::FlatField, 1);
      return;
    }
    int16_t mean = FlatFieldMean();
    CloseCalibrationFile();
    if (!OpenCalibrationFile(CalibrationKind::FlatField)) {
      ShowCalibrationWarning(CalibrationKind::FlatField, 1);
      return;
    }
    ApplyFlatField(mean);
    CloseCalibrationFile();
  }

  UpdateClockPanel();
  MarkDisplayStep();
  DisplayNewImage();
}

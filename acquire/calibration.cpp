// Calibration frames: the dark-frame and flat-field menus ((e)in, (a)us,
// (n)eu) and the capture that combines 1 to 20 uncorrected exposures into a
// running mean in the image buffer, which is then saved as the new file.
#include "acquire/acquire.h"
#include "camera/camera.h"
#include "core/core.h"
#include "core/state.h"
#include "core/variant.h"
#include "files/files.h"
#include "panels/panels.h"
#include "platform/platform.h"
#include "ui/ui.h"

// The texts and settings in which the two menus differ.
struct CalibrationTexts {
  const char* prompt;
  const char* heading;
  struct Line {
    int y;
    const char* text;
  } lines[4];
  int lineCount;
};

static const CalibrationTexts kDarkTexts = {
    "Dark Frame (e)in/(a)us/(n)eu",
    "Dark Frame erzeugen",
    {{360, "Bitte die Kameraöffnung"}, {370, "jetzt schließen!"}, {0, ""}, {0, ""}},
    2};

static const CalibrationTexts kFlatTexts = {"Flat Field (e)in/(a)us/(n)eu",
                                            "Flat Field erzeugen",
                                            {{320, "Die Kamera bitte"},
                                             {330, "auf eine gleich-"},
                                             {340, "mäßig beleuchtete"},
                                             {350, "helle Fläche richten."}},
                                            4};

static void FillRows(int x1, int x2, int y1, int y2, int colour) {
  SetColor(colour);
  for (int y = y1; y <= y2; ++y) Line(x1, y, x2, y);
}

static uint8_t UpperCase(uint8_t k) {
  return (k >= 'a' && k <= 'z') ? k - 32 : k;
}

// Asks for the number of exposures until a whole number 1..20 is typed.
static int AskExposureCount() {
  SetColor(variant.calibrationMenuColour);
  OutTextXY(55, 305, Cp("Anzahl Aufnahmen [1..20]"));
  for (;;) {
    std::string text;
    InputField(text, 'N', 55, 315, 2, 4);
    long count = 0;
    if (ParseInt(text, count) && count >= 1 && count <= 20) return static_cast<int>(count);
    Beep();
  }
}

void CalibrationMenu(CalibrationKind kind) {
  bool dark = kind == CalibrationKind::DarkFrame;
  const CalibrationTexts& t = dark ? kDarkTexts : kFlatTexts;
  ConfigRecord& c = state.config;
  bool& on = dark ? c.darkFrameOn : c.flatFieldOn;
  CountedString<12>& file = dark ? c.darkFrameFile : c.flatFieldFile;
  int textColour = variant.calibrationMenuColour;

  ResetCamera();
  if (!state.camera.link.connected) {
    Beep();
    return;
  }

  HidePointer();
  BoxSave box = OpenBox(50, 300, 252, 102, 'M');
  FillRows(50, 250, 300, 399, 4);
  SetColor(textColour);

  uint8_t choice;
  do {
    OutTextXY(52, 310, Cp(t.prompt));
    choice = UpperCase(ReadKey());
  } while (choice != 'E' && choice != 'A' && choice != 'N');

  FillRows(50, 300, 300, 399, 4);
  SetColor(textColour);

  if (choice == 'E') {
    AskImageFileName(state.shell.fileName);
    file = state.shell.fileName;
    if (!file.Empty()) on = true;
  } else if (choice == 'A') {
    file = CountedString<12>();
    on = false;
  } else {
    int count = AskExposureCount();

    FillRows(50, 300, 300, 399, 4);
    SetColor(textColour);
    OutTextXY(55, 305, Cp(t.heading));
    for (int i = 0; i < t.lineCount; ++i) OutTextXY(55, t.lines[i].y, Cp(t.lines[i].text));
    OutTextXY(55, 390, Cp("Weiter mit bel. Taste..."));

    ShowPointer();
    WaitForKeyOrClick();
    ConsumeKeystroke();
    HidePointer();

    for (int r = 1; r <= kImageRows; ++r)
      for (int s = 0; s < kRowSamples; ++s) state.image.imageRows[r][s] = 0;

    bool captured = true;
    for (int j = 1; j <= count && captured; ++j) {
      FillRows(52, 300, 300, 399, 4);
      SetColor(textColour);
      OutTextXY(55, 305, Cp("Erstelle Bild ") + FormatInt(j, 2) + Cp(" ..."));
      captured = CaptureCalibrationExposure(static_cast<int16_t>(j));
    }

    CloseBox(50, 300, 252, 102, box, 'M');
    ShowPointer();
    // Without a camera the mean is not made of every exposure: no file is
    // written and the setting stays as it was.
    if (!captured) return;

    // Switched on before saving, so that the new file's flags record its kind.
    // A file that could not be saved leaves the setting as it was.
    const bool wasOn = on;
    on = true;
    if (SaveImage(state.shell.fileName) != 0) {
      on = wasOn;
    } else {
      file = state.shell.fileName;
    }
    DrawCalibrationIndicators();
    return;
  }

  DrawCalibrationIndicators();
  CloseBox(50, 300, 252, 102, box, 'M');
  ShowPointer();
}

bool CaptureCalibrationExposure(int16_t imageNumber) {
  ConfigRecord& c = state.config;
  AcquireState& a = state.acquire;

  // The status exchange of the main loop before every exposure: the cooler
  // keeps its set-point and the file's header gets the chip's temperature.
  if (state.camera.link.connected) {
    PollCameraStatus();
    if (!state.camera.link.connected) return false;
  }
  ResetCamera();
  if (!state.camera.link.connected) {
    Beep();
    return false;
  }

  UpdateClockPanel();
  HidePointer();
  SetTextStyle(0, 0, 1);
  DrawStepBoxFace(kStepBoxExpose, 14, true);
  UpdateClockPanel();
  DrawStepBoxText(kStepBoxExpose, Cp("Belichten"));

  const uint64_t endMs = ExposureEndMs(HostMillis());
  CameraStartExposure(state.camera.link);
  if (CameraLost(state.camera.link)) {
    EndLostExposure(kStepBoxExpose, "Belichten", false);
    return false;
  }

  if (c.integrationTime <= 0.5) {
    // Short exposures show nothing while they last.
    AwaitExposureEnd(endMs, false);
  } else {
    ReadAcquireClock();
    a.exposureEndMjd = a.clockMjd + c.integrationTime / 86400.0;
    std::string shown = FormatReal((a.exposureEndMjd - a.clockMjd) * 86400.0, 7, 1);
    SetColor(14);
    OutTextXY(10, 160, shown);
    FillRows(10, 100, 140, 150, 14);
    shown = WaitForExposureEnd(shown, false, endMs);
    SetColor(1);
    OutTextXY(10, 160, shown);
    FillRows(10, 100, 140, 150, 1);
  }

  CameraEndExposure(state.camera.link);
  if (CameraLost(state.camera.link)) {
    EndLostExposure(kStepBoxExpose, "Belichten", false);
    return false;
  }
  MarkTransferStep();

  if (!ReadOutImage(imageNumber != 1)) {
    EndLostExposure(kStepBoxTransfer, "Übertragen", true);
    return false;
  }

  ShowPointer();
  UpdateClockPanel();
  MarkDisplayStep();

  DisplayNewImage();
  return true;
}

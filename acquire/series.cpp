// Series recording: up to 99 pictures, each after a status exchange exposed
// with the full pipeline and written at once as "S" + identifier + number +
// ".AST", with a pause of the given interval between two pictures. ESC ends
// the series between pictures; a camera that is gone and a picture that
// cannot be saved end it too, with the pictures written so far.
#include "acquire/acquire.h"
#include "astro/astro.h"
#include "core/core.h"
#include "core/state.h"
#include "core/variant.h"
#include "files/files.h"
#include "panels/panels.h"
#include "platform/platform.h"
#include "ui/ui.h"

static void FillRows(int x1, int x2, int y1, int y2, int colour) {
  SetColor(colour);
  for (int y = y1; y <= y2; ++y) Line(x1, y, x2, y);
}

// Asks at (x, y) until a whole number within min..max is typed; text receives
// the answer as typed.
static long AskSeriesNumber(int x, int y, int maxLength, long min, long max, std::string& text) {
  for (;;) {
    FillRows(200, 250, y, y + 9, 4);
    text.clear();
    InputField(text, 'N', x, y, maxLength, 4);
    long value = 0;
    if (!text.empty() && ParseInt(text, value) && value >= min && value <= max) return value;
    Beep();
  }
}

// The pause between two pictures: a busy wait on the clock with the
// countdown at (10, 160), drawn from the first clock tick on.
static void SeriesPause(long interval) {
  AcquireState& a = state.acquire;
  ReadAcquireClock();
  a.exposureEndMjd = a.clockMjd + interval / 86400.0;
  std::string shown = FormatReal((a.exposureEndMjd - a.clockMjd) * 86400.0, 7, 1);
  double panelMjd = a.clockMjd;
  WaitScope waiting;
  do {
    ReadAcquireClock();
    RefreshClockPanelOnTick(panelMjd);
    std::string text = FormatReal(RemainingSeconds(), 7, 1);
    if (text != shown) {
      SetColor(1);
      OutTextXY(10, 160, shown);
      SetColor(14);
      OutTextXY(10, 160, text);
      shown = text;
    }
  } while (!TimeReached(a.exposureEndMjd, a.clockMjd));
  SetColor(1);
  OutTextXY(10, 160, shown);
}

void RecordSeries() {
  int textColour = variant.seriesBoxColour;

  ResetCamera();
  if (!state.camera.link.connected) {
    Beep();
    return;
  }

  HidePointer();
  BoxSave box = OpenBox(50, 300, 212, 102, 'K');
  SetColor(textColour);
  OutTextXY(52, 310, Cp("Serienaufnahme"));
  OutTextXY(52, 325, Cp("5 Zeichen Kennung"));

  std::string identifier;
  for (;;) {
    FillRows(200, 250, 325, 334, 4);
    identifier.clear();
    InputField(identifier, 'A', 202, 325, 5, 4);
    if (!identifier.empty()) break;
    Beep();
  }

  SetColor(textColour);
  OutTextXY(52, 340, Cp("Bildanzahl [1..99] "));
  std::string countText;
  long count = AskSeriesNumber(200, 340, 2, 1, 99, countText);

  FillRows(50, 250, 340, 349, 4);
  SetColor(textColour);
  OutTextXY(52, 340, Cp("Intervall in Sek.  "));
  std::string intervalText;
  long interval = AskSeriesNumber(200, 340, 4, 1, 9999, intervalText);

  int j = 1;
  bool done = false;
  do {
    std::string label = FormatInt(j, 2);
    SetColor(textColour);
    OutTextXY(52, 355, Cp("Bild ") + label + Cp(" von ") + countText);
    if (label[0] == ' ') label[0] = '0';

    ShowPointer();
    UpdateClockPanel();
    // The status exchange of the main loop before every picture: the cooler
    // keeps its set-point, and the header gets the chip's temperature at this
    // exposure, not the one from before the series.
    PollCameraStatus();
    if (state.camera.link.connected) ExposeImage();
    UpdateClockPanel();
    HidePointer();
    // A camera that failed its reset or was lost has shown its box: the series
    // ends with the pictures written so far, and no silence is saved as one.
    if (!state.camera.link.connected) break;

    std::string name = (Cp("S") + identifier + label + Cp(".AST")).substr(0, 12);
    state.shell.fileName = name;
    DosFile& file = state.acquire.dataFile;
    SaveStep failed = SaveStep::kCreate;
    int rc = DosCreate(file, state.shell.workDirectory.Str() + name);
    if (rc == 0) {
      SetColor(textColour);
      OutTextXY(52, 370, Cp("Datei ") + name);
      OutTextXY(52, 385, Cp("wird geschrieben..."));
      ClockReading reading = ReadClock();
      // The header carries the picture's number and the series' picture count.
      FillImageHeader(reading, static_cast<int16_t>(j), static_cast<int16_t>(count));
      rc = WriteAndCloseImageFile(file, failed);
    }
    // A file that cannot be saved leaves nothing of itself; the series ends
    // after the box with the pictures written before.
    if (rc != 0) {
      ShowSaveFailedBox(failed, name, rc);
      HidePointer();
      break;
    }

    ++j;
    if (j <= count) SeriesPause(interval);
    if (j > count) done = true;
    FillRows(52, 250, 355, 399, 4);
    if (KeyPressed() && ReadKey() == 27) done = true;
  } while (!done);

  CloseBox(50, 300, 212, 102, box, 'K');
  ShowPointer();
}

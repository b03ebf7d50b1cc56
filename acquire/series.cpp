// Series recording: up to 99 pictures, each exposed with the full pipeline
// and written at once as "S" + identifier + number + ".AST", with a pause of
// the given interval between two pictures. ESC ends the series between
// pictures.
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

// Any failure to create, write or close a series file ends the program with
// its error code; the file then does not appear.
static void StopOnFileError(int rc) {
  if (rc == 0) return;
  DosAbandon(state.acquire.dataFile);
  RunError(rc);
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
    ExposeImage();
    UpdateClockPanel();
    HidePointer();

    std::string name = (Cp("S") + identifier + label + Cp(".AST")).substr(0, 12);
    state.shell.fileName = name;
    DosFile& file = state.acquire.dataFile;
    StopOnFileError(DosCreate(file, state.shell.workDirectory.Str() + name));
    SetColor(textColour);
    OutTextXY(52, 370, Cp("Datei ") + name);
    OutTextXY(52, 385, Cp("wird geschrieben..."));
    ClockReading reading = ReadClock();
    // The header carries the picture's number and the series' picture count.
    FillImageHeader(reading, static_cast<int16_t>(j), static_cast<int16_t>(count));
    const int written = WriteImageRows(file);
    if (written != 0) RunError(written);
    StopOnFileError(DosClose(file));

    ++j;
    if (j <= count) SeriesPause(interval);
    if (j > count) done = true;
    FillRows(52, 250, 355, 399, 4);
    if (KeyPressed() && ReadKey() == 27) done = true;
  } while (!done);

  CloseBox(50, 300, 212, 102, box, 'K');
  ShowPointer();
}

// Main screen: the fixed frame at key coordinates, the menu panel and its
// redraw rule, the status fields, the calibration indicators and the
// integration-time caption, as colour indices of the framebuffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/variant.h"
#include "panels/panels.h"
#include "shell/shell.h"
#include "ui/ui.h"
#include "ui/ui_session.h"

using namespace uitest;

namespace {

struct Spot {
  int x, y, want;
  const char* what;
};

void ExpectSpots(const std::vector<Spot>& spots, const std::string& label) {
  for (const Spot& s : spots) {
    EXPECT_EQ(Pixel(s.x, s.y), s.want)
        << label << ": " << s.what << " at (" << s.x << ", " << s.y << ")";
  }
}

// Pixels of text at size 2, read back as GlyphMask does at size 1.
std::vector<std::vector<bool>> GlyphMask2(const std::string& cp437) {
  // A character cell is 8 x 8 pixels at size 1 and 16 x 16 at size 2, so the 29 characters of the
  // title need a mask 464 pixels wide.
  const int width = 16 * static_cast<int>(cp437.size());
  std::vector<std::vector<bool>> mask(16, std::vector<bool>(width, false));
  // The text is drawn into the top left corner of the live screen. For the title that strip covers
  // x 0 to 464 and rows 0 to 15, which overlaps the title itself at (140, 10); without this copy
  // and the write-back below the caller would compare a damaged picture.
  std::vector<uint8_t> saved = Screen();
  SetColor(0);
  for (int y = 0; y < 16; ++y) Line(0, y, width, y);
  // Text size is session state, so it goes back to 1 right after the drawing; later text without a
  // style of its own would come out doubled.
  SetTextStyle(0, 0, 2);
  SetColor(15);
  OutTextXY(0, 0, cp437);
  SetTextStyle(0, 0, 1);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < width; ++x) mask[y][x] = Pixel(x, y) == 15;
  }
  for (int y = 0; y < 16; ++y) {
    // The clearing line ends on x == width, one column beyond the mask, so that column is written
    // back too. The limit of 640 keeps a wide text from running into the next row of saved.
    for (int x = 0; x <= width && x < 640; ++x) PutPixel(x, y, saved[y * 640 + x]);
  }
  return mask;
}

// A size-2 heading: bright glyph pixels at (x, y), the three dark copies
// showing where the bright one does not cover them.
void ExpectEmbossed(int x, int y, const std::string& cp437, const std::string& label) {
  auto mask = GlyphMask2(cp437);
  const int w = static_cast<int>(mask[0].size());
  // Positions outside the mask count as unlit: the shadow tests ask up to four pixels left of and
  // above the glyphs, where a plain index would be negative.
  auto on = [&](int mx, int my) { return mx >= 0 && my >= 0 && mx < w && my < 16 && mask[my][mx]; };
  int wrong = 0;
  for (int py = y; py < y + 20; ++py) {
    for (int px = x; px < x + w + 4; ++px) {
      // The cases are ranked bright glyph, shadow, background 1. A single lit mask pixel (0, 0)
      // gives 12 at (x, y) and 0 at (x+2, y+2), (x+3, y+3) and (x+4, y+4), while (x+1, y+1) stays
      // 1. The window is four pixels larger than the text to take in the last copy.
      int want = 1;
      if (on(px - x, py - y)) {
        want = 12;
      } else if (on(px - x - 2, py - y - 2) || on(px - x - 3, py - y - 3) ||
                 on(px - x - 4, py - y - 4)) {
        want = 0;
      }
      // wrong rises only on a mismatch, since && stops before it otherwise. The first five bad
      // pixels are reported, so a shifted heading does not flood the output.
      if (Pixel(px, py) != want && wrong++ < 5) {
        ADD_FAILURE() << label << ": pixel (" << px << ", " << py << ") is " << Pixel(px, py)
                      << ", expected " << want;
      }
    }
  }
}

class ScreenTest : public UiSession {
 protected:
  void SetUp() override { StartSession({"--no-mouse"}); }
};

// Adds no SetUp: its test runs the program as a separate process first and opens a session itself
// afterwards.
class StartScreen : public UiSession {};

}  // namespace

TEST_F(ScreenTest, TitlePanelFrameWindowsAndLabels) {
  // Read before the draw call, because the panel prints the free heap and the expected line is
  // built from this number.
  const int32_t freeBytes = HeapMemAvail();
  DrawTitlePanel();
  // The image window is two rectangles one pixel apart: 309..631 by 149..442 and 310..632 by
  // 150..443. The corners (632, 149) and (309, 443) belong to neither and must keep the
  // background. The scaling field at x 180 must still be absent, since this call does not draw it.
  ExpectSpots(
      {
          {5, 5, 1, "background"},
          {200, 400, 1, "background"},
          {0, 0, 8, "outer frame"},
          {639, 479, 8, "outer frame"},
          {320, 0, 8, "outer frame"},
          {0, 300, 8, "outer frame"},
          {1, 1, 9, "middle frame"},
          {638, 478, 9, "middle frame"},
          {320, 478, 9, "middle frame"},
          {2, 2, 8, "inner frame"},
          {637, 477, 8, "inner frame"},
          {637, 100, 8, "inner frame"},
          {3, 3, 1, "inside the frames"},
          {636, 476, 1, "inside the frames"},
          {309, 149, 12, "image window"},
          {631, 442, 12, "image window"},
          {310, 150, 12, "image window"},
          {632, 443, 12, "image window"},
          {632, 149, 1, "outside image window"},
          {309, 443, 1, "outside image window"},
          {311, 151, 0, "image area"},
          {630, 441, 0, "image area"},
          {470, 300, 0, "image area"},
          {309, 86, 7, "clock frame"},
          {631, 141, 7, "clock frame"},
          {310, 87, 7, "clock frame"},
          {632, 140, 7, "clock frame"},
          {632, 86, 1, "outside clock frame"},
          {311, 88, 0, "clock area"},
          {630, 139, 0, "clock area"},
          {11, 320, 7, "set-point box"},
          {50, 330, 7, "set-point box"},
          {30, 325, 1, "set-point box inside"},
          {11, 340, 7, "actual box"},
          {50, 350, 7, "actual box"},
          {30, 345, 1, "actual box inside"},
          {10, 465, 15, "resolution field"},
          {100, 475, 15, "resolution field"},
          {101, 470, 1, "between fields"},
          {120, 465, 15, "port field"},
          {160, 475, 15, "port field"},
          {161, 470, 1, "after port field"},
          {180, 470, 1, "no scaling field yet"},
      },
      "title panel");
  ExpectEmbossed(140, 10, Cp("T  a  r  v  o  1  6  ( S  C )"), "title");
  ExpectEmbossed(140, 35, Cp("   Steuersoftware "), "subtitle");
  ExpectText(125, 60, Cp("Version 3.40 vom 03.06.98"), 11, 1, "version line");
  ExpectText(330, 350, FormatInt(freeBytes, 6) + Cp(" Byte freier Speicher"), 14, 0, "free memory");
  ExpectText(11, 300, Cp("°C Chip"), 14, 1, "chip label");
  ExpectText(55, 321, Cp("Soll"), 14, 1, "set-point label");
  ExpectText(55, 341, Cp("Ist"), 14, 1, "actual label");
  ExpectText(13, 467, Cp("320 x 290"), 0, 15, "resolution");
  ExpectText(122, 467, Cp("LPT1"), 0, 15, "port");
  // The four guide buttons, released: grey faces with their shadows.
  ExpectSpots({{31, 11, 7, "up button"},
               {11, 26, 7, "left button"},
               {51, 26, 7, "right button"},
               {31, 41, 7, "down button"},
               {33, 24, 0, "up button shadow"},
               {48, 52, 0, "down button shadow"}},
              "guide buttons");
}

// SetUp has already opened a session, so that one is closed before another with a heap of 12345
// bytes starts. The number is padded to six places, which gives five digits one leading blank.
TEST_F(ScreenTest, FreeMemoryLineFollowsTheHeap) {
  StopSession();
  StartSession({"--no-mouse", "--heap", "12345"});
  DrawTitlePanel();
  ExpectText(330, 350, Cp(" 12345 Byte freier Speicher"), 14, 0, "free memory");
}

// Sets the config fields directly and redraws on a freshly filled screen, so no row sees the bars
// of the one before. Port indices 0 to 2 have a name; 3 and -1 must leave an empty bar.
TEST_F(ScreenTest, StatusFieldsAsATable) {
  struct Case {
    const char* name;
    bool binning;
    int port;
    bool dynamic;
    const char* resolution;
    const char* portText;  // nullptr: the bar without text
    const char* scaling;
  } cases[] = {
      {"defaults", true, 1, false, "320 x 290", "LPT1", " Linear"},
      {"full resolution, LPT0, dynamic", false, 0, true, "712 x 290", "LPT0", "Dynamisch"},
      {"LPT2", true, 2, false, "320 x 290", "LPT2", " Linear"},
      {"port index 3", true, 3, false, "320 x 290", nullptr, " Linear"},
      {"port index -1", true, -1, false, "320 x 290", nullptr, " Linear"},
  };
  for (const Case& c : cases) {
    FillColour(1);
    state.config.binningOn = c.binning;
    state.config.portIndex = static_cast<int16_t>(c.port);
    state.config.dynamicScaling = c.dynamic;
    DrawResolutionField();
    DrawPortField();
    DrawScalingField();
    ExpectText(13, 467, Cp(c.resolution), 0, 15, std::string(c.name) + ": resolution");
    // Without a port name four blanks are expected, as wide as "LPT1", so those cells must show
    // bar colour only.
    ExpectText(122, 467, Cp(c.portText ? c.portText : "    "), 0, 15,
               std::string(c.name) + ": port");
    ExpectText(182, 467, Cp(c.scaling), 0, 15, std::string(c.name) + ": scaling");
    ExpectSpots({{10, 465, 15, "resolution bar"},
                 {100, 475, 15, "resolution bar"},
                 {10, 464, 1, "above"},
                 {10, 476, 1, "below"},
                 {120, 465, 15, "port bar"},
                 {160, 475, 15, "port bar"},
                 {119, 470, 1, "before port"},
                 {180, 465, 15, "scaling bar"},
                 {258, 475, 15, "scaling bar"},
                 {259, 470, 1, "after scaling"},
                 {10, 466, 15, "resolution bar"},
                 {13, 466, 15, "above the text"}},
                c.name);
  }
  // " Linear" begins with a blank: the word starts at x 190.
  state.config.dynamicScaling = false;
  DrawScalingField();
  for (int y = 467; y < 475; ++y) EXPECT_EQ(Pixel(182, y), 15) << "blank cell at y " << y;
}

TEST_F(ScreenTest, CalibrationIndicatorsAsATable) {
  struct Case {
    bool dark, flat;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const Case& c : cases) {
    const std::string row =
        std::string("dark ") + (c.dark ? "on" : "off") + ", flat " + (c.flat ? "on" : "off");
    // Neither strip nor bars use colour 5, so a pixel left unpainted inside the strip shows up as
    // clearly as one painted outside it.
    FillColour(5);
    state.config.darkFrameOn = c.dark;
    state.config.flatFieldOn = c.flat;
    DrawCalibrationIndicators();
    for (int y = 414; y <= 422; ++y) {
      for (int x = 10; x <= 270; ++x) {
        // The dark bar covers x 10..100 and the flat bar x 110..200. Even with both on, x 101..109
        // and 201..270 must show the strip colour.
        bool inDark = c.dark && x <= 100;
        bool inFlat = c.flat && x >= 110 && x <= 200;
        if (!inDark && !inFlat) {
          // An ASSERT ends the test at the first bad pixel; the strip has 261 x 9 = 2349 of them.
          ASSERT_EQ(Pixel(x, y), 1) << row << " at (" << x << ", " << y << ")";
        }
      }
    }
    if (c.dark) {
      ExpectText(10, 415, Cp("Dark Frame"), 0, 15, row);
      // The caption takes ten characters of eight pixels, x 10..89. Spots at 95 and 100 lie to its
      // right and so test the bar itself.
      ExpectSpots({{100, 414, 15, "dark bar"}, {95, 422, 15, "dark bar"}}, row);
    }
    if (c.flat) {
      ExpectText(110, 415, Cp("Flat Field"), 0, 15, row);
      ExpectSpots({{200, 414, 15, "flat bar"}, {195, 422, 15, "flat bar"}}, row);
    }
    ExpectSpots(
        {{10, 413, 5, "above"}, {10, 423, 5, "below"}, {271, 418, 5, "right"}, {9, 418, 5, "left"}},
        row);
  }
}

// The seconds fill ten places with three decimals: 1.0 gives five blanks and 1.000, 1000.0 gives
// two blanks and 1000.000. The argument of the draw call moves only the text; the bar stays at x
// 10..270, which holds the 32 characters, 256 pixels, from either start.
TEST_F(ScreenTest, IntegrationCaptionAsATable) {
  struct Case {
    double seconds;
    int x;
    const char* text;
  } cases[] = {
      {1.0, 10, "Integrationszeit:     1.000 Sek."},
      {0.5, 10, "Integrationszeit:     0.500 Sek."},
      {120.0, 12, "Integrationszeit:   120.000 Sek."},
      {1000.0, 12, "Integrationszeit:  1000.000 Sek."},
  };
  for (const Case& c : cases) {
    FillColour(5);
    state.config.integrationTime = c.seconds;
    DrawIntegrationCaption(c.x);
    const std::string row = std::string(c.text) + " at x " + std::to_string(c.x);
    ExpectText(c.x, 429, Cp(c.text), 0, 14, row);
    ExpectSpots({{10, 428, 14, "bar"},
                 {270, 436, 14, "bar"},
                 {10, 437, 5, "below"},
                 {10, 427, 5, "above"},
                 {271, 430, 5, "right"},
                 {10, 430, 14, "left edge"}},
                row);
  }
}

// Three calls follow the redraw rule: first draw, same entry, new entry. drawnMenuItem holds the
// entry last drawn; its first value, 99, matches none of the sixteen, so the first call has to
// draw.
TEST_F(ScreenTest, MenuPanelDrawsOnlyWhenTheEntryChanges) {
  ASSERT_EQ(state.shell.menuItem, 2);
  ASSERT_EQ(state.shell.drawnMenuItem, 99);
  FillColour(1);
  DrawMenuPanel();
  EXPECT_EQ(state.shell.drawnMenuItem, 2);
  for (int k = 1; k <= 16; ++k) {
    // Bars repeat every 17 rows: entry 2 starts at y 92, entry 9 at 211, entry 16 at 330. The
    // captions checked below start three rows under the top of their bar, for entry 2 at 95.
    int y = 75 + 17 * (k - 1);
    EXPECT_EQ(Pixel(130, y), k == 2 ? 2 : 7) << "entry " << k;
    EXPECT_EQ(Pixel(280, y + 11), k == 2 ? 2 : 7) << "entry " << k;
    EXPECT_EQ(Pixel(131, y + 12), 0) << "entry " << k << " shadow";
  }
  ExpectText(135, 95, Cp("B"), variant.hotKeyColour, 2, "Belichten hot letter");
  ExpectText(143, 95, Cp("elichten"), 0, 2, "Belichten");
  ExpectText(135, 78, Cp("A"), 0, 7, "Aufnahmeserie");
  ExpectText(143, 78, Cp("u"), variant.hotKeyColour, 7, "Aufnahmeserie hot letter");
  ExpectText(143, 214, Cp("oom ein"), 0, 7, "entry 9");
  // The cut comes after the conversion: in code page 437 a character is one byte, so substr(1)
  // drops exactly the K. This is entry 4, with its text at 75 + 3 * 17 + 3 = 129.
  ExpectText(143, 129, Cp("Kühlung").substr(1), 0, 7, "Kühlung");

  // Same entry: nothing is drawn.
  PutPixel(130, 75, 5);
  DrawMenuPanel();
  // The planted pixel is the top left corner of entry 1, which a redraw would have painted 7.
  EXPECT_EQ(Pixel(130, 75), 5);

  // A new entry redraws all sixteen; entry 9 follows the zoom.
  state.shell.menuItem = 16;
  // Both values change before the one call, so entry 9 gets its new caption in the redraw that the
  // changed selection sets off.
  state.display.zoomOn = true;
  DrawMenuPanel();
  EXPECT_EQ(state.shell.drawnMenuItem, 16);
  EXPECT_EQ(Pixel(130, 75), 7);
  EXPECT_EQ(Pixel(130, 92), 7);
  EXPECT_EQ(Pixel(130, 330), 2);
  ExpectText(143, 214, Cp("oom aus"), 0, 7, "entry 9 with zoom");
  ExpectText(143, 333, Cp("x"), variant.hotKeyColour, 2, "Exit hot letter");
}

TEST_F(StartScreen, TheProgramStartsOnTheMainScreen) {
  const std::filesystem::path dir = FreshDir("start");
  for (const char* pal : {"STANDARD.PAL", "256GRAYS.PAL"}) {
    std::filesystem::copy_file(std::filesystem::path(TARVO_DATA_DIR) / pal, dir / pal);
  }
  const std::string shot = (dir / "start.png").string();
  {
    std::FILE* f = std::fopen((dir / "start.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "wait 2000\nshot %s\nkey x\n", shot.c_str());
    // Closed before the program starts, because until then the script may still sit in the stdio
    // buffer.
    std::fclose(f);
  }
  const std::string command = "cd '" + dir.string() + "' && '" + TARVO_EXE +
                              "' --headless --camera sim --script start.txt > out.txt 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<uint8_t> px = ReadShot(shot);
  // The shot holds one byte per pixel, row after row. The lambda below indexes it unchecked, so a
  // shot of the wrong size has to stop the test here.
  ASSERT_EQ(px.size(), 640u * 480);
  auto at = [&](int x, int y) { return int(px[y * 640 + x]); };

  StartSession({"--no-mouse"});  // for the glyph shapes
  struct Spot {
    int x, y, want;
    const char* what;
  } spots[] = {
      {200, 400, 1, "background"},
      {0, 0, 8, "outer frame"},
      {1, 1, 9, "middle frame"},
      {2, 2, 8, "inner frame"},
      {639, 479, 8, "outer frame"},
      {309, 149, 12, "image window"},
      {309, 86, 7, "clock frame"},
      {130, 92, 2, "entry 2 selected"},
      {130, 75, 7, "entry 1"},
      {130, 211, 7, "entry 9"},
      {130, 330, 7, "entry 16"},
      {11, 320, 7, "set-point box"},
      {11, 340, 7, "actual box"},
      {10, 465, 15, "resolution field"},
      {120, 465, 15, "port field"},
      {180, 465, 15, "scaling field"},
      {10, 414, 1, "no calibration"},
      {10, 428, 14, "integration caption"},
      // The pointer stands at the centre after the mouse driver's reset;
      // the 16-colour build leaves it to the driver.
      {320, 240, variant.driverPointer ? 0 : 4, "pointer outline"},
      {321, 241, variant.driverPointer ? 0 : 2, "pointer fill"},
  };
  // Read from the screenshot through at(); ExpectSpots would look at the framebuffer of the
  // session opened above.
  for (const Spot& s : spots) {
    EXPECT_EQ(at(s.x, s.y), s.want) << s.what << " at (" << s.x << ", " << s.y << ")";
  }
  ExpectText(143, 95, Cp("elichten"), 0, 2, "Belichten", &px);
  ExpectText(135, 95, Cp("B"), variant.hotKeyColour, 2, "Belichten hot letter", &px);
  ExpectText(143, 214, Cp("oom ein"), 0, 7, "Zoom ein", &px);
  ExpectText(125, 60, Cp("Version 3.40 vom 03.06.98"), 11, 1, "version", &px);
  ExpectText(11, 300, Cp("°C Chip"), 14, 1, "chip label", &px);
  ExpectText(55, 321, Cp("Soll"), 14, 1, "set-point label", &px);
  ExpectText(55, 341, Cp("Ist"), 14, 1, "actual label", &px);
  ExpectText(13, 467, Cp("320 x 290"), 0, 15, "resolution", &px);
  ExpectText(122, 467, Cp("LPT1"), 0, 15, "port", &px);
  ExpectText(182, 467, Cp(" Linear"), 0, 15, "scaling", &px);
  ExpectText(10, 429, Cp("Integrationszeit:     1.000 Sek."), 0, 14, "caption", &px);
  // ExpectEmbossed reads only the live framebuffer, so in the screenshot the title is checked by
  // amount. The area x 140..619, y 10..29 takes in its 464 columns and the shadow; the limits are
  // lower bounds, not exact counts.
  int titleRed = 0;
  int titleBlack = 0;
  for (int y = 10; y < 30; ++y) {
    for (int x = 140; x < 620; ++x) {
      titleRed += at(x, y) == 12;
      titleBlack += at(x, y) == 0;
    }
  }
  EXPECT_GT(titleRed, 500);
  EXPECT_GT(titleBlack, 200);
  // Reached only if no ASSERT has fired. After a failed ASSERT the directory stays with whatever
  // was written; after a failed EXPECT it is removed.
  StopSession();
  std::filesystem::remove_all(dir);
}

// Image window zoom: a cross-hair chooses the centre of a 160 x 145 region,
// which then fills the window in 2 x 2 blocks; the same command returns to
// the normal view. The caption under the window names the columns shown.
#include <algorithm>

#include "core/core.h"
#include "core/state.h"
#include "core/variant.h"
#include "display/display.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace {

constexpr int kWindowLeft = 311, kWindowRight = 630;  // image window, x
constexpr int kWindowTop = 151, kWindowBottom = 440;  // image window, y
constexpr int kCrossStep = 10;                        // pixels per arrow key

// The four arms of the cross-hair around its centre, as rectangles relative
// to it: left, right, up, down.
constexpr int kArms[4][4] = {{-3, 0, -1, 0}, {1, 0, 3, 0}, {0, -3, 0, -1}, {0, 1, 0, 3}};

// The saved pixels under the four arms while the cross-hair is shown.
struct CrossHair {
  int cx = kWindowLeft, cy = kWindowTop;
  void* saved[4] = {};
  uint32_t savedSize[4] = {};
};

// The last display column that exists: 320 samples with binning, every
// second of 712 without.
int LastDisplayColumn() {
  return state.config.binningOn ? 320 : 356;
}

// Takes the four heap blocks for the arms. An arm whose block cannot be had
// is neither saved nor drawn, so the screen is never left marked.
void AllocateArms(CrossHair& cross) {
  for (int a = 0; a < 4; a++) {
    const int* arm = kArms[a];
    cross.savedSize[a] = ImageSize(arm[0], arm[1], arm[2], arm[3]);
    cross.saved[a] = HeapGetMem(cross.savedSize[a]);
  }
}

void ReleaseArms(CrossHair& cross) {
  for (int a = 0; a < 4; a++) {
    if (cross.saved[a] != nullptr) HeapFreeMem(cross.saved[a], cross.savedSize[a]);
    cross.saved[a] = nullptr;
  }
}

// Saves the pixels under the arms at the centre and draws the arms: colour 7
// over dark parts of the picture, colour 8 over bright ones.
void DrawCrossHair(CrossHair& cross) {
  HidePointer();
  int threshold = variant.sixteenColours ? 3 : 128;
  int colour = GetPixel(cross.cx, cross.cy) < threshold ? 7 : 8;
  for (int a = 0; a < 4; a++) {
    if (cross.saved[a] == nullptr) continue;
    const int* arm = kArms[a];
    GetImage(cross.cx + arm[0], cross.cy + arm[1], cross.cx + arm[2], cross.cy + arm[3],
             cross.saved[a]);
  }
  for (int a = 0; a < 4; a++) {
    if (cross.saved[a] == nullptr) continue;
    const int* arm = kArms[a];
    for (int y = arm[1]; y <= arm[3]; y++) {
      for (int x = arm[0]; x <= arm[2]; x++) PutPixel(cross.cx + x, cross.cy + y, colour);
    }
  }
  ShowPointer();
}

// Puts the saved pixels back under the arms.
void EraseCrossHair(const CrossHair& cross) {
  HidePointer();
  for (int a = 0; a < 4; a++) {
    if (cross.saved[a] == nullptr) continue;
    const int* arm = kArms[a];
    PutImage(cross.cx + arm[0], cross.cy + arm[1], cross.saved[a], kCopyPut);
  }
  ShowPointer();
}

// Moves the cross-hair by one arrow key, within the image window.
void MoveCrossHair(CrossHair& cross, int scanCode) {
  switch (scanCode) {
    case 75:
      cross.cx = std::max(cross.cx - kCrossStep, kWindowLeft);
      break;
    case 77:
      cross.cx = std::min(cross.cx + kCrossStep, kWindowRight);
      break;
    case 72:
      cross.cy = std::max(cross.cy - kCrossStep, kWindowTop);
      break;
    case 80:
      cross.cy = std::min(cross.cy + kCrossStep, kWindowBottom);
      break;
    default:
      break;
  }
}

// Lets the user choose the centre of the zoomed region: the cross-hair with
// the arrow keys and Enter, or a click anywhere on the screen.
void ChooseZoomCentre(int& x, int& y) {
  CrossHair cross;
  AllocateArms(cross);
  DrawCrossHair(cross);
  bool byKeyboard = false;
  bool clicked = false;
  WaitScope waiting;
  do {
    UpdatePointer();
    // Taken here: the pointer brackets around the cross-hair poll the mouse
    // again and must not lose a click that this update reported.
    clicked = state.pointer.leftButton;
    if (!KeyPressed()) continue;
    uint8_t key = ReadKey();
    if (key >= 'a' && key <= 'z') key = uint8_t(key - 'a' + 'A');
    if (key == 13) {
      byKeyboard = true;
    } else if (key == 0) {
      uint8_t scanCode = ReadKey();
      EraseCrossHair(cross);
      MoveCrossHair(cross, scanCode);
      DrawCrossHair(cross);
    }
  } while (!byKeyboard && !clicked);
  EraseCrossHair(cross);
  ReleaseArms(cross);
  if (byKeyboard) {
    x = cross.cx;
    y = cross.cy;
  } else {
    x = state.pointer.pointerX;
    y = state.pointer.pointerY;
  }
}

// The normal view: every display column of every row at one pixel.
void DrawNormalView() {
  for (int i = 1; i <= kImageRows; i++) {
    for (int j = 1; j <= 320; j++) PutPixel(310 + j, 150 + i, GetSampleColour(i, j));
  }
}

}  // namespace

int DrawZoomedView() {
  const DisplayState& d = state.display;
  SetColor(8);
  for (int y = kWindowTop; y <= kWindowBottom; y++) Line(kWindowLeft, y, kWindowRight, y);
  int last = std::min(d.zoomColumnOffset + 160, LastDisplayColumn());
  int lastRow = std::min(d.zoomRowOffset + 145, kImageRows);
  for (int i = d.zoomRowOffset + 1; i <= lastRow; i++) {
    int y0 = kWindowTop + 2 * (i - d.zoomRowOffset - 1);
    for (int j = d.zoomColumnOffset + 1; j <= last; j++) {
      int x0 = kWindowLeft + 2 * (j - d.zoomColumnOffset - 1);
      int c = GetSampleColour(i, j);
      PutPixel(x0, y0, c);
      PutPixel(x0 + 1, y0, c);
      PutPixel(x0, y0 + 1, c);
      PutPixel(x0 + 1, y0 + 1, c);
    }
  }
  return last;
}

namespace {

void DrawZoomCaption(int first, int last) {
  HidePointer();
  SetColor(8);
  for (int y = 450; y <= 460; y++) Line(280, y, 390, y);
  SetColor(15);
  OutTextXY(282, 451, "Pix " + FormatInt(first, 3) + ":" + FormatInt(last, 3));
  ShowPointer();
}

}  // namespace

void ToggleZoom() {
  DisplayState& d = state.display;
  if (!state.shell.imageShown || d.displayLut == nullptr) return;
  int first, last;
  if (d.zoomOn) {
    d.zoomOn = false;
    d.zoomColumnOffset = 0;
    d.zoomRowOffset = 0;
    HidePointer();
    DrawNormalView();
    first = 1;
    last = std::min(d.panColumn + 319, state.config.binningOn ? 320 : kRowSamples);
  } else {
    int x, y;
    ChooseZoomCentre(x, y);
    int column = x - kWindowLeft + d.panColumn;
    int row = y - kWindowTop;
    d.zoomRowOffset = int16_t(std::max(row - 72, 0));
    d.zoomColumnOffset = int16_t(std::max(column - 80, 0));
    d.zoomOn = true;
    HidePointer();
    last = DrawZoomedView();
    first = d.zoomColumnOffset + 1;
  }
  DrawZoomCaption(first, last);
  state.shell.menuItem = 9;
  DrawSelector(130, 211, 1, Cp(d.zoomOn ? "Zoom aus" : "Zoom ein"), true);
}

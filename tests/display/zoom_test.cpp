// The image window zoom: the cross-hair and its limits, keyboard and mouse
// choice, the offsets, the zoomed and the normal view, the caption, the menu
// entry, the frame around the window and the heap.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "display/headless_session.h"
#include "support/harness.h"
#include "ui/ui.h"

namespace {

// Pixel indices of a 640 x 480 screenshot; empty when it cannot be read.
std::vector<uint8_t> ReadShot(const std::string& path) {
  Screenshot shot = ReadScreenshot(path);
  // A caller must check the size before it indexes the result, since failure is reported by an
  // empty vector.
  if (!shot.ok || shot.width != 640 || shot.height != 480) return {};
  return shot.pixels;
}

// n copies of one script line.
std::string Repeat(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += line + "\n";
  return s;
}

// Stays within 0..4095 and differs between neighbours in both directions, so a wrong offset in the
// zoomed view shows up.
int ImageValue(int r, int c) {
  return (r * 53 + c * 29) % 4096;
}

// Each test queues its keys or clicks as a script, calls ToggleZoom, which takes them from there
// while the cross-hair is up, and then compares the framebuffer with a picture computed here from
// the offsets. The script must therefore hold the Enter or click that ends the choice before
// ToggleZoom is called to zoom in.
class ZoomTest : public HeadlessSession {
 protected:
  // Starts with a picture in the window, shown as after an exposure, on a
  // screen patterned so that any stray pixel shows.
  void StartWithPicture(const std::string& script, bool binning = true, bool mouse = false) {
    std::vector<std::string> options;
    if (!mouse) options.push_back("--no-mouse");
    Start(options, script);
    for (int y = 0; y < 480; y++) {
      for (int x = 0; x < 640; x++) PutPixel(x, y, (x * 3 + y * 5) % 16);
    }
    // Must be set before DrawImageWindow, because it decides which samples the window shows, and
    // Expected reads it again later.
    state.config.binningOn = binning;
    state.display.panColumn = 1;
    FillImage(ImageValue);
    DrawImageWindow();
    // ToggleZoom does nothing while this is false.
    state.shell.imageShown = true;
    if (mouse) {
      InitPointer();
      ShowPointer();
    }
  }

  // The colour that display column j of image row i must have.
  static int Expected(int i, int j) {
    // Without binning a display column stands for two samples and shows the second, so column 356
    // is sample 712.
    int sample = state.config.binningOn ? j : 2 * j;
    int k = state.display.displayLut[ImageValue(i, sample)];
    return (variant.floor32 && k < 32) ? 32 : k;
  }

  // Checks the whole zoomed window for the given offsets and last column.
  void ExpectZoomedView(int columnOffset, int rowOffset, int last) {
    EXPECT_TRUE(state.display.zoomOn);
    EXPECT_EQ(state.display.zoomColumnOffset, columnOffset);
    EXPECT_EQ(state.display.zoomRowOffset, rowOffset);
    for (int y = 151; y <= 440; y++) {
      for (int x = 311; x <= 630; x++) {
        // Each sample covers two by two pixels, so the window holds 145 rows and 160 columns. With
        // row offset 28, y 151 and 152 show row 29 and y 440 shows row 173.
        int i = rowOffset + 1 + (y - 151) / 2;
        int j = columnOffset + 1 + (x - 311) / 2;
        // Places beyond the last row or column of the picture are filled with colour 8.
        int expected = (i <= kImageRows && j <= last) ? Expected(i, j) : 8;
        ASSERT_EQ(Pixel(x, y), expected)
            << "at (" << x << ", " << y << ") row " << i << " column " << j;
      }
    }
    // The caption names the first and last display column: offset 41 and last 201 give "Pix
    // 42:201".
    ExpectText(282, 451, "Pix " + FormatInt(columnOffset + 1, 3) + ":" + FormatInt(last, 3), 15, 8,
               390, "zoomed caption");
  }

  static void ExpectMenuEntry(const char* caption) {
    EXPECT_EQ(Pixel(131, 212), 2) << "entry 9 drawn selected";
    // The hot-key letter has its own colour and is checked apart from the rest, so the caption
    // must begin with Z.
    ExpectText(135, 214, "Z", variant.hotKeyColour, 2, 142, caption);
    ExpectText(143, 214, Cp(caption + 1), 0, 2, 270, caption);
  }

  // Every pixel outside the window, the caption strip and the menu entry.
  static void ExpectOnlyZoomAreasChanged(const std::vector<uint8_t>& before) {
    // The earlier frame has to be taken after the picture is drawn and before ToggleZoom. Anything
    // the cross-hair covered outside the three areas must have been put back.
    for (int y = 0; y < 480; y++) {
      for (int x = 0; x < 640; x++) {
        bool window = x >= 311 && x <= 630 && y >= 151 && y <= 440;
        bool caption = x >= 280 && x <= 390 && y >= 450 && y <= 460;
        bool entry = x >= 130 && x <= 283 && y >= 211 && y <= 225;
        if (window || caption || entry) continue;
        ASSERT_EQ(HostFramebuffer()[y * 640 + x], before[y * 640 + x])
            << "at (" << x << ", " << y << ")";
      }
    }
  }
};

TEST_F(ZoomTest, WithoutAPictureNothingChanges) {
  StartWithPicture("key Enter\n");
  state.shell.imageShown = false;
  std::vector<uint8_t> before = Frame();
  ToggleZoom();
  EXPECT_EQ(Frame(), before);
  EXPECT_FALSE(state.display.zoomOn);
  EXPECT_TRUE(KeyPressed()) << "the Enter key stays unread";
}

TEST_F(ZoomTest, EnterAtOnceZoomsOnTheTopLeftCorner) {
  StartWithPicture("key Enter\n");
  std::vector<uint8_t> before = Frame();
  ToggleZoom();
  ExpectZoomedView(0, 0, 160);
  ExpectMenuEntry("Zoom aus");
  EXPECT_EQ(state.shell.menuItem, 9);
  ExpectOnlyZoomAreasChanged(before);
}

TEST_F(ZoomTest, ArrowKeysMoveTheCrossHairByTen) {
  // 12 steps right: x 431, column 121; 10 steps down: y 251, row 100.
  StartWithPicture(Repeat("key Right", 12) + Repeat("key Down", 10) +
                   "key Esc\nkey x\nkey Enter\n");
  ToggleZoom();
  // The chosen point goes to the middle of the view: column 121 - 80 = 41 and 251 - 151 - 72 = 28
  // rows are skipped, and the last column is 41 + 160 = 201. Esc and x before the Enter neither
  // end the choice nor move the cross-hair.
  ExpectZoomedView(41, 28, 201);
}

TEST_F(ZoomTest, CrossHairStopsAtTheWindowEdges) {
  struct Case {
    const char* name;
    std::string keys;
    int columnOffset, rowOffset, last;
  };
  // Offsets do not go below 0, and the last column does not go past 320. The step back from x 630
  // leads to 620, not 621, so the column offset is 310 - 80 = 230 and the view would end at 390
  // but for that limit.
  const Case cases[] = {
      {"left and up at the corner", "key Left\nkey Up\n", 0, 0, 160},
      // From x 621 one step right ends at 630; y likewise at 440.
      {"right and down edge", Repeat("key Right", 40) + Repeat("key Down", 40), 240, 217, 320},
      {"back from the edge", Repeat("key Right", 40) + "key Left\n", 230, 0, 320},
  };
  for (const Case& c : cases) {
    StartWithPicture(c.keys + "key Enter\n");
    std::vector<uint8_t> before = Frame();
    ToggleZoom();
    SCOPED_TRACE(c.name);
    ExpectZoomedView(c.columnOffset, c.rowOffset, c.last);
    ExpectOnlyZoomAreasChanged(before);
    // Ends this run so that the next case can start its own. The framework calls TearDown again
    // after the test body, so it has to bear a second call.
    TearDown();
  }
}

TEST_F(ZoomTest, BottomEdgeShowsRows218To290OverColour8) {
  StartWithPicture(Repeat("key Down", 29) + "key Enter\n");
  ToggleZoom();
  ExpectZoomedView(0, 217, 160);
  // y 296 is the second pixel line of row 217 + 1 + 72 = 290, the last row; one line lower row 291
  // would begin.
  EXPECT_EQ(Pixel(311, 296), Expected(290, 1));
  EXPECT_EQ(Pixel(311, 297), 8);
  EXPECT_EQ(Pixel(630, 440), 8);
}

TEST_F(ZoomTest, UnbinnedRightEdgeShowsColumns241To356) {
  StartWithPicture(Repeat("key Right", 32) + "key Enter\n", false);
  ToggleZoom();
  ExpectZoomedView(240, 0, 356);
  // Display column 241 is sample 482, 356 is sample 712.
  int k = state.display.displayLut[ImageValue(1, 712)];
  // x 542 is the second pixel of column 240 + 1 + 115 = 356, where the picture ends.
  EXPECT_EQ(Pixel(542, 151), (variant.floor32 && k < 32) ? 32 : k);
  EXPECT_EQ(Pixel(543, 151), 8);
}

TEST_F(ZoomTest, ZoomOutRedrawsTheNormalView) {
  // The script holds a single Enter for two calls: zooming out asks for no point and reads no key.
  StartWithPicture(Repeat("key Right", 20) + "key Enter\n");
  std::vector<uint8_t> normal = Frame();
  ToggleZoom();
  ToggleZoom();
  EXPECT_FALSE(state.display.zoomOn);
  EXPECT_EQ(state.display.zoomColumnOffset, 0);
  EXPECT_EQ(state.display.zoomRowOffset, 0);
  for (int y = 151; y <= 440; y++) {
    for (int x = 311; x <= 630; x++) {
      ASSERT_EQ(Pixel(x, y), normal[y * 640 + x]) << "at (" << x << ", " << y << ")";
    }
  }
  ExpectText(282, 451, "Pix   1:320", 15, 8, 390, "normal caption");
  ExpectMenuEntry("Zoom ein");
  ExpectOnlyZoomAreasChanged(normal);
}

TEST_F(ZoomTest, CrossHairColourFollowsThePictureUnderIt) {
  struct Case {
    const char* name;
    int value;   // every sample
    int colour;  // of the arms
  };
  // Dark: index below 128 (below 3 with 16 colours); bright: above.
  const Case cases[] = {{"dark", 0, 7}, {"bright", 4095, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The process number keeps test processes running at the same time from sharing one file.
    std::string shot = ::testing::TempDir() + "zoom_cross_" + std::to_string(::getpid()) + ".png";
    // The screenshot has to fall between the move and the Enter, while ToggleZoom is still waiting
    // and the cross-hair is on the screen.
    StartWithPicture("key Right\nwait 50\nshot " + shot + "\nwait 50\nkey Enter\n");
    // Replaces the patterned picture, so that the brightness under the cross-hair is known; the
    // comparison frame is taken after it.
    FillImage([&](int, int) { return c.value; });
    DrawImageWindow();
    std::vector<uint8_t> before = Frame();
    ToggleZoom();
    std::vector<uint8_t> pixels = ReadShot(shot);
    // Removed before the size check, so a failed check leaves no file behind.
    std::filesystem::remove(shot);
    ASSERT_EQ(pixels.size(), 640u * 480u);
    // Centre (321, 151): arms of three pixels, the centre itself untouched.
    const int arms[12][2] = {{318, 151}, {319, 151}, {320, 151}, {322, 151},
                             {323, 151}, {324, 151}, {321, 148}, {321, 149},
                             {321, 150}, {321, 152}, {321, 153}, {321, 154}};
    for (const auto& p : arms) {
      EXPECT_EQ(pixels[p[1] * 640 + p[0]], c.colour) << "at " << p[0] << ", " << p[1];
    }
    EXPECT_EQ(pixels[151 * 640 + 321], before[151 * 640 + 321]) << "centre";
    // The first position's arms were put back before the move.
    EXPECT_EQ(pixels[151 * 640 + 310], before[151 * 640 + 310]);
    EXPECT_EQ(pixels[153 * 640 + 311], before[153 * 640 + 311]);
    int changed = 0;
    for (int i = 0; i < 640 * 480; i++) changed += pixels[i] != before[i];
    // Fewer than 12 is allowed, because an arm may cross a pixel that already has its colour. The
    // background at (321, 148) is (963 + 740) % 16 = 7, the colour of the dark case's arms.
    EXPECT_LE(changed, 12);
    TearDown();
  }
}

TEST_F(ZoomTest, ClickAnywhereChoosesThePoint) {
  struct Case {
    const char* name;
    int x, y, columnOffset, rowOffset, last;
  };
  // A point outside is taken to the nearest window edge: x 100 counts as 311 and y 20 as 151,
  // while the other coordinate keeps its value, as y 400 does with 249 - 72 = 177.
  const Case cases[] = {
      {"inside the window", 500, 300, 110, 77, 270},
      {"left of and below the window", 100, 400, 0, 177, 160},
      {"above the window", 400, 20, 10, 0, 170},
  };
  for (const Case& c : cases) {
    StartWithPicture("click " + std::to_string(c.x) + " " + std::to_string(c.y) + "\n", true, true);
    ToggleZoom();
    // The arrow may be drawn into the framebuffer itself and would spoil the pixel comparison.
    HidePointer();
    SCOPED_TRACE(c.name);
    ExpectZoomedView(c.columnOffset, c.rowOffset, c.last);
    TearDown();
  }
}

TEST_F(ZoomTest, InAndOutFiftyTimesLeavesTheHeapAsItWas) {
  // One Enter for each of the 50 times it zooms in.
  StartWithPicture(Repeat("key Enter", 50));
  // Measured after the picture is set up, so the difference at the end comes from the zoom calls
  // alone.
  int32_t before = HeapMemAvail();
  for (int n = 0; n < 50; n++) {
    ToggleZoom();
    ASSERT_TRUE(state.display.zoomOn) << "round " << n;
    ToggleZoom();
    ASSERT_FALSE(state.display.zoomOn) << "round " << n;
  }
  EXPECT_EQ(HeapMemAvail(), before);
}

TEST_F(ZoomTest, SelectionWorksWhenTheHeapIsExhausted) {
  StartWithPicture(Repeat("key Right", 5) + "key Enter\n");
  std::vector<std::pair<void*, uint32_t>> blocks;
  // Takes blocks of at most 4096 bytes until nothing is left. The null check ends the loop if a
  // request fails although memory is still reported.
  while (HeapMemAvail() > 0) {
    uint32_t size = uint32_t(std::min<int32_t>(HeapMemAvail(), 4096));
    void* block = HeapGetMem(size);
    if (block == nullptr) break;
    blocks.emplace_back(block, size);
  }
  ASSERT_EQ(HeapMemAvail(), 0);
  std::vector<uint8_t> before = Frame();
  ToggleZoom();
  // Five steps right reach column 51, less than the 80 needed to move the view, so the offset
  // stays 0.
  ExpectZoomedView(0, 0, 160);
  ExpectOnlyZoomAreasChanged(before);
  // Each block is given back with the size it was requested with.
  for (auto& [block, size] : blocks) HeapFreeMem(block, size);
}

}  // namespace

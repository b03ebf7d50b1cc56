// Mouse pointer: button bits, clamping, the arrow and its saved background,
// the left-button hold-off, hit tests with both buttons, running without a
// mouse and the heap-shortage stop of the pointer unit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/variant.h"
#include "ui/ui.h"
#include "ui/ui_session.h"

using namespace uitest;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The arrow as drawn at its hot spot; '.' keeps the screen pixel.
const char* const kArrow[8] = {"44444...", "42224...", "4224....", "42424...",
                               "44.424..", "....424.", ".....424", "......42"};

// Mouse commands in the script take effect 100 ms after the start, well
// after InitPointer; tests wait past that with Delay.
std::string At100(const std::string& commands) {
  // The leading wait keeps a command from taking effect at time 0; tests that add further waits
  // count them from the 100 ms mark.
  return "wait 100\n" + commands;
}

// Leaves the session about 150 ms in, past the 100 ms mark, so ShowPointer already meets the
// scripted position. Tests with later script steps rely on this 150 ms when they work out their
// own delays.
void StartPointer() {
  InitPointer();
  Delay(150);
  ShowPointer();
}

class PointerTest : public UiSession {};

}  // namespace

TEST(ButtonBit, EveryBitOfSomeBytes) {
  struct Case {
    int k;
    uint8_t b;
    bool want;
  } cases[] = {{0, 0x01, true},  {0, 0x02, false}, {1, 0x02, true},  {1, 0x01, false},
               {7, 0x80, true},  {7, 0x7F, false}, {3, 0xF7, false}, {3, 0x08, true},
               {0, 0x00, false}, {5, 0xFF, true},  {8, 0xFF, false}, {-1, 0xFF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bit " << c.k << " of " << int(c.b));
    EXPECT_EQ(ButtonBit(c.k, c.b), c.want);
  }
}

TEST_F(PointerTest, ArrowIsDrawnOverTheScreenAndHideRestoresExactly) {
  StartSession({}, At100("mouse 100 50\n"));
  // The pattern and both snapshots must come before StartPointer, since they are the reference for
  // the pixels and for the heap.
  FillPattern();
  const std::vector<uint8_t> before = Screen();
  const int32_t heapBefore = HeapMemAvail();
  StartPointer();
  ASSERT_EQ(state.pointer.pointerX, 100);
  ASSERT_EQ(state.pointer.pointerY, 50);
  if (variant.driverPointer) {
    // The driver draws its own pointer; the framebuffer stays untouched.
    EXPECT_FALSE(state.pointer.pointerHidden);
    EXPECT_EQ(Screen(), before);
    EXPECT_EQ(HeapMemAvail(), heapBefore);
    HidePointer();
    EXPECT_TRUE(state.pointer.pointerHidden);
    return;
  }
  EXPECT_TRUE(state.pointer.pointerDrawn);
  EXPECT_FALSE(state.pointer.pointerPending);
  // The background block is held from drawing until HidePointer, which must bring the heap back to
  // heapBefore.
  EXPECT_EQ(HeapMemAvail(), heapBefore - 68);
  const std::vector<uint8_t> drawn = Screen();
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      int want = before[y * 640 + x];
      int dx = x - 100;
      int dy = y - 50;
      // The range tests on dx and dy come first, so kArrow is indexed only inside its 8 by 8
      // square. At (101, 51) both are 1 and the character is '2', so colour 2 is expected; at
      // (107, 50) it is '.', so the pattern's pixel must still show.
      if (dx >= 0 && dx < 8 && dy >= 0 && dy < 8 && kArrow[dy][dx] != '.') {
        want = kArrow[dy][dx] - '0';
      }
      ASSERT_EQ(drawn[y * 640 + x], want) << "pixel (" << x << ", " << y << ")";
    }
  }
  HidePointer();
  EXPECT_EQ(Screen(), before) << "HidePointer must restore the square exactly";
  EXPECT_FALSE(state.pointer.pointerDrawn);
  EXPECT_EQ(HeapMemAvail(), heapBefore);

  // A second HidePointer restores nothing: a pixel drawn in between stays.
  PutPixel(101, 51, 15);
  HidePointer();
  EXPECT_EQ(Pixel(101, 51), 15);
  EXPECT_EQ(HeapMemAvail(), heapBefore);

  // The next UpdatePointer brings the arrow back at the same place.
  UpdatePointer();
  EXPECT_EQ(Pixel(101, 51), 2);
  EXPECT_EQ(Pixel(100, 50), 4);
  // The background was saved anew after the PutPixel, so hiding must give back 15. The pattern's
  // own colour there, (707 + 153 + 20) % 16 = 0, would betray a stale copy.
  HidePointer();
  EXPECT_EQ(Pixel(101, 51), 15);
}

TEST_F(PointerTest, MovingRedrawsAtTheNewPlaceOnly) {
  // The second move happens at 200 ms. StartPointer ends near 150 ms and so shows the arrow at
  // (40, 40); the Delay(200) below then carries the clock past the move before UpdatePointer runs.
  StartSession({}, At100("mouse 40 40\nwait 100\nmouse 300 200\n"));
  FillPattern();
  const std::vector<uint8_t> before = Screen();
  StartPointer();
  // Taken while the arrow is drawn, so an equal value after the move shows that the old block did
  // not stay allocated beside the new one.
  const int32_t heapDrawn = HeapMemAvail();
  Delay(200);
  UpdatePointer();
  EXPECT_EQ(state.pointer.pointerX, 300);
  EXPECT_EQ(state.pointer.pointerY, 200);
  if (variant.driverPointer) {
    EXPECT_EQ(Screen(), before);
    return;
  }
  EXPECT_EQ(state.pointer.drawnX, 300);
  EXPECT_EQ(state.pointer.drawnY, 200);
  EXPECT_EQ(HeapMemAvail(), heapDrawn) << "one 68-byte block while drawn";
  for (int d = 0; d < 8; ++d) {
    EXPECT_EQ(Pixel(40 + d, 40), before[40 * 640 + 40 + d]) << "old place, column " << d;
  }
  EXPECT_EQ(Pixel(300, 200), 4);
  EXPECT_EQ(Pixel(307, 207), 2);
  // Without movement nothing is redrawn: a pixel changed under the arrow's
  // transparent part survives.
  PutPixel(307, 200, 15);
  UpdatePointer();
  EXPECT_EQ(Pixel(307, 200), 15);
}

TEST_F(PointerTest, PositionIsClampedSoTheArrowStaysOnScreen) {
  struct Case {
    int x, y;
    // The limits are 631 and 471, which puts the last column of the arrow at 631 + 7 = 638 and its
    // last row at 478. Each axis is limited on its own: (632, 100) changes only x.
    int wantX, wantY;
  } cases[] = {{639, 479, 631, 471}, {631, 471, 631, 471}, {632, 100, 631, 100},
               {300, 472, 300, 471}, {0, 0, 0, 0},         {630, 470, 630, 470}};
  for (const Case& c : cases) {
    std::string row = "mouse " + std::to_string(c.x) + " " + std::to_string(c.y);
    StartSession({}, At100(row + "\n"));
    // Colour 9 occurs nowhere in the arrow, so a 4 or a 2 read back below can only come from the
    // drawn pointer.
    FillColour(9);
    StartPointer();
    EXPECT_EQ(state.pointer.pointerX, c.wantX) << row;
    EXPECT_EQ(state.pointer.pointerY, c.wantY) << row;
    if (!variant.driverPointer) {
      EXPECT_EQ(Pixel(c.wantX, c.wantY), 4) << row;
      EXPECT_EQ(Pixel(c.wantX + 7, c.wantY + 7), 2) << row << ": arrow tip";
      EXPECT_EQ(Pixel(c.wantX + 6, c.wantY + 7), 4) << row;
    }
    StopSession();
  }
  // The loop has stopped its last session, and TearDown is meant to find one running.
  StartSession();  // for TearDown
}

TEST_F(PointerTest, LeftPressCostsHalfASecondAndAShortClickIsSeenOnce) {
  // Pressed at 300 ms, released at 400 ms.
  StartSession({}, At100("mouse 200 200\nwait 200\npress left\nwait 100\nrelease left\n"));
  StartPointer();
  ASSERT_FALSE(state.pointer.leftButton);
  Delay(200);  // t is about 350: the button is down
  // The clock is read on both sides of a single UpdatePointer, so the difference is the time that
  // call held the program up.
  uint64_t t0 = HostMillis();
  UpdatePointer();
  uint64_t spent = HostMillis() - t0;
  EXPECT_TRUE(state.pointer.leftButton);
  if (variant.driverPointer) {
    EXPECT_LT(spent, 100u) << "no hold-off with the driver's pointer";
    // From about 350 ms this leads to about 450 ms, beyond the release at 400 ms.
    Delay(100);  // past the release
    UpdatePointer();
    EXPECT_FALSE(state.pointer.leftButton);
    return;
  }
  // Starting near 350 ms, a hold-off of 500 ms ends near 850 ms, long after the release at 400 ms.
  // The press is still reported by this call, and the next one returns quickly with the button up.
  EXPECT_GE(spent, 500u);
  EXPECT_LT(spent, 600u);
  // The release came during the hold-off; the next wait loop sees nothing.
  t0 = HostMillis();
  UpdatePointer();
  EXPECT_FALSE(state.pointer.leftButton);
  EXPECT_LT(HostMillis() - t0, 100u);
}

TEST_F(PointerTest, AHeldButtonIsSeenByEveryUpdate) {
  // The button stays down from 100 to 5100 ms. Three passes of a little over 500 ms each, begun
  // near 150 ms, end well before the release.
  StartSession({}, At100("mouse 200 200\npress left\nwait 5000\nrelease left\n"));
  StartPointer();
  for (int pass = 1; pass <= 3; ++pass) {
    uint64_t t0 = HostMillis();
    UpdatePointer();
    EXPECT_TRUE(state.pointer.leftButton) << "pass " << pass;
    if (!variant.driverPointer) {
      EXPECT_GE(HostMillis() - t0, 500u) << "pass " << pass;
    }
  }
}

TEST_F(PointerTest, ClickInRectIncludesEdgesWithTheLeftButton) {
  struct Case {
    int x, y;
    int x1, y1, x2, y2;
    // Both corners count as inside: x = 130 and x = 285 hit, 129 and 286 miss. The rows with
    // -32768 and 32767 check that limits far off the screen compare correctly, and (631, 471) is
    // the furthest position that clamping leaves alone.
    bool want;
  } cases[] = {
      {130, 85, 130, 75, 285, 85, true},
      {286, 80, 130, 75, 285, 85, false},
      {285, 75, 130, 75, 285, 85, true},
      {129, 80, 130, 75, 285, 85, false},
      {130, 86, 130, 75, 285, 85, false},
      {200, 74, 130, 75, 285, 85, false},
      {0, 0, -10, -10, 5, 5, true},
      {0, 0, -32768, -32768, -1, -1, false},
      {631, 471, 600, 400, 32767, 32767, true},
  };
  for (const Case& c : cases) {
    std::string row = "pointer (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ") in (" +
                      std::to_string(c.x1) + ", " + std::to_string(c.y1) + ")-(" +
                      std::to_string(c.x2) + ", " + std::to_string(c.y2) + ")";
    StartSession(
        {}, At100("mouse " + std::to_string(c.x) + " " + std::to_string(c.y) + "\npress left\n"));
    StartPointer();
    EXPECT_EQ(ClickInRect(c.x1, c.y1, c.x2, c.y2), c.want) << row;
    // This holds for hits and misses alike, although the script never releases the button.
    EXPECT_FALSE(state.pointer.leftButton) << row << ": the click is consumed";
    StopSession();
  }
  // As in the clamping test, TearDown needs a session after the loop has stopped its last one.
  StartSession();
}

TEST_F(PointerTest, RightButtonSelectsOnlyInThe256ColourBuilds) {
  StartSession({}, At100("mouse 130 85\npress right\n"));
  StartPointer();
  // The expected value follows the variant: a right click selects where the program draws the
  // arrow itself and is ignored where the driver does.
  EXPECT_EQ(ClickInRect(130, 75, 285, 85), !variant.driverPointer);
  // The right button never counts as a left press for wait loops.
  UpdatePointer();
  EXPECT_FALSE(state.pointer.leftButton);
  EXPECT_TRUE(state.pointer.rightButton);
}

TEST_F(PointerTest, NoClickBeforeThePointerIsShown) {
  StartSession({}, At100("mouse 130 85\npress left\n"));
  InitPointer();
  // The press must already have happened, or the false below would say nothing about the missing
  // ShowPointer.
  Delay(150);
  EXPECT_FALSE(ClickInRect(0, 0, 639, 479));
}

TEST_F(PointerTest, WithoutAMouseNothingIsDrawnAndNothingClicks) {
  StartSession({"--no-mouse"}, At100("mouse 130 85\npress left\n"));
  FillPattern();
  const std::vector<uint8_t> before = Screen();
  // InitPointer is called directly rather than through StartPointer so that its result can be
  // checked.
  EXPECT_FALSE(InitPointer());
  Delay(150);
  ShowPointer();
  UpdatePointer();
  EXPECT_FALSE(state.pointer.leftButton);
  // This rectangle contains every possible position, so only the absent mouse can make the result
  // false.
  EXPECT_FALSE(ClickInRect(-32768, -32768, 32767, 32767));
  HidePointer();
  UpdatePointer();
  EXPECT_EQ(Screen(), before);
  EXPECT_FALSE(state.pointer.mousePresent);
}

TEST_F(PointerTest, TooLittleHeapForTheBackgroundStopsWithSubCodeHash) {
  StartSession({"--heap", "67"}, At100("mouse 10 10\n"));
  InitPointer();
  Delay(150);
  if (variant.driverPointer) {
    ShowPointer();  // the driver's pointer needs no heap
    UpdatePointer();
    EXPECT_FALSE(state.pointer.pointerHidden);
    return;
  }
  testing::internal::CaptureStdout();
  int code = -1;
  try {
    ShowPointer();
  } catch (const ProgramExit& e) {
    code = e.code;
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(GraphicsActive());
  EXPECT_THAT(out, HasSubstr("*** Fehler *** Zuwenig Speicherplatz auf dem Heap"));
  EXPECT_THAT(out, HasSubstr("SubCode = # (hilft bei Anfragen beim Autoren!)"));
  EXPECT_THAT(out, HasSubstr("rauswerfen und KORVEX 256 erneut starten."));
  EXPECT_THAT(out, Not(HasSubstr("Benötigt werden"))) << "not the start-up text";
}

TEST_F(PointerTest, ExactlyEnoughHeapForTheBackgroundIsEnough) {
  // The boundary case: the block uses up the whole heap, leaving 0 while drawn and 68 again once
  // hidden.
  StartSession({"--heap", "68"}, At100("mouse 10 10\n"));
  StartPointer();
  if (!variant.driverPointer) {
    EXPECT_TRUE(state.pointer.pointerDrawn);
    EXPECT_EQ(HeapMemAvail(), 0);
    HidePointer();
    EXPECT_EQ(HeapMemAvail(), 68);
  }
}

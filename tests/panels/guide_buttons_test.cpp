// Guide buttons: drawing, press and release with their flags and guide
// outputs (data-register bits 1..4, active low), and the outputs riding along
// with the protocol's own data-register writes.
#include <gtest/gtest.h>

#include "camera/camera.h"
#include "panels/panels.h"
#include "tests/camera/camera_fake.h"
#include "tests/camera/camera_session.h"

namespace {

class GuideButtons : public CameraSession {};

// One row per button. The function pointers and the pointer to member let a single loop drive all
// four buttons through the same checks; bit is the output's mask in the data register, which goes
// to 0 while the button is pressed.
struct Button {
  const char* name;
  int x, y;
  uint8_t character;
  void (*press)();
  void (*release)();
  bool CameraLink::*flag;
  uint8_t bit;
};

const Button kButtons[] = {
    {"up", 30, 10, 24, PressGuideUp, ReleaseGuideUp, &CameraLink::guideUp, 0x02},
    {"down", 30, 40, 25, PressGuideDown, ReleaseGuideDown, &CameraLink::guideDown, 0x04},
    {"left", 10, 25, 27, PressGuideLeft, ReleaseGuideLeft, &CameraLink::guideLeft, 0x08},
    {"right", 50, 25, 26, PressGuideRight, ReleaseGuideRight, &CameraLink::guideRight, 0x10},
};

// The face in its colour around the character, the six shadow lines in 0.
void ExpectButton(int x, int y, uint8_t character, int face, const std::string& label) {
  // One copy of the screen serves all the checks below, so they judge the same picture.
  std::vector<uint8_t> s = CameraSession::Screen();
  EXPECT_EQ(
      CameraSession::TextMismatches(s, x + 4, y + 3, std::string(1, char(character)), 0, face), 0)
      << label;
  int wrongFace = 0;
  for (int yy = y; yy <= y + 11; yy++) {
    for (int xx = x; xx <= x + 15; xx++) {
      // The 8x8 character cell is left out because TextMismatches has already compared it,
      // character pixels in 0 and the rest in the face colour. For "up" at (30, 10) the face
      // covers x 30 to 45 and y 10 to 21, the cell x 34 to 41 and y 13 to 20.
      bool glyph = xx >= x + 4 && xx <= x + 11 && yy >= y + 3 && yy <= y + 10;
      if (!glyph) wrongFace += s[yy * 640 + xx] != face;
    }
  }
  EXPECT_EQ(wrongFace, 0) << label;
  int wrongShadow = 0;
  // Each k is one L of shadow, a row below and a column to the right that meet at (x + 16 + k, y +
  // 12 + k), each L one pixel further down and right. The shared corner is counted twice, which is
  // harmless as only a count of 0 passes.
  for (int k = 0; k < 3; k++) {
    for (int xx = x + 1 + k; xx <= x + 16 + k; xx++) wrongShadow += s[(y + 12 + k) * 640 + xx] != 0;
    for (int yy = y + k; yy <= y + 12 + k; yy++) wrongShadow += s[yy * 640 + x + 16 + k] != 0;
  }
  EXPECT_EQ(wrongShadow, 0) << label;
  // outside: the background (colour 9 here) is untouched
  EXPECT_EQ(s[(y + 14) * 640 + x], 9) << label;
  EXPECT_EQ(s[y * 640 + x + 19], 9) << label;
  EXPECT_EQ(s[(y - 1) * 640 + x + 5], 9) << label;
}

// Covers x 0 to 120 and y 0 to 79, more than the four buttons with their shadows and the pixels
// around them need. Repainting before a drawing also keeps leftovers of the previous one from
// passing as the new one.
void FillBackground() {
  SetColor(9);
  for (int y = 0; y < 80; y++) Line(0, y, 120, y);
}

TEST_F(GuideButtons, DrawnGreyWhenOffAndGreenWhenOn) {
  Start("none");
  for (const Button& b : kButtons) {
    FillBackground();
    DrawGuideButton(b.x, b.y, b.character, false);
    ExpectButton(b.x, b.y, b.character, 7, std::string(b.name) + " off");
    FillBackground();
    DrawGuideButton(b.x, b.y, b.character, true);
    ExpectButton(b.x, b.y, b.character, 2, std::string(b.name) + " on");
  }
}

TEST_F(GuideButtons, PressAndReleaseSwitchFlagButtonAndOutput) {
  Start("none");
  PortInstallBackend(FakePortBackend());
  fake = FakePort{};
  for (const Button& b : kButtons) {
    SCOPED_TRACE(b.name);
    FillBackground();
    PortTraceStart();
    b.press();
    PortTraceStop();
    EXPECT_TRUE(state.camera.link.*b.flag);
    // Active low: pressing "up" clears 0x02 and leaves 0xFD.
    EXPECT_EQ(state.camera.link.dataShadow, 255 & ~b.bit);
    ASSERT_EQ(PortTrace().size(), 1u);
    EXPECT_EQ(PortTrace()[0], (PortAccess{true, 888, uint16_t(255 & ~b.bit)}));
    EXPECT_EQ(state.camera.link.controlShadow, 0);
    ExpectButton(b.x, b.y, b.character, 2, std::string(b.name) + " pressed");
    // the other outputs stay off
    for (const Button& o : kButtons) {
      SCOPED_TRACE(testing::Message() << "other button " << o.name);
      // Both loops refer into kButtons itself, so comparing addresses tells whether it is the same
      // button.
      if (&o != &b) {
        EXPECT_FALSE(state.camera.link.*o.flag);
      }
    }
    PortTraceStart();
    b.release();
    PortTraceStop();
    EXPECT_FALSE(state.camera.link.*b.flag);
    EXPECT_EQ(state.camera.link.dataShadow, 255);
    ASSERT_EQ(PortTrace().size(), 1u);
    EXPECT_EQ(PortTrace()[0], (PortAccess{true, 888, 0x00FF}));
    ExpectButton(b.x, b.y, b.character, 7, std::string(b.name) + " released");
  }
}

TEST_F(GuideButtons, FourOutputsAreFourLines) {
  Start("none");
  PortInstallBackend(FakePortBackend());
  PressGuideUp();
  PressGuideDown();
  PressGuideLeft();
  PressGuideRight();
  // All four masks together are 0x1E, and 255 less 0x1E is 0xE1.
  EXPECT_EQ(state.camera.link.dataShadow, 0xE1);
  EXPECT_EQ(fake.bytes[888], 0xE1);
  ReleaseGuideDown();
  // Only the 0x04 of "down" returns to 1; the three still pressed stay at 0.
  EXPECT_EQ(fake.bytes[888], 0xE5);
  ReleaseGuideRight();
  ReleaseGuideLeft();
  ReleaseGuideUp();
  EXPECT_EQ(fake.bytes[888], 0xFF);
}

TEST_F(GuideButtons, PressedOutputStaysOnThroughAStatusExchange) {
  Start("sim");
  ResetCamera();
  ASSERT_TRUE(state.camera.link.connected);
  PressGuideLeft();
  // Started after the press, so that the count below holds the exchange's writes and not the
  // button's own.
  PortTraceStart();
  PollCameraStatus();
  PortTraceStop();
  int dataWrites = 0;
  for (const PortAccess& a : PortTrace()) {
    if (a.write && a.address == 888) {
      dataWrites++;
      // 0x1E keeps just the four guide bits; with 0x08 low for "left", 0x16 remains, whatever the
      // protocol puts in the other bits.
      EXPECT_EQ(a.value & 0x1E, 0x16) << "left on, the others off";
    }
  }
  // Without this the loop would also pass if the exchange wrote nothing to the data register.
  EXPECT_GT(dataWrites, 100);
  EXPECT_EQ(state.camera.link.actualTemperature, 15) << "the camera heard the exchange";
  ReleaseGuideLeft();
  EXPECT_EQ(state.camera.link.dataShadow, 255);
}

TEST_F(GuideButtons, LeftAndRightCharactersComeFromTheState) {
  Start("none");
  // Letters unlike the arrows 27 and 26 of kButtons show that the press takes its character from
  // the state at that moment.
  state.camera.guideLeftChar = 'L';
  state.camera.guideRightChar = 'R';
  FillBackground();
  PressGuideLeft();
  PressGuideRight();
  ExpectButton(10, 25, 'L', 2, "left");
  ExpectButton(50, 25, 'R', 2, "right");
}

}  // namespace

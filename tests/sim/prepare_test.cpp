// The simulated camera's scene drawn during the exposure (SimPrepareFrame,
// as the INDI driver asks for it): the readout then finds it drawn, and the
// picture is the same as without it; a guide pulse after the drawing moves
// the field, and the readout draws the scene again for where it ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/camera.h"
#include "core/state.h"
#include "host/session.h"
#include "platform/platform.h"
#include "sim/sim.h"
#include "support/program_fixture.h"

namespace {

class Prepare : public ProgramFixture {
 protected:
  void Start() { StartRun({.camera = "sim:speed=fast,seed=11", .clock = ""}); }
};

struct Picture {
  std::vector<uint16_t> lines;  // 294 x 712
  bool drawnBefore = false;     // the scene stood drawn for the field before the readout
};

// A 1 s unbinned exposure from 2 s on the clock; `prepare` draws its scene
// at its start, `pulseMs` switches a guide output on for that long after.
Picture Take(bool prepare, int pulseMs) {
  CameraLink& link = state.camera.link;
  EXPECT_TRUE(CameraReset(link));
  CameraExchangeStatus(link, false, 20);
  Delay(2000);
  CameraStartExposure(link);
  if (prepare) SimPrepareFrame(SimMillis() + 1000);
  if (pulseMs > 0) {
    SetGuideOutput(link, GuideOutput::kRight, true);
    Delay(pulseMs);
    SetGuideOutput(link, GuideOutput::kRight, false);
  }
  Delay(1000 - pulseMs);
  CameraEndExposure(link);
  Picture p;
  p.drawnBefore =
      sim.mapValid && sim.mapFieldX == sim.fieldX && sim.mapFieldY == sim.fieldY && !sim.mapBinned;
  p.lines.resize(294 * 712);
  for (int line = 0; line < 294; ++line) CameraReadLine(link, 712, &p.lines[size_t(line) * 712]);
  return p;
}

TEST_F(Prepare, AScenePreparedDuringTheExposureIsThePicturesOwn) {
  struct Case {
    const char* name;
    int pulseMs;
    bool drawnBefore;  // with the preparation
  } cases[] = {{"still", 0, true}, {"a guide pulse after the drawing", 300, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    Picture plain = Take(false, c.pulseMs);
    HostStop();
    EXPECT_FALSE(plain.drawnBefore) << "nothing drawn before the readout";
    Start();
    Picture prepared = Take(true, c.pulseMs);
    HostStop();
    EXPECT_EQ(prepared.drawnBefore, c.drawnBefore);
    EXPECT_EQ(prepared.lines, plain.lines);
  }
}

// An end a few milliseconds off the one drawn for (a woken thread's
// lateness) keeps the drawing: the field has moved by far less than a
// thousandth of a pixel.
TEST_F(Prepare, AnEndAFewMillisecondsOffKeepsTheDrawing) {
  Start();
  CameraLink& link = state.camera.link;
  ASSERT_TRUE(CameraReset(link));
  CameraExchangeStatus(link, false, 20);
  Delay(2000);
  CameraStartExposure(link);
  SimPrepareFrame(SimMillis() + 1000);
  const double x = sim.preparedX, y = sim.preparedY;
  Delay(1003);
  CameraEndExposure(link);
  EXPECT_EQ(sim.fieldX, x);
  EXPECT_EQ(sim.fieldY, y);
  EXPECT_TRUE(sim.mapValid && sim.mapFieldX == x && sim.mapFieldY == y);
}

// Without a running exposure there is nothing to prepare.
TEST_F(Prepare, NothingIsDrawnOutsideAnExposure) {
  Start();
  ASSERT_TRUE(CameraReset(state.camera.link));
  SimPrepareFrame(5000);
  EXPECT_FALSE(sim.framePrepared);
  EXPECT_FALSE(sim.mapValid);
}

}  // namespace

// The status exchange redraws the cooling panel and the model line with the
// pointer taken off the screen: a pointer resting there stays visible, and
// its saved background never goes stale. In the 16-colour build the mouse
// driver draws the pointer: this file is compiled into the other builds alone.
#include <gtest/gtest.h>

#include "core/variant.h"
#include "support/harness.h"

namespace {

TEST(PanelUnderPointerTest, PointerRestingOnThePanelsStaysDrawn) {
  ASSERT_FALSE(variant.driverPointer) << "compiled into the builds that draw the pointer alone";
  const struct {
    const char* name;
    int x, y;
  } places[] = {{"actual temperature box", 14, 342}, {"model line", 20, 449}};
  for (const auto& p : places) {
    SCOPED_TRACE(p.name);
    WorkDir dir;
    const std::string script = "wait 300\nmouse " + std::to_string(p.x) + " " +
                               std::to_string(p.y) + "\nwait 3000\nshot a.png\nkey X\n";
    RunResult r = RunProgram({"--camera", "sim:seed=1", "--clock", "2024-01-15 21:30:00"}, script,
                             dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Screenshot s = ReadScreenshot(dir.File("a.png"));
    ASSERT_TRUE(s.ok);
    // The arrow: outline colour 4 at the hot spot, shaft colour 2 at (1, 1).
    EXPECT_EQ(s.At(p.x, p.y), 4);
    EXPECT_EQ(s.At(p.x + 1, p.y + 1), 2);
    EXPECT_EQ(s.At(p.x + 7, p.y + 7), 2);
  }
}

}  // namespace

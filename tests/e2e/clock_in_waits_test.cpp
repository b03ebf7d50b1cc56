// The clock panel keeps running while the program waits on the clock: during
// a 6 s exposure and during a 10 s series pause, screenshots one second apart
// show the clock line of their own second, while the countdown shows that
// the wait is still going on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builds.h"
#include "support/harness.h"

namespace {

// The clock starts at 21:30:00 at virtual time 0; the shots are taken half a
// second into a clock second, so the panel has had its tick.
constexpr const char* kClock = "2024-01-15 21:30:00";

class ClockInWaitsTest : public e2e::ScreenCheck {
 protected:
  // True when the CP437 text stands at (x, y) of the shot, every pixel of its
  // cells: the font's pixels in colour, the rest in background.
  bool TextAt(const Screenshot& s, int x, int y, const std::string& cp437, int colour,
              int background) {
    const int width = 8 * int(cp437.size());
    Fill(0, 0, width - 1, 7, 0);
    SetColor(1);
    OutTextXY(0, 0, cp437);
    for (int yy = 0; yy < 8; yy++)
      for (int xx = 0; xx < width; xx++)
        if (s.At(x + xx, y + yy) != (Pixel(xx, yy) == 1 ? colour : background)) return false;
    return true;
  }
  // The whole seconds of the countdown at (10, 160), yellow on the blue
  // background, or -1 when none of 0..limit stands there.
  int Countdown(const Screenshot& s, int limit) {
    for (int n = 0; n <= limit; ++n) {
      std::string text = std::to_string(n) + ".0";
      text.insert(0, 7 - text.size(), ' ');
      if (TextAt(s, 10, 160, text, 14, 1)) return n;
    }
    return -1;
  }
  // Runs the script with shots named shot1.png, ... at the given virtual
  // times and checks each: the clock line of its second, and a countdown one
  // second lower than in the shot before.
  void ExpectRunningClock(const std::string& keys, const std::vector<int>& shotMs, int limit,
                          const std::string& label) {
    WorkDir dir;
    std::string script = keys;
    int at = 0;  // the virtual time at the end of keys: the sum of its waits
    for (size_t w = keys.find("wait "); w != std::string::npos; w = keys.find("wait ", w + 1))
      at += std::stoi(keys.substr(w + 5));
    for (size_t i = 0; i < shotMs.size(); ++i) {
      script += "wait " + std::to_string(shotMs[i] - at) + "\nshot " + dir.path() + "shot" +
                std::to_string(i + 1) + ".png\n";
      at = shotMs[i];
    }
    script += "wait 15000\nkey X\n";
    RunResult r = RunProgram({"--camera", "sim:seed=1", "--clock", kClock}, script, dir.path());
    ASSERT_EQ(r.exitCode, 0) << label << ": " << r.err;
    int previous = -1;
    for (size_t i = 0; i < shotMs.size(); ++i) {
      const std::string name = label + " at " + std::to_string(shotMs[i]) + " ms";
      SCOPED_TRACE(name);
      Screenshot s = ReadScreenshot(dir.File("shot" + std::to_string(i + 1) + ".png"));
      ASSERT_TRUE(s.ok);
      const int second = shotMs[i] / 1000;
      const std::string oz = "OZ = Mo 15.01.2024 21:30:" + std::string(second < 10 ? "0" : "") +
                             std::to_string(second) + " MEZ";
      ExpectTextAt(s, 314, 90, oz, 7, 0, name);
      const int left = Countdown(s, limit);
      EXPECT_GT(left, 0) << "the wait is still counting down";
      if (previous > 0) {
        EXPECT_EQ(left, previous - 1);
      }
      previous = left;
    }
  }
};

TEST_F(ClockInWaitsTest, ThePanelTicksDuringASixSecondExposure) {
  // Integration time 6 s, then Belichten at 1.2 s: the wait runs to about 7 s.
  ExpectRunningClock(
      "wait 200\nmouse 600 64\nwait 300\nkey I\nwait 200\ntype 6\nkey Enter\n"
      "wait 500\nkey B\n",
      {2500, 3500, 4500, 5500, 6500}, 6, "exposure");
}

TEST_F(ClockInWaitsTest, ThePanelTicksDuringATenSecondSeriesPause) {
  // A series of two at 10 s: the first picture (1 s from about 1.4 s) is
  // saved at about 3.4 s, and the pause runs from there to about 13 s.
  ExpectRunningClock(
      "wait 200\nmouse 600 64\nwait 300\nkey U\nwait 300\ntype M42\nkey Enter\n"
      "wait 300\ntype 2\nkey Enter\nwait 300\ntype 10\nkey Enter\n",
      {4500, 5500, 6500, 7500, 8500, 9500, 10500, 11500}, 10, "series pause");
}

}  // namespace

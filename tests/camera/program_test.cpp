// The camera link inside the running program (in-process, headless, the
// simulated camera): the start-up reset, one status exchange per main-loop
// pass, and a click on a guide button switching its output for one pass.
#include <gtest/gtest.h>

#include "core/state.h"
#include "core/variant.h"
#include "platform/platform.h"
#include "ports/ports.h"
#include "shell/shell.h"
#include "sim/sim.h"
#include "support/program_fixture.h"

namespace {

class CameraInProgram : public HostFixture {
 protected:
  // Runs the whole program with the script; the trace covers the whole run.
  void Run(const std::string& camera, const std::string& script) {
    Restart({"--camera", camera}, script);
    PortTraceStart();
    try {
      ProgramMain();
    } catch (const ProgramExit&) {
    }
    PortTraceStop();
  }
};

// Index of every status exchange in the trace: the model query "5+" shows as
// six data pulses and a control pulse, then the extra control pulse and the
// reply nibble's control pulse, then the value 15.
std::vector<size_t> ExchangeStarts(const std::vector<PortAccess>& trace) {
  std::vector<size_t> starts;
  std::vector<int> tokens;  // per closed value: data pulses, -1 for a bare control pulse
  int pulses = 0;
  size_t valueStart = 0;
  std::vector<size_t> tokenAt;
  bool data = true, control = false;
  for (size_t i = 0; i < trace.size(); i++) {
    const PortAccess& a = trace[i];
    if (!a.write) continue;
    if (a.address == 888) {
      bool high = a.value & 1;
      if (!high && data) {
        if (pulses == 0) valueStart = i;
        pulses++;
      }
      data = high;
    } else if (a.address == 890) {
      bool on = a.value & 1;
      if (!on && control) {
        tokens.push_back(pulses == 0 ? -1 : pulses - 1);
        tokenAt.push_back(pulses == 0 ? i : valueStart);
        pulses = 0;
      }
      control = on;
    }
  }
  for (size_t k = 0; k + 3 < tokens.size(); k++) {
    if (tokens[k] == 5 && tokens[k + 1] == -1 && tokens[k + 2] == -1 && tokens[k + 3] == 15)
      starts.push_back(tokenAt[k]);
  }
  return starts;
}

TEST_F(CameraInProgram, ResetAtStartThenOneExchangePerPass) {
  Run("sim", "wait 1000\nkey X\n");
  EXPECT_TRUE(state.camera.link.connected);
  std::vector<size_t> starts = ExchangeStarts(PortTrace());
  // about ten passes a second
  EXPECT_GE(starts.size(), 7u);
  EXPECT_LE(starts.size(), 11u);
  // cooling toward the set-point 0 from 15 °C ambient for about a second
  EXPECT_GE(state.camera.link.actualTemperature, 13);
  EXPECT_LE(state.camera.link.actualTemperature, 14);
  EXPECT_FALSE(state.camera.link.modelFlag);
}

TEST_F(CameraInProgram, NoCameraNoExchange) {
  Run("sim:fault=absent", "wait 200\nkey x\nwait 500\nkey X\n");
  EXPECT_FALSE(state.camera.link.connected);
  EXPECT_TRUE(ExchangeStarts(PortTrace()).empty());
}

TEST_F(CameraInProgram, AClickOnAGuideButtonSwitchesItsOutputForOnePass) {
  struct Case {
    const char* name;
    int x, y;
    uint8_t bit;
  };
  const Case cases[] = {{"up", 38, 15, 0x02},
                        {"down", 38, 45, 0x04},
                        {"left", 18, 30, 0x08},
                        {"right", 58, 30, 0x10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run("sim", "wait 1000\nclick " + std::to_string(c.x) + " " + std::to_string(c.y) +
                   "\nwait 2000\nkey X\n");
    const std::vector<PortAccess>& trace = PortTrace();
    std::vector<size_t> starts = ExchangeStarts(trace);
    // each press: the bit goes to 0 in one write; the release sets it again
    int presses = 0;
    bool on = false;
    size_t pressedAt = 0;
    for (size_t i = 0; i < trace.size(); i++) {
      const PortAccess& a = trace[i];
      if (!a.write || a.address != 888) continue;
      bool nowOn = (a.value & c.bit) == 0;
      EXPECT_EQ(a.value & 0x1E & ~c.bit, 0x1E & ~c.bit) << "other outputs off";
      if (nowOn && !on) {
        presses++;
        pressedAt = i;
      }
      if (!nowOn && on) {
        size_t during = 0;
        for (size_t s : starts) during += s > pressedAt && s < i;
        EXPECT_EQ(during, 1u) << "one status exchange while pressed";
      }
      on = nowOn;
    }
    if (variant.driverPointer) {
      // no hold-off: the 600 ms click is a button held over several passes,
      // pressed again on each
      EXPECT_GE(presses, 2);
    } else {
      EXPECT_EQ(presses, 1) << "one click, one pass";
    }
    EXPECT_FALSE(on) << "released at the end";
    EXPECT_FALSE(state.camera.link.guideUp || state.camera.link.guideDown ||
                 state.camera.link.guideLeft || state.camera.link.guideRight);
  }
}

}  // namespace

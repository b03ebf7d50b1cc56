// The one fixture of the tests that run the program in-process: a fresh
// working directory as the current directory, a fresh state record, the
// host backends started headless from a ProgramSpec (camera, clock, mouse,
// event log, script, further options), and as much of the program's own
// start-up as the spec asks for. Suites derive from it to name their
// defaults; their helpers read what the run left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/harness.h"

// Where the LUT and the 290 image rows live during a run.
enum class Buffers {
  kNone,   // not allocated (null pointers)
  kHeap,   // LUT and rows on the emulated heap, as the start-up allocates them
  kPlain,  // rows only, in the fixture's own memory (the heap stays untouched)
};

// One run of the program: the host options and how far it is started.
struct ProgramSpec {
  std::string camera = "none";                // --camera value
  std::string clock = "2024-01-15 21:30:00";  // --clock value; empty: the host's default
  bool mouse = true;                          // false adds --no-mouse
  std::string log = "";                       // event log file name in the work directory
  std::vector<std::string> options = {};      // further host options (these win)
  std::string script = "";                    // script text, as for --script
  bool graphics = false;                      // the program's StartGraphics, default text style
  Buffers buffers = Buffers::kNone;
  bool settings = false;  // default settings; start, work and configuration directory = work dir
  // The program's start-up: settings, graphics, heap buffers, the main screen,
  // the pointer, the camera reset and one status exchange.
  bool startUp = false;
  std::function<void()> configure = nullptr;  // changes the settings before graphics and camera
};

class ProgramFixture : public ::testing::Test {
 protected:
  // Makes the work directory (with the palette files unless palettes is
  // false) and makes it the current directory; the destructor goes back to
  // the old one and removes the work directory.
  explicit ProgramFixture(bool palettes = true);
  ~ProgramFixture() override;
  void SetUp() override;     // starts startAtSetUp, if given
  void TearDown() override;  // stops the run; a fresh state record

  // Stops a started run, then starts spec's.
  void StartRun(const ProgramSpec& spec);
  // Ends the run (frees its buffers, stops the port trace, runs the exit
  // chain); the state record stays as the run left it.
  void StopRun();

  std::optional<ProgramSpec> startAtSetUp;  // the run SetUp starts, if any

  WorkDir* work = nullptr;
  std::vector<std::vector<int16_t>> rows_;  // the plain rows 1..290 (Buffers::kPlain)
  bool started = false;  // a run is going; a test that calls HostStop itself clears it

 private:
  void FreeBuffers();
  std::string oldDirectory;
  Buffers buffers_ = Buffers::kNone;
};

// The host tests' session: camera ports floating, started at SetUp.
class HostFixture : public ProgramFixture {
 protected:
  HostFixture() { startAtSetUp = ProgramSpec{}; }
  // Restarts with these options added to "--headless --camera none --clock
  // 2024-01-15 21:30:00".
  void Restart(const std::vector<std::string>& options, const std::string& script = "") {
    StartRun({.options = options, .script = script});
  }
  // Enters the build's graphics mode (256 colours through a user driver, or
  // the 16-colour VGA mode in TARVO16) without the program's start-up.
  void EnterGraphics();
};

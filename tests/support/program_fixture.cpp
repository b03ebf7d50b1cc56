// The program fixture: the host options of a spec, the start-up steps it
// asks for, and the clean end of every run.
#include "support/program_fixture.h"

#include <filesystem>

#include "camera/camera.h"
#include "core/state.h"
#include "core/variant.h"
#include "display/display.h"
#include "files/files.h"
#include "host/session.h"
#include "panels/panels.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "ports/ports.h"
#include "shell/shell.h"
#include "ui/ui.h"

// Moves the whole test process into the fresh directory, so relative paths in the program under
// test resolve there; the old directory is kept for the destructor.
ProgramFixture::ProgramFixture(bool palettes) {
  oldDirectory = std::filesystem::current_path().string();
  work = new WorkDir(palettes);
  std::filesystem::current_path(work->path());
}

// The run ends first, and the process leaves the directory before deleting work removes it.
ProgramFixture::~ProgramFixture() {
  StopRun();
  std::filesystem::current_path(oldDirectory);
  delete work;
}

void ProgramFixture::SetUp() {
  if (startAtSetUp) StartRun(*startAtSetUp);
}

// StopRun has to come before the reset, since FreeBuffers finds the heap blocks through the
// pointers in state.
void ProgramFixture::TearDown() {
  StopRun();
  state = State{};
}

// May be called again within a test: the previous run is ended and state starts from its defaults.
// The spec's own options go last on the host's option list.
void ProgramFixture::StartRun(const ProgramSpec& spec) {
  StopRun();
  state = State{};
  std::vector<std::string> options = {"--headless", "--camera", spec.camera};
  if (!spec.clock.empty()) options.insert(options.end(), {"--clock", spec.clock});
  if (!spec.mouse) options.push_back("--no-mouse");
  if (!spec.log.empty()) options.insert(options.end(), {"--log", work->File(spec.log)});
  options.insert(options.end(), spec.options.begin(), spec.options.end());
  HostStart(options, spec.script);
  started = true;

  if (spec.settings || spec.startUp) {
    SetDefaultConfig();
    state.shell.startDirectory.Assign(work->path());
    state.shell.workDirectory.Assign(work->path());
    state.shell.configDirectory = work->path();
  }
  // Runs after the defaults, so its changes are not overwritten, and before SetPortBase, which
  // reads the configured port base.
  if (spec.configure) spec.configure();
  if (spec.startUp) SetPortBase(state.config.portBase);
  if (spec.graphics || spec.startUp) {
    StartGraphics();
    SetTextStyle(0, 0, 1);
  }
  // startUp overrides the spec's choice of buffers. The kind is recorded before allocating, so
  // FreeBuffers also handles a run that a failed ASSERT left half built.
  buffers_ = spec.startUp ? Buffers::kHeap : spec.buffers;
  if (buffers_ == Buffers::kHeap) {
    state.display.displayLut = static_cast<int16_t*>(HeapGetMem(kLutBytes));
    ASSERT_NE(state.display.displayLut, nullptr);
    BuildLut(state.display.displayLut, 0, 4095, variant.lutFrom, variant.lutTo);
    for (int r = 1; r <= kImageRows; r++) {
      state.image.imageRows[r] = static_cast<int16_t*>(HeapGetMem(kRowBytes));
      ASSERT_NE(state.image.imageRows[r], nullptr);
      for (int c = 0; c < kRowSamples; c++) state.image.imageRows[r][c] = 0;
    }
  } else if (buffers_ == Buffers::kPlain) {
    // Rows count from 1, so one extra vector keeps index and row number equal. rows_ owns this
    // memory and state only points into it.
    rows_.assign(kImageRows + 1, std::vector<int16_t>(kRowSamples, 0));
    for (int r = 1; r <= kImageRows; ++r) state.image.imageRows[r] = rows_[r].data();
  }
  if (spec.startUp) {
    ShowStartScreen();
    // One status exchange tells the camera the binning, as the main loop does.
    if (state.camera.link.connected) PollCameraStatus();
  }
}

void ProgramFixture::FreeBuffers() {
  // After a HostStop of the test's own the heap is gone with its blocks.
  if (buffers_ == Buffers::kHeap) {
    if (state.display.displayLut && host.started) HeapFreeMem(state.display.displayLut, kLutBytes);
    state.display.displayLut = nullptr;
    for (int r = 1; r <= kImageRows; ++r) {
      if (state.image.imageRows[r] && host.started)
        HeapFreeMem(state.image.imageRows[r], kRowBytes);
      state.image.imageRows[r] = nullptr;
    }
  }
  buffers_ = Buffers::kNone;
}

// Also ends a session a test started with HostStart of its own.
void ProgramFixture::StopRun() {
  // Heap blocks must be returned while the host still runs, as FreeBuffers skips the freeing once
  // it has stopped. A second call finds kNone and frees nothing.
  FreeBuffers();
  PortTraceStop();
  HostStop();
  started = false;
}

namespace {
int DetectForTests() {
  return 2;
}
}  // namespace

// A variant with sixteen colours names its driver and mode directly; any other registers a user
// driver with its detection function and leaves the choice to kDetect.
void HostFixture::EnterGraphics() {
  int driver = kDriverVga, mode = kVgaHi;
  if (!variant.sixteenColours) {
    InstallUserDriver(variant.userDriverName, DetectForTests);
    driver = kDetect;
    mode = 0;
  }
  InitGraph(driver, mode, "");
  ASSERT_EQ(GraphResult(), kGrOk);
}

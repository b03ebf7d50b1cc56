// Fuzz entry points: the configuration file, the calibration files of an
// exposure, the palette file and the host's input script, each driven through
// the program's own procedures in a headless in-process session inside a
// scratch directory. Linked into the libFuzzer targets and into the test
// binaries, which replay the corpus through the same functions.
//
// Index: scratch directory and sessions | configuration | calibration files |
//        palette | script
#include "fuzz/targets.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "acquire/acquire.h"
#include "astro/astro.h"
#include "camera/camera.h"
#include "core/state.h"
#include "core/variant.h"
#include "display/display.h"
#include "files/files.h"
#include "host/script.h"
#include "host/session.h"
#include "panels/panels.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "ui/ui.h"

namespace {

// ======================================== scratch directory and sessions ==

const char* const kClock = "2024-01-15 21:30:00";

void RemoveScratchDirectory();

std::string& ScratchPath() {
  static std::string path;
  return path;
}

void RemoveScratchDirectory() {
  std::error_code ec;
  if (!ScratchPath().empty()) std::filesystem::remove_all(ScratchPath(), ec);
}

// A broken invariant: the message goes to stderr and the process aborts, which
// libFuzzer reports as a finding and a test run as a crash of the test.
[[noreturn]] void Fail(const char* target, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", target, what.c_str());
  std::fflush(stderr);
  std::abort();
}

void WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream out(FuzzScratchDirectory() + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) Fail("scratch", "cannot write " + name);
}

std::vector<uint8_t> ReadScratchFile(const std::string& name) {
  std::ifstream in(FuzzScratchDirectory() + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The scratch directory is the current directory while an entry point runs;
// the caller's directory comes back however the run ends.
struct InScratch {
  std::string old;
  InScratch() {
    old = std::filesystem::current_path().string();
    if (chdir(FuzzScratchDirectory().c_str()) != 0) Fail("scratch", "cannot enter the directory");
  }
  ~InScratch() {
    if (chdir(old.c_str()) != 0) std::perror("fuzz: back to the old directory");
  }
  InScratch(const InScratch&) = delete;
  InScratch& operator=(const InScratch&) = delete;
};

// A fresh state record and a headless host with these options added.
void StartSession(const std::vector<std::string>& extra, const std::string& script) {
  state = State{};
  std::vector<std::string> options = {"--headless", "--clock", kClock};
  options.insert(options.end(), extra.begin(), extra.end());
  HostStart(options, script);
}

void StopSession() {
  HostStop();  // also frees every heap block of the session
  state = State{};
}

// The LUT and the 290 rows on the emulated heap as start-up makes them, the
// rows cleared; start and data directory the scratch directory.
void AllocateBuffers() {
  state.display.displayLut = static_cast<int16_t*>(HeapGetMem(kLutBytes));
  if (state.display.displayLut == nullptr) Fail("session", "no heap for the LUT");
  BuildLut(state.display.displayLut, 0, 4095, variant.lutFrom, variant.lutTo);
  for (int r = 1; r <= kImageRows; ++r) {
    state.image.imageRows[r] = static_cast<int16_t*>(HeapGetMem(kRowBytes));
    if (state.image.imageRows[r] == nullptr) Fail("session", "no heap for the rows");
    std::memset(state.image.imageRows[r], 0, kRowBytes);
  }
  state.shell.startDirectory.Assign(FuzzScratchDirectory());
  state.shell.workDirectory = state.shell.startDirectory;
}

// =========================================================== configuration ==

int RunConfigReader(const uint8_t* data, size_t size) {
  InScratch in;
  WriteScratchFile(variant.configFileName, data, size);
  // Keys for a link-lost box or a notice; "quit" ends the main loop after one
  // pass.
  StartSession({"--camera", "sim:seed=1"}, "key Esc\nkey Esc\nquit\n");
  try {
    ReadConfig();
    SetPortBase(state.config.portBase);

    // What was read survives an encode and decode unchanged.
    uint8_t first[kConfigBytes], second[kConfigBytes];
    EncodeConfigRecord(first);
    DecodeConfigRecord(first);
    EncodeConfigRecord(second);
    if (std::memcmp(first, second, kConfigBytes) != 0)
      Fail("config", "the record changes in a decode and encode");
    if (size >= size_t(kConfigBytes)) {
      for (int offset : {kCfgPortBase, kCfgPortIndex, kCfgCoolingSetpoint}) {
        if (first[offset] != data[offset] || first[offset + 1] != data[offset + 1])
          Fail("config", "integer at offset " + std::to_string(offset) + " not taken unchanged");
      }
    }

    // Everything start-up shows of the settings, one pass of the main loop
    // with the camera's status exchange, and the file written back.
    StartGraphics();
    SetTextStyle(0, 0, 1);
    AllocateBuffers();
    ShowStartScreen();
    MainLoop();
    WriteConfig();

    uint8_t expected[kConfigBytes];
    EncodeConfigRecord(expected);
    std::vector<uint8_t> written = ReadScratchFile(variant.configFileName);
    if (written.size() != size_t(kConfigBytes) ||
        std::memcmp(written.data(), expected, kConfigBytes) != 0)
      Fail("config", "the file written back is not the record");
  } catch (const ProgramExit&) {
  } catch (const HostAbort&) {
  }
  StopSession();
  return 0;
}

// ====================================================== calibration files ==

int RunCalibrationReader(const uint8_t* data, size_t size) {
  InScratch in;
  const uint8_t flags = size > 0 ? data[0] : 0;
  const uint8_t* file = size > 0 ? data + 1 : data;
  const size_t fileSize = size > 0 ? size - 1 : 0;
  const bool dark = (flags & 1) != 0 || (flags & 2) == 0;
  const bool flat = (flags & 2) != 0;
  const bool binned = (flags & 4) == 0;
  WriteScratchFile("FUZZ.DRK", file, fileSize);
  WriteScratchFile("FUZZ.FLT", file, fileSize);

  // Keys for a calibration-file warning; the exposure itself takes none.
  StartSession({"--camera", "sim:seed=1", "--no-mouse"}, "key Esc\nkey Esc\nkey Esc\n");
  try {
    SetDefaultConfig();
    ConfigRecord& c = state.config;
    c.integrationTime = 0;
    c.binningOn = binned;
    c.darkFrameOn = dark;
    c.darkFrameFile.Assign("FUZZ.DRK");
    c.flatFieldOn = flat;
    c.flatFieldFile.Assign("FUZZ.FLT");
    StartGraphics();
    SetTextStyle(0, 0, 1);
    AllocateBuffers();
    state.shell.mouseFound = InitPointer();
    // As start-up and a main-loop pass leave it: the camera reset and told the
    // binning by the status exchange.
    ResetCamera();
    if (state.camera.link.connected) PollCameraStatus();
    ExposeImage();

    // Whatever the files hold, every sample of the picture is a 12-bit value.
    const int n = SamplesPerRow();
    for (int r = 1; r <= kImageRows; ++r) {
      for (int s = 0; s < n; ++s) {
        const int v = state.image.imageRows[r][s];
        if (v < 0 || v > 4095)
          Fail("calibration", "sample " + std::to_string(v) + " at row " + std::to_string(r) +
                                  ", column " + std::to_string(s + 1));
      }
    }
  } catch (const ProgramExit&) {
  } catch (const HostAbort&) {
  }
  StopSession();
  return 0;
}

// ================================================================ palette ==

constexpr size_t kPaletteRecordBytes = 1031;
constexpr size_t kPaletteFirstEntry = 7;  // red of entry 0; 4 bytes an entry

int RunPaletteLoader(const uint8_t* data, size_t size) {
  InScratch in;
  WriteScratchFile("FUZZ.PAL", data, size);
  StartSession({"--camera", "none", "--no-mouse"}, "");
  try {
    StartGraphics();
    std::vector<uint8_t> before(HostPalette(), HostPalette() + 768);
    bool ok = false;
    LoadPalette("FUZZ.PAL", ok);
    const uint8_t* dac = HostPalette();
    const bool whole = size >= kPaletteRecordBytes;
    if (ok != whole) Fail("palette", whole ? "a whole record refused" : "a short file taken");
    auto entry = [&](int e, int k) { return data[kPaletteFirstEntry + 4 * e + k] & 63; };
    for (int i = 0; i < 256; ++i) {
      for (int k = 0; k < 3; ++k) {
        int want = before[3 * i + k];
        if (ok && variant.sixteenColours && i <= 5) want = entry(51 * i, k);
        if (ok && !variant.sixteenColours) want = i < 16 ? fixedColours[i][k] : entry(i, k);
        if (dac[3 * i + k] != want)
          Fail("palette", "colour " + std::to_string(i) + " component " + std::to_string(k) +
                              " is " + std::to_string(dac[3 * i + k]) + ", not " +
                              std::to_string(want));
      }
    }
  } catch (const ProgramExit&) {
  } catch (const HostAbort&) {
  }
  StopSession();
  return 0;
}

// ================================================================= script ==

int RunScriptParser(const uint8_t* data, size_t size) {
  InScratch in;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    StartSession({"--camera", "sim:seed=1"}, text);
  } catch (const std::invalid_argument& e) {
    // The only thing that can fail here is the script, and it says where.
    if (std::string(e.what()).rfind("script line ", 0) != 0)
      Fail("script", std::string("refused without a line: ") + e.what());
    state = State{};
    return 0;
  }

  // The commands are in time order, each complete.
  bool shots = false;
  uint64_t last = 0;
  int lastLine = 0;
  for (const ScriptCommand& c : hostScript.commands) {
    if (c.atMs < last) Fail("script", "commands out of time order");
    if (c.line < lastLine || c.line < 1) Fail("script", "line numbers out of order");
    last = c.atMs;
    lastLine = c.line;
    switch (c.op) {
      case ScriptOp::kKey:
        if (c.keys.empty()) Fail("script", "a key command without keys");
        break;
      case ScriptOp::kPress:
      case ScriptOp::kRelease:
        if (c.button != 1 && c.button != 2) Fail("script", "a button other than left or right");
        break;
      case ScriptOp::kShot:
        shots = true;
        if (c.text.empty()) Fail("script", "a screenshot without a name");
        break;
      case ScriptOp::kCamera:
        if (c.text.empty()) Fail("script", "a camera command without words");
        break;
      default:
        break;
    }
  }
  if (last > hostScript.endMs) Fail("script", "a command after the end of the script");

  // Played to its end (screenshots would write wherever the script says, so
  // such a script is only parsed). A camera command the simulated camera does
  // not know stops the run with code 2.
  if (!shots) {
    try {
      HostAdvance(hostScript.endMs + 1);
      if (hostScript.next != hostScript.commands.size())
        Fail("script", "commands left over at the end");
      while (KeyPressed()) ReadKey();
    } catch (const HostAbort& a) {
      if (a.code != 2) Fail("script", "a run stopped with code " + std::to_string(a.code));
    }
  }
  StopSession();
  return 0;
}

}  // namespace

std::string FuzzScratchDirectory() {
  std::string& path = ScratchPath();
  if (path.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarvo-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) Fail("scratch", "cannot make the scratch directory");
    path = std::string(name.data()) + "/";
    std::atexit(RemoveScratchDirectory);
  }
  return path;
}

int FuzzConfigReader(const uint8_t* data, size_t size) {
  return RunConfigReader(data, size);
}

int FuzzCalibrationReader(const uint8_t* data, size_t size) {
  return RunCalibrationReader(data, size);
}

int FuzzPaletteLoader(const uint8_t* data, size_t size) {
  return RunPaletteLoader(data, size);
}

int FuzzScriptParser(const uint8_t* data, size_t size) {
  return RunScriptParser(data, size);
}

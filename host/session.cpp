// The session: start and end of every host service, the program's run with
// its exit chain, the signals that ask for a quit, and the entry points
// HostMain, HostStart and HostStop.
//
// Index: session | exit chain and signals | entry points
#include "host/session.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "core/variant.h"
#include "host/options.h"
#include "host/screenshot.h"
#include "host/script.h"
#include "host/window.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "ports/ports.h"
#include "tarvo_version.h"

namespace {

// ================================================================ session ==

// The host entry's own part of a session: the options with their paths
// made absolute.
struct SessionRecord {
  HostOptions options;
};

// Holds absolute paths, while HostMain keeps its own copy with the names as typed for messages and
// log lines.
SessionRecord session;

// Files still listed in openTemps are closed and deleted, not renamed into place. Clearing the
// lists and the log pointer makes a second call harmless, which happens when a failed StartSession
// is followed by EndSession.
void CloseSessionFiles() {
  for (auto& [fd, temp] : host.openTemps) {
    close(fd);
    unlink(temp.c_str());
  }
  host.openTemps.clear();
  for (auto& [block, size] : host.heapBlocks) std::free(block);
  host.heapBlocks.clear();
  if (host.log) {
    std::fclose(host.log);
    host.log = nullptr;
  }
}

// A fresh host record, built in a local first: assigning a temporary makes
// GCC 12 at -O2 warn (wrongly) that its string members may be uninitialized.
void ResetHost() {
  HostRecord fresh;
  host = std::move(fresh);
}

void EndSession() {
  // This and the realTime test read the host record, so both must come before ResetHost empties
  // it.
  CloseSessionFiles();
  if (host.realTime) WindowClose();
  PortCloseBackend();
  hostCameraCommand = nullptr;
  hostCameraControl = nullptr;
  exitProc = nullptr;
  GraphicsReset();
  ResetHost();
  hostScript = HostScript{};
  session = SessionRecord{};
  hostQuitSignal = 0;
}

// On false the session is half set up and host.started is still false, so HostStop would do
// nothing; the caller has to run EndSession itself.
bool StartSession(const HostOptions& options, const std::string& scriptText, std::string& error) {
  if (host.started) EndSession();
  ResetHost();
  session = SessionRecord{};
  session.options = options;
  host.settings = options.platform;
  host.settings.windowTitle = variant.exeName;
  host.realTime = !options.platform.headless;
  // Comes after ResetHost, which would wipe the front-end hooks; a headless session leaves them
  // unset.
  if (host.realTime) WindowAttach();
  host.writeProtectedCreations = options.platform.writeProtect;
  hostScript = HostScript{};
  // Must precede the HostPath calls below, which put this directory in front of relative names.
  hostScript.directory = GetCurrentDir();
  session.options.scriptPath = HostPath(options.scriptPath);
  session.options.shotPath = HostPath(options.shotPath);
  session.options.logPath = HostPath(options.logPath);
  // Parsed before the log is opened, so a faulty script does not truncate an existing log file.
  if (!HostScriptLoad(scriptText, error)) return false;
  if (!session.options.clockGiven) {
    time_t now = std::time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    // Reads the local wall time as if it were UTC, so the clock shows local time: 14:30 in a zone
    // two hours ahead of UTC becomes the count for 14:30 UTC, 7200 seconds more than the real one.
    host.settings.clockStart = int64_t(timegm(&tm));
  }
  host.realStart = std::chrono::steady_clock::now();
  exitProc = nullptr;
  hostQuitSignal = 0;
  // Cleared ahead of PortSelectBackend, so a hook set during that selection survives.
  hostCameraCommand = nullptr;
  hostCameraControl = nullptr;
  ConsoleReset();
  GraphicsReset();
  if (!session.options.logPath.empty()) {
    host.log = std::fopen(session.options.logPath.c_str(), "w");
    if (!host.log) {
      error = "cannot write the event log \"" + options.logPath + "\"";
      return false;
    }
  }
  PortCloseBackend();
  std::string portError;
  if (!PortSelectBackend(session.options.cameraSpec, portError)) {
    error = "bad --camera value \"" + session.options.cameraSpec + "\": " + portError;
    CloseSessionFiles();
    return false;
  }
  host.started = true;
  return true;
}

// ================================================= exit chain and signals ==

void RunExitChain(int& code) {
  // A hook may set exitProc to the next one; the loop ends when none is set, or after 1000 calls
  // if hooks keep setting it.
  for (int guard = 0; exitProc && guard < 1000; ++guard) {
    void (*hook)() = exitProc;
    // Cleared before the call; otherwise a hook that leaves exitProc alone would run again.
    exitProc = nullptr;
    try {
      hook();
    } catch (const ProgramExit& e) {
      // An exit or abort inside a hook replaces the exit code, and the chain goes on.
      code = e.code;
    } catch (const HostAbort& a) {
      code = a.code;
    }
  }
}

void OnSignal(int) {
  // Just sets a flag, because very little is allowed inside a signal handler.
  hostQuitSignal = 1;
}

void InstallSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;  // a second signal ends the process at once
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

// ========================================================== entry points ==

int HostMain(int argc, char** argv, void (*programMain)()) {
  std::vector<std::string> args(argv + 1, argv + argc);
  HostOptions options;
  bool help = false, showUsage = false;
  std::string error;
  const char* name = argc > 0 ? argv[0] : "program";
  // Keeps the part after the last slash: "./bin/prog" is reported as "prog".
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  if (!ParseHostOptions(args, options, help, error, showUsage)) {
    std::fprintf(stderr, "%s: %s\n", name, error.c_str());
    if (showUsage) std::fprintf(stderr, "Usage: %s [options]\n%s", name, HostUsage());
    return 2;
  }
  if (help) {
    std::printf("Usage: %s [options]\n%s", name, HostUsage());
    return 0;
  }
  if (options.version) {
    std::printf("%s %s\n", name, TARVO_VERSION);
    return 0;
  }
  std::string scriptText;
  if (!options.scriptPath.empty()) {
    std::ifstream in(options.scriptPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Tests the input stream, not text: copying an empty file sets the fail bit on text, yet an
    // empty script is valid.
    if (!in.is_open() || in.bad()) {
      std::fprintf(stderr, "%s: cannot read the script \"%s\"\n", name, options.scriptPath.c_str());
      return 2;
    }
    scriptText = text.str();
  }
  if (!StartSession(options, scriptText, error)) {
    std::fprintf(stderr, "%s: %s\n", name, error.c_str());
    EndSession();
    return 2;
  }
  // Installed after StartSession, which resets hostQuitSignal and would lose an earlier request.
  // Until here a signal has its previous effect.
  InstallSignals();

  int code = 0;
  bool programEnded = true;
  try {
    programMain();
  } catch (const ProgramExit& e) {
    code = e.code;
  } catch (const HostAbort& a) {
    code = a.code;
    // An abort skips the exit chain; a normal return, a ProgramExit and an internal error (code
    // 70) run it.
    programEnded = false;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: internal error: %s\n", name, e.what());
    code = 70;
  }
  if (programEnded) RunExitChain(code);
  std::fflush(stdout);
  // Taken after the exit chain, so it shows what the hooks left on the screen, and before
  // EndSession resets the graphics. A failure is reported but leaves the exit code alone.
  if (!session.options.shotPath.empty()) {
    if (HostWriteScreenshot(session.options.shotPath)) {
      HostLogLine("shot " + options.shotPath);
    } else {
      std::fprintf(stderr, "%s: cannot write the screenshot \"%s\"\n", name,
                   options.shotPath.c_str());
    }
  }
  // Has to come before EndSession, which closes the log.
  HostLogLine("exit " + std::to_string(code));
  EndSession();
  return code;
}

// Both kinds of failure become std::invalid_argument. The script comes from the argument; a script
// path among the options is not read here.
void HostStart(const std::vector<std::string>& options, const std::string& script) {
  HostOptions parsed;
  bool help = false, showUsage = false;
  std::string error;
  if (!ParseHostOptions(options, parsed, help, error, showUsage))
    throw std::invalid_argument(error);
  if (!StartSession(parsed, script, error)) {
    EndSession();
    throw std::invalid_argument(error);
  }
}

// Does nothing without a started session, so it can be called twice. The exit code is dropped, and
// unlike HostMain it writes no final screenshot and no exit line.
void HostStop() {
  if (!host.started) return;
  int code = 0;
  RunExitChain(code);
  std::fflush(stdout);
  EndSession();
}

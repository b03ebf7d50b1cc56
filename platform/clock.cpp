// The clock and the polls: the virtual clock of headless runs (one ms a
// poll) and the real one of the window, the input script applied at its
// times through the hooks the host entry sets, idle pacing, the civil date
// and time, and the event log.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>

#include "platform/host.h"
#include "platform/platform.h"

namespace {

constexpr uint64_t kExhaustedAfterMs = 600000;  // 10 minutes after the last command

// The time of the next script command, if there is one.
bool NextCommand(uint64_t& atMs) {
  return host.script.next != nullptr && host.script.next(atMs);
}

}  // namespace

void HostApplyScript() {
  uint64_t now = HostMillis();
  uint64_t at = 0;
  while (NextCommand(at) && at <= now) host.script.applyNext();
}

uint64_t HostMillis() {
  if (host.windowMode) {
    auto elapsed = std::chrono::steady_clock::now() - host.realStart;
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }
  return host.virtualMs;
}

void HostAdvance(uint64_t ms) {
  // The clock steps to each command that falls due within the advance, so
  // every command (a screenshot, a key) happens at its own time.
  uint64_t target = host.virtualMs + ms;
  uint64_t at = 0;
  while (NextCommand(at) && at <= target) {
    host.virtualMs = std::max(host.virtualMs, at);
    host.script.applyNext();
  }
  host.virtualMs = target;
  if (!host.windowMode && !NextCommand(at)) {
    uint64_t limit = host.script.endMs + kExhaustedAfterMs;
    if (host.virtualMs >= limit) {
      host.virtualMs = std::max(limit, target - ms);
      std::fprintf(stderr, "script exhausted\n");
      throw HostAbort{125};
    }
  }
}

void HostPoll() {
  if (host.windowMode) {
    WindowPump();
    HostApplyScript();
  } else {
    HostAdvance(1);
  }
  // A quit request also arrives as one Esc key, so a loop that waits for any
  // key ends and the main loop gets to see the request.
  if (hostQuitSignal && !host.quitKeyQueued) {
    host.quitKeyQueued = true;
    host.keys.push_back(27);
  }
  HostCheckQuit();
}

void HostIdle() {
  if (!host.windowMode) return;
  // A busy-waiting loop sleeps 1 ms per poll after a few empty ones, and
  // 5 ms once it has waited for a while: a key or a click is then seen within
  // 5 ms, far below what a person notices, at a fifth of the wake-ups.
  ++host.emptyPolls;
  if (host.emptyPolls > 200) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } else if (host.emptyPolls > 3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void HostBusy() {
  host.emptyPolls = 0;
}

void HostCivilNow(int64_t& seconds, int& millis) {
  if (host.windowMode) {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm {};
    localtime_r(&ts.tv_sec, &tm);
    seconds = int64_t(timegm(&tm));
    millis = int(ts.tv_nsec / 1000000);
    return;
  }
  seconds = host.settings.clockStart + int64_t(host.virtualMs / 1000);
  millis = int(host.virtualMs % 1000);
}

void HostLogLine(const std::string& event) {
  if (!host.log) return;
  std::fprintf(host.log, "%llu %s\n", static_cast<unsigned long long>(HostMillis()), event.c_str());
  std::fflush(host.log);
}

void HostLog(const std::string& event) {
  HostLogLine(event);
}

// The clock and the polls: the virtual clock of headless runs (one ms a
// poll) and the real one when a front end shows the machine, the input
// script applied at its times through the hooks the host entry sets, the
// front end's turn at every poll through its one hook, idle pacing inside
// the program's waits, the time device accesses take, the civil date and
// time, and the event log.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>

#include "platform/host.h"
#include "platform/platform.h"

namespace {

constexpr uint64_t kExhaustedAfterMs = 600000;  // 10 minutes after the last command
constexpr int kFreePolls = 20;                  // empty polls of a wait that never sleep
constexpr int kLongWaitPolls = 200;             // empty polls after which a wait sleeps 5 ms a poll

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
  if (host.realTime) {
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
  if (!host.realTime && !NextCommand(at)) {
    uint64_t limit = host.script.endMs + kExhaustedAfterMs;
    if (host.virtualMs >= limit) {
      host.virtualMs = std::max(limit, target - ms);
      std::fprintf(stderr, "script exhausted\n");
      throw HostAbort{125};
    }
  }
}

void HostPoll() {
  if (host.realTime) {
    host.frontEnd.run(0);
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
  // Only a wait for the user or for time may sleep: a poll inside a command's
  // own work or its drawing returns at once. A waiting loop sleeps 1 ms per
  // poll after a few empty ones (enough for one pass of a loop whose end has
  // already come, such as a countdown from 0 s), and 5 ms once it has waited
  // for a while: a key or a click is then seen within 5 ms, far below what a
  // person notices, at a fifth of the wake-ups.
  if (!host.realTime || host.openWaits == 0) return;
  ++host.emptyPolls;
  int ms = host.emptyPolls > kLongWaitPolls ? 5 : host.emptyPolls > kFreePolls ? 1 : 0;
  if (ms == 0) return;
  ++host.pollSleeps;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void HostBusy() {
  host.emptyPolls = 0;
}

WaitScope::WaitScope() {
  // Each wait starts with its own count of empty polls, so a short one (a
  // countdown from 0 s) never sleeps.
  if (host.openWaits++ == 0) host.emptyPolls = 0;
}

WaitScope::~WaitScope() {
  if (host.openWaits > 0) --host.openWaits;
}

void HostCivilNow(int64_t& seconds, int& millis) {
  if (host.realTime) {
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

// ------------------------------------------------------------ device time --

namespace {

// How far the charges may fall behind real time and still be made up: a
// sleep that overshoots or a busy machine's delay is caught up; time spent
// elsewhere (drawing between two readouts) is not turned into a longer
// burst faster than the device.
constexpr auto kDeviceLag = std::chrono::milliseconds(10);
// The caller sleeps once it is this far ahead: a few wake-ups a frame
// rather than one per millisecond.
constexpr auto kDeviceAhead = std::chrono::milliseconds(4);
// While charges keep the program from polling (a readout), the front end
// still runs this often (a pump costs some 0.5 ms under Xvfb;
// keys only wait in the queue until the program polls anyway).
constexpr auto kDevicePumpEvery = std::chrono::milliseconds(100);

}  // namespace

void HostChargeMicros(uint32_t micros) {
  host.chargedMicros += micros;
  if (host.chargedMicros < 1000) return;
  if (!host.realTime) {
    uint64_t ms = host.chargedMicros / 1000;
    host.chargedMicros %= 1000;
    HostAdvance(ms);
    return;
  }
  auto now = std::chrono::steady_clock::now();
  host.deviceDue =
      std::max(host.deviceDue, now - kDeviceLag) + std::chrono::microseconds(host.chargedMicros);
  host.chargedMicros = 0;
  if (host.deviceDue - now >= kDeviceAhead) std::this_thread::sleep_until(host.deviceDue);
  if (now - host.devicePumped >= kDevicePumpEvery) {
    host.devicePumped = now;
    host.frontEnd.run(0);
  }
  HostApplyScript();
}

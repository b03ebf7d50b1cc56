// Device time: what HostChargeMicros does to the virtual clock of headless
// runs (whole ms with the rest kept, script commands at their times) and to
// the real time of the window (held to the schedule by sleeping, not by
// spinning).
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>

#include "host/session.h"
#include "platform/host.h"
#include "platform/platform.h"

namespace {

void Charge(int micros) {
  for (int i = 0; i < micros; i++) HostChargeMicros(1);
}

TEST(DeviceTime, HeadlessChargesMoveTheVirtualClockAndApplyTheScript) {
  HostStart({"--headless", "--camera", "none"}, "wait 2\nkey a\nwait 1\nkey b\n");
  struct Step {
    int micros;   // charged in steps of 1 µs
    uint64_t ms;  // the clock after it
    size_t keys;  // script keys applied by then
  };
  const Step steps[] = {{999, 0, 0}, {1, 1, 0}, {1500, 2, 1}, {499, 2, 1}, {1, 3, 2}, {2000, 5, 2}};
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "after " << s.micros << " µs");
    Charge(s.micros);
    EXPECT_EQ(HostMillis(), s.ms);
    EXPECT_EQ(host.keys.size(), s.keys);
  }
  HostChargeMicros(2500);  // one large charge: the same as many small ones
  EXPECT_EQ(HostMillis(), 7u);
  HostChargeMicros(500);
  EXPECT_EQ(HostMillis(), 8u);
  HostStop();
}

double ThreadCpuSeconds() {
  struct timespec ts {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

TEST(DeviceTime, InTheWindowChargesTakeRealTimeBySleeping) {
  HostStart({"--camera", "none"});  // the window backend's clock; no window is opened
  const auto start = std::chrono::steady_clock::now();
  const double cpu = ThreadCpuSeconds();
  const uint64_t startMs = HostMillis();
  Charge(300000);  // 0.3 s, as 300 000 port accesses of 1 µs
  const double real =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double used = ThreadCpuSeconds() - cpu;
  // never faster than the device, less the 10 ms that a delay may be made
  // up by (here the start: the schedule begins 10 ms behind) and the less
  // than 4 ms the caller may be ahead without sleeping
  EXPECT_GE(real, 0.286);
  EXPECT_GE(HostMillis() - startMs, 286u);
  // the waiting is sleep: far less CPU than real time
  EXPECT_LT(used, real / 3) << "CPU " << used << " s in " << real << " s";
  HostStop();
}

}  // namespace

// Port backends: selection, the floating "none" ports, the register trace,
// and the real-port backends failing with a clear reason when their device
// or permission is missing (never touching a port).
#include "ports/ports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "camera/camera_fake.h"
#include "host/session.h"
#include "platform/platform.h"
#include "ports/backends.h"
#include "support/program_fixture.h"

namespace {

using ::testing::HasSubstr;

class Ports : public ProgramFixture {
 protected:
  Ports() { startAtSetUp = ProgramSpec{.clock = ""}; }
};

TEST_F(Ports, NoneFloats) {
  std::string error;
  ASSERT_TRUE(PortSelectBackend("none", error));
  EXPECT_STREQ(PortActiveBackend().name, "none");
  for (uint16_t a : {888, 889, 890, 956, 957, 632, 633, 0, 65535}) {
    SCOPED_TRACE(testing::Message() << "port " << a);
    PortOutW(a, 0x1234);
    EXPECT_EQ(PortInB(a), 0xFF);
  }
}

TEST_F(Ports, TraceRecordsEveryAccessInOrderAndCostsNothingWhenOff) {
  PortInstallBackend(FakePortBackend());
  fake = FakePort{};
  fake.status = 0x5A;
  PortOutW(888, 1);  // not traced
  PortTraceStart();
  PortOutW(888, 0x00FE);
  EXPECT_EQ(PortInB(889), 0x5A);
  PortOutW(890, 0x0001);
  EXPECT_EQ(PortInB(700), 0xFF);
  PortTraceStop();
  PortOutW(888, 2);  // not traced
  const std::vector<PortAccess> want = {
      {true, 888, 0x00FE}, {false, 889, 0x5A}, {true, 890, 0x0001}, {false, 700, 0xFF}};
  EXPECT_EQ(PortTrace(), want);
  EXPECT_EQ(fake.bytes[888], 2);  // the backend saw every write
  EXPECT_EQ(portBackend.outW, PortActiveBackend().outW);
}

TEST_F(Ports, SelectingABackendEndsATrace) {
  PortTraceStart();
  std::string error;
  ASSERT_TRUE(PortSelectBackend("sim", error));
  PortInB(889);
  EXPECT_TRUE(PortTrace().empty());
  EXPECT_STREQ(PortActiveBackend().name, "sim");
  EXPECT_NE(hostCameraCommand, nullptr);
  EXPECT_NE(hostCameraControl, nullptr);
}

TEST_F(Ports, PpdevNamesTheMissingOrWrongDevice) {
  struct Case {
    std::string spec;
    std::string mentions;
  };
  const Case cases[] = {
      {"ppdev:888=/nonexistent/parport7", "cannot open /nonexistent/parport7"},
      {"ppdev:888=/dev/null", "cannot claim /dev/null"},
      {"ppdev:888=/dev/null,632=/nonexistent/parport1", "/dev/null"},
      {"ppdev:888", "bad map entry"},
      {"ppdev:=/dev/parport0", "bad map entry"},
      {"ppdev:888=", "bad map entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    std::string error;
    EXPECT_FALSE(PortSelectBackend(c.spec, error));
    EXPECT_THAT(error, HasSubstr(c.mentions));
    EXPECT_STREQ(PortActiveBackend().name, "none");
    EXPECT_EQ(PortInB(889), 0xFF);
  }
}

TEST_F(Ports, PpdevDefaultMapWithoutDevices) {
  if (std::filesystem::exists("/dev/parport0") || std::filesystem::exists("/dev/parport1") ||
      std::filesystem::exists("/dev/parport2")) {
    GTEST_SKIP() << "this machine has printer ports";
  }
  std::string error;
  EXPECT_FALSE(PortSelectBackend("ppdev", error));
  EXPECT_THAT(error, HasSubstr("/dev/parport0"));
}

// ioport in a child process that has given up CAP_SYS_RAWIO: the permission
// is refused and said so. The child never reaches a port access.
TEST_F(Ports, IoportWithoutPermissionSaysWhy) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    syscall(SYS_capget, &header, data);
    data[CAP_SYS_RAWIO / 32].effective &= ~(1u << (CAP_SYS_RAWIO % 32));
    data[CAP_SYS_RAWIO / 32].permitted &= ~(1u << (CAP_SYS_RAWIO % 32));
    syscall(SYS_capset, &header, data);
    std::string error;
    PortBackend backend;
    bool ok = PortOpenIoport("", backend, error);
    std::string report = (ok ? "1" : "0") + error;
    if (ok) backend.close();
    ssize_t n = write(fds[1], report.data(), report.size());
    _exit(n < 0 ? 2 : 0);
  }
  close(fds[1]);
  std::string report;
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) report.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report[0], '0') << report;
  EXPECT_EQ(report.rfind("0ioport: ", 0), 0u) << report;
  // the reason: no permission, or no direct port I/O on this system
  EXPECT_TRUE(report.find("CAP_SYS_RAWIO") != std::string::npos ||
              report.find("no direct port I/O") != std::string::npos ||
              report.find("only on x86") != std::string::npos)
      << report;
}

TEST(PortsProgram, MissingDeviceStopsTheHostWithAReason) {
  WorkDir dir;
  RunResult r =
      RunProgram({"--camera", "ppdev:888=/nonexistent/parport0"}, "wait 300\nkey X\n", dir.path());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.err, HasSubstr("/nonexistent/parport0"));
  RunResult s = RunProgram({"--camera", "sim:fault=sometimes"}, "wait 300\nkey X\n", dir.path());
  EXPECT_EQ(s.exitCode, 2);
  EXPECT_THAT(s.err, HasSubstr("unknown fault"));
}

}  // namespace

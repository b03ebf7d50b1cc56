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
#include <map>

#include "camera/camera_fake.h"
#include "host/session.h"
#include "platform/platform.h"
#include "ports/backends.h"
#include "support/program_fixture.h"

namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;

// The tests reach ports through whichever backend is active, and selecting, installing or tracing
// changes that shared choice for the calls that follow. A selection that fails must leave "none"
// active, so reads float at 0xFF. The ioport checks work on text alone: a map is parsed and
// compared with a list of kernel bases, and that list is drawn from sample listings. Opening
// ioport itself happens only in a child process that has dropped the privilege, and the last test
// runs the whole program to see how a bad backend ends it.
class Ports : public ProgramFixture {
 protected:
  // Set in the constructor because gtest calls SetUp only after construction, so the fixture finds
  // the value in time.
  Ports() { startAtSetUp = ProgramSpec{.clock = ""}; }
};

TEST_F(Ports, NoneFloats) {
  std::string error;
  ASSERT_TRUE(PortSelectBackend("none", error));
  EXPECT_STREQ(PortActiveBackend().name, "none");
  // The three groups are bases with registers above them (888, 889, 890); 0 and 65535 are the ends
  // of the 16-bit range.
  for (uint16_t a : {888, 889, 890, 956, 957, 632, 633, 0, 65535}) {
    SCOPED_TRACE(testing::Message() << "port " << a);
    PortOutW(a, 0x1234);
    // After writing 0x1234 an echo would read 0x34, so 0xFF shows that the write went nowhere.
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
  // The fake does not answer at port 700 and gives 0xFF; the access is recorded nonetheless.
  EXPECT_EQ(PortInB(700), 0xFF);
  PortTraceStop();
  PortOutW(888, 2);  // not traced
  // The first member is true for a write and false for a read, and the last is the value written
  // or obtained.
  const std::vector<PortAccess> want = {
      {true, 888, 0x00FE}, {false, 889, 0x5A}, {true, 890, 0x0001}, {false, 700, 0xFF}};
  EXPECT_EQ(PortTrace(), want);
  EXPECT_EQ(fake.bytes[888], 2);  // the backend saw every write
  // With the trace stopped, the active function pointer is again the backend's own, so no
  // recording step is left in the path.
  EXPECT_EQ(portBackend.outW, PortActiveBackend().outW);
}

TEST_F(Ports, SelectingABackendEndsATrace) {
  PortTraceStart();
  std::string error;
  ASSERT_TRUE(PortSelectBackend("sim", error));
  // This read comes after the selection, so an empty trace shows that recording did not carry over
  // to the new backend.
  PortInB(889);
  EXPECT_TRUE(PortTrace().empty());
  EXPECT_STREQ(PortActiveBackend().name, "sim");
  // Selecting the simulated camera also has to set these two hooks, which the host uses besides
  // the ports.
  EXPECT_NE(hostCameraCommand, nullptr);
  EXPECT_NE(hostCameraControl, nullptr);
}

TEST_F(Ports, PpdevNamesTheMissingOrWrongDevice) {
  struct Case {
    std::string spec;
    std::string mentions;
  };
  // /dev/null opens but is no parallel port, so it gets as far as the claim and fails there. In
  // the third row both devices are bad, and the reason names the first.
  const Case cases[] = {
      {"ppdev:888=/nonexistent/parport7", "cannot open /nonexistent/parport7"},
      {"ppdev:888=/dev/null", "cannot claim /dev/null"},
      {"ppdev:888=/dev/null,632=/nonexistent/parport1", "/dev/null"},
      {"ppdev:888", "bad map entry"},
      {"ppdev:=/dev/parport0", "bad map entry"},
      {"ppdev:888=", "bad map entry"},
      {"ppdev:700=/dev/parport0", "700 in \"700=/dev/parport0\" is none of the program's ports"},
      {"ppdev:888=/dev/parport0,888=/dev/parport1", "port 888 is mapped twice"},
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
  // With real devices the default map could open and claim one, so the test runs only where there
  // are none.
  if (std::filesystem::exists("/dev/parport0") || std::filesystem::exists("/dev/parport1") ||
      std::filesystem::exists("/dev/parport2")) {
    GTEST_SKIP() << "this machine has printer ports";
  }
  std::string error;
  EXPECT_FALSE(PortSelectBackend("ppdev", error));
  EXPECT_THAT(error, HasSubstr("/dev/parport0"));
}

// An ioport map, parsed and checked as the backend does before it asks for
// any port: accepted ones give their windows, refused ones a reason.
TEST_F(Ports, IoportMapsAreCheckedBeforeUse) {
  // An empty list means the kernel's ports are unknown, and then any address in range is accepted.
  // With a list, only its entries are: 0xd100 passes the range check but is refused for not being
  // in it.
  const std::vector<uint16_t> none;
  const std::vector<uint16_t> legacyAndCard = {0x378, 0xd010};
  struct Case {
    const char* map;
    std::vector<uint16_t> kernel;       // the kernel's printer-port bases
    std::vector<IoportWindow> windows;  // accepted: these
    const char* error;                  // refused: the whole reason
  };
  // A window covers four addresses. 0xd010 ends at 0xd013, so 0xd014 may follow directly, while
  // 0xd012 overlaps, and so does 0xd00d, whose last address is 0xd010. The top base is 0xfffc, as
  // 0xfffc + 3 = 0xffff; 0xfffd would run past the end.
  const Case cases[] = {
      {"888=0xd010", none, {{888, 0xd010}}, ""},
      {"888=53264", none, {{888, 0xd010}}, ""},
      {"888=0XD010,632=0xd014", none, {{888, 0xd010}, {632, 0xd014}}, ""},
      {"956=0x100,632=0xfffc", none, {{956, 0x100}, {632, 0xfffc}}, ""},
      {"888=0x378", legacyAndCard, {{888, 0x378}}, ""},
      {"888=0xd010,632=888", legacyAndCard, {{888, 0xd010}, {632, 0x378}}, ""},
      {"888=d010",
       none,
       {},
       "ioport: \"d010\" for port 888 is not an I/O address (a number: 53264, or 0xd010 in "
       "hexadecimal)"},
      {"888=0xd01g", none, {}, "ioport: \"0xd01g\" for port 888 is not an I/O address"},
      {"888=0x", none, {}, "ioport: \"0x\" for port 888 is not an I/O address"},
      {"888=-0x10", none, {}, "ioport: \"-0x10\" for port 888 is not an I/O address"},
      {"888=0xd010 ", none, {}, "ioport: \"0xd010 \" for port 888 is not an I/O address"},
      {"888=0xff",
       none,
       {},
       "ioport: I/O address 0xff for port 888 is out of range (0x100 to 0xfffc: a port takes "
       "four addresses, and those below 0x100 are the mainboard's own devices)"},
      {"888=0xfffd", none, {}, "ioport: I/O address 0xfffd for port 888 is out of range"},
      {"888=0x10000", none, {}, "ioport: I/O address 0x10000 for port 888 is out of range"},
      {"888=123456789012345678901234567890",
       none,
       {},
       "ioport: I/O address 123456789012345678901234567890 for port 888 is out of range"},
      {"888=0xd010,632=0xd012",
       none,
       {},
       "ioport: I/O address 0xd012 for port 632 overlaps 0xd010 for port 888 (a port takes four "
       "addresses)"},
      {"888=0xd010,632=0xd00d",
       none,
       {},
       "ioport: I/O address 0xd00d for port 632 overlaps 0xd010 for port 888"},
      {"956=0x278,888=0x378,632=0x279",
       none,
       {},
       "ioport: I/O address 0x279 for port 632 overlaps 0x278 for port 956"},
      {"888=0xd100",
       legacyAndCard,
       {},
       "ioport: no printer port of this machine is at 0xd100 (for port 888); the kernel's "
       "parport driver has them at 0x378, 0xd010 (/proc/sys/dev/parport/parport*/base-addr, "
       "/proc/ioports)"},
      {"888=0xd013", legacyAndCard, {}, "ioport: no printer port of this machine is at 0xd013"},
      {"888=0xd010,888=0xd020", none, {}, "ioport: port 888 is mapped twice"},
      {"378=0xd010",
       none,
       {},
       "ioport: 378 in \"378=0xd010\" is none of the program's ports (956 for LPT0, 888 for "
       "LPT1, 632 for LPT2)"},
      {"888",
       none,
       {},
       "ioport: bad map entry \"888\" (expected BASE=ADDRESS, such as 888=0xd010)"},
      {"=0xd010", none, {}, "ioport: bad map entry \"=0xd010\""},
      {"888=", none, {}, "ioport: bad map entry \"888=\""},
      {"888=0xd010,", none, {}, "ioport: bad map entry \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    std::vector<PortMapEntry> map;
    std::vector<IoportWindow> windows;
    std::string error;
    // The && skips the check when parsing fails, so windows is still empty then.
    const bool ok = PortParseMap(c.map, "ioport", "BASE=ADDRESS, such as 888=0xd010", map, error) &&
                    IoportCheckMap(map, c.kernel, windows, error);
    EXPECT_EQ(ok, c.windows.size() > 0) << error;
    // A refused map must give no windows at all, even when its first entry was good, as in the
    // overlap rows.
    EXPECT_EQ(windows, c.windows);
    if (c.windows.empty()) {
      // rfind with position 0 matches only at the start, so a row may give just the beginning of a
      // long reason.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
  }
}

// The kernel's printer ports as /proc/ioports and base-addr tell them: as
// root, as a user (addresses shown as 0), with and without the sysctl files.
TEST_F(Ports, IoportFindsTheKernelsPrinterPorts) {
  // A mainboard port at 0x378 (EPP and ECP ranges too) and a PCIe card at
  // 0xd010 whose ECP registers are in a second I/O range.
  const std::string root =
      "0000-0cf7 : PCI Bus 0000:00\n"
      "  0000-001f : dma1\n"
      "  0378-037a : parport0\n"
      "  037b-037f : parport0\n"
      "  0778-077a : parport0\n"
      "0d00-ffff : PCI Bus 0000:00\n"
      "  d000-dfff : PCI Bus 0000:03\n"
      "    d000-d007 : 0000:03:00.0\n"
      "      d000-d002 : parport1\n"
      "    d010-d017 : 0000:03:00.0\n"
      "      d010-d012 : parport1\n"
      "      d013-d017 : parport1\n"
      "  e000-e01f : 0000:00:1f.4\n";
  // The names survive for an ordinary user but the addresses are all zero, so the bases have to
  // come from base-addr.
  const std::string user =
      "0000-0000 : PCI Bus 0000:00\n"
      "  0000-0000 : parport0\n"
      "  0000-0000 : parport0\n"
      "0000-0000 : PCI Bus 0000:00\n"
      "      0000-0000 : parport1\n";
  // Two numbers separated by a tab, in decimal: 888 is 0x378 and 53264 is 0xd010. Only the first
  // is taken as a base; the second, 1912 or 0x778, must not appear in the result.
  const std::map<std::string, std::string> sysctl = {{"parport0", "888\t1912\n"},
                                                     {"parport1", "53264\t53248\n"}};
  const std::map<std::string, std::string> noSysctl;
  // A USB adapter's port: a parport without I/O registers.
  const std::map<std::string, std::string> usb = {{"parport0", "0\t0\n"}};
  struct Case {
    const char* what;
    std::string ioports;
    std::map<std::string, std::string> baseAddr;
    std::vector<uint16_t> bases;
  };
  // Without base-addr, length decides: 0378-037a has three addresses and counts, 037b-037f has
  // five and does not. The fallback works port by port: with "x" for parport0 its ranges 0x378 and
  // 0x778 are used, while parport1 still takes 53264. In "no printer port" the base-addr entries
  // are ignored because the listing names no parport.
  const Case cases[] = {
      {"root, with sysctl", root, sysctl, {0x378, 0xd010}},
      {"a user, with sysctl", user, sysctl, {0x378, 0xd010}},
      {"root, no sysctl: every three-address range",
       root,
       noSysctl,
       {0x378, 0x778, 0xd000, 0xd010}},
      {"a user, no sysctl: nothing known", user, noSysctl, {}},
      {"a USB adapter", "  0000-0000 : parport0\n", usb, {}},
      {"base-addr unreadable text",
       root,
       {{"parport0", "x\n"}, {"parport1", "53264\t0\n"}},
       {0x378, 0x778, 0xd010}},
      {"no printer port", "0000-0cf7 : PCI Bus 0000:00\n  0060-0060 : keyboard\n", sysctl, {}},
      {"names that only begin like one",
       "  0378-037a : parport0 (EPP)\n  0278-027a : parport\n",
       noSysctl,
       {}},
      {"nothing readable", "", noSysctl, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Stands in for reading a base-addr file; an empty string means that it could not be read.
    auto read = [&](const std::string& name) {
      auto it = c.baseAddr.find(name);
      return it == c.baseAddr.end() ? std::string() : it->second;
    };
    EXPECT_EQ(IoportKernelBases(c.ioports, read), c.bases);
  }
}

// ioport in a child process that has given up CAP_SYS_RAWIO: the permission
// is refused and said so. The child never reaches a port access.
TEST_F(Ports, IoportWithoutPermissionSaysWhy) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The capability is dropped in a child because the loss is permanent for that process, and the
  // tests after this one should keep theirs.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    syscall(SYS_capget, &header, data);
    // Version 3 splits the capabilities over two 32-bit words. The division picks the word and the
    // remainder the bit: 17 gives word 0, bit 17.
    data[CAP_SYS_RAWIO / 32].effective &= ~(1u << (CAP_SYS_RAWIO % 32));
    // Cleared here as well, since a capability still permitted could be made effective again.
    data[CAP_SYS_RAWIO / 32].permitted &= ~(1u << (CAP_SYS_RAWIO % 32));
    syscall(SYS_capset, &header, data);
    std::string error;
    PortBackend backend;
    bool ok = PortOpenIoport("", backend, error);
    // One string carries both results through the pipe: the first character is the outcome, the
    // rest the reason.
    std::string report = (ok ? "1" : "0") + error;
    if (ok) backend.close();
    ssize_t n = write(fds[1], report.data(), report.size());
    // _exit leaves without running the exit handlers and buffered output copied from the parent
    // test process.
    _exit(n < 0 ? 2 : 0);
  }
  // The parent must close its own writing end, or the read loop would never see the end of the
  // pipe and would hang.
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
  EXPECT_THAT(report, AnyOf(HasSubstr("CAP_SYS_RAWIO"), HasSubstr("no direct port I/O"),
                            HasSubstr("only on x86")));
}

TEST(PortsProgram, MissingDeviceStopsTheHostWithAReason) {
  WorkDir dir;
  RunResult r =
      RunProgram({"--camera", "ppdev:888=/nonexistent/parport0"}, "wait 300\nkey X\n", dir.path());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.err, HasSubstr("/nonexistent/parport0"));
  // A wrong option of the simulated camera has to end the program like a missing device does: exit
  // code 2 and the reason on the error output.
  RunResult s = RunProgram({"--camera", "sim:fault=sometimes"}, "wait 300\nkey X\n", dir.path());
  EXPECT_EQ(s.exitCode, 2);
  EXPECT_THAT(s.err, HasSubstr("unknown fault"));
}

}  // namespace

// The real-port backends in the running program, with the printer-port shim
// preloaded: the ways they refuse to start (port I/O refused or missing, a
// port another driver holds, a map refused), the device maps that leave some
// devices out, and a map onto a printer-port card's address.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "e2e/builds.h"
#include "ports/shim_run.h"
#include "support/harness.h"

namespace {

using ::testing::HasSubstr;

using shimrun::RunWithShim;

const char* kQuit = "wait 300\nkey X\n";

TEST(RealPortProgram, IoportRefusedSaysWhyAndStops) {
  struct Case {
    const char* ioperm;
    const char* reason;
  };
  const Case cases[] = {
      {"refuse",
       "ioport: access to I/O port 956 refused: Operation not permitted (needs root or "
       "CAP_SYS_RAWIO; or use --camera ppdev)"},
      {"absent",
       "ioport: access to I/O port 956 refused: Function not implemented (this system allows no "
       "direct port I/O; use --camera ppdev)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ioperm);
    WorkDir dir;
    RunResult r = RunWithShim({"--camera", "ioport"}, kQuit, dir.path(),
                              {std::string("TARVO_SHIM_IOPERM=") + c.ioperm});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.reason));
    EXPECT_EQ(r.out, "") << "the program never started";
  }
}

// A map the program refuses stops it before it starts, with the reason; the
// kernel's list of printer ports (served by the shim) is one of the checks.
TEST(RealPortProgram, IoportMapRefusedSaysWhyAndStops) {
  struct Case {
    const char* camera;
    const char* kernel;  // TARVO_SHIM_KERNEL_PARPORTS
    const char* reason;
  };
  const Case cases[] = {
      {"ioport:888=0xd0l0", "",
       "ioport: \"0xd0l0\" for port 888 is not an I/O address (a number: 53264, or 0xd010 in "
       "hexadecimal)"},
      {"ioport:888=0xd010,632=0xd011", "",
       "ioport: I/O address 0xd011 for port 632 overlaps 0xd010 for port 888 (a port takes four "
       "addresses)"},
      {"ioport:888=0x80", "",
       "ioport: I/O address 0x80 for port 888 is out of range (0x100 to 0xfffc: a port takes four "
       "addresses, and those below 0x100 are the mainboard's own devices)"},
      {"ioport:888=0xd100", "0x378,0xd010",
       "ioport: no printer port of this machine is at 0xd100 (for port 888); the kernel's parport "
       "driver has them at 0x378, 0xd010 (/proc/sys/dev/parport/parport*/base-addr, "
       "/proc/ioports)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camera);
    WorkDir dir;
    RunResult r = RunWithShim({"--camera", c.camera}, kQuit, dir.path(),
                              {std::string("TARVO_SHIM_KERNEL_PARPORTS=") + c.kernel});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_THAT(r.err,
                HasSubstr(std::string("bad --camera value \"") + c.camera + "\": " + c.reason));
    EXPECT_EQ(r.out, "") << "the program never started";
  }
}

// A PCIe printer-port card: the camera's port answers at the card's address
// (0xd010) only, and the map puts the program's LPT1 there. The picture and
// the screen are those of the simulator directly, whether the kernel lists
// no printer port (no parport driver loaded) or the card among others; the
// legacy address, where nothing answers, gives no picture.
TEST(RealPortProgram, IoportMapReachesACardsPort) {
  const std::string script =
      "wait 300\nkey B\nwait 5000\nkey S\nwait 300\ntype PIC.AST\nkey Enter\nwait 1500\n"
      "shot end.png\nkey X\n";
  const std::vector<std::string> clock = {"--clock", "2024-01-15 21:30:00"};
  WorkDir directDir;
  std::vector<std::string> args = {"--camera", "sim:seed=3"};
  args.insert(args.end(), clock.begin(), clock.end());
  RunResult direct = RunWithShim(args, script, directDir.path(), {}, false);
  ASSERT_EQ(direct.exitCode, 0) << direct.err;
  const std::vector<uint8_t> picture = ReadFileBytes(directDir.File("PIC.AST"));
  const std::vector<uint8_t> screen = ReadFileBytes(directDir.File("end.png"));
  ASSERT_EQ(picture.size(), 512u + 290u * 4u * 320u);
  struct Case {
    const char* camera;
    const char* kernel;  // TARVO_SHIM_KERNEL_PARPORTS
    bool picture;
  };
  const Case cases[] = {
      {"ioport:888=0xd010", "", true},
      {"ioport:888=53264,632=0x278", "0x378,0x278,0xd010", true},
      {"ioport:888=0x378", "", false},
  };
  struct Run {
    WorkDir dir;
    RunResult result;
  };
  std::vector<Run> runs(std::size(cases));
  std::vector<std::future<void>> pending;
  for (size_t i = 0; i < std::size(cases); i++) {
    pending.push_back(std::async(std::launch::async, [&, i] {
      std::vector<std::string> a = {"--camera", cases[i].camera};
      a.insert(a.end(), clock.begin(), clock.end());
      runs[i].result = RunWithShim(a, script, runs[i].dir.path(),
                                   {"TARVO_SHIM_SIM=seed=3", "TARVO_SHIM_IOBASE=0xd010",
                                    std::string("TARVO_SHIM_KERNEL_PARPORTS=") + cases[i].kernel});
    }));
  }
  for (std::future<void>& p : pending) p.get();
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    const Run& r = runs[i];
    SCOPED_TRACE(c.camera);
    EXPECT_EQ(r.result.exitCode, 0) << r.result.err;
    if (c.picture) {
      EXPECT_EQ(r.result.out, direct.out);
      EXPECT_TRUE(ReadFileBytes(r.dir.File("PIC.AST")) == picture);
      EXPECT_TRUE(ReadFileBytes(r.dir.File("end.png")) == screen);
    } else {
      EXPECT_FALSE(std::filesystem::exists(r.dir.File("PIC.AST")));
    }
  }
}

// With PPEXCL the driver registers the device exclusively, which it cannot
// while another driver (lp) has one on the port: the claim fails with ENXIO.
TEST(RealPortProgram, PpdevOnAPortAnotherDriverHoldsSaysSo) {
  WorkDir dir;
  RunResult r = RunWithShim({"--camera", "ppdev:888=/dev/parport0"}, kQuit, dir.path(),
                            {"TARVO_SHIM_LP=/dev/parport0"});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_THAT(r.err, HasSubstr("ppdev: cannot claim /dev/parport0: No such device or address"));
  EXPECT_THAT(r.err, HasSubstr("in use by another driver, e.g. lp"));
}

// A picture through maps that leave devices out: the default map where only
// /dev/parport0 exists, and LPT2 mapped to an empty port beside the camera.
// The picture and the screen are those of the simulator directly.
TEST(RealPortProgram, MapsWithMissingAndEmptyDevicesGiveTheSamePicture) {
  const std::string script =
      "wait 300\nkey B\nwait 5000\nkey S\nwait 300\ntype PIC.AST\nkey Enter\nwait 1500\n"
      "shot end.png\nkey X\n";
  const std::vector<std::string> clock = {"--clock", "2024-01-15 21:30:00"};
  WorkDir directDir;
  std::vector<std::string> args = {"--camera", "sim:seed=3"};
  args.insert(args.end(), clock.begin(), clock.end());
  RunResult direct = RunWithShim(args, script, directDir.path(), {}, false);
  ASSERT_EQ(direct.exitCode, 0) << direct.err;
  const std::vector<uint8_t> picture = ReadFileBytes(directDir.File("PIC.AST"));
  const std::vector<uint8_t> screen = ReadFileBytes(directDir.File("end.png"));
  ASSERT_EQ(picture.size(), 512u + 290u * 4u * 320u);
  struct Case {
    const char* camera;
    const char* devices;
  };
  const Case cases[] = {
      {"ppdev", "/dev/parport0"},
      {"ppdev:888=/dev/parport0,632=/dev/parport1", "/dev/parport0,/dev/parport1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camera);
    // The default map would reach a real port of this machine.
    if (std::string(c.camera) == "ppdev" &&
        (std::filesystem::exists("/dev/parport1") || std::filesystem::exists("/dev/parport2")))
      continue;
    WorkDir dir;
    std::vector<std::string> a = {"--camera", c.camera};
    a.insert(a.end(), clock.begin(), clock.end());
    RunResult r =
        RunWithShim(a, script, dir.path(),
                    {"TARVO_SHIM_SIM=seed=3", std::string("TARVO_SHIM_PARPORTS=") + c.devices});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, direct.out);
    EXPECT_TRUE(ReadFileBytes(dir.File("PIC.AST")) == picture);
    EXPECT_TRUE(ReadFileBytes(dir.File("end.png")) == screen);
  }
}

}  // namespace

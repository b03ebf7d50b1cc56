// The real-port backends in the running program, with the printer-port shim
// preloaded: the ways they refuse to start (port I/O refused or missing, a
// port another driver holds) and the device maps that leave some devices out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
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

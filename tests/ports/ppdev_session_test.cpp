// The real-port backends end to end: a whole session of the unchanged
// program through "--camera ppdev:888=/dev/parport0" (and a shorter one
// through "--camera ioport"), with the printer-port shim preloaded and the
// simulated camera behind it, leaves byte for byte the files, screenshots,
// event log and console output of the same session through "--camera sim"
// directly. The shim's traces of the camera's port accesses are the same
// through both backends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "e2e/builds.h"
#include "ports/shim_run.h"
#include "support/harness.h"

namespace {

using ::testing::HasSubstr;

using shimrun::RunWithShim;

const std::vector<std::string> kClock = {"--clock", "2024-01-15 21:30:00", "--log", "session.log"};

// Reset at start, status exchanges on every pass, a click on the guide
// button "up", a binned and a full-resolution exposure, each saved.
const char* kScript =
    "wait 200\nmouse 600 64\nwait 300\nshot start.png\n"
    "click 38 15\nwait 600\nmouse 600 64\nwait 300\nshot guided.png\n"
    "key B\nwait 5000\nshot binned.png\n"
    "key S\nwait 300\ntype BINNED.AST\nkey Enter\nwait 1500\nshot saved.png\n"
    "key A\nwait 300\nshot resolution.png\nkey 7\nwait 500\n"
    "key B\nwait 7000\nshot full.png\n"
    "key S\nwait 300\ntype FULL.AST\nkey Enter\nwait 1500\nshot end.png\nkey X\n";
const std::vector<const char*> kFiles = {"BINNED.AST",  "FULL.AST",   "binned.png",     "end.png",
                                         "full.png",    "guided.png", "resolution.png", "saved.png",
                                         "session.log", "start.png"};

// The same up to the first saved picture: each port access through ioport
// is a trap into the shim, a few microseconds, so the full-resolution
// readout is left to the ppdev session.
const char* kShortScript =
    "wait 200\nmouse 600 64\nwait 300\nshot start.png\n"
    "click 38 15\nwait 600\nmouse 600 64\nwait 300\nshot guided.png\n"
    "key B\nwait 5000\nshot binned.png\n"
    "key S\nwait 300\ntype BINNED.AST\nkey Enter\nwait 1500\nshot saved.png\nkey X\n";
const std::vector<const char*> kShortFiles = {"BINNED.AST", "binned.png",  "guided.png",
                                              "saved.png",  "session.log", "start.png"};

struct SessionRun {
  WorkDir dir;
  RunResult result;
};

// The session in a fresh directory: "sim" plain, or a real-port backend
// with the shim (its trace to tracePath when given).
void RunSession(SessionRun& run, const char* script, const std::string& camera,
                const std::string& tracePath = "") {
  std::vector<std::string> args = {"--camera", camera};
  args.insert(args.end(), kClock.begin(), kClock.end());
  const bool shim = camera.rfind("sim", 0) != 0;
  std::vector<std::string> settings = {"TARVO_SHIM_SIM=seed=1"};
  if (!tracePath.empty()) {
    settings.push_back("TARVO_SHIM_TRACE=" + tracePath);
    settings.push_back("TARVO_SHIM_TRACE_LINES=100000");
  }
  run.result = RunWithShim(args, script, run.dir.path(), settings, shim);
}

// The direct run did the whole session: the pictures saved at their sizes.
void ExpectWholeSession(const SessionRun& run, bool full) {
  EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
  EXPECT_THAT(run.result.out, HasSubstr(e2e::ThisBuild().farewell));
  EXPECT_EQ(ReadFileBytes(run.dir.File("BINNED.AST")).size(), 512u + 290u * 4u * 320u);
  if (full) {
    EXPECT_EQ(ReadFileBytes(run.dir.File("FULL.AST")).size(), 512u + 290u * 4u * 712u);
  }
}

// Every file of the direct run, byte for byte, and no other file.
void ExpectSameAsDirect(const SessionRun& direct, const SessionRun& port,
                        const std::vector<const char*>& files, const std::string& label) {
  EXPECT_EQ(port.result.exitCode, direct.result.exitCode) << label << "\n" << port.result.err;
  EXPECT_EQ(port.result.out, direct.result.out) << label;
  EXPECT_EQ(port.result.err, direct.result.err) << label;
  EXPECT_EQ(ListDir(port.dir.path()), ListDir(direct.dir.path())) << label;
  for (const char* name : files) {
    const std::vector<uint8_t> want = ReadFileBytes(direct.dir.File(name));
    EXPECT_FALSE(want.empty()) << label << ": the direct run wrote no " << name;
    EXPECT_TRUE(ReadFileBytes(port.dir.File(name)) == want) << label << ": " << name << " differs";
  }
  const std::string config = e2e::ThisBuild().configFile;
  EXPECT_TRUE(ReadFileBytes(port.dir.File(config)) == ReadFileBytes(direct.dir.File(config)))
      << label << ": " << config;
}

std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

TEST(RealPortSession, PpdevGivesTheSameFilesAndScreensAsTheSimulatorDirectly) {
  SessionRun direct, ppdev;
  auto a = std::async(std::launch::async, [&] { RunSession(direct, kScript, "sim:seed=1"); });
  auto b = std::async(std::launch::async,
                      [&] { RunSession(ppdev, kScript, "ppdev:888=/dev/parport0"); });
  a.get();
  b.get();
  ExpectWholeSession(direct, true);
  ExpectSameAsDirect(direct, ppdev, kFiles, "ppdev");
}

TEST(RealPortSession, IoportGivesTheSameFilesScreensAndPortAccessesAsPpdev) {
  SessionRun direct, ppdev, ioport;
  WorkDir traces;
  auto a = std::async(std::launch::async, [&] { RunSession(direct, kShortScript, "sim:seed=1"); });
  auto b = std::async(std::launch::async, [&] {
    RunSession(ppdev, kShortScript, "ppdev:888=/dev/parport0", traces.File("ppdev"));
  });
  auto c = std::async(std::launch::async,
                      [&] { RunSession(ioport, kShortScript, "ioport", traces.File("ioport")); });
  a.get();
  b.get();
  c.get();
  ExpectWholeSession(direct, false);
  ExpectSameAsDirect(direct, ioport, kShortFiles, "ioport");
  const std::string viaPpdev = ReadText(traces.File("ppdev"));
  const std::string viaIoport = ReadText(traces.File("ioport"));
  ASSERT_FALSE(viaPpdev.empty());
  EXPECT_TRUE(viaIoport == viaPpdev) << "the camera saw other accesses through ioport";
  // The summary: about a million accesses, most of them status reads.
  const size_t at = viaPpdev.rfind("accesses ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_GT(std::stoull(viaPpdev.substr(at + 9)), 900000u) << viaPpdev.substr(at);
  // The guide output "up" (data bit 1, active low) went on and off again
  // while the strobe line (bit 0) stayed high.
  const size_t on = viaPpdev.find("W 888 FD\n");
  ASSERT_NE(on, std::string::npos) << "no guide pulse in the first accesses";
  EXPECT_NE(viaPpdev.find("W 888 FF\n", on), std::string::npos);
}

}  // namespace

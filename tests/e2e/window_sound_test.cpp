// The program in its window under a virtual X server with no usable sound
// device: three beeps give one line on stderr that says the beeps are
// silent, none of the sound library's own lines, and the event log still
// records every tone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/builds.h"
#include "support/harness.h"

namespace {

using ::testing::HasSubstr;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(WindowSound, WithoutASoundDeviceTheBeepsAreSilentAndSaySoOnce) {
  if (access("/usr/bin/xvfb-run", X_OK) != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const std::string exe = e2e::ThisBuild().exe;
  WorkDir dir;
  WriteFileText(dir.File("empty.conf"), "");
  const struct {
    const char* name;
    std::vector<std::string> environment;
  } cases[] = {
      {"no such audio driver", {"SDL_AUDIODRIVER=none-such"}},
      // ALSA with a configuration that knows no device prints a line of its
      // own for every attempt to open one (eight with the usual configuration
      // on a machine without a sound card).
      {"ALSA without a device",
       {"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=" + dir.File("empty.conf")}},
  };
  // Three numbers with two decimal points: three beeps, then the value kept.
  const std::string script =
      "wait 500\nkey I\nwait 200\ntype 1.2.3\nkey Enter\nwait 300\ntype 1.2.3\nkey Enter\n"
      "wait 300\ntype 1.2.3\nkey Enter\nwait 300\nkey Enter\nwait 300\nkey X\n";
  WriteFileText(dir.File("beeps.txt"), script);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The sanitizers' leak check would report the libraries' own leaks at exit.
    std::vector<std::string> args = {"ASAN_OPTIONS=detect_leaks=0"};
    args.insert(args.end(), c.environment.begin(), c.environment.end());
    args.insert(args.end(), {"/usr/bin/xvfb-run", "-a", e2e::ExePath(exe), "--camera", "sim",
                             "--script", dir.File("beeps.txt"), "--log", dir.File("run.log")});
    RunResult r = RunCommand("/usr/bin/env", args, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.err);
    EXPECT_EQ(lines.size(), 1u) << r.err;
    const std::string first = lines.empty() ? std::string() : lines[0];
    EXPECT_EQ(first.rfind(exe + ": no sound device (", 0), 0u) << first;
    EXPECT_THAT(first, HasSubstr("); the beeps are silent"));
    const std::vector<uint8_t> bytes = ReadFileBytes(dir.File("run.log"));
    const std::string log(bytes.begin(), bytes.end());
    EXPECT_EQ(Count(log, " tone 440\n"), 3) << log;
  }
}

}  // namespace

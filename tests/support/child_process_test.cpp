// The tests' child processes: they get their three standard descriptors and
// nothing else of the test process, the environment asked for, their own
// working directory, and a clear answer when they cannot be started.
#include "support/child_process.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "support/harness.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A descriptor of the test process left open on exec, as a library or
// another thread's run might leave one: the child does not get it.
TEST(ChildProcess, GetsNoDescriptorOfTheTestProcessButItsOwnThree) {
  const int stray = open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 3);
  const std::string fd = "/proc/self/fd/" + std::to_string(stray);
  const RunResult r = RunCommand("/bin/sh", {"-c", "test -e " + fd + " && echo open; true"}, "");
  close(stray);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, Not(HasSubstr("open"))) << "the child holds the test's descriptor";
}

// The environment entries set, replace and remove variables; the test
// process's own environment stays as it was.
TEST(ChildProcess, TakesTheEnvironmentAskedFor) {
  ASSERT_EQ(setenv("TARVO_CHILD_KEPT", "kept", 1), 0);
  ASSERT_EQ(setenv("TARVO_CHILD_GONE", "gone", 1), 0);
  ASSERT_EQ(setenv("TARVO_CHILD_NEW", "old", 1), 0);
  const RunResult r =
      RunCommand("/usr/bin/env", {}, "", "",
                 {"TARVO_CHILD_NEW=new", "TARVO_CHILD_GONE", "TARVO_CHILD_ADDED=a=b"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("TARVO_CHILD_KEPT=kept\n"));
  EXPECT_THAT(r.out, HasSubstr("TARVO_CHILD_NEW=new\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("TARVO_CHILD_NEW=old")));
  EXPECT_THAT(r.out, Not(HasSubstr("TARVO_CHILD_GONE")));
  EXPECT_THAT(r.out, HasSubstr("TARVO_CHILD_ADDED=a=b\n"));
  EXPECT_STREQ(getenv("TARVO_CHILD_NEW"), "old");
  EXPECT_STREQ(getenv("TARVO_CHILD_GONE"), "gone");
  for (const char* name : {"TARVO_CHILD_KEPT", "TARVO_CHILD_GONE", "TARVO_CHILD_NEW"})
    unsetenv(name);
}

// The child runs in its directory with default signal handling, whatever
// the test process ignores, and reads its standard input to the end.
TEST(ChildProcess, RunsInItsDirectoryWithDefaultSignalsAndItsInput) {
  WorkDir dir(false);
  void (*old)(int) = std::signal(SIGPIPE, SIG_IGN);
  const RunResult r = RunCommand("/bin/sh", {"-c", "pwd; grep SigIgn /proc/self/status; cat"},
                                 dir.path(), "typed\n");
  std::signal(SIGPIPE, old);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            dir.path().substr(0, dir.path().size() - 1) + "\nSigIgn:\t0000000000000000\ntyped\n");
}

// What cannot be run says so: a missing program, a missing directory.
TEST(ChildProcess, WhatCannotBeStartedSaysSo) {
  std::string why;
  ChildSpec nowhere;
  nowhere.argv = {"tarvo-no-such-program"};
  EXPECT_EQ(StartChild(nowhere, &why), -1);
  EXPECT_THAT(why, HasSubstr("tarvo-no-such-program"));

  EXPECT_EQ(RunCommand("/bin/true", {}, "/nonexistent/dir").exitCode, 126);
  EXPECT_EQ(RunCommand("/nonexistent/program", {}, "").exitCode, 127);
}

}  // namespace

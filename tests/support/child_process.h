// Starting a child process from a test, a benchmark or a test server safely
// while other threads of the process run: everything the child needs (the
// program's path, its arguments, its environment) is built before the fork,
// and the child calls only async-signal-safe functions up to execve. Another
// thread may hold a lock (the allocator's, the environment's) at the moment
// of the fork; a child that took it would wait for ever.
//
// The child gets no descriptor but its standard input, output and error:
// every other one (pipes and files of runs started by other threads among
// them) is closed before execve, so no child holds another run's pipe open.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ChildSpec {
  // argv[0] is the program: a path, or a name looked up in PATH.
  std::vector<std::string> argv;
  // "NAME=VALUE" sets or replaces a variable of this process's environment;
  // "NAME" alone removes it.
  std::vector<std::string> env;
  std::string workDir;  // empty: this process's
  // Descriptors that become the child's 0, 1 and 2; -1 gives it /dev/null.
  int in = -1, out = -1, err = -1;
  bool ownGroup = false;       // a process group of its own (its pid)
  bool endWithParent = false;  // SIGKILL when the thread that started it ends
  unsigned alarmSeconds = 0;   // ended by SIGALRM after that long (0: never)
};

// Starts the child; its pid, or -1 when it could not be started (error then
// says why). A child that cannot change to workDir ends with exit code 126,
// one whose program cannot be run with 127.
pid_t StartChild(const ChildSpec& spec, std::string* error = nullptr);

// A pipe whose two ends are closed on exec; false when none could be made.
bool MakePipe(int fds[2]);

// Waits for the child and gives its exit code, or 128 + N when signal N
// ended it.
int WaitChild(pid_t pid);

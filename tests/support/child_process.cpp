// Child processes started with nothing but async-signal-safe calls between
// fork and execve.
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// The program's path: argv0 itself when it names a path, else the first
// executable of that name in PATH; empty when there is none.
std::string FindProgram(const std::string& argv0) {
  if (argv0.find('/') != std::string::npos) return argv0;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + argv0;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::string();
}

// This process's environment with the spec's entries applied.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string& change : changes) {
    const std::string name = change.substr(0, change.find('='));
    for (size_t i = 0; i < env.size();) {
      if (env[i].compare(0, name.size(), name) == 0 && env[i].size() > name.size() &&
          env[i][name.size()] == '=') {
        env.erase(env.begin() + long(i));
      } else {
        ++i;
      }
    }
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  p.reserve(strings.size() + 1);
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

bool MakePipe(int fds[2]) {
  return pipe2(fds, O_CLOEXEC) == 0;
}

pid_t StartChild(const ChildSpec& spec, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return pid_t(-1);
  };
  if (spec.argv.empty()) return fail("no program");
  const std::string program = FindProgram(spec.argv[0]);
  if (program.empty()) return fail(spec.argv[0] + ": not found in PATH");
  std::vector<std::string> args = spec.argv, env = ChildEnvironment(spec.env);
  std::vector<char*> argv = Pointers(args), envp = Pointers(env);
  const char* workDir = spec.workDir.empty() ? nullptr : spec.workDir.c_str();
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return fail(std::string("/dev/null: ") + std::strerror(errno));
  // The child's descriptors are copied above 2 first where they are not,
  // so that placing one on 0, 1 or 2 cannot overwrite another.
  int fds[3] = {spec.in >= 0 ? spec.in : null, spec.out >= 0 ? spec.out : null,
                spec.err >= 0 ? spec.err : null};
  bool copied[3] = {false, false, false};
  for (int i = 0; i < 3; ++i) {
    if (fds[i] > 2) continue;
    const int copy = fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
    if (copy < 0) {
      for (int j = 0; j < i; ++j)
        if (copied[j]) close(fds[j]);
      close(null);
      return fail(std::string("dup: ") + std::strerror(errno));
    }
    fds[i] = copy;
    copied[i] = true;
  }
  sigset_t none;
  sigemptyset(&none);
  const pid_t parent = getpid();
  rlimit files{};
  const int maxFd =
      getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536 ? int(files.rlim_cur) : 65536;

  // The kernel's sigaction record, for the default action (a null handler).
  struct KernelSigaction {
    void* handler;
    unsigned long flags;
    void* restorer;
    unsigned long long mask;
  };
  const KernelSigaction kDefault{};
  const pid_t pid = fork();
  if (pid == 0) {
    // From here to execve only async-signal-safe calls.
    if (spec.ownGroup) setpgid(0, 0);
    if (spec.endWithParent) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(126);  // the parent ended before the prctl
    }
    // The child starts with default signal handling and nothing blocked,
    // whatever the test process set for itself (SIGPIPE ignored, say).
    // The signals the C library keeps for itself (32 and 33) it will not
    // set; make ignores them and its children inherit that, so the kernel's
    // own call resets them.
    for (int s = 1; s < NSIG; ++s) {
      if (s != SIGKILL && s != SIGSTOP && signal(s, SIG_DFL) == SIG_ERR)
        syscall(SYS_rt_sigaction, s, &kDefault, nullptr, sizeof kDefault.mask);
    }
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int i = 0; i < 3; ++i) dup2(fds[i], i);  // the copy is open across exec
    if (close_range(3, ~0u, 0) != 0) {
      for (int fd = 3; fd < maxFd; ++fd) close(fd);  // a kernel without close_range
    }
    if (workDir != nullptr && chdir(workDir) != 0) _exit(126);
    if (spec.alarmSeconds != 0) alarm(spec.alarmSeconds);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  const int forkErrno = errno;
  for (int i = 0; i < 3; ++i)
    if (copied[i]) close(fds[i]);
  close(null);
  if (pid < 0) return fail(std::string("fork: ") + std::strerror(forkErrno));
  if (spec.ownGroup) setpgid(pid, pid);  // also from here, so kill(-pid) works at once
  return pid;
}

int WaitChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

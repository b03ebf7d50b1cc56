// The test's own indiserver: start on a free port, wait for it to listen,
// always end it with its drivers.
#include "tests/indi/indi_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef INDISERVER_EXE
#define INDISERVER_EXE "indiserver"
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStartAttempts = 5;
constexpr auto kListenTimeout = std::chrono::seconds(10);
constexpr auto kStopGrace = std::chrono::seconds(3);

std::string TempRoot() {
  const char* t = std::getenv("TMPDIR");
  return (t != nullptr && *t != '\0') ? t : "/tmp";
}

// Waits for the child to end within `limit`; true when it has, with its
// wait status in `status`.
bool Reap(pid_t pid, std::chrono::milliseconds limit, int* status = nullptr) {
  auto end = Clock::now() + limit;
  while (true) {
    int s = 0;
    pid_t r = waitpid(pid, &s, WNOHANG);
    if (r == pid || r < 0) {
      if (status != nullptr) *status = r == pid ? s : -1;
      return true;
    }
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Ends a process group that this helper started: SIGTERM, then SIGKILL.
void EndGroup(pid_t pid) {
  kill(-pid, SIGTERM);
  if (!Reap(pid, std::chrono::duration_cast<std::chrono::milliseconds>(kStopGrace))) {
    kill(-pid, SIGKILL);
    Reap(pid, std::chrono::seconds(10));
  }
  // Drivers that outlived the server (they end on their own when their input
  // closes; this only catches a driver stuck in a readout).
  kill(-pid, SIGKILL);
}

}  // namespace

int FreeLocalPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  int port = 0;
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

IndiServer::IndiServer(const std::vector<std::string>& drivers, const std::string& home) {
  std::string pattern = TempRoot() + "/tarvo-indi-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    error_ = "cannot make a temporary directory";
    return;
  }
  dir_ = buf.data();
  home_ = home.empty() ? dir_ + "/home" : home;
  std::filesystem::create_directories(home_ + "/.indi");
  socket_ = dir_ + "/indiserver.sock";
  for (int attempt = 0; attempt < kStartAttempts && port_ == 0; ++attempt) {
    int port = FreeLocalPort();
    if (port != 0 && Launch(drivers, port)) port_ = port;
  }
  if (port_ == 0 && error_.empty()) error_ = "indiserver did not come up";
}

bool IndiServer::Launch(const std::vector<std::string>& drivers, int port) {
  std::string log = dir_ + "/server.log";
  std::vector<std::string> args = {INDISERVER_EXE, "-v", "-p", std::to_string(port), "-u", socket_};
  args.insert(args.end(), drivers.begin(), drivers.end());
  pid_t pid = fork();
  if (pid < 0) {
    error_ = "fork failed";
    return false;
  }
  if (pid == 0) {
    // A process group of its own, so that Stop ends the drivers with it, and
    // the server dies with the test even when the test itself crashes.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    if (in >= 0) dup2(in, 0);
    setenv("HOME", home_.c_str(), 1);
    unsetenv("INDICONFIG");
    unsetenv("INDIDEV");
    if (chdir(dir_.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  setpgid(pid, pid);
  pid_ = pid;
  // Up when our server says it listens on the port (a connection alone could
  // reach another program's server that took the port a moment ago).
  std::string wanted = "listening to port " + std::to_string(port);
  auto end = Clock::now() + kListenTimeout;
  while (Clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid_ = -1;
      return false;  // port taken, or no indiserver: the caller tries another port
    }
    if (Log().find(wanted) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EndGroup(pid);
  pid_ = -1;
  error_ = "indiserver did not listen within 10 s:\n" + Log();
  return false;
}

std::string IndiServer::Log() const {
  std::ifstream f(dir_ + "/server.log");
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void IndiServer::Stop() {
  if (pid_ > 0) EndGroup(pid_);
  pid_ = -1;
}

IndiServer::~IndiServer() {
  Stop();
  if (!dir_.empty() && std::getenv("TARVO_KEEP_INDI_DIRS") == nullptr) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

int RunTool(const std::vector<std::string>& argv, std::string& out, int timeoutMs) {
  out.clear();
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<std::string> args = argv;
    std::vector<char*> a;
    for (std::string& s : args) a.push_back(s.data());
    a.push_back(nullptr);
    execvp(a[0], a.data());
    _exit(127);
  }
  setpgid(pid, pid);
  close(pipefd[1]);
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  char chunk[4096];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{pipefd[0], POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0) continue;
    ssize_t n = read(pipefd[0], chunk, sizeof chunk);
    if (n <= 0) break;
    out.append(chunk, size_t(n));
  }
  close(pipefd[0]);
  int status = -1;
  if (!Reap(pid, std::chrono::milliseconds(std::max(0, timeoutMs)), &status)) {
    kill(-pid, SIGKILL);
    Reap(pid, std::chrono::seconds(5));
    return -1;
  }
  return (status >= 0 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
}

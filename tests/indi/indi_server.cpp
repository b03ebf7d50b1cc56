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

#include "tests/support/child_process.h"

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
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
  // A process group of its own, so that Stop ends the drivers with it, and
  // the server dies with the test even when the test itself crashes.
  ChildSpec child;
  child.argv = args;
  child.env = {"HOME=" + home_, "INDICONFIG", "INDIDEV"};
  child.workDir = dir_;
  child.ownGroup = true;
  child.endWithParent = true;
  child.out = child.err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  std::string why;
  const pid_t pid = StartChild(child, &why);
  if (child.out >= 0) close(child.out);
  if (pid < 0) {
    error_ = "indiserver not started: " + why;
    return false;
  }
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
  if (!MakePipe(pipefd)) return -1;
  ChildSpec child;
  child.argv = argv;
  child.out = pipefd[1];
  child.ownGroup = true;
  child.endWithParent = true;
  const pid_t pid = StartChild(child);
  close(pipefd[1]);
  if (pid < 0) {
    close(pipefd[0]);
    return -1;
  }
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

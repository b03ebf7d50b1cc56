// An indiserver of the test's own: a free local TCP port, a local socket
// path and a HOME (where the drivers keep their configuration) in a temporary
// directory of its own, so that tests run in parallel and never meet a server
// or a configuration left by someone else. The destructor always ends the
// server and its drivers and removes the directory.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class IndiServer {
 public:
  // Starts indiserver with the given drivers (executables, or
  // "DEVICE@host:port" to take a device from another server). `home`, when
  // not empty, is used as HOME instead of a fresh one (a restart that keeps
  // the drivers' configuration). Started() says whether it came up.
  explicit IndiServer(const std::vector<std::string>& drivers, const std::string& home = "");
  ~IndiServer();
  IndiServer(const IndiServer&) = delete;
  IndiServer& operator=(const IndiServer&) = delete;

  bool Started() const { return port_ != 0; }
  int Port() const { return port_; }
  const std::string& SocketPath() const { return socket_; }  // its local socket (-u)
  const std::string& Dir() const { return dir_; }            // the temporary directory
  const std::string& Home() const { return home_; }          // HOME of the drivers
  std::string Log() const;                                   // indiserver's and the drivers' stderr
  const std::string& Error() const { return error_; }
  // Ends the server and its drivers now (the destructor does it otherwise).
  void Stop();

 private:
  bool Launch(const std::vector<std::string>& drivers, int port);

  std::string dir_;
  std::string home_;
  std::string socket_;
  std::string error_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// The address the tests reach their servers at: the loopback address itself,
// so that no test needs the name "localhost" to resolve (a fresh root made by
// debootstrap has no /etc/hosts).
inline constexpr const char* kServerHost = "127.0.0.1";
// A TCP port on the local machine that nothing listens on right now.
int FreeLocalPort();
// Runs a command line (argv) with a time limit; returns its exit code (or -1)
// and its standard output.
int RunTool(const std::vector<std::string>& argv, std::string& out, int timeoutMs = 10000);

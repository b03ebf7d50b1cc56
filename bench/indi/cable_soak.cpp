// The cable soak: indi_tarvo16_ccd under an indiserver of its own takes
// exposures one after the other, and every 50th has the simulated camera's
// cable pulled for 1 s (SIM_CABLE) at a point that moves through the
// exposure and its readout from one pull to the next. Every exposure must
// end either with a whole picture or with CCD_EXPOSURE back to Idle and the
// driver's message, never hang; the driver's memory (VmRSS) and its open
// files are read every 100 exposures. After a failed exposure the client
// waits a quarter of a second before the next, as a client would.
//
// Usage: cable_soak [EXPOSURES [PORT]]   (default 1000, sim:speed=fast)
// -> one line a sample and a summary; the exit code is 0 only when every
// exposure ended one of the two ways.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/indi/fits_blob.h"
#include "tests/indi/indi_client.h"
#include "tests/indi/indi_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kDevice = "Tarvo16 CCD";
constexpr double kSeconds = 0.1;    // each exposure
constexpr int kRetryPauseMs = 250;  // after a failed one

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The driver's process: the driver's executable whose parent is the
// server on this socket.
int FindDriver(const std::string& socketPath) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  int found = -1;
  while (dirent* e = readdir(proc)) {
    const int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::string cmd = ReadText("/proc/" + std::to_string(pid) + "/cmdline");
    if (cmd.c_str() != std::string(TARVO_INDI_DRIVER_EXE)) continue;
    std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    int ppid = 0;
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || std::sscanf(stat.c_str() + close + 2, "%*c %d", &ppid) != 1)
      continue;
    std::string parent = ReadText("/proc/" + std::to_string(ppid) + "/cmdline");
    for (char& c : parent) c = c == '\0' ? ' ' : c;
    if (parent.find(socketPath) != std::string::npos) found = pid;
  }
  closedir(proc);
  return found;
}

long RssKb(int pid) {
  std::string status = ReadText("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

int OpenFiles(int pid) {
  DIR* fds = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (fds == nullptr) return -1;
  int n = 0;
  while (dirent* e = readdir(fds)) n += e->d_name[0] != '.' ? 1 : 0;
  closedir(fds);
  return n;
}

size_t MessagesWith(IndiTestClient& client, const std::string& part, size_t from) {
  std::vector<std::string> messages = client.Messages();
  size_t n = 0;
  for (size_t i = from; i < messages.size(); ++i) {
    n += messages[i].find(part) != std::string::npos ? 1 : 0;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int exposures = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const std::string port = argc > 2 ? argv[2] : "sim:speed=fast";
  IndiServer server({TARVO_INDI_DRIVER_EXE});
  if (!server.Started()) {
    std::fprintf(stderr, "%s\n", server.Error().c_str());
    return 1;
  }
  IndiTestClient client;
  if (!client.ConnectLocal(server.SocketPath()) ||
      !client.SetText(kDevice, "CAMERA_PORT", "PORT", port) ||
      !client.WaitFor(
          kDevice, "CAMERA_PORT",
          [&](const IndiTestClient::Prop& p) { return p.texts.at("PORT") == port; }, 5000) ||
      !client.ConnectDevice(kDevice, 30000) || !client.WaitDefined(kDevice, "SIM_CABLE", 5000)) {
    std::fprintf(stderr, "the driver did not come up\n%s\n", server.Log().c_str());
    return 1;
  }
  client.ReceiveBlobs(kDevice);
  const int driver = FindDriver(server.SocketPath());
  std::printf("driver pid %d, %d exposures of %.1f s on %s\n", driver, exposures, kSeconds,
              port.c_str());
  int pictures = 0, failures = 0, hung = 0, pulls = 0;
  std::thread puller;
  for (int i = 0; i <= exposures; ++i) {
    if (i % 100 == 0) {
      std::printf("after %4d exposures: VmRSS %ld kB, %d open files\n", i, RssKb(driver),
                  OpenFiles(driver));
      std::fflush(stdout);
    }
    if (i == exposures) break;
    if (i % 50 == 25) {
      // The pull lands 0..290 ms after the request: before the exposure
      // starts, in it, at its end, or in the readout.
      const int delayMs = (pulls * 37) % 290;
      ++pulls;
      if (puller.joinable()) puller.join();
      puller = std::thread([&client, delayMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        client.SetSwitch(kDevice, "SIM_CABLE", "UNPLUGGED");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        client.SetSwitch(kDevice, "SIM_CABLE", "PLUGGED");
      });
    }
    client.ClearBlobs();
    client.WaitFor(
        kDevice, "CCD_EXPOSURE", [](const IndiTestClient::Prop& p) { return p.state != IPS_BUSY; },
        10000);
    const size_t from = client.Messages().size();
    const long updates = client.Get(kDevice, "CCD_EXPOSURE")->updates;
    client.SetNumbers(kDevice, "CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", kSeconds}});
    // Ended: a picture, or the exposure Idle again after this request.
    bool ended = false;
    for (auto until = Clock::now() + std::chrono::seconds(20); !ended && Clock::now() < until;) {
      if (auto blob = client.WaitBlob(20)) {
        // Good: the whole chip in 1 x 1, samples of 12 bits, not all one value.
        FitsImage img = ReadFits(blob->bytes);
        long lo = 65535, hi = -1;
        for (long v : img.pixels) lo = std::min(lo, v), hi = std::max(hi, v);
        if (img.ok && img.width == 712 && img.height == 580 && hi <= 4095 && lo < hi) {
          ++pictures;
        } else {
          std::printf("exposure %d: a bad picture (%zu bytes, %ld x %ld, %ld..%ld)\n", i,
                      blob->bytes.size(), img.width, img.height, lo, hi);
          ++hung;
        }
        ended = true;
      }
      auto p = client.Get(kDevice, "CCD_EXPOSURE");
      if (!ended && p->updates > updates && p->state == IPS_IDLE) {
        const bool told = MessagesWith(client, "The camera does not answer", from) +
                              MessagesWith(client, "The camera stopped answering", from) >
                          0;
        if (!told) {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the message follows
        }
        if (told || MessagesWith(client, "The camera", from) > 0) {
          ++failures;
          // A client's pause before it asks again: a failure takes a
          // millisecond, and the cable's second out would take dozens.
          std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
          if (getenv("SOAK_VERBOSE")) {
            auto m = client.Messages();
            for (size_t k = from; k < m.size(); ++k) std::printf("  %d: %s\n", i, m[k].c_str());
          }
        } else {
          std::printf("exposure %d: Idle without the message\n", i);
          ++hung;
        }
        ended = true;
      }
    }
    if (!ended) {
      std::printf("exposure %d: neither a picture nor a failure in 20 s\n", i);
      ++hung;
    }
  }
  if (puller.joinable()) puller.join();
  std::printf("%d exposures: %d pictures, %d failed with the message, %d otherwise; %d pulls\n",
              exposures, pictures, failures, hung, pulls);
  return hung == 0 ? 0 : 1;
}

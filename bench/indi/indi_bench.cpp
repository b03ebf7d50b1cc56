// The INDI benchmark: the time from sending CCD_EXPOSURE to the whole FITS
// BLOB in the client, for 0.01 s and 1 s exposures of a full frame, with
// indi_tarvo16_ccd (simulated camera at speed=fast and speed=port) and
// Debian's indi_simulator_ccd (a 712 x 290 frame of its 16-bit chip,
// uncompressed), side by side in one run, each under a server of its own.
// Each is measured twice: with the client on TCP, as remote clients connect
// (and local ones with Debian's libindiclient), the BLOB in base64 XML; and
// with the client on the server's local socket, the BLOB in shared memory.
// The difference is INDI's TCP path, which no driver can shorten: the
// client's request written in small pieces (held back by TCP until the
// server's delayed acknowledgement) and the BLOB's base64 on both ends.
//
// Beside them, the camera's own readout in this process, for each exposure
// time: the 294 lines of 712 samples through the camera core and the
// simulated camera at host speed after an exposure of that length (the
// pixels' noise costs more the more light an exposure gathered), the scene
// drawn beforehand as the driver has it drawn during the exposure. That is
// what our driver's figure at speed=fast cannot go below. A second driver executable given after
// REPEATS (an older build) runs beside ours, for figures before and after a change in one run.
//
// Usage: bench_indi [REPEATS [BEFORE]]   (default 5) -> a Markdown table on stdout.
// From a release build (scripts/bench_indi.sh): under AddressSanitizer,
// libindiclient's own local-socket connection stops with a
// new-delete-type-mismatch inside the library.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera/camera.h"
#include "ports/ports.h"
#include "sim/sim.h"
#include "tests/indi/indi_client.h"
#include "tests/indi/indi_server.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kFrameBytes = 712 * 290 * 2;  // the pixels alone

struct Camera {
  std::string label;
  std::string driver;  // executable
  std::string device;
  std::string port;    // our driver's CAMERA_PORT; empty for the INDI simulator
  bool local = false;  // the client on the server's local socket, not on TCP
  std::unique_ptr<IndiServer> server;
  std::unique_ptr<IndiTestClient> client;
  std::vector<std::vector<double>> ms;  // per exposure time
};

bool Prepare(Camera& c) {
  c.server = std::make_unique<IndiServer>(std::vector<std::string>{c.driver});
  if (!c.server->Started()) {
    std::fprintf(stderr, "%s: %s\n", c.label.c_str(), c.server->Error().c_str());
    return false;
  }
  c.client = std::make_unique<IndiTestClient>();
  bool connected = c.local ? c.client->ConnectLocal(c.server->SocketPath())
                           : c.client->Connect(c.server->Port());
  if (!connected) return false;
  if (!c.port.empty()) {
    if (!c.client->SetText(c.device, "CAMERA_PORT", "PORT", c.port)) return false;
    c.client->WaitFor(
        c.device, "CAMERA_PORT",
        [&](const IndiTestClient::Prop& p) { return p.texts.at("PORT") == c.port; }, 5000);
  }
  if (!c.client->ConnectDevice(c.device, 30000)) {
    for (const std::string& m : c.client->Messages()) std::fprintf(stderr, "%s\n", m.c_str());
    return false;
  }
  if (!c.port.empty()) {
    // The chip's 712 x 290 lines as they come, the simulator's frame below.
    c.client->SetNumbers(c.device, "CCD_BINNING", {{"HOR_BIN", 1}, {"VER_BIN", 2}});
    c.client->WaitFor(
        c.device, "CCD_BINNING",
        [](const IndiTestClient::Prop& p) { return p.numbers.at("VER_BIN") == 2; }, 5000);
  } else {
    c.client->SetSwitch(c.device, "CCD_COMPRESSION", "INDI_DISABLED");
    c.client->SetNumbers(c.device, "CCD_FRAME",
                         {{"X", 0}, {"Y", 0}, {"WIDTH", 712}, {"HEIGHT", 290}});
    c.client->WaitFor(
        c.device, "CCD_FRAME",
        [](const IndiTestClient::Prop& p) { return p.numbers.at("WIDTH") == 712; }, 5000);
  }
  c.client->ReceiveBlobs(c.device);
  return true;
}

// One exposure: milliseconds from the request to the BLOB, or -1.
double TimeOne(Camera& c, double seconds) {
  c.client->ClearBlobs();
  // Wait for the camera to be idle again after the last picture.
  c.client->WaitFor(
      c.device, "CCD_EXPOSURE", [](const IndiTestClient::Prop& p) { return p.state != IPS_BUSY; },
      10000);
  auto start = Clock::now();
  c.client->SetNumbers(c.device, "CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", seconds}});
  auto blob = c.client->WaitBlob(int(seconds * 1000) + 20000);
  if (!blob || blob->bytes.size() < kFrameBytes) return -1;
  return std::chrono::duration<double, std::milli>(blob->received - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

uint64_t BenchMillis() {
  static const Clock::time_point start = Clock::now();
  return uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The camera's own readout, milliseconds each: reset and status exchange
// (unbinned), then for each an exposure of `seconds`, its scene drawn, and
// the 294 lines read as the driver's worker reads them.
std::vector<double> OwnReadouts(int count, double seconds) {
  std::vector<double> ms;
  std::string error;
  if (!PortSelectBackend("sim:speed=fast", error, BenchMillis)) return ms;
  CameraLink link;
  if (!CameraReset(link)) return ms;
  CameraExchangeStatus(link, false, 20);
  std::vector<uint16_t> line(712);
  for (int i = 0; i < count; ++i) {
    CameraStartExposure(link);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    CameraEndExposure(link);
    SimDrawScene(false);
    auto start = Clock::now();
    for (int l = 0; l < 294; ++l) CameraReadLine(link, 712, line.data());
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  PortCloseBackend();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string before = argc > 2 ? argv[2] : "";
  const double exposures[] = {0.01, 1.0};
  struct Kind {
    const char* label;
    const char* driver;
    const char* device;
    const char* port;
  };
  std::vector<Kind> kinds = {
      {"indi_tarvo16_ccd, speed=fast", TARVO_INDI_DRIVER_EXE, "Tarvo16 CCD", "sim:speed=fast"},
      {"indi_tarvo16_ccd, speed=port", TARVO_INDI_DRIVER_EXE, "Tarvo16 CCD", "sim:speed=port"},
      {"indi_simulator_ccd, 712 x 290", INDI_SIMULATOR_CCD_EXE, "CCD Simulator", ""},
  };
  if (!before.empty()) {
    kinds.insert(kinds.begin(), {{"before: indi_tarvo16_ccd, speed=fast", before.c_str(),
                                  "Tarvo16 CCD", "sim:speed=fast"},
                                 {"before: indi_tarvo16_ccd, speed=port", before.c_str(),
                                  "Tarvo16 CCD", "sim:speed=port"}});
  }
  std::vector<Camera> cameras;
  for (bool local : {false, true}) {
    for (const Kind& k : kinds) {
      cameras.push_back({k.label, k.driver, k.device, k.port, local, nullptr, nullptr, {}});
    }
  }
  for (Camera& c : cameras) {
    if (!Prepare(c)) {
      std::fprintf(stderr, "%s did not come up:\n%s\n", c.label.c_str(),
                   c.server ? c.server->Log().c_str() : "");
      return 1;
    }
    c.ms.assign(std::size(exposures), {});
  }
  // Round robin, so that the cameras share whatever else the machine does.
  for (size_t e = 0; e < std::size(exposures); ++e) {
    for (int r = 0; r < repeats; ++r) {
      for (Camera& c : cameras) {
        double ms = TimeOne(c, exposures[e]);
        if (ms < 0) {
          std::fprintf(stderr, "%s (%s): no whole BLOB for %.2f s\n", c.label.c_str(),
                       c.local ? "local socket" : "TCP", exposures[e]);
          return 1;
        }
        c.ms[e].push_back(ms);
      }
    }
  }
  std::printf("| camera | client | exposure | median | min | max | median minus exposure |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (size_t e = 0; e < std::size(exposures); ++e) {
    for (Camera& c : cameras) {
      auto [lo, hi] = std::minmax_element(c.ms[e].begin(), c.ms[e].end());
      double med = Median(c.ms[e]);
      std::printf("| %s | %s | %.2f s | %.0f ms | %.0f ms | %.0f ms | %.0f ms |\n", c.label.c_str(),
                  c.local ? "local socket" : "TCP", exposures[e], med, *lo, *hi,
                  med - exposures[e] * 1000);
    }
  }
  std::printf("\n%d exposures each, time from sending CCD_EXPOSURE to the whole BLOB.\n", repeats);
  std::printf(
      "\nThe camera's own readout at speed=fast, 294 lines of 712 samples in this process:\n\n"
      "| exposure | median | min | max | readouts |\n|---|---|---|---|---|\n");
  for (double seconds : exposures) {
    std::vector<double> own = OwnReadouts(std::max(repeats, 10), seconds);
    if (own.empty()) {
      std::fprintf(stderr, "the camera's own readout could not be measured\n");
      return 1;
    }
    auto [lo, hi] = std::minmax_element(own.begin(), own.end());
    std::printf("| %.2f s | %.1f ms | %.1f ms | %.1f ms | %zu |\n", seconds, Median(own), *lo, *hi,
                own.size());
  }
  return 0;
}

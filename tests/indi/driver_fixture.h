// What the driver tests share: indi_tarvo16_ccd under a server of the test's
// own, a client connected to it, exposures that return their FITS BLOB, and
// the driver's diagnostics (the port trace, the simulated camera's frames).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/indi/fits_blob.h"
#include "tests/indi/indi_client.h"
#include "tests/indi/indi_server.h"

constexpr const char* kDevice = "Tarvo16 CCD";
// The simulated camera as the tests use it unless they say otherwise: the
// readout as fast as the host can, so that a picture costs only its exposure;
// `extra` adds options.
std::string FastSim(const std::string& extra = "");

// One access of the driver's port trace file.
struct TracedAccess {
  bool write = false;
  uint16_t address = 0;
  uint16_t value = 0;
};
std::vector<TracedAccess> ReadTrace(const std::string& path);
// The simulated camera's frames as the driver appended them: 290 lines of
// `width` samples each.
std::vector<std::vector<uint16_t>> ReadSimFrames(const std::string& path, int width);
// The samples of a picture that differ from those lines (of `lineWidth`
// samples): the picture's frame starts at binned sample x0 and binned row
// y0, its row y holds line (y0 + y) * ver / 2 from sample x0 on.
long DifferingFromLines(const FitsImage& img, const std::vector<uint16_t>& lines, int lineWidth,
                        int x0, int y0, int ver);
// indi_getprop / indi_setprop against the test's server: the value asked for
// ("DEVICE.PROPERTY.ELEMENT"), and the exit code of setting one. indi_setprop
// sends only the elements it is given.
std::string GetProp(const IndiServer& server, const std::string& what);
int SetProp(const IndiServer& server, const std::string& what);

class DriverTest : public ::testing::Test {
 protected:
  // Starts the server with the driver, connects the client, chooses the port
  // backend and connects the camera. Failures are test failures.
  // `others` are further drivers for the same server (a telescope).
  void StartDriver(const std::string& port = FastSim(), bool connect = true,
                   const std::vector<std::string>& others = {});
  void TearDown() override;

  // Sets the diagnostics files (in the server's directory) and returns their paths.
  std::string TracePath() const { return server->Dir() + "/port.trace"; }
  std::string FramesPath() const { return server->Dir() + "/sim.frames"; }
  void EnableDiagnostics(bool trace, bool frames);

  // Sends CCD_EXPOSURE and waits for the BLOB; nothing when none comes in time.
  std::optional<IndiTestClient::Blob> Expose(double seconds, int timeoutMs = 20000);
  // CCD_BINNING, counted in the grid's square pixels: (2, 2) is the camera's
  // own binning, (1, 2) its unbinned lines one row each.
  void SetBinning(int hor, int ver);
  void SetFrameType(const std::string& element);
  double Number(const std::string& property, const std::string& element);
  std::string Text(const std::string& property, const std::string& element);
  // A message of the device holding `part`, among those from the `from`th on.
  bool MessageSeen(const std::string& part, size_t from = 0);

  std::unique_ptr<IndiServer> server;
  std::unique_ptr<IndiTestClient> client;
  // The driver StartDriver starts: ours, or a wrapper that runs it.
  std::string driverExe = TARVO_INDI_DRIVER_EXE;
};

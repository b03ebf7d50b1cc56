// The driver tests' shared set-up and helpers.
#include "tests/indi/driver_fixture.h"

#include <fstream>
#include <iterator>

// Shared steps by which a driver test runs a driver process, drives it as a client and reads back
// what it left. StartDriver builds the server, then the client, and sets the camera port before
// connecting; the other members work through those two objects, so they need StartDriver to have
// succeeded first. The setters return only once the driver has published the new value, while
// Number, Text and MessageSeen look at what has already arrived and never wait. The free functions
// decode the two diagnostics files and run the INDI command-line tools.
std::string FastSim(const std::string& extra) {
  std::string spec = "sim:speed=fast";
  return extra.empty() ? spec : spec + "," + extra;
}

// Records are six bytes: the write flag, a byte that is skipped, then address and value, low byte
// first. 01 00 78 03 FE 00 becomes a write of 254 to 888. A cut-off last record is dropped, and a
// file that cannot be opened gives an empty list.
std::vector<TracedAccess> ReadTrace(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)),
                               std::istreambuf_iterator<char>());
  std::vector<TracedAccess> out;
  for (size_t i = 0; i + 6 <= b.size(); i += 6) {
    out.push_back(
        {b[i] == 1, uint16_t(b[i + 2] | b[i + 3] << 8), uint16_t(b[i + 4] | b[i + 5] << 8)});
  }
  return out;
}

// The file has no header, so `width` alone decides where frames are cut: at 712 a frame is 712 x
// 290 x 2 = 412,960 bytes. It must match the binning in use (320 for 2 x 1).
std::vector<std::vector<uint16_t>> ReadSimFrames(const std::string& path, int width) {
  std::ifstream f(path, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)),
                               std::istreambuf_iterator<char>());
  size_t frameBytes = size_t(width) * 290 * 2;
  std::vector<std::vector<uint16_t>> frames;
  for (size_t at = 0; at + frameBytes <= b.size(); at += frameBytes) {
    std::vector<uint16_t> frame(size_t(width) * 290);
    for (size_t i = 0; i < frame.size(); ++i) {
      frame[i] = uint16_t(b[at + 2 * i] | b[at + 2 * i + 1] << 8);
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

long DifferingFromLines(const FitsImage& img, const std::vector<uint16_t>& lines, int lineWidth,
                        int x0, int y0, int ver) {
  long differing = 0;
  for (long y = 0; y < img.height; ++y) {
    const size_t line = size_t((y0 + y) * ver / 2);
    for (long x = 0; x < img.width; ++x) {
      differing += img.At(x, y) != lines[line * size_t(lineWidth) + size_t(x0 + x)];
    }
  }
  return differing;
}

std::string GetProp(const IndiServer& server, const std::string& what) {
  std::string out;
  RunTool({INDI_GETPROP_EXE, "-h", kServerHost, "-p", std::to_string(server.Port()), "-t", "3",
           "-1", what},
          out);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

int SetProp(const IndiServer& server, const std::string& what) {
  std::string out;
  return RunTool(
      {INDI_SETPROP_EXE, "-h", kServerHost, "-p", std::to_string(server.Port()), "-t", "3", what},
      out);
}

void DriverTest::StartDriver(const std::string& port, bool connect,
                             const std::vector<std::string>& others) {
  std::vector<std::string> drivers{driverExe};
  drivers.insert(drivers.end(), others.begin(), others.end());
  server = std::make_unique<IndiServer>(drivers);
  ASSERT_TRUE(server->Started()) << server->Error();
  client = std::make_unique<IndiTestClient>();
  ASSERT_TRUE(client->Connect(server->Port())) << server->Log();
  ASSERT_TRUE(client->SetText(kDevice, "CAMERA_PORT", "PORT", port)) << server->Log();
  ASSERT_TRUE(client->WaitFor(
      kDevice, "CAMERA_PORT",
      [&](const IndiTestClient::Prop& p) { return p.texts.at("PORT") == port; }, 5000));
  client->ReceiveBlobs(kDevice);
  if (connect) {
    ASSERT_TRUE(client->ConnectDevice(kDevice, 30000)) << server->Log();
    // The driver defines its own properties last, after all of INDI's.
    ASSERT_TRUE(client->WaitDefined(kDevice, "CAMERA_MODEL", 5000));
  }
}

// Tests that loop over cases call this themselves between cases. Both pointers are null
// afterwards, so the framework's own call at the end finds nothing left to do.
void DriverTest::TearDown() {
  if (HasFailure() && server) {
    std::string log = server->Log();
    if (log.size() > 20000) log = "..." + log.substr(log.size() - 20000);
    std::printf("---- indiserver log ----\n%s\n", log.c_str());
    if (client) {
      for (const std::string& m : client->Messages()) std::printf("message: %s\n", m.c_str());
    }
  }
  client.reset();
  server.reset();
}

void DriverTest::EnableDiagnostics(bool trace, bool frames) {
  ASSERT_TRUE(client->SetText(kDevice, "DIAGNOSTICS", "PORT_TRACE", trace ? TracePath() : ""));
  ASSERT_TRUE(client->SetText(kDevice, "DIAGNOSTICS", "SIM_FRAMES", frames ? FramesPath() : ""));
  ASSERT_TRUE(client->WaitFor(
      kDevice, "DIAGNOSTICS",
      [&](const IndiTestClient::Prop& p) {
        return p.texts.at("SIM_FRAMES") == (frames ? FramesPath() : "");
      },
      5000));
}

// Returns as soon as the picture is there, without waiting for CCD_EXPOSURE to turn Ok. A test
// that exposes again waits for that state itself.
std::optional<IndiTestClient::Blob> DriverTest::Expose(double seconds, int timeoutMs) {
  if (!client->SetNumbers(kDevice, "CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", seconds}})) {
    return std::nullopt;
  }
  return client->WaitBlob(timeoutMs);
}

void DriverTest::SetBinning(int hor, int ver) {
  ASSERT_TRUE(client->SetNumbers(kDevice, "CCD_BINNING", {{"HOR_BIN", hor}, {"VER_BIN", ver}}));
  ASSERT_TRUE(client->WaitFor(
      kDevice, "CCD_BINNING",
      [&](const IndiTestClient::Prop& p) {
        return p.state == IPS_OK && p.numbers.at("HOR_BIN") == hor &&
               p.numbers.at("VER_BIN") == ver;
      },
      5000));
  // The frame comes within the binning's columns (the whole chip stays whole).
  ASSERT_TRUE(client->WaitFor(
      kDevice, "CCD_FRAME",
      [&](const IndiTestClient::Prop& p) {
        return p.numbers.at("X") + p.numbers.at("WIDTH") <= (hor == 2 ? 640 : 712);
      },
      5000));
}

void DriverTest::SetFrameType(const std::string& element) {
  ASSERT_TRUE(client->SetSwitch(kDevice, "CCD_FRAME_TYPE", element));
  ASSERT_TRUE(client->WaitFor(
      kDevice, "CCD_FRAME_TYPE",
      [&](const IndiTestClient::Prop& p) { return p.switches.at(element); }, 5000));
}

double DriverTest::Number(const std::string& property, const std::string& element) {
  auto p = client->Get(kDevice, property);
  // A value outside what the tests expect, so that a missing property fails the comparison instead
  // of throwing.
  if (!p || p->numbers.count(element) == 0) return -9999;
  return p->numbers.at(element);
}

std::string DriverTest::Text(const std::string& property, const std::string& element) {
  auto p = client->Get(kDevice, property);
  // Differs from an empty text, which is a legitimate value of an element.
  if (!p || p->texts.count(element) == 0) return "<none>";
  return p->texts.at(element);
}

bool DriverTest::MessageSeen(const std::string& part, size_t from) {
  std::vector<std::string> messages = client->Messages();
  for (size_t i = from; i < messages.size(); ++i) {
    if (messages[i].find(part) != std::string::npos) return true;
  }
  return false;
}

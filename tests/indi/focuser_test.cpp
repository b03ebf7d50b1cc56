// The simulated camera's focuser as the driver's second device: defined with
// the simulated camera only, its position kept in the configuration (saved
// when a move ends, before the client hears of it), one message a move,
// moves at its speed, the stars' V-curve through focus, a client's
// autofocus (the stars' half-flux radius measured in the pictures against
// the position) that finds the sharp position from far out of focus on
// either side, and an answer to a request for its properties that holds
// its own alone.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <lilxml.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "sim/sim.h"
#include "tests/indi/driver_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kFocuser = "Tarvo16 Focuser";
constexpr double kSharp = 100000;  // the position where the simulated camera is sharp

// ---------------------------------------------------------- the measure --

// The median half-flux radius of the 12 brightest unsaturated stars of a 1 x 1
// picture, in its square pixels, as an autofocus client measures it: the
// background is the median, the hot pixels are taken out, the stars are the
// highest peaks of what remains below saturation, and
// each star's radius is where the light within kInner of its centroid,
// above the star's background from kInner to kRadius, summed outwards,
// reaches half.
constexpr int kRadius = 28;  // pixels
constexpr int kStars = 12;
constexpr int kInner = 22;           // pixels: the star's light within, its background beyond
constexpr double kSaturated = 3900;  // counts: a star this bright has lost its core

double Median(std::vector<long> v) {
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  return double(v[v.size() / 2]);
}

// The picture without its hot pixels: a sample far above both its
// neighbours along the line (a star's share a good part of its light) takes
// their mean.
std::vector<double> WithoutHotPixels(const FitsImage& img, double background) {
  std::vector<double> out(img.pixels.begin(), img.pixels.end());
  for (long y = 0; y < img.height; ++y) {
    for (long x = 1; x + 1 < img.width; ++x) {
      const double v = double(img.At(x, y)) - background;
      const double left = double(img.At(x - 1, y)) - background;
      const double right = double(img.At(x + 1, y)) - background;
      if (v > 50 && left < 0.25 * v && right < 0.25 * v) {
        out[size_t(y * img.width + x)] = background + (left + right) / 2;
      }
    }
  }
  return out;
}

double HalfFluxRadius(const FitsImage& img) {
  const double background = Median(img.pixels);
  const std::vector<double> m = WithoutHotPixels(img, background);
  auto at = [&](long x, long y) { return m[size_t(y * img.width + x)] - background; };
  constexpr long r = kRadius;
  struct Peak {
    long x, y;
    double v;
  };
  std::vector<Peak> peaks;
  for (long y = r + 1; y < img.height - r - 1; ++y) {
    for (long x = r + 1; x < img.width - r - 1; ++x) {
      double v = at(x, y);
      if (v < 20) continue;
      bool top = true;
      for (long j = y - r / 2; j <= y + r / 2 && top; ++j)
        for (long i = x - r / 2; i <= x + r / 2 && top; ++i)
          if ((i != x || j != y) && (at(i, j) > v || (at(i, j) == v && (j < y || i < x))))
            top = false;
      if (!top) continue;
      if (v + background < kSaturated) peaks.push_back({x, y, v});
    }
  }
  std::sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.v > b.v; });
  if (peaks.size() > size_t(kStars)) peaks.resize(kStars);
  std::vector<double> radii;
  for (const Peak& p : peaks) {
    double cx = double(p.x), cy = double(p.y);
    for (int pass = 0; pass < 2; ++pass) {  // the centroid, refined once
      double sum = 0, sx = 0, sy = 0;
      for (long y = p.y - r; y <= p.y + r; ++y) {
        for (long x = p.x - r; x <= p.x + r; ++x) {
          if (std::hypot(double(x) - cx, double(y) - cy) > kRadius) continue;
          double v = at(x, y);
          sum += v;
          sx += v * double(x);
          sy += v * double(y);
        }
      }
      if (sum <= 0) break;
      cx = sx / sum;
      cy = sy / sum;
    }
    // The star's own background, the median of a ring around it; then each
    // pixel's light spread over it, at 4 x 4 points.
    std::vector<double> ring;
    for (long y = p.y - r; y <= p.y + r; ++y) {
      for (long x = p.x - r; x <= p.x + r; ++x) {
        double d = std::hypot(double(x) - cx, double(y) - cy);
        if (d > kInner && d <= kRadius) ring.push_back(at(x, y));
      }
    }
    std::nth_element(ring.begin(), ring.begin() + long(ring.size() / 2), ring.end());
    const double local = ring[ring.size() / 2];
    std::vector<std::pair<double, double>> light;  // distance, light
    double total = 0;
    for (long y = p.y - r; y <= p.y + r; ++y) {
      for (long x = p.x - r; x <= p.x + r; ++x) {
        for (int k = 0; k < 16; ++k) {
          double d =
              std::hypot(double(x) + (k % 4 - 1.5) / 4 - cx, double(y) + (k / 4 - 1.5) / 4 - cy);
          if (d > kInner) continue;
          light.push_back({d, (at(x, y) - local) / 16});
          total += (at(x, y) - local) / 16;
        }
      }
    }
    if (total <= 0) continue;
    std::sort(light.begin(), light.end());
    double sum = 0, last = 0;
    for (const auto& [d, v] : light) {
      if (sum + v >= total / 2) {
        radii.push_back(v > 0 ? last + (d - last) * (total / 2 - sum) / v : d);
        break;
      }
      sum += v;
      last = d;
    }
  }
  if (radii.empty()) return 1e9;
  std::sort(radii.begin(), radii.end());
  return radii[radii.size() / 2];
}

// ------------------------------------------------------------ the client --

class FocuserTest : public DriverTest {
 protected:
  void ConnectFocuser() {
    ASSERT_TRUE(client->ConnectDevice(kFocuser, 10000)) << server->Log();
    ASSERT_TRUE(client->WaitDefined(kFocuser, "ABS_FOCUS_POSITION", 5000));
  }

  double Position() {
    auto p = client->Get(kFocuser, "ABS_FOCUS_POSITION");
    return p ? p->numbers.at("FOCUS_ABSOLUTE_POSITION") : -1;
  }

  // Waits for the focuser to stand at `position` with its move done.
  bool Arrived(double position, int timeoutMs) {
    return client->WaitFor(
        kFocuser, "ABS_FOCUS_POSITION",
        [&](const IndiTestClient::Prop& p) {
          return p.state == IPS_OK && p.numbers.at("FOCUS_ABSOLUTE_POSITION") == position;
        },
        timeoutMs);
  }

  bool MoveTo(double position) {
    double distance = std::fabs(position - Position());
    if (!client->SetNumbers(kFocuser, "ABS_FOCUS_POSITION",
                            {{"FOCUS_ABSOLUTE_POSITION", position}})) {
      return false;
    }
    return Arrived(position, int(distance) + 5000);  // 1000 steps a second, and the way
  }

  double Measure(double position) {
    EXPECT_TRUE(MoveTo(position)) << "to " << position;
    auto blob = Expose(1.0);
    EXPECT_TRUE(blob.has_value()) << "at " << position;
    if (!blob) return 1e9;
    EXPECT_TRUE(client->WaitState(kDevice, "CCD_EXPOSURE", IPS_OK, 5000));
    double hfr = HalfFluxRadius(ReadFits(blob->bytes));
    curve.push_back({position, hfr});
    return hfr;
  }

  // The autofocus: from `start`, steps of kStep the way the stars shrink
  // until they have grown twice past the smallest; then the vertex of a
  // parabola through the squared radii of the five points around the
  // smallest (a defocused star's size adds to the sharp one in squares).
  double Autofocus(double start) {
    constexpr double kStep = 200;
    double here = start, hfr = Measure(here);
    double dir = Measure(here + kStep) < hfr ? 1 : -1;
    if (dir > 0) {
      here += kStep;
      hfr = curve.back().hfr;
    }
    double best = here, bestHfr = hfr;
    int worse = 0;
    while (worse < 2 && curve.size() < 40 && !HasFailure()) {
      here += dir * kStep;
      double h = Measure(here);
      if (h < bestHfr) {
        best = here;
        bestHfr = h;
        worse = 0;
      } else {
        ++worse;
      }
    }
    // The five points, the missing ones measured.
    double sx[5] = {}, sy[5] = {};
    for (int i = 0; i < 5; ++i) {
      double x = best + (i - 2) * kStep;
      auto it =
          std::find_if(curve.begin(), curve.end(), [&](const Point& p) { return p.position == x; });
      sx[i] = x - best;
      sy[i] = std::pow(it != curve.end() ? it->hfr : Measure(x), 2);
    }
    // Least squares of y = a + b x + c x^2 over x = -2s..2s.
    double n = 5, s2 = 0, s4 = 0, y0 = 0, y1 = 0, y2 = 0;
    for (int i = 0; i < 5; ++i) {
      s2 += sx[i] * sx[i];
      s4 += std::pow(sx[i], 4);
      y0 += sy[i];
      y1 += sx[i] * sy[i];
      y2 += sx[i] * sx[i] * sy[i];
    }
    double b = y1 / s2;
    double c = (n * y2 - s2 * y0) / (n * s4 - s2 * s2);
    return c > 0 ? best - b / (2 * c) : best;
  }

  struct Point {
    double position, hfr;
  };
  std::vector<Point> curve;
};

// The stars' V-curve: their half-flux radius in the pictures at a table of
// focuser positions (docs/indi.md), against the star's image the optics make
// (the seeing's Gaussian over the blur disc of the defocus, sim.h) in pixels
// of 10 um: near focus the pixels (10 x 20 um on the chip) add up to half a
// pixel to it, from 1000 steps out the blur disc rules and the pictures hold
// the optics' size within 3 % below and 10 % above; both sides of the focus
// alike, within 8 %; 1500 steps out the stars more than five times their
// sharp size. The field holds still.
TEST_F(FocuserTest, TheVCurveFollowsTheOptics) {
  struct Case {
    double steps;  // from the sharp position
    double hfr;    // pixels, the pictures' (within 8 %)
  } cases[] = {
      {0, 1.80},    {100, 2.02},  {-100, 2.02},  {300, 2.74},   {-300, 2.74},   {600, 4.35},
      {-600, 4.35}, {1000, 7.08}, {-1000, 7.08}, {1500, 10.64}, {-1500, 10.64},
  };
  StartDriver(FastSim("pe=0,drift=0"));
  ConnectFocuser();
  const SimSettings defaults;
  std::map<double, double> measured;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    const double hfr = Measure(kSharp + c.steps);
    const double optics =
        SimStarHalfFluxRadius(SimStarShapeAt(defaults, long(c.steps))) / kSimPixelWidthUm;
    std::printf("  %+6.0f steps: %.2f px (the optics' %.2f)\n", c.steps, hfr, optics);
    measured[c.steps] = hfr;
    EXPECT_NEAR(hfr, c.hfr, 0.08 * c.hfr);
    EXPECT_GE(hfr, 0.97 * optics);
    EXPECT_LE(hfr, std::fabs(c.steps) >= 1000 ? 1.1 * optics : optics + 0.6);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    if (c.steps > 0) {
      EXPECT_NEAR(measured[c.steps], measured[-c.steps], 0.08 * measured[c.steps]);
    }
  }
  EXPECT_GT(measured[1500], 5 * measured[0]);
}

// A client's V-curve from far out of focus on either side, about 1300 steps
// (the stars more than four times their sharp size) inside or outside, off
// the grid of its steps: the minimum comes within 50 steps of the sharp
// position, where a star is within 3 % of its sharpest size. The field
// holds still, so the stars are the same in every picture.
TEST_F(FocuserTest, AutofocusFromFarOutOnEitherSideFindsTheSharpPosition) {
  StartDriver(FastSim("pe=0,drift=0"));
  ConnectFocuser();
  for (double start : {kSharp - 1330, kSharp + 1190}) {
    SCOPED_TRACE(start);
    curve.clear();
    double found = Autofocus(start);
    for (const Point& p : curve) std::printf("  %.0f %.2f\n", p.position, p.hfr);
    std::printf("from %.0f: minimum at %.1f\n", start, found);
    EXPECT_NEAR(found, kSharp, 50);
    // The curve is a V: far out the stars are several times their size at the minimum.
    double smallest = 1e9, first = curve.front().hfr;
    for (const Point& p : curve) smallest = std::min(smallest, p.hfr);
    EXPECT_GT(first, 4 * smallest);
  }
}

// The focuser is the simulated camera's: with a real port in CAMERA_PORT
// the driver defines no focuser; back on the simulated camera it is there
// again. A client that connects afterwards asks for everything; once it has
// heard the answer to a later request of its own, any definition of the
// focuser would have come before it.
TEST_F(FocuserTest, DefinedWithTheSimulatedCameraOnly) {
  StartDriver(FastSim(), false);
  ASSERT_TRUE(client->WaitDefined(kFocuser, "CONNECTION", 5000));
  ConnectFocuser();
  for (const char* port : {"none", "ioport", "ppdev:888=/dev/parport7"}) {
    SCOPED_TRACE(port);
    ASSERT_TRUE(client->SetText(kDevice, "CAMERA_PORT", "PORT", port));
    ASSERT_TRUE(client->WaitFor(
        kDevice, "CAMERA_PORT",
        [&](const IndiTestClient::Prop& p) { return p.texts.at("PORT") == port; }, 5000));
    IndiTestClient later;
    ASSERT_TRUE(later.Connect(server->Port()));
    ASSERT_TRUE(later.WaitFor(
        kDevice, "CAMERA_PORT",
        [&](const IndiTestClient::Prop& p) { return p.texts.at("PORT") == port; }, 5000));
    ASSERT_TRUE(later.WaitDefined(kDevice, "DIAGNOSTICS", 5000));
    long updates = later.Get(kDevice, "DIAGNOSTICS")->updates;
    ASSERT_TRUE(later.SetText(kDevice, "DIAGNOSTICS", "PORT_TRACE", ""));
    ASSERT_TRUE(later.WaitUpdate(kDevice, "DIAGNOSTICS", updates, 5000));
    EXPECT_FALSE(later.Get(kFocuser, "CONNECTION").has_value());
    EXPECT_FALSE(later.Get(kFocuser, "ABS_FOCUS_POSITION").has_value());
    // Back on the simulated camera the focuser is defined again, not connected.
    ASSERT_TRUE(later.SetText(kDevice, "CAMERA_PORT", "PORT", FastSim()));
    EXPECT_TRUE(later.WaitFor(
        kFocuser, "CONNECTION",
        [](const IndiTestClient::Prop& p) { return p.switches.at("DISCONNECT"); }, 5000));
    EXPECT_TRUE(later.ConnectDevice(kFocuser, 5000));
  }
}

// Relative moves in and out at the focuser's speed, reported on the way, and
// a move stopped on the way; the position is kept in the configuration, and
// after a restart of the driver the simulated camera is focused where the
// focuser stands.
TEST_F(FocuserTest, MovesAnAbortAndThePositionKeptAcrossARestart) {
  StartDriver(FastSim("pe=0,drift=0"), false);
  ConnectFocuser();
  EXPECT_EQ(Position(), kSharp);
  struct Case {
    const char* direction;
    double steps, to;
  } cases[] = {
      {"FOCUS_OUTWARD", 2500, kSharp + 2500},
      {"FOCUS_INWARD", 2250, kSharp + 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    ASSERT_TRUE(client->SetSwitch(kFocuser, "FOCUS_MOTION", c.direction));
    ASSERT_TRUE(client->WaitFor(
        kFocuser, "FOCUS_MOTION",
        [&](const IndiTestClient::Prop& p) { return p.switches.at(c.direction); }, 5000));
    double from = Position();
    ASSERT_TRUE(
        client->SetNumbers(kFocuser, "REL_FOCUS_POSITION", {{"FOCUS_RELATIVE_POSITION", c.steps}}));
    // Busy on the way, with positions between the ends.
    EXPECT_TRUE(client->WaitFor(
        kFocuser, "ABS_FOCUS_POSITION",
        [&](const IndiTestClient::Prop& p) {
          double at = p.numbers.at("FOCUS_ABSOLUTE_POSITION");
          return p.state == IPS_BUSY && at != from && at != c.to;
        },
        5000));
    EXPECT_TRUE(Arrived(c.to, 10000));
    EXPECT_TRUE(client->WaitState(kFocuser, "REL_FOCUS_POSITION", IPS_OK, 5000));
  }
  // A move stopped on the way stands between its ends; the next move starts there.
  ASSERT_TRUE(
      client->SetNumbers(kFocuser, "ABS_FOCUS_POSITION", {{"FOCUS_ABSOLUTE_POSITION", 150000}}));
  ASSERT_TRUE(client->WaitState(kFocuser, "ABS_FOCUS_POSITION", IPS_BUSY, 5000));
  ASSERT_TRUE(client->SetSwitch(kFocuser, "FOCUS_ABORT_MOTION", "ABORT"));
  EXPECT_TRUE(client->WaitState(kFocuser, "ABS_FOCUS_POSITION", IPS_IDLE, 5000));
  EXPECT_GT(Position(), kSharp + 250);
  EXPECT_LT(Position(), 150000);
  EXPECT_TRUE(MoveTo(kSharp + 2500));
  // The first server's directory holds the configuration: it stays until the end.
  std::string home = server->Home();
  client.reset();
  server->Stop();
  std::unique_ptr<IndiServer> first = std::move(server);
  server = std::make_unique<IndiServer>(std::vector<std::string>{TARVO_INDI_DRIVER_EXE}, home);
  ASSERT_TRUE(server->Started()) << server->Error();
  client = std::make_unique<IndiTestClient>();
  ASSERT_TRUE(client->Connect(server->Port()));
  client->ReceiveBlobs(kDevice);
  ConnectFocuser();
  EXPECT_EQ(Position(), kSharp + 2500);
  ASSERT_TRUE(client->ConnectDevice(kDevice, 30000)) << server->Log();
  auto blob = Expose(1.0);
  ASSERT_TRUE(blob.has_value());
  // 2500 steps out the stars' half-flux radius is some 18 pixels, sharp under 2.
  EXPECT_GT(HalfFluxRadius(ReadFits(blob->bytes)), 14);
}

// The position the focuser's configuration file holds, or -1 (also while the
// driver writes it, when it is no whole XML).
double SavedPosition(const std::string& home) {
  FILE* f = std::fopen((home + "/.indi/Tarvo16 Focuser_config.xml").c_str(), "r");
  if (!f) return -1;
  LilXML* lp = newLilXML();
  char errmsg[MAXRBUF] = "";
  XMLEle* root = readXMLFile(f, lp, errmsg);
  std::fclose(f);
  delLilXML(lp);
  double position = -1;
  for (XMLEle* vector = root ? nextXMLEle(root, 1) : nullptr; vector;
       vector = nextXMLEle(root, 0)) {
    for (XMLEle* one = nextXMLEle(vector, 1); one; one = nextXMLEle(vector, 0)) {
      if (std::strcmp(tagXMLEle(one), "oneNumber") == 0 &&
          std::strcmp(findXMLAttValu(one, "name"), "FOCUS_ABSOLUTE_POSITION") == 0)
        position = std::atof(pcdataXMLEle(one));
    }
  }
  if (root) delXMLEle(root);
  return position;
}

// One move of 2000 steps, reported some twenty times on the way: one
// message names it, and the configuration is written once, when the move
// ends and before the client hears of the arrival.
TEST_F(FocuserTest, AMoveHasOneMessageAndItsPositionIsSavedWhenItEnds) {
  StartDriver(FastSim("pe=0,drift=0"), false);
  ConnectFocuser();
  ASSERT_TRUE(MoveTo(kSharp + 500));  // a configuration file to look at
  ASSERT_EQ(SavedPosition(server->Home()), kSharp + 500);
  const size_t before = client->Messages().size();
  ASSERT_TRUE(client->SetNumbers(kFocuser, "ABS_FOCUS_POSITION",
                                 {{"FOCUS_ABSOLUTE_POSITION", kSharp + 2500}}));
  long reports = 0, savedEarly = 0;
  double savedAtArrival = -1;
  ASSERT_TRUE(client->WaitFor(
      kFocuser, "ABS_FOCUS_POSITION",
      [&](const IndiTestClient::Prop& p) {
        const double at = p.numbers.at("FOCUS_ABSOLUTE_POSITION");
        if (p.state == IPS_BUSY && at > kSharp + 500 && at < kSharp + 2200) {
          ++reports;  // well before the end: nothing saved yet
          savedEarly += SavedPosition(server->Home()) != kSharp + 500;
        }
        if (p.state == IPS_OK && at == kSharp + 2500)
          savedAtArrival = SavedPosition(server->Home());
        return savedAtArrival >= 0;
      },
      10000));
  EXPECT_GE(reports, 5) << "the position reported on the way";
  EXPECT_EQ(savedEarly, 0);
  EXPECT_EQ(savedAtArrival, kSharp + 2500);
  std::vector<std::string> messages = client->Messages();
  long moving = 0;
  for (size_t k = before; k < messages.size(); ++k) {
    if (messages[k].find("Focuser is moving to position") != std::string::npos) {
      ++moving;
      EXPECT_THAT(messages[k], HasSubstr("102500"));
    }
    EXPECT_THAT(messages[k], Not(HasSubstr("Focuser moved")));
  }
  EXPECT_EQ(moving, 1);
}

// A raw INDI connection to the server: sends XML, collects what comes back.
class RawConnection {
 public:
  explicit RawConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
    timeval t{0, 100000};
    if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  }
  ~RawConnection() {
    if (fd_ >= 0) close(fd_);
    delLilXML(parser_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  bool Ok() const { return fd_ >= 0; }
  void Send(const std::string& xml) { (void)!write(fd_, xml.data(), xml.size()); }
  // Reads until `text` has come `times` times in all, or the time is up.
  bool ReadUntil(const std::string& text, int times, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Count(text) < times && std::chrono::steady_clock::now() < end) {
      char buf[65536];
      ssize_t n = read(fd_, buf, sizeof buf);
      for (ssize_t i = 0; i < n; ++i) Parse(buf[i]);
    }
    return Count(text) >= times;
  }
  long Count(const std::string& text) const {
    long n = 0;
    for (size_t at = received_.find(text); at != std::string::npos;
         at = received_.find(text, at + 1)) {
      ++n;
    }
    return n;
  }
  // The definitions that began at `from` or later: device and property, in order.
  std::vector<std::pair<std::string, std::string>> Definitions(size_t from = 0) const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Definition& d : definitions_)
      if (d.start >= from) out.push_back({d.device, d.name});
    return out;
  }
  size_t Size() const { return received_.size(); }

 private:
  struct Definition {
    size_t start;  // offset of its "<" in what was received
    std::string device, name;
  };
  // Takes one more character of the stream through libindi's XML parser and
  // keeps each whole def...Vector element that ends with it.
  void Parse(char c) {
    if (!inElement_ && c == '<') {
      inElement_ = true;
      start_ = received_.size();
    }
    received_ += c;
    char errmsg[MAXRBUF] = "";
    XMLEle* e = readXMLEle(parser_, c, errmsg);
    if (!e) return;
    inElement_ = false;
    const std::string tag = tagXMLEle(e);
    if (tag.rfind("def", 0) == 0 && tag.size() > 6 && tag.substr(tag.size() - 6) == "Vector")
      definitions_.push_back({start_, findXMLAttValu(e, "device"), findXMLAttValu(e, "name")});
    delXMLEle(e);
  }

  int fd_ = -1;
  std::string received_;
  LilXML* parser_ = newLilXML();
  bool inElement_ = false;
  size_t start_ = 0;
  std::vector<Definition> definitions_;
};

// Definitions of a device among those.
long Of(const std::vector<std::pair<std::string, std::string>>& defs, const std::string& device,
        const std::string& except = "") {
  return std::count_if(defs.begin(), defs.end(),
                       [&](const auto& d) { return d.first == device && d.second != except; });
}

// A client that asks for the focuser's properties hears the focuser's
// definitions alone, and a client connected before hears nothing of the
// camera again. Each answer is whole once the answer to a later request of
// the same client, for one property, has come: the driver answers in order.
TEST_F(FocuserTest, ARequestForTheFocusersPropertiesIsAnsweredWithItsOwn) {
  StartDriver(FastSim());
  ConnectFocuser();
  RawConnection watcher(server->Port()), asker(server->Port());
  ASSERT_TRUE(watcher.Ok() && asker.Ok());
  const std::string marker =
      "<getProperties version='1.7' device='Tarvo16 CCD' name='CAMERA_MODEL'/>\n";
  watcher.Send("<getProperties version='1.7'/>\n" + marker);
  ASSERT_TRUE(watcher.ReadUntil("CAMERA_MODEL", 2, 10000));
  EXPECT_GT(Of(watcher.Definitions(), kDevice), 20) << "the camera's properties";
  EXPECT_GT(Of(watcher.Definitions(), kFocuser), 8) << "the focuser's properties";
  const size_t seen = watcher.Size();
  asker.Send(
      "<getProperties version='1.7' device='Tarvo16 Focuser'/>\n" +
      std::string("<getProperties version='1.7' device='Tarvo16 Focuser' name='CONNECTION'/>\n"));
  ASSERT_TRUE(asker.ReadUntil("CONNECTION", 2, 10000));
  const auto answer = asker.Definitions();
  EXPECT_EQ(Of(answer, kDevice), 0);
  EXPECT_GT(Of(answer, kFocuser), 8) << "connection, position, motion, ...";
  watcher.Send(marker);
  ASSERT_TRUE(watcher.ReadUntil("CAMERA_MODEL", 3, 10000));
  EXPECT_EQ(Of(watcher.Definitions(seen), kDevice, "CAMERA_MODEL"), 0)
      << "no camera definitions sent again";
}

}  // namespace

// The simulated camera's focuser as the driver's second device: defined with
// the simulated camera only, its position kept in the configuration, moves
// at its speed, and a client's autofocus (the stars' half-flux radius
// measured in the pictures against the position) that finds the sharp
// position from far out of focus on either side.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tests/indi/driver_fixture.h"

namespace {

constexpr const char* kFocuser = "Tarvo16 Focuser";
constexpr double kSharp = 100000;  // the position where the simulated camera is sharp

// ---------------------------------------------------------- the measure --

// The median half-flux radius of the brightest stars of a picture, in pixel
// widths (rows are twice as tall as columns are wide, so row distances count
// twice), as an autofocus client measures it: the background is the median,
// a 3 x 3 median filter takes out the hot pixels, the stars are the highest
// peaks of what remains, and each star's radius is its light-weighted mean
// distance from its centroid within kRadius.
constexpr int kRadius = 28;  // pixel widths
constexpr int kStars = 12;

double Median(std::vector<long> v) {
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  return double(v[v.size() / 2]);
}

std::vector<double> MedianFiltered(const FitsImage& img) {
  std::vector<double> out(img.pixels.size(), 0);
  for (long y = 1; y + 1 < img.height; ++y) {
    for (long x = 1; x + 1 < img.width; ++x) {
      long v[9];
      int k = 0;
      for (long j = -1; j <= 1; ++j)
        for (long i = -1; i <= 1; ++i) v[k++] = img.At(x + i, y + j);
      std::nth_element(v, v + 4, v + 9);
      out[size_t(y * img.width + x)] = double(v[4]);
    }
  }
  return out;
}

double HalfFluxRadius(const FitsImage& img) {
  const double background = Median(img.pixels);
  const std::vector<double> m = MedianFiltered(img);
  auto at = [&](long x, long y) { return m[size_t(y * img.width + x)] - background; };
  const long rx = kRadius, ry = kRadius / 2;
  struct Peak {
    long x, y;
    double v;
  };
  std::vector<Peak> peaks;
  for (long y = ry + 1; y < img.height - ry - 1; ++y) {
    for (long x = rx + 1; x < img.width - rx - 1; ++x) {
      double v = at(x, y);
      if (v < 20) continue;
      bool top = true;
      for (long j = y - ry / 2; j <= y + ry / 2 && top; ++j)
        for (long i = x - rx / 2; i <= x + rx / 2 && top; ++i)
          if ((i != x || j != y) && (at(i, j) > v || (at(i, j) == v && (j < y || i < x))))
            top = false;
      if (top) peaks.push_back({x, y, v});
    }
  }
  std::sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.v > b.v; });
  if (peaks.size() > size_t(kStars)) peaks.resize(kStars);
  std::vector<double> radii;
  for (const Peak& p : peaks) {
    double cx = double(p.x), cy = double(p.y);
    for (int pass = 0; pass < 3; ++pass) {  // the centroid, then the radius around it
      double sum = 0, sx = 0, sy = 0, sr = 0;
      for (long y = p.y - ry; y <= p.y + ry; ++y) {
        for (long x = p.x - rx; x <= p.x + rx; ++x) {
          double r = std::hypot(double(x) - cx, 2.0 * (double(y) - cy));
          if (r > kRadius) continue;
          double v = at(x, y);
          sum += v;
          sx += v * double(x);
          sy += v * double(y);
          sr += v * r;
        }
      }
      if (sum <= 0) break;
      if (pass < 2) {
        cx = sx / sum;
        cy = sy / sum;
      } else {
        radii.push_back(sr / sum);
      }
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
    constexpr double kStep = 50;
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

// A client's V-curve from far out of focus on either side, about 300 steps
// (the stars more than ten times their sharp size) inside or outside, off the
// grid of its steps: the minimum comes within 10 steps of the sharp
// position, where a star is within 6 % of its sharpest size. The field holds
// still, so the stars are the same in every picture.
TEST_F(FocuserTest, AutofocusFromFarOutOnEitherSideFindsTheSharpPosition) {
  StartDriver(FastSim("pe=0,drift=0"));
  ConnectFocuser();
  for (double start : {kSharp - 320, kSharp + 285}) {
    SCOPED_TRACE(start);
    curve.clear();
    double found = Autofocus(start);
    for (const Point& p : curve) std::printf("  %.0f %.2f\n", p.position, p.hfr);
    std::printf("from %.0f: minimum at %.1f\n", start, found);
    EXPECT_NEAR(found, kSharp, 10);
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
  EXPECT_TRUE(MoveTo(kSharp + 250));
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
  EXPECT_EQ(Position(), kSharp + 250);
  ASSERT_TRUE(client->ConnectDevice(kDevice, 30000)) << server->Log();
  auto blob = Expose(1.0);
  ASSERT_TRUE(blob.has_value());
  // 250 steps out the stars are about 15 pixels across, sharp under 3.
  EXPECT_GT(HalfFluxRadius(ReadFits(blob->bytes)), 10);
}

}  // namespace

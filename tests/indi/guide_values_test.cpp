// A guide pulse that has ended leaves both elements of its axis at 0, so a
// client that sends only the element of the next pulse gets that pulse and
// not the last one again: north then south, each sent alone, move the
// simulated mount's field up and then back down.
#include <algorithm>
#include <cmath>

#include "tests/indi/driver_fixture.h"

namespace {

constexpr double kGuideRate = 5.0;  // pixels a second: the field moves 5 lines in a 1 s pulse
constexpr int kPulseMs = 1000;

// Each line's light summed over the line, less the profile's median: the
// stars as peaks along the columns.
std::vector<double> RowProfile(const FitsImage& img) {
  std::vector<double> rows(size_t(img.height), 0.0);
  for (long y = 0; y < img.height; ++y) {
    for (long x = 0; x < img.width; ++x) rows[size_t(y)] += double(img.At(x, y));
  }
  std::vector<double> sorted = rows;
  std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
  const double median = sorted[sorted.size() / 2];
  for (double& r : rows) r -= median;
  return rows;
}

// How many lines the field moved down from `a` to `b` (negative: up): the
// shift that best lays b's row profile over a's.
int LinesMoved(const FitsImage& a, const FitsImage& b) {
  std::vector<double> pa = RowProfile(a), pb = RowProfile(b);
  const int n = int(pa.size());
  int best = 0;
  double bestCost = -1;
  for (int s = -20; s <= 20; ++s) {
    double cost = 0;
    for (int y = 20; y < n - 20; ++y) {
      double d = pb[size_t(y)] - pa[size_t(y - s)];
      cost += d * d;
    }
    if (bestCost < 0 || cost < bestCost) {
      bestCost = cost;
      best = s;
    }
  }
  return best;
}

// The two ways a client sends one element: indi_setprop sends only that one;
// a libindiclient client sends the whole vector with the values it last heard.
enum class Sender { kIndiSetprop, kLibIndiClient };

const char* SenderName(Sender s) {
  return s == Sender::kIndiSetprop ? "IndiSetprop" : "LibIndiClient";
}

void PrintTo(Sender s, std::ostream* os) {
  *os << SenderName(s);
}

class GuideValuesTest : public DriverTest, public ::testing::WithParamInterface<Sender> {
 protected:
  void Pulse(const std::string& element) {
    const long updates = client->Get(kDevice, "TELESCOPE_TIMED_GUIDE_NS")->updates;
    if (GetParam() == Sender::kIndiSetprop) {
      ASSERT_EQ(SetProp(*server, std::string(kDevice) + ".TELESCOPE_TIMED_GUIDE_NS." + element +
                                     "=" + std::to_string(kPulseMs)),
                0);
    } else {
      ASSERT_TRUE(client->SetNumbers(kDevice, "TELESCOPE_TIMED_GUIDE_NS", {{element, kPulseMs}}));
    }
    ASSERT_TRUE(client->WaitFor(
        kDevice, "TELESCOPE_TIMED_GUIDE_NS",
        [&](const IndiTestClient::Prop& p) { return p.updates > updates && p.state == IPS_BUSY; },
        5000));
    ASSERT_TRUE(client->WaitState(kDevice, "TELESCOPE_TIMED_GUIDE_NS", IPS_IDLE, kPulseMs + 3000));
    // Both elements are back at 0 once the pulse has ended.
    EXPECT_EQ(Number("TELESCOPE_TIMED_GUIDE_NS", "TIMED_GUIDE_N"), 0);
    EXPECT_EQ(Number("TELESCOPE_TIMED_GUIDE_NS", "TIMED_GUIDE_S"), 0);
  }

  FitsImage Picture() {
    auto blob = Expose(0.2);
    EXPECT_TRUE(blob.has_value());
    EXPECT_TRUE(client->WaitState(kDevice, "CCD_EXPOSURE", IPS_OK, 5000));
    return blob ? ReadFits(blob->bytes) : FitsImage{};
  }
};

TEST_P(GuideValuesTest, NorthThenSouthSentAloneMoveTheFieldUpAndBackDown) {
  StartDriver(FastSim("pe=0,drift=0,guiderate=" + std::to_string(kGuideRate)));
  // The camera's lines one row each, as the guide rate counts them.
  SetBinning(1, 2);
  FitsImage before = Picture();
  ASSERT_TRUE(before.ok);
  Pulse("TIMED_GUIDE_N");
  FitsImage afterNorth = Picture();
  ASSERT_TRUE(afterNorth.ok);
  Pulse("TIMED_GUIDE_S");
  FitsImage afterSouth = Picture();
  ASSERT_TRUE(afterSouth.ok);
  const int north = LinesMoved(before, afterNorth);
  const int south = LinesMoved(afterNorth, afterSouth);
  // 5 lines each way; a line or so for the pulse's timing.
  EXPECT_LE(north, -4) << "north moves the field up";
  EXPECT_GE(north, -6);
  EXPECT_GE(south, 4) << "south moves it back down";
  EXPECT_LE(south, 6);
  EXPECT_LE(std::abs(LinesMoved(before, afterSouth)), 1) << "and back where it was";
}

INSTANTIATE_TEST_SUITE_P(Senders, GuideValuesTest,
                         ::testing::Values(Sender::kIndiSetprop, Sender::kLibIndiClient),
                         [](const ::testing::TestParamInfo<Sender>& info) {
                           return std::string(SenderName(info.param));
                         });

}  // namespace

// The rig's house reference: boards on External share one vertical timing, free-running boards
// keep their own phase and crystal offset, and the genlock status registers say which is which.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "sim/rig.h"
#include "sim/sim_control.h"
#include "sim_test_support.h"

namespace orvik::test {
namespace {

// The reference select is bits 10 to 12 of register 0, in which 0 selects external, 1 input 1 and
// 3 free run.
constexpr std::uint32_t kReferenceMask = 0x1C00;
constexpr std::uint32_t kReferenceShift = 10;
constexpr std::uint32_t kExternal = 0;
constexpr std::uint32_t kFreeRun = 3;
constexpr std::uint32_t kInput1 = 1;
// Register 0 for 1080p50: rate code 5 (25) with the progressive bit, standard 0.
constexpr std::uint32_t k1080p50 = 5 | (1u << 15);
// One 1080p50 period, 1 s / 50, in nanoseconds.
constexpr std::int64_t kPeriod1080p50Ns = 20'000'000;

// After "@" each board gives its crystal offset in ppm, kept in parts per billion: +20 becomes
// 20,000 and -3.5 becomes -3,500; a board without one gets a default by its index, which differs
// between boards.
TEST(RigParsing, ReadsEachBoardsCrystalOffsetInPartsPerMillion) {
  const auto rig = sim::ParseRig("4:0x10196500@+20,4:0x10196500@-3.5:Magma 2,4:0x10196500");
  ASSERT_TRUE(rig.has_value());
  ASSERT_EQ(rig->size(), 3u);
  EXPECT_EQ((*rig)[0].crystalOffsetPpb, 20'000);
  EXPECT_EQ((*rig)[1].crystalOffsetPpb, -3'500);
  EXPECT_EQ((*rig)[1].location.value_or(""), "Magma 2");
  EXPECT_EQ((*rig)[2].crystalOffsetPpb, sim::DefaultCrystalOffsetPpb(2));
  EXPECT_NE(sim::DefaultCrystalOffsetPpb(0), sim::DefaultCrystalOffsetPpb(1));
  // Each of these offsets is rejected, and the error text must name the crystal offset.
  for (const char* text : {"4:0x10196500@", "4:0x10196500@x", "4:0x10196500@1000.5",
                           "4:0x10196500@1.2345", "4:0x10196500@+", "4:0x10196500@2."}) {
    std::string error;
    EXPECT_FALSE(sim::ParseRig(text, &error).has_value()) << text;
    EXPECT_NE(error.find("crystal offset"), std::string::npos) << text << ": " << error;
  }
}

// Three boards on one rig, the first and third at +500 ppm and the second at -500 ppm; only the
// first two are opened and watched.
class HouseReference : public testing::Test {
 protected:
  void SetReference(const win::DeviceHandle& device, std::uint32_t reference) {
    // Format and reference go into register 0 in one write: free run gives 5 | 0x8000 | (3 << 10)
    // = 0x8C05.
    ASSERT_TRUE(RegisterAccess{device}.Write(0, k1080p50 | (reference << kReferenceShift)));
  }
  // A failed read adds a test failure and answers 0.
  static std::uint32_t Read(const win::DeviceHandle& device, std::uint32_t reg) {
    std::uint32_t value = 0;
    EXPECT_TRUE(RegisterAccess{device}.Read(reg, value));
    return value;
  }

  // Members are built in declaration order, so the rig exists before the handles and views that
  // need it.
  sim::ScopedTestRig rig_{"4:0x10196500@+500,4:0x10196500@-500,4:0x10196500@+500"};
  win::DeviceHandle first_ = OpenBoard(4, 0);
  win::DeviceHandle second_ = OpenBoard(4, 1);
  sim::BoardView firstView_ = *sim::BoardView::Attach(4, 0);
  sim::BoardView secondView_ = *sim::BoardView::Attach(4, 1);
};

// Sampled at random moments, the counts of two boards differ by one constant when their
// interrupts fall at the same instants; a step between the two reads is rare.
int DistinctCountDifferences(const sim::BoardView& a, const sim::BoardView& b, int samples) {
  // How often each difference between the two counts was seen.
  std::map<std::int64_t, int> seen;
  for (int i = 0; i < samples; ++i) {
    const auto countA = static_cast<std::int64_t>(a.VerticalInterruptCount());
    const auto countB = static_cast<std::int64_t>(b.VerticalInterruptCount());
    ++seen[countA - countB];
    // The sleep varies from 1 to 4 ms with (i * 7919) % 3000, so the samples fall at many points
    // of the 20 ms period.
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + (i * 7919) % 3000));
  }
  int common = 0;
  for (const auto& [difference, times] : seen) {
    // A difference counts when seen in at least 5% of the samples, 10 of 200; occasional steps
    // between the two reads stay below that.
    if (times * 20 >= samples) ++common;
  }
  return common;
}

TEST_F(HouseReference, BoardsOnExternalLockToOnePhaseWhateverTheirCrystals) {
  SetReference(first_, kExternal);
  std::this_thread::sleep_for(std::chrono::milliseconds(7));  // another moment, another phase
  SetReference(second_, kExternal);
  for (const win::DeviceHandle* device : {&first_, &second_}) {
    // Register 3840 holds the selected reference in bits 0 to 2, locked in bit 4 and missing input
    // in bit 5; registers 3841 and 3842 hold phase and drift, both 0 when locked.
    EXPECT_EQ(Read(*device, 3840) & 0x7, kExternal);
    EXPECT_NE(Read(*device, 3840) & (1u << 4), 0u) << "locked";
    EXPECT_EQ(Read(*device, 3840) & (1u << 5), 0u) << "no missing input";
    EXPECT_EQ(Read(*device, 3841), 0u) << "phase";
    EXPECT_EQ(Read(*device, 3842), 0u) << "drift";
  }
  EXPECT_EQ(DistinctCountDifferences(firstView_, secondView_, 200), 1);
}

TEST_F(HouseReference, FreeRunningBoardsKeepTheirPhaseAndDriftAtTheirCrystalsRate) {
  SetReference(first_, kFreeRun);
  SetReference(second_, kFreeRun);
  // Sampled before the sleep so the window's growth over the sleep can be compared with the phase
  // change.
  const std::uint32_t windowBefore = firstView_.ReferenceDriftWindowMs();
  const std::int32_t firstPhase = firstView_.ReferencePhaseNs();
  const std::int32_t secondPhase = secondView_.ReferencePhaseNs();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::uint32_t window = firstView_.ReferenceDriftWindowMs();
  EXPECT_GE(window, 2000u);
  EXPECT_FALSE(firstView_.LockedToHouseReference());
  EXPECT_EQ(Read(first_, 3840) & 0x7, kFreeRun);
  EXPECT_EQ(Read(first_, 3840) & (1u << 5), 0u);
  // +500 ppm gains 0.5 ms a second on the house reference; -500 ppm loses as much.
  const double expected = window * 1e6 * 500e-6;
  EXPECT_NEAR(firstView_.ReferenceDriftNs(), expected, expected * 0.01 + 1000);
  EXPECT_NEAR(secondView_.ReferenceDriftNs(), -expected, expected * 0.01 + 1000);
  // Each interrupt comes earlier on the fast board, later on the slow one, as the drift says.
  const auto moved = [](std::int32_t before, std::int32_t after) -> double {
    std::int64_t change = std::int64_t{after} - before;
    // Folds the change into plus or minus half a period: from 19,900,000 ns to 100,000 ns is
    // -19,800,000, which becomes a shift of +200,000 ns.
    if (change > kPeriod1080p50Ns / 2) change -= kPeriod1080p50Ns;
    if (change < -kPeriod1080p50Ns / 2) change += kPeriod1080p50Ns;
    return static_cast<double>(change);
  };
  // The fast board's interrupts move earlier by this much, so its phase changes by -shift and the
  // slow board's by +shift, within 50 µs.
  const double shift = (window - windowBefore) * 1e6 * 500e-6;
  EXPECT_NEAR(moved(firstPhase, firstView_.ReferencePhaseNs()), -shift, 50'000);
  EXPECT_NEAR(moved(secondPhase, secondView_.ReferencePhaseNs()), shift, 50'000);
}

TEST_F(HouseReference, AnInputWithoutSignalRunsFreeAndSaysSo) {
  // Input 1 carries no signal here: it is shown as selected, not locked and missing, and the board
  // runs on its own crystal.
  SetReference(first_, kInput1);
  EXPECT_EQ(Read(first_, 3840) & 0x7, kInput1);
  EXPECT_EQ(Read(first_, 3840) & (1u << 4), 0u);
  EXPECT_NE(Read(first_, 3840) & (1u << 5), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // 500 ms at +500 ppm gives about 250,000 ns of drift, so 200,000 leaves room for timing slack.
  EXPECT_GT(firstView_.ReferenceDriftNs(), 200'000);  // its crystal runs 500 ppm fast
}

TEST_F(HouseReference, ChangingTheReferenceNeverTakesTheCountBack) {
  std::uint64_t last = firstView_.VerticalInterruptCount();
  // Each reference change is followed by five count samples 9 ms apart, and no sample may be lower
  // than the one before.
  for (const std::uint32_t reference : {kFreeRun, kExternal, kInput1, kExternal, kFreeRun}) {
    SetReference(first_, reference);
    for (int i = 0; i < 5; ++i) {
      const std::uint64_t count = firstView_.VerticalInterruptCount();
      EXPECT_GE(count, last) << "reference " << reference;
      last = count;
      std::this_thread::sleep_for(std::chrono::milliseconds(9));
    }
  }
}

TEST_F(HouseReference, TheBoardLogsTheIntervalOfEachOutputFrameSwitch) {
  // Each write of register 3 switches the output frame, and the board logs the vertical interrupt
  // count of the interval it falls in.
  SetReference(first_, kExternal);
  // Wait for a fresh interval, then switch twice in it and once two intervals later.
  const std::uint64_t start = firstView_.VerticalInterruptCount();
  // Waiting for the count to change puts both following writes early in one fresh 20 ms interval.
  while (firstView_.VerticalInterruptCount() == start) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(RegisterAccess{first_}.Write(3, 1));
  ASSERT_TRUE(RegisterAccess{first_}.Write(3, 0));
  // 45 ms is more than two 20 ms periods, so the third switch lands at least two intervals after
  // the second.
  std::this_thread::sleep_for(std::chrono::milliseconds(45));
  ASSERT_TRUE(RegisterAccess{first_}.Write(3, 1));
  const std::vector<std::uint64_t> switches = firstView_.OutputFrameSwitches();
  // Three writes of register 3 give three logged switches.
  ASSERT_EQ(switches.size(), 3u);
  EXPECT_EQ(switches[1], switches[0]) << "the first frame was replaced before it was shown";
  EXPECT_GE(switches[2] - switches[1], 2u) << "the second frame was shown more than once";
}

}  // namespace
}  // namespace orvik::test

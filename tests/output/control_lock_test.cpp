// The control lock around changes from the page: the driver registration written to the board's
// driver-held registers, the board's card lock, and the card output's own lock that a frame in
// progress holds.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "controls_test_rig.h"
#include "win/semaphores.h"

namespace {

// This is the process id in the form the registration registers hold it, for comparison with
// kRegProcess and kRegRelease.
std::uint32_t ThisProcess() { return static_cast<std::uint32_t>(::getpid()); }

// Holds one page change and the result it gives in each busy case. claimsControl says whether the
// change writes the driver registration before it tries the card lock.
struct PageOperation {
  const char* name;
  std::function<std::int32_t(CardOutput&)> call;
  bool claimsControl;             // goes to the board under the control lock
  std::int32_t whenOwnLockBusy;   // a frame is being written
  std::int32_t whenCardLockBusy;  // another holder has the board's card lock
  std::int32_t whenStopped;
};

// Makes gtest print the row's name instead of a byte dump in failure output.
void PrintTo(const PageOperation& row, std::ostream* out) { *out << row.name; }

const std::vector<PageOperation>& PageOperations() {
  // The static table is built once and outlives every instantiated test that refers to it. The LUT
  // operations give 100008 rather than -2 when the card lock is busy, and ImportLut gives it in
  // every case.
  static const std::vector<PageOperation> operations = {
      {"SetPrimaryFormat", [](CardOutput& o) { return o.SetPrimaryFormat(0); }, true, -2, -2, -2},
      {"SetSecondaryFormat", [](CardOutput& o) { return o.SetSecondaryFormat(0); }, true, -2, -2,
       -2},
      {"SetConvertMode", [](CardOutput& o) { return o.SetConvertMode(0); }, true, -2, -2, -2},
      {"SetRgbRange", [](CardOutput& o) { return o.SetRgbRange(0); }, true, -2, -2, -2},
      {"SetSdi1Output", [](CardOutput& o) { return o.SetSdi1Output(0); }, true, -2, -2, -2},
      {"SetSdi2Output", [](CardOutput& o) { return o.SetSdi2Output(0); }, true, -2, -2, -2},
      {"SetAnalogOutput", [](CardOutput& o) { return o.SetAnalogOutput(0); }, true, -2, -2, -2},
      {"SetReference", [](CardOutput& o) { return o.SetReference(0); }, true, -2, -2, -2},
      {"UploadTestPattern", [](CardOutput& o) { return o.UploadTestPattern(0); }, true, -2, -2, -2},
      {"SetLutEnabled", [](CardOutput& o) { return o.SetLutEnabled(true); }, true, -2, 100008, -2},
      {"ImportLut", [](CardOutput& o) { return o.ImportLut(nullptr); }, true, 100008, 100008,
       100008},
      {"ClearLut", [](CardOutput& o) { return o.ClearLut(); }, true, -2, 100008, -2},
      // Record-only changes: no board write, so the card lock is not needed and a stopped
      // output still takes them.
      {"SetPixelChoice", [](CardOutput& o) { return o.SetPixelChoice(0, 0); }, false, -2, 0, 0},
      {"SetMatrix", [](CardOutput& o) { return o.SetMatrix(0, 0); }, false, -2, 0, 0},
      {"SetTestPattern", [](CardOutput& o) { return o.SetTestPattern(1); }, false, -2, 0, 0},
      {"SetAutoResize", [](CardOutput& o) { return o.SetAutoResize(false); }, false, -2, 0, 0},
  };
  return operations;
}

// Copies the record's raw bytes so that a test can show a refused change left every byte as it
// was.
std::vector<std::uint8_t> RecordCopy(const CardOutput& output) {
  const auto* bytes = RecordBytes(output);
  return {bytes, bytes + sizeof(TarsaPreviewSettings)};
}

class ControlLockTest : public OutputControlsTest,
                        public ::testing::WithParamInterface<PageOperation> {
 protected:
  // All four registration registers are zero, meaning the change never reached the board.
  void ExpectNoRegistration() {
    auto view = View();
    EXPECT_EQ(view.Register(kRegApplication), 0u);
    EXPECT_EQ(view.Register(kRegProcess), 0u);
    EXPECT_EQ(view.Register(kRegRelease), 0u);
    EXPECT_EQ(view.Register(kRegState), 0u);
  }
};

// TryLock takes the output's own lock as a frame would. The change must return at once: no dialog,
// no registration, and no change to the record.
TEST_P(ControlLockTest, AFrameInProgressRefusesTheChangeAtOnce) {
  CardOutput& output = Open();
  ScriptedFileDialog dialog(std::nullopt);
  const auto before = RecordCopy(output);
  ASSERT_TRUE(output.TryLock());  // as the frame path does

  EXPECT_EQ(GetParam().call(output), GetParam().whenOwnLockBusy);

  output.Unlock();
  ExpectNoRegistration();
  EXPECT_EQ(dialog.Shown(), 0);
  EXPECT_EQ(RecordCopy(output), before);
}

TEST_P(ControlLockTest, ACardLockHeldElsewhereKeepsTheRegistration) {
  CardOutput& output = Open();
  ScriptedFileDialog dialog(std::nullopt);
  const auto before = RecordCopy(output);
  orvik::win::Semaphore holder = orvik::win::CreateNamedSemaphore("TarsaCard0");
  // Wait(0) returning Signaled means the other holder took the card lock without waiting, so the
  // change is sure to find it busy.
  ASSERT_EQ(holder.Wait(0), orvik::win::WaitResult::Signaled);

  EXPECT_EQ(GetParam().call(output), GetParam().whenCardLockBusy);

  EXPECT_FALSE(output.IsControlHeld());
  EXPECT_EQ(dialog.Shown(), 0);
  auto view = View();
  // A board-going change writes the application code and process and sets state 2, then stops at
  // the busy card lock. Release stays 0 and the record is untouched.
  if (GetParam().claimsControl) {
    // Registered and marked as changing; nothing is undone when the card lock is busy.
    EXPECT_EQ(view.Register(kRegApplication), kFusn);
    EXPECT_EQ(view.Register(kRegProcess), ThisProcess());
    EXPECT_EQ(view.Register(kRegState), 2u);
    EXPECT_EQ(view.Register(kRegRelease), 0u);
    EXPECT_EQ(RecordCopy(output), before);
  } else {
    ExpectNoRegistration();
  }
  // The own lock was given back.
  ASSERT_TRUE(output.TryLock());
  output.Unlock();
  holder.Release();
}

// After Stop, board-going changes are refused with -2 before any registration, while record-only
// changes return 0.
TEST_P(ControlLockTest, AStoppedOutputTakesOnlyRecordChanges) {
  CardOutput& output = Open();
  ScriptedFileDialog dialog(std::nullopt);
  ASSERT_EQ(output.Stop(), kCardOutputOk);

  EXPECT_EQ(GetParam().call(output), GetParam().whenStopped);

  ExpectNoRegistration();
  EXPECT_EQ(dialog.Shown(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryPageOperation, ControlLockTest, ::testing::ValuesIn(PageOperations()),
                         [](const auto& param) { return std::string(param.param.name); });

// GetCurrentItem supplies the current reference, so SetReference rewrites an unchanged value.
// Afterwards release carries this process, state is 1, and the control lock is no longer held.
TEST_F(OutputControlsTest, AChangeRegistersTheProcessAndReleasesEverything) {
  CardOutput& output = Open();
  std::int32_t reference = -1;
  ASSERT_EQ(output.GetCurrentItem(CardControl::Reference, &reference), kCardOutputOk);

  ASSERT_EQ(output.SetReference(reference), kCardOutputOk);

  auto view = View();
  EXPECT_EQ(view.Register(kRegApplication), kFusn);
  EXPECT_EQ(view.Register(kRegProcess), ThisProcess());
  EXPECT_EQ(view.Register(kRegRelease), ThisProcess());
  EXPECT_EQ(view.Register(kRegState), 1u);
  EXPECT_FALSE(output.IsControlHeld());
  // The card lock is free again for whoever drives the board next.
  orvik::win::Semaphore next = orvik::win::CreateNamedSemaphore("TarsaCard0");
  // Had the change kept the card lock, this zero-timeout wait would not be signalled.
  ASSERT_EQ(next.Wait(0), orvik::win::WaitResult::Signaled);
  next.Release();
}

// FailRegister makes the application register fail. The process register is then never written,
// yet release and state still are, and the change reports OK.
TEST_F(OutputControlsTest, TheProcessIsRegisteredOnlyAfterTheApplicationCode) {
  CardOutput& output = Open();
  View().FailRegister(kRegApplication);

  EXPECT_EQ(output.SetReference(0), kCardOutputOk);

  auto view = View();
  view.FailRegister(std::nullopt);
  EXPECT_EQ(view.Register(kRegProcess), 0u);
  EXPECT_EQ(view.Register(kRegRelease), ThisProcess());
  EXPECT_EQ(view.Register(kRegState), 1u);
}

}  // namespace

// The output engine's per-board frame statistics: the shared record's bytes at their offsets, what
// each frame outcome counts (written, black, skipped for a lock held by another process, for a
// change in progress, for a failed write), late and repeated frames against the simulated board's
// own vertical clock, a reader that never shows a torn or stale record as current numbers, and
// what is not a record in its place (read by nobody, written by nobody) or a record lost while its
// writer publishes (the engine's own counts go on).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

#include "engine_test_support.h"
#include "frame_statistics.h"
#include "win/runtime_directory.h"
#include "win/semaphores.h"

namespace {

using namespace engine_test;
using orvik::output::FrameStatistics;
using orvik::output::FrameStatisticsWriter;
using orvik::output::ReadFrameStatistics;
using orvik::output::RecordState;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kType = 4;

// The record file of a board, read as bytes, straight from the runtime folder.
std::vector<std::uint8_t> RecordBytes(std::uint32_t number) {
  const char* runtime = ::getenv("ORVIK_RUNTIME_DIR");
  std::ifstream file(
      std::string(runtime) + "/" + orvik::output::FrameStatisticsFileName(kType, number),
      std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::uint64_t Load64(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::uint64_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// Offsets of the record, as a reader in another program would hard-code them.
constexpr std::size_t kMagicAt = 0, kSequenceAt = 8, kWriterPidAt = 16, kWriterStateAt = 20,
                      kWriterStartAt = 24, kBoardIdAt = 32, kBoardNumberAt = 40, kFormatAt = 48,
                      kFrameBufferFormatAt = 52, kIntervalAt = 64, kOfferedAt = 72, kWrittenAt = 80,
                      kBlackAt = 88, kBusyAt = 96, kChangingAt = 104, kUnwritableAt = 112,
                      kLateAt = 120, kRepeatedAt = 128, kUnseenAt = 192;

FrameStatistics Live(std::uint32_t number) {
  const auto snapshot = ReadFrameStatistics(kType, number);
  EXPECT_TRUE(snapshot.has_value());
  if (!snapshot) return {};
  EXPECT_EQ(snapshot->state, RecordState::Live);
  EXPECT_EQ(snapshot->writerPid, static_cast<std::uint32_t>(::getpid()));
  return snapshot->statistics;
}

// The board at position 0 put on `formatText` through its stored record, first frame sent.
struct StatisticsBench {
  explicit StatisticsBench(const std::string& rig) : isolation(rig) {}

  void Configure(const char* formatText, std::int32_t width, std::int32_t height) {
    ASSERT_EQ(CreateOutputManager(), 0);
    const std::string key = BoardKey(0);
    auto record = ReadBinary(key, kTarsaPreviewSettingsValue);
    ASSERT_EQ(record.size(), sizeof(TarsaPreviewSettings));
    const auto entry = FindFormat(formatText);
    ASSERT_TRUE(entry.has_value()) << formatText;
    StoreVideoFormat(record, entry->first, entry->second);
    WriteCardRecord(key, record);
    image.emplace(width, height, Bgr{40, 50, 60});
    view = orvik::sim::BoardView::Attach(kType, 0);
    ASSERT_TRUE(view.has_value());
    ASSERT_EQ(image->Send(), 0);
  }

  IsolatedRig isolation;
  std::optional<HostImage> image;
  std::optional<orvik::sim::BoardView> view;
};

TEST(FrameStatisticsRecord, EachOutcomeCountsInTheSharedRecordAtItsOffset) {
  IsolatedRig rig("4:0x10196500,4:0x10196500");
  ASSERT_EQ(CreateOutputManager(), 0);
  HostImage image(1920, 1080, {1, 2, 3});
  for (int i = 0; i < 3; ++i) ASSERT_EQ(image.Send(), 0);
  {
    // Another process holds board 1's card lock: board 1 skips, board 0 writes.
    LockHolder holder({"TarsaCard1"});
    ASSERT_TRUE(holder.Holds());
    for (int i = 0; i < 2; ++i) ASSERT_EQ(image.Send(), 0);
  }
  // The preferences page changes board 0 (its own lock held): that frame is dropped for it.
  ASSERT_TRUE(CardOutputAt(0)->TryLock());
  ASSERT_EQ(image.Send(), 0);
  CardOutputAt(0)->Unlock();
  // A transfer the board refuses leaves the frame unwritten.
  auto board0 = orvik::sim::BoardView::Attach(kType, 0);
  board0->FailDma(true);
  ASSERT_EQ(image.Send(), 0);
  board0->FailDma(false);

  struct Expected {
    std::uint32_t number;
    std::uint64_t written, busy, changing, unwritable;
  };
  const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
  for (const Expected& e : {Expected{0, 5, 0, 1, 1}, Expected{1, 5, 2, 0, 0}}) {
    SCOPED_TRACE("board " + std::to_string(e.number));
    const std::vector<std::uint8_t> bytes = RecordBytes(e.number);
    ASSERT_EQ(bytes.size(), orvik::output::kFrameStatisticsBytes);
    EXPECT_EQ(Load32(bytes, kMagicAt), 0x5346524Fu);
    EXPECT_EQ(Load64(bytes, kSequenceAt) % 2, 0u);
    EXPECT_EQ(Load32(bytes, kWriterPidAt), self);
    EXPECT_EQ(Load32(bytes, kWriterStateAt), 1u);
    EXPECT_EQ(Load64(bytes, kWriterStartAt), orvik::output::ProcessStartTicks(self));
    EXPECT_EQ(Load32(bytes, kBoardIdAt), 0x10196500u);
    EXPECT_EQ(Load32(bytes, kBoardNumberAt), e.number);
    EXPECT_EQ(Load64(bytes, kOfferedAt), 7u);
    EXPECT_EQ(Load64(bytes, kWrittenAt), e.written);
    EXPECT_EQ(Load64(bytes, kBusyAt), e.busy);
    EXPECT_EQ(Load64(bytes, kChangingAt), e.changing);
    EXPECT_EQ(Load64(bytes, kUnwritableAt), e.unwritable);
    EXPECT_EQ(Load64(bytes, kBlackAt), 0u);
    // What the board runs, as the board itself tells it.
    const auto view = orvik::sim::BoardView::Attach(kType, e.number);
    std::uint32_t videoFormat = 0;
    CVexoCard card;
    ASSERT_TRUE(card.Open(static_cast<std::uint16_t>(e.number), false, kType, nullptr));
    ASSERT_TRUE(card.GetVideoFormat(videoFormat));
    EXPECT_EQ(Load32(bytes, kFormatAt), videoFormat);
    EXPECT_EQ(Load32(bytes, kFrameBufferFormatAt), 2u);  // the default pixel choice, "bgrA"
    // 1080i 29.97: 1001/30000 s a frame.
    EXPECT_EQ(static_cast<std::int64_t>(Load64(bytes, kIntervalAt)), 33'366'666);
  }

  // Destroying the manager blanks every board and marks the records ended, counts kept.
  ASSERT_EQ(DestroyOutputManager(), 0);
  for (std::uint32_t number : {0u, 1u}) {
    const std::vector<std::uint8_t> bytes = RecordBytes(number);
    EXPECT_EQ(Load32(bytes, kWriterStateAt), 2u);
    EXPECT_EQ(Load64(bytes, kBlackAt), 1u);
    const auto snapshot = ReadFrameStatistics(kType, number);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->state, RecordState::Ended);
    EXPECT_EQ(snapshot->statistics.written, Load64(bytes, kWrittenAt));
  }
}

// A manager publishes a board's record from the first frame it offers the board, never before: a
// manager brought up only for its settings drives nothing. A new manager's counts start again.
TEST(FrameStatisticsRecord, ARecordIsMadeAtTheFirstFrameAndANewManagerStartsItAgain) {
  IsolatedRig rig("");
  HostImage image(1920, 1080, {1, 2, 3});
  ASSERT_EQ(CreateOutputManager(), 0);
  EXPECT_FALSE(ReadFrameStatistics(kType, 0).has_value());
  ASSERT_EQ(image.Send(), 0);
  EXPECT_EQ(Live(0).written, 1u);
  ASSERT_EQ(DestroyOutputManager(), 0);

  ASSERT_EQ(CreateOutputManager(), 0);
  // The first manager's ended record is left as it ended until the new one offers a frame.
  const auto ended = ReadFrameStatistics(kType, 0);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->state, RecordState::Ended);
  EXPECT_EQ(ended->statistics.written, 1u);
  EXPECT_EQ(ended->statistics.black, 1u);
  ASSERT_EQ(image.Send(), 0);
  const FrameStatistics fresh = Live(0);
  EXPECT_EQ(fresh.offered, 1u);
  EXPECT_EQ(fresh.written, 1u);
  EXPECT_EQ(fresh.black, 0u);
  ASSERT_EQ(DestroyOutputManager(), 0);
}

// A manager made and destroyed without a frame (settings read or changed, the page opened and
// cancelled) leaves another engine's record of the board as it is and does not blank the board
// that engine drives.
TEST(FrameStatisticsRecord, AManagerThatOffersNoFrameLeavesAnotherEnginesBoardAlone) {
  IsolatedRig rig("");
  int toChild[2];
  int fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Another process's engine: it plays one frame and holds the board until told to stop.
    ::close(toChild[1]);
    ::close(fromChild[0]);
    if (CreateOutputManager() != 0) ::_exit(1);
    HostImage frame(1920, 1080, {200, 150, 100});
    if (frame.Send() != 0) ::_exit(1);
    char done = 'p';
    if (::write(fromChild[1], &done, 1) != 1) ::_exit(1);
    if (::read(toChild[0], &done, 1) < 0) ::_exit(1);
    ::_exit(DestroyOutputManager());
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  char played = 0;
  ASSERT_EQ(::read(fromChild[0], &played, 1), 1);
  const auto before = ReadFrameStatistics(kType, 0);
  ASSERT_TRUE(before.has_value());
  ASSERT_EQ(before->state, RecordState::Live);
  ASSERT_EQ(before->writerPid, static_cast<std::uint32_t>(child));
  auto view = orvik::sim::BoardView::Attach(kType, 0);
  ASSERT_TRUE(view.has_value());
  // Every frame written, black ones included, switches the board's output frame.
  const std::size_t switches = view->OutputFrameSwitches().size();
  ASSERT_GE(switches, 1u);

  ASSERT_EQ(CreateOutputManager(), 0);
  ASSERT_EQ(DestroyOutputManager(), 0);  // the cleanup's black frame included

  const auto after = ReadFrameStatistics(kType, 0);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->state, RecordState::Live);
  EXPECT_EQ(after->writerPid, static_cast<std::uint32_t>(child));
  EXPECT_EQ(after->statistics.offered, before->statistics.offered);
  EXPECT_EQ(view->OutputFrameSwitches().size(), switches);
  EXPECT_EQ(orvik::output::ReadBoardFrameStatistics(kType, 0).size(), 1u);

  const char stop = 's';
  ASSERT_EQ(::write(toChild[1], &stop, 1), 1);
  ::close(toChild[1]);
  ::close(fromChild[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A 60 Hz board fed at 25 frames a second shows most frames more than once: every vertical
// interval between two writes beyond the first is a repeat, as the board's own clock counts them.
TEST(FrameStatisticsTiming, A60HzBoardFedAt25FpsCountsItsRepeats) {
  StatisticsBench bench("");
  bench.Configure("1280x720 @ 60.00p", 1280, 720);
  const FrameStatistics before = Live(0);
  // The first frame (the one that set the format up) is the one the next is measured from.
  const std::uint64_t firstCount = bench.view->VerticalInterruptCount();
  constexpr int kFrames = 20;
  const auto period = std::chrono::milliseconds(40);
  std::uint64_t lastCount = 0;
  const Clock::time_point begin = Clock::now();
  for (int i = 0; i < kFrames; ++i) {
    std::this_thread::sleep_until(begin + period * (i + 1));
    ASSERT_EQ(bench.image->Send(), 0);
    lastCount = bench.view->VerticalInterruptCount();
  }
  const FrameStatistics after = Live(0);
  ASSERT_EQ(after.written - before.written, static_cast<std::uint64_t>(kFrames));
  // Intervals from the first to the last write, less the ones that showed a new frame. The count
  // read here may fall one interval away from the one the engine read at each end.
  const auto intervals = static_cast<std::int64_t>(lastCount - firstCount);
  const auto expected = intervals - kFrames;
  EXPECT_NEAR(static_cast<double>(after.repeated - before.repeated), static_cast<double>(expected),
              2.0);
  // 20 frames over about 0.8 s of a 60 Hz clock: about 28 repeats, never none.
  EXPECT_GT(after.repeated - before.repeated, 10u);
  EXPECT_EQ(after.frameIntervalNs, 16'666'666);
}

// Frames sent back to back into a 25p board replace each other in the frame buffer before the
// board's vertical interrupt shows them. The board's own interrupt count read around each send
// bounds the count: a frame is certainly unseen when no interrupt came from before its send to
// after the next one, and can only be unseen when none came between the two sends.
TEST(FrameStatisticsTiming, FramesReplacedBeforeAnInterruptShowedThemCountUnseen) {
  StatisticsBench bench("");
  bench.Configure("1920x1080 @ 25.00p", 320, 180);
  constexpr int kFrames = 40;
  // 40 small frames take far less than the 1.6 s the board needs to show them all; a machine so
  // busy that no two of them fell within one interval gets another round, up to five.
  std::uint64_t certain = 0;
  for (int round = 0; round < 5 && certain == 0; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::uint64_t> before(kFrames);
    std::vector<std::uint64_t> after(kFrames);
    FrameStatistics first{};
    for (int i = 0; i < kFrames; ++i) {
      before[i] = bench.view->VerticalInterruptCount();
      ASSERT_EQ(bench.image->Send(), 0);
      after[i] = bench.view->VerticalInterruptCount();
      // Counting starts at the round's first frame: whether the frame before it was shown is not
      // this round's to bound.
      if (i == 0) first = Live(0);
    }
    const FrameStatistics last = Live(0);
    std::uint64_t possible = 0;
    for (int i = 0; i + 1 < kFrames; ++i) {
      if (before[i] == after[i + 1]) ++certain;
      if (after[i] == before[i + 1]) ++possible;
    }
    const std::uint64_t unseen = last.unseen - first.unseen;
    EXPECT_GE(unseen, certain);
    EXPECT_LE(unseen, possible);
    EXPECT_EQ(Load64(RecordBytes(0), kUnseenAt), last.unseen);
  }
  EXPECT_GT(certain, 0u) << "no two frames fell within one vertical interval in five rounds";
}

TEST(FrameStatisticsTiming, ASlowWriteCountsLate) {
  StatisticsBench bench("");
  bench.Configure("1280x720 @ 60.00p", 1280, 720);
  const FrameStatistics before = Live(0);
  bench.view->DelayDma(30'000);  // 30 ms a transfer: longer than a 60 Hz frame
  for (int i = 0; i < 3; ++i) ASSERT_EQ(bench.image->Send(), 0);
  bench.view->DelayDma(0);
  const FrameStatistics after = Live(0);
  EXPECT_EQ(after.written - before.written, 3u);
  EXPECT_EQ(after.late - before.late, 3u);
  EXPECT_GE(after.worstOutputFrameNs, 30'000'000);
}

// Frames sent as the board's own clock asks, one per vertical interval, are neither late nor
// repeated; an interval this test itself missed (the machine is shared) is the only repeat allowed,
// and a call that itself took longer than a frame the only late frame.
TEST(FrameStatisticsTiming, AHostThatKeepsUpHasNoLateOrRepeatedFrames) {
  StatisticsBench bench("");
  bench.Configure("1920x1080 @ 25.00p", 1920, 1080);
  // Counting starts after the first frame of the loop: the intervals between the configuring frame
  // and it are not this loop's to account for.
  FrameStatistics before{};
  std::uint64_t missed = 0;
  std::uint64_t slowCalls = 0;
  std::uint64_t previous = bench.view->VerticalInterruptCount();
  for (int i = 0; i < 12; ++i) {
    std::uint64_t now = previous;
    while ((now = bench.view->VerticalInterruptCount()) == previous) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (i > 0 && now - previous > 1) missed += now - previous - 1;
    const Clock::time_point called = Clock::now();
    ASSERT_EQ(bench.image->Send(), 0);
    if (i == 0) before = Live(0);
    if (i > 0 && Clock::now() - called > std::chrono::milliseconds(40)) ++slowCalls;
    previous = now;
    // A write that ran into the next interval moves the start of the next wait on.
    const std::uint64_t after = bench.view->VerticalInterruptCount();
    if (after != now) {
      missed += after - now;
      previous = after;
    }
  }
  const FrameStatistics after = Live(0);
  EXPECT_EQ(after.written - before.written, 11u);
  EXPECT_LE(after.repeated - before.repeated, missed);
  if (missed == 0) {
    EXPECT_EQ(after.repeated - before.repeated, 0u);
  }
  EXPECT_LE(after.late - before.late, slowCalls);
  if (slowCalls == 0) {
    EXPECT_EQ(after.late - before.late, 0u);
  }
}

// ---- readers and writers of the record itself ----

class RecordFile : public ::testing::Test {
 protected:
  RecordFile() : rig_("") {}
  // The record of board 0 mapped writable, as a writer that is about to die holds it.
  std::uint64_t* MapRecord() {
    const char* runtime = ::getenv("ORVIK_RUNTIME_DIR");
    const std::string path =
        std::string(runtime) + "/" + orvik::output::FrameStatisticsFileName(kType, 0);
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) return nullptr;
    void* mapped = ::mmap(nullptr, orvik::output::kFrameStatisticsBytes, PROT_READ | PROT_WRITE,
                          MAP_SHARED, fd, 0);
    ::close(fd);
    mapped_ = mapped == MAP_FAILED ? nullptr : static_cast<std::uint64_t*>(mapped);
    return mapped_;
  }
  ~RecordFile() override {
    if (mapped_ != nullptr) ::munmap(mapped_, orvik::output::kFrameStatisticsBytes);
  }

  IsolatedRig rig_;
  std::uint64_t* mapped_ = nullptr;
};

// A child publishes and dies without closing: its last numbers are shown, marked stale.
TEST_F(RecordFile, AWriterGoneWithoutClosingLeavesAStaleRecord) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FrameStatisticsWriter writer = FrameStatisticsWriter::Open(kType, 0);
    FrameStatistics counts;
    counts.written = 42;
    writer.Publish(counts);
    ::_exit(writer.Usable() ? 0 : 1);  // no destructor: the record is not closed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const auto snapshot = ReadFrameStatistics(kType, 0);
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->state, RecordState::Stale);
  EXPECT_EQ(snapshot->writerPid, static_cast<std::uint32_t>(child));
  EXPECT_EQ(snapshot->statistics.written, 42u);
}

// A writer killed between making the counter odd and making it even again leaves half an update:
// the reader gives no numbers, only whose record it was; a new writer takes the record over.
TEST_F(RecordFile, AWriterKilledMidUpdateLeavesATornRecordWithNoNumbers) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FrameStatisticsWriter writer = FrameStatisticsWriter::Open(kType, 0);
    FrameStatistics counts;
    counts.written = 7;
    writer.Publish(counts);
    std::uint64_t* record = MapRecord();
    if (record == nullptr) ::_exit(1);
    // What the writer got to when it was killed: counter odd, half of its new numbers stored.
    record[1] += 1;
    record[kWrittenAt / 8] = 0xDEADBEEFDEADBEEF;
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const auto torn = ReadFrameStatistics(kType, 0);
  ASSERT_TRUE(torn.has_value());
  EXPECT_EQ(torn->state, RecordState::Torn);
  EXPECT_EQ(torn->writerPid, static_cast<std::uint32_t>(child));
  EXPECT_EQ(torn->statistics.written, 0u);

  FrameStatisticsWriter next = FrameStatisticsWriter::Open(kType, 0);
  const auto taken = ReadFrameStatistics(kType, 0);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->state, RecordState::Live);
  EXPECT_EQ(taken->statistics.written, 0u);
  ASSERT_NE(MapRecord(), nullptr);
  EXPECT_EQ(mapped_[1] % 2, 0u);
}

// A live-looking record whose process id now names another process (started later) is stale.
TEST_F(RecordFile, AProcessIdUsedAgainDoesNotMakeARecordLive) {
  FrameStatisticsWriter writer = FrameStatisticsWriter::Open(kType, 0);
  ASSERT_NE(MapRecord(), nullptr);
  mapped_[1] += 1;
  mapped_[kWriterStartAt / 8] = 1;  // this process did not start at tick 1
  mapped_[1] += 1;
  EXPECT_EQ(ReadFrameStatistics(kType, 0)->state, RecordState::Stale);
}

// A reader running beside a writer that publishes as fast as it can sees only whole updates:
// every field of a published record carries the same number.
TEST_F(RecordFile, AReaderBesideABusyWriterSeesOnlyWholeUpdates) {
  FrameStatisticsWriter writer = FrameStatisticsWriter::Open(kType, 0);
  std::atomic<bool> stop{false};
  std::thread publisher([&] {
    FrameStatistics counts;
    for (std::uint64_t n = 1; !stop.load(std::memory_order_relaxed); ++n) {
      counts.offered = counts.written = counts.black = counts.skippedBusy = counts.late =
          counts.repeated = n;
      counts.lastOutputFrameNs = static_cast<std::int64_t>(n);
      writer.Publish(counts);
    }
  });
  int checked = 0;
  // A read that keeps meeting the writer mid-update gives up after its retries, which takes long
  // in the sanitizer build; the reads stop after 3000 or after two seconds.
  const auto readUntil = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (int i = 0; i < 3000 && std::chrono::steady_clock::now() < readUntil; ++i) {
    const auto snapshot = ReadFrameStatistics(kType, 0);
    ASSERT_TRUE(snapshot.has_value());
    if (snapshot->state != RecordState::Live) continue;
    const FrameStatistics& s = snapshot->statistics;
    ASSERT_EQ(s.written, s.offered);
    ASSERT_EQ(s.black, s.offered);
    ASSERT_EQ(s.skippedBusy, s.offered);
    ASSERT_EQ(s.late, s.offered);
    ASSERT_EQ(s.repeated, s.offered);
    ASSERT_EQ(static_cast<std::uint64_t>(s.lastOutputFrameNs), s.offered);
    ++checked;
  }
  stop.store(true);
  publisher.join();
  EXPECT_GT(checked, 0);
}

// The holder of a named lock is told without taking it, and a released lock is free.
TEST(NamedLockHolder, TellsTheHoldingProcessWithoutTakingTheLock) {
  IsolatedRig rig("");
  EXPECT_FALSE(orvik::win::NamedSemaphoreHolder("TarsaCard0").has_value());
  {
    LockHolder holder({"TarsaCard0"});
    ASSERT_TRUE(holder.Holds());
    const auto pid = orvik::win::NamedSemaphoreHolder("TarsaCard0");
    ASSERT_TRUE(pid.has_value());
    EXPECT_EQ(*pid, static_cast<std::uint32_t>(holder.Pid()));
    EXPECT_FALSE(orvik::win::NamedSemaphoreHolder("TarsaCard1").has_value());
    // Asking took nothing: the lock is still the holder's.
    EXPECT_FALSE(LockHolder({"TarsaCard0"}).Holds());
  }
  EXPECT_FALSE(orvik::win::NamedSemaphoreHolder("TarsaCard0").has_value());
}

// ---- what else may be in the record's place ----

std::string RecordPath(std::uint32_t number) {
  return std::string(::getenv("ORVIK_RUNTIME_DIR")) + "/" +
         orvik::output::FrameStatisticsFileName(kType, number);
}

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The engine's own counts of a board of this rig, from this process's ledgers.
std::optional<orvik::output::EngineBoardStatistics> Ledger(std::uint32_t number) {
  for (const auto& board : orvik::output::ThisProcessFrameStatistics()) {
    if (board.statistics.boardType == kType && board.statistics.boardNumber == number) {
      return board;
    }
  }
  return std::nullopt;
}

// Something that is not a record, put in the record's place before a writer comes: readers say
// so without waiting on it, and the writer leaves it as it is and counts only in its ledger.
TEST(RecordInItsPlace, WhatIsNotARecordIsNeitherReadNorWritten) {
  using orvik::output::RecordProblem;
  struct Case {
    const char* name;
    RecordProblem problem;
    std::function<void(const std::string&)> make;
  };
  const std::string valid(orvik::output::kFrameStatisticsBytes, '\0');
  const std::vector<Case> cases = {
      {"FIFO", RecordProblem::NotRegular,
       [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"folder", RecordProblem::NotRegular,
       [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }},
      {"link to a record", RecordProblem::SymbolicLink,
       [](const std::string& path) {
         // The target is a whole record of a writer that ended.
         {
           FrameStatisticsWriter writer = FrameStatisticsWriter::Open(kType, 1);
           FrameStatistics counts;
           counts.written = 99;
           writer.Publish(counts);
         }
         ASSERT_EQ(::symlink(RecordPath(1).c_str(), path.c_str()), 0);
       }},
      {"file of a record's size", RecordProblem::NotARecord,
       [](const std::string& path) {
         std::ofstream(path) << std::string(orvik::output::kFrameStatisticsBytes, 'x');
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IsolatedRig rig("");
    // The runtime folder is made by its first user.
    ASSERT_TRUE(orvik::win::OpenRuntimeDirectory().Valid());
    const std::string path = RecordPath(0);
    c.make(path);
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    const std::string linkedBefore = FileText(RecordPath(1));

    const auto read = ReadFrameStatistics(kType, 0);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->state, RecordState::NotARecord);
    EXPECT_EQ(read->problem, c.problem);
    EXPECT_EQ(read->statistics.written, 0u);

    FrameStatisticsWriter writer = FrameStatisticsWriter::Open(kType, 0);
    EXPECT_FALSE(writer.Usable());
    EXPECT_EQ(writer.Problem(), c.problem);
    FrameStatistics counts;
    counts.boardType = kType;
    counts.offered = counts.written = 3;
    writer.Publish(counts);
    writer.Close();
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(FileText(RecordPath(1)), linkedBefore);
    const auto ledger = Ledger(0);
    ASSERT_TRUE(ledger.has_value());
    EXPECT_EQ(ledger->statistics.written, 3u);
    EXPECT_EQ(ledger->recordProblem, c.problem);
  }
}

// A file of ours cut short or grown in the record's place holds no record: readers say so, and
// the next writer puts a new record in its place rather than leave the board unseen for good.
TEST(RecordInItsPlace, AFileOfAnotherSizeIsReplacedByTheNextWriter) {
  using orvik::output::RecordProblem;
  const std::pair<const char*, std::size_t> sizes[] = {{"empty file", 0}, {"longer file", 300}};
  for (const auto& [name, size] : sizes) {
    SCOPED_TRACE(name);
    IsolatedRig rig("");
    ASSERT_TRUE(orvik::win::OpenRuntimeDirectory().Valid());
    const std::string path = RecordPath(0);
    std::ofstream(path) << std::string(size, 'x');
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);

    const auto read = ReadFrameStatistics(kType, 0);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->state, RecordState::NotARecord);
    EXPECT_EQ(read->problem, RecordProblem::WrongSize);

    FrameStatisticsWriter writer = FrameStatisticsWriter::Open(kType, 0);
    EXPECT_TRUE(writer.Usable());
    FrameStatistics counts;
    counts.boardType = kType;
    counts.offered = counts.written = 3;
    writer.Publish(counts);
    writer.Close();
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(after.st_size, static_cast<off_t>(orvik::output::kFrameStatisticsBytes));
    const auto reread = ReadFrameStatistics(kType, 0);
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(reread->state, RecordState::Ended);
    EXPECT_EQ(reread->statistics.written, 3u);
    // Nothing of the replacement is left beside it.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
      ++files;
    }
    EXPECT_EQ(files, 1u);
  }
}

// A record lost while its writer publishes: the writer goes on without touching what is now in
// its place, and its ledger keeps every count and the frame the record was lost from.
TEST(RecordInItsPlace, ARecordLostWhileWritingEndsNothing) {
  using orvik::output::RecordProblem;
  struct Case {
    const char* name;
    RecordProblem problem;
    std::function<void(const std::string&)> damage;
  };
  const std::vector<Case> cases = {
      {"truncated", RecordProblem::Truncated,
       [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 0), 0); }},
      {"cut short", RecordProblem::Truncated,
       [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 100), 0); }},
      {"replaced", RecordProblem::Replaced,
       [](const std::string& path) {
         const std::string other = path + ".new";
         std::ofstream(other) << std::string(orvik::output::kFrameStatisticsBytes, 'r');
         ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
       }},
      {"removed", RecordProblem::Removed,
       [](const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); }},
  };
  constexpr std::uint64_t kBefore = 4;
  constexpr std::uint64_t kAfter = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IsolatedRig rig("");
    FrameStatisticsWriter writer = FrameStatisticsWriter::Open(kType, 0);
    ASSERT_TRUE(writer.Usable());
    FrameStatistics counts;
    counts.boardType = kType;
    for (std::uint64_t frame = 0; frame < kBefore; ++frame) {
      ++counts.offered;
      ++counts.written;
      writer.Publish(counts);
    }
    ASSERT_EQ(ReadFrameStatistics(kType, 0)->statistics.written, kBefore);
    const std::string path = RecordPath(0);
    c.damage(path);
    struct stat damaged {};
    const bool present = ::lstat(path.c_str(), &damaged) == 0;
    const std::string damagedText = FileText(path);
    for (std::uint64_t frame = 0; frame < kAfter; ++frame) {
      ++counts.offered;
      ++counts.written;
      writer.Publish(counts);
    }
    writer.Close();
    EXPECT_FALSE(writer.Usable());
    EXPECT_EQ(writer.Problem(), c.problem);
    // What is in the record's place now is as the damage left it.
    struct stat now {};
    EXPECT_EQ(::lstat(path.c_str(), &now) == 0, present);
    if (present) {
      EXPECT_EQ(now.st_ino, damaged.st_ino);
      EXPECT_EQ(FileText(path), damagedText);
    }
    const auto ledger = Ledger(0);
    ASSERT_TRUE(ledger.has_value());
    EXPECT_EQ(ledger->statistics.written, kBefore + kAfter);
    EXPECT_EQ(ledger->statistics.offered, kBefore + kAfter);
    EXPECT_EQ(ledger->recordProblem, c.problem);
    EXPECT_EQ(ledger->recordFramesBeforeLoss, kBefore);
  }
}

// Two processes writing one board (a play forced onto a board another drives) each keep their own
// record: neither takes the other's over, and readers show the first live one.
TEST(RecordInItsPlace, AnotherWriterOfTheBoardKeepsItsOwnRecord) {
  IsolatedRig rig("");
  FrameStatisticsWriter writer = FrameStatisticsWriter::Open(kType, 0);
  ASSERT_TRUE(writer.Usable());
  FrameStatistics counts;
  counts.boardType = kType;
  counts.createdUnixNs = 1;
  counts.written = 4;
  writer.Publish(counts);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FrameStatisticsWriter other = FrameStatisticsWriter::Open(kType, 0);
    FrameStatistics theirs;
    theirs.boardType = kType;
    theirs.createdUnixNs = 2;
    theirs.written = 9;
    other.Publish(theirs);
    ::_exit(other.Usable() ? 0 : 1);  // dies without closing: its record is stale
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  counts.written = 5;
  writer.Publish(counts);
  EXPECT_TRUE(writer.Usable());
  EXPECT_EQ(Load64(RecordBytes(0), kWrittenAt), 5u);
  const auto records = orvik::output::ReadBoardFrameStatistics(kType, 0);
  ASSERT_EQ(records.size(), 2u);
  const auto shown = ReadFrameStatistics(kType, 0);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->state, RecordState::Live);
  EXPECT_EQ(shown->statistics.written, 5u);
  // A later writer of the board clears the dead one's record away, and leaves the live one.
  const pid_t later = ::fork();
  ASSERT_GE(later, 0);
  if (later == 0) {
    FrameStatisticsWriter next = FrameStatisticsWriter::Open(kType, 0);
    next.Close();
    ::_exit(0);
  }
  ASSERT_EQ(::waitpid(later, &status, 0), later);
  const auto left = orvik::output::ReadBoardFrameStatistics(kType, 0);
  ASSERT_EQ(left.size(), 2u);
  for (const auto& record : left) {
    EXPECT_NE(record.writerPid, static_cast<std::uint32_t>(child));
    EXPECT_TRUE(record.state == RecordState::Live || record.state == RecordState::Ended);
  }
}

}  // namespace

// Vertical interrupt clock. There is no thread per board: the count is computed from the clock, and
// one thread per process wakes at the next interrupt of any subscribed board to signal its events.
#include "vertical_clock.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <vector>

#include "board_catalogue.h"
#include "win/events.h"

namespace orvik::sim {

namespace {

constexpr std::uint32_t kStandard1080 = 0;
// The thread looks again at least this often, so that a change of frame rate is picked up.
constexpr std::int64_t kLongestSleepNs = 5'000'000;
constexpr int kClockThreadNice = -15;
// Above a real-time playout thread that waits for this thread's signal.
constexpr int kClockThreadRealTimePriority = 2;

struct ActiveSubscription {
  InterruptSubscription subscription;
  std::uint64_t lastSignalledCount = 0;
};

bool SameSubscription(const InterruptSubscription& a, const InterruptSubscription& b) {
  return a.connection == b.connection && a.kind == b.kind && a.handle == b.handle &&
         a.handleAddress == b.handleAddress;
}

win::Handle EventOf(const InterruptSubscription& subscription) {
  if (subscription.handleAddress == 0) return subscription.handle;
  // The caller's variable lives in this process; its owner may write it at any time.
  return __atomic_load_n(reinterpret_cast<const win::Handle*>(subscription.handleAddress),
                         __ATOMIC_ACQUIRE);
}

class ClockThread {
 public:
  static ClockThread& Instance() {
    static ClockThread clock;
    return clock;
  }

  void Add(const InterruptSubscription& subscription) {
    std::unique_lock lock(mutex_);
    for (const ActiveSubscription& active : subscriptions_) {
      if (SameSubscription(active.subscription, subscription)) return;
    }
    ActiveSubscription added{subscription, 0};
    if (subscription.kind == kVerticalInterruptKind) {
      // The first signal comes with the next interrupt, not for the ones already past.
      if (const auto boardLock = subscription.board->Acquire()) {
        added.lastSignalledCount =
            VerticalInterruptCount(*subscription.board, MonotonicNanoseconds());
      }
    }
    subscriptions_.push_back(std::move(added));
    StartIfNeeded();
    wake_.notify_all();
  }

  bool Remove(const InterruptSubscription& subscription) {
    std::unique_lock lock(mutex_);
    const auto it = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                                 [&](const ActiveSubscription& active) {
                                   return SameSubscription(active.subscription, subscription);
                                 });
    if (it == subscriptions_.end()) return false;
    subscriptions_.erase(it);
    StopIfIdle(lock);
    return true;
  }

  void RemoveConnection(std::uint64_t connection) {
    std::unique_lock lock(mutex_);
    std::erase_if(subscriptions_, [&](const ActiveSubscription& active) {
      return active.subscription.connection == connection;
    });
    StopIfIdle(lock);
  }

  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return subscriptions_.size();
  }

  ~ClockThread() {
    std::unique_lock lock(mutex_);
    subscriptions_.clear();
    StopIfIdle(lock);
  }

  ClockThread(const ClockThread&) = delete;
  ClockThread& operator=(const ClockThread&) = delete;

 private:
  ClockThread() {
    // The events the thread signals must outlive it: make sure their table is built first, so
    // that it is destroyed after this object at exit.
    win::IsEventHandle(win::kNullHandle);
    pthread_atfork([] { Instance().mutex_.lock(); }, [] { Instance().mutex_.unlock(); },
                   [] {
                     // The child has no clock thread and none of the parent's subscriptions.
                     ClockThread& clock = Instance();
                     clock.subscriptions_.clear();
                     clock.running_ = false;
                     clock.stopping_ = false;
                     clock.mutex_.unlock();
                   });
  }

  bool HasVerticalSubscription() const {
    return std::any_of(subscriptions_.begin(), subscriptions_.end(), [](const auto& active) {
      return active.subscription.kind == kVerticalInterruptKind;
    });
  }

  void StartIfNeeded() {
    if (running_ || !HasVerticalSubscription()) return;
    stopping_ = false;
    if (pthread_create(&thread_, nullptr, &ClockThread::Run, this) == 0) running_ = true;
  }

  void StopIfIdle(std::unique_lock<std::mutex>& lock) {
    if (!running_ || HasVerticalSubscription()) return;
    stopping_ = true;
    wake_.notify_all();
    const pthread_t thread = thread_;
    running_ = false;
    lock.unlock();
    pthread_join(thread, nullptr);
    lock.lock();
  }

  static void* Run(void* self) {
    // A card's interrupt is served ahead of the machine's other work; where the system allows it,
    // so is this thread's signal (it wakes once an interval for a few microseconds).
    sched_param realTime{};
    realTime.sched_priority = kClockThreadRealTimePriority;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &realTime) != 0) {
      setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kClockThreadNice);
    }
    static_cast<ClockThread*>(self)->Loop();
    return nullptr;
  }

  void Loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      const std::int64_t now = MonotonicNanoseconds();
      std::int64_t sleepNs = kLongestSleepNs;
      for (ActiveSubscription& active : subscriptions_) {
        if (active.subscription.kind != kVerticalInterruptKind) continue;
        const SharedBoard& board = *active.subscription.board;
        const auto boardLock = board.Acquire();
        if (!boardLock) continue;
        const std::uint64_t count = VerticalInterruptCount(board, now);
        if (count > active.lastSignalledCount) {
          active.lastSignalledCount = count;
          win::SetEvent(EventOf(active.subscription));
        }
        sleepNs = std::min(sleepNs, NextVerticalInterruptNs(board, now) - now + 1000);
      }
      wake_.wait_for(lock, std::chrono::nanoseconds(sleepNs));
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<ActiveSubscription> subscriptions_;
  pthread_t thread_{};
  bool running_ = false;
  bool stopping_ = false;
};

}  // namespace

std::int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

namespace {

// Elapsed nanoseconds times a rate numerator outgrow 64 bits within hours.
__extension__ using Wide = __int128;

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::int64_t kPpbScale = 1'000'000'000;
constexpr std::int64_t kDriftWindowNs = 60 * kNsPerSecond;
constexpr std::uint32_t kTimingKnownBit = 1u << 31;
constexpr std::uint32_t kTimingLockedBit = 1u << 30;

// Bits 10-12 of register 0.
std::uint32_t SelectedReference(std::uint32_t control) { return (control >> 10) & 0x7; }

// This rig carries no input signal: a board told to follow an input finds none and runs free.
bool FollowsHouseReference(std::uint32_t control) {
  return SelectedReference(control) == kReferenceExternal;
}

// The frame rate of the format in register 0, and whether the board follows the house reference.
std::uint32_t TimingKeyOf(std::uint32_t control) {
  const std::uint32_t rateCode = (control & 0x7) | (((control >> 22) & 1) << 3);
  const std::uint32_t standard = (control >> 7) & 0x7;
  const std::uint32_t progressive = (control >> 15) & 1;
  return kTimingKnownBit | (FollowsHouseReference(control) ? kTimingLockedBit : 0) | rateCode |
         (standard << 4) | (progressive << 7);
}

FrameRate NominalRateOfKey(std::uint32_t key) {
  const std::uint32_t rateCode = key & 0xF;
  const std::uint32_t standard = (key >> 4) & 0x7;
  const bool progressive = ((key >> 7) & 1) != 0;
  FrameRate rate = FrameRateOfCode(rateCode);
  // 1080-line progressive at 50, 59.94 and 60 is the interlaced rate code with the progressive bit.
  if (standard == kStandard1080 && progressive) rate.numerator *= 2;
  return rate;
}

// Whole interrupts of `numerator / denominator` a second in `elapsedNs` (not negative).
std::int64_t InterruptsIn(std::int64_t elapsedNs, std::uint64_t numerator,
                          std::uint64_t denominator) {
  if (elapsedNs <= 0) return 0;
  return static_cast<std::int64_t>(Wide{elapsedNs} * numerator /
                                   (Wide{denominator} * kNsPerSecond));
}

// The instant of interrupt `k` after the anchor.
std::int64_t InterruptInstant(std::int64_t anchorNs, std::int64_t k, std::uint64_t numerator,
                              std::uint64_t denominator) {
  // Rounded up, so that the interrupt counted at that instant is k.
  const Wide scaled = Wide{k} * denominator * kNsPerSecond;
  return anchorNs + static_cast<std::int64_t>((scaled + numerator - 1) / numerator);
}

// Brings the clock to the timing register 0 asks for now. Interrupts already counted stay counted;
// a board that locks takes the house reference's phase at once, one that runs free keeps the phase
// it had and goes on at its own crystal's rate.
void FollowRegisterZero(BoardHeader& header, std::uint32_t control, std::int64_t nowNs) {
  const std::uint32_t key = TimingKeyOf(control);
  if (key == header.clockTimingKey) return;
  const bool known = header.clockTimingKey != 0;
  const std::int64_t countNow =
      known ? header.clockCountOffset + InterruptsIn(nowNs - header.clockAnchorNs,
                                                     header.clockRateNumerator,
                                                     header.clockRateDenominator)
            : 0;
  const FrameRate nominal = NominalRateOfKey(key);
  std::uint64_t numerator = nominal.numerator;
  std::uint64_t denominator = nominal.denominator;
  std::int64_t anchor = kHouseReferenceAnchorNs;
  if ((key & kTimingLockedBit) == 0) {
    numerator *= static_cast<std::uint64_t>(kPpbScale + header.crystalOffsetPpb);
    denominator *= static_cast<std::uint64_t>(kPpbScale);
    anchor = known ? InterruptInstant(
                         header.clockAnchorNs,
                         InterruptsIn(nowNs - header.clockAnchorNs, header.clockRateNumerator,
                                      header.clockRateDenominator),
                         header.clockRateNumerator, header.clockRateDenominator)
                   : header.createdNs;
  }
  header.clockTimingKey = key;
  header.clockAnchorNs = anchor;
  header.clockRateNumerator = numerator;
  header.clockRateDenominator = denominator;
  header.clockCountOffset = countNow - InterruptsIn(nowNs - anchor, numerator, denominator);
  header.clockChangedNs = nowNs;
}

// A moment of another process's clock reading may come just before the last change.
std::int64_t NotBeforeLastChange(const BoardHeader& header, std::int64_t nowNs) {
  return std::max(nowNs, header.clockChangedNs);
}

std::int32_t Clamp32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::uint64_t VerticalInterruptCount(const SharedBoard& board, std::int64_t nowNs) {
  BoardHeader& header = board.Header();
  FollowRegisterZero(header, LoadShared(board.CardRegisters()[0]), nowNs);
  const std::int64_t now = NotBeforeLastChange(header, nowNs);
  const std::int64_t count =
      header.clockCountOffset + InterruptsIn(now - header.clockAnchorNs, header.clockRateNumerator,
                                             header.clockRateDenominator);
  return static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0));
}

std::int64_t NextVerticalInterruptNs(const SharedBoard& board, std::int64_t nowNs) {
  BoardHeader& header = board.Header();
  FollowRegisterZero(header, LoadShared(board.CardRegisters()[0]), nowNs);
  const std::int64_t now = NotBeforeLastChange(header, nowNs);
  const std::int64_t k = InterruptsIn(now - header.clockAnchorNs, header.clockRateNumerator,
                                      header.clockRateDenominator);
  return InterruptInstant(header.clockAnchorNs, k + 1, header.clockRateNumerator,
                          header.clockRateDenominator);
}

ReferenceStatus ReadReferenceStatus(const SharedBoard& board, std::int64_t nowNs) {
  BoardHeader& header = board.Header();
  const std::uint32_t control = LoadShared(board.CardRegisters()[0]);
  FollowRegisterZero(header, control, nowNs);
  const std::int64_t now = NotBeforeLastChange(header, nowNs);
  ReferenceStatus status;
  status.selected = SelectedReference(control);
  status.locked = (header.clockTimingKey & kTimingLockedBit) != 0;
  status.inputMissing = !status.locked && status.selected != kReferenceFreeRun;
  const std::int64_t window = std::min(now - header.clockChangedNs, kDriftWindowNs);
  status.driftWindowMs = static_cast<std::uint32_t>(window / 1'000'000);
  if (status.locked) return status;

  // Against the house interrupts of the same format.
  const FrameRate nominal = NominalRateOfKey(header.clockTimingKey);
  const std::int64_t boardLast =
      InterruptInstant(header.clockAnchorNs,
                       InterruptsIn(now - header.clockAnchorNs, header.clockRateNumerator,
                                    header.clockRateDenominator),
                       header.clockRateNumerator, header.clockRateDenominator);
  const std::int64_t houseLast = InterruptInstant(
      kHouseReferenceAnchorNs,
      InterruptsIn(boardLast - kHouseReferenceAnchorNs, nominal.numerator, nominal.denominator),
      nominal.numerator, nominal.denominator);
  const std::int64_t period = kNsPerSecond * nominal.denominator / nominal.numerator;
  std::int64_t phase = boardLast - houseLast;  // 0 to one period
  if (phase > period / 2) phase -= period;
  status.phaseNs = Clamp32(phase);
  // A fast crystal brings each interrupt earlier: the board gains on the house reference.
  status.driftNs = Clamp32(static_cast<std::int64_t>(Wide{window} * header.crystalOffsetPpb /
                                                     (kPpbScale + header.crystalOffsetPpb)));
  return status;
}

std::optional<std::uint32_t> ReferenceRegisterValue(const SharedBoard& board, std::uint32_t reg,
                                                    std::int64_t nowNs) {
  if (reg < kReferenceStatusRegister || reg > kReferenceDriftWindowRegister) return std::nullopt;
  const ReferenceStatus status = ReadReferenceStatus(board, nowNs);
  switch (reg) {
    case kReferenceStatusRegister:
      return status.selected | (status.locked ? kReferenceLockedBit : 0) |
             (status.inputMissing ? kReferenceInputMissingBit : 0);
    case kReferencePhaseRegister:
      return static_cast<std::uint32_t>(status.phaseNs);
    case kReferenceDriftRegister:
      return static_cast<std::uint32_t>(status.driftNs);
    default:
      return status.driftWindowMs;
  }
}

void Subscribe(const InterruptSubscription& subscription) {
  ClockThread::Instance().Add(subscription);
}

bool Unsubscribe(const InterruptSubscription& subscription) {
  return ClockThread::Instance().Remove(subscription);
}

void UnsubscribeConnection(std::uint64_t connection) {
  ClockThread::Instance().RemoveConnection(connection);
}

std::size_t SubscriptionCount() { return ClockThread::Instance().Count(); }

}  // namespace orvik::sim

// Vertical interrupt clock. There is no thread per board: the count is computed from the clock, and
// one thread per process wakes at the next interrupt of any subscribed board to signal its events.
#include "vertical_clock.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "board_catalogue.h"
#include "win/events.h"

namespace orvik::sim {

namespace {

constexpr std::uint32_t kStandard1080 = 0;
// The thread looks again at least this often, so that a change of frame rate is picked up.
constexpr std::int64_t kLongestSleepNs = 5'000'000;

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
        const std::int64_t period = VerticalPeriodNs(board);
        const std::int64_t intoInterval = (now - board.Header().clockEpochNs) % period;
        sleepNs = std::min(sleepNs, period - intoInterval + 1000);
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

std::int64_t VerticalPeriodNs(const SharedBoard& board) {
  const std::uint32_t control = LoadShared(board.CardRegisters()[0]);
  const std::uint32_t rateCode = (control & 0x7) | (((control >> 22) & 1) << 3);
  const std::uint32_t standard = (control >> 7) & 0x7;
  const bool progressive = ((control >> 15) & 1) != 0;
  FrameRate rate = FrameRateOfCode(rateCode);
  // 1080-line progressive at 50, 59.94 and 60 is the interlaced rate code with the progressive bit.
  if (standard == kStandard1080 && progressive) rate.numerator *= 2;
  return std::int64_t{1'000'000'000} * rate.denominator / rate.numerator;
}

std::uint64_t VerticalInterruptCount(const SharedBoard& board, std::int64_t nowNs) {
  BoardHeader& header = board.Header();
  const std::int64_t period = VerticalPeriodNs(board);
  if (header.clockPeriodNs != period) {
    if (header.clockPeriodNs > 0) {
      header.clockBaseCount +=
          static_cast<std::uint64_t>((nowNs - header.clockEpochNs) / header.clockPeriodNs);
      // Keep the phase of the new period at the re-basing moment.
      header.clockEpochNs = nowNs;
    }
    header.clockPeriodNs = period;
  }
  if (nowNs <= header.clockEpochNs) return header.clockBaseCount;
  return header.clockBaseCount + static_cast<std::uint64_t>((nowNs - header.clockEpochNs) / period);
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

/*
 * Worker threads claim play indices in order under one mutex, decode them outside it, and leave
 * each result in ready_ under its index; Next takes results out in that order and wakes the
 * workers to claim more. A worker claims only while claimed_ is below next_ plus depth_, so at
 * most depth_ frames are decoded or being decoded ahead of the player. A failed decode stops all
 * further claims, and once Next has handed that failure over, every later call returns null.
 */
#include "frames_ahead.h"

#include <algorithm>
#include <utility>

namespace orvik::host {

std::size_t DefaultReadAheadWorkers() {
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency gives 0 when it cannot tell; the clamp turns that into 2, and 16 cores
  // into 4.
  return std::clamp<std::size_t>(cores, 2, 4);
}

FramesAhead::FramesAhead(std::int64_t count, Order order, Decode decode, std::size_t depth,
                         std::size_t workers)
    : count_(count),
      order_(std::move(order)),
      decode_(std::move(decode)),
      depth_(depth == 0 ? 1 : depth) {
  const std::size_t threads = workers == 0 ? 1 : workers;
  workers_.reserve(threads);
  try {
    for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  } catch (...) {
    // The destructor does not run when the constructor throws, and destroying a joinable thread
    // terminates, so the threads already started are stopped and joined here.
    Stop();
    throw;
  }
}

FramesAhead::~FramesAhead() { Stop(); }

void FramesAhead::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

bool FramesAhead::RepeatsTheOneBefore(std::int64_t index) const {
  return index > 0 && order_(index) == order_(index - 1);
}

void FramesAhead::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] {
      return stop_ || failed_ || claimed_ >= count_ ||
             claimed_ < next_ + static_cast<std::int64_t>(depth_);
    });
    if (stop_ || failed_ || claimed_ >= count_) break;
    const std::int64_t index = claimed_++;
    // The player shows the image before it again: nothing to read.
    if (RepeatsTheOneBefore(index)) continue;
    const std::int64_t frame = order_(index);
    // The decode runs unlocked so that several workers decode at once and Next is not held up
    // meanwhile.
    lock.unlock();
    Decoded decoded;
    std::optional<hostsdk::Image> image = decode_(frame, decoded.error);
    if (image) decoded.image = std::make_shared<hostsdk::Image>(std::move(*image));
    lock.lock();
    if (!decoded.image) failed_ = true;
    ready_.emplace(index, std::move(decoded));
    changed_.notify_all();
  }
  ++workersDone_;
  changed_.notify_all();
}

hostsdk::Image* FramesAhead::Next(std::string& error) {
  std::unique_lock lock(mutex_);
  const std::int64_t index = next_;
  if (index >= count_ || gaveFailure_) {
    current_.reset();
    error = "the play has no more frames";
    return nullptr;
  }
  if (RepeatsTheOneBefore(index)) {
    ++next_;
    lock.unlock();
    changed_.notify_all();
    if (!current_) error = "the play has no more frames";
    // A repeated frame hands back the image already held, so it stays valid one more call.
    return current_.get();
  }
  // Also wakes once every worker has exited, for example after a failure, so that no wait lasts
  // for an index nobody will claim.
  changed_.wait(lock,
                [&] { return ready_.contains(index) || stop_ || workersDone_ == workers_.size(); });
  const auto found = ready_.find(index);
  if (found == ready_.end()) {
    current_.reset();
    error = "the play has no more frames";
    return nullptr;
  }
  Decoded next = std::move(found->second);
  ready_.erase(found);
  ++next_;
  lock.unlock();
  changed_.notify_all();
  current_ = std::move(next.image);
  if (!current_) {
    error = std::move(next.error);
    gaveFailure_ = true;
  }
  return current_.get();
}

std::size_t FramesAhead::Cached() const {
  const std::lock_guard lock(mutex_);
  return ready_.size();
}

}  // namespace orvik::host

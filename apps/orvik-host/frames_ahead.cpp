#include "frames_ahead.h"

#include <utility>

namespace orvik::host {

FramesAhead::FramesAhead(std::int64_t count, Order order, Decode decode, std::size_t depth)
    : depth_(depth == 0 ? 1 : depth),
      decoder_([this, count, order = std::move(order), decode = std::move(decode)] {
        Run(count, order, decode);
      }) {}

FramesAhead::~FramesAhead() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  decoder_.join();
}

void FramesAhead::Run(std::int64_t count, const Order& order, const Decode& decode) {
  std::shared_ptr<hostsdk::Image> previous;
  std::int64_t previousFrame = -1;
  for (std::int64_t i = 0; i < count; ++i) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || ready_.size() < depth_; });
      if (stop_) break;
    }
    const std::int64_t frame = order(i);
    Decoded decoded;
    if (previous && frame == previousFrame) {
      decoded.image = previous;
    } else {
      std::optional<hostsdk::Image> image = decode(frame, decoded.error);
      if (image) decoded.image = std::make_shared<hostsdk::Image>(std::move(*image));
    }
    const bool failed = !decoded.image;
    previous = decoded.image;
    previousFrame = frame;
    {
      const std::lock_guard lock(mutex_);
      ready_.push_back(std::move(decoded));
    }
    changed_.notify_all();
    if (failed) break;
  }
  {
    const std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

hostsdk::Image* FramesAhead::Next(std::string& error) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !ready_.empty() || finished_; });
  if (ready_.empty()) {
    current_.reset();
    error = "the play has no more frames";
    return nullptr;
  }
  Decoded next = std::move(ready_.front());
  ready_.pop_front();
  lock.unlock();
  changed_.notify_all();
  current_ = std::move(next.image);
  if (!current_) error = std::move(next.error);
  return current_.get();
}

}  // namespace orvik::host

// The image files of a play, decoded on a thread of their own a few frames ahead of the player,
// so that the player's thread spends its frame time sending, not decoding.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "hostsdk/image.h"

namespace orvik::host {

class FramesAhead {
 public:
  // Reads the image of frame number `frame`; nothing, with the reason in `error`, when it cannot.
  using Decode =
      std::function<std::optional<hostsdk::Image>(std::int64_t frame, std::string& error)>;
  // The frame number of the play's i-th frame.
  using Order = std::function<std::int64_t(std::int64_t index)>;

  // Starts decoding the `count` frames of the play in order, at most `depth` ahead of the player.
  // A frame equal to the one before it is not read again.
  FramesAhead(std::int64_t count, Order order, Decode decode, std::size_t depth = 3);
  // Stops the decoding thread, whatever it was doing.
  ~FramesAhead();
  FramesAhead(const FramesAhead&) = delete;
  FramesAhead& operator=(const FramesAhead&) = delete;

  // The next frame of the play, in order (waiting only while the decoder is behind); null with the
  // reason in `error` when it could not be read or the play has no more frames. The image stays
  // valid until the next call.
  hostsdk::Image* Next(std::string& error);

 private:
  struct Decoded {
    std::shared_ptr<hostsdk::Image> image;  // null when the frame could not be read
    std::string error;
  };

  void Run(std::int64_t count, const Order& order, const Decode& decode);

  std::size_t depth_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Decoded> ready_;
  bool stop_ = false;
  bool finished_ = false;
  std::shared_ptr<hostsdk::Image> current_;
  std::thread decoder_;
};

}  // namespace orvik::host

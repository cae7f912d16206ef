// The image files of a play, decoded by worker threads ahead of the player into a bounded cache,
// so that the player's thread spends its frame time sending, not decoding, and a sequence whose
// frames take longer than a frame period to decode still keeps up when several decode at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hostsdk/image.h"

namespace orvik::host {

// The read-ahead's workers on this machine: decoding a picture file is most of a frame's work on
// the host side, so two at least, even on two cores; more than four only fight the player and the
// engine for the cores and fill memory.
std::size_t DefaultReadAheadWorkers();

class FramesAhead {
 public:
  // Reads the image of frame number `frame`; nothing, with the reason in `error`, when it cannot.
  // Called on several threads at once when there are several workers.
  using Decode =
      std::function<std::optional<hostsdk::Image>(std::int64_t frame, std::string& error)>;
  // The frame number of the play's i-th frame.
  using Order = std::function<std::int64_t(std::int64_t index)>;

  // Starts decoding the `count` frames of the play in order on `workers` threads, never more than
  // `depth` frames ahead of the player (decoded or being decoded). A frame equal to the one before
  // it is not read again.
  FramesAhead(std::int64_t count, Order order, Decode decode, std::size_t depth = 3,
              std::size_t workers = 1);
  // Stops the workers, whatever they were doing (a decode under way is finished, not used).
  ~FramesAhead();
  FramesAhead(const FramesAhead&) = delete;
  FramesAhead& operator=(const FramesAhead&) = delete;

  // The next frame of the play, in order (waiting only while the workers are behind); null with
  // the reason in `error` when it could not be read or the play has no more frames. The image
  // stays valid until the next call. Nothing after a frame that could not be read is given.
  hostsdk::Image* Next(std::string& error);

  // Frames decoded and waiting for the player, and the most the cache holds.
  std::size_t Cached() const;
  std::size_t Capacity() const { return depth_; }

 private:
  struct Decoded {
    std::shared_ptr<hostsdk::Image> image;  // null when the frame could not be read
    std::string error;
  };

  void Work();
  void Stop();
  // Whether the play's i-th frame is the frame before it again (so it is not read).
  bool RepeatsTheOneBefore(std::int64_t index) const;

  const std::int64_t count_;
  const Order order_;
  const Decode decode_;
  const std::size_t depth_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::int64_t, Decoded> ready_;  // by the play's index
  std::int64_t next_ = 0;                  // the index the player takes next
  std::int64_t claimed_ = 0;               // every index below it is taken by a worker
  bool failed_ = false;                    // a frame could not be read: nothing more is claimed
  bool stop_ = false;
  bool gaveFailure_ = false;  // the player was told a frame could not be read
  std::size_t workersDone_ = 0;
  std::shared_ptr<hostsdk::Image> current_;
  std::vector<std::thread> workers_;
};

}  // namespace orvik::host

// One frame's packets on the network, paced: each field's packets are spread evenly over its share
// of the frame interval in small batches, so that a receiver's socket never meets a whole frame
// at once (ST 2110-21's wide sender, TPW). Packets are written straight from the picture's planes
// into a batch's buffers just before the batch is due.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rfc4175_packer.h"
#include "rtp_clock.h"
#include "udp_sender.h"

namespace orvik::ipstream {

// The share of a field's interval its packets are spread over: the rest is room for the next
// frame's reading and a late wake-up.
inline constexpr double kSpreadShare = 0.8;

struct SentCounts {
  std::uint64_t packets = 0;
  std::uint64_t bytes = 0;  // RTP packets, IP and UDP headers not counted
};

class PacedFrameSender {
 public:
  PacedFrameSender(std::uint8_t payloadType, std::uint32_t ssrc);

  // Sends frame `frameNumber` of the clock (its fields at clock.Timestamp(frameNumber, field)),
  // field f from start + f x interval / fields, over kSpreadShare of that; `interval` zero sends
  // every packet at once. False, with the reason, when the socket refuses a packet.
  bool SendFrame(UdpSender& sender, const Rfc4175Packer& packer, const PictureView& picture,
                 const RtpClock& clock, std::uint64_t frameNumber,
                 std::chrono::steady_clock::time_point start, std::chrono::nanoseconds interval,
                 SentCounts& counts, std::string& failure);

  // The next packet's extended sequence number.
  std::uint32_t NextSequence() const noexcept { return sequence_; }

 private:
  std::uint8_t payloadType_;
  std::uint32_t ssrc_;
  std::uint32_t sequence_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::vector<std::span<const std::uint8_t>> batch_;
};

}  // namespace orvik::ipstream

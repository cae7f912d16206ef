/*
 * Sends one picture as RTP packets, field after field, in batches of packets spread over part of
 * each field's interval. The packet buffer and batch list are reused between calls, and the
 * sequence number carries on from frame to frame.
 */
#include "paced_frame_sender.h"

#include <algorithm>
#include <thread>

namespace orvik::ipstream {
namespace {

// About what one segmented send carries, so that a batch is one call to the system.
constexpr std::size_t kBatchBytes = 60'000;
constexpr std::size_t kMaxBatchPackets = 64;

}  // namespace

PacedFrameSender::PacedFrameSender(std::uint8_t payloadType, std::uint32_t ssrc)
    : payloadType_(payloadType), ssrc_(ssrc) {}

bool PacedFrameSender::SendFrame(UdpSender& sender, const Rfc4175Packer& packer,
                                 const PictureView& picture, const RtpClock& clock,
                                 std::uint64_t frameNumber,
                                 std::chrono::steady_clock::time_point start,
                                 std::chrono::nanoseconds interval, SentCounts& counts,
                                 std::string& failure) {
  const std::size_t slot = packer.MaxPacketBytes();
  // Example: a 1,500-byte slot gives 60,000 / 1,500 = 40 packets per batch. Slots above 60,000
  // bytes still get one packet, and small slots are capped at 64.
  const std::size_t batchPackets = std::clamp<std::size_t>(kBatchBytes / slot, 1, kMaxBatchPackets);
  if (buffer_.size() < batchPackets * slot) buffer_.resize(batchPackets * slot);
  const std::uint32_t fields = packer.Fields();
  const std::uint32_t perField = packer.PacketsPerField();
  // A ceiling division: 100 packets per field at 40 per batch gives 3 batches of 40, 40 and 20.
  const std::size_t batches = (perField + batchPackets - 1) / batchPackets;
  const auto fieldInterval = interval / fields;
  const auto spread =
      std::chrono::duration_cast<std::chrono::nanoseconds>(fieldInterval * kSpreadShare);

  RtpFields rtp;
  rtp.payloadType = payloadType_;
  rtp.ssrc = ssrc_;
  for (std::uint32_t field = 0; field < fields; ++field) {
    rtp.timestamp = clock.Timestamp(frameNumber, field);
    const auto fieldStart = start + fieldInterval * field;
    for (std::size_t b = 0; b < batches; ++b) {
      const std::uint32_t first = static_cast<std::uint32_t>(b * batchPackets);
      const std::uint32_t count =
          static_cast<std::uint32_t>(std::min<std::size_t>(batchPackets, perField - first));
      batch_.clear();
      for (std::uint32_t i = 0; i < count; ++i) {
        rtp.sequence = sequence_++;
        const std::span<std::uint8_t> out(buffer_.data() + std::size_t{i} * slot, slot);
        const std::size_t size = packer.WritePacket(picture, rtp, field, first + i, out);
        batch_.emplace_back(out.data(), size);
        counts.bytes += size;
      }
      if (interval.count() > 0) {
        // Batch b waits until fieldStart plus b/batches of the spread, so batch 0 goes at the
        // field's start. A zero interval sends without waiting.
        std::this_thread::sleep_until(fieldStart + spread * static_cast<std::int64_t>(b) /
                                                       static_cast<std::int64_t>(batches));
      }
      if (!sender.Send(batch_, failure)) return false;
      // Packets are counted only after the send succeeds.
      counts.packets += count;
    }
  }
  return true;
}

}  // namespace orvik::ipstream

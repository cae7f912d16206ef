// A picture as RFC 4175 RTP packets, as ST 2110-20 sends it: every packet carries one run of
// pixel groups of one sample row behind the RTP header, the high half of the extended sequence
// number and the row's header (length, field bit, line number, continuation, offset). Each row is
// cut into equal runs, so that the packets of a field are all of one size: a sender can hand the
// network stack many at once. The marker bit is set on the last packet of each frame, or of each
// field when the picture goes as fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "stream_format.h"

namespace orvik::ipstream {

// IPv4 and UDP headers: an MTU counts them, the payload does not.
inline constexpr std::uint32_t kIpUdpHeaderBytes = 28;
inline constexpr std::uint32_t kRtpHeaderBytes = 12;
inline constexpr std::uint32_t kExtendedSequenceBytes = 2;
inline constexpr std::uint32_t kRowHeaderBytes = 6;
inline constexpr std::uint32_t kPacketHeaderBytes =
    kRtpHeaderBytes + kExtendedSequenceBytes + kRowHeaderBytes;
inline constexpr std::uint32_t kDefaultMtu = 1500;

// What the RTP header of a packet carries besides what the packer knows.
struct RtpFields {
  std::uint8_t payloadType = 96;
  std::uint32_t ssrc = 0;
  std::uint32_t timestamp = 0;
  // RFC 4175's extended sequence number: the low 16 bits go in the RTP header.
  std::uint32_t sequence = 0;
};

// Where one packet's pixels lie: field `field`, line `line` of that field (picture row `row`),
// from pixel `pixelOffset`, `bytes` of pixel groups.
struct PacketRun {
  std::uint32_t field = 0;
  std::uint32_t line = 0;
  std::uint32_t row = 0;
  std::uint32_t pixelOffset = 0;
  std::uint32_t bytes = 0;
  bool marker = false;
};

class Rfc4175Packer {
 public:
  // Empty, with the reason, when the format cannot be sent within the MTU (or at all).
  static std::optional<Rfc4175Packer> Make(const StreamFormat& format, std::uint32_t mtu,
                                           std::string& failure);

  const StreamFormat& Format() const noexcept { return format_; }
  std::uint32_t Fields() const noexcept { return format_.FieldsPerFrame(); }
  std::uint32_t LinesPerField() const noexcept { return format_.height / Fields(); }
  std::uint32_t PacketsPerRow() const noexcept { return packetsPerRow_; }
  std::uint32_t PacketsPerField() const noexcept { return LinesPerField() * packetsPerRow_; }
  std::uint32_t PacketsPerFrame() const noexcept { return PacketsPerField() * Fields(); }
  // The largest packet, headers included (IP and UDP not).
  std::uint32_t MaxPacketBytes() const noexcept { return kPacketHeaderBytes + runBytes_; }
  // The bytes of every frame's packets (headers included, IP and UDP not).
  std::uint64_t FrameBytes() const noexcept;

  // Packet `index` (0 to PacketsPerField() - 1) of field `field`.
  PacketRun Run(std::uint32_t field, std::uint32_t index) const noexcept;
  // Writes that packet into `out` (at least MaxPacketBytes()) and answers its size.
  std::size_t WritePacket(const PictureView& picture, const RtpFields& rtp, std::uint32_t field,
                          std::uint32_t index, std::span<std::uint8_t> out) const noexcept;

 private:
  explicit Rfc4175Packer(const StreamFormat& format) : format_(format) {}
  StreamFormat format_;
  PixelGroup group_{};
  std::uint32_t packetsPerRow_ = 0;
  // Pixel groups of every run but maybe a row's last.
  std::uint32_t groupsPerRun_ = 0;
  std::uint32_t runBytes_ = 0;
  std::uint32_t rowGroups_ = 0;
};

}  // namespace orvik::ipstream

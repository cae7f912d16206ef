// A receiver of RFC 4175 (ST 2110-20) video written in the tests from the standards' packing, so
// that what a sender puts on the wire is read back by a second reading of the same rules: the RTP
// header (RFC 3550), the extended sequence number, the sample-row headers and the pixel groups,
// 10-bit samples most significant bit first. Frames are put together from their packets; a frame
// counts as received only when every sample of it arrived.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvik::test {

enum class WireSampling { YCbCr422, Rgb444, YCbCr444 };

struct WireLayout {
  WireSampling sampling = WireSampling::YCbCr422;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool interlaced = false;
  // The first field (field bit 0) holds the picture's second row, as 525-line video does.
  bool bottomFieldFirst = false;
  std::uint32_t ChromaWidth() const {
    return sampling == WireSampling::YCbCr422 ? width / 2 : width;
  }
  std::uint32_t GroupBytes() const { return sampling == WireSampling::YCbCr422 ? 5 : 15; }
  std::uint32_t GroupPixels() const { return sampling == WireSampling::YCbCr422 ? 2 : 4; }
  std::size_t FrameBytes() const {
    return std::size_t{width} / GroupPixels() * GroupBytes() * height;
  }
};

// Three planes as `capture --raw` lays them out: Y (or R), then Cb (or G), then Cr (or B).
using WirePlanes = std::array<std::vector<std::uint16_t>, 3>;

struct RtpHeader {
  bool marker = false;
  std::uint8_t payloadType = 0;
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t ssrc = 0;
};

class Rfc4175Assembler {
 public:
  explicit Rfc4175Assembler(const WireLayout& layout) : layout_(layout) { Reset(); }

  // One datagram. True when it completed a frame with every sample (then in Frames()).
  bool Feed(std::span<const std::uint8_t> datagram) {
    ++datagrams_;
    largestDatagram_ = std::max(largestDatagram_, datagram.size());
    if (datagram.size() < 20 || (datagram[0] >> 6) != 2) {
      ++malformed_;
      return false;
    }
    RtpHeader rtp;
    rtp.marker = (datagram[1] & 0x80) != 0;
    rtp.payloadType = datagram[1] & 0x7F;
    rtp.sequence = static_cast<std::uint16_t>(datagram[2] << 8 | datagram[3]);
    rtp.timestamp = Big32(datagram.data() + 4);
    rtp.ssrc = Big32(datagram.data() + 8);
    if (payloadType_ && *payloadType_ != rtp.payloadType) ++payloadTypeChanges_;
    payloadType_ = rtp.payloadType;
    const std::uint32_t extended =
        static_cast<std::uint32_t>(datagram[12] << 8 | datagram[13]) << 16 | rtp.sequence;
    if (lastSequence_ && extended != *lastSequence_ + 1) ++sequenceGaps_;
    lastSequence_ = extended;

    // The row headers, up to the one without the continuation bit.
    struct Row {
      std::uint32_t length, line, offset;
      bool field;
    };
    std::vector<Row> rows;
    std::size_t at = 14;
    for (bool more = true; more;) {
      if (at + 6 > datagram.size()) {
        ++malformed_;
        return false;
      }
      const std::uint8_t* h = datagram.data() + at;
      rows.push_back({static_cast<std::uint32_t>(h[0] << 8 | h[1]),
                      static_cast<std::uint32_t>((h[2] & 0x7F) << 8 | h[3]),
                      static_cast<std::uint32_t>((h[4] & 0x7F) << 8 | h[5]), (h[2] & 0x80) != 0});
      more = (h[4] & 0x80) != 0;
      at += 6;
    }
    const bool field = rows.front().field;
    // A new frame: another timestamp of a progressive picture, the first field of an interlaced.
    if (!frameTimestamp_ || (layout_.interlaced ? (!field && rtp.timestamp != *frameTimestamp_ &&
                                                   rtp.timestamp != secondFieldTimestamp_)
                                                : rtp.timestamp != *frameTimestamp_)) {
      Reset();
      frameTimestamp_ = rtp.timestamp;
    }
    if (layout_.interlaced && field) secondFieldTimestamp_ = rtp.timestamp;
    for (const Row& row : rows) {
      if (at + row.length > datagram.size() || row.length % layout_.GroupBytes() != 0) {
        ++malformed_;
        return false;
      }
      const std::uint32_t pictureRow =
          layout_.interlaced ? 2 * row.line + ((row.field != layout_.bottomFieldFirst) ? 1 : 0)
                             : row.line;
      if (pictureRow >= layout_.height ||
          row.offset + row.length / layout_.GroupBytes() * layout_.GroupPixels() > layout_.width) {
        ++malformed_;
        return false;
      }
      Unpack(datagram.subspan(at, row.length), pictureRow, row.offset);
      covered_ += row.length;
      at += row.length;
    }
    if (!rtp.marker) return false;
    ++markers_;
    if (layout_.interlaced && !field) return false;  // the first field's end
    const bool whole = covered_ == layout_.FrameBytes();
    if (whole) {
      frames_.push_back(picture_);
      timestamps_.push_back(*frameTimestamp_);
    }
    frameTimestamp_.reset();
    return whole;
  }

  const std::vector<WirePlanes>& Frames() const { return frames_; }
  const std::vector<std::uint32_t>& Timestamps() const { return timestamps_; }
  std::size_t Datagrams() const { return datagrams_; }
  std::size_t LargestDatagram() const { return largestDatagram_; }
  std::size_t Malformed() const { return malformed_; }
  std::size_t Markers() const { return markers_; }
  std::size_t SequenceGaps() const { return sequenceGaps_; }
  // The payload type of the last packet, and how often it differed from the one before.
  std::optional<std::uint8_t> PayloadType() const { return payloadType_; }
  std::size_t PayloadTypeChanges() const { return payloadTypeChanges_; }

 private:
  static std::uint32_t Big32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  }

  void Reset() {
    const std::size_t luma = std::size_t{layout_.width} * layout_.height;
    const std::size_t chroma = std::size_t{layout_.ChromaWidth()} * layout_.height;
    picture_ = {std::vector<std::uint16_t>(luma), std::vector<std::uint16_t>(chroma),
                std::vector<std::uint16_t>(chroma)};
    covered_ = 0;
  }

  // The pixel groups of one run of a row, from pixel `offset`.
  void Unpack(std::span<const std::uint8_t> bytes, std::uint32_t row, std::uint32_t offset) {
    std::vector<std::uint16_t> samples;
    std::uint32_t bits = 0;
    int held = 0;
    for (const std::uint8_t byte : bytes) {
      bits = bits << 8 | byte;
      held += 8;
      if (held >= 10) {
        held -= 10;
        samples.push_back(static_cast<std::uint16_t>((bits >> held) & 0x3FF));
      }
    }
    const std::size_t w = layout_.width;
    const std::size_t cw = layout_.ChromaWidth();
    if (layout_.sampling == WireSampling::YCbCr422) {
      for (std::size_t g = 0; g + 3 < samples.size(); g += 4) {
        const std::size_t x = offset + g / 2;  // even pixel of the group
        picture_[1][row * cw + x / 2] = samples[g];
        picture_[0][row * w + x] = samples[g + 1];
        picture_[2][row * cw + x / 2] = samples[g + 2];
        picture_[0][row * w + x + 1] = samples[g + 3];
      }
      return;
    }
    // R, G, B or Cb, Y, Cr a pixel.
    const std::array<int, 3> plane =
        layout_.sampling == WireSampling::Rgb444 ? std::array{0, 1, 2} : std::array{1, 0, 2};
    for (std::size_t s = 0; s + 2 < samples.size(); s += 3) {
      const std::size_t x = offset + s / 3;
      for (int c = 0; c < 3; ++c) picture_[plane[c]][row * w + x] = samples[s + c];
    }
  }

  WireLayout layout_;
  WirePlanes picture_;
  std::size_t covered_ = 0;
  std::optional<std::uint32_t> frameTimestamp_;
  std::uint32_t secondFieldTimestamp_ = 0;
  std::vector<WirePlanes> frames_;
  std::vector<std::uint32_t> timestamps_;
  std::size_t datagrams_ = 0;
  std::size_t largestDatagram_ = 0;
  std::size_t malformed_ = 0;
  std::size_t markers_ = 0;
  std::size_t sequenceGaps_ = 0;
  std::optional<std::uint32_t> lastSequence_;
  std::optional<std::uint8_t> payloadType_;
  std::size_t payloadTypeChanges_ = 0;
};

// A UDP socket on 127.0.0.1 with as large a receive buffer as the system gives.
class LoopbackReceiver {
 public:
  explicit LoopbackReceiver(std::uint16_t port) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int size = 64 << 20;
    // Beyond the system's limit where the test may; else as far as the limit goes.
    if (::setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
      ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    timeval wait{0, 200'000};
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~LoopbackReceiver() {
    if (socket_ >= 0) ::close(socket_);
  }
  LoopbackReceiver(const LoopbackReceiver&) = delete;
  LoopbackReceiver& operator=(const LoopbackReceiver&) = delete;
  bool Bound() const { return bound_; }

  // Feeds `assembler` until it holds `frames` whole frames or `deadline` passes.
  void ReceiveFrames(Rfc4175Assembler& assembler, std::size_t frames,
                     std::chrono::steady_clock::time_point deadline) {
    std::vector<std::uint8_t> datagram(65536);
    while (assembler.Frames().size() < frames && std::chrono::steady_clock::now() < deadline) {
      const ssize_t got = ::recv(socket_, datagram.data(), datagram.size(), 0);
      if (got > 0) assembler.Feed(std::span(datagram.data(), static_cast<std::size_t>(got)));
    }
  }

 private:
  int socket_ = -1;
  bool bound_ = false;
};

}  // namespace orvik::test

/*
 * Turns a picture's planes into RFC 4175 packets. Make checks the format against the 15-bit line
 * and offset fields and against the MTU, then fixes how many equal runs each row is cut into. Run
 * maps a field and a packet index to a picture row, a field line, a pixel offset and a length.
 * WritePacket uses Run to write the 20-byte header, then packs that run's samples with the routine
 * for the sampling. Once Make has succeeded the packer changes no state, so packets may be written
 * in any order.
 */
#include "rfc4175_packer.h"

#include <bit>
#include <cstring>

namespace orvik::ipstream {
namespace {

// RFC 4175's line number and offset are 15 bits wide.
constexpr std::uint32_t kMaxLineOrOffset = 0x7FFF;
// Only the low 10 bits of each code value are kept, so a value above 1023 cannot spill into a
// neighbouring sample's bits.
constexpr std::uint32_t kSampleMask = 0x3FF;

// Network byte order: high byte first. Only the low 16 bits of `value` are written.
void PutBig16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}

void PutBig32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// Four 10-bit samples, most significant bit first, in five bytes.
inline void PutFourSamples(std::uint8_t* at, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                           std::uint32_t d) noexcept {
  // Sample a takes bits 39..30 and d takes bits 9..0, and the 40 bits go out top byte first.
  // Example: a = 0x3FF and the rest 0 gives FF C0 00 00 00.
  const std::uint64_t bits = std::uint64_t{a & kSampleMask} << 30 |
                             std::uint64_t{b & kSampleMask} << 20 |
                             std::uint64_t{c & kSampleMask} << 10 | (d & kSampleMask);
  at[0] = static_cast<std::uint8_t>(bits >> 32);
  at[1] = static_cast<std::uint8_t>(bits >> 24);
  at[2] = static_cast<std::uint8_t>(bits >> 16);
  at[3] = static_cast<std::uint8_t>(bits >> 8);
  at[4] = static_cast<std::uint8_t>(bits);
}

// The same as one 8-byte store: the three bytes beyond the five are overwritten by the next
// samples, so it serves every group of a run but the last.
inline void PutFourSamplesWide(std::uint8_t* at, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                               std::uint32_t d) noexcept {
  // The same 40 bits sit at the top of 64 (a in bits 63..54), so the first five stored bytes match
  // PutFourSamples and the last three are zero. It needs eight writable bytes at `at`.
  std::uint64_t bits = std::uint64_t{a & kSampleMask} << 54 | std::uint64_t{b & kSampleMask} << 44 |
                       std::uint64_t{c & kSampleMask} << 34 | std::uint64_t{d & kSampleMask} << 24;
  // The swap makes the native store put the most significant byte first.
  if constexpr (std::endian::native == std::endian::little) bits = __builtin_bswap64(bits);
  std::memcpy(at, &bits, sizeof bits);
}

// 4:2:2: each group Cb, Y0, Cr, Y1.
void PackYCbCr422(const PictureView& picture, std::uint32_t row, std::uint32_t pixel,
                  std::uint32_t groups, std::uint8_t* out) noexcept {
  // `y` points at the run's first pixel. Chroma is indexed by pixel / 2 because planes 1 and 2
  // hold one sample for every two pixels. Runs start on group boundaries, so `pixel` is even.
  const std::uint16_t* y = picture.planes[0].data() + std::size_t{row} * picture.width + pixel;
  const std::size_t chromaAt = std::size_t{row} * picture.chromaWidth + pixel / 2;
  const std::uint16_t* cb = picture.planes[1].data() + chromaAt;
  const std::uint16_t* cr = picture.planes[2].data() + chromaAt;
  // Without this, the store after the loop would write one group even when none was asked for.
  if (groups == 0) return;
  std::uint32_t g = 0;
  // Each group but the last uses the 8-byte store, and the next group overwrites its three spare
  // bytes. The last uses the 5-byte store, so nothing past the run is written. Example: with 3
  // groups, wide stores at out and out+5 reach out+12, and the final store fills out+10 to out+14.
  for (; g + 1 < groups; ++g, out += 5)
    PutFourSamplesWide(out, cb[g], y[2 * g], cr[g], y[2 * g + 1]);
  PutFourSamples(out, cb[g], y[2 * g], cr[g], y[2 * g + 1]);
}

// 4:4:4: each pixel its three samples in the order the sampling names them (R, G, B; Cb, Y, Cr),
// four pixels a group.
void Pack444(const std::uint16_t* first, const std::uint16_t* second, const std::uint16_t* third,
             std::uint32_t groups, std::uint8_t* out) noexcept {
  // Each group is 4 pixels, or 12 samples, in 15 bytes: three 5-byte quads that take the samples
  // pixel by pixel.
  for (std::uint32_t g = 0; g < groups; ++g, out += 15) {
    const std::size_t p = std::size_t{g} * 4;
    PutFourSamplesWide(out, first[p], second[p], third[p], first[p + 1]);
    PutFourSamplesWide(out + 5, second[p + 1], third[p + 1], first[p + 2], second[p + 2]);
    // The group's last quad uses the 5-byte store, so no group writes past its own 15 bytes. The
    // earlier wide store at out+5 ends at out+12, inside the group.
    PutFourSamples(out + 10, third[p + 2], first[p + 3], second[p + 3], third[p + 3]);
  }
}

}  // namespace

// Checks the format in order (whole groups, even rows when interlaced, 15-bit sizes, MTU), then
// derives the row cut. The first failed check sets `failure` and leaves the result empty.
std::optional<Rfc4175Packer> Rfc4175Packer::Make(const StreamFormat& format, std::uint32_t mtu,
                                                 std::string& failure) {
  Rfc4175Packer packer(format);
  packer.group_ = PixelGroupOf(format.sampling);
  if (format.width == 0 || format.height == 0 || format.width % packer.group_.pixels != 0) {
    failure = "a picture " + std::to_string(format.width) + " pixels wide is no whole number of " +
              std::to_string(packer.group_.pixels) + "-pixel groups";
    return std::nullopt;
  }
  if (format.Interlaced() && format.height % 2 != 0) {
    failure =
        "an interlaced picture needs an even number of rows, not " + std::to_string(format.height);
    return std::nullopt;
  }
  // Both limits are checked so that line numbers stay below the field bit and offsets stay below
  // the continuation bit in WritePacket.
  if (format.height > kMaxLineOrOffset || format.width > kMaxLineOrOffset) {
    failure = "RFC 4175 numbers lines and pixels in 15 bits; the picture is larger";
    return std::nullopt;
  }
  const std::uint32_t headers = kIpUdpHeaderBytes + kPacketHeaderBytes;
  // The IP, UDP and packet headers (28 + 20 = 48 bytes) plus one pixel group must fit.
  if (mtu < headers + packer.group_.bytes) {
    failure = "an MTU of " + std::to_string(mtu) +
              " bytes holds no pixel group: it takes at least " +
              std::to_string(headers + packer.group_.bytes);
    return std::nullopt;
  }
  // Example at MTU 1500 with 1920-wide 4:2:2: (1500 - 48) / 5 = 290 groups fit, the row has 960
  // groups, so there are ceil(960 / 290) = 4 packets of ceil(960 / 4) = 240 groups, or 1200 bytes
  // each.
  const std::uint32_t groupsFit = (mtu - headers) / packer.group_.bytes;
  packer.rowGroups_ = format.width / packer.group_.pixels;
  packer.packetsPerRow_ = (packer.rowGroups_ + groupsFit - 1) / groupsFit;
  // The row is spread evenly over the fewest packets that hold it, rather than filling each packet
  // to the MTU. Only a row's last run can then come out shorter.
  packer.groupsPerRun_ = (packer.rowGroups_ + packer.packetsPerRow_ - 1) / packer.packetsPerRow_;
  packer.runBytes_ = packer.groupsPerRun_ * packer.group_.bytes;
  return packer;
}

// Every packet has one header, and every picture row's groups are counted once. This holds because
// PacketsPerFrame equals height × packets per row across both fields.
std::uint64_t Rfc4175Packer::FrameBytes() const noexcept {
  return std::uint64_t{PacketsPerFrame()} * kPacketHeaderBytes +
         std::uint64_t{rowGroups_} * group_.bytes * format_.height;
}

PacketRun Rfc4175Packer::Run(std::uint32_t field, std::uint32_t index) const noexcept {
  PacketRun run;
  run.field = field;
  // Packets go through the field line by line: the quotient is the field line and the remainder is
  // the piece within it.
  run.line = index / packetsPerRow_;
  const std::uint32_t piece = index % packetsPerRow_;
  switch (format_.scan) {
    case ScanMode::Progressive:
      run.row = run.line;
      break;
    case ScanMode::TopFieldFirst:
      run.row = 2 * run.line + field;
      break;
    case ScanMode::BottomFieldFirst:
      run.row = 2 * run.line + (1 - field);
      break;
  }
  const std::uint32_t firstGroup = piece * groupsPerRun_;
  // Only the last piece may be short. Example: 10 groups in 3 packets gives runs of 4, 4 and 2
  // groups.
  const std::uint32_t groups =
      firstGroup + groupsPerRun_ <= rowGroups_ ? groupsPerRun_ : rowGroups_ - firstGroup;
  run.pixelOffset = firstGroup * group_.pixels;
  run.bytes = groups * group_.bytes;
  // Interlaced formats mark the last packet of each field. Progressive formats have one field, so
  // the test reduces to the frame's last packet.
  run.marker = index + 1 == PacketsPerField() && (format_.Interlaced() || field + 1 == Fields());
  return run;
}

// Answers 0 and writes nothing when `out` cannot hold the packet. Otherwise it writes the 12-byte
// RTP header, the 2 high sequence bytes and the 6-byte row header, then the pixel groups.
std::size_t Rfc4175Packer::WritePacket(const PictureView& picture, const RtpFields& rtp,
                                       std::uint32_t field, std::uint32_t index,
                                       std::span<std::uint8_t> out) const noexcept {
  const PacketRun run = Run(field, index);
  const std::size_t size = kPacketHeaderBytes + run.bytes;
  if (out.size() < size) return 0;
  std::uint8_t* at = out.data();
  // RTP version 2, no padding, extension or contributing sources.
  at[0] = 0x80;
  // The marker is the top bit of byte 1, and the payload type is cut to its 7 bits.
  at[1] = static_cast<std::uint8_t>((run.marker ? 0x80 : 0) | (rtp.payloadType & 0x7F));
  // The low 16 bits of the extended sequence number go here; the high 16 go at byte 12.
  PutBig16(at + 2, rtp.sequence & 0xFFFF);
  PutBig32(at + 4, rtp.timestamp);
  PutBig32(at + 8, rtp.ssrc);
  PutBig16(at + 12, rtp.sequence >> 16);
  PutBig16(at + 14, run.bytes);
  // The field bit is the top bit of the line word. Make keeps the line below 0x8000, so the two
  // cannot overlap.
  PutBig16(at + 16, (run.field != 0 ? 0x8000u : 0u) | run.line);
  // The continuation bit stays clear: no second row follows in the packet.
  PutBig16(at + 18, run.pixelOffset);
  std::uint8_t* pixels = at + kPacketHeaderBytes;
  const std::uint32_t groups = run.bytes / group_.bytes;
  // Every 4:4:4 plane is `width` samples a row, so one index serves all three planes.
  const std::size_t at444 = std::size_t{run.row} * picture.width + run.pixelOffset;
  switch (format_.sampling) {
    case StreamSampling::YCbCr422:
      PackYCbCr422(picture, run.row, run.pixelOffset, groups, pixels);
      break;
    case StreamSampling::YCbCr444:
      // The picture stores Y, Cb, Cr, but the wire order is Cb, Y, Cr, so planes go in the order
      // 1, 0, 2. RGB goes in the stored order.
      Pack444(picture.planes[1].data() + at444, picture.planes[0].data() + at444,
              picture.planes[2].data() + at444, groups, pixels);
      break;
    case StreamSampling::Rgb444:
      Pack444(picture.planes[0].data() + at444, picture.planes[1].data() + at444,
              picture.planes[2].data() + at444, groups, pixels);
      break;
  }
  return size;
}

}  // namespace orvik::ipstream

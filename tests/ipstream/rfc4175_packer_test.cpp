// The packer's packets taken apart by the tests' own RFC 4175 receiver: every sample of every
// sampling and scan comes back where it was, within the MTU, with the marker on each frame's (or
// field's) last packet and the extended sequence number counting up across fields and frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ipstream/paced_frame_sender.h"
#include "ipstream/rfc4175_packer.h"
#include "ipstream/rtp_clock.h"
#include "ipstream/udp_sender.h"
#include "rfc4175_test_reader.h"

namespace {

using orvik::ipstream::PictureView;
using orvik::ipstream::Rfc4175Packer;
using orvik::ipstream::ScanMode;
using orvik::ipstream::StreamFormat;
using orvik::ipstream::StreamSampling;
using orvik::test::Rfc4175Assembler;
using orvik::test::WireLayout;
using orvik::test::WirePlanes;
using orvik::test::WireSampling;

// One packing scenario: the picture's sampling, size and scan, and the MTU the packets must fit,
// IP and UDP headers included.
struct PackingCase {
  const char* name;
  StreamSampling sampling;
  std::uint32_t width;
  std::uint32_t height;
  ScanMode scan;
  std::uint32_t mtu;
};

// The cases cover all three samplings, both field orders and progressive scan. The 576-byte MTU
// forces more, smaller packets per row, and 9000 allows jumbo packets.
constexpr PackingCase kCases[] = {
    {"1080p 4:2:2", StreamSampling::YCbCr422, 1920, 1080, ScanMode::Progressive, 1500},
    {"1080p RGB dual link", StreamSampling::Rgb444, 1920, 1080, ScanMode::Progressive, 1500},
    {"1080i 4:2:2 top field first", StreamSampling::YCbCr422, 1920, 1080, ScanMode::TopFieldFirst,
     1500},
    {"525 4:2:2 bottom field first", StreamSampling::YCbCr422, 720, 486, ScanMode::BottomFieldFirst,
     1500},
    {"525 YCbCr 4:4:4 small MTU", StreamSampling::YCbCr444, 720, 486, ScanMode::BottomFieldFirst,
     576},
    {"720p 4:2:2 jumbo frames", StreamSampling::YCbCr422, 1280, 720, ScanMode::Progressive, 9000},
};

// Maps the packer's format onto the test reader's own types, so the check does not rest on the
// packer's enums.
WireLayout LayoutOf(const PackingCase& c) {
  WireLayout layout;
  layout.sampling = c.sampling == StreamSampling::YCbCr422 ? WireSampling::YCbCr422
                    : c.sampling == StreamSampling::Rgb444 ? WireSampling::Rgb444
                                                           : WireSampling::YCbCr444;
  layout.width = c.width;
  layout.height = c.height;
  layout.interlaced = c.scan != ScanMode::Progressive;
  layout.bottomFieldFirst = c.scan == ScanMode::BottomFieldFirst;
  return layout;
}

// Each case is sent at 30000/1001 frames a second.
StreamFormat FormatOf(const PackingCase& c) {
  StreamFormat format;
  format.sampling = c.sampling;
  format.width = c.width;
  format.height = c.height;
  format.scan = c.scan;
  format.rateNumerator = 30000;
  format.rateDenominator = 1001;
  return format;
}

// Every 10-bit code, in no order a packer could get right by accident.
WirePlanes RandomPlanes(const WireLayout& layout, std::uint32_t seed) {
  // A fixed seed makes each frame repeatable. The 0x3FF mask keeps each sample to a 10-bit code.
  std::mt19937 random(seed);
  WirePlanes planes;
  const std::size_t luma = std::size_t{layout.width} * layout.height;
  // Both chroma planes use ChromaWidth, which is narrower than the picture for 4:2:2 and equal to
  // it for 4:4:4 and RGB.
  const std::size_t chroma = std::size_t{layout.ChromaWidth()} * layout.height;
  for (std::size_t p = 0; p < 3; ++p) {
    planes[p].resize(p == 0 ? luma : chroma);
    for (std::uint16_t& v : planes[p]) v = static_cast<std::uint16_t>(random() & 0x3FF);
  }
  return planes;
}

PictureView ViewOf(const WireLayout& layout, const WirePlanes& planes) {
  return {layout.width, layout.height, layout.ChromaWidth(), {planes[0], planes[1], planes[2]}};
}

// For each case, two frames with different random samples are packed field by field and packet by
// packet, then fed to the reader in order. The reader must put every sample back and count no
// malformed packet and no sequence gap.
TEST(Rfc4175Packer, EverySampleComesBackThroughTheStandardsPacking) {
  for (const PackingCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const WireLayout layout = LayoutOf(c);
    std::string failure;
    const std::optional<Rfc4175Packer> packer = Rfc4175Packer::Make(FormatOf(c), c.mtu, failure);
    ASSERT_TRUE(packer.has_value()) << failure;
    Rfc4175Assembler reader(layout);
    std::vector<std::uint8_t> packet(packer->MaxPacketBytes());
    orvik::ipstream::RtpFields rtp;
    rtp.payloadType = 96;
    rtp.ssrc = 0x12345678;
    // The sequence number's low half wraps inside the first frame.
    rtp.sequence = 0xFFFF - 7;
    std::uint64_t bytes = 0;
    std::vector<WirePlanes> sent;
    for (std::uint32_t frame = 0; frame < 2; ++frame) {
      sent.push_back(RandomPlanes(layout, 17 + frame));
      for (std::uint32_t field = 0; field < packer->Fields(); ++field) {
        // The second field of a frame gets a different timestamp from the first (500 later), so
        // the reader can tell fields and frames apart.
        rtp.timestamp = 1000 * frame + 500 * field;
        for (std::uint32_t i = 0; i < packer->PacketsPerField(); ++i) {
          const std::size_t size =
              packer->WritePacket(ViewOf(layout, sent.back()), rtp, field, i, packet);
          ASSERT_GT(size, 0u);
          bytes += size;
          ++rtp.sequence;
          reader.Feed(std::span(packet.data(), size));
        }
      }
    }
    ASSERT_EQ(reader.Frames().size(), 2u);
    for (std::size_t frame = 0; frame < 2; ++frame) {
      for (std::size_t p = 0; p < 3; ++p) {
        EXPECT_TRUE(reader.Frames()[frame][p] == sent[frame][p])
            << "frame " << frame << " plane " << p << " differs";
      }
    }
    EXPECT_EQ(reader.Malformed(), 0u);
    EXPECT_EQ(reader.SequenceGaps(), 0u);
    // One marker ends each field of each frame: 2 for progressive and 4 for interlaced.
    EXPECT_EQ(reader.Markers(), 2u * packer->Fields());
    EXPECT_EQ(reader.PayloadType(), 96);
    EXPECT_EQ(reader.PayloadTypeChanges(), 0u);
    // The largest datagram plus the IP and UDP headers must fit the case's MTU.
    EXPECT_LE(reader.LargestDatagram() + orvik::ipstream::kIpUdpHeaderBytes, c.mtu);
    // The bytes written over two frames must match the packer's own FrameBytes count twice.
    EXPECT_EQ(bytes, 2 * packer->FrameBytes());
  }
}

// 1920 pixels of 4:2:2 at 10 bits take 1920 x 2 x 10 / 8 = 4800 bytes a row. Each packet carries
// 20 bytes of header beyond its 1200 of samples: 12 of RTP, 2 of extended sequence number and one
// 6-byte line header.
TEST(Rfc4175Packer, PacketsOfAFieldAreOfOneSizeAndFillTheMtuClosely) {
  const PackingCase& hd = kCases[0];
  std::string failure;
  const auto packer = Rfc4175Packer::Make(FormatOf(hd), hd.mtu, failure);
  ASSERT_TRUE(packer.has_value()) << failure;
  // 4800 bytes a row in four runs of 1200: 1220-byte packets, 1248 with IP and UDP.
  EXPECT_EQ(packer->PacketsPerRow(), 4u);
  EXPECT_EQ(packer->MaxPacketBytes(), 1220u);
  // 4 packets a row times 1080 rows give 4320.
  EXPECT_EQ(packer->PacketsPerFrame(), 4320u);
  // A stride of 997 samples packets spread over the whole field.
  for (std::uint32_t i = 0; i < packer->PacketsPerField(); i += 997) {
    EXPECT_EQ(packer->Run(0, i).bytes, 1200u);
  }
  EXPECT_TRUE(packer->Run(0, packer->PacketsPerField() - 1).marker);
  EXPECT_FALSE(packer->Run(0, packer->PacketsPerField() - 2).marker);
}

// Each format must be refused with a reason. A 50-byte MTU leaves no room for one pixel group.
// 4:2:2 needs pixel pairs, so 1919 fails. Interlace splits 485 rows unevenly, and a 0 x 0 picture
// has nothing to send.
TEST(Rfc4175Packer, RefusesWhatCannotBeSent) {
  struct Refusal {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    ScanMode scan;
    std::uint32_t mtu;
  };
  constexpr Refusal kRefusals[] = {
      {"no pixel group fits", 1920, 1080, ScanMode::Progressive, 50},
      {"odd width for 4:2:2", 1919, 1080, ScanMode::Progressive, 1500},
      {"odd rows interlaced", 720, 485, ScanMode::TopFieldFirst, 1500},
      {"no picture", 0, 0, ScanMode::Progressive, 1500},
  };
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    StreamFormat format;
    format.width = r.width;
    format.height = r.height;
    format.scan = r.scan;
    std::string failure;
    EXPECT_FALSE(Rfc4175Packer::Make(format, r.mtu, failure).has_value());
    EXPECT_FALSE(failure.empty());
  }
}

// Timestamps run at 90 kHz from the given epoch. A field starts half a frame after its frame. For
// 30000/1001 a frame is 90000 x 1001 / 30000 = 3003 ticks exactly, so 1000 frames give 3003000
// with no rounding drift.
TEST(RtpClock, EachFrameAndFieldAdvancesByItsShareOfTheNinetyKilohertzClock) {
  struct Rate {
    std::uint32_t numerator, denominator;
    std::uint32_t ticksPerFrame;  // 90000 / rate, for rates that divide it
  };
  for (const Rate rate : {Rate{25000, 1000, 3600}, Rate{60000, 1000, 1500}, Rate{30000, 1001, 3003},
                          Rate{50000, 1000, 1800}}) {
    StreamFormat format;
    format.rateNumerator = rate.numerator;
    format.rateDenominator = rate.denominator;
    // One second after the epoch: 90000 ticks.
    const orvik::ipstream::RtpClock clock(format, 1'000'000'000);
    EXPECT_EQ(clock.Timestamp(0), 90000u);
    EXPECT_EQ(clock.Timestamp(1) - clock.Timestamp(0), rate.ticksPerFrame);
    EXPECT_EQ(clock.Timestamp(1, 1) - clock.Timestamp(1), rate.ticksPerFrame / 2);
    // No drift: 1001 frames of 29.97 are exactly 1001 x 3003 ticks.
    EXPECT_EQ(clock.Timestamp(1000) - clock.Timestamp(0), 1000u * rate.ticksPerFrame);
  }
}

TEST(UdpSender, APacedFrameArrivesWholeOverLoopback) {
  const PackingCase& c = kCases[3];  // 525 interlaced: two fields, two markers
  const WireLayout layout = LayoutOf(c);
  // Taking the port from the process id keeps test runs in parallel apart. The result is an even
  // port from 30000 to 59998.
  const std::uint16_t port = static_cast<std::uint16_t>(30000 + (::getpid() % 15000) * 2);
  orvik::test::LoopbackReceiver receiver(port);
  ASSERT_TRUE(receiver.Bound());
  std::string failure;
  const std::optional<orvik::ipstream::Destination> destination =
      orvik::ipstream::ParseDestination("127.0.0.1:" + std::to_string(port), failure);
  ASSERT_TRUE(destination.has_value()) << failure;
  EXPECT_FALSE(destination->multicast);
  std::optional<orvik::ipstream::UdpSender> sender =
      orvik::ipstream::UdpSender::Open({*destination, 0, ""}, failure);
  ASSERT_TRUE(sender.has_value()) << failure;
  EXPECT_EQ(sender->SourceAddress(), "127.0.0.1");
  // A blank MAC comes back for loopback.
  EXPECT_EQ(sender->SourceMac(), "");  // loopback has none: the SDP names a local clock
  const auto packer = Rfc4175Packer::Make(FormatOf(c), c.mtu, failure);
  ASSERT_TRUE(packer.has_value()) << failure;
  const orvik::ipstream::RtpClock clock(FormatOf(c), 0);
  // NextSequence ends equal to the packet count of one frame, so the sequence started at 0 here.
  orvik::ipstream::PacedFrameSender paced(97, 42);
  const WirePlanes planes = RandomPlanes(layout, 5);
  orvik::ipstream::SentCounts counts;
  Rfc4175Assembler reader(layout);
  // Spread over two milliseconds, well within what the receive buffer holds.
  ASSERT_TRUE(paced.SendFrame(*sender, *packer, ViewOf(layout, planes), clock, 3,
                              std::chrono::steady_clock::now(), std::chrono::milliseconds(2),
                              counts, failure))
      << failure;
  // The reader is given up to 10 seconds for one whole frame before the checks run.
  receiver.ReceiveFrames(reader, 1, std::chrono::steady_clock::now() + std::chrono::seconds(10));
  ASSERT_EQ(reader.Frames().size(), 1u);
  EXPECT_TRUE(reader.Frames()[0] == planes);
  // The frame was sent as frame number 3, so its timestamp must be the clock's value for frame 3.
  EXPECT_EQ(reader.Timestamps()[0], clock.Timestamp(3));
  EXPECT_EQ(counts.packets, packer->PacketsPerFrame());
  EXPECT_EQ(paced.NextSequence(), packer->PacketsPerFrame());
  EXPECT_EQ(reader.PayloadType(), 97);
}

// A multicast sender by a named interface: the SDP's source is that interface's address. Only
// opened: the tests send to 127.0.0.1 alone.
TEST(UdpSender, MulticastGoesByTheNamedInterface) {
  std::string failure;
  const auto group = orvik::ipstream::ParseDestination("239.10.0.1:5004", failure);
  ASSERT_TRUE(group.has_value()) << failure;
  ASSERT_TRUE(group->multicast);
  const auto sender = orvik::ipstream::UdpSender::Open({*group, 4, "lo"}, failure);
  ASSERT_TRUE(sender.has_value()) << failure;
  EXPECT_EQ(sender->SourceAddress(), "127.0.0.1");
  EXPECT_FALSE(orvik::ipstream::UdpSender::Open({*group, 4, "no-such-if0"}, failure).has_value());
  EXPECT_NE(failure.find("there is no network interface 'no-such-if0'"), std::string::npos)
      << failure;
}

// A missing port gives 5004, and an address in 224.x or 239.x is marked multicast. Port 0, ports
// above 65535, host names, an empty port after the colon and empty text are all refused with a
// failure text.
TEST(ParseDestination, TakesAnAddressAndAPort) {
  struct Case {
    const char* text;
    bool valid;
    std::uint16_t port;
    bool multicast;
  };
  constexpr Case kDestinations[] = {
      {"127.0.0.1", true, 5004, false},
      {"127.0.0.1:6000", true, 6000, false},
      {"239.10.0.1:5006", true, 5006, true},
      {"224.0.0.1", true, 5004, true},
      {"127.0.0.1:0", false, 0, false},
      {"127.0.0.1:65536", false, 0, false},
      {"localhost:5004", false, 0, false},
      {"127.0.0.1:", false, 0, false},
      {"", false, 0, false},
  };
  for (const Case& c : kDestinations) {
    SCOPED_TRACE(c.text);
    std::string failure;
    const auto parsed = orvik::ipstream::ParseDestination(c.text, failure);
    ASSERT_EQ(parsed.has_value(), c.valid) << failure;
    if (!c.valid) {
      EXPECT_FALSE(failure.empty());
      continue;
    }
    EXPECT_EQ(parsed->port, c.port);
    EXPECT_EQ(parsed->multicast, c.multicast);
  }
}

}  // namespace

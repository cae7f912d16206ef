// The SDP as RFC 4566 and ST 2110-20 write it: the fmtp's parameters for each kind of picture,
// the connection line of a multicast stream with its TTL, and the clock attributes.
#include <gtest/gtest.h>

#include <string>

#include "ipstream/sdp_text.h"

namespace {

using orvik::ipstream::Colorimetry;
using orvik::ipstream::SampleRange;
using orvik::ipstream::ScanMode;
using orvik::ipstream::SdpSession;
using orvik::ipstream::SdpText;
using orvik::ipstream::StreamFormat;
using orvik::ipstream::StreamSampling;

// Every expectation in this file is written against this session. sessionId 7 and version 2 become
// "o=- 7 2", port 5004 goes into the m= line, and payload type 98 goes into the m=, rtpmap and
// fmtp lines. ttl is 4 in both cases, so only the multicast flag decides whether "/4" follows the
// address.
SdpSession Session(bool multicast) {
  SdpSession session;
  session.name = "orvik-card board 0 SDI1";
  session.sessionId = 7;
  session.version = 2;
  session.sourceAddress = "192.0.2.10";
  session.destinationAddress = multicast ? "239.10.0.1" : "127.0.0.1";
  session.port = 5004;
  session.multicast = multicast;
  session.ttl = 4;
  session.payloadType = 98;
  return session;
}

TEST(SdpText, CarriesTheFormatsParameters) {
  struct Case {
    const char* name;
    StreamFormat format;
    const char* fmtp;
  };
  // Each case pairs a format with its whole expected fmtp line. 25000/1000 is written as a plain
  // "25" while 30000/1001 keeps its fraction. Both field orders end the line with the same bare
  // "interlace;".
  const Case kCases[] = {
      {"1080p25 4:2:2",
       {StreamSampling::YCbCr422, 1920, 1080, 25000, 1000, ScanMode::Progressive,
        Colorimetry::Bt709, SampleRange::Narrow},
       "a=fmtp:98 sampling=YCbCr-4:2:2; width=1920; height=1080; exactframerate=25; depth=10; "
       "TCS=SDR; colorimetry=BT709; PM=2110GPM; SSN=ST2110-20:2017; TP=2110TPW; RANGE=NARROW;\r\n"},
      {"1080i29.97 RGB full range",
       {StreamSampling::Rgb444, 1920, 1080, 30000, 1001, ScanMode::TopFieldFirst,
        Colorimetry::Bt709, SampleRange::Full},
       "a=fmtp:98 sampling=RGB; width=1920; height=1080; exactframerate=30000/1001; depth=10; "
       "TCS=SDR; colorimetry=BT709; PM=2110GPM; SSN=ST2110-20:2017; TP=2110TPW; RANGE=FULL; "
       "interlace;\r\n"},
      {"525 4:4:4",
       {StreamSampling::YCbCr444, 720, 486, 30000, 1001, ScanMode::BottomFieldFirst,
        Colorimetry::Bt601, SampleRange::Narrow},
       "a=fmtp:98 sampling=YCbCr-4:4:4; width=720; height=486; exactframerate=30000/1001; "
       "depth=10; TCS=SDR; colorimetry=BT601; PM=2110GPM; SSN=ST2110-20:2017; TP=2110TPW; "
       "RANGE=NARROW; interlace;\r\n"},
  };
  // Every case shares one session, so the header prefix and clock lines below must come out the
  // same whatever the format.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // This is a unicast session, so the c= line below carries the bare loopback address with no
    // TTL.
    const std::string text = SdpText(Session(false), c.format);
    EXPECT_NE(text.find(c.fmtp), std::string::npos) << text;
    // A single prefix pins both the order and the exact CRLF endings of every line before the
    // attributes.
    EXPECT_TRUE(
        text.starts_with("v=0\r\no=- 7 2 IN IP4 192.0.2.10\r\ns=orvik-card board 0 SDI1\r\n"
                         "t=0 0\r\nm=video 5004 RTP/AVP 98\r\nc=IN IP4 127.0.0.1\r\n"
                         "a=rtpmap:98 raw/90000\r\n"))
        << text;
    // With no clockMac set, the reference clock is written as plain "local".
    EXPECT_NE(text.find("a=ts-refclk:local\r\na=mediaclk:direct=0\r\n"), std::string::npos);
  }
}

TEST(SdpText, MulticastCarriesItsTtlAndSourceAndTheClocksInterface) {
  SdpSession session = Session(true);
  session.clockMac = "AC-DE-48-00-11-22";
  // exactframerate is the only fmtp parameter checked here: 50000 over 1000 must reduce to "50".
  const std::string text = SdpText(session, {StreamSampling::YCbCr422, 1280, 720, 50000, 1000});
  // Only a multicast session appends "/ttl" to the connection address.
  EXPECT_NE(text.find("c=IN IP4 239.10.0.1/4\r\n"), std::string::npos) << text;
  // The filter names the multicast group first, then the session's source address.
  EXPECT_NE(text.find("a=source-filter: incl IN IP4 239.10.0.1 192.0.2.10\r\n"), std::string::npos);
  EXPECT_NE(text.find("a=ts-refclk:localmac=AC-DE-48-00-11-22\r\n"), std::string::npos);
  EXPECT_NE(text.find("exactframerate=50;"), std::string::npos);
}

}  // namespace

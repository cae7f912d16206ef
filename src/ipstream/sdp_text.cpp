/*
 * Builds the session description. ExactFrameRate reduces the rate fraction to its lowest terms.
 * SdpText assembles the fmtp parameters and then writes the session lines in RFC 4566's order,
 * each ended by CR LF.
 */
#include "sdp_text.h"

#include <numeric>

namespace orvik::ipstream {

std::string ExactFrameRate(const StreamFormat& format) {
  const std::uint32_t common = std::gcd(format.rateNumerator, format.rateDenominator);
  // The gcd is 0 only when both numerator and denominator are 0.
  if (common == 0) return "0";
  const std::uint32_t numerator = format.rateNumerator / common;
  const std::uint32_t denominator = format.rateDenominator / common;
  // Example: 50/2 reduces to "25", while 30000/1001 stays a fraction.
  if (denominator == 1) return std::to_string(numerator);
  return std::to_string(numerator) + "/" + std::to_string(denominator);
}

std::string SdpText(const SdpSession& session, const StreamFormat& format) {
  const std::string pt = std::to_string(session.payloadType);
  std::string fmtp =
      "sampling=" + std::string(SamplingName(format.sampling)) +
      "; width=" + std::to_string(format.width) + "; height=" + std::to_string(format.height) +
      "; exactframerate=" + ExactFrameRate(format) + "; depth=" + std::to_string(kSampleBits) +
      "; TCS=SDR; colorimetry=" + (format.colorimetry == Colorimetry::Bt601 ? "BT601" : "BT709") +
      "; PM=2110GPM; SSN=ST2110-20:2017; TP=" + session.senderType +
      "; RANGE=" + (format.range == SampleRange::Full ? "FULL" : "NARROW");
  // The interlace parameter appears only for formats that go as fields.
  if (format.Interlaced()) fmtp += "; interlace";
  fmtp += ";";

  std::string text;
  const auto line = [&text](const std::string& content) { text += content + "\r\n"; };
  line("v=0");
  line("o=- " + std::to_string(session.sessionId) + " " + std::to_string(session.version) +
       " IN IP4 " + session.sourceAddress);
  line("s=" + session.name);
  line("t=0 0");
  line("m=video " + std::to_string(session.port) + " RTP/AVP " + pt);
  // A multicast connection address carries its TTL after a slash.
  line("c=IN IP4 " + session.destinationAddress +
       (session.multicast ? "/" + std::to_string(session.ttl) : std::string()));
  if (session.multicast) {
    // The source filter names the sender's address as the only source of the group.
    line("a=source-filter: incl IN IP4 " + session.destinationAddress + " " +
         session.sourceAddress);
  }
  line("a=rtpmap:" + pt + " raw/90000");
  line("a=fmtp:" + pt + " " + fmtp);
  // Without a MAC address, the reference is the sender's own local clock.
  line(session.clockMac.empty() ? "a=ts-refclk:local" : "a=ts-refclk:localmac=" + session.clockMac);
  // The RTP timestamps count the reference clock's 90 kHz ticks from its epoch, with no offset.
  line("a=mediaclk:direct=0");
  return text;
}

}  // namespace orvik::ipstream

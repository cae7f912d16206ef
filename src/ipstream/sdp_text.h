// The session description a receiver needs to take the stream (RFC 4566, with the ST 2110-20
// media-type parameters and the RFC 7273 clock attributes ST 2110-10 asks for).
#pragma once

#include <cstdint>
#include <string>

#include "stream_format.h"

namespace orvik::ipstream {

struct SdpSession {
  // The stream's name ("orvik-card board 0 SDI1") and the numbers that tell its versions apart.
  std::string name;
  std::uint64_t sessionId = 0;
  std::uint64_t version = 0;
  // Dotted IPv4 addresses: the sender's and where the packets go.
  std::string sourceAddress;
  std::string destinationAddress;
  std::uint16_t port = 0;
  // For a multicast destination, the hop limit the packets carry.
  bool multicast = false;
  std::uint32_t ttl = 0;
  std::uint8_t payloadType = 96;
  // The sending interface's MAC address ("ac-de-48-00-11-22") the RTP timestamps are read against;
  // empty when it has none (loopback), and the reference clock is then the sender's own.
  std::string clockMac;
  // "2110TPW": the sender spreads a frame's packets over the frame interval.
  std::string senderType = "2110TPW";
};

// "30000/1001" or "25": exactframerate's form.
std::string ExactFrameRate(const StreamFormat& format);

// The whole description, lines ended by CR LF as RFC 4566 writes them.
std::string SdpText(const SdpSession& session, const StreamFormat& format);

}  // namespace orvik::ipstream

// The stream's socket: IPv4 UDP to one unicast or multicast destination, handing the network
// stack many packets a call (UDP segmentation offload when the packets of a run are of one size,
// else sendmmsg).
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvik::ipstream {

inline constexpr std::uint16_t kDefaultPort = 5004;

struct Destination {
  std::string address;  // dotted IPv4
  std::uint16_t port = kDefaultPort;
  bool multicast = false;
};

// "ADDR" or "ADDR:PORT" (a dotted IPv4 address, the port 1 to 65535); empty with the reason.
std::optional<Destination> ParseDestination(std::string_view text, std::string& failure);

struct SenderOptions {
  Destination destination;
  // Hops the packets may take (IP_TTL, or IP_MULTICAST_TTL); 0 leaves the system's default.
  std::uint32_t ttl = 0;
  // The interface the packets leave by ("eth0"); empty for the route's.
  std::string interfaceName;
};

class UdpSender {
 public:
  // Empty, with the reason, when the socket cannot be made or set up as asked.
  static std::optional<UdpSender> Open(const SenderOptions& options, std::string& failure);
  ~UdpSender();
  UdpSender(UdpSender&& other) noexcept;
  UdpSender& operator=(UdpSender&& other) noexcept;
  UdpSender(const UdpSender&) = delete;
  UdpSender& operator=(const UdpSender&) = delete;

  // Sends the packets in order. False, with the reason, when the system refuses them.
  bool Send(std::span<const std::span<const std::uint8_t>> packets, std::string& failure);

  // The address the packets leave from, and the MAC address of that interface in RFC 7273's form
  // ("AC-DE-48-00-11-22"; empty for an interface without one, such as loopback).
  const std::string& SourceAddress() const noexcept { return sourceAddress_; }
  const std::string& SourceMac() const noexcept { return sourceMac_; }
  bool UsesSegmentationOffload() const noexcept { return segmentation_; }

 private:
  UdpSender() = default;
  bool SendSegmented(std::span<const std::span<const std::uint8_t>> packets, std::string& failure);
  bool SendEach(std::span<const std::span<const std::uint8_t>> packets, std::string& failure);

  int socket_ = -1;
  sockaddr_in destination_{};
  std::string sourceAddress_;
  std::string sourceMac_;
  bool segmentation_ = true;
};

}  // namespace orvik::ipstream

/*
 * Opens a UDP socket toward one destination, optionally tied to a named interface, and learns the
 * source address and MAC that the session description reports. Batches of ready packets are sent
 * either as segmented datagrams or through sendmmsg, one message per packet. A segmented datagram
 * is one sendmsg with UDP_SEGMENT, which the stack cuts into a run of equal packets. Send picks
 * the path by segmentation_. SendSegmented clears that flag when the stack refuses segmentation,
 * so later batches go straight to SendEach. The interface helpers walk getifaddrs's list, and the
 * MAC is read from sysfs.
 */
#include "udp_sender.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

namespace orvik::ipstream {
namespace {

// The most segments and bytes the kernel takes in one segmented send.
constexpr std::size_t kMaxSegments = 64;
// Keeps a segmented datagram below the 65,535-byte IPv4 datagram limit, with room for the headers.
constexpr std::size_t kMaxSegmentedBytes = 65000;
// Larger batches loop, at most this many messages per sendmmsg call.
constexpr std::size_t kMaxMessagesPerCall = 64;
// Room for a few frames: a paced sender never needs more, a burst never blocks on less.
constexpr int kSendBufferBytes = 8 << 20;

// The system's interface list, freed with its owner.
struct InterfaceListFree {
  // Returns the list that getifaddrs allocated.
  void operator()(ifaddrs* list) const noexcept { ::freeifaddrs(list); }
};
using InterfaceList = std::unique_ptr<ifaddrs, InterfaceListFree>;

InterfaceList Interfaces() {
  ifaddrs* list = nullptr;
  // On failure the result is null, and the callers' loops then find no interface.
  if (::getifaddrs(&list) != 0) return nullptr;
  return InterfaceList(list);
}

// A socket closed with its owner.
class ScopedSocket {
 public:
  // The socket call can fail; the fd is then negative, and callers test Fd() before using it.
  ScopedSocket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~ScopedSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  ScopedSocket(const ScopedSocket&) = delete;
  ScopedSocket& operator=(const ScopedSocket&) = delete;
  int Fd() const noexcept { return fd_; }

 private:
  int fd_;
};

// errno is read at once, before another call can change it.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string DottedAddress(const in_addr& address) {
  std::array<char, INET_ADDRSTRLEN> text{};
  ::inet_ntop(AF_INET, &address, text.data(), text.size());
  return text.data();
}

// The interface that holds `address`, from the system's list; empty when none does.
std::string InterfaceOfAddress(const in_addr& address) {
  const InterfaceList list = Interfaces();
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    // Entries with no address or with a non-IPv4 address are skipped; the first match wins.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const auto* inet = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (inet->sin_addr.s_addr == address.s_addr) return entry->ifa_name;
  }
  return {};
}

std::optional<in_addr> AddressOfInterface(const std::string& name) {
  const InterfaceList list = Interfaces();
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    // When an interface holds several IPv4 addresses, the first one listed is used.
    if (name == entry->ifa_name)
      return reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
  }
  return std::nullopt;
}

// "AC-DE-48-00-11-22" from the system's "ac:de:48:00:11:22"; empty for all zeros (loopback).
std::string MacOfInterface(const std::string& name) {
  // An empty name (no interface found) gives no MAC. A name with a slash is refused, so the path
  // stays within /sys/class/net.
  if (name.empty() || name.find('/') != std::string::npos) return {};
  std::ifstream in("/sys/class/net/" + name + "/address");
  std::string text;
  // A failed read gives no MAC. So does text made only of '0' and ':', which is the all-zero
  // address.
  if (!(in >> text) || text.find_first_not_of("0:") == std::string::npos) return {};
  for (char& c : text) {
    if (c == ':') c = '-';
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

std::optional<Destination> ParseDestination(std::string_view text, std::string& failure) {
  Destination destination;
  std::string_view address = text;
  if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    address = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    unsigned value = 0;
    // from_chars must consume the whole port text. An empty port, "50x", 0 and anything above
    // 65535 are refused.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || value == 0 ||
        value > 65535) {
      failure = "the port in '" + std::string(text) + "' is not a number from 1 to 65535";
      return std::nullopt;
    }
    destination.port = static_cast<std::uint16_t>(value);
  }
  in_addr parsed{};
  const std::string addressText(address);
  if (::inet_pton(AF_INET, addressText.c_str(), &parsed) != 1) {
    failure = "'" + addressText + "' is not a dotted IPv4 address (such as 127.0.0.1 or 239.1.1.1)";
    return std::nullopt;
  }
  destination.address = addressText;
  // IN_MULTICAST tests a host-order address, so the network-order value is converted first.
  destination.multicast = IN_MULTICAST(ntohl(parsed.s_addr));
  return destination;
}

// Steps run in order: destination, socket, send buffer, interface (multicast output interface, or
// a bind for unicast), TTL, then source address and MAC. Each failure returns empty with the
// reason, and the local sender's destructor closes the socket.
std::optional<UdpSender> UdpSender::Open(const SenderOptions& options, std::string& failure) {
  UdpSender sender;
  sender.destination_.sin_family = AF_INET;
  sender.destination_.sin_port = htons(options.destination.port);
  if (::inet_pton(AF_INET, options.destination.address.c_str(), &sender.destination_.sin_addr) !=
      1) {
    failure = "'" + options.destination.address + "' is not a dotted IPv4 address";
    return std::nullopt;
  }
  sender.socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sender.socket_ < 0) {
    failure = SystemError("cannot make a UDP socket");
    return std::nullopt;
  }
  const int sendBuffer = kSendBufferBytes;
  // A smaller buffer than asked (the system's limit) only makes the sender wait sooner.
  ::setsockopt(sender.socket_, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);

  if (!options.interfaceName.empty()) {
    const unsigned index = ::if_nametoindex(options.interfaceName.c_str());
    if (index == 0) {
      failure = "there is no network interface '" + options.interfaceName +
                "' (see 'ip link' for the names)";
      return std::nullopt;
    }
    if (options.destination.multicast) {
      // The interface's own address as the source, so that the SDP can name it.
      ip_mreqn request{};
      // The interface index picks the output. Its own address is added when it has one; otherwise
      // imr_address stays zero.
      request.imr_ifindex = static_cast<int>(index);
      if (const std::optional<in_addr> own = AddressOfInterface(options.interfaceName))
        request.imr_address = *own;
      if (::setsockopt(sender.socket_, IPPROTO_IP, IP_MULTICAST_IF, &request, sizeof request) !=
          0) {
        failure = SystemError("cannot send multicast by " + options.interfaceName);
        return std::nullopt;
      }
    } else {
      const std::optional<in_addr> own = AddressOfInterface(options.interfaceName);
      if (!own) {
        failure = "the interface " + options.interfaceName + " has no IPv4 address";
        return std::nullopt;
      }
      sockaddr_in local{};
      local.sin_family = AF_INET;
      local.sin_addr = *own;
      // Binding to the interface's address fixes the source of every unicast packet.
      if (::bind(sender.socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        failure = SystemError("cannot send from " + options.interfaceName + "'s address");
        return std::nullopt;
      }
    }
  }
  if (options.ttl != 0) {
    const int ttl = static_cast<int>(options.ttl);
    // Multicast and unicast TTLs are separate socket options. A ttl of 0 leaves the system's
    // default.
    const int name = options.destination.multicast ? IP_MULTICAST_TTL : IP_TTL;
    if (::setsockopt(sender.socket_, IPPROTO_IP, name, &ttl, sizeof ttl) != 0) {
      failure = SystemError("cannot set the TTL to " + std::to_string(options.ttl));
      return std::nullopt;
    }
  }

  // The source address: the named interface's, else the one the route gives, learnt from a
  // socket connected for the purpose only (a connected sending socket would fail its sends on a
  // receiver's "port unreachable").
  const ScopedSocket probe;
  sockaddr_in local{};
  socklen_t localSize = sizeof local;
  bool known = false;
  if (!options.interfaceName.empty()) {
    if (const std::optional<in_addr> own = AddressOfInterface(options.interfaceName)) {
      local.sin_addr = *own;
      known = true;
    }
  }
  if (!known && probe.Fd() >= 0) {
    // Connecting a UDP socket sends nothing. It only fixes the route and the local address, which
    // getsockname then reads.
    known = ::connect(probe.Fd(), reinterpret_cast<const sockaddr*>(&sender.destination_),
                      sizeof sender.destination_) == 0 &&
            ::getsockname(probe.Fd(), reinterpret_cast<sockaddr*>(&local), &localSize) == 0;
  }
  if (!known) {
    failure = SystemError("there is no route to " + options.destination.address);
    return std::nullopt;
  }
  sender.sourceAddress_ = DottedAddress(local.sin_addr);
  // With no interface named, the MAC comes from the interface that owns the route's source
  // address.
  const std::string interfaceName =
      options.interfaceName.empty() ? InterfaceOfAddress(local.sin_addr) : options.interfaceName;
  sender.sourceMac_ = MacOfInterface(interfaceName);
  return sender;
}

UdpSender::~UdpSender() {
  if (socket_ >= 0) ::close(socket_);
}

// The moved-from sender keeps -1, so its destructor closes nothing.
UdpSender::UdpSender(UdpSender&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)),
      destination_(other.destination_),
      sourceAddress_(std::move(other.sourceAddress_)),
      sourceMac_(std::move(other.sourceMac_)),
      segmentation_(other.segmentation_) {}

UdpSender& UdpSender::operator=(UdpSender&& other) noexcept {
  if (this != &other) {
    // The socket held so far is closed before the other's is taken.
    if (socket_ >= 0) ::close(socket_);
    socket_ = std::exchange(other.socket_, -1);
    destination_ = other.destination_;
    sourceAddress_ = std::move(other.sourceAddress_);
    sourceMac_ = std::move(other.sourceMac_);
    segmentation_ = other.segmentation_;
  }
  return *this;
}

bool UdpSender::Send(std::span<const std::span<const std::uint8_t>> packets, std::string& failure) {
  if (segmentation_) return SendSegmented(packets, failure);
  return SendEach(packets, failure);
}

// Runs of packets of one size (the run's last may be shorter) go as one segmented datagram that
// the stack cuts into the packets.
bool UdpSender::SendSegmented(std::span<const std::span<const std::uint8_t>> packets,
                              std::string& failure) {
  std::array<iovec, kMaxSegments> parts{};
  std::size_t next = 0;
  while (next < packets.size()) {
    // The run's first packet sets the segment size. The stack cuts the datagram every `size`
    // bytes, so only the last segment may be shorter.
    const std::size_t size = packets[next].size();
    std::size_t count = 0;
    std::size_t bytes = 0;
    // A run ends at 64 packets, at 65000 bytes, or before a longer packet; a shorter packet is
    // taken as the run's last. Example: 1220-byte packets give 53 a datagram (64660 bytes).
    while (next + count < packets.size() && count < kMaxSegments &&
           bytes + packets[next + count].size() <= kMaxSegmentedBytes &&
           packets[next + count].size() <= size) {
      const std::span<const std::uint8_t> packet = packets[next + count];
      // iovec takes a non-const pointer, although sendmsg only reads the bytes.
      parts[count] = {const_cast<std::uint8_t*>(packet.data()), packet.size()};
      bytes += packet.size();
      ++count;
      if (packet.size() < size) break;  // a shorter packet ends the run
    }
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(std::uint16_t))> control{};
    msghdr message{};
    message.msg_name = &destination_;
    message.msg_namelen = sizeof destination_;
    message.msg_iov = parts.data();
    message.msg_iovlen = count;
    // A single packet goes as a plain datagram, without the control message.
    if (count > 1) {
      message.msg_control = control.data();
      message.msg_controllen = control.size();
      cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_UDP;
      header->cmsg_type = UDP_SEGMENT;
      header->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
      const auto segment = static_cast<std::uint16_t>(size);
      std::memcpy(CMSG_DATA(header), &segment, sizeof segment);
    }
    if (::sendmsg(socket_, &message, 0) < 0) {
      // `next` has not moved, so the same run is sent again.
      if (errno == EINTR) continue;
      // Runs before `next` have already gone, so only the rest is handed to SendEach.
      if (count > 1 &&
          (errno == EIO || errno == EINVAL || errno == ENOPROTOOPT || errno == EOPNOTSUPP)) {
        // The system or the interface cannot cut datagrams: one message a packet from now on.
        segmentation_ = false;
        return SendEach(packets.subspan(next), failure);
      }
      failure = SystemError("cannot send to " + DottedAddress(destination_.sin_addr));
      return false;
    }
    next += count;
  }
  return true;
}

bool UdpSender::SendEach(std::span<const std::span<const std::uint8_t>> packets,
                         std::string& failure) {
  std::array<iovec, kMaxMessagesPerCall> parts{};
  std::array<mmsghdr, kMaxMessagesPerCall> messages{};
  std::size_t next = 0;
  while (next < packets.size()) {
    const std::size_t count = std::min(kMaxMessagesPerCall, packets.size() - next);
    for (std::size_t i = 0; i < count; ++i) {
      const std::span<const std::uint8_t> packet = packets[next + i];
      parts[i] = {const_cast<std::uint8_t*>(packet.data()), packet.size()};
      // Each header is cleared so that no field from the previous round is left behind.
      messages[i] = {};
      messages[i].msg_hdr.msg_name = &destination_;
      messages[i].msg_hdr.msg_namelen = sizeof destination_;
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    // sendmmsg may send fewer messages than asked. `next` moves by the number sent, and the rest
    // go in the next round.
    const int sent = ::sendmmsg(socket_, messages.data(), static_cast<unsigned>(count), 0);
    if (sent < 0) {
      if (errno == EINTR) continue;
      failure = SystemError("cannot send to " + DottedAddress(destination_.sin_addr));
      return false;
    }
    next += static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace orvik::ipstream

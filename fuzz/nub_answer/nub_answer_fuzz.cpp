// Any byte stream is a possible answer from a nub. The first two bytes pick the protocol version
// and the request; the rest is what the peer sends back, through a real socket, to the real
// client request. No answer may make the client read past what arrived or write past the
// caller's records.
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "driver/nub_client_transport.h"
#include "driver/vexo_win_driver_interface.h"

namespace {

class FuzzedClient : public CVexoWinDriverInterface {
 public:
  FuzzedClient(NubSocket socket, std::uint32_t version) {
    nubSocket = std::move(socket);
    nubHandle = 1;
    nubProtocolVersion = version;
  }
  using CVexoDriverInterface::NubAutoCirculate;
  using CVexoDriverInterface::NubDownloadTestPattern;
  using CVexoDriverInterface::NubGetBitFileInformation;
  using CVexoDriverInterface::NubGetBuildInformation;
  using CVexoDriverInterface::NubOpen;
  using CVexoDriverInterface::NubReadRegister;
  using CVexoDriverInterface::NubReadRegisterMulti;
  using CVexoDriverInterface::NubWaitForInterrupt;
  using CVexoDriverInterface::NubWriteRegister;
};

void Ask(FuzzedClient& client, std::uint8_t request) {
  switch (request % 10) {
    case 0:
      client.NubOpen(0, 4);
      break;
    case 1: {
      std::uint32_t value = 0;
      client.NubReadRegister(50, value, 0xFFFFFFFF, 0);
      break;
    }
    case 2:
      client.NubWriteRegister(50, 1, 0xFFFFFFFF, 0);
      break;
    case 3: {
      // Entry count from the request byte, so that short and long answers both meet their match.
      std::vector<RegisterReadRecord> records(request / 10 % 20);
      std::uint32_t failing = 0;
      client.NubReadRegisterMulti(records, failing);
      break;
    }
    case 4:
      client.NubWaitForInterrupt(0, 10);
      break;
    case 5: {
      AutoCirculateCommand command;
      command.command = 1;
      client.NubAutoCirculate(command);
      break;
    }
    case 6: {
      std::array<std::byte, kAutoCirculateStatusAnswerBytes> status{};
      AutoCirculateCommand command;
      command.command = 4;
      command.blocks[0] = status;
      client.NubAutoCirculate(command);
      break;
    }
    case 7: {
      BitFileInfo info;
      client.NubGetBitFileInformation(info, 0);
      break;
    }
    case 8:
      client.NubDownloadTestPattern(1, 0, 7, true, 8);
      break;
    default: {
      DriverBuildInfo info;
      client.NubGetBuildInformation(info);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size - 2 > nub::kMaxMessageBytes) return 0;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
  NubSocket peer(ends[1]);
  const std::uint32_t version = data[0] % 4;
  FuzzedClient client(NubSocket(ends[0]), version);
  // The whole answer is waiting, and the peer has hung up behind it: no receive ever waits.
  if (size > 2 && ::send(peer.Descriptor(), data + 2, size - 2, MSG_NOSIGNAL) < 0) return 0;
  ::shutdown(peer.Descriptor(), SHUT_WR);
  std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  Ask(client, data[1]);
  return 0;
}

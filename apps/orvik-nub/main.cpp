// orvik-nub: serves this computer's boards to nub clients.
//   orvik-nub [--listen ADDR[:PORT]] [--protocol 1|2|3]
// Prints "listening on ADDR:PORT" once it accepts connections; stops on SIGINT or SIGTERM.
#include <csignal>
#include <iostream>
#include <string>
#include <string_view>

#include "nub_server.h"

namespace {

orvik::nubserver::NubServer* runningServer = nullptr;

extern "C" void StopOnSignal(int) {
  if (runningServer != nullptr) runningServer->RequestStop();
}

int Usage() {
  std::cerr << "usage: orvik-nub [--listen ADDR[:PORT]] [--protocol 1|2|3]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  orvik::nubserver::ServerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--listen" || arg == "--protocol") && i + 1 == argc) return Usage();
    if (arg == "--listen") {
      const auto parsed = orvik::nubserver::ParseListenAddress(argv[++i]);
      if (!parsed) return Usage();
      options.address = parsed->first;
      options.port = parsed->second;
    } else if (arg == "--protocol") {
      const std::string_view version = argv[++i];
      if (version != "1" && version != "2" && version != "3") return Usage();
      options.protocolVersion = static_cast<std::uint32_t>(version[0] - '0');
    } else {
      return Usage();
    }
  }

  std::string error;
  const std::unique_ptr<orvik::nubserver::NubServer> server =
      orvik::nubserver::NubServer::Listen(options, error);
  if (!server) {
    std::cerr << "orvik-nub: " << error << '\n';
    return 1;
  }
  runningServer = server.get();
  std::signal(SIGINT, StopOnSignal);
  std::signal(SIGTERM, StopOnSignal);
  std::signal(SIGPIPE, SIG_IGN);
  std::cout << "listening on " << server->Address() << ':' << server->Port() << std::endl;
  server->Run();
  runningServer = nullptr;
  return 0;
}

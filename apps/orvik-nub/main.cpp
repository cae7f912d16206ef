// orvik-nub: serves this computer's boards to nub clients. `orvik-nub --help` lists the options.
// Prints "listening on ADDR:PORT" on standard output once it accepts connections, and one log line
// per connection and per refusal on standard error; stops on SIGINT or SIGTERM.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "nub_server.h"

namespace {

// The exit statuses listed at the end of --help: stopped by a signal, cannot listen, bad
// arguments.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Lets the signal handler reach the server. Set only between a successful Listen and the return of
// Run.
orvik::nubserver::NubServer* runningServer = nullptr;

// Only asks the server to stop; a signal before or after that span does nothing here.
extern "C" void StopOnSignal(int) {
  if (runningServer != nullptr) runningServer->RequestStop();
}

constexpr const char* kDescription =
    "orvik-nub: serves the boards of this computer to nub clients (orvik-card --host, the "
    "driver's\n"
    "remote open) over TCP. It listens on loopback unless told otherwise; to serve other "
    "computers\n"
    "give the address to listen on and the peers that may connect.";

constexpr const char* kExamples =
    "Examples:\n"
    "  orvik-nub                                   serve this computer's programs on "
    "127.0.0.1:7474\n"
    "  orvik-nub --listen 127.0.0.1:0              any free port; the line 'listening on' names "
    "it\n"
    "  orvik-nub --listen 0.0.0.0 --allow 10.1.2.0/24 --allow 10.9.9.9\n"
    "                                              serve one subnet and one host of the studio\n"
    "  orvik-nub --listen 10.1.2.3 --allow 10.1.2.0/24 --read-only\n"
    "                                              let monitoring read registers but change "
    "nothing\n"
    "  orvik-nub --protocol 2 --idle-timeout 30    speak version 2; drop peers silent for 30 s\n"
    "\n"
    "Each connection is logged when it opens and closes (peer, boards, protocol, why it closed).\n"
    "SIGINT or SIGTERM closes every connection and ends the server within a second.\n"
    "Exit codes: 0 stopped by SIGINT or SIGTERM, 1 cannot listen, 2 bad arguments.";

constexpr const char* kUsage =
    "usage: orvik-nub [--listen ADDR[:PORT]] [--allow ADDR[/BITS]]... [--read-only] [--protocol "
    "1|2|3]\n"
    "                 [--max-connections N] [--max-connections-per-address N] [--max-opens N]\n"
    "                 [--max-opens-per-address N] [--max-opens-per-connection N]\n"
    "                 [--idle-timeout SECONDS] [--request-timeout SECONDS] [--quiet]\n"
    "'orvik-nub --help' explains each option.\n";

// "2026-12-13T16:20:01Z", the time of a log line.
std::string UtcNow() {
  // gmtime_r fills the caller's struct, so log calls made at the same time share no static
  // storage.
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Prints the reason and the short usage on standard error and gives exit status 2.
int BadArguments(const std::string& what) {
  std::cerr << "orvik-nub: " << what << '\n' << kUsage;
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  orvik::nubserver::ServerOptions options;
  // Default listen address: loopback, port 7474.
  std::string listen = "127.0.0.1:7474";
  std::vector<std::string> allow;
  // The time-outs are edited as seconds for the command line. They start from the ServerOptions
  // defaults, so capture_default_str shows those in --help.
  double idleSeconds = std::chrono::duration<double>(options.idleTimeout).count();
  double requestSeconds = std::chrono::duration<double>(options.requestTimeout).count();
  bool quiet = false;

  CLI::App app(kDescription, "orvik-nub");
  app.footer(kExamples);
  // Widens the option column so the long option names line up in --help.
  app.get_formatter()->column_width(34);
  app.add_option("--listen", listen,
                 "ADDR[:PORT] to listen on; a numeric IPv4 address, port 7474 unless given, 0 for "
                 "any free port. An address off loopback (127.x.x.x) needs --allow")
      ->type_name("ADDR[:PORT]")
      ->capture_default_str()
      ->check([](const std::string& text) -> std::string {
        // For a CLI11 check, an empty string accepts the value and any other text is the error
        // shown. The same parser is used again after parsing to fill the options.
        if (orvik::nubserver::ParseListenAddress(text)) return {};
        return "'" + text +
               "' is not ADDR[:PORT]: ADDR a numeric IPv4 address such as 127.0.0.1, "
               "PORT 0 to 65535";
      });
  // Repeatable. Each value is checked here and parsed again into options.allow below.
  app.add_option("--allow", allow,
                 "a peer address or network (ADDR/BITS, e.g. 10.1.2.0/24) that may connect; repeat "
                 "for more. Any other peer is closed before its first request and logged")
      ->type_name("ADDR[/BITS]")
      ->check([](const std::string& text) -> std::string {
        if (orvik::nubserver::ParseAllowedNetwork(text)) return {};
        return "'" + text + "' is not ADDR[/BITS]: a numeric IPv4 address, BITS 0 to 32";
      });
  app.add_flag("--read-only", options.readOnly,
               "answer every register write (so every bit-file switch), autocirculate control and "
               "test-pattern download with failure; reads and waits are served");
  app.add_option("--protocol", options.protocolVersion, "the nub protocol version to answer with")
      ->type_name("1|2|3")
      ->capture_default_str()
      ->check(CLI::IsMember({1u, 2u, 3u}).description(""));
  app.add_option("--max-connections", options.maxConnections,
                 "connections served at once, all peers together. A newcomer past it takes the "
                 "place of the oldest connection that has not yet sent a whole request; when every "
                 "one has, the newcomer is told so and closed, and logged")
      ->type_name("N")
      ->capture_default_str()
      ->check(CLI::Range(1u, 10000u).description(""));
  app.add_option("--max-connections-per-address", options.maxConnectionsPerAddress,
                 "connections served at once from one peer address, the same way (every program "
                 "of this computer comes from 127.0.0.1 and shares it)")
      ->type_name("N")
      ->capture_default_str()
      ->check(CLI::Range(1u, 10000u).description(""));
  // At most 48 of a board's 64 open slots, so at least 16 stay for this computer's own programs.
  app.add_option(
         "--max-opens", options.maxOpens,
         "boards open through this server at once, all connections together; a board has 64 "
         "open slots and the rest stay for the programs of this computer")
      ->type_name("N")
      ->capture_default_str()
      ->check(CLI::Range(1u, 48u).description(""));
  app.add_option("--max-opens-per-address", options.maxOpensPerAddress,
                 "boards the connections of one peer address may hold open together; a further "
                 "open is refused as for a board that is not there")
      ->type_name("N")
      ->capture_default_str()
      ->check(CLI::Range(1u, 48u).description(""));
  app.add_option("--max-opens-per-connection", options.maxOpensPerConnection,
                 "boards one connection may hold open; a further open is refused as for a board "
                 "that is not there")
      ->type_name("N")
      ->capture_default_str()
      ->check(CLI::Range(1u, 48u).description(""));
  // Accepted range: 50 ms to one day.
  app.add_option("--idle-timeout", idleSeconds,
                 "close a connection that sends no request for this long (a wait for an interrupt "
                 "in progress is not idle)")
      ->type_name("SECONDS")
      ->capture_default_str()
      ->check(CLI::Range(0.05, 86400.0).description(""));
  app.add_option("--request-timeout", requestSeconds,
                 "close a connection whose request has not arrived whole this long after its "
                 "first byte, however the bytes are spread")
      ->type_name("SECONDS")
      ->capture_default_str()
      ->check(CLI::Range(0.05, 3600.0).description(""));
  app.add_flag("--quiet", quiet, "log nothing but errors that stop the server");

  try {
    // --help arrives as CallForHelp and prints the full help on standard output with status 0. Any
    // other parse error prints the usage with status 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return kExitOk;
  } catch (const CLI::ParseError& error) {
    return BadArguments(error.what());
  }

  // The listen text has passed the --listen check, which this code counts on when it dereferences
  // the result.
  const auto address = orvik::nubserver::ParseListenAddress(listen);
  options.address = address->first;
  options.port = address->second;
  for (const std::string& network : allow) {
    options.allow.push_back(*orvik::nubserver::ParseAllowedNetwork(network));
  }
  // Seconds become whole milliseconds, rounded: 0.05 gives 50 ms and 30 gives 30000 ms.
  options.idleTimeout = std::chrono::milliseconds(std::llround(idleSeconds * 1000.0));
  options.requestTimeout = std::chrono::milliseconds(std::llround(requestSeconds * 1000.0));
  // An address off loopback is refused unless --allow names at least one peer network.
  if (options.allow.empty() && !orvik::nubserver::IsLoopbackAddress(options.address)) {
    return BadArguments("--listen " + listen +
                        " is not a loopback address: any peer that reaches it could change the "
                        "boards. Name the peers that may connect with --allow ADDR[/BITS]");
  }
  // Static, so the capture-free lambda can use it. The stamped line is built before the lock is
  // taken, which keeps lines from different callers whole and the lock short.
  static std::mutex logMutex;
  // With --quiet, options.log stays empty, which later checks test before logging.
  if (!quiet) {
    options.log = [](const std::string& line) {
      const std::string stamped = UtcNow() + " orvik-nub: " + line + '\n';
      const std::lock_guard lock(logMutex);
      std::cerr << stamped << std::flush;
    };
  }

  // Device setup is checked before anything listens, so a setup problem exits with status 1 and no
  // port is opened.
  if (const auto problem = orvik::win::DeviceSetupProblem()) {
    std::cerr << "orvik-nub: " << *problem << '\n';
    return kExitFailure;
  }
  std::string error;
  const std::unique_ptr<orvik::nubserver::NubServer> server =
      orvik::nubserver::NubServer::Listen(options, error);
  if (!server) {
    std::cerr << "orvik-nub: " << error << '\n';
    return kExitFailure;
  }
  // Set before the handlers are installed, so any SIGINT or SIGTERM that reaches StopOnSignal
  // finds the server.
  runningServer = server.get();
  std::signal(SIGINT, StopOnSignal);
  std::signal(SIGTERM, StopOnSignal);
  // With SIGPIPE ignored, a send to a peer that has gone fails with an error and does not end the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  // Reports the address and port the server actually holds, so a request for port 0 learns its
  // port. std::endl flushes, so a reader of standard output sees the line at once.
  std::cout << "listening on " << server->Address() << ':' << server->Port() << std::endl;
  if (options.log) {
    options.log("serving on " + server->Address() + ":" + std::to_string(server->Port()) +
                ", protocol " + std::to_string(options.protocolVersion) +
                (options.readOnly ? ", read-only" : "") +
                (options.allow.empty()
                     ? ""
                     : ", peers from " + std::to_string(allow.size()) + " --allow networks"));
  }
  // Blocks until a stop is requested; the process then exits 0.
  server->Run();
  runningServer = nullptr;
  return kExitOk;
}

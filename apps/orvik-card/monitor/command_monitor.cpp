// `monitor`: a live picture of what boards put out, as a broadcast monitor shows it, with scopes
// and safe areas on demand. It reads the boards the way `capture` does and changes nothing, so it
// can watch a board that `orvik-host play` drives.
#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "monitor/board_monitor.h"
#include "monitor/monitor_window.h"
#include "outputpath/connector_picture.h"
#include "win/counted_noun.h"

namespace orvik::cli {
namespace {

constexpr std::string_view kScreenshotExtension = ".png";
// How often the window checks whether every pane has shown its --after frames.
constexpr int kAfterCheckMilliseconds = 5;

struct MonitorArguments {
  bool all = false;
  outputpath::Connector output = outputpath::Connector::Sdi1;
  MonitorDisplay display;
  std::optional<std::string> screenshot;
  std::optional<std::uint32_t> after;
};

bool EndsWithPng(std::string_view path) {
  if (path.size() <= kScreenshotExtension.size()) return false;
  std::string tail(path.substr(path.size() - kScreenshotExtension.size()));
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == kScreenshotExtension;
}

// The command has no positionals of its own: each one is the value of the value option before
// it (`--screenshot FILE`, `--after N`), in order; `--screenshot=FILE` and `--after=N` work too.
std::optional<MonitorArguments> ParseMonitorArguments(CommandLine& line) {
  MonitorArguments parsed;
  const std::vector<std::string_view>& values = line.Positional();
  std::size_t nextValue = 0;
  std::optional<std::string_view> screenshot;
  std::optional<std::string_view> after;
  while (const auto flag = line.UnknownFlag()) {
    const std::string option(*flag);
    line.TakeFlag(option);
    const auto take = [&](std::string_view name, std::optional<std::string_view>& into) {
      if (option == name) {
        if (nextValue == values.size()) return false;
        into = values[nextValue++];
        return true;
      }
      into = std::string_view(*flag).substr(name.size() + 1);
      return true;
    };
    bool known = true;
    if (option == "--all") {
      parsed.all = true;
    } else if (option.starts_with("--output=")) {
      const std::string key = option.substr(std::string_view("--output=").size());
      const std::optional<outputpath::Connector> output = outputpath::ConnectorOfKey(key);
      if (!output) {
        PrintError("monitor: --output takes sdi1, sdi2, hdmi, analog or framestore, not '" + key +
                   "'");
        return std::nullopt;
      }
      parsed.output = *output;
    } else if (option == "--scopes") {
      parsed.display.scopes = true;
    } else if (option == "--safe-areas") {
      parsed.display.safeAreas = true;
    } else if (option == "--screenshot" || option.starts_with("--screenshot=")) {
      known = take("--screenshot", screenshot);
      if (!known) PrintError("monitor: --screenshot needs a file name, FILE.png");
    } else if (option == "--after" || option.starts_with("--after=")) {
      known = take("--after", after);
      if (!known) PrintError("monitor: --after needs a number of frames");
    } else {
      PrintError("monitor: unknown option " + option);
      return std::nullopt;
    }
    if (!known) return std::nullopt;
  }
  if (nextValue != values.size()) {
    PrintError("monitor: takes no argument '" + std::string(values[nextValue]) + "'");
    return std::nullopt;
  }
  if (screenshot) {
    if (!EndsWithPng(*screenshot)) {
      PrintError("monitor: the screenshot is written as PNG: give a file name ending in .png");
      return std::nullopt;
    }
    parsed.screenshot = std::string(*screenshot);
  }
  if (after) {
    parsed.after = ParseNumber(*after);
    if (!parsed.after || *parsed.after == 0) {
      PrintError("monitor: --after takes a number of frames from 1 up, not '" +
                 std::string(*after) + "'");
      return std::nullopt;
    }
  }
  return parsed;
}

// Whether a window shown now reaches a screen someone looks at. Qt's offscreen and minimal
// platforms draw into memory only: a window there would wait for a key nobody can press.
bool HasDisplay() {
  if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform != nullptr) {
    const std::string_view name(platform);
    if (name.starts_with("offscreen") || name.starts_with("minimal")) return false;
    if (!name.empty()) return true;  // a screen of its own: eglfs, linuxfb, vnc, ...
  }
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

void PrintSummary(const MonitorWindow& window) {
  for (const MonitorPane* pane : window.Panes()) {
    const BoardMonitor& board = pane->Board();
    std::cout << "board " << board.Position() << ": "
              << win::Counted(board.Refreshes(), "refresh", "refreshes") << ", "
              << win::Counted(board.FramesSeen(), "new frame") << " seen, last output frame "
              << board.View().output.frame;
    if (board.FirstWritten() && board.LastWritten()) {
      std::cout << ", plug-in frames written " << *board.FirstWritten() << " to "
                << *board.LastWritten();
    } else {
      std::cout << ", no plug-in statistics";
    }
    const MonitorView& view = board.View();
    if (view.signal) {
      std::cout << "; last picture " << view.frameWidth << "x" << view.frameHeight;
    } else {
      std::cout << "; no signal: " << view.reason;
    }
    std::cout << '\n';
    // What the overlay said last about the rate, for a run nobody watched.
    std::cout << "board " << board.Position() << " refresh rate: " << pane->RateText() << '\n';
  }
}

int Monitor(const MonitorArguments& args, std::uint32_t position) {
  std::vector<std::uint32_t> positions;
  if (args.all) {
    const std::size_t boards = ScanBoards({}).size();
    if (boards == 0) {
      PrintError("monitor: no board found; check ORVIK_SIM_RIG");
      return kExitFailure;
    }
    for (std::uint32_t i = 0; i < boards; ++i) positions.push_back(i);
  } else {
    positions.push_back(position);
  }
  std::vector<std::unique_ptr<BoardMonitor>> boards;
  for (const std::uint32_t at : positions) {
    std::unique_ptr<BoardMonitor> board = BoardMonitor::Open(at, args.output);
    if (!board) return kExitFailure;
    boards.push_back(std::move(board));
  }

  const bool unattended = args.screenshot || args.after;
  if (!HasDisplay()) {
    if (!unattended) {
      PrintError(
          "monitor: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set, "
          "or QT_QPA_PLATFORM draws offscreen); run it on a desktop, or give --screenshot "
          "FILE.png --after N to render it offscreen");
      return kExitFailure;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
  static int argc = 1;
  static char name[] = "orvik-card";
  static char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  MonitorWindow window(std::move(boards), args.display);
  window.show();

  int result = kExitOk;
  QTimer afterCheck;
  if (unattended) {
    // Taken by value: the check runs from the event loop, long after this block has ended.
    const std::uint32_t after = args.after.value_or(1);
    QObject::connect(&afterCheck, &QTimer::timeout, [&, after] {
      for (const MonitorPane* pane : window.Panes()) {
        if (pane->Refreshes() < after) return;
      }
      afterCheck.stop();
      if (args.screenshot) {
        if (window.grab().save(QString::fromStdString(*args.screenshot), "PNG")) {
          std::cout << "The monitor window (" << window.width() << "x" << window.height()
                    << ") is in " << *args.screenshot << ".\n";
        } else {
          PrintError("monitor: cannot write the screenshot " + *args.screenshot +
                     ": check the folder exists and is writable");
          result = kExitFailure;
        }
      }
      window.close();
    });
    afterCheck.start(kAfterCheckMilliseconds);
  }
  application.exec();
  window.StopRefreshing();
  PrintSummary(window);
  return result;
}

}  // namespace

int RunMonitorCommand(CommandLine& line) {
  const std::optional<MonitorArguments> args = ParseMonitorArguments(line);
  if (!args) return kExitUsage;
  return Monitor(*args, line.BoardPosition());
}

}  // namespace orvik::cli

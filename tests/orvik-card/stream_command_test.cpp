// `orvik-card stream` as a user runs it, on a simulated rig of each test's own: the board is set
// up with the board tool or played into by `orvik-host play`, the stream goes to 127.0.0.1, and
// what arrives is read by FFmpeg (through the SDP the stream wrote), by GStreamer's RFC 4175
// depayloader, and by a receiver written in the tests from the standard's packing. Each is checked
// sample for sample against `orvik-card capture --output CONNECTOR --raw` of the same connector.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <OpenImageIO/imageio.h>
#include <nlohmann/json.hpp>

#include "build_tree_paths.h"
#include "host_process_test.h"
#include "process_runner.h"
#include "rfc4175_test_reader.h"
#include "sim/sim_control.h"

extern char** environ;

namespace {

using Json = nlohmann::json;
using orvik::sim::ScopedTestRig;
using orvik::test::LoopbackReceiver;
using orvik::test::ProcessResult;
using orvik::test::Rfc4175Assembler;
using orvik::test::RunProcess;
using orvik::test::WireLayout;
using orvik::test::WirePlanes;
using orvik::test::WireSampling;

// Outside programs are bounded by the coreutils' timeout, so a stream that never arrives fails
// the test instead of holding it.
constexpr const char* kTimeout = "/usr/bin/timeout";
constexpr const char* kOutsideProgramSeconds = "60";
constexpr auto kArrivalDeadline = std::chrono::seconds(60);

std::vector<char> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A process of its own, its output in files, stopped with SIGINT (as Ctrl-C stops it) when the
// test is done with it.
class Spawned {
 public:
  Spawned(const std::string& program, const std::vector<std::string>& args,
          const std::filesystem::path& out, const std::filesystem::path& err)
      : out_(out), err_(err) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Spawned() { Stop(); }
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;

  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Interrupts it and answers its exit code (-1 when it did not exit normally).
  int Stop() {
    if (pid_ <= 0) return exitCode_;
    ::kill(pid_, SIGINT);
    return Wait();
  }
  int Wait() {
    if (pid_ <= 0) return exitCode_;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exitCode_;
  }
  std::string Out() const {
    const std::vector<char> bytes = ReadBytes(out_);
    return {bytes.begin(), bytes.end()};
  }
  std::string Err() const {
    const std::vector<char> bytes = ReadBytes(err_);
    return {bytes.begin(), bytes.end()};
  }

 private:
  pid_t pid_ = -1;
  int exitCode_ = -1;
  std::filesystem::path out_;
  std::filesystem::path err_;
};

// A connector as `capture --raw` gave it.
struct Captured {
  Json answer;
  WireLayout layout;
  WirePlanes planes;
  std::vector<char> raw;
};

// The fmtp parameters of an SDP: "sampling" -> "YCbCr-4:2:2", "interlace" -> "".
std::map<std::string, std::string> FmtpOf(const std::string& sdp) {
  std::map<std::string, std::string> parameters;
  const std::size_t at = sdp.find("a=fmtp:");
  if (at == std::string::npos) return parameters;
  std::string line = sdp.substr(at, sdp.find("\r\n", at) - at);
  line = line.substr(line.find(' ') + 1);
  std::size_t start = 0;
  while (start < line.size()) {
    std::size_t end = line.find(';', start);
    if (end == std::string::npos) end = line.size();
    std::string item = line.substr(start, end - start);
    item.erase(0, item.find_first_not_of(' '));
    if (!item.empty()) {
      const std::size_t equals = item.find('=');
      parameters[item.substr(0, equals)] =
          equals == std::string::npos ? std::string() : item.substr(equals + 1);
    }
    start = end + 1;
  }
  return parameters;
}

// The 4:2:2 picture in RFC 4175's pixel groups (Cb Y0 Cr Y1, 10 bits each, most significant bit
// first): GStreamer's UYVP frame.
std::vector<char> PixelGroups422(const Captured& c) {
  std::vector<char> bytes;
  const std::size_t w = c.layout.width;
  const std::size_t cw = c.layout.ChromaWidth();
  bytes.reserve(c.layout.FrameBytes());
  for (std::size_t row = 0; row < c.layout.height; ++row) {
    for (std::size_t x = 0; x < w; x += 2) {
      const std::uint64_t bits = std::uint64_t{c.planes[1][row * cw + x / 2]} << 30 |
                                 std::uint64_t{c.planes[0][row * w + x]} << 20 |
                                 std::uint64_t{c.planes[2][row * cw + x / 2]} << 10 |
                                 c.planes[0][row * w + x + 1];
      for (int b = 4; b >= 0; --b) bytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xFF));
    }
  }
  return bytes;
}

// How many of the `frameBytes`-long frames in `bytes` equal `want` byte for byte.
int EqualFrames(const std::vector<char>& bytes, const std::vector<char>& want) {
  int equal = 0;
  for (std::size_t at = 0; want.size() > 0 && at + want.size() <= bytes.size(); at += want.size())
    equal += std::equal(want.begin(), want.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return equal;
}

class StreamCommand : public HostProcessTest {
 protected:
  void SetUp() override {
    HostProcessTest::SetUp();
    rig_.emplace();
    // Ports of this test's own: tests of other processes run beside it.
    port_ = static_cast<std::uint16_t>(20000 + (::getpid() % 4000) * 8);
  }
  void TearDown() override {
    play_.reset();
    rig_.reset();
    HostProcessTest::TearDown();
  }

  ProcessResult Card(const std::vector<std::string>& args) {
    return RunProcess(ORVIK_CARD_BINARY, args);
  }
  void CardOk(const std::vector<std::string>& args) {
    const ProcessResult run = Card(args);
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
  }

  // The board's format and a pattern in frame-buffer format `fbf`, as the board tool sets them.
  void PatternOn(const std::string& format, int fbf) {
    CardOk({"set", "format", format});
    CardOk({"pattern", "3", "--format", std::to_string(fbf)});
  }

  std::optional<Captured> Capture(const std::string& output) {
    const std::filesystem::path raw = dir_ / (output + ".bin");
    const ProcessResult run = Card({"capture", (dir_ / (output + ".png")).string(), "--output",
                                    output, "--raw", raw.string(), "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    if (run.exitCode != 0) return std::nullopt;
    Captured c;
    c.answer = Json::parse(run.out);
    c.layout.width = c.answer["width"];
    c.layout.height = c.answer["height"];
    const bool full = c.answer["sampling"] == "4:4:4";
    c.layout.sampling = !full                             ? WireSampling::YCbCr422
                        : c.answer["components"] == "RGB" ? WireSampling::Rgb444
                                                          : WireSampling::YCbCr444;
    c.layout.interlaced = c.answer["fieldOrder"] != "progressive";
    c.layout.bottomFieldFirst = c.answer["fieldOrder"] == "bottom field first";
    c.raw = ReadBytes(raw);
    const std::size_t luma = std::size_t{c.layout.width} * c.layout.height;
    const std::size_t chroma = std::size_t{c.layout.ChromaWidth()} * c.layout.height;
    EXPECT_EQ(c.raw.size(), 2 * (luma + 2 * chroma));
    if (c.raw.size() != 2 * (luma + 2 * chroma)) return std::nullopt;
    std::size_t at = 0;
    for (std::size_t p = 0; p < 3; ++p) {
      c.planes[p].resize(p == 0 ? luma : chroma);
      for (std::uint16_t& v : c.planes[p]) {
        v = static_cast<std::uint16_t>(static_cast<std::uint8_t>(c.raw[at]) |
                                       static_cast<std::uint8_t>(c.raw[at + 1]) << 8);
        at += 2;
      }
    }
    return c;
  }

  // `stream` in the background to 127.0.0.1:port_, writing its SDP to `sdp`.
  std::unique_ptr<Spawned> StartStream(const std::string& output, const std::filesystem::path& sdp,
                                       std::vector<std::string> more = {}) {
    std::vector<std::string> args{"stream",    "--to", "127.0.0.1:" + std::to_string(port_),
                                  "--output",  output, "--sdp",
                                  sdp.string()};
    args.insert(args.end(), more.begin(), more.end());
    return std::make_unique<Spawned>(ORVIK_CARD_BINARY, args, dir_ / "stream.out",
                                     dir_ / "stream.err");
  }

  // The SDP's text once the stream has written it; empty when it never does.
  std::string WaitForSdp(const std::filesystem::path& sdp, const Spawned& stream) {
    const auto deadline = std::chrono::steady_clock::now() + kArrivalDeadline;
    while (!std::filesystem::exists(sdp) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<char> bytes = ReadBytes(sdp);
    EXPECT_FALSE(bytes.empty()) << "no SDP was written; the stream said: " << stream.Err();
    return {bytes.begin(), bytes.end()};
  }

  // The frames the running play has written: only its own live record counts, not the ended one
  // of a play before it.
  std::uint64_t Written() {
    const Json statistics = Statistics();
    if (!play_ || !statistics.is_object() || statistics.value("state", "") != "live" ||
        statistics.value("writerPid", 0) != play_->Pid()) {
      return 0;
    }
    return statistics.value("written", std::uint64_t{0});
  }
  Json Statistics() {
    const ProcessResult status = Card({"status", "--json"});
    const Json answer = Json::parse(status.out, nullptr, false);
    if (answer.is_discarded()) return nullptr;
    return answer["boards"][0]["statistics"];
  }

  // `orvik-host play` of `files` (none: the generated moving clip) until stopped.
  void Play(const std::vector<std::string>& files) {
    std::vector<std::string> args{"play"};
    args.insert(args.end(), files.begin(), files.end());
    args.insert(args.end(),
                {"--frames", "100000", "--fps", "25", "--plugins", (dir_ / "plugins").string()});
    play_ = std::make_unique<Spawned>(ORVIK_HOST_BINARY, args, "/dev/null", dir_ / "play.err");
    ASSERT_TRUE(play_->Running());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (Written() < 3 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GE(Written(), 3u) << "the play wrote no frames: " << play_->Err();
  }

  void Prefs(const std::vector<std::string>& settings) {
    std::vector<std::string> args{"prefs", "set"};
    args.insert(args.end(), settings.begin(), settings.end());
    const ProcessResult set = Host(args);
    ASSERT_EQ(set.exitCode, 0) << set.err << set.out;
  }

  // A still picture with an alpha ramp, as a PNG any program writes: a key carries the ramp.
  std::string WriteStillFile() {
    const std::string path = (dir_ / "still.png").string();
    constexpr int kWidth = 1920, kHeight = 1080;
    std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        std::uint8_t* at = pixels.data() + (std::size_t(y) * kWidth + x) * 4;
        at[0] = static_cast<std::uint8_t>(x * 255 / kWidth);
        at[1] = static_cast<std::uint8_t>(y * 255 / kHeight);
        at[2] = static_cast<std::uint8_t>((x + y) % 256);
        at[3] = static_cast<std::uint8_t>((x / 8) % 256);
      }
    }
    auto out = OIIO::ImageOutput::create(path);
    const OIIO::ImageSpec layout(kWidth, kHeight, 4, OIIO::TypeDesc::UINT8);
    EXPECT_TRUE(out && out->open(path, layout) &&
                out->write_image(OIIO::TypeDesc::UINT8, pixels.data()) && out->close());
    return path;
  }

  // Receives the stream of `output` with the tests' own reader until `frames` whole frames came.
  void ExpectOwnReaderSeesTheCapture(const std::string& output, const Captured& captured) {
    LoopbackReceiver receiver(port_);
    ASSERT_TRUE(receiver.Bound());
    const std::filesystem::path sdp = dir_ / (output + ".sdp");
    std::unique_ptr<Spawned> stream = StartStream(output, sdp);
    Rfc4175Assembler reader(captured.layout);
    receiver.ReceiveFrames(reader, 2, std::chrono::steady_clock::now() + kArrivalDeadline);
    EXPECT_EQ(stream->Stop(), 0) << stream->Err();
    ASSERT_GE(reader.Frames().size(), 1u)
        << reader.Datagrams() << " packets came, no whole frame; the stream said " << stream->Err();
    EXPECT_TRUE(reader.Frames().back() == captured.planes);
    EXPECT_EQ(reader.Malformed(), 0u);
    EXPECT_LE(reader.LargestDatagram(), 1500u - 28u);
    EXPECT_EQ(reader.PayloadType(), 96);
    const std::map<std::string, std::string> fmtp = FmtpOf(WaitForSdp(sdp, *stream));
    EXPECT_EQ(fmtp.at("width"), std::to_string(captured.layout.width));
    EXPECT_EQ(fmtp.at("height"), std::to_string(captured.layout.height));
    EXPECT_EQ(fmtp.at("sampling"),
              captured.layout.sampling == WireSampling::YCbCr422 ? "YCbCr-4:2:2"
              : captured.layout.sampling == WireSampling::Rgb444 ? "RGB"
                                                                 : "YCbCr-4:4:4");
    EXPECT_EQ(fmtp.count("interlace"), captured.layout.interlaced ? 1u : 0u);
  }

  std::optional<ScopedTestRig> rig_;
  std::unique_ptr<Spawned> play_;
  std::uint16_t port_ = 0;
};

// FFmpeg's RTP receiver, given only the SDP, decodes a frame equal to the connector's code values
// for each frame-buffer format the board tool draws in: 10-bit and 8-bit YCbCr straight from the
// frame store, 8-bit and 10-bit RGB through the colour-space stage.
TEST_F(StreamCommand, FfmpegDecodesTheConnectorThroughTheSdp) {
  for (const int fbf : {0, 1, 2, 4}) {
    SCOPED_TRACE("frame-buffer format " + std::to_string(fbf));
    PatternOn("1080p25", fbf);
    const std::optional<Captured> sdi1 = Capture("sdi1");
    ASSERT_TRUE(sdi1.has_value());
    const std::filesystem::path sdp = dir_ / "board0.sdp";
    std::filesystem::remove(sdp);
    // Loopback takes jumbo packets: a row a packet, a quarter of the packets FFmpeg's single
    // receiving thread has to keep up with at 1500 bytes (its RTP reader takes up to 8192).
    std::unique_ptr<Spawned> stream = StartStream("sdi1", sdp, {"--mtu", "8000"});
    const std::map<std::string, std::string> fmtp = FmtpOf(WaitForSdp(sdp, *stream));
    EXPECT_EQ(fmtp.at("exactframerate"), "25");
    EXPECT_EQ(fmtp.at("colorimetry"), "BT709");
    EXPECT_EQ(fmtp.at("depth"), "10");
    const std::filesystem::path decoded = dir_ / "ffmpeg.raw";
    // In arrival order (no reordering wait) and with a receive buffer for a whole frame.
    const ProcessResult ffmpeg = orvik::test::RunProcessLine(
        kTimeout, std::string(kOutsideProgramSeconds) +
                      " ffmpeg -nostdin -hide_banner -loglevel error -protocol_whitelist "
                      "file,udp,rtp -reorder_queue_size 0 -buffer_size 67108864 -i " +
                      sdp.string() + " -frames:v 10 -f rawvideo -pix_fmt yuv422p10le -y " +
                      decoded.string());
    EXPECT_EQ(stream->Stop(), 0) << stream->Err();
    ASSERT_EQ(ffmpeg.exitCode, 0) << ffmpeg.err;
    // The first frame FFmpeg puts out may have begun before it listened: another must be whole.
    EXPECT_GE(EqualFrames(ReadBytes(decoded), sdi1->raw), 1)
        << "no decoded frame equals the capture";
  }
}

// GStreamer's udpsrc with caps taken from the SDP and its RFC 4175 depayloader: the frames it
// puts out (UYVP, the pixel groups as sent) equal the capture's code values so packed.
TEST_F(StreamCommand, GStreamerDepayloadsTheSameFrames) {
  PatternOn("1080p25", 0);
  const std::optional<Captured> sdi1 = Capture("sdi1");
  ASSERT_TRUE(sdi1.has_value());
  const std::filesystem::path sdp = dir_ / "board0.sdp";
  // Jumbo packets on loopback, as for FFmpeg: fewer for the receiver to keep up with.
  std::unique_ptr<Spawned> stream = StartStream("sdi1", sdp, {"--mtu", "8000"});
  const std::map<std::string, std::string> fmtp = FmtpOf(WaitForSdp(sdp, *stream));
  const std::string caps =
      "application/x-rtp, media=(string)video, clock-rate=(int)90000, "
      "encoding-name=(string)RAW, payload=(int)96, sampling=(string)" +
      fmtp.at("sampling") + ", depth=(string)" + fmtp.at("depth") + ", width=(string)" +
      fmtp.at("width") + ", height=(string)" + fmtp.at("height") + ", colorimetry=(string)" +
      fmtp.at("colorimetry");
  const std::filesystem::path frames = dir_ / "gst.raw";
  const ProcessResult gst = RunProcess(
      kTimeout, {kOutsideProgramSeconds, "gst-launch-1.0", "-q", "udpsrc", "address=127.0.0.1",
                 "port=" + std::to_string(port_), "buffer-size=67108864", "mtu=9000",
                 "caps=" + caps, "!", "rtpvrawdepay", "!", "identity", "eos-after=8", "!",
                 "filesink", "location=" + frames.string()});
  EXPECT_EQ(stream->Stop(), 0) << stream->Err();
  ASSERT_EQ(gst.exitCode, 0) << gst.err << gst.out;
  EXPECT_GE(EqualFrames(ReadBytes(frames), PixelGroups422(*sdi1)), 1)
      << "no depayloaded frame equals the capture";
}

// Interlaced pictures go as two fields, each with its field bit and marker: 1080i top field
// first, 525 lines bottom field first (the first field holds the picture's second row).
TEST_F(StreamCommand, InterlacedFormatsGoAsFields) {
  for (const std::string format : {"1080i50", "720x486 @ 29.97i"}) {
    SCOPED_TRACE(format);
    PatternOn(format, 0);
    const std::optional<Captured> sdi1 = Capture("sdi1");
    ASSERT_TRUE(sdi1.has_value());
    ASSERT_TRUE(sdi1->layout.interlaced);
    ExpectOwnReaderSeesTheCapture("sdi1", *sdi1);
  }
}

// Dual link carries 4:4:4 RGB on both connectors; a key connector the key as luma of 4:2:2.
TEST_F(StreamCommand, DualLinkAndKeyConnectorsGoAsTheyAreCarried) {
  const std::string still = WriteStillFile();
  struct Case {
    std::string choice;
    std::string output;
    WireSampling sampling;
  };
  for (const Case& c : {Case{"Dual Link SDI", "sdi2", WireSampling::Rgb444},
                        Case{"Video + Key (V)", "sdi2", WireSampling::YCbCr422}}) {
    SCOPED_TRACE(c.choice);
    play_.reset();  // the last case's play
    Prefs({"sdi1-output=" + c.choice, "output-8bit-as=8-bit RGBA 4:4:4:4", "rgb-range=CGR"});
    Play({still});
    const std::optional<Captured> captured = Capture(c.output);
    ASSERT_TRUE(captured.has_value());
    EXPECT_EQ(captured->layout.sampling, c.sampling);
    if (c.sampling == WireSampling::YCbCr422) {
      EXPECT_EQ(captured->answer["components"], "key");
    }
    ExpectOwnReaderSeesTheCapture(c.output, *captured);
  }
}

// While the host plays its moving clip into the board, the stream's frames follow the play, and
// the play's statistics go on as before: the same writer, no frame skipped for a busy board.
TEST_F(StreamCommand, FollowsAPlayWithoutDisturbingIt) {
  Play({});
  const Json before = Statistics();
  ASSERT_TRUE(before.is_object());
  const std::optional<Captured> sdi1 = Capture("sdi1");
  ASSERT_TRUE(sdi1.has_value());
  LoopbackReceiver receiver(port_);
  ASSERT_TRUE(receiver.Bound());
  std::unique_ptr<Spawned> stream = StartStream("sdi1", dir_ / "play.sdp", {"--json"});
  // Whole frames, one at a time, until one shows another picture than the first: the clip's
  // frame counter moves on (however long the stream takes to compute a new picture).
  const auto deadline = std::chrono::steady_clock::now() + kArrivalDeadline;
  std::optional<WirePlanes> first;
  std::uint32_t firstTimestamp = 0;
  std::vector<std::uint32_t> laterTimestamps;
  bool changed = false;
  std::size_t frames = 0;
  while (!changed && std::chrono::steady_clock::now() < deadline) {
    Rfc4175Assembler reader(sdi1->layout);
    receiver.ReceiveFrames(reader, 1, deadline);
    if (reader.Frames().empty()) continue;
    ++frames;
    if (!first) {
      first = reader.Frames()[0];
      firstTimestamp = reader.Timestamps()[0];
      continue;
    }
    laterTimestamps.push_back(reader.Timestamps()[0]);
    changed = !(reader.Frames()[0] == *first);
  }
  EXPECT_EQ(stream->Stop(), 0) << stream->Err();
  const Json after = Statistics();
  ASSERT_GE(frames, 2u) << stream->Err();
  EXPECT_TRUE(changed) << "every one of " << frames << " frames received was the same picture";
  // RTP timestamps count the board's frame intervals at 90 kHz: 3003 ticks a frame at 29.97
  // (the play's format), 3600 at 25.
  const std::map<std::string, std::string> fmtp = FmtpOf(WaitForSdp(dir_ / "play.sdp", *stream));
  const std::string rate = fmtp.at("exactframerate");
  const std::uint32_t ticksPerFrame = rate == "30000/1001" ? 3003 : rate == "25" ? 3600 : 0;
  ASSERT_NE(ticksPerFrame, 0u) << "a rate this test does not know: " << rate;
  for (const std::uint32_t timestamp : laterTimestamps) {
    const std::uint32_t ticks = timestamp - firstTimestamp;
    EXPECT_TRUE(ticks > 0 && ticks % ticksPerFrame == 0) << ticks;
  }
  ASSERT_TRUE(after.is_object());
  EXPECT_EQ(after["writerPid"], before["writerPid"]);
  EXPECT_GT(after["written"].get<std::uint64_t>(), before["written"].get<std::uint64_t>());
  for (const char* skipped : {"skippedBusy", "skippedChanging", "skippedUnwritable"})
    EXPECT_EQ(after[skipped], before[skipped]) << skipped;
  const Json summary = Json::parse(stream->Out(), nullptr, false);
  ASSERT_FALSE(summary.is_discarded()) << stream->Out();
  EXPECT_GE(summary["boards"][0]["framesSent"].get<std::uint64_t>(), frames);
  EXPECT_EQ(summary["boards"][0]["packets"].get<std::uint64_t>() % 4320, 0u);
}

// Every board of the rig on its own port, PORT and PORT + 2, each with its own SDP beside the
// named one; each board's frames are its own picture.
TEST_F(StreamCommand, AllBoardsGoEachToItsOwnPortAndSdp) {
  rig_.reset();
  rig_.emplace("4:0x10196500,4:0x10266400");
  std::vector<Captured> captured;
  for (const std::string board : {"0", "1"}) {
    CardOk({"set", "format", "1080p25", "--board", board});
    CardOk({"pattern", board == "0" ? "3" : "0", "--format", "0", "--board", board});
    const ProcessResult run = Card({"capture", (dir_ / "b.png").string(), "--raw",
                                    (dir_ / "b.bin").string(), "--json", "--board", board});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Captured c;
    c.raw = ReadBytes(dir_ / "b.bin");
    captured.push_back(std::move(c));
  }
  ASSERT_NE(captured[0].raw, captured[1].raw) << "the two boards must show different pictures";
  LoopbackReceiver first(port_);
  LoopbackReceiver second(static_cast<std::uint16_t>(port_ + 2));
  ASSERT_TRUE(first.Bound() && second.Bound());
  std::unique_ptr<Spawned> stream = StartStream("sdi1", dir_ / "rig.sdp", {"--all"});
  const WireLayout layout{WireSampling::YCbCr422, 1920, 1080, false, false};
  Rfc4175Assembler readers[2] = {Rfc4175Assembler(layout), Rfc4175Assembler(layout)};
  first.ReceiveFrames(readers[0], 1, std::chrono::steady_clock::now() + kArrivalDeadline);
  second.ReceiveFrames(readers[1], 1, std::chrono::steady_clock::now() + kArrivalDeadline);
  EXPECT_EQ(stream->Stop(), 0) << stream->Err();
  for (int board = 0; board < 2; ++board) {
    SCOPED_TRACE("board " + std::to_string(board));
    ASSERT_EQ(readers[board].Frames().size(), 1u) << stream->Err();
    std::vector<char> received;
    for (const std::vector<std::uint16_t>& plane : readers[board].Frames()[0]) {
      for (const std::uint16_t v : plane) {
        received.push_back(static_cast<char>(v & 0xFF));
        received.push_back(static_cast<char>(v >> 8));
      }
    }
    EXPECT_TRUE(received == captured[board].raw);
    const std::vector<char> sdp = ReadBytes(dir_ / ("rig-board" + std::to_string(board) + ".sdp"));
    EXPECT_NE(std::string(sdp.begin(), sdp.end())
                  .find("m=video " + std::to_string(port_ + 2 * board) + " RTP/AVP 96"),
              std::string::npos);
  }
}

// A format change on the board while the stream runs: a new SDP, said on the error stream, and
// the frames in the new format.
TEST_F(StreamCommand, AFormatChangeWritesANewSdp) {
  PatternOn("1080p25", 0);
  const std::filesystem::path sdp = dir_ / "change.sdp";
  std::unique_ptr<Spawned> stream = StartStream("sdi1", sdp);
  EXPECT_EQ(FmtpOf(WaitForSdp(sdp, *stream)).at("height"), "1080");
  PatternOn("720p50", 0);
  const std::optional<Captured> sdi1 = Capture("sdi1");
  ASSERT_TRUE(sdi1.has_value());
  ASSERT_EQ(sdi1->layout.height, 720u);
  LoopbackReceiver receiver(port_);
  ASSERT_TRUE(receiver.Bound());
  Rfc4175Assembler reader(sdi1->layout);
  receiver.ReceiveFrames(reader, 1, std::chrono::steady_clock::now() + kArrivalDeadline);
  EXPECT_EQ(stream->Stop(), 0) << stream->Err();
  ASSERT_EQ(reader.Frames().size(), 1u);
  EXPECT_TRUE(reader.Frames()[0] == sdi1->planes);
  const std::vector<char> text = ReadBytes(sdp);
  const std::map<std::string, std::string> fmtp = FmtpOf({text.begin(), text.end()});
  EXPECT_EQ(fmtp.at("height"), "720");
  EXPECT_EQ(fmtp.at("exactframerate"), "50");
  EXPECT_NE(stream->Err().find("board 0: the format changed to 1280x720 YCbCr-4:2:2 10-bit 50p; "
                               "new SDP written to " +
                               sdp.string()),
            std::string::npos)
      << stream->Err();
  EXPECT_NE(std::string(text.begin(), text.end()).find("o=- "), std::string::npos);
}

// A connector that carries nothing sends nothing and says so, and a stream that sent nothing
// does not end as a success; arguments that make no sense are refused before anything is sent.
TEST_F(StreamCommand, NoSignalSendsNothingAndSaysSo) {
  PatternOn("1080p25", 0);
  CardOk({"regs", "write", "138", "0", "0xFF00", "8"});  // SDI1 <- nothing
  LoopbackReceiver receiver(port_);
  ASSERT_TRUE(receiver.Bound());
  std::unique_ptr<Spawned> stream = StartStream("sdi1", dir_ / "none.sdp");
  const auto deadline = std::chrono::steady_clock::now() + kArrivalDeadline;
  while (stream->Err().find("carries no signal") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Rfc4175Assembler reader({WireSampling::YCbCr422, 1920, 1080, false, false});
  receiver.ReceiveFrames(reader, 1, std::chrono::steady_clock::now() + std::chrono::seconds(1));
  EXPECT_EQ(stream->Stop(), 1);
  EXPECT_NE(stream->Err().find("SDI1 carries no signal"), std::string::npos) << stream->Err();
  EXPECT_NE(stream->Err().find("board 0 sent no frame"), std::string::npos) << stream->Err();
  EXPECT_EQ(reader.Datagrams(), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "none.sdp"));
}

TEST_F(StreamCommand, RefusesArgumentsThatMakeNoSense) {
  const std::vector<std::vector<std::string>> kRefused = {
      {"stream"},
      {"stream", "--to", "300.1.1.1"},
      {"stream", "--to", "127.0.0.1:70000"},
      {"stream", "--to", "127.0.0.1", "--mtu", "50"},
      {"stream", "--to", "127.0.0.1", "--payload-type", "34"},
      {"stream", "--to", "127.0.0.1", "--output", "framestore"},
      {"stream", "--to", "127.0.0.1", "--ttl", "0"},
      {"stream", "--to", "127.0.0.1", "--frames", "0"},
      {"stream", "--to", "127.0.0.1", "somewhere"},
  };
  for (const std::vector<std::string>& args : kRefused) {
    SCOPED_TRACE(args.size() > 2 ? args[2] + " " + args.back() : args.back());
    const ProcessResult run = Card(args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("orvik-card: stream: "), std::string::npos) << run.err;
  }
  const ProcessResult noInterface =
      Card({"stream", "--to", "127.0.0.1", "--interface", "no-such-if0", "--frames", "1"});
  EXPECT_EQ(noInterface.exitCode, 1);
  EXPECT_NE(noInterface.err.find("there is no network interface 'no-such-if0'"), std::string::npos)
      << noInterface.err;
}

}  // namespace

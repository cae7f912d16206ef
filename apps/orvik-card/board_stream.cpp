/*
 * Sends one board connector as an ST 2110-20 stream using two threads, each with its own opened
 * card. ReaderLoop recomputes the connector's picture after every vertical interrupt and publishes
 * it in latest_ under mutex_; SenderLoop, woken by the same interrupt on its own handle, takes
 * whatever latest_ holds and sends it paced over the frame interval. A change in the picture's
 * stream format rebuilds the packer and RTP clock and writes a new SDP. Open must succeed before
 * Start; Stop, which the destructor also runs, joins both threads before the cards are
 * unsubscribed.
 */
#include "board_stream.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <utility>

#include "boardsettings/video_format_catalogue.h"
#include "card/raster_geometry.h"
#include "driver/interrupt_kinds.h"
#include "ipstream/paced_frame_sender.h"
#include "ipstream/rfc4175_packer.h"
#include "ipstream/rtp_clock.h"
#include "ipstream/sdp_text.h"
#include "monitor_picture.h"
#include "output_frame_reader.h"
#include "outputpath/output_path_state.h"

namespace orvik::cli {
namespace {

// Long enough for the slowest format's interval, short enough that a stop is seen at once.
constexpr std::uint32_t kInterruptWaitMs = 200;

// Steady time for the progress counts, unaffected by changes to the wall clock.
std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Wall-clock time, given to each new RTP clock as its starting point.
std::int64_t WallClockNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

const VideoFormatEntry* FormatEntryOfCode(std::uint32_t code) {
  for (const VideoFormatEntry& entry : VideoFormatTable()) {
    if (entry.formatCode == code) return &entry;
  }
  return nullptr;
}

// Needs both an event handle for the vertical interrupt and a working subscription; Open treats
// false as a board with no interrupt to pace by.
bool Subscribe(CVexoCard& card) {
  orvik::win::Handle* event = card.InterruptEventFor(kVerticalInterruptKind);
  return event != nullptr && card.ConfigureSubscription(true, kVerticalInterruptKind, *event);
}

// Does nothing where the card has no event handle; the result is not checked, since this runs from
// the destructor.
void Unsubscribe(CVexoCard& card) {
  if (orvik::win::Handle* event = card.InterruptEventFor(kVerticalInterruptKind)) {
    card.ConfigureSubscription(false, kVerticalInterruptKind, *event);
  }
}

// The stream format of what the connector carries; empty with the reason when it cannot go as
// ST 2110-20.
std::optional<ipstream::StreamFormat> StreamFormatOf(const outputpath::ConnectorPicture& picture,
                                                     const outputpath::OutputPathState& state,
                                                     std::string& problem) {
  ipstream::StreamFormat format;
  const bool rgb = picture.model == outputpath::ColourModel::Rgb;
  // 4:2:2 is always sent as YCbCr; otherwise the colour model chooses RGB or YCbCr 4:4:4.
  format.sampling = picture.sampling == outputpath::Sampling::FourTwoTwo
                        ? ipstream::StreamSampling::YCbCr422
                    : rgb ? ipstream::StreamSampling::Rgb444
                          : ipstream::StreamSampling::YCbCr444;
  format.width = picture.width;
  format.height = picture.height;
  // The connector's own format code wins; 0 there falls back to the output path's format.
  const std::uint32_t code = picture.videoFormat != 0 ? picture.videoFormat : state.videoFormat;
  const VideoFormatEntry* entry = FormatEntryOfCode(code);
  // A code missing from the catalogue, or a rate with a zero term, gives no frame interval to pace
  // by, so the picture is refused with a hint.
  if (entry == nullptr || entry->rateNumerator == 0 || entry->rateDenominator == 0) {
    problem = "the board's video format (code " + std::to_string(code) +
              ") has no frame rate; set one with 'orvik-card format NUMBER'";
    return std::nullopt;
  }
  format.rateNumerator = entry->rateNumerator;
  format.rateDenominator = entry->rateDenominator;
  switch (picture.fieldOrder) {
    case outputpath::FieldOrder::Progressive:
      format.scan = ipstream::ScanMode::Progressive;
      break;
    case outputpath::FieldOrder::TopFieldFirst:
      format.scan = ipstream::ScanMode::TopFieldFirst;
      break;
    case outputpath::FieldOrder::BottomFieldFirst:
      format.scan = ipstream::ScanMode::BottomFieldFirst;
      break;
  }
  // Only a BT.601 matrix gives BT.601 colorimetry; every other standard is sent as BT.709.
  format.colorimetry = MatrixOfStandard(StandardOfFormat(code)) == YCbCrMatrix::Bt601
                           ? ipstream::Colorimetry::Bt601
                           : ipstream::Colorimetry::Bt709;
  // Full range only for RGB whose range is Cgr; every YCbCr picture is narrow.
  format.range = rgb && state.colourSpace.range == outputpath::RgbRange::Cgr
                     ? ipstream::SampleRange::Full
                     : ipstream::SampleRange::Narrow;
  return format;
}

}  // namespace

// Never changed once published: the reader builds a new one for each read and the sender holds its
// copy through a shared_ptr, so a send in progress is never touched by the next read.
struct BoardStream::Picture {
  bool signal = false;
  // Without a signal, or a picture that cannot be sent: why.
  std::string reason;
  outputpath::ConnectorPicture connector;
  ipstream::StreamFormat format;
};

std::unique_ptr<BoardStream> BoardStream::Open(const BoardStreamSettings& settings, Say say,
                                               std::string& failure) {
  // Two separate opens, so each thread waits on its own interrupt event; the second is tried only
  // when the first worked.
  std::unique_ptr<CVexoCard> readerCard = OpenForReading(settings.position, false);
  std::unique_ptr<CVexoCard> senderCard =
      readerCard ? OpenForReading(settings.position, false) : nullptr;
  if (!readerCard || !senderCard) {
    failure = "board " + std::to_string(settings.position) + " cannot be opened";
    return nullptr;
  }
  // Both handles must deliver the vertical interrupt, because each thread paces itself by it.
  if (!Subscribe(*readerCard) || !Subscribe(*senderCard)) {
    failure = "board " + std::to_string(settings.position) +
              " gives no vertical interrupt to pace the stream by";
    return nullptr;
  }
  // UdpSender::Open writes its own reason into failure.
  std::optional<ipstream::UdpSender> sender = ipstream::UdpSender::Open(settings.sender, failure);
  if (!sender) return nullptr;
  return std::unique_ptr<BoardStream>(new BoardStream(
      settings, std::move(say), std::move(*sender), std::move(readerCard), std::move(senderCard)));
}

BoardStream::BoardStream(const BoardStreamSettings& settings, Say say, ipstream::UdpSender sender,
                         std::unique_ptr<CVexoCard> readerCard,
                         std::unique_ptr<CVexoCard> senderCard)
    : settings_(settings),
      say_(std::move(say)),
      sender_(std::move(sender)),
      readerCard_(std::move(readerCard)),
      senderCard_(std::move(senderCard)) {}

// The threads are joined before the subscriptions are withdrawn, so no loop is still waiting on an
// event while it is removed.
BoardStream::~BoardStream() {
  Stop();
  Unsubscribe(*readerCard_);
  Unsubscribe(*senderCard_);
}

// Each loop runs until stop_ is set, by Stop, by Fail or on reaching the frame limit.
void BoardStream::Start() {
  reader_ = std::thread([this] { ReaderLoop(); });
  senderThread_ = std::thread([this] { SenderLoop(); });
}

// Each loop checks stop_ at least once per interrupt wait of kInterruptWaitMs, so the joins return
// even when the board has stopped interrupting.
void BoardStream::Stop() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (senderThread_.joinable()) senderThread_.join();
}

std::string BoardStream::Failure() const {
  const std::lock_guard lock(mutex_);
  return failure_;
}

std::optional<ipstream::StreamFormat> BoardStream::Format() const {
  const std::lock_guard lock(mutex_);
  return format_;
}

// The reason is stored before finished_ turns true, so a caller that sees Finished() can read it
// through Failure(); setting stop_ ends both loops.
void BoardStream::Fail(const std::string& failure) {
  {
    const std::lock_guard lock(mutex_);
    failure_ = failure;
  }
  say_("board " + std::to_string(settings_.position) + ": " + failure);
  finished_ = true;
  stop_ = true;
}

// Every early return leaves signal false with a reason, which SenderLoop reports and sends nothing
// for.
std::shared_ptr<const BoardStream::Picture> BoardStream::ReadPicture() {
  auto picture = std::make_shared<Picture>();
  const std::string label(outputpath::ConnectorLabel(settings_.output));
  CVexoCard& card = *readerCard_;
  std::string failure;
  // The output-path state is read only when the frame state could be read; failure then holds
  // whichever read failed.
  std::optional<OutputFrameState> frameState = ReadOutputFrameState(card, failure);
  const std::optional<outputpath::OutputPathState> state =
      frameState ? outputpath::ReadOutputPathState(card, failure) : std::nullopt;
  if (!state) {
    picture->reason = failure;
    return picture;
  }
  if (!outputpath::DescribeConnector(*state, settings_.output, picture->connector, failure)) {
    picture->reason = label + ": " + failure;
    return picture;
  }
  if (!picture->connector.signal) {
    picture->reason = label + " carries no signal: " + picture->connector.route.front();
    return picture;
  }
  std::vector<std::byte> frame;
  std::vector<std::byte> keyFrame;
  // Zero lines means channel 1's frame-buffer format has no raster for this video format, so there
  // is no frame to read.
  if (frameState->shape.lines == 0) {
    picture->reason =
        "the board's video format has no raster in channel 1's frame-buffer format; set a video "
        "format with 'orvik-card format NUMBER'";
    return picture;
  }
  // The key store's frame is read only when the connector's path uses it; otherwise keyFrame stays
  // empty.
  if (!ReadOutputFrame(card, *frameState, frame, failure) ||
      (outputpath::ConnectorReadsKeyStore(*state, settings_.output) &&
       !outputpath::ReadChannelFrame(card, state->channel2Frame, state->channel2, keyFrame,
                                     failure))) {
    picture->reason = failure;
    return picture;
  }
  // The copy takes the frame number ReadOutputFrame actually read, so the picture is computed
  // against that frame.
  outputpath::OutputPathState shown = *state;
  shown.channel1Frame = frameState->frame;
  if (!outputpath::ComputeConnector(shown, {frame, keyFrame}, settings_.output, picture->connector,
                                    failure)) {
    picture->reason = label + ": " + failure;
    return picture;
  }
  std::string problem;
  const std::optional<ipstream::StreamFormat> format =
      StreamFormatOf(picture->connector, *state, problem);
  if (!format) {
    picture->reason = problem;
    return picture;
  }
  const outputpath::ConnectorPicture& c = picture->connector;
  // The planes are checked against the format before publishing, so the sender only meets pictures
  // it can pack.
  problem = ipstream::PictureProblem(
      *format, {c.width, c.height, c.ChromaWidth(), {c.planes[0], c.planes[1], c.planes[2]}});
  if (!problem.empty()) {
    picture->reason =
        label + " carries " + ipstream::FormatText(*format) + ", which cannot be sent: " + problem;
    return picture;
  }
  picture->format = *format;
  picture->signal = true;
  return picture;
}

// A picture is read before the first wait, so one is ready without waiting for an interrupt; a
// timed-out wait simply waits again.
void BoardStream::ReaderLoop() {
  while (!stop_) {
    std::shared_ptr<const Picture> picture = ReadPicture();
    {
      const std::lock_guard lock(mutex_);
      latest_ = std::move(picture);
    }
    // The next picture once the board has put out the next frame.
    while (!stop_ && !readerCard_->WaitForInterrupt(kVerticalInterruptKind, kInterruptWaitMs)) {}
  }
}

bool BoardStream::WriteSdp(const ipstream::StreamFormat& format, std::uint64_t version) {
  ipstream::SdpSession session;
  session.name = "orvik-card board " + std::to_string(settings_.position) + " " +
                 std::string(outputpath::ConnectorLabel(settings_.output));
  // Static, so every stream in the process shares one random base mixed with the process id;
  // adding the position makes each board's session id different, and the id stays the same across
  // format changes while the version rises.
  static std::random_device seed;
  static const std::uint64_t sessionBase = (std::uint64_t{seed()} << 16) ^ ::getpid();
  session.sessionId = sessionBase + settings_.position;
  session.version = version;
  session.sourceAddress = sender_.SourceAddress();
  session.destinationAddress = settings_.sender.destination.address;
  session.port = settings_.sender.destination.port;
  session.multicast = settings_.sender.destination.multicast;
  // A ttl of 0 is written as 1.
  session.ttl = settings_.sender.ttl == 0 ? 1 : settings_.sender.ttl;
  session.payloadType = settings_.payloadType;
  session.clockMac = sender_.SourceMac();
  const std::string text = ipstream::SdpText(session, format);
  if (settings_.sdpPath.empty()) {
    say_(text);
    return true;
  }
  // Written beside and renamed over, so that a receiver never reads half a description.
  const std::filesystem::path path(settings_.sdpPath);
  const std::filesystem::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // close() comes before the check, so a failure while flushing on close also counts.
    if (!out) {
      Fail("cannot write the SDP to " + partial.string() +
           ": check the folder exists and is "
           "writable");
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(partial, path, error);
  if (error) {
    Fail("cannot write the SDP to " + path.string() + ": " + error.message());
    return false;
  }
  return true;
}

// Each wake is one interrupt; its count drives both the RTP frame index and the tally of skipped
// frames.
void BoardStream::SenderLoop() {
  const std::string board = "board " + std::to_string(settings_.position);
  const std::string label(outputpath::ConnectorLabel(settings_.output));
  std::random_device seed;
  ipstream::PacedFrameSender paced(settings_.payloadType, seed());
  std::optional<ipstream::Rfc4175Packer> packer;
  std::optional<ipstream::RtpClock> clock;
  std::uint32_t clockStartCount = 0;
  // The interrupt count of the last frame sent; none after a pause or a format change.
  bool sentBefore = false;
  std::uint32_t lastSentCount = 0;
  std::uint64_t sdpVersion = 0;
  std::string lastReason;
  while (!stop_) {
    // A timed-out wait or an unreadable count passes this interval without sending.
    if (!senderCard_->WaitForInterrupt(kVerticalInterruptKind, kInterruptWaitMs)) continue;
    const auto wake = std::chrono::steady_clock::now();
    std::uint32_t count = 0;
    if (!senderCard_->getInterruptCount(kVerticalInterruptKind, count)) continue;
    std::shared_ptr<const Picture> picture;
    {
      const std::lock_guard lock(mutex_);
      picture = latest_;
    }
    // Nothing is sent until the reader has published its first picture.
    if (!picture) continue;
    if (!picture->signal) {
      noSignal_ = true;
      // The reason is told only when it changes, so a lasting lack of signal prints one line.
      if (picture->reason != lastReason) {
        say_(board + ": " + picture->reason + "; nothing is sent until it carries a picture");
        lastReason = picture->reason;
      }
      sentBefore = false;
      continue;
    }
    noSignal_ = false;
    lastReason.clear();
    // The first picture, or one in another format, needs a new packer; Make may refuse the format
    // at this MTU, which ends the stream.
    if (!packer || !(packer->Format() == picture->format)) {
      std::string failure;
      std::optional<ipstream::Rfc4175Packer> made =
          ipstream::Rfc4175Packer::Make(picture->format, settings_.mtu, failure);
      if (!made) {
        Fail(label + " carries " + ipstream::FormatText(picture->format) +
             ", which cannot be sent: " + failure);
        return;
      }
      const bool changed = packer.has_value();
      packer = std::move(made);
      // The clock restarts at the current wall time, and clockStartCount marks the interrupt it
      // counts frames from.
      clock.emplace(picture->format, WallClockNs());
      clockStartCount = count;
      sentBefore = false;
      {
        const std::lock_guard lock(mutex_);
        format_ = picture->format;
      }
      // Versions start at 1 and rise with each rewrite; a failed write has already called Fail.
      if (!WriteSdp(picture->format, ++sdpVersion)) return;
      if (changed) {
        ++counts_.formatChanges;
        say_(board + ": the format changed to " + ipstream::FormatText(picture->format) +
             (settings_.sdpPath.empty() ? "; the new SDP is above"
                                        : "; new SDP written to " + settings_.sdpPath));
      }
    }
    // Interrupts that passed while the last frame was still going out had no frame of their own.
    if (sentBefore && count > lastSentCount + 1) counts_.skipped += count - lastSentCount - 1;
    const outputpath::ConnectorPicture& connector = picture->connector;
    const ipstream::PictureView view{
        connector.width,
        connector.height,
        connector.ChromaWidth(),
        {connector.planes[0], connector.planes[1], connector.planes[2]}};
    ipstream::SentCounts sent;
    std::string failure;
    // The frame index is count - clockStartCount: a format first seen at interrupt 100 and sent at
    // 103 is frame 3 of its clock, so skipped interrupts still advance the timestamp.
    if (!paced.SendFrame(sender_, *packer, view, *clock, count - clockStartCount, wake,
                         std::chrono::nanoseconds(picture->format.FrameNanoseconds()), sent,
                         failure)) {
      Fail(failure);
      return;
    }
    // This count is the baseline for the skip tally: a next send at 106 after one at 103 adds 2 to
    // skipped.
    sentBefore = true;
    lastSentCount = count;
    counts_.packets += sent.packets;
    counts_.bytes += sent.bytes;
    const std::int64_t now = SteadyNs();
    // firstSentNs is set only while sent is still 0, that is, for the first frame.
    if (counts_.sent == 0) counts_.firstSentNs = now;
    counts_.lastSentNs = now;
    // sent is at least 1 after the increment, so value_or(0) never matches when no frame limit was
    // given.
    if (++counts_.sent == settings_.frames.value_or(0)) {
      finished_ = true;
      stop_ = true;
    }
  }
}

}  // namespace orvik::cli

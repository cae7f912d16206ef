// One board's connector on the network: a reader thread computes the connector's picture at each
// of the board's vertical interrupts (as `capture` does: shared open, register reads, DMA from the
// card; nothing written, no lock taken), and a sender thread, woken by the same interrupt, sends
// the newest picture as an ST 2110-20 frame paced over the frame interval. The sender never waits
// for the reader: while a picture is being computed, the last one goes out again, so the stream
// keeps the board's rate for as long as the board has a format.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "card/vexo_card.h"
#include "ipstream/stream_format.h"
#include "ipstream/udp_sender.h"
#include "outputpath/connector_picture.h"

namespace orvik::cli {

struct BoardStreamSettings {
  std::uint32_t position = 0;
  outputpath::Connector output = outputpath::Connector::Sdi1;
  ipstream::SenderOptions sender;
  std::uint32_t mtu = 0;
  std::uint8_t payloadType = 96;
  // Stop after this many frames sent; none: until stopped.
  std::optional<std::uint64_t> frames;
  // Where the SDP is written (atomically, anew at each format change); empty: through `say`.
  std::string sdpPath;
};

// What a stream has done so far; read by the progress line while the threads run.
struct BoardStreamCounts {
  std::atomic<std::uint64_t> sent{0};
  std::atomic<std::uint64_t> skipped{0};
  std::atomic<std::uint64_t> packets{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> formatChanges{0};
  // Nanoseconds of the steady clock at the first and the latest frame sent.
  std::atomic<std::int64_t> firstSentNs{0};
  std::atomic<std::int64_t> lastSentNs{0};
};

class BoardStream {
 public:
  // `say` takes the lines the stream has to tell (a format change, no signal, a failure, the SDP
  // when it is not written to a file); it may be called from the stream's threads.
  using Say = std::function<void(const std::string&)>;

  // Null, with the reason, when the board cannot be opened or the socket made.
  static std::unique_ptr<BoardStream> Open(const BoardStreamSettings& settings, Say say,
                                           std::string& failure);
  ~BoardStream();
  BoardStream(const BoardStream&) = delete;
  BoardStream& operator=(const BoardStream&) = delete;

  void Start();
  // Asks both threads to end and waits for them.
  void Stop();
  // The asked-for frames are sent, or the stream failed.
  bool Finished() const { return finished_.load(); }

  const BoardStreamSettings& Settings() const { return settings_; }
  const BoardStreamCounts& Counts() const { return counts_; }
  // Set once the stream failed (the socket refused a packet): why.
  std::string Failure() const;
  // The format last sent, if any picture went out.
  std::optional<ipstream::StreamFormat> Format() const;
  // The connector carried no signal when last looked at.
  bool NoSignal() const { return noSignal_.load(); }

 private:
  struct Picture;
  BoardStream(const BoardStreamSettings& settings, Say say, ipstream::UdpSender sender,
              std::unique_ptr<CVexoCard> readerCard, std::unique_ptr<CVexoCard> senderCard);
  void ReaderLoop();
  void SenderLoop();
  std::shared_ptr<const Picture> ReadPicture();
  bool WriteSdp(const ipstream::StreamFormat& format, std::uint64_t version);
  void Fail(const std::string& failure);

  BoardStreamSettings settings_;
  Say say_;
  ipstream::UdpSender sender_;
  std::unique_ptr<CVexoCard> readerCard_;
  std::unique_ptr<CVexoCard> senderCard_;
  BoardStreamCounts counts_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> noSignal_{false};
  mutable std::mutex mutex_;  // guards latest_, failure_, format_
  std::shared_ptr<const Picture> latest_;
  std::string failure_;
  std::optional<ipstream::StreamFormat> format_;
  std::thread reader_;
  std::thread senderThread_;
};

}  // namespace orvik::cli

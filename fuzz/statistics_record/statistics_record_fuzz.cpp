// Any byte stream is a possible statistics record file: read from a file as the board tools read
// the runtime folder's records, and decoded from memory. Both readings must agree, and what is not
// a whole, still record gives no numbers.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "frame_statistics.h"

namespace {

using orvik::output::FrameStatistics;
using orvik::output::FrameStatisticsRecord;
using orvik::output::FrameStatisticsSnapshot;
using orvik::output::RecordProblem;
using orvik::output::RecordState;

int Folder() {
  static const int folder = [] {
    char pattern[] = "/tmp/orvik-fuzz-statistics-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return made == nullptr ? -1 : ::open(made, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }();
  return folder;
}

bool SameStatistics(const FrameStatistics& a, const FrameStatistics& b) {
  return a.boardID == b.boardID && a.boardType == b.boardType && a.boardNumber == b.boardNumber &&
         a.position == b.position && a.videoFormat == b.videoFormat &&
         a.frameBufferFormat == b.frameBufferFormat && a.lutEnabled == b.lutEnabled &&
         a.frameIntervalNs == b.frameIntervalNs && a.offered == b.offered &&
         a.written == b.written && a.black == b.black && a.skippedBusy == b.skippedBusy &&
         a.skippedChanging == b.skippedChanging && a.skippedUnwritable == b.skippedUnwritable &&
         a.late == b.late && a.repeated == b.repeated && a.unseen == b.unseen &&
         a.lastWriteUnixNs == b.lastWriteUnixNs &&
         a.lastOfferedMonotonicNs == b.lastOfferedMonotonicNs &&
         a.lastOutputFrameNs == b.lastOutputFrameNs &&
         a.worstOutputFrameNs == b.worstOutputFrameNs &&
         a.totalOutputFrameNs == b.totalOutputFrameNs && a.timedFrames == b.timedFrames &&
         a.createdUnixNs == b.createdUnixNs;
}

bool Zero(const FrameStatistics& s) { return SameStatistics(s, FrameStatistics{}); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize) {
  // The first byte steers the rest past the checks a random record rarely passes: bit 0 makes the
  // sequence counter even, bit 1 writes a right header, bit 2 names this process as a live writer.
  if (inputSize == 0) return 0;
  const std::uint8_t steer = input[0];
  std::vector<std::uint8_t> bytes(input + 1, input + inputSize);
  if (bytes.size() == orvik::output::kFrameStatisticsBytes) {
    FrameStatisticsRecord record{};
    std::memcpy(&record, bytes.data(), sizeof record);
    if ((steer & 1) != 0) record.sequence &= ~std::uint64_t{1};
    if ((steer & 2) != 0) {
      record.magic = orvik::output::kFrameStatisticsMagic;
      record.version = orvik::output::kFrameStatisticsVersion;
      record.size = static_cast<std::uint16_t>(orvik::output::kFrameStatisticsBytes);
    }
    if ((steer & 4) != 0) {
      record.writerPid = static_cast<std::uint32_t>(::getpid());
      record.writerState = orvik::output::kWriterLive;
      record.writerStartTicks = 0;
    }
    std::memcpy(bytes.data(), &record, sizeof record);
  }

  const std::optional<FrameStatisticsSnapshot> decoded =
      orvik::output::DecodeFrameStatistics(std::span<const std::uint8_t>(bytes));
  if (decoded && decoded->state == RecordState::Torn && !Zero(decoded->statistics)) std::abort();

  const int folder = Folder();
  if (folder < 0) return 0;
  const int file = ::openat(folder, "record", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0) return 0;
  const bool written =
      ::write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(file);
  if (!written) return 0;
  // Two tries: a counter that stays odd is a torn record, and the fuzzer need not wait for it.
  const std::optional<FrameStatisticsSnapshot> read =
      orvik::output::ReadFrameStatisticsFile(folder, "record", 2);
  if (!read) std::abort();  // the file is there: it is a record or it is not one
  if (read->state == RecordState::NotARecord || read->state == RecordState::Torn) {
    if (!Zero(read->statistics)) std::abort();
  }
  if (bytes.size() != orvik::output::kFrameStatisticsBytes) {
    if (decoded || read->state != RecordState::NotARecord ||
        read->problem != RecordProblem::WrongSize) {
      std::abort();
    }
    return 0;
  }
  // The file and the memory image are the same bytes: both readings must agree.
  if (!decoded) {
    if (read->state != RecordState::NotARecord || read->problem != RecordProblem::NotARecord) {
      std::abort();
    }
    return 0;
  }
  if (read->state != decoded->state || read->writerPid != decoded->writerPid ||
      !SameStatistics(read->statistics, decoded->statistics)) {
    std::abort();
  }
  return 0;
}

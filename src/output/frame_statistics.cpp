// The shared per-board statistics records: the file in the runtime folder, the writer's sequence
// counter, and the reader that copies a record only when no update ran across the copy.
#include "frame_statistics.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "win/file_descriptor.h"
#include "win/runtime_directory.h"

namespace orvik::output {
namespace {

using Words = std::array<std::uint64_t, kFrameStatisticsWords>;
constexpr std::size_t kSequenceWord = offsetof(FrameStatisticsRecord, sequence) / 8;
constexpr std::size_t kWriterWord = offsetof(FrameStatisticsRecord, writerPid) / 8;
// A reader gives an update this long to finish before it calls the record torn.
constexpr int kReadAttempts = 200;
constexpr auto kReadPause = std::chrono::microseconds(50);
constexpr std::string_view kFilePrefix = "frame-statistics.";

std::string SimulatedRigId() {
  const char* id = std::getenv("ORVIK_SIM_ID");
  return id == nullptr || *id == '\0' ? std::string("default") : std::string(id);
}

// The rig id goes into a file name: anything but [A-Za-z0-9_-] becomes '_', and the board's type
// and number follow after the last dot, so ids never collide with a board part.
std::string FilePrefixOfRig() {
  std::string id = SimulatedRigId();
  for (char& c : id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-';
    if (!plain) c = '_';
  }
  return std::string(kFilePrefix) + id + ".";
}

std::int64_t UnixNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

Words WordsOf(const FrameStatistics& s, std::uint32_t pid, std::uint32_t state,
              std::uint64_t startTicks) {
  FrameStatisticsRecord record{};
  record.magic = kFrameStatisticsMagic;
  record.version = kFrameStatisticsVersion;
  record.size = static_cast<std::uint16_t>(kFrameStatisticsBytes);
  record.writerPid = pid;
  record.writerState = state;
  record.writerStartTicks = startTicks;
  record.boardID = s.boardID;
  record.boardType = s.boardType;
  record.boardNumber = s.boardNumber;
  record.position = s.position;
  record.videoFormat = s.videoFormat;
  record.frameBufferFormat = s.frameBufferFormat;
  record.lutEnabled = s.lutEnabled;
  record.frameIntervalNs = s.frameIntervalNs;
  record.offered = s.offered;
  record.written = s.written;
  record.black = s.black;
  record.skippedBusy = s.skippedBusy;
  record.skippedChanging = s.skippedChanging;
  record.skippedUnwritable = s.skippedUnwritable;
  record.late = s.late;
  record.repeated = s.repeated;
  record.lastWriteUnixNs = s.lastWriteUnixNs;
  record.lastOfferedMonotonicNs = s.lastOfferedMonotonicNs;
  record.lastOutputFrameNs = s.lastOutputFrameNs;
  record.worstOutputFrameNs = s.worstOutputFrameNs;
  record.totalOutputFrameNs = s.totalOutputFrameNs;
  record.timedFrames = s.timedFrames;
  record.createdUnixNs = s.createdUnixNs;
  Words words{};
  std::memcpy(words.data(), &record, sizeof record);
  return words;
}

FrameStatistics StatisticsOf(const FrameStatisticsRecord& r) {
  FrameStatistics s;
  s.boardID = r.boardID;
  s.boardType = r.boardType;
  s.boardNumber = r.boardNumber;
  s.position = r.position;
  s.videoFormat = r.videoFormat;
  s.frameBufferFormat = r.frameBufferFormat;
  s.lutEnabled = r.lutEnabled;
  s.frameIntervalNs = r.frameIntervalNs;
  s.offered = r.offered;
  s.written = r.written;
  s.black = r.black;
  s.skippedBusy = r.skippedBusy;
  s.skippedChanging = r.skippedChanging;
  s.skippedUnwritable = r.skippedUnwritable;
  s.late = r.late;
  s.repeated = r.repeated;
  s.lastWriteUnixNs = r.lastWriteUnixNs;
  s.lastOfferedMonotonicNs = r.lastOfferedMonotonicNs;
  s.lastOutputFrameNs = r.lastOutputFrameNs;
  s.worstOutputFrameNs = r.worstOutputFrameNs;
  s.totalOutputFrameNs = r.totalOutputFrameNs;
  s.timedFrames = r.timedFrames;
  s.createdUnixNs = r.createdUnixNs;
  return s;
}

std::uint64_t LoadWord(const std::uint64_t& word, std::memory_order order) {
  return std::atomic_ref<const std::uint64_t>(word).load(order);
}
void StoreWord(std::uint64_t& word, std::uint64_t value, std::memory_order order) {
  std::atomic_ref<std::uint64_t>(word).store(value, order);
}

// The record file, opened (and made when `create`) in the runtime folder: a regular file of the
// user, never a link. Invalid when it cannot be had.
win::FileDescriptor OpenRecordFile(const std::string& name, bool create) {
  const win::FileDescriptor folder = win::OpenRuntimeDirectory();
  if (!folder.Valid()) return {};
  const int flags = (create ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC;
  win::FileDescriptor file(::openat(folder.Get(), name.c_str(), flags, 0600));
  if (!file.Valid()) return {};
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_uid != ::geteuid()) {
    return {};
  }
  if (create && status.st_size < static_cast<off_t>(kFrameStatisticsBytes) &&
      ::ftruncate(file.Get(), static_cast<off_t>(kFrameStatisticsBytes)) != 0) {
    return {};
  }
  if (!create && status.st_size < static_cast<off_t>(kFrameStatisticsBytes)) return {};
  return file;
}

std::optional<FrameStatisticsSnapshot> ReadRecordFile(const std::string& name) {
  const win::FileDescriptor file = OpenRecordFile(name, false);
  if (!file.Valid()) return std::nullopt;
  void* mapped = ::mmap(nullptr, kFrameStatisticsBytes, PROT_READ, MAP_SHARED, file.Get(), 0);
  if (mapped == MAP_FAILED) return std::nullopt;
  const auto* shared = static_cast<const std::uint64_t*>(mapped);

  Words copy{};
  bool consistent = false;
  for (int attempt = 0; attempt < kReadAttempts && !consistent; ++attempt) {
    const std::uint64_t before = LoadWord(shared[kSequenceWord], std::memory_order_acquire);
    if (before % 2 == 0) {
      for (std::size_t i = 0; i < kFrameStatisticsWords; ++i) {
        copy[i] = LoadWord(shared[i], std::memory_order_relaxed);
      }
      std::atomic_thread_fence(std::memory_order_acquire);
      consistent = LoadWord(shared[kSequenceWord], std::memory_order_relaxed) == before;
    }
    if (!consistent) std::this_thread::sleep_for(kReadPause);
  }
  // The writer's identity is read even from a torn record: it says whose record it was.
  const std::uint64_t writerWord = LoadWord(shared[kWriterWord], std::memory_order_relaxed);
  ::munmap(mapped, kFrameStatisticsBytes);

  FrameStatisticsRecord record{};
  std::memcpy(&record, copy.data(), sizeof record);
  FrameStatisticsSnapshot snapshot;
  snapshot.writerPid = static_cast<std::uint32_t>(writerWord & 0xFFFFFFFF);
  if (!consistent) return snapshot;  // torn
  if (record.magic != kFrameStatisticsMagic || record.version != kFrameStatisticsVersion ||
      record.size != kFrameStatisticsBytes) {
    return std::nullopt;
  }
  snapshot.writerPid = record.writerPid;
  snapshot.statistics = StatisticsOf(record);
  if (record.writerState == kWriterEnded) {
    snapshot.state = RecordState::Ended;
  } else if (record.writerState == kWriterLive &&
             ProcessAlive(record.writerPid, record.writerStartTicks)) {
    snapshot.state = RecordState::Live;
  } else {
    snapshot.state = RecordState::Stale;
  }
  return snapshot;
}

}  // namespace

std::string FrameStatisticsFileName(std::uint32_t boardType, std::uint32_t boardNumber) {
  return FilePrefixOfRig() + std::to_string(boardType) + "-" + std::to_string(boardNumber);
}

FrameStatisticsWriter::~FrameStatisticsWriter() { Close(); }

FrameStatisticsWriter::FrameStatisticsWriter(FrameStatisticsWriter&& other) noexcept
    : words_(std::exchange(other.words_, nullptr)), pid_(other.pid_) {}

FrameStatisticsWriter& FrameStatisticsWriter::operator=(FrameStatisticsWriter&& other) noexcept {
  if (this != &other) {
    Close();
    words_ = std::exchange(other.words_, nullptr);
    pid_ = other.pid_;
  }
  return *this;
}

FrameStatisticsWriter FrameStatisticsWriter::Open(std::uint32_t boardType,
                                                  std::uint32_t boardNumber) {
  FrameStatisticsWriter writer;
  const win::FileDescriptor file =
      OpenRecordFile(FrameStatisticsFileName(boardType, boardNumber), true);
  if (!file.Valid()) return writer;
  void* mapped =
      ::mmap(nullptr, kFrameStatisticsBytes, PROT_READ | PROT_WRITE, MAP_SHARED, file.Get(), 0);
  if (mapped == MAP_FAILED) return writer;
  writer.words_ = static_cast<std::uint64_t*>(mapped);
  writer.pid_ = static_cast<std::uint32_t>(::getpid());
  // The identity words are stored once here (the header word with them), under the counter.
  FrameStatistics empty;
  empty.boardType = boardType;
  empty.boardNumber = boardNumber;
  empty.createdUnixNs = UnixNanoseconds();
  writer.Store(empty, kWriterLive);
  return writer;
}

void FrameStatisticsWriter::Store(const FrameStatistics& statistics, std::uint32_t state) {
  static const std::uint64_t startTicks = ProcessStartTicks(static_cast<std::uint32_t>(::getpid()));
  const Words words = WordsOf(statistics, pid_, state, startTicks);
  std::uint64_t& sequence = words_[kSequenceWord];
  // A record left odd by a writer that died mid-update is taken over from its odd value.
  const std::uint64_t odd = LoadWord(sequence, std::memory_order_relaxed) | 1;
  StoreWord(sequence, odd, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  for (std::size_t i = 0; i < kFrameStatisticsWords; ++i) {
    if (i != kSequenceWord) StoreWord(words_[i], words[i], std::memory_order_relaxed);
  }
  StoreWord(sequence, odd + 1, std::memory_order_release);
}

void FrameStatisticsWriter::Publish(const FrameStatistics& statistics) {
  if (words_ == nullptr) return;
  // Another manager (another process) opened the record since: it is theirs now.
  const std::uint64_t writerWord = LoadWord(words_[kWriterWord], std::memory_order_relaxed);
  if (static_cast<std::uint32_t>(writerWord & 0xFFFFFFFF) != pid_) return;
  Store(statistics, kWriterLive);
}

void FrameStatisticsWriter::Close() {
  if (words_ == nullptr) return;
  const std::uint64_t writerWord = LoadWord(words_[kWriterWord], std::memory_order_relaxed);
  if (static_cast<std::uint32_t>(writerWord & 0xFFFFFFFF) == pid_) {
    // The counts stay readable, marked ended: a play's summary and a later status agree.
    FrameStatisticsRecord record{};
    Words current{};
    for (std::size_t i = 0; i < kFrameStatisticsWords; ++i) {
      current[i] = LoadWord(words_[i], std::memory_order_relaxed);
    }
    std::memcpy(&record, current.data(), sizeof record);
    Store(StatisticsOf(record), kWriterEnded);
  }
  ::munmap(words_, kFrameStatisticsBytes);
  words_ = nullptr;
}

std::optional<FrameStatisticsSnapshot> ReadFrameStatistics(std::uint32_t boardType,
                                                           std::uint32_t boardNumber) {
  return ReadRecordFile(FrameStatisticsFileName(boardType, boardNumber));
}

std::vector<FrameStatisticsSnapshot> ReadAllFrameStatistics() {
  std::vector<FrameStatisticsSnapshot> snapshots;
  const win::FileDescriptor folder = win::OpenRuntimeDirectory();
  if (!folder.Valid()) return snapshots;
  const int listed = ::dup(folder.Get());
  if (listed < 0) return snapshots;
  DIR* directory = ::fdopendir(listed);
  if (directory == nullptr) {
    ::close(listed);
    return snapshots;
  }
  const std::string prefix = FilePrefixOfRig();
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    // The rest of the name is TYPE-NUMBER: a longer rig id with a dot would not match that.
    if (!name.starts_with(prefix) || name.find('.', prefix.size()) != std::string::npos) continue;
    if (auto snapshot = ReadRecordFile(name)) snapshots.push_back(*snapshot);
  }
  ::closedir(directory);
  return snapshots;
}

namespace {

struct ProcessStat {
  char state = '?';
  std::uint64_t startTicks = 0;
};

// /proc/PID/stat: the state (field 3) and the start time (field 22).
std::optional<ProcessStat> ReadProcessStat(std::uint32_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!file || !std::getline(file, text)) return std::nullopt;
  // The command name in parentheses may hold blanks: fields are counted after its last ')'.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  ProcessStat stat;
  std::string field;
  if (!(fields >> stat.state)) return std::nullopt;
  for (int number = 4; number < 22; ++number) {
    if (!(fields >> field)) return std::nullopt;
  }
  if (!(fields >> stat.startTicks)) return std::nullopt;
  return stat;
}

}  // namespace

std::uint64_t ProcessStartTicks(std::uint32_t pid) {
  const std::optional<ProcessStat> stat = ReadProcessStat(pid);
  return stat ? stat->startTicks : 0;
}

bool ProcessAlive(std::uint32_t pid, std::uint64_t startTicks) {
  if (pid == 0) return false;
  const std::optional<ProcessStat> stat = ReadProcessStat(pid);
  // A process that ended but was not yet reaped (Z) or is being torn down (X) writes nothing more;
  // a process id used again by a later process is not the writer.
  if (!stat || stat->state == 'Z' || stat->state == 'X') return false;
  return startTicks == 0 || stat->startTicks == startTicks;
}

std::string ProcessCommandName(std::uint32_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!file || !std::getline(file, name)) return {};
  return name;
}

const char* RecordStateName(RecordState state) {
  switch (state) {
    case RecordState::Live:
      return "live";
    case RecordState::Ended:
      return "ended";
    case RecordState::Stale:
      return "stale";
    case RecordState::Torn:
      return "torn";
  }
  return "torn";
}

}  // namespace orvik::output

// The shared per-board statistics records: the file in the runtime folder, the writer's sequence
// counter, and the reader that copies a record only when no update ran across the copy.
#include "frame_statistics.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "frame_statistics_ledger.h"
#include "win/regular_file.h"
#include "win/runtime_directory.h"

namespace orvik::output {
namespace {

using Words = std::array<std::uint64_t, kFrameStatisticsWords>;
constexpr std::size_t kSequenceWord = offsetof(FrameStatisticsRecord, sequence) / 8;
constexpr std::size_t kWriterWord = offsetof(FrameStatisticsRecord, writerPid) / 8;
constexpr auto kReadPause = std::chrono::microseconds(50);
constexpr std::string_view kFilePrefix = "frame-statistics.";
constexpr off_t kRecordBytes = static_cast<off_t>(kFrameStatisticsBytes);

std::string SimulatedRigId() {
  const char* id = std::getenv("ORVIK_SIM_ID");
  return id == nullptr || *id == '\0' ? std::string("default") : std::string(id);
}

std::int64_t UnixNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

std::uint64_t OwnStartTicks() {
  // Asked again in a child made by fork, which is another process with a start time of its own.
  struct Known {
    std::uint32_t pid = 0;
    std::uint64_t ticks = 0;
  };
  static thread_local Known known;
  const auto self = static_cast<std::uint32_t>(::getpid());
  if (known.pid != self) known = {self, ProcessStartTicks(self)};
  return known.ticks;
}

bool WriteWhole(int fd, const void* bytes, std::size_t size, off_t offset) {
  return ::pwrite(fd, bytes, size, offset) == static_cast<ssize_t>(size);
}

FrameStatisticsSnapshot NotARecord(RecordProblem problem) {
  FrameStatisticsSnapshot snapshot;
  snapshot.state = RecordState::NotARecord;
  snapshot.problem = problem;
  return snapshot;
}

// What is in a record's place when it is not a regular file of the user of the record's size;
// None when it is one.
RecordProblem ProblemOfFile(const struct stat& status) {
  if (S_ISLNK(status.st_mode)) return RecordProblem::SymbolicLink;
  if (!S_ISREG(status.st_mode)) return RecordProblem::NotRegular;
  if (status.st_uid != ::geteuid()) return RecordProblem::OtherOwner;
  if (status.st_size != kRecordBytes) return RecordProblem::WrongSize;
  return RecordProblem::None;
}

// A new empty file of ours renamed over `name` in `folder`; invalid when it cannot be made.
win::FileDescriptor ReplaceByNewFile(int folder, const std::string& name) {
  const std::string temporary = name + ".new." + std::to_string(::getpid());
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_CREAT | O_EXCL;
  ::unlinkat(folder, temporary.c_str(), 0);  // one a process of this id left behind
  win::FileDescriptor file(::openat(folder, temporary.c_str(), kFlags, 0600));
  if (!file.Valid()) return {};
  if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
    ::unlinkat(folder, temporary.c_str(), 0);
    return {};
  }
  return file;
}

enum class CopyResult { Held, Moving, Short };

CopyResult CopyUnderSequence(int fd, std::span<std::uint64_t> words, int attempts) {
  const std::size_t bytes = words.size_bytes();
  const off_t sequenceAt = static_cast<off_t>(kSequenceWord * 8);
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::uint64_t before = 0;
    std::uint64_t after = 0;
    if (::pread(fd, &before, 8, sequenceAt) != 8) return CopyResult::Short;
    if (before % 2 == 0) {
      if (::pread(fd, words.data(), bytes, 0) != static_cast<ssize_t>(bytes) ||
          ::pread(fd, &after, 8, sequenceAt) != 8) {
        return CopyResult::Short;
      }
      if (after == before && words[kSequenceWord] == before) return CopyResult::Held;
    }
    if (attempt + 1 < attempts) std::this_thread::sleep_for(kReadPause);
  }
  return CopyResult::Moving;
}

}  // namespace

// ---- shared with the ledger ----

std::string FrameStatisticsPrefixOfRig() {
  // The rig id goes into a file name: anything but [A-Za-z0-9_-] becomes '_', and the board's
  // type and number follow after the last dot, so ids never collide with a board part.
  std::string id = SimulatedRigId();
  for (char& c : id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-';
    if (!plain) c = '_';
  }
  return std::string(kFilePrefix) + id + ".";
}

bool CopyHeldStill(int fd, std::span<std::uint64_t> words) {
  return CopyUnderSequence(fd, words, kRecordReadAttempts) == CopyResult::Held;
}

FrameStatisticsRecord RecordOf(const FrameStatistics& s, std::uint32_t pid, std::uint32_t state,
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
  record.unseen = s.unseen;
  record.lastWriteUnixNs = s.lastWriteUnixNs;
  record.lastOfferedMonotonicNs = s.lastOfferedMonotonicNs;
  record.lastOutputFrameNs = s.lastOutputFrameNs;
  record.worstOutputFrameNs = s.worstOutputFrameNs;
  record.totalOutputFrameNs = s.totalOutputFrameNs;
  record.timedFrames = s.timedFrames;
  record.createdUnixNs = s.createdUnixNs;
  return record;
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
  s.unseen = r.unseen;
  s.lastWriteUnixNs = r.lastWriteUnixNs;
  s.lastOfferedMonotonicNs = r.lastOfferedMonotonicNs;
  s.lastOutputFrameNs = r.lastOutputFrameNs;
  s.worstOutputFrameNs = r.worstOutputFrameNs;
  s.totalOutputFrameNs = r.totalOutputFrameNs;
  s.timedFrames = r.timedFrames;
  s.createdUnixNs = r.createdUnixNs;
  return s;
}

namespace {

// "frame-statistics.<rig>.TYPE-NUMBER.": the names of one board's records begin so, and the
// writer's process id follows.
std::string BoardRecordPrefix(std::uint32_t boardType, std::uint32_t boardNumber) {
  return FrameStatisticsPrefixOfRig() + std::to_string(boardType) + "-" +
         std::to_string(boardNumber) + ".";
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() <= 10 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The writer's process id in a record's name that begins with `prefix`; nullopt when the rest of
// the name is not one.
std::optional<std::uint32_t> WriterOfName(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = name.substr(prefix.size());
  if (!AllDigits(rest)) return std::nullopt;
  const unsigned long pid = std::strtoul(std::string(rest).c_str(), nullptr, 10);
  if (pid == 0 || pid > 0xFFFFFFFFul) return std::nullopt;
  return static_cast<std::uint32_t>(pid);
}

// Whether `name` (after the rig's prefix) is TYPE-NUMBER.PID: a longer rig id would hold a dot
// where the board's part has none, so ids never collide with a board part.
bool NamesARecordOfTheRig(std::string_view name, std::string_view rigPrefix) {
  if (!name.starts_with(rigPrefix)) return false;
  const std::string_view rest = name.substr(rigPrefix.size());
  const std::size_t dash = rest.find('-');
  const std::size_t dot = rest.find('.');
  if (dash == std::string_view::npos || dot == std::string_view::npos || dash > dot) return false;
  return AllDigits(rest.substr(0, dash)) && AllDigits(rest.substr(dash + 1, dot - dash - 1)) &&
         AllDigits(rest.substr(dot + 1));
}

// The names in the open folder `folder` that `keep` takes, read without following anything.
template <typename Keep>
std::vector<std::string> NamesIn(int folder, Keep keep) {
  std::vector<std::string> names;
  const int listed = ::dup(folder);
  if (listed < 0) return names;
  DIR* directory = ::fdopendir(listed);
  if (directory == nullptr) {
    ::close(listed);
    return names;
  }
  while (const dirent* entry = ::readdir(directory)) {
    std::string name = entry->d_name;
    if (keep(name)) names.push_back(std::move(name));
  }
  ::closedir(directory);
  return names;
}

// A later writer of a board clears away what the board's writers that ended or died left: their
// records, and a regular file of ours cut short in the place of a dead writer's record. Live
// writers' records, and anything that is not a regular file of ours, stay as they are.
void RemoveRecordsOfGoneWriters(int folder, std::uint32_t boardType, std::uint32_t boardNumber,
                                const std::string& ownName) {
  const std::string prefix = BoardRecordPrefix(boardType, boardNumber);
  const std::vector<std::string> names = NamesIn(folder, [&](const std::string& name) {
    return name != ownName && WriterOfName(name, prefix).has_value();
  });
  for (const std::string& name : names) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
      continue;
    }
    const std::optional<FrameStatisticsSnapshot> record = ReadFrameStatisticsFile(folder, name);
    if (!record) continue;
    bool gone = false;
    switch (record->state) {
      case RecordState::Ended:
      case RecordState::Stale:
        gone = true;
        break;
      case RecordState::Torn:
        gone = !ProcessAlive(record->writerPid, 0);
        break;
      case RecordState::NotARecord:
        gone = record->problem == RecordProblem::WrongSize &&
               !ProcessAlive(WriterOfName(name, prefix).value_or(0), 0);
        break;
      case RecordState::Live:
        break;
    }
    if (gone) ::unlinkat(folder, name.c_str(), 0);
  }
}

}  // namespace

std::string FrameStatisticsFileName(std::uint32_t boardType, std::uint32_t boardNumber,
                                    std::uint32_t writerPid) {
  return BoardRecordPrefix(boardType, boardNumber) + std::to_string(writerPid);
}

std::string FrameStatisticsFileName(std::uint32_t boardType, std::uint32_t boardNumber) {
  return FrameStatisticsFileName(boardType, boardNumber, static_cast<std::uint32_t>(::getpid()));
}

std::string RecordProblemText(RecordProblem problem) {
  switch (problem) {
    case RecordProblem::None:
      return "is usable";
    case RecordProblem::CannotOpen:
      return "could not be opened or made in the runtime folder";
    case RecordProblem::NotRegular:
      return "is not a regular file (a FIFO, folder, device or socket is in its place)";
    case RecordProblem::SymbolicLink:
      return "is a symbolic link (not followed)";
    case RecordProblem::OtherOwner:
      return "belongs to another user";
    case RecordProblem::WrongSize:
      return "is not of a record's size (" + std::to_string(kFrameStatisticsBytes) + " bytes)";
    case RecordProblem::NotARecord:
      return "does not hold a statistics record";
    case RecordProblem::Truncated:
      return "was truncated";
    case RecordProblem::Replaced:
      return "was replaced by another file";
    case RecordProblem::Removed:
      return "was removed";
    case RecordProblem::TakenOver:
      return "was taken over by another process";
    case RecordProblem::WriteFailed:
      return "could not be written";
  }
  return "is unusable";
}

// ---- the writer ----

FrameStatisticsWriter::FrameStatisticsWriter() = default;

FrameStatisticsWriter::~FrameStatisticsWriter() { Close(); }

FrameStatisticsWriter::FrameStatisticsWriter(FrameStatisticsWriter&& other) noexcept
    : open_(std::exchange(other.open_, false)),
      folder_(std::move(other.folder_)),
      record_(std::move(other.record_)),
      name_(std::move(other.name_)),
      device_(other.device_),
      inode_(other.inode_),
      pid_(other.pid_),
      problem_(other.problem_),
      framesBeforeLoss_(other.framesBeforeLoss_),
      last_(std::move(other.last_)),
      ledger_(std::move(other.ledger_)) {}

FrameStatisticsWriter& FrameStatisticsWriter::operator=(FrameStatisticsWriter&& other) noexcept {
  if (this != &other) {
    Close();
    open_ = std::exchange(other.open_, false);
    folder_ = std::move(other.folder_);
    record_ = std::move(other.record_);
    name_ = std::move(other.name_);
    device_ = other.device_;
    inode_ = other.inode_;
    pid_ = other.pid_;
    problem_ = other.problem_;
    framesBeforeLoss_ = other.framesBeforeLoss_;
    last_ = std::move(other.last_);
    ledger_ = std::move(other.ledger_);
  }
  return *this;
}

FrameStatisticsWriter FrameStatisticsWriter::Open(std::uint32_t boardType,
                                                  std::uint32_t boardNumber) {
  FrameStatisticsWriter writer;
  writer.open_ = true;
  writer.pid_ = static_cast<std::uint32_t>(::getpid());
  writer.name_ = FrameStatisticsFileName(boardType, boardNumber);
  writer.ledger_ = EngineLedger::Of(boardType, boardNumber);
  FrameStatistics empty;
  empty.boardType = boardType;
  empty.boardNumber = boardNumber;
  empty.createdUnixNs = UnixNanoseconds();

  writer.folder_ = win::OpenRuntimeDirectory();
  RecordProblem problem = writer.folder_.Valid() ? RecordProblem::None : RecordProblem::CannotOpen;
  if (problem == RecordProblem::None) {
    const int folder = writer.folder_.Get();
    RemoveRecordsOfGoneWriters(folder, boardType, boardNumber, writer.name_);
    const char* name = writer.name_.c_str();
    // Made here, or an existing file that holds a record: never anything else (a FIFO would hold
    // the open, a link lead elsewhere, a file of another size or content be someone else's).
    constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    win::FileDescriptor file(::openat(folder, name, kFlags | O_CREAT | O_EXCL, 0600));
    bool made = file.Valid();
    struct stat status {};
    if (!made && errno == EEXIST) {
      if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        problem = RecordProblem::CannotOpen;
      } else if (problem = ProblemOfFile(status); problem == RecordProblem::None) {
        file = win::FileDescriptor(::openat(folder, name, kFlags));
      } else if (problem == RecordProblem::WrongSize) {
        // Our own regular file cut short (or grown) by someone: no record can be in it, and
        // leaving it would blind every later play of the board. A new record takes its place
        // by rename, which neither follows nor opens what is there.
        file = ReplaceByNewFile(folder, writer.name_);
        made = file.Valid();
        problem = made ? RecordProblem::None : RecordProblem::CannotOpen;
      }
    }
    if (problem == RecordProblem::None && (!file.Valid() || ::fstat(file.Get(), &status) != 0)) {
      problem = RecordProblem::CannotOpen;
    }
    if (problem == RecordProblem::None && !made) {
      // What was checked by name must be what was opened, and hold a record.
      problem = ProblemOfFile(status);
      // Its header words never change, so a record left torn by a writer that died is taken over.
      FrameStatisticsRecord record{};
      if (problem == RecordProblem::None &&
          ::pread(file.Get(), &record, sizeof record, 0) != static_cast<ssize_t>(sizeof record)) {
        problem = RecordProblem::WrongSize;
      }
      if (problem == RecordProblem::None &&
          (record.magic != kFrameStatisticsMagic || record.version != kFrameStatisticsVersion ||
           record.size != kFrameStatisticsBytes)) {
        problem = RecordProblem::NotARecord;
      }
    }
    if (problem == RecordProblem::None) {
      writer.device_ = static_cast<std::uint64_t>(status.st_dev);
      writer.inode_ = static_cast<std::uint64_t>(status.st_ino);
      writer.record_ = std::move(file);
      // The identity words go in first, with the counter (a new file starts it at 0); the
      // record is the writer's from here on.
      std::uint64_t sequence = 0;
      if (!made &&
          ::pread(writer.record_.Get(), &sequence, 8, static_cast<off_t>(kSequenceWord * 8)) != 8) {
        problem = RecordProblem::WrongSize;
      } else if (!writer.Store(empty, kWriterLive, sequence)) {
        problem = RecordProblem::WriteFailed;
      }
    }
  }
  if (problem != RecordProblem::None) writer.Lose(problem);
  writer.last_ = empty;
  if (writer.ledger_) writer.Publish(empty, kWriterLive);
  return writer;
}

bool FrameStatisticsWriter::Store(const FrameStatistics& statistics, std::uint32_t state,
                                  std::uint64_t sequence) {
  // Odd counter, body, even counter: three writes in this order, so that a reader that copies
  // between the first and the last sees the counter move and copies again. A record left odd by
  // a writer that died mid-update is taken over from its odd value.
  const int fd = record_.Get();
  const std::uint64_t odd = sequence | 1;
  const std::uint64_t even = odd + 1;
  FrameStatisticsRecord record = RecordOf(statistics, pid_, state, OwnStartTicks());
  record.sequence = odd;
  const off_t sequenceAt = static_cast<off_t>(kSequenceWord * 8);
  return WriteWhole(fd, &odd, 8, sequenceAt) && WriteWhole(fd, &record, sizeof record, 0) &&
         WriteWhole(fd, &even, 8, sequenceAt);
}

std::optional<std::uint64_t> FrameStatisticsWriter::RecordStillOurs() {
  // By name, not through the open file: a file put in its place, or its name removed, is a loss
  // as much as a cut. A cut that lands between this check and the writes is undone by them (the
  // record is whole again), and nothing is lost.
  struct stat status {};
  if (::fstatat(folder_.Get(), name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    Lose(errno == ENOENT ? RecordProblem::Removed : RecordProblem::WriteFailed);
    return std::nullopt;
  }
  if (static_cast<std::uint64_t>(status.st_dev) != device_ ||
      static_cast<std::uint64_t>(status.st_ino) != inode_) {
    Lose(RecordProblem::Replaced);
    return std::nullopt;
  }
  if (status.st_size != kRecordBytes) {
    Lose(RecordProblem::Truncated);
    return std::nullopt;
  }
  // Another manager (another process) opened the record since: it is theirs now.
  std::array<std::uint64_t, 2> words{};
  static_assert(kWriterWord == kSequenceWord + 1);
  if (::pread(record_.Get(), words.data(), sizeof words, static_cast<off_t>(kSequenceWord * 8)) !=
      static_cast<ssize_t>(sizeof words)) {
    Lose(RecordProblem::Truncated);
    return std::nullopt;
  }
  if (static_cast<std::uint32_t>(words[1] & 0xFFFFFFFF) != pid_) {
    Lose(RecordProblem::TakenOver);
    return std::nullopt;
  }
  return words[0];
}

void FrameStatisticsWriter::Lose(RecordProblem problem) {
  if (problem_ != RecordProblem::None) return;
  problem_ = problem;
  record_.Reset();
  folder_.Reset();
}

void FrameStatisticsWriter::Publish(const FrameStatistics& statistics, std::uint32_t state) {
  last_ = statistics;
  if (Usable()) {
    if (const std::optional<std::uint64_t> sequence = RecordStillOurs()) {
      if (Store(statistics, state, *sequence)) {
        framesBeforeLoss_ = statistics.offered;
      } else {
        Lose(RecordProblem::WriteFailed);
      }
    }
  }
  if (ledger_) {
    EngineLedgerRecord ledger{};
    ledger.record = RecordOf(statistics, pid_, state, OwnStartTicks());
    ledger.recordProblem = static_cast<std::uint32_t>(problem_);
    ledger.framesBeforeLoss = framesBeforeLoss_;
    ledger_->Store(ledger);
  }
}

void FrameStatisticsWriter::Publish(const FrameStatistics& statistics) {
  if (open_) Publish(statistics, kWriterLive);
}

void FrameStatisticsWriter::Close() {
  if (!std::exchange(open_, false)) return;
  // The counts stay readable, marked ended: a play's summary and a later status agree.
  if (last_) Publish(*last_, kWriterEnded);
  record_.Reset();
  folder_.Reset();
  ledger_.reset();
}

std::vector<EngineBoardStatistics> ThisProcessFrameStatistics() {
  std::vector<EngineBoardStatistics> boards = ReadEngineLedgers();
  // A board whose ledger could not be made (no memory file to be had) has only its shared record.
  const auto self = static_cast<std::uint32_t>(::getpid());
  for (const FrameStatisticsSnapshot& snapshot : ReadAllFrameStatistics()) {
    const FrameStatistics& s = snapshot.statistics;
    const bool inLedger = std::any_of(boards.begin(), boards.end(), [&s](const auto& board) {
      return board.statistics.boardType == s.boardType &&
             board.statistics.boardNumber == s.boardNumber;
    });
    if (snapshot.writerPid == self && snapshot.state != RecordState::Torn && !inLedger) {
      boards.push_back(EngineBoardStatistics{s, RecordProblem::None, s.offered});
    }
  }
  return boards;
}

// ---- the readers ----

std::optional<FrameStatisticsSnapshot> DecodeFrameStatistics(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kFrameStatisticsBytes) return std::nullopt;
  FrameStatisticsRecord record{};
  std::memcpy(&record, bytes.data(), sizeof record);
  FrameStatisticsSnapshot snapshot;
  // The writer's identity is given even for a torn record: it says whose record it was.
  snapshot.writerPid = record.writerPid;
  if (record.sequence % 2 != 0) return snapshot;  // torn
  if (record.magic != kFrameStatisticsMagic || record.version != kFrameStatisticsVersion ||
      record.size != kFrameStatisticsBytes) {
    return std::nullopt;
  }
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

std::optional<FrameStatisticsSnapshot> ReadFrameStatisticsFile(int folder, const std::string& name,
                                                               int attempts) {
  // Never a link, never waiting on a FIFO or a device, and no mapping that a cut could fault.
  const win::OpenedFile opened = win::OpenRegularFile(folder, name, O_NOFOLLOW);
  if (opened.notRegular) return NotARecord(RecordProblem::NotRegular);
  if (!opened.file.Valid()) {
    if (opened.error == ENOENT) return std::nullopt;
    return NotARecord(opened.error == ELOOP ? RecordProblem::SymbolicLink
                                            : RecordProblem::CannotOpen);
  }
  struct stat status {};
  if (::fstat(opened.file.Get(), &status) != 0) return NotARecord(RecordProblem::CannotOpen);
  if (const RecordProblem problem = ProblemOfFile(status); problem != RecordProblem::None) {
    return NotARecord(problem);
  }
  Words words{};
  switch (CopyUnderSequence(opened.file.Get(), words, attempts)) {
    case CopyResult::Short:
      return NotARecord(RecordProblem::WrongSize);
    case CopyResult::Moving: {
      // The writer's identity is read even from a torn record: it says whose record it was.
      FrameStatisticsSnapshot torn;
      std::uint64_t writer = 0;
      if (::pread(opened.file.Get(), &writer, 8, static_cast<off_t>(kWriterWord * 8)) != 8) {
        return NotARecord(RecordProblem::WrongSize);
      }
      torn.writerPid = static_cast<std::uint32_t>(writer & 0xFFFFFFFF);
      return torn;
    }
    case CopyResult::Held:
      break;
  }
  std::optional<FrameStatisticsSnapshot> snapshot =
      DecodeFrameStatistics(std::span<const std::uint8_t>(
          reinterpret_cast<const std::uint8_t*>(words.data()), kFrameStatisticsBytes));
  if (!snapshot) return NotARecord(RecordProblem::NotARecord);
  return snapshot;
}

namespace {

// ReadFrameStatisticsFile, with the name the record was read from.
std::optional<FrameStatisticsSnapshot> ReadNamedRecord(int folder, const std::string& name) {
  std::optional<FrameStatisticsSnapshot> snapshot = ReadFrameStatisticsFile(folder, name);
  if (snapshot) snapshot->fileName = name;
  return snapshot;
}

// Which record a reader shows first: live, then ended or stale, then torn, then not a record.
int ShowingRank(RecordState state) {
  switch (state) {
    case RecordState::Live:
      return 0;
    case RecordState::Ended:
    case RecordState::Stale:
      return 1;
    case RecordState::Torn:
      return 2;
    case RecordState::NotARecord:
      break;
  }
  return 3;
}

}  // namespace

std::vector<FrameStatisticsSnapshot> ReadBoardFrameStatistics(std::uint32_t boardType,
                                                              std::uint32_t boardNumber) {
  std::vector<FrameStatisticsSnapshot> records;
  const win::FileDescriptor folder = win::OpenRuntimeDirectory();
  if (!folder.Valid()) return records;
  const std::string prefix = BoardRecordPrefix(boardType, boardNumber);
  const std::vector<std::string> names = NamesIn(folder.Get(), [&prefix](const std::string& name) {
    return WriterOfName(name, prefix).has_value();
  });
  for (const std::string& name : names) {
    if (auto snapshot = ReadNamedRecord(folder.Get(), name))
      records.push_back(std::move(*snapshot));
  }
  return records;
}

std::optional<FrameStatisticsSnapshot> RecordToShow(
    const std::vector<FrameStatisticsSnapshot>& records) {
  const FrameStatisticsSnapshot* shown = nullptr;
  for (const FrameStatisticsSnapshot& record : records) {
    if (shown == nullptr) {
      shown = &record;
      continue;
    }
    const int rank = ShowingRank(record.state);
    const int shownRank = ShowingRank(shown->state);
    if (rank != shownRank) {
      if (rank < shownRank) shown = &record;
      continue;
    }
    // The first live writer drives the board longest; of the ended ones the last is the news.
    const std::int64_t made = record.statistics.createdUnixNs;
    const std::int64_t shownMade = shown->statistics.createdUnixNs;
    if (rank == 0 ? made < shownMade : made > shownMade) shown = &record;
  }
  if (shown == nullptr) return std::nullopt;
  return *shown;
}

std::optional<FrameStatisticsSnapshot> ReadFrameStatistics(std::uint32_t boardType,
                                                           std::uint32_t boardNumber) {
  return RecordToShow(ReadBoardFrameStatistics(boardType, boardNumber));
}

std::vector<FrameStatisticsSnapshot> ReadAllFrameStatistics() {
  std::vector<FrameStatisticsSnapshot> snapshots;
  const win::FileDescriptor folder = win::OpenRuntimeDirectory();
  if (!folder.Valid()) return snapshots;
  const std::string prefix = FrameStatisticsPrefixOfRig();
  const std::vector<std::string> names = NamesIn(folder.Get(), [&prefix](const std::string& name) {
    return NamesARecordOfTheRig(name, prefix);
  });
  for (const std::string& name : names) {
    if (auto snapshot = ReadNamedRecord(folder.Get(), name);
        snapshot && snapshot->state != RecordState::NotARecord) {
      snapshots.push_back(std::move(*snapshot));
    }
  }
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
    case RecordState::NotARecord:
      return "not a record";
  }
  return "torn";
}

}  // namespace orvik::output

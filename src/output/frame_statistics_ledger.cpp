// The engine's ledgers: sealed memory files, one per board, found again by their names among the
// process's open files.
#include "frame_statistics_ledger.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orvik::output {
namespace {

constexpr std::size_t kLedgerBytes = sizeof(EngineLedgerRecord);
constexpr std::size_t kSequenceWord = offsetof(FrameStatisticsRecord, sequence) / 8;
// How /proc names a memory file: "/memfd:NAME (deleted)".
constexpr std::string_view kMemoryFileLink = "/memfd:";

std::string LedgerName(std::uint32_t boardType, std::uint32_t boardNumber) {
  return FrameStatisticsPrefixOfRig() + std::to_string(boardType) + "-" +
         std::to_string(boardNumber);
}

struct LedgerEntry {
  std::string name;
  pid_t maker = 0;  // a child made by fork shares its parent's table, not its counts
  std::shared_ptr<EngineLedger> ledger;
};

struct LedgerTable {
  std::mutex lock;
  std::vector<LedgerEntry> ledgers;
};

LedgerTable& Ledgers() {
  static LedgerTable table;
  return table;
}

}  // namespace

struct EngineLedger::Made {
  win::FileDescriptor file;
  std::uint64_t* words = nullptr;
};

EngineLedger::EngineLedger(Made made) : file_(std::move(made.file)), words_(made.words) {}

EngineLedger::~EngineLedger() {
  if (words_ != nullptr) ::munmap(words_, kLedgerBytes);
}

std::shared_ptr<EngineLedger> EngineLedger::Of(std::uint32_t boardType, std::uint32_t boardNumber) {
  const std::string name = LedgerName(boardType, boardNumber);
  LedgerTable& table = Ledgers();
  const std::lock_guard<std::mutex> guard(table.lock);
  const pid_t self = ::getpid();
  // Entries made by another process are dropped first, so a child made by fork builds its own
  // memory file instead of writing into the one it shares with its parent; dropping the entry also
  // releases the child's copy of the parent's mapping.
  std::erase_if(table.ledgers, [self](const LedgerEntry& entry) { return entry.maker != self; });
  for (const LedgerEntry& entry : table.ledgers) {
    if (entry.name == name) return entry.ledger;
  }
  Made made;
  // MFD_ALLOW_SEALING is what lets the F_ADD_SEALS call below succeed, and MFD_CLOEXEC keeps the
  // file from passing to a program started by exec.
  made.file = win::FileDescriptor(::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!made.file.Valid()) return nullptr;
  // Sealed at its size, the memory file cannot be cut under the mapping by anyone.
  if (::ftruncate(made.file.Get(), static_cast<off_t>(kLedgerBytes)) != 0 ||
      ::fcntl(made.file.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    return nullptr;
  }
  void* mapped =
      ::mmap(nullptr, kLedgerBytes, PROT_READ | PROT_WRITE, MAP_SHARED, made.file.Get(), 0);
  // On any failure nothing enters the table, so the next call for this board tries again from the
  // start.
  if (mapped == MAP_FAILED) return nullptr;
  made.words = static_cast<std::uint64_t*>(mapped);
  auto ledger = std::make_shared<EngineLedger>(std::move(made));
  // The ledger keeps the descriptor open for its whole life, which is what lets ReadEngineLedgers
  // find it among the process's open files.
  table.ledgers.push_back(LedgerEntry{name, self, ledger});
  return ledger;
}

// Publishes the record under a sequence counter: the counter is made odd before any word changes
// and even again after every word is written. For example, 4 becomes 5 and then 6, and an odd 5
// left by an interrupted store stays 5 and then becomes 6.
void EngineLedger::Store(const EngineLedgerRecord& ledger) {
  std::array<std::uint64_t, kEngineLedgerWords> words{};
  std::memcpy(words.data(), &ledger, sizeof ledger);
  std::atomic_ref<std::uint64_t> sequence(words_[kSequenceWord]);
  const std::uint64_t odd = sequence.load(std::memory_order_relaxed) | 1;
  sequence.store(odd, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  for (std::size_t i = 0; i < kEngineLedgerWords; ++i) {
    // The sequence word of `ledger` is never copied; only this method moves the counter.
    if (i != kSequenceWord) {
      std::atomic_ref<std::uint64_t>(words_[i]).store(words[i], std::memory_order_relaxed);
    }
  }
  sequence.store(odd + 1, std::memory_order_release);
}

// Lists /proc/self/fd and keeps each descriptor whose memory file carries this rig's ledger name,
// has exactly a ledger's size, reads back while held still and was written by this process. An
// unopenable listing yields an empty list.
std::vector<EngineBoardStatistics> ReadEngineLedgers() {
  std::vector<EngineBoardStatistics> boards;
  DIR* directory = ::opendir("/proc/self/fd");
  if (directory == nullptr) return boards;
  const std::string wanted = std::string(kMemoryFileLink) + FrameStatisticsPrefixOfRig();
  const int listing = ::dirfd(directory);
  while (const dirent* entry = ::readdir(directory)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Skips ".", "..", any name that is not a whole decimal number, and the listing's own
    // descriptor.
    if (end == entry->d_name || *end != '\0' || fd == listing) continue;
    std::array<char, 512> link{};
    // One byte less than the buffer is read, so the link text always leaves room for a terminator.
    const ssize_t length = ::readlinkat(listing, entry->d_name, link.data(), link.size() - 1);
    if (length <= 0 ||
        !std::string_view(link.data(), static_cast<std::size_t>(length)).starts_with(wanted)) {
      continue;
    }
    struct stat status {};
    // The size check also rejects a file with the right name that is not a ledger.
    if (::fstat(static_cast<int>(fd), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size != static_cast<off_t>(kLedgerBytes)) {
      continue;
    }
    std::array<std::uint64_t, kEngineLedgerWords> words{};
    if (!CopyHeldStill(static_cast<int>(fd), words)) continue;
    EngineLedgerRecord ledger{};
    std::memcpy(&ledger, words.data(), sizeof ledger);
    // A memory file inherited from a parent process holds the parent's counts, not ours.
    if (ledger.record.magic != kFrameStatisticsMagic ||
        ledger.record.writerPid != static_cast<std::uint32_t>(::getpid())) {
      continue;
    }
    EngineBoardStatistics board;
    board.statistics = StatisticsOf(ledger.record);
    // Any stored value beyond WriteFailed is reported as WriteFailed, so an unknown code never
    // becomes an out-of-range enum.
    board.recordProblem =
        ledger.recordProblem <= static_cast<std::uint32_t>(RecordProblem::WriteFailed)
            ? static_cast<RecordProblem>(ledger.recordProblem)
            : RecordProblem::WriteFailed;
    board.recordFramesBeforeLoss = ledger.framesBeforeLoss;
    boards.push_back(board);
  }
  ::closedir(directory);
  return boards;
}

}  // namespace orvik::output

// The output engine's own copy of its per-board counts: one small sealed memory file per board in
// the process that drives it. The shared record in the runtime folder is for other programs and
// may be lost at any time; the ledger is not in any folder, cannot be cut or grown (its size is
// sealed), so it is safe to map, and its counts hold until the process ends. The play's summary,
// in the same process but in another copy of this library (the plug-in keeps its own), finds the
// ledgers among the process's open files by their names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "frame_statistics.h"
#include "win/file_descriptor.h"

namespace orvik::output {

// A ledger: the record as the shared file would hold it, then what became of the shared file.
struct EngineLedgerRecord {
  FrameStatisticsRecord record;
  std::uint32_t recordProblem;  // RecordProblem
  std::uint32_t reserved;
  std::uint64_t framesBeforeLoss;
  std::uint64_t spare[6];
};
static_assert(sizeof(EngineLedgerRecord) == 320);
static_assert(offsetof(EngineLedgerRecord, recordProblem) == 256);
static_assert(offsetof(EngineLedgerRecord, framesBeforeLoss) == 264);
inline constexpr std::size_t kEngineLedgerWords = sizeof(EngineLedgerRecord) / 8;

class EngineLedger {
 public:
  // This process's ledger of a board (one per board, made on first use); null when no memory file
  // can be had.
  static std::shared_ptr<EngineLedger> Of(std::uint32_t boardType, std::uint32_t boardNumber);
  struct Made;
  explicit EngineLedger(Made made);  // through Of
  ~EngineLedger();
  EngineLedger(const EngineLedger&) = delete;
  EngineLedger& operator=(const EngineLedger&) = delete;

  // Stores every word of `ledger` under the record's sequence counter.
  void Store(const EngineLedgerRecord& ledger);

 private:
  win::FileDescriptor file_;
  std::uint64_t* words_ = nullptr;
};

// Every ledger this process holds, read back through its memory file.
std::vector<EngineBoardStatistics> ReadEngineLedgers();

// ---- shared with the record file's reader and writer ----

// Copies `words` from the file `fd` at offset 0 with pread, keeping the copy only when word 1 (the
// sequence counter) was even and unchanged around it; false when no such copy could be had.
bool CopyHeldStill(int fd, std::span<std::uint64_t> words);
// The words a record of `statistics` holds, without its sequence counter.
FrameStatisticsRecord RecordOf(const FrameStatistics& statistics, std::uint32_t pid,
                               std::uint32_t state, std::uint64_t startTicks);
FrameStatistics StatisticsOf(const FrameStatisticsRecord& record);
// The prefix of this rig's record names ("frame-statistics.<rig>.").
std::string FrameStatisticsPrefixOfRig();

}  // namespace orvik::output

// Per-board frame statistics of the output engine, published where any process of the user can
// read them while the plug-in runs: one small record per board and driving process in a shared
// file of the runtime folder (runtime_directory.h), named after the simulated rig (ORVIK_SIM_ID),
// the board's type and number and the writer's process id, so that isolated rigs never see each
// other's records and no process ever takes over another's.
//
// A process writes a board's record only once its output engine offers the board a frame: an
// engine brought up to read or change settings drives nothing and publishes nothing. The record is
// marked ended when the manager closes its cards. A later writer of the board removes the records
// of writers that ended or died, so a board has at most its live writers' records and the last
// ended one.
//
// The record is a packed byte layout of 64-bit words. Word 1 is a sequence counter: the writer
// makes it odd, stores the other words, and makes it even again; a reader copies the words and
// keeps the copy only when the counter was even and unchanged around it. The writer never waits
// for a reader. The record carries the writer's process id and start time, so a reader tells a
// live writer from one that ended or one that died (stale); a record left odd by a writer that
// died mid-update is torn and its numbers are never shown.
//
// The file lies in a folder every program of the user can change, so nobody maps it: a mapping
// of a file that someone truncates faults (SIGBUS) on the next touch. The writer stores with
// pwrite and readers copy out with pread under a size check. Anything in the record's place that
// is not a regular file of the user of exactly the record's size (a FIFO, a link, a folder, a cut
// or grown file) is "not a record": readers say so without waiting on it, and the writer leaves it
// alone. A record lost during a play (truncated, replaced or removed) ends nothing: the engine
// keeps counting in its own memory (its ledger, below), which the play's summary reads.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "win/file_descriptor.h"

namespace orvik::output {

// What the engine counts for one board since the output manager was created.
struct FrameStatistics {
  std::uint32_t boardID = 0;
  std::uint32_t boardType = 0;
  std::uint32_t boardNumber = 0;
  std::uint32_t position = 0;           // the board's number: its scan position
  std::uint32_t videoFormat = 0;        // format code of the primary video format
  std::uint32_t frameBufferFormat = 0;  // channel 1
  std::uint32_t lutEnabled = 0;
  std::int64_t frameIntervalNs = 0;  // one frame of the board's format
  std::uint64_t offered = 0;         // host frames offered to the board
  std::uint64_t written = 0;
  std::uint64_t black = 0;
  std::uint64_t skippedBusy = 0;        // another process held one of the board's locks
  std::uint64_t skippedChanging = 0;    // the card output was being changed
  std::uint64_t skippedUnwritable = 0;  // its record or format could not be written
  std::uint64_t late = 0;      // written more than one frame interval after OutputFrame began
  std::uint64_t repeated = 0;  // vertical intervals that showed the same frame again
  // Written frames that the next write replaced before a vertical interval showed them: the host
  // sends faster than the board's rate.
  std::uint64_t unseen = 0;
  std::int64_t lastWriteUnixNs = 0;
  std::int64_t lastOfferedMonotonicNs = 0;
  std::int64_t lastOutputFrameNs = 0;  // time spent on this board in the last OutputFrame
  std::int64_t worstOutputFrameNs = 0;
  std::int64_t totalOutputFrameNs = 0;  // over `timedFrames`, for the mean
  std::uint64_t timedFrames = 0;
  std::int64_t createdUnixNs = 0;
};

// ---- the byte layout ----
inline constexpr std::uint32_t kFrameStatisticsMagic = 0x5346524F;  // "ORFS" in file order
inline constexpr std::uint16_t kFrameStatisticsVersion = 1;
inline constexpr std::size_t kFrameStatisticsWords = 32;
inline constexpr std::size_t kFrameStatisticsBytes = kFrameStatisticsWords * 8;

struct FrameStatisticsRecord {
  std::uint32_t magic;
  std::uint16_t version;
  std::uint16_t size;
  std::uint64_t sequence;  // odd while the writer changes the record
  std::uint32_t writerPid;
  std::uint32_t writerState;       // kWriterLive or kWriterEnded
  std::uint64_t writerStartTicks;  // the writer's start time (clock ticks since boot)
  std::uint32_t boardID;
  std::uint32_t boardType;
  std::uint32_t boardNumber;
  std::uint32_t position;
  std::uint32_t videoFormat;
  std::uint32_t frameBufferFormat;
  std::uint32_t lutEnabled;
  std::uint32_t reserved;
  std::int64_t frameIntervalNs;
  std::uint64_t offered;
  std::uint64_t written;
  std::uint64_t black;
  std::uint64_t skippedBusy;
  std::uint64_t skippedChanging;
  std::uint64_t skippedUnwritable;
  std::uint64_t late;
  std::uint64_t repeated;
  std::int64_t lastWriteUnixNs;
  std::int64_t lastOfferedMonotonicNs;
  std::int64_t lastOutputFrameNs;
  std::int64_t worstOutputFrameNs;
  std::int64_t totalOutputFrameNs;
  std::uint64_t timedFrames;
  std::int64_t createdUnixNs;
  std::uint64_t unseen;  // a spare word until writers counted it: older records hold 0 here
  std::uint64_t spare[7];
};
static_assert(sizeof(FrameStatisticsRecord) == kFrameStatisticsBytes);
static_assert(offsetof(FrameStatisticsRecord, magic) == 0);
static_assert(offsetof(FrameStatisticsRecord, version) == 4);
static_assert(offsetof(FrameStatisticsRecord, size) == 6);
static_assert(offsetof(FrameStatisticsRecord, sequence) == 8);
static_assert(offsetof(FrameStatisticsRecord, writerPid) == 16);
static_assert(offsetof(FrameStatisticsRecord, writerState) == 20);
static_assert(offsetof(FrameStatisticsRecord, writerStartTicks) == 24);
static_assert(offsetof(FrameStatisticsRecord, boardID) == 32);
static_assert(offsetof(FrameStatisticsRecord, boardType) == 36);
static_assert(offsetof(FrameStatisticsRecord, boardNumber) == 40);
static_assert(offsetof(FrameStatisticsRecord, position) == 44);
static_assert(offsetof(FrameStatisticsRecord, videoFormat) == 48);
static_assert(offsetof(FrameStatisticsRecord, frameBufferFormat) == 52);
static_assert(offsetof(FrameStatisticsRecord, lutEnabled) == 56);
static_assert(offsetof(FrameStatisticsRecord, frameIntervalNs) == 64);
static_assert(offsetof(FrameStatisticsRecord, offered) == 72);
static_assert(offsetof(FrameStatisticsRecord, written) == 80);
static_assert(offsetof(FrameStatisticsRecord, black) == 88);
static_assert(offsetof(FrameStatisticsRecord, skippedBusy) == 96);
static_assert(offsetof(FrameStatisticsRecord, skippedChanging) == 104);
static_assert(offsetof(FrameStatisticsRecord, skippedUnwritable) == 112);
static_assert(offsetof(FrameStatisticsRecord, late) == 120);
static_assert(offsetof(FrameStatisticsRecord, repeated) == 128);
static_assert(offsetof(FrameStatisticsRecord, lastWriteUnixNs) == 136);
static_assert(offsetof(FrameStatisticsRecord, lastOfferedMonotonicNs) == 144);
static_assert(offsetof(FrameStatisticsRecord, lastOutputFrameNs) == 152);
static_assert(offsetof(FrameStatisticsRecord, worstOutputFrameNs) == 160);
static_assert(offsetof(FrameStatisticsRecord, totalOutputFrameNs) == 168);
static_assert(offsetof(FrameStatisticsRecord, timedFrames) == 176);
static_assert(offsetof(FrameStatisticsRecord, createdUnixNs) == 184);
static_assert(offsetof(FrameStatisticsRecord, unseen) == 192);
static_assert(offsetof(FrameStatisticsRecord, spare) == 200);

inline constexpr std::uint32_t kWriterLive = 1;
inline constexpr std::uint32_t kWriterEnded = 2;

// The file name of the record that process `writerPid` (by default this one) writes for a board, in
// the runtime folder, for the current rig.
std::string FrameStatisticsFileName(std::uint32_t boardType, std::uint32_t boardNumber,
                                    std::uint32_t writerPid);
std::string FrameStatisticsFileName(std::uint32_t boardType, std::uint32_t boardNumber);

// Why a board's shared record is not (or no longer) kept up to date.
enum class RecordProblem : std::uint32_t {
  None = 0,
  CannotOpen,    // the runtime folder or the file could not be opened or made
  NotRegular,    // a FIFO, a folder, a device or a socket in its place
  SymbolicLink,  // a symbolic link in its place (never followed)
  OtherOwner,    // a file of another user
  WrongSize,     // a regular file, but not of the record's size
  NotARecord,    // the right size, but not a statistics record of this version
  Truncated,     // cut (or grown) while the writer used it
  Replaced,      // another file took its name while the writer used it
  Removed,       // its name was removed while the writer used it
  TakenOver,     // another process's writer stored into the record since
  WriteFailed,   // a write to it failed
};
// What the problem is, to follow "the statistics record of board N" in a sentence.
std::string RecordProblemText(RecordProblem problem);

// The engine's own copy of one board's counts, kept in the memory of the process that drives the
// board whatever becomes of the shared record, with what became of that record.
struct EngineBoardStatistics {
  FrameStatistics statistics;
  RecordProblem recordProblem = RecordProblem::None;
  // The frames offered to the board that reached the shared record: when it was lost, the first
  // frame (counted from 0 as offered) missing from it.
  std::uint64_t recordFramesBeforeLoss = 0;
};

class EngineLedger;

// The output manager's side: one writer per board the engine drives, opened at the first frame it
// offers the board. Opening makes this process's record of the board (counts start again) and
// removes the records of the board's writers that ended or died; Publish copies the counts in
// without waiting; Close marks the record ended. A writer whose record was lost stops publishing
// to it; the engine's ledger keeps every count all the same.
class FrameStatisticsWriter {
 public:
  FrameStatisticsWriter();
  ~FrameStatisticsWriter();
  FrameStatisticsWriter(FrameStatisticsWriter&& other) noexcept;
  FrameStatisticsWriter& operator=(FrameStatisticsWriter&& other) noexcept;
  FrameStatisticsWriter(const FrameStatisticsWriter&) = delete;
  FrameStatisticsWriter& operator=(const FrameStatisticsWriter&) = delete;

  // A writer whose shared record is unusable (only its ledger counts) when the record cannot be
  // made or is not a record.
  static FrameStatisticsWriter Open(std::uint32_t boardType, std::uint32_t boardNumber);
  // Whether the shared record is still kept up to date.
  bool Usable() const { return record_.Valid() && problem_ == RecordProblem::None; }
  RecordProblem Problem() const { return problem_; }
  void Publish(const FrameStatistics& statistics);
  void Close();

 private:
  void Publish(const FrameStatistics& statistics, std::uint32_t state);
  std::optional<std::uint64_t> RecordStillOurs();
  bool Store(const FrameStatistics& statistics, std::uint32_t state, std::uint64_t sequence);
  void Lose(RecordProblem problem);

  bool open_ = false;

  win::FileDescriptor folder_;
  win::FileDescriptor record_;
  std::string name_;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  std::uint32_t pid_ = 0;
  RecordProblem problem_ = RecordProblem::None;
  std::uint64_t framesBeforeLoss_ = 0;
  std::optional<FrameStatistics> last_;
  std::shared_ptr<EngineLedger> ledger_;
};

// What the output engine of this process counted for every board it drove, from its own memory:
// the numbers hold whatever became of the shared records. In no particular order.
std::vector<EngineBoardStatistics> ThisProcessFrameStatistics();

// What a reader makes of a record.
enum class RecordState {
  Live,        // the writer runs; the numbers are current
  Ended,       // the writer closed its cards; the numbers are its last
  Stale,       // the writer is gone without closing; the numbers are its last
  Torn,        // the writer died in the middle of an update (or never lets go): no numbers
  NotARecord,  // something else is in the record's place (see `problem`): no numbers
};

struct FrameStatisticsSnapshot {
  RecordState state = RecordState::Torn;
  std::uint32_t writerPid = 0;
  FrameStatistics statistics;                   // zero when torn or not a record
  RecordProblem problem = RecordProblem::None;  // why it is not a record
  std::string fileName;                         // in the runtime folder; empty when not known
};

// Every record of one board of the current rig, what is not a record in a record's place
// included, in no particular order. Never waits on what is in a record's place.
std::vector<FrameStatisticsSnapshot> ReadBoardFrameStatistics(std::uint32_t boardType,
                                                              std::uint32_t boardNumber);
// The one record of a board a reader shows: a live one (the earliest made, when more than one
// process drives the board), else the last one that ended or went stale, else a torn one, else
// what is not a record; nullopt when the board has none.
std::optional<FrameStatisticsSnapshot> ReadFrameStatistics(std::uint32_t boardType,
                                                           std::uint32_t boardNumber);
// Of `records` (one board's), the one ReadFrameStatistics shows; nullopt when empty.
std::optional<FrameStatisticsSnapshot> RecordToShow(
    const std::vector<FrameStatisticsSnapshot>& records);
// The record called `name` in the open folder `folder`, as ReadFrameStatistics reads it. A reader
// gives an update `attempts` tries (50 us apart) to finish before it calls the record torn.
inline constexpr int kRecordReadAttempts = 200;
std::optional<FrameStatisticsSnapshot> ReadFrameStatisticsFile(int folder, const std::string& name,
                                                               int attempts = kRecordReadAttempts);
// What a record's bytes say, as a reader takes them (a copy that held still): nullopt when they
// are not a record.
std::optional<FrameStatisticsSnapshot> DecodeFrameStatistics(std::span<const std::uint8_t> bytes);
// Every record of the current rig, of every board and writer (what is not a record is left out),
// in no particular order.
std::vector<FrameStatisticsSnapshot> ReadAllFrameStatistics();

// Whether `pid` names a running process started at `startTicks` (0: not checked).
bool ProcessAlive(std::uint32_t pid, std::uint64_t startTicks);
// The start time of a process in clock ticks since boot; 0 when it cannot be read.
std::uint64_t ProcessStartTicks(std::uint32_t pid);
// The command name of a process (/proc/PID/comm); empty when it cannot be read.
std::string ProcessCommandName(std::uint32_t pid);

const char* RecordStateName(RecordState state);

}  // namespace orvik::output

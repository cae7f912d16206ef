// The autocirculate commands, passed through to the driver: each command number has its own
// request Id, direction and record.
#include <cstdio>
#include <optional>
#include <string>

#include "driver/byte_order.h"
#include "driver/driver_request.h"
#include "driver/vexo_win_driver_interface.h"
#include "win/win_types.h"

namespace {

// Command numbers above this are rejected before any shape lookup.
constexpr std::uint32_t kLastAutoCirculateCommand = 14;
// Record offsets, from byte 24: the command number, then fields 2, 3 and 4, each 32 bits.
constexpr std::size_t kCommandOffset = 24;
constexpr std::size_t kField2Offset = 28;
constexpr std::size_t kField3Offset = 32;
constexpr std::size_t kField4Offset = 36;

// Where the caller's blocks travel inside the records.
constexpr std::size_t kStatusAnswerOffset = 32;    // command 4
constexpr std::size_t kFrameStampOffset = 40;      // commands 5 and 13
constexpr std::size_t kTimeValuesOffset = 168;     // commands 13 and 14
constexpr std::size_t kTransferRecordOffset = 24;  // commands 8, 11, 12
constexpr std::size_t kRoutingOffset = 360;        // commands 11, 12
constexpr std::size_t kTransferTimesOffset = 608;  // command 12
// The transfer status comes back behind the header, over the transfer record that went in.
constexpr std::size_t kTransferAnswerOffset = 24;

// One row per command: which driver request carries it, whether it sets or gets, how large its
// record is, and how many bytes the caller's first two blocks must hold.
struct AutoCirculateShape {
  std::uint32_t command;
  std::uint32_t requestId;
  std::uint32_t flags;
  std::size_t recordBytes;
  // Caller blocks the command cannot do without (0 = not needed).
  std::size_t firstBlockBytes;
  std::size_t secondBlockBytes;
};

// Command 0 takes the extended record (Id 18) when its field 6 asks for more than one channel;
// that row is kInitExtended below.
constexpr AutoCirculateShape kAutoCirculateShapes[] = {
    {0, kRequestAutoCirculateControl, kRequestSet, 56, 0, 0},
    {1, kRequestAutoCirculateControl, kRequestSet, 56, 0, 0},
    {2, kRequestAutoCirculateControl, kRequestSet, 56, 0, 0},
    {3, kRequestAutoCirculateControl, kRequestSet, 56, 0, 0},
    {4, kRequestAutoCirculateStatus, kRequestGet, 112, kAutoCirculateStatusAnswerBytes, 0},
    {5, kRequestAutoCirculateFrameStamp, kRequestGet, 168, kAutoCirculateFrameStampBytes, 0},
    {6, kRequestAutoCirculateControl, kRequestSet, 56, 0, 0},
    {7, kRequestAutoCirculateControl, kRequestSet, 56, 0, 0},
    {8, kRequestAutoCirculateTransfer, kRequestGet, 360, kAutoCirculateTransferBytes,
     kAutoCirculateTransferStatusBytes},
    {9, kRequestAutoCirculateControl, kRequestSet, 56, 0, 0},
    {10, kRequestAutoCirculateControl, kRequestSet, 56, 0, 0},
    {11, kRequestAutoCirculateTransferRouted, kRequestGet, 608, kAutoCirculateTransferBytes,
     kAutoCirculateTransferStatusBytes},
    {12, kRequestAutoCirculateTransferTimed, kRequestGet, 648, kAutoCirculateTransferBytes,
     kAutoCirculateTransferStatusBytes},
    {13, kRequestAutoCirculateFrameStampTimed, kRequestGet, 208, kAutoCirculateFrameStampBytes,
     kAutoCirculateTimeValuesBytes},
    {14, kRequestAutoCirculateSetTime, kRequestSet, 208, kAutoCirculateTimeValuesBytes, 0},
};
// Command 0 through the init request: its 88-byte record has room for field 6 at 44 and puts the
// options at 72.
constexpr AutoCirculateShape kInitExtended = {0, kRequestAutoCirculateInit, kRequestSet, 88, 0, 0};

// For example, command 0 with field6 = 2 gets kInitExtended, while field6 of 0 or 1 gets the
// 56-byte table row. The table has a row for every number from 0 to 14, so nullopt comes only for
// larger numbers.
std::optional<AutoCirculateShape> ShapeFor(const AutoCirculateCommand& command) {
  if (command.command == 0 && command.field6 > 1) return kInitExtended;
  for (const AutoCirculateShape& shape : kAutoCirculateShapes) {
    if (shape.command == command.command) return shape;
  }
  return std::nullopt;
}

bool IsTransfer(std::uint32_t command) { return command == 8 || command == 11 || command == 12; }

// A block counts as given only when it holds what the command needs.
bool Given(std::span<std::byte> block, std::size_t bytes) {
  // A null pointer fails even when the size is nonzero. A larger block passes, and only its first
  // bytes are used later.
  return block.data() != nullptr && block.size() >= bytes;
}

// Writes option i at offset + i. In the 56-byte record they start at 44, which leaves 12 bytes; in
// the 88-byte record they start at 72, which leaves 16.
void PutOptions(DriverRequest& request, std::size_t offset, const AutoCirculateCommand& command) {
  for (std::size_t i = 0; i < command.options.size(); ++i) {
    request.PutU8(offset + i, command.options[i]);
  }
}

}  // namespace

bool CVexoWinDriverInterface::AutoCirculate(AutoCirculateCommand& command) {
  // Only the remote path reports failure through DisplayError; the local checks below return false
  // without a message.
  if (IsRemote()) {
    if (CVexoDriverInterface::AutoCirculate(command)) return true;
    DisplayError("VexoAutoCirculateRemote failed");
    return false;
  }
  if (command.command > kLastAutoCirculateCommand) return false;
  const std::optional<AutoCirculateShape> shape = ShapeFor(command);
  if (!shape) return false;
  // Both blocks are checked before anything is built, so the later first() calls never run past a
  // block's end. For example, command 4 needs blocks[0] to hold at least
  // kAutoCirculateStatusAnswerBytes.
  if (shape->firstBlockBytes != 0 && !Given(command.blocks[0], shape->firstBlockBytes)) {
    return false;
  }
  if (shape->secondBlockBytes != 0 && !Given(command.blocks[1], shape->secondBlockBytes)) {
    return false;
  }
  // Commands 8, 11 and 12 build their record from the caller's blocks and need the audio checks,
  // so they take their own path.
  if (IsTransfer(command.command)) {
    return SendAutoCirculateTransfer(command, shape->requestId, shape->recordBytes);
  }

  DriverRequest request(propertySet, shape->requestId, shape->flags, shape->recordBytes);
  request.PutU32(kCommandOffset, command.command);
  request.PutU32(kField2Offset, command.field2);
  const std::span<std::byte> first = command.blocks[0];
  const std::span<std::byte> second = command.blocks[1];
  // Fills in what each command carries beyond the command number and field 2; commands without a
  // case send only those two.
  switch (command.command) {
    case 0:
      request.PutU32(kField3Offset, command.field3);
      request.PutU32(kField4Offset, command.field4);
      request.PutU32(40, command.field5);
      // Field 6 travels only in the init record; the 56-byte record puts the options at 44, where
      // the init record keeps field 6.
      if (shape->requestId == kRequestAutoCirculateInit) {
        request.PutU32(44, command.field6);
        PutOptions(request, 72, command);
      } else {
        PutOptions(request, 44, command);
      }
      break;
    case 3:
      request.PutU8(44, command.options[0]);
      break;
    case 5:
      request.PutU32(kField3Offset, command.field3);
      request.PutBytes(kFrameStampOffset, first.first(kAutoCirculateFrameStampBytes));
      break;
    case 7:
      request.PutU32(kField3Offset, command.field3);
      break;
    case 10:
      request.PutU32(kField3Offset, command.field3);
      request.PutU32(kField4Offset, command.field4);
      break;
    case 13:
      request.PutU32(kField3Offset, command.field3);
      request.PutBytes(kFrameStampOffset, first.first(kAutoCirculateFrameStampBytes));
      request.PutBytes(kTimeValuesOffset, second.first(kAutoCirculateTimeValuesBytes));
      break;
    case 14:
      request.PutBytes(kTimeValuesOffset, first.first(kAutoCirculateTimeValuesBytes));
      break;
    default:
      break;
  }
  // When the request fails, nothing is copied back into the caller's blocks.
  if (!Send(request)) return false;

  // Answers come back at the same offsets the inputs went to, so for commands 5 and 13 the
  // driver's values overwrite the caller's blocks.
  switch (command.command) {
    case 4:
      request.CopyOut(kStatusAnswerOffset, first.first(kAutoCirculateStatusAnswerBytes));
      break;
    case 5:
      request.CopyOut(kFrameStampOffset, first.first(kAutoCirculateFrameStampBytes));
      break;
    case 13:
      request.CopyOut(kFrameStampOffset, first.first(kAutoCirculateFrameStampBytes));
      request.CopyOut(kTimeValuesOffset, second.first(kAutoCirculateTimeValuesBytes));
      break;
    default:
      break;
  }
  return true;
}

bool CVexoWinDriverInterface::SendAutoCirculateTransfer(AutoCirculateCommand& command,
                                                        std::uint32_t requestId,
                                                        std::size_t recordBytes) {
  // AutoCirculate has already checked both blocks against these sizes, so these first() calls stay
  // in range.
  const std::span<std::byte> transfer = command.blocks[0].first(kAutoCirculateTransferBytes);
  const std::span<std::byte> status = command.blocks[1].first(kAutoCirculateTransferStatusBytes);

  // The driver moves audio in whole 32-bit words.
  const auto audioBytes =
      driver_bytes::LoadLittleEndian<std::uint32_t>(transfer, kTransferAudioByteCountOffset);
  const auto audioAddress =
      driver_bytes::LoadLittleEndian<std::uint64_t>(transfer, kTransferAudioBufferOffset);
  // A zero audio byte count skips both checks, so the address is not examined then. For example,
  // 1920 bytes passes the size check, while 1922 fails it with remainder 2.
  if (audioBytes != 0) {
    if (audioBytes % 4 != 0) {
      DisplayError("TransferAutoCirculate failed - audio buffer size not mod 4");
      return false;
    }
    if (audioAddress % 4 != 0) {
      DisplayError("TransferAutoCirculate failed - audio buffer address not mod 4");
      return false;
    }
  }

  DriverRequest request(propertySet, requestId, kRequestGet, recordBytes);
  request.PutBytes(kTransferRecordOffset, transfer);
  // The routing and timing blocks are optional: if one is missing or too short, its area of the
  // record is simply not written. Commands 11 and 12 take routing, and only 12 takes times.
  if (command.command >= 11 && Given(command.blocks[2], kAutoCirculateRoutingBytes)) {
    request.PutBytes(kRoutingOffset, command.blocks[2].first(kAutoCirculateRoutingBytes));
  }
  if (command.command == 12 && Given(command.blocks[3], kAutoCirculateTimeValuesBytes)) {
    request.PutBytes(kTransferTimesOffset, command.blocks[3].first(kAutoCirculateTimeValuesBytes));
  }
  if (!Send(request)) {
    // The error code is taken first, before formatting the message or showing the box can replace
    // it.
    const std::uint32_t lastError = orvik::win::GetLastError();
    if (displayErrors) {
      const std::string reason = orvik::win::FormatMessageText(lastError);
      orvik::win::ShowErrorMessageBox(kDriverErrorCaption, reason);
      std::printf("AutoCirculate transfer failed: %s\n", reason.c_str());
      std::fflush(stdout);
    }
    return false;
  }
  // The status answer sits at offset 24, where the transfer record went in. It is copied into
  // blocks[1], and blocks[0] keeps what was sent.
  request.CopyOut(kTransferAnswerOffset, status);
  return true;
}

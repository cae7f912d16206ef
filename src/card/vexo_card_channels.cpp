// Channels and their frame stores: control fields, frame-buffer formats, the host-access and
// output frames, frame addresses and DMA, the mapped register space and register write lists.
#include <limits>

#include "card/channel_registers.h"
#include "card/test_pattern_routing.h"
#include "card/vexo_card.h"

namespace {

// The QRez format has no path through channel 2's frame store.
constexpr std::uint32_t kQRezFormat = 10;

}  // namespace

// The field's register, mask and shift go straight to WriteRegister, which places the value within
// the register.
bool CVexoCard::WriteField(const RegisterField& field, std::uint32_t value) {
  return WriteRegister(field.registerNumber, value, field.mask, field.shift);
}

// Reads into a local so that the out argument is stored only when the read succeeds.
bool CVexoCard::ReadField(const RegisterField& field, std::uint32_t& value) {
  std::uint32_t read = 0;
  if (!ReadRegister(field.registerNumber, read, field.mask, field.shift)) return false;
  value = read;
  return true;
}

// Acts only on boards whose frame size varies, and only when the byte size at the new geometry and
// format differs from the old one; then frameBytes and frameCount are both recomputed from the new
// pair, so a change that keeps the size leaves them as they were.
void CVexoCard::FollowFrameSize(std::uint32_t oldGeometry, std::uint32_t oldFormat,
                                std::uint32_t newGeometry, std::uint32_t newFormat) {
  if (!BoardFrameSizeVaries(boardID)) return;
  const std::uint32_t newBytes = FrameBytesForFormat(boardID, newGeometry, newFormat);
  if (FrameBytesForFormat(boardID, oldGeometry, oldFormat) == newBytes) return;
  frameBytes = newBytes;
  frameCount = FrameCountForFormat(boardID, newGeometry, newFormat);
}

bool CVexoCard::SetFrameBufferFormat(std::uint32_t channel, std::uint32_t format,
                                     bool keepBitfile) {
  // QRez is turned away for channel 2 before any register is touched.
  if (channel == 2 && format == kQRezFormat) return false;
  std::uint32_t geometry = 0;
  std::uint32_t oldFormat = 0;
  // The geometry and the old format are read first so FollowFrameSize can compare sizes; if either
  // read fails, nothing is written.
  if (!GetFrameGeometry(geometry) || !GetFrameBufferFormat(channel, oldFormat)) return false;

  const std::uint32_t control = ChannelRegistersOf(channel).control;
  // The format spans two fields, its low four bits and bit 4: format 18 (0x12) writes 2 to the low
  // field and 1 to the high one. Bits above bit 4 are not stored, so 33 reads back as 1.
  const bool lowWritten = WriteRegister(control, format & 0xF, kFormatLowMask, kFormatLowShift);
  const bool highWritten =
      WriteRegister(control, (format >> 4) & 1, kFormatHighMask, kFormatHighShift);
  // With format 0, TARSA A1 boards choose no bit-file, while TARSA A3 picks its HD bit-file when
  // the current format is HD, after rereading channel 1's format, so setting format 10 on channel
  // 1 can choose the QRez variant. The switch's result is ignored.
  if (!keepBitfile) SwitchBitfileForFormat(0);
  FollowFrameSize(geometry, oldFormat, geometry, format);
  // The answer reflects only the two field writes, not the bit-file switch or the frame-size
  // update.
  return lowWritten && highWritten;
}

bool CVexoCard::GetFrameBufferFormat(std::uint32_t channel, std::uint32_t& format) {
  const std::uint32_t control = ChannelRegistersOf(channel).control;
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  const bool lowRead = ReadRegister(control, low, kFormatLowMask, kFormatLowShift);
  const bool highRead = ReadRegister(control, high, kFormatHighMask, kFormatHighShift);
  if (!lowRead || !highRead) return false;
  // The two fields rejoin as bit 4 over bits 0-3: high 1 and low 2 give 18.
  format = (high << 4) | low;
  return true;
}

bool CVexoCard::GetGoverningFrameBufferFormat(std::uint32_t& format) {
  std::uint32_t geometry = 0;
  std::uint32_t channel1 = 0;
  std::uint32_t channel2 = 0;
  if (!GetFrameGeometry(geometry) || !GetFrameBufferFormat(1, channel1) ||
      !GetFrameBufferFormat(2, channel2))
    return false;
  // The comparison is strict, so when both channels' frames are the same size, channel 1's format
  // is the one returned.
  const bool channel2Larger = FrameBytesForFormat(boardID, geometry, channel2) >
                              FrameBytesForFormat(boardID, geometry, channel1);
  format = channel2Larger ? channel2 : channel1;
  return true;
}

bool CVexoCard::SetChannelMode(std::uint32_t channel, std::uint32_t mode, bool keepBitfile) {
  const bool written =
      WriteRegister(ChannelRegistersOf(channel).control, mode, kChannelModeMask, kChannelModeShift);
  // As with the frame-buffer format, the bit-file switch runs even when the mode write failed, and
  // its result does not affect the answer.
  if (!keepBitfile) SwitchBitfileForFormat(0);
  return written;
}

bool CVexoCard::GetChannelMode(std::uint32_t channel, std::uint32_t& mode) {
  return ReadField({ChannelRegistersOf(channel).control, kChannelModeMask, kChannelModeShift},
                   mode);
}

bool CVexoCard::SetHostAccessFrame(std::uint32_t channel, std::uint32_t frame) {
  return WriteRegister(ChannelRegistersOf(channel).hostAccessFrame, frame);
}

bool CVexoCard::GetHostAccessFrame(std::uint32_t channel, std::uint32_t& frame) {
  return ReadField({ChannelRegistersOf(channel).hostAccessFrame, 0xFFFFFFFF, 0}, frame);
}

bool CVexoCard::SetOutputFrame(std::uint32_t channel, std::uint32_t frame) {
  return WriteRegister(ChannelRegistersOf(channel).outputFrame, frame);
}

bool CVexoCard::GetOutputFrame(std::uint32_t channel, std::uint32_t& frame) {
  return ReadField({ChannelRegistersOf(channel).outputFrame, 0xFFFFFFFF, 0}, frame);
}

bool CVexoCard::FlipFrames(std::uint32_t channel) {
  // FindChannelRegisters can answer none, which limits flipping to channels 1, 2, 9 and 10, unlike
  // ChannelRegistersOf.
  const auto registers = FindChannelRegisters(channel);
  if (!registers) return false;
  std::uint32_t written = 0;
  std::uint32_t shown = 0;
  // Both frame numbers are read before either is written, so the swap works from the old values:
  // host-access 3 and output 2 become output 3 and host-access 2. A failed second write leaves the
  // output already switched.
  if (!ReadRegister(registers->hostAccessFrame, written)) return false;
  if (!ReadRegister(registers->outputFrame, shown)) return false;
  if (!WriteRegister(registers->outputFrame, written)) return false;
  return WriteRegister(registers->hostAccessFrame, shown);
}

bool CVexoCard::GetFrameAddress(std::uint32_t channel, std::byte*& address) {
  std::uint32_t frame = 0;
  if (!GetHostAccessFrame(channel, frame)) return false;
  // A host-access frame at or past frameCount falls back to frame 0.
  if (frame >= frameCount) frame = 0;

  // The board is asked through a fresh read of register 50, not the cached boardID.
  if (BoardAddressesFramesByIndex(GetBoardID())) {
    if (frameBufferBase == nullptr && !MapFrameBuffers()) return false;
    // Frames lie back to back, each at a word boundary. The product is taken in 64 bits so
    // that a large frame number cannot wrap around to an address inside another frame.
    const std::uint64_t offset = static_cast<std::uint64_t>(frameBytes) * frame / 4 * 4;
    address = frameBufferBase + offset;
    return true;
  }
  if (channel1FrameBase == nullptr && !MapFrameBuffers()) return false;
  // Any channel other than 1, including 9 and 10, gets channel 2's frame base.
  address = channel == 1 ? channel1FrameBase : channel2FrameBase;
  return true;
}

bool CVexoCard::DmaWriteFrame(std::uint32_t engine, std::uint32_t frame,
                              std::span<std::byte> frameBytesToWrite, bool synchronous) {
  // Sizes that do not fit 32 bits are refused before the cast would truncate them.
  if (frameBytesToWrite.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  return DmaTransfer(engine, /*toHost=*/false, frame, frameBytesToWrite.data(), 0,
                     static_cast<std::uint32_t>(frameBytesToWrite.size()), synchronous);
}

bool CVexoCard::GetRegisterAddress(std::uint32_t registerNumber, std::byte*& address) {
  if (registerMapBase == nullptr && !MapRegisters()) return false;
  // In 64 bits: a register number of 2^30 or more must not wrap back inside the mapping.
  const std::uint64_t offset = static_cast<std::uint64_t>(registerNumber) * 4;
  // Register 100 sits at byte offset 400; an offset at or past the mapped size is refused.
  if (offset >= mappedRegionSize) return false;
  address = registerMapBase + offset;
  return true;
}

bool CVexoCard::SetChannel2ControlBit7(std::uint32_t value) {
  return WriteRegister(ChannelRegistersOf(2).control, value & 0xFF, kControlBit7Mask,
                       kControlBit7Shift);
}

bool CVexoCard::SetChannelControlBit10(std::uint32_t channel, std::uint32_t value) {
  return WriteRegister(ChannelRegistersOf(channel).control, value, kControlBit10Mask,
                       kControlBit10Shift);
}

bool CVexoCard::SetChannelControlBit12(std::uint32_t channel, std::uint32_t value) {
  return WriteRegister(ChannelRegistersOf(channel).control, value, kControlBit12Mask,
                       kControlBit12Shift);
}

bool CVexoCard::GetChannelControlBit12(std::uint32_t channel, std::uint32_t& value) {
  return ReadField({ChannelRegistersOf(channel).control, kControlBit12Mask, kControlBit12Shift},
                   value);
}

bool CVexoCard::SetChannel1ControlBit14(std::uint32_t value) {
  return WriteRegister(ChannelRegistersOf(1).control, value & 0xFF, kControlBit14Mask,
                       kControlBit14Shift);
}

bool CVexoCard::SetChannel1ControlBit15(std::uint32_t value) {
  return WriteRegister(ChannelRegistersOf(1).control, value, kControlBit15Mask, kControlBit15Shift);
}

bool CVexoCard::GetChannel1ControlBit15(std::uint32_t& value) {
  return ReadField({ChannelRegistersOf(1).control, kControlBit15Mask, kControlBit15Shift}, value);
}

bool CVexoCard::AddRegisterWrite(RegisterWriteList& list, const RegisterField& field,
                                 std::uint32_t value) {
  return list.Add(field, value);
}

void CVexoCard::ClearRegisterWriteList(RegisterWriteList& list) { list.Clear(); }

bool CVexoCard::ApplyRegisterWriteList(const RegisterWriteList& list) {
  // A count beyond the list's capacity is refused before any write is made.
  if (list.count > RegisterWriteList::kCapacity) return false;
  // Every entry is written whatever the one before answered: a routing is applied as a whole.
  for (const RegisterWrite& write : list.Writes())
    WriteRegister(write.registerNumber, write.value, write.mask, write.shift);
  // The answer is true whenever the count is in range, even if some writes failed.
  return true;
}

bool CVexoCard::BuildTestPatternRouting(RegisterWriteList& list, std::uint32_t channel,
                                        std::uint32_t format, bool routeFlag) {
  // When the channel and format have no route, the list is left unchanged and the answer is false.
  return AppendTestPatternRouting(list, channel, format, routeFlag);
}

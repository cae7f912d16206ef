// The single register fields the board settings layer sets: routing-related bits of registers 0,
// 68/69 and 125-131, the audio-system fields, per-channel bits and a few whole registers.
#include <array>

#include "card/channel_registers.h"
#include "card/converter_modes.h"
#include "card/vexo_card.h"
#include "driver/interrupt_kinds.h"

namespace {

// Each field lists the register number, the mask and the shift of the mask's lowest bit, and every
// mask here covers exactly the bits its name gives, such as 0x1E00000 for bits 21-24.
constexpr RegisterField kReg128Bits0to4{128, 0x1F, 0};
constexpr RegisterField kReg128Bits8to9{128, 0x300, 8};
constexpr RegisterField kReg128Bits13to15{128, 0xE000, 13};
constexpr RegisterField kReg128Bits16to20{128, 0x1F0000, 16};
constexpr RegisterField kReg128Bits21to24{128, 0x1E00000, 21};
constexpr RegisterField kReg129Bits4to5{129, 0x30, 4};
constexpr RegisterField kReg130Bits4to5{130, 0x30, 4};
constexpr RegisterField kReg125Bit29{125, 0x20000000, 29};
constexpr RegisterField kReg125Bit8{125, 0x100, 8};
constexpr RegisterField kReg125Bit14{125, 0x4000, 14};
constexpr RegisterField kReg126Bit11{126, 0x800, 11};
constexpr RegisterField kReg126Bit10{126, 0x400, 10};
constexpr RegisterField kReg82Bits0to4{82, 0x1F, 0};
constexpr RegisterField kGlobalBit27{0, 0x8000000, 27};
constexpr RegisterField kGlobalBits20to21{0, 0x300000, 20};
constexpr RegisterField kGlobalBits30to31{0, 0xC0000000, 30};
constexpr RegisterField kReg68Bit29{68, 0x20000000, 29};
constexpr RegisterField kReg68Bits30to31{68, 0xC0000000, 30};

// Audio-system register (R1) fields.
constexpr std::uint32_t kAudioBit16 = 0x10000, kAudioBit18 = 0x40000, kAudioBit20 = 0x100000;
// These masks go to WriteRegister together with the shift of their lowest set bit, so a value such
// as 1 lands in bit 20 rather than bit 0.
constexpr std::uint32_t kAudioBits29to30 = 0x60000000, kAudioBit31 = 0x80000000;

// After a change of register 128 bits 16-20 these boards settle over four vertical intervals.
constexpr int kRegister128SettleInterrupts = 4;
// Each settling wait is bounded by this many milliseconds, so four waits that all time out add at
// most 168 ms to the write of register 128 bits 16-20.
constexpr std::uint32_t kVerticalInterruptTimeoutMs = 42;

// Register 128 selector: the values of bits 21-24 and bits 13-15 for selectors 0-14.
struct Reg128Selection {
  // Both values are field values before shifting; the selector is the table index.
  std::uint32_t bits21to24, bits13to15;
};
// For example, selector 6 writes 12 to bits 21-24 and 3 to bits 13-15. Selectors 9 and 10 write
// the same pair, as do selectors 12 and 13.
constexpr std::array<Reg128Selection, 15> kReg128Selections = {{
    {12, 2},
    {8, 2},
    {9, 2},
    {10, 2},
    {1, 2},
    {2, 2},
    {12, 3},
    {8, 3},
    {0, 3},
    {12, 0},
    {12, 0},
    {12, 1},
    {8, 0},
    {8, 0},
    {8, 1},
}};

// Covers all 32 bits at shift 0, so the value is written or read unchanged; the driver registers
// numbered above 10000 go through it too.
constexpr RegisterField Whole(std::uint32_t registerNumber) {
  return {registerNumber, 0xFFFFFFFF, 0};
}

}  // namespace

// If the field write fails, it returns false and does no waiting. Boards that
// BoardWaitsAfterRegister128 rejects return true straight after the write. Other boards wait out
// four vertical interrupts and then write driver register 10053, and only that last write decides
// the result.
bool CVexoCard::SetReg128Bits16to20(std::uint32_t value) {
  if (!WriteField(kReg128Bits16to20, value)) return false;
  if (!BoardWaitsAfterRegister128(boardID)) return true;
  // Each wait sleeps out its time-out when no vertical interrupt is subscribed.
  for (int i = 0; i < kRegister128SettleInterrupts; ++i)
    WaitForInterrupt(kVerticalInterruptKind, kVerticalInterruptTimeoutMs);
  return WriteDriverRegister10053();
}

// An out-of-range selector returns false before any write. If the first write fails, the second is
// skipped. If the second write fails, bits 21-24 already hold the new value while bits 13-15 keep
// the old one.
bool CVexoCard::SetReg128Selector(std::uint32_t selector) {
  if (selector >= kReg128Selections.size()) return false;
  const Reg128Selection& selection = kReg128Selections[selector];
  if (!WriteField(kReg128Bits21to24, selection.bits21to24)) return false;
  return WriteField(kReg128Bits13to15, selection.bits13to15);
}

// Values 0-3 clear register 68 bit 29 and go to register 0 bits 30-31. Values 4-7 set that bit and
// go, less 4, to register 68 bits 30-31. For example, 6 sets bit 29 and writes 2 to register 68.
// Only the second write decides the result.
bool CVexoCard::SetOutputSelect3(std::uint32_t value) {
  if (value > 7) return false;
  if (value < 4) {
    WriteField(kReg68Bit29, 0);
    return WriteField(kGlobalBits30to31, value);
  }
  WriteField(kReg68Bit29, 1);
  return WriteField(kReg68Bits30to31, value - 4);
}

// Kind 6 clears bits 20 and 16 of the channel's system register, kind 8 clears bit 20 and sets bit
// 16, and kind 16 sets bit 20 and leaves bit 16 alone. Any other kind returns false without a
// write.
bool CVexoCard::SetAudioSystemMode(std::uint32_t kind, std::uint32_t channel) {
  const std::uint32_t system = AudioRegistersOf(channel).system;
  switch (kind) {
    case 6:
    case 8: {
      // Both writes run even when the first fails, and the result is true only if both succeeded.
      const bool cleared = WriteRegister(system, 0, kAudioBit20, 20);
      const bool set = WriteRegister(system, kind == 8 ? 1 : 0, kAudioBit16, 16);
      return cleared && set;
    }
    case 16:
      return WriteRegister(system, 1, kAudioBit20, 20);
    default:
      return false;
  }
}

// AudioRegistersOf picks the channel's audio register set, and each of these helpers changes one
// field of its system register.
bool CVexoCard::SetAudioSystemBit18(std::uint32_t value, std::uint32_t channel) {
  return WriteRegister(AudioRegistersOf(channel).system, value, kAudioBit18, 18);
}

bool CVexoCard::SetAudioSystemBit31(std::uint32_t value, std::uint32_t channel) {
  return WriteRegister(AudioRegistersOf(channel).system, value, kAudioBit31, 31);
}

bool CVexoCard::SetAudioSystemBits29to30(std::uint32_t value, std::uint32_t channel) {
  return WriteRegister(AudioRegistersOf(channel).system, value, kAudioBits29to30, 29);
}

// Uses the overload without mask and shift, so the source register takes the whole value.
bool CVexoCard::SetAudioSource(std::uint32_t value, std::uint32_t channel) {
  return WriteRegister(AudioRegistersOf(channel).source, value);
}

// For gives an empty result for a channel it has no field for, and then the method returns false
// without writing.
bool CVexoCard::SetChannelBit28Or29(std::uint32_t channel, std::uint32_t value) {
  const auto field = kChannelBit28Or29.For(channel);
  return field && WriteField(*field, value);
}

bool CVexoCard::SetChannelRegister68Bit(std::uint32_t channel, std::uint32_t value) {
  const auto field = kChannelRegister68Bit.For(channel);
  return field && WriteField(*field, value);
}

bool CVexoCard::SetChannelTopByte(std::uint32_t channel, std::uint32_t value) {
  const auto field = kChannelTopByte.For(channel);
  return field && WriteField(*field, value);
}

bool CVexoCard::SetChannelBit30(std::uint32_t channel, std::uint32_t value) {
  const auto field = kChannelBit30.For(channel);
  return field && WriteField(*field, value);
}

// A which of 1 picks register 68, and any other value picks register 69.
bool CVexoCard::SetRegister68Or69Bits17to18(std::uint32_t which, std::uint32_t value) {
  return WriteField({which == 1 ? 68u : 69u, 0x60000, 17}, value);
}

// Only the low eight bits of value are passed on to the one-bit field.
bool CVexoCard::SetGlobalBit27(std::uint32_t value) {
  return WriteField(kGlobalBit27, value & 0xFF);
}

bool CVexoCard::SetGlobalBits20to21(std::uint32_t value) {
  // A board ID register that reads 0 makes this return false without a write.
  if (ReadBoardIDRegister() == 0) return false;
  return WriteField(kGlobalBits20to21, value);
}

bool CVexoCard::SetReg128Bits0to4(std::uint32_t value) {
  return WriteField(kReg128Bits0to4, value);
}
bool CVexoCard::SetReg128Bits8to9(std::uint32_t value) {
  return WriteField(kReg128Bits8to9, value);
}
bool CVexoCard::SetReg129Bits4to5(std::uint32_t value) {
  return WriteField(kReg129Bits4to5, value);
}
bool CVexoCard::SetReg130Bits4to5(std::uint32_t value) {
  return WriteField(kReg130Bits4to5, value);
}
// The register 131 fields are the kConverter constants from converter_modes.h, not fields defined
// in this file.
bool CVexoCard::SetReg131Bits4to5(std::uint32_t value) {
  return WriteField(kConverterBits4to5, value);
}
bool CVexoCard::SetReg131Bits8to10(std::uint32_t value) {
  return WriteField(kConverterBits8to10, value);
}
bool CVexoCard::SetReg131Bits20to22(std::uint32_t value) {
  return WriteField(kConverterBits20to22, value);
}
bool CVexoCard::SetReg125Bit29(std::uint32_t value) { return WriteField(kReg125Bit29, value); }
bool CVexoCard::SetReg125Bit8(std::uint32_t value) { return WriteField(kReg125Bit8, value); }
bool CVexoCard::SetReg125Bit14(std::uint32_t value) { return WriteField(kReg125Bit14, value); }
// The getters fill value through the reference, and their result only tells whether the read
// succeeded.
bool CVexoCard::GetReg126Bit11(std::uint32_t& value) { return ReadField(kReg126Bit11, value); }
bool CVexoCard::GetReg126Bit10(std::uint32_t& value) { return ReadField(kReg126Bit10, value); }
bool CVexoCard::SetReg82Bits0to4(std::uint32_t value) { return WriteField(kReg82Bits0to4, value); }

bool CVexoCard::SetRegister9(std::uint32_t value) { return WriteField(Whole(9), value); }
bool CVexoCard::GetRegister9(std::uint32_t& value) { return ReadField(Whole(9), value); }
bool CVexoCard::SetRegister10(std::uint32_t value) { return WriteField(Whole(10), value); }
bool CVexoCard::GetRegister10(std::uint32_t& value) { return ReadField(Whole(10), value); }
bool CVexoCard::SetRegister11(std::uint32_t value) { return WriteField(Whole(11), value); }
bool CVexoCard::SetRegister14(std::uint32_t value) { return WriteField(Whole(14), value); }
bool CVexoCard::GetRegister14(std::uint32_t& value) { return ReadField(Whole(14), value); }
bool CVexoCard::GetRegister18(std::uint32_t& value) { return ReadField(Whole(18), value); }
bool CVexoCard::GetRegister22(std::uint32_t& value) { return ReadField(Whole(22), value); }
bool CVexoCard::GetRegister232(std::uint32_t& value) { return ReadField(Whole(232), value); }

bool CVexoCard::SetDriverRegister10270(std::uint32_t value) {
  return WriteField(Whole(10270), value);
}

bool CVexoCard::SetDriverRegisters10185And10184(std::uint32_t value10185,
                                                std::uint32_t value10184) {
  // Register 10185 is written first, and because && short-circuits, 10184 is not written when that
  // write fails.
  return WriteField(Whole(10185), value10185) && WriteField(Whole(10184), value10184);
}

bool CVexoCard::SetDriverRegister10186(std::uint32_t value) {
  return WriteField(Whole(10186), value);
}

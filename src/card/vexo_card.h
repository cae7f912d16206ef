// The register-level card: what the board is (its ID in register 50, its model name) and every
// operation that reads or writes the card's own register fields. Model-dependent choices come from
// the capability tables in card/capabilities.h.
#pragma once

#include <cstdint>
#include <string>

#include "card/register_write_list.h"
#include "card/timing_limits.h"
#include "cardmodel/capabilities.h"
#include "driver/vexo_win_driver_interface.h"

// Every board type a caller may put in a type mask, in the order the mask constructor tries them.
inline constexpr std::int32_t kBoardTypesInOpenOrder[] = {BOARDTYPE_DRIVER_A, BOARDTYPE_DRIVER_B,
                                                          BOARDTYPE_DRIVER_C, BOARDTYPE_REMOTE_A,
                                                          BOARDTYPE_REMOTE_B};

class CVexoCard : public CVexoWinDriverInterface {
 public:
  CVexoCard() = default;
  // Opens board `number` of the first type in the mask (2, 4, 8, 64, 128 in that order) that
  // has one; stays closed when none does.
  CVexoCard(std::uint16_t number, bool showErrors, std::uint32_t boardTypeMask,
            const char* hostName = nullptr);
  ~CVexoCard() override = default;

  // Slot 33: board `number` of the default type, no error display, local.
  virtual bool OpenByNumber(std::uint16_t number);
  // Slot 34: the bit-file a board needs for a video format; 0 when it needs none.
  virtual std::uint32_t BitfileForFormat(std::uint32_t boardIDToUse, std::uint32_t videoFormat);
  // Slot 35: loads that bit-file; false when none is needed or allowed.
  virtual bool SwitchBitfileForFormat(std::uint32_t videoFormat);
  // Slot 36: -1, 0 or 1 as format a has fewer, as many or more lines than format b.
  virtual int CompareFormatLines(std::uint32_t formatA, std::uint32_t formatB);
  // Slot 37: the number of lines of a video format; 0 for formats without a line count.
  virtual std::uint32_t GetFormatLines(std::uint32_t videoFormat);

  // Register 50; kNoBoardID when the read fails.
  std::uint32_t GetBoardID();
  // Register 50 as the read leaves it, failure or not.
  std::uint32_t ReadBoardIDRegister();
  // The model name of GetBoardID(), one blank behind it ("BOARD NOT FOUND " when the read fails).
  void GetBoardName(std::string& name);

  std::uint32_t GetSlotNumber() const noexcept { return slotNumber; }

  // ---- register layer: channels, frame stores, formats, timing, fields ----
  // Channels are 1, 2, 9 and 10; another value addresses channel 1's registers unless an
  // operation says otherwise. Reads store into their out argument only on success.

  // Frame stores (vexo_card_channels.cpp).
  bool SetFrameBufferFormat(std::uint32_t channel, std::uint32_t format, bool keepBitfile);
  bool GetFrameBufferFormat(std::uint32_t channel, std::uint32_t& format);
  // Of channels 1 and 2, the format whose frames are larger at the current geometry.
  bool GetGoverningFrameBufferFormat(std::uint32_t& format);
  bool SetChannelMode(std::uint32_t channel, std::uint32_t mode, bool keepBitfile);
  bool GetChannelMode(std::uint32_t channel, std::uint32_t& mode);
  bool SetHostAccessFrame(std::uint32_t channel, std::uint32_t frame);
  bool GetHostAccessFrame(std::uint32_t channel, std::uint32_t& frame);
  bool SetOutputFrame(std::uint32_t channel, std::uint32_t frame);
  bool GetOutputFrame(std::uint32_t channel, std::uint32_t& frame);
  // Puts the frame the host wrote on output and hands the shown one back (1, 2, 9, 10 only).
  bool FlipFrames(std::uint32_t channel);
  // Host address of the channel's host-access frame; maps the frame memory on first use.
  bool GetFrameAddress(std::uint32_t channel, std::byte*& address);
  bool DmaWriteFrame(std::uint32_t engine, std::uint32_t frame, std::span<std::byte> frameBytes,
                     bool synchronous);
  // Host address of a register in the mapped register space; maps it on first use.
  bool GetRegisterAddress(std::uint32_t registerNumber, std::byte*& address);
  bool SetChannel2ControlBit7(std::uint32_t value);
  bool SetChannelControlBit10(std::uint32_t channel, std::uint32_t value);
  bool SetChannelControlBit12(std::uint32_t channel, std::uint32_t value);
  bool GetChannelControlBit12(std::uint32_t channel, std::uint32_t& value);
  bool SetChannel1ControlBit14(std::uint32_t value);
  bool SetChannel1ControlBit15(std::uint32_t value);
  bool GetChannel1ControlBit15(std::uint32_t& value);
  bool AddRegisterWrite(RegisterWriteList& list, const RegisterField& field, std::uint32_t value);
  void ClearRegisterWriteList(RegisterWriteList& list);
  bool ApplyRegisterWriteList(const RegisterWriteList& list);
  bool BuildTestPatternRouting(RegisterWriteList& list, std::uint32_t channel, std::uint32_t format,
                               bool routeFlag);

  // Video format fields (vexo_card_video_format.cpp).
  bool SetStandard(std::uint32_t standard);
  bool GetStandard(std::uint32_t& standard);
  // Geometries 16 and 17 go through register 267 bit 3 on boards with extended geometries.
  bool SetFrameGeometry(std::uint32_t geometry);
  bool GetFrameGeometry(std::uint32_t& geometry);
  bool SetFrameRate(std::uint32_t rateCode);
  bool GetFrameRate(std::uint32_t& rateCode);
  bool SetProgressiveBit(std::uint32_t value);
  bool GetProgressiveBit(std::uint32_t& value);
  bool SetFormatFlag(std::uint32_t value);
  bool GetFormatFlag(std::uint32_t& value);
  bool IsProgressivePicture(bool& progressive);
  bool IsStandardDefinition(bool& standardDefinition);
  bool GetVideoFormat(std::uint32_t& videoFormat);
  bool SetVideoFormat(std::uint32_t videoFormat, bool keepTiming);
  bool GetEnableVANCData(bool& enabled, bool* tall = nullptr);
  // The format present at input 1 or 2; 0 when none is recognised.
  std::uint32_t GetInputVideoFormat(std::uint32_t input, std::uint32_t flag);

  // Output timing, register 14 (vexo_card_timing.cpp).
  bool GetTimingLimits(TimingLimits& limits);
  bool GetTimingLimits(std::int32_t& horizontalDefault, std::int32_t& horizontalMinimum,
                       std::int32_t& horizontalMaximum, std::int32_t& verticalDefault,
                       std::int32_t& verticalMinimum, std::int32_t& verticalMaximum);
  bool SetHorizontalTiming(std::int32_t offset);
  bool GetHorizontalTiming(std::int32_t& offset);
  bool SetVerticalTiming(std::int32_t offset);
  bool GetVerticalTiming(std::int32_t& offset);

  // Converter, bit-files and reference (vexo_card_bitfiles.cpp).
  bool SetConverterMode(std::uint32_t mode);
  bool GetConverterMode(std::uint32_t& mode);
  bool SetReferenceSource(std::uint32_t source, bool viaDriver);

  // Single register fields (vexo_card_register_fields.cpp).
  bool SetReg128Bits16to20(std::uint32_t value);
  bool SetReg128Selector(std::uint32_t selector);
  bool SetOutputSelect3(std::uint32_t value);
  bool SetAudioSystemMode(std::uint32_t kind, std::uint32_t channel);
  bool SetAudioSystemBit18(std::uint32_t value, std::uint32_t channel);
  bool SetAudioSystemBit31(std::uint32_t value, std::uint32_t channel);
  bool SetAudioSystemBits29to30(std::uint32_t value, std::uint32_t channel);
  bool SetAudioSource(std::uint32_t value, std::uint32_t channel);
  bool SetChannelBit28Or29(std::uint32_t channel, std::uint32_t value);
  bool SetChannelRegister68Bit(std::uint32_t channel, std::uint32_t value);
  bool SetChannelTopByte(std::uint32_t channel, std::uint32_t value);
  bool SetChannelBit30(std::uint32_t channel, std::uint32_t value);
  bool SetRegister68Or69Bits17to18(std::uint32_t which, std::uint32_t value);
  bool SetGlobalBit27(std::uint32_t value);
  bool SetGlobalBits20to21(std::uint32_t value);
  bool SetReg128Bits0to4(std::uint32_t value);
  bool SetReg128Bits8to9(std::uint32_t value);
  bool SetReg129Bits4to5(std::uint32_t value);
  bool SetReg130Bits4to5(std::uint32_t value);
  bool SetReg131Bits4to5(std::uint32_t value);
  bool SetReg131Bits8to10(std::uint32_t value);
  bool SetReg131Bits20to22(std::uint32_t value);
  bool SetReg125Bit29(std::uint32_t value);
  bool SetReg125Bit8(std::uint32_t value);
  bool SetReg125Bit14(std::uint32_t value);
  bool GetReg126Bit11(std::uint32_t& value);
  bool GetReg126Bit10(std::uint32_t& value);
  bool SetReg82Bits0to4(std::uint32_t value);
  bool SetRegister9(std::uint32_t value);
  bool GetRegister9(std::uint32_t& value);
  bool SetRegister10(std::uint32_t value);
  bool GetRegister10(std::uint32_t& value);
  bool SetRegister11(std::uint32_t value);
  bool SetRegister14(std::uint32_t value);
  bool GetRegister14(std::uint32_t& value);
  bool GetRegister18(std::uint32_t& value);
  bool GetRegister22(std::uint32_t& value);
  bool GetRegister232(std::uint32_t& value);
  bool SetDriverRegister10270(std::uint32_t value);
  bool SetDriverRegisters10185And10184(std::uint32_t value10185, std::uint32_t value10184);
  bool SetDriverRegister10186(std::uint32_t value);

 private:
  // Field access with the register, mask and shift of a RegisterField.
  bool WriteField(const RegisterField& field, std::uint32_t value);
  bool ReadField(const RegisterField& field, std::uint32_t& value);
  // frameBytes and frameCount after a geometry or channel format change, where frames vary.
  void FollowFrameSize(std::uint32_t oldGeometry, std::uint32_t oldFormat,
                       std::uint32_t newGeometry, std::uint32_t newFormat);
  // The bit-file the board reports loaded; 0 when it cannot say.
  std::uint32_t LoadedBitfile();
  // Writes the low half of register 14, keeping the vertical half.
  bool WriteHorizontalTiming(std::uint32_t horizontal);
  // Waits, within a few vertical intervals, for register 18 to echo the horizontal timing.
  void WaitForTimingEcho(std::uint32_t horizontal);
};

// The 24-byte request header and the zero-filled record behind it.
#include "driver/driver_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "driver/board_types.h"

namespace {

// The first 16 bytes hold the property-set GUID. data1, data2 and data3 are stored little-endian
// and data4 byte by byte, then come the id and flag words as 32-bit little-endian values at 16 and
// 20.
TEST(DriverRequest, HeaderCarriesThePropertySetInWindowsLayoutThenIdAndFlags) {
  const orvik::win::Guid typeB = FindBoardType(BOARDTYPE_DRIVER_B)->interfaceClass;
  DriverRequest request(typeB, kRequestDma, kRequestSet, kDmaRequestBytes);
  const auto bytes = request.Bytes();
  // A DMA request record is 80 bytes long, and nothing but the 24-byte header is written when it
  // is built.
  ASSERT_EQ(bytes.size(), 80u);
  // {84963F56-67FC-461C-8040-CC891B87195B}
  const std::array<std::uint8_t, 24> expected = {0x56, 0x3F, 0x96, 0x84, 0xFC, 0x67, 0x1C, 0x46,
                                                 0x80, 0x40, 0xCC, 0x89, 0x1B, 0x87, 0x19, 0x5B,
                                                 0x05, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(std::to_integer<std::uint8_t>(bytes[i]), expected[i]) << "byte " << i;
  }
  // The record behind the header must start zero-filled, so any field a caller does not set
  // reaches the driver as 0.
  EXPECT_TRUE(
      std::all_of(bytes.begin() + 24, bytes.end(), [](std::byte b) { return b == std::byte{0}; }));
}

// Each value is stored least significant byte first. 0x0102030405060708 at 24 puts 0x08 at 24 and
// 0x01 at 31, and 0xA1B2C3D4 at 32 puts 0xD4 at 32 and 0xA1 at 35. The Get methods read the same
// bytes back.
TEST(DriverRequest, FieldsAreLittleEndianAtTheirOffsets) {
  DriverRequest request({}, kRequestMemoryMap, kRequestGet, kMemoryMapRequestBytes);
  request.PutU64(24, 0x0102030405060708ull);
  request.PutU32(32, 0xA1B2C3D4);
  request.PutU8(40, 2);
  const auto bytes = request.Bytes();
  EXPECT_EQ(bytes[24], std::byte{0x08});
  EXPECT_EQ(bytes[31], std::byte{0x01});
  EXPECT_EQ(bytes[32], std::byte{0xD4});
  EXPECT_EQ(bytes[35], std::byte{0xA1});
  EXPECT_EQ(bytes[40], std::byte{0x02});
  EXPECT_EQ(request.GetU64(24), 0x0102030405060708ull);
  EXPECT_EQ(request.GetU32(32), 0xA1B2C3D4u);
}

}  // namespace

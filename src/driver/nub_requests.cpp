// The nub requests, one function each. Result codes: 0 success, -1 no connection.
#include "driver/vexo_driver_interface.h"

namespace {
constexpr std::int32_t kNubNoConnection = -1;
}

// The nub client is not built yet: every request finds no connection.
std::int32_t CVexoDriverInterface::NubOpen(std::uint16_t, std::int32_t) {
  return kNubNoConnection;
}

// The nub client is not built yet.
std::int32_t CVexoDriverInterface::NubReadRegister(std::uint32_t, std::uint32_t&, std::uint32_t,
                                                   std::uint32_t) {
  return kNubNoConnection;
}

// The nub client is not built yet.
std::int32_t CVexoDriverInterface::NubWriteRegister(std::uint32_t, std::uint32_t, std::uint32_t,
                                                    std::uint32_t) {
  return kNubNoConnection;
}

// The nub client is not built yet.
std::int32_t CVexoDriverInterface::NubReadRegisterMulti(std::span<RegisterReadRecord>,
                                                        std::uint32_t&) {
  return kNubNoConnection;
}

// The nub client is not built yet.
std::int32_t CVexoDriverInterface::NubWaitForInterrupt(std::uint32_t, std::uint32_t) {
  return kNubNoConnection;
}

// The nub client is not built yet.
std::int32_t CVexoDriverInterface::NubAutoCirculate(AutoCirculateCommand&) {
  return kNubNoConnection;
}

// The nub client is not built yet.
std::int32_t CVexoDriverInterface::NubGetBitFileInformation(BitFileInfo&, std::uint32_t) {
  return kNubNoConnection;
}

// The nub client is not built yet.
std::int32_t CVexoDriverInterface::NubGetBuildInformation(DriverBuildInfo&) {
  return kNubNoConnection;
}

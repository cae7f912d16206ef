/*
 * Defines how the socket gives up its descriptor, and the base class's remote operations. Each
 * forwarding operation turns a nub result code into a bool that is true only for 0. OpenRemote
 * keeps one connection per host name and reconnects only when the socket is invalid or the host
 * differs, then sends the open request. CloseRemote drops the connection and resets nubHandle and
 * the protocol version, so IsRemote reports false again. ReadRegisterMulti uses the single
 * multi-read request when the board is remote; otherwise it falls back to one virtual ReadRegister
 * call per record.
 */
#include "driver/vexo_driver_interface.h"

#include <unistd.h>

#include "driver/nub_client_transport.h"

void NubSocket::Close() noexcept {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
    // Resetting to -1 makes any later Close, including the destructor's, do nothing instead of
    // closing a descriptor number that may have been reused.
    descriptor_ = -1;
  }
}

CVexoDriverInterface::~CVexoDriverInterface() = default;

// The base operations are the remote forms: each is one nub request.

bool CVexoDriverInterface::WriteRegister(std::uint32_t registerNumber, std::uint32_t value,
                                         std::uint32_t mask, std::uint32_t shift) {
  return NubWriteRegister(registerNumber, value, mask, shift) == 0;
}

bool CVexoDriverInterface::ReadRegister(std::uint32_t registerNumber, std::uint32_t& value,
                                        std::uint32_t mask, std::uint32_t shift) {
  return NubReadRegister(registerNumber, value, mask, shift) == 0;
}

bool CVexoDriverInterface::ReadRegisterMulti(std::span<RegisterReadRecord> records,
                                             std::uint32_t& failingRegister) {
  // Locally the records are read in order and the loop stops at the first failure, so earlier
  // records hold their values and later ones are untouched. An empty span answers true and leaves
  // failingRegister unchanged.
  if (IsRemote()) return NubReadRegisterMulti(records, failingRegister) == 0;
  for (RegisterReadRecord& record : records) {
    if (!ReadRegister(record.registerNumber, record.value, record.mask, record.shift)) {
      failingRegister = record.registerNumber;
      return false;
    }
  }
  return true;
}

bool CVexoDriverInterface::WaitForInterrupt(std::uint32_t interruptKind, std::uint32_t timeoutMs) {
  return NubWaitForInterrupt(interruptKind, timeoutMs) == 0;
}

bool CVexoDriverInterface::AutoCirculate(AutoCirculateCommand& command) {
  return NubAutoCirculate(command) == 0;
}

std::uint16_t CVexoDriverInterface::SleepMs(std::uint32_t /*milliseconds*/) { return 0; }

bool CVexoDriverInterface::DriverGetBitFileInformation(BitFileInfo& info,
                                                       std::uint32_t bitfileKind) {
  return NubGetBitFileInformation(info, bitfileKind) == 0;
}

bool CVexoDriverInterface::DriverGetBuildInformation(DriverBuildInfo& info) {
  return NubGetBuildInformation(info) == 0;
}

bool CVexoDriverInterface::DownloadTestPatternRemote(std::uint32_t channel,
                                                     std::uint32_t frameBufferFormat,
                                                     std::uint16_t componentMask, bool useDma,
                                                     std::uint32_t patternNumber) {
  if (NubDownloadTestPattern(channel, frameBufferFormat, componentMask, useDma, patternNumber) ==
      nub::kSuccess) {
    return true;
  }
  DisplayError("VexoDownloadTestPatternRemote failed");
  return false;
}

bool CVexoDriverInterface::SwitchBitfile(std::uint32_t /*boardID*/,
                                         std::uint32_t /*bitfileNumber*/) {
  return false;
}

std::uint32_t CVexoDriverInterface::GetNubProtocolVersion() { return nubProtocolVersion; }

bool CVexoDriverInterface::DisplayError(std::string_view /*text*/) { return false; }

bool CVexoDriverInterface::OpenRemote(std::uint16_t number, bool /*displayErrors*/,
                                      std::int32_t type, const char* hostName) {
  // A null or empty host name means no remote board, so any existing connection is dropped and the
  // call fails.
  if (hostName == nullptr || *hostName == '\0') {
    nubSocket.Close();
    return false;
  }
  // An open connection is reused only for the same host. For example, moving from host A to host B
  // closes A's socket before connecting to B.
  if (!nubSocket.Valid() || nubHostName != hostName) {
    nubSocket.Close();
    nubSocket = nub::Connect(hostName);
    if (!nubSocket.Valid()) return false;
    // The name is stored only after a successful connect. After a failed connect the socket is
    // invalid, so the next call reconnects whatever name is stored.
    nubHostName = hostName;
  }
  const std::int32_t code = NubOpen(number, type);
  if (code == nub::kSuccess) return true;
  // On failure the handle goes back to local, so IsRemote answers false.
  nubHandle = kLocalBoardHandle;
  // A peer that hung up is gone; any other failure keeps the connection for a later attempt.
  if (code == nub::kPeerClosed) nubSocket.Close();
  return false;
}

bool CVexoDriverInterface::CloseRemote() {
  // With no connection there is nothing to close: the board is still marked closed, but the answer
  // is false.
  if (!nubSocket.Valid()) {
    isOpen = false;
    return false;
  }
  // The server learns of the close from the connection itself: no message is sent.
  nubSocket.Close();
  nubHandle = kLocalBoardHandle;
  nubProtocolVersion = 0;
  isOpen = false;
  return true;
}

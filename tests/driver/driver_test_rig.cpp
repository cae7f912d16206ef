/*
 * Helpers shared by the driver tests. LoggedRequest reads little-endian words and the property-set
 * GUID out of the raw bytes of one logged request, and Requests() turns the simulator's request
 * log into such records. MessageBoxCapture swaps in a message-box presenter that records
 * "caption|text" and puts the previous presenter back when it is destroyed. DriverRigTest builds a
 * rig from RigText(), starts the capture and clears the request log before each test, then tears
 * down the capture before the rig.
 */
#include "driver_test_rig.h"

#include <stdexcept>

std::uint32_t LoggedRequest::U32(std::size_t offset) const {
  std::uint32_t value = 0;
  // Byte `offset` is the least significant: bytes 04 03 02 01 give 0x01020304. U8 goes through
  // bytes.at, so an offset past the request throws instead of reading beyond it.
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{U8(offset + i)} << (8 * i);
  return value;
}

std::uint64_t LoggedRequest::U64(std::size_t offset) const {
  // The low word comes first, so the eight bytes at `offset` form one little-endian 64-bit value.
  return std::uint64_t{U32(offset)} | (std::uint64_t{U32(offset + 4)} << 32);
}

orvik::win::Guid LoggedRequest::PropertySet() const {
  orvik::win::Guid guid;
  guid.data1 = U32(0);
  // data2 and data3 are 16-bit little-endian, like data1, while the eight bytes of data4 are taken
  // in order. This undoes the layout the request header is checked against in the DriverRequest
  // test.
  guid.data2 = static_cast<std::uint16_t>(U8(4) | (U8(5) << 8));
  guid.data3 = static_cast<std::uint16_t>(U8(6) | (U8(7) << 8));
  for (std::size_t i = 0; i < 8; ++i) guid.data4[i] = U8(8 + i);
  return guid;
}

std::vector<LoggedRequest> Requests() {
  std::vector<LoggedRequest> requests;
  for (auto& bytes : orvik::sim::RequestLog()) requests.push_back({std::move(bytes)});
  return requests;
}

MessageBoxCapture::MessageBoxCapture() {
  previous_ =
      orvik::win::SetMessageBoxPresenter([this](std::string_view caption, std::string_view text) {
        // Every box shown while the capture lives is kept in order as one "caption|text" string,
        // which DriverBox builds for the driver's caption.
        shown_.push_back(std::string(caption) + "|" + std::string(text));
      });
}

// Putting the previous presenter back lets captures nest, and it stops later code from calling
// into a destroyed capture.
MessageBoxCapture::~MessageBoxCapture() { orvik::win::SetMessageBoxPresenter(previous_); }

std::string DriverBox(const std::string& text) { return "CVexoWinDriverInterface|" + text; }

void DriverRigTest::SetUp() {
  // The rig is built before the capture, and the log is cleared last, so each test starts with no
  // requests from setup.
  rig_.emplace(RigText());
  boxes_.emplace();
  orvik::sim::ClearRequestLog();
}

void DriverRigTest::TearDown() {
  // The capture is reset before the rig, undoing SetUp in reverse order.
  boxes_.reset();
  rig_.reset();
}

orvik::sim::BoardView DriverRigTest::Board(int type, std::uint32_t number) const {
  std::optional<orvik::sim::BoardView> view = orvik::sim::BoardView::Attach(type, number);
  // A board the rig text does not name throws, so the test fails instead of reading an empty
  // optional.
  if (!view) throw std::runtime_error("the rig has no such board");
  return *view;
}

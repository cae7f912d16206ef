// Picture files whose header declares pixels the file does not hold, played by orvik-host as a
// user would: each is refused before the play starts, naming the file and the cause, and the
// board's frame memory and registers stay as they were. The files are made here from the public
// header layouts (DPX generic and image information headers, the 18-byte TGA header).
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_process_test.h"
#include "sim/sim_control.h"

namespace {

namespace fs = std::filesystem;
namespace OIIO = OIIO_NAMESPACE;
using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;
using orvik::test::ProcessResult;

constexpr int kBoardType = 4;
constexpr std::uint32_t kDpxHeaderBytes = 2048;

class Bytes {
 public:
  explicit Bytes(bool bigEndian) : bigEndian_(bigEndian) {}
  void Put(std::size_t at, std::uint64_t value, std::size_t width) {
    if (data_.size() < at + width) data_.resize(at + width, 0);
    for (std::size_t i = 0; i < width; ++i) {
      const std::size_t shift = 8 * (bigEndian_ ? width - 1 - i : i);
      data_[at + i] = static_cast<char>((value >> shift) & 0xFF);
    }
  }
  void PutText(std::size_t at, const std::string& text) {
    if (data_.size() < at + text.size()) data_.resize(at + text.size(), 0);
    std::copy(text.begin(), text.end(), data_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  void Resize(std::size_t size, char fill) { data_.resize(size, fill); }
  const std::string& Data() const { return data_; }

 private:
  bool bigEndian_;
  std::string data_;
};

struct DpxLayout {
  std::uint32_t width = 64;
  std::uint32_t height = 36;
  std::uint32_t bits = 10;
  std::uint32_t packing = 1;  // 10-bit components filled three to a 32-bit word
  std::uint64_t dataOffset = kDpxHeaderBytes;
  std::uint64_t dataBytes = 64 * 36 * 4;
  std::uint32_t userBytes = 0;
  bool bigEndian = true;
};

// An RGB DPX file: the generic file header, one image element, then `dataBytes` of mid-grey.
std::string DpxFile(const DpxLayout& layout) {
  Bytes file(layout.bigEndian);
  file.PutText(0, layout.bigEndian ? "SDPX" : "XPDS");
  file.Put(4, layout.dataOffset, 4);
  file.PutText(8, "V2.0");
  file.Put(16, kDpxHeaderBytes + layout.dataBytes, 4);  // total file size
  file.Put(24, 1664, 4);                                // generic header
  file.Put(28, 384, 4);                                 // industry header
  file.Put(32, layout.userBytes, 4);                    // user data
  file.Put(768, 0, 2);                                  // orientation: left to right, top down
  file.Put(770, 1, 2);                                  // image elements
  file.Put(772, layout.width, 4);
  file.Put(776, layout.height, 4);
  const std::size_t element = 780;
  file.Put(element + 20, 50, 1);  // descriptor: R, G, B
  file.Put(element + 21, 2, 1);   // transfer: linear
  file.Put(element + 22, 2, 1);   // colorimetric: linear
  file.Put(element + 23, layout.bits, 1);
  file.Put(element + 24, layout.packing, 2);
  file.Put(element + 26, 0, 2);  // no encoding
  file.Put(element + 28, layout.dataOffset, 4);
  file.Resize(kDpxHeaderBytes, 0);
  file.Resize(kDpxHeaderBytes + layout.dataBytes, 0x55);
  return file.Data();
}

// A TGA file of `bytes` bytes whose header declares `width` x `height` 24-bit pixels.
std::string TgaFile(std::uint32_t width, std::uint32_t height, bool runLength, std::size_t bytes) {
  Bytes file(false);
  file.Put(2, runLength ? 10 : 2, 1);  // true colour, raw or run-length encoded
  file.Put(12, width, 2);
  file.Put(14, height, 2);
  file.Put(16, 24, 1);
  file.Put(17, 0x20, 1);  // top-left origin
  file.Resize(bytes, 0x33);
  return file.Data();
}

class ImageFileExtentTest : public HostProcessTest {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  struct BoardState {
    std::vector<std::byte> frames;
    std::vector<std::uint32_t> registers;
    bool operator==(const BoardState&) const = default;
  };
  static BoardState Board() {
    BoardState state;
    const auto board = BoardView::Attach(kBoardType, 0);
    if (!board) return state;
    const auto memory = board->FrameMemory();
    state.frames.assign(memory.begin(), memory.end());
    for (std::uint32_t reg = 0; reg < 4096; ++reg) state.registers.push_back(board->Register(reg));
    return state;
  }

  ScopedTestRig rig_;
};

// Each crafted file is refused before the play starts, with the file and the cause named; the
// well-formed file beside them plays, so the refusal is the header's, not the maker's.
TEST_F(ImageFileExtentTest, PicturesWhosePixelsTheFileDoesNotHoldAreRefusedBeforeThePlay) {
  const DpxLayout whole;
  DpxLayout beyondEnd = whole;
  beyondEnd.dataOffset = kDpxHeaderBytes + whole.dataBytes + 4096;
  DpxLayout oneByteShort = whole;
  oneByteShort.dataBytes -= 1;
  DpxLayout littleEndianShort = oneByteShort;
  littleEndianShort.bigEndian = false;
  DpxLayout packedShort = whole;  // packed 10-bit: each line is 60 words, 240 bytes
  packedShort.packing = 0;
  packedShort.dataBytes = 36 * 240 - 1;
  // 2 KB that claim 8192 x 8192 8-bit pixels: the header itself and 384 bytes.
  DpxLayout claimsHuge;
  claimsHuge.width = 8192;
  claimsHuge.height = 8192;
  claimsHuge.bits = 8;
  claimsHuge.dataOffset = 1664;
  claimsHuge.dataBytes = 0;
  // The reader held the user data whole as it opened the file: 2 GB and seconds for nothing.
  DpxLayout userDataBeyondEnd = whole;
  userDataBeyondEnd.userBytes = 0x7FFF0000;

  struct Case {
    std::string name;
    std::string bytes;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"beyond-end.dpx", DpxFile(beyondEnd),
       "its DPX header puts the image data at byte 15360, beyond the end of the file (11264 "
       "bytes)"},
      {"one-byte-short.dpx", DpxFile(oneByteShort),
       "its DPX header declares 64 x 36 pixels of 10-bit data in image element 1, 9216 bytes from "
       "byte 2048, but the file ends at byte 11263"},
      {"little-endian-short.dpx", DpxFile(littleEndianShort),
       "declares 64 x 36 pixels of 10-bit data in image element 1, 9216 bytes"},
      {"packed-short.dpx", DpxFile(packedShort),
       "declares 64 x 36 pixels of 10-bit data in image element 1, 8640 bytes"},
      {"claims-8192.dpx", DpxFile(claimsHuge).substr(0, 2048),
       "its DPX header declares 8192 x 8192 pixels of 8-bit data in image element 1, 201326592 "
       "bytes from byte 1664, but the file ends at byte 2048"},
      {"user-data.dpx", DpxFile(userDataBeyondEnd),
       "its DPX header declares 2147418112 bytes of user data, more than the file's 11264 bytes"},
      {"claims-8192.tga", TgaFile(8192, 8192, false, 2048),
       "its TGA header declares 8192 x 8192 pixels of 24 bits, 201326592 bytes from byte 18, but "
       "the file ends at byte 2048"},
      {"claims-8192-rle.tga", TgaFile(8192, 8192, true, 2048),
       "run-length encoded in at least 2097152 bytes"},
  };
  const std::string played = Write("whole.dpx", DpxFile(whole));
  const BoardState before = Board();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Write(c.name, c.bytes);
    const ProcessResult result = Host({"play", file, "--fps", "50"});
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_NE(result.err.find("cannot read " + file + ": its "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.cause), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find(" sent. The preview class"), std::string::npos) << result.out;
    EXPECT_TRUE(Board() == before) << "the board's frame memory or registers changed";
  }

  const ProcessResult whole_play = Host({"play", played, "--frames", "1", "--fps", "50"});
  EXPECT_EQ(whole_play.exitCode, 0) << whole_play.err;
  EXPECT_FALSE(Board() == before) << "the well-formed file did not reach the board";
}

// A TIFF cut through a strip is refused naming the strip, before any pixel is read.
TEST_F(ImageFileExtentTest, ATiffCutThroughAStripNamesTheStrip) {
  const std::string path = (dir_ / "cut.tif").string();
  {
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out);
    OIIO::ImageSpec layout(64, 48, 3, OIIO::TypeDesc::UINT8);
    layout.attribute("compression", "none");
    layout.attribute("tiff:RowsPerStrip", 16);
    std::vector<std::uint8_t> pixels(64 * 48 * 3, 0x80);
    ASSERT_TRUE(out->open(path, layout));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, pixels.data()));
    out->close();
  }
  fs::resize_file(path, fs::file_size(path) - 100);
  const BoardState before = Board();
  const ProcessResult result = Host({"play", path, "--fps", "50"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("cannot read " + path + ": its TIFF header puts strip "),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("beyond the end of the file"), std::string::npos) << result.err;
  EXPECT_TRUE(Board() == before);
}

}  // namespace

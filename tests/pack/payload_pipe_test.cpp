// The pipe between the encoder and the check's decode: the header is given only once its
// size is stated, with that size in it; what follows is given as it is written; a pipe
// that ends without a stated size, or fails, stops its reader instead of leaving it waiting.

#include "packer/payload_pipe.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

namespace quillora::packer {
namespace {

std::vector<std::byte> Bytes(std::initializer_list<int> values) {
  std::vector<std::byte> bytes;
  for (const int value : values) bytes.push_back(static_cast<std::byte>(value));
  return bytes;
}

std::vector<std::byte> ReadAll(PayloadPipe& pipe, std::size_t piece) {
  std::vector<std::byte> read;
  std::vector<uint8_t> buffer(piece);
  while (true) {
    const size_t count = PayloadPipe::Read(&pipe, buffer.data(), buffer.size());
    EXPECT_NE(count, VELMARA_READ_FAILED);
    if (count == 0 || count == VELMARA_READ_FAILED) return read;
    for (size_t i = 0; i < count; ++i) read.push_back(static_cast<std::byte>(buffer[i]));
  }
}

TEST(PayloadPipe, GivesTheHeaderWithTheStatedSizeThenTheData) {
  // A header as the encoder writes it (size 0), and three bytes of data.
  const std::vector<std::byte> header = Bytes({0x5D, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{64}}) {
    PayloadPipe pipe;
    std::vector<std::byte> read;
    std::thread reader([&] { read = ReadAll(pipe, piece); });
    pipe.Write(header);
    pipe.Write(Bytes({1, 2}));
    pipe.StateSize(0x0102030405);  // the reader may start only now
    pipe.Write(Bytes({3}));
    pipe.End();
    reader.join();
    EXPECT_EQ(read, Bytes({0x5D, 0, 0, 0x80, 0, 5, 4, 3, 2, 1, 0, 0, 0, 1, 2, 3}))
        << "pieces of " << piece;
    EXPECT_EQ(pipe.StatedSize(), 0x0102030405u);
  }
}

TEST(PayloadPipe, StopsItsReaderWhenNoSizeComesOrTheEncodeFails) {
  for (const bool fail : {false, true}) {
    PayloadPipe pipe;
    size_t result = 0;
    std::thread reader([&] {
      std::array<uint8_t, 16> buffer{};
      result = PayloadPipe::Read(&pipe, buffer.data(), buffer.size());
    });
    pipe.Write(Bytes({0x5D, 0, 0, 0x80, 0}));
    if (fail) {
      pipe.Fail();
    } else {
      pipe.End();  // ended without a stated size
    }
    reader.join();
    EXPECT_EQ(result, VELMARA_READ_FAILED) << (fail ? "failed" : "ended");
  }
}

// Once its reader has closed it (a refused decode), the pipe keeps nothing more.
TEST(PayloadPipe, KeepsNothingOnceClosed) {
  PayloadPipe pipe;
  pipe.Close();
  pipe.Write(Bytes({0x5D, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  pipe.StateSize(0);
  pipe.End();
  std::array<uint8_t, 16> buffer{};
  EXPECT_EQ(PayloadPipe::Read(&pipe, buffer.data(), buffer.size()), 0u);
}

}  // namespace
}  // namespace quillora::packer

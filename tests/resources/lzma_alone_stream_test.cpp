// LzmaAloneStream read in pieces against DecodeLzmaAlone in one go: the same bytes, and on
// damaged containers the same fault with the same message, however far each step goes.

#include "resources/lzma_alone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/resources/sample_data.h"

namespace quillora::resources {
namespace {

// Holds either bytes or a fault with its message. A decode that throws never reaches the
// assignment to bytes, so a failed run leaves them empty.
struct Outcome {
  std::vector<std::byte> bytes;
  std::optional<ContainerFault> fault;
  std::string message;
};

// The bytes that decode gives, or the fault it throws.
template <class Decode>
Outcome OutcomeOf(Decode&& decode) {
  Outcome outcome;
  try {
    outcome.bytes = decode();
  } catch (const ContainerError& error) {
    // Only ContainerError becomes an outcome. Any other exception passes through and fails the
    // test that called.
    outcome.fault = error.Fault();
    outcome.message = error.what();
  }
  return outcome;
}

// Copies the bytes out, because the callers' streams are local to their lambdas and are gone once
// those return.
std::vector<std::byte> Contents(const LzmaAloneStream& stream) {
  return {stream.Data(), stream.Data() + stream.Size()};
}

Outcome Whole(const std::vector<std::byte>& container) {
  return OutcomeOf([&] { return DecodeLzmaAlone(container); });
}

// Decodes piece bytes further at a time, checking that what was final stays so.
Outcome InPieces(const std::vector<std::byte>& container, std::size_t piece) {
  return OutcomeOf([&] {
    LzmaAloneStream stream(container);
    std::size_t end = 0;
    // Decoded() may run ahead of end, so the loop goes by it. With 50,000 bytes and pieces of 333
    // there are at most 151 steps, the last cut from 50,283 to 50,000.
    while (stream.Decoded() < stream.Size()) {
      end = std::min(stream.Size(), end + piece);
      stream.DecodeTo(end);
      EXPECT_GE(stream.Decoded(), end);
    }
    // For a stated size of 0 the loop never runs, so a fault behind the header has to come from
    // the constructor or from here.
    stream.Finish();
    return Contents(stream);
  });
}

// The container read as it arrives, readPiece bytes at most at a time, then decoded as
// far as its stream goes.
Outcome Arriving(const std::vector<std::byte>& container, std::size_t readPiece) {
  // A container shorter than the header yields a shorter span; first() with the full header size
  // would reach past its end.
  const std::size_t headerSize = std::min(container.size(), kLzmaAloneHeaderSize);
  std::size_t read = headerSize;
  const auto input = [&](std::span<std::byte> buffer) {
    // The smallest of three bounds: the room offered, the piece size and what is left. With 10
    // bytes left and pieces of 4,096 it hands over 10, and after that 0, which marks the end.
    const std::size_t count = std::min({buffer.size(), readPiece, container.size() - read});
    std::copy_n(container.begin() + static_cast<std::ptrdiff_t>(read), count, buffer.begin());
    read += count;
    return count;
  };
  return OutcomeOf([&] {
    LzmaAloneStream stream(std::span<const std::byte>(container).first(headerSize), input);
    // No DecodeTo comes first here, so Finish alone has to pull in the input and decode up to the
    // stated size.
    stream.Finish();
    return Contents(stream);
  });
}

const std::vector<std::byte>& Sample() {
  static const std::vector<std::byte> sample = test::MixedSample(50'000, 7);
  return sample;
}

TEST(LzmaAloneStream, PiecesOfAnySizeGiveTheWholeDecode) {
  const std::vector<std::byte> container = EncodeLzmaAlone(Sample());
  for (const std::size_t piece : {std::size_t{1}, std::size_t{333}, std::size_t{4096},
                                  std::size_t{5000}, std::size_t{1} << 20}) {
    const Outcome outcome = InPieces(container, piece);
    EXPECT_FALSE(outcome.fault) << outcome.message;
    EXPECT_EQ(outcome.bytes, Sample()) << "pieces of " << piece;
  }
}

TEST(LzmaAloneStream, EmptyStreamStillReadsTheRangeCoderStart) {
  const std::vector<std::byte> container = EncodeLzmaAlone({});
  std::vector<std::byte> longer = container;
  longer.push_back(std::byte{0});
  EXPECT_FALSE(InPieces(container, 1).fault);
  // The added byte is zero, so it is refused for where it stands and not for its value.
  EXPECT_EQ(InPieces(longer, 1).fault, ContainerFault::kTrailingData);
}

// Damages of every kind the decoder tells apart; each must fail the same way in pieces.
TEST(LzmaAloneStream, DamagedContainersFailAsInOneGo) {
  const std::vector<std::byte> good = EncodeLzmaAlone(Sample());
  std::vector<std::vector<std::byte>> damaged;
  // Behind the 13-byte header, a cut at 14 leaves one byte of LZMA data and a cut at 20 leaves
  // seven.
  for (const std::size_t cut :
       {std::size_t{14}, std::size_t{20}, good.size() / 2, good.size() - 1}) {
    damaged.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
  }
  // Starts behind the header, so no header field is flipped. The container must be at least nine
  // bytes long, or the step would be 0 and the loop endless.
  for (std::size_t at = 13; at < good.size(); at += good.size() / 9) {
    std::vector<std::byte> flipped = good;
    flipped[at] ^= std::byte{0x5A};
    damaged.push_back(std::move(flipped));
  }
  std::vector<std::byte> trailing = good;
  trailing.push_back(std::byte{1});
  damaged.push_back(std::move(trailing));
  std::vector<std::byte> firstByte = good;
  firstByte[13] = std::byte{0x80};
  damaged.push_back(std::move(firstByte));

  for (std::size_t i = 0; i < damaged.size(); ++i) {
    // The decode in one go sets the expectation, so no fault is spelled out for each damage.
    // Should a flip still decode, both ways must give the same bytes.
    const Outcome whole = Whole(damaged[i]);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{777}, std::size_t{1} << 20}) {
      for (const bool arriving : {false, true}) {
        const Outcome pieces = arriving ? Arriving(damaged[i], piece) : InPieces(damaged[i], piece);
        const std::string where = "damage " + std::to_string(i) + ", pieces of " +
                                  std::to_string(piece) + (arriving ? ", arriving" : "");
        EXPECT_EQ(pieces.fault, whole.fault) << where;
        // Only a container read whole can be refused for its length before the decode.
        if (!arriving || whole.message.find("payload ends early:") != 0) {
          EXPECT_EQ(pieces.message, whole.message) << where;
        }
        if (!whole.fault) {
          EXPECT_EQ(pieces.bytes, whole.bytes);
        }
      }
    }
  }
}

TEST(LzmaAloneStream, ArrivingContainerGivesTheWholeDecode) {
  const std::vector<std::byte> container = EncodeLzmaAlone(Sample());
  for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}, std::size_t{1} << 20}) {
    const Outcome outcome = Arriving(container, piece);
    EXPECT_FALSE(outcome.fault) << outcome.message;
    EXPECT_EQ(outcome.bytes, Sample()) << "pieces of " << piece;
  }
  const std::vector<std::byte> empty = EncodeLzmaAlone({});
  EXPECT_FALSE(Arriving(empty, 1).fault);
  // Seven bytes are fewer than a header, so the stream is built on a short span and must refuse it
  // as a bad header.
  const std::vector<std::byte> header(empty.begin(), empty.begin() + 7);
  EXPECT_EQ(Arriving(header, 1).fault, ContainerFault::kBadHeader);
}

TEST(LzmaAloneStream, ArrivingInputsFailureEndsTheDecode) {
  const std::vector<std::byte> container = EncodeLzmaAlone(Sample());
  // The stream is built outside EXPECT_THROW, so this test also needs the constructor to leave the
  // input unread: the exception would otherwise escape here.
  LzmaAloneStream stream(
      std::span<const std::byte>(container).first(kLzmaAloneHeaderSize),
      [](std::span<std::byte>) -> std::size_t { throw std::runtime_error("the writer stopped"); });
  EXPECT_THROW(
      {
        try {
          stream.Finish();
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "the writer stopped");
          // Thrown again after the message check, because EXPECT_THROW must itself see the
          // exception to check its type.
          throw;
        }
      },
      std::runtime_error);
}

}  // namespace
}  // namespace quillora::resources

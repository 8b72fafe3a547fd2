#pragma once
// The LZMA-Alone container: a 13-byte header (properties byte, 32-bit dictionary size,
// 64-bit uncompressed size, all little-endian) followed by LZMA data. Ours always states
// the size and carries no end marker.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/status_error.h"
#include "velmara/velmara.h"

namespace quillora::resources {

inline constexpr std::size_t kLzmaAloneHeaderSize = 13;
inline constexpr std::uint8_t kLzmaProperties = 0x5D;           // lc 3, lp 0, pb 2
inline constexpr std::uint32_t kLzmaDictionarySize = 1u << 23;  // 8 MiB
inline constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};
// The encoder level the packer uses.
inline constexpr int kPackerLevel = 9;
// (pb * 5 + lp) * 9 + lc with pb and lp at most 4 and lc at most 8.
inline constexpr std::uint8_t kMaxLzmaProperties = 224;

// No LZMA stream yields more than this many bytes per compressed byte (the default of
// LzmaDecodeLimits::maxExpansion, VELMARA_DEFAULT_MAX_EXPANSION). Each range-coder
// decision costs at least log2(2048 / 2017) bits, so one input byte carries at most about
// 364 decisions, and the cheapest way to produce output (a repeated 273-byte match) takes
// 14 decisions: about 7,100 bytes per input byte. 64 MiB of zeros compresses to 9,542
// bytes (7,033 : 1). The cap leaves a margin above the bound.
inline constexpr std::uint64_t kMaxLzmaExpansion = VELMARA_DEFAULT_MAX_EXPANSION;

// The most bytes that compressedSize bytes of LZMA data can decode to at expansion bytes
// per byte (saturating).
[[nodiscard]] std::uint64_t MaxLzmaOutput(std::uint64_t compressedSize,
                                          std::uint64_t expansion = kMaxLzmaExpansion);

struct LzmaAloneHeader {
  std::uint8_t properties = 0;
  std::uint32_t dictionarySize = 0;
  std::uint64_t uncompressedSize = 0;

  [[nodiscard]] unsigned LiteralContextBits() const { return properties % 9; }
  [[nodiscard]] unsigned LiteralPositionBits() const { return properties / 9 % 5; }
  [[nodiscard]] unsigned PositionBits() const { return properties / 45; }
  // What the decoder allocates for its probability tables, chosen by the properties byte:
  // 1,846 + (0x300 << (lc + lp)) 16-bit probabilities, 15,980 bytes for ours (lc 3, lp 0)
  // and 6,295,148 for lc 8, lp 4.
  [[nodiscard]] std::uint64_t DecoderTableBytes() const;
};

struct LzmaDecodeLimits {
  // The largest uncompressed size a container may state; larger ones are refused before
  // anything is allocated.
  std::uint64_t maxUncompressedSize = VELMARA_DEFAULT_MAX_STREAM_SIZE;
  // The most output bytes per byte of LZMA data a container may state.
  std::uint64_t maxExpansion = VELMARA_DEFAULT_MAX_EXPANSION;
};

// What went wrong with a container, so callers and tests need not parse messages.
enum class ContainerFault {
  kBadHeader,     // shorter than 13 bytes, properties byte over 224, unknown size
  kTooLarge,      // stated size over the limit
  kEndedEarly,    // the data ran out before the stated size was produced
  kInconsistent,  // the LZMA data is invalid
  kTrailingData,  // bytes follow the end of the LZMA data
  kOutOfMemory,   // the system refused the decoder's tables
};

// Its status is OVER_LIMIT for kTooLarge, OUT_OF_MEMORY for kOutOfMemory and
// CONTAINER_DAMAGED for the others.
class ContainerError : public StatusError {
 public:
  ContainerError(ContainerFault fault, const std::string& message)
      : StatusError(StatusOf(fault), message), fault_(fault) {}
  [[nodiscard]] ContainerFault Fault() const { return fault_; }

 private:
  static std::int32_t StatusOf(ContainerFault fault) {
    switch (fault) {
      case ContainerFault::kTooLarge:
        return VELMARA_STATUS_OVER_LIMIT;
      case ContainerFault::kOutOfMemory:
        return VELMARA_STATUS_OUT_OF_MEMORY;
      default:
        return VELMARA_STATUS_CONTAINER_DAMAGED;
    }
  }

  ContainerFault fault_;
};

// Throws ContainerError (kTooLarge) when a stream of size bytes is over
// limits.maxUncompressedSize: the one check, and the one message, for the packer and the
// decoder alike.
void CheckStreamSize(std::uint64_t size, const LzmaDecodeLimits& limits = {});

// Reads and checks the header: at least 13 bytes, properties byte at most 224, a stated
// size (not kUnknownSize) within limits.maxUncompressedSize. The dictionary size is
// reported, not checked: the decoder's window is its output buffer. Throws ContainerError
// (kBadHeader, kTooLarge).
[[nodiscard]] LzmaAloneHeader ParseLzmaAloneHeader(std::span<const std::byte> container,
                                                   const LzmaDecodeLimits& limits = {});

// Called now and then while compressing (every 128 KiB of input or so), on the compressing
// thread, with how many input bytes have been compressed so far. What it throws stops the
// encode and is thrown again from the encode.
using LzmaEncodeProgress = std::function<void(std::uint64_t bytesIn)>;

// Compresses with properties 0x5D and an 8 MiB dictionary, states the exact size and
// writes no end marker. Deterministic: the same input always gives the same bytes.
// level 9 is the packer's tuning; lower levels take the encoder's own settings for them,
// many times quicker on tens of megabytes of generated test data (the same container
// form). Throws std::runtime_error if the encoder fails (out of memory).
[[nodiscard]] std::vector<std::byte> EncodeLzmaAlone(std::span<const std::byte> data,
                                                     const LzmaEncodeProgress& progress = {},
                                                     int level = kPackerLevel);

// Where a streaming encode reads its input from: fills the front of buffer with as many
// bytes as it has (waiting for some when none is there yet) and returns how many; 0 only
// once the input has ended.
using LzmaEncodeInput = std::function<std::size_t(std::span<std::byte> buffer)>;

// Told, on the compressing thread, of each piece of the container as it is written, front
// to back: first the header, whose size is still 0 then, and the LZMA data after it.
using LzmaEncodeOutput = std::function<void(std::span<const std::byte> piece)>;

// EncodeLzmaAlone over input read as it comes, so that compression can start before the
// whole input exists; the header states the size read. The same input gives the same bytes
// as EncodeLzmaAlone, however it is cut into reads. What input or written throws ends the
// encode and is thrown again from here.
[[nodiscard]] std::vector<std::byte> EncodeLzmaAloneStreaming(
    const LzmaEncodeInput& input, const LzmaEncodeProgress& progress = {}, int level = kPackerLevel,
    const LzmaEncodeOutput& written = {});

// Decodes to exactly the stated size, never further, and checks that the LZMA data ends
// exactly where the container does. The stated size is checked against the limit and
// against what the data's length can yield before its buffer is allocated. Throws ContainerError
// naming which fault happened and where ("payload ends after 1,204 of 316,252 bytes"):
// kBadHeader / kTooLarge as ParseLzmaAloneHeader; kEndedEarly when the data runs out, or
// carries an end marker, before the stated size; kInconsistent for invalid LZMA data;
// kTrailingData when bytes follow the end of the LZMA data.
[[nodiscard]] std::vector<std::byte> DecodeLzmaAlone(std::span<const std::byte> container,
                                                     const LzmaDecodeLimits& limits = {});

// Where a decode reads a container that is still arriving (one that is still being
// written, say): fills the front of buffer with as many bytes as it has, waiting for some
// when none is there yet, and returns how many; 0 only once the container has ended. What
// it throws ends the decode and is thrown again from it.
using LzmaContainerInput = std::function<std::size_t(std::span<std::byte> buffer)>;

// The same decode, as far as asked at a time: the stream's bytes come out front to back
// into one buffer of the stated size, so that a reader can work on the first ones while
// the rest is still to come. The checks and messages are DecodeLzmaAlone's, and a fault is
// found at the same place however far each call goes.
class LzmaAloneStream {
 public:
  // Reads the header and allocates the output (not zero-filled). Throws ContainerError
  // (kBadHeader, kTooLarge, kEndedEarly) as DecodeLzmaAlone.
  explicit LzmaAloneStream(std::span<const std::byte> container,
                           const LzmaDecodeLimits& limits = {});
  // The container read as it arrives: header holds its first 13 bytes (fewer only when it
  // is shorter), input gives the rest, and only what the decoder has yet to use is kept.
  // The checks and messages are the same, but for one: the data's length is known only at
  // its end, so a stated size that the data cannot reach is found where the data runs out
  // instead of before the output is allocated. Throws ContainerError (kBadHeader,
  // kTooLarge).
  LzmaAloneStream(std::span<const std::byte> header, LzmaContainerInput input,
                  const LzmaDecodeLimits& limits = {});
  ~LzmaAloneStream();
  LzmaAloneStream(const LzmaAloneStream&) = delete;
  LzmaAloneStream& operator=(const LzmaAloneStream&) = delete;

  [[nodiscard]] std::size_t Size() const { return size_; }  // the stated size
  [[nodiscard]] std::size_t Decoded() const;                // bytes final so far
  [[nodiscard]] const std::byte* Data() const { return out_.get(); }

  // Decodes on until at least end bytes (at most Size()) are out. Throws ContainerError
  // (kEndedEarly, kInconsistent).
  void DecodeTo(std::size_t end);

  // Decodes the rest and checks that the data ends exactly with the stated size. Throws
  // ContainerError (kEndedEarly, kInconsistent, kTrailingData).
  void Finish();

 private:
  struct State;
  // The header checked: the decoder's tables made and the output allocated.
  void Start(std::span<const std::byte> properties, std::uint64_t stated);
  [[nodiscard]] std::string At(std::size_t dataOffset) const;
  // The LZMA data not yet given to the decoder.
  [[nodiscard]] std::span<const std::byte> Unread() const;
  // Reads more of an arriving container; false when there is no more.
  bool ReadMore();
  // The whole container's length, reading an arriving one to its end.
  [[nodiscard]] std::size_t ContainerLength();

  std::span<const std::byte> container_;
  std::span<const std::byte> data_;
  // An arriving container: the data bytes from offset windowStart_ that are read but not
  // yet all used.
  LzmaContainerInput input_;
  std::vector<std::byte> window_;
  std::size_t windowStart_ = 0;
  bool inputEnded_ = false;
  std::unique_ptr<State> state_;
  std::unique_ptr<std::byte[]> out_;
  std::size_t size_ = 0;
  std::size_t consumed_ = 0;
  bool started_ = false;
  // Inside a step that an arriving container's end of input cut short, which began reading
  // at stepInput_.
  bool inStep_ = false;
  std::size_t stepInput_ = 0;
};

}  // namespace quillora::resources

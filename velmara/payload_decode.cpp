#include "velmara/payload_decode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/memory_budget.h"
#include "records/nrbf_reader.h"
#include "velmara/status_error.h"

namespace velmara_internal {
namespace {

namespace imageset = quillora::imageset;
namespace records = quillora::records;
namespace resources = quillora::resources;

// The container's output as the record reader sees it.
class ContainerStream : public records::GrowingStream {
 public:
  // readAhead: bytes decoded past what the reader asks for, so that the LZMA decode runs
  // in longer stretches between the record reader's turns (0: only what is asked for).
  ContainerStream(resources::LzmaAloneStream& lzma, std::size_t readAhead)
      : lzma_(lzma), readAhead_(readAhead) {}
  std::size_t Fill(std::size_t end) override {
    lzma_.DecodeTo(std::max(end, lzma_.Decoded() + readAhead_));
    return lzma_.Decoded();
  }

 private:
  resources::LzmaAloneStream& lzma_;
  std::size_t readAhead_;
};

// Nobody waits for the first bitmap: the record reader may lag the container's decode.
constexpr std::size_t kReadAheadUntold = 64 * 1024;

// The container's decode is the first thing a payload makes the decode allocate: the LZMA
// decoder's tables, whose size its properties byte chooses, and the record stream.
void ChargeContainerDecode(std::span<const std::byte> container, const PayloadDecode& how,
                           quillora::MemoryBudget& budget) {
  const auto header = resources::ParseLzmaAloneHeader(container, how.container);
  budget.Charge(header.DecoderTableBytes(),
                "the LZMA decoder's tables (lc " + std::to_string(header.LiteralContextBits()) +
                    ", lp " + std::to_string(header.LiteralPositionBits()) + ")");
  budget.Charge(header.uncompressedSize, "the record stream");
}

// The decode after the container's header: its charges made, lzma ready to decode.
std::shared_ptr<const imageset::ImageSet> DecodeStreaming(resources::LzmaAloneStream& lzma,
                                                          const PayloadDecode& how,
                                                          quillora::MemoryBudget& budget) {
  ContainerStream source(lzma, how.onBitmap ? 0 : kReadAheadUntold);
  imageset::StreamingDecodeOptions options;
  options.helperThreads = how.helperThreads;
  options.budget = &budget;
#if defined(__EMSCRIPTEN__)
  // A WebAssembly heap has no address space apart from memory: what is reserved is taken.
  // The block reserves more as it is spent.
  options.pixelReserve = std::size_t{16} << 20;
#endif
  options.pixelReserve =
      static_cast<std::size_t>(std::min<std::uint64_t>(how.memoryBudget, options.pixelReserve));
  options.onBitmap = how.onBitmap;
  imageset::ImageSet imageSet =
      imageset::DecodeImageSetStreaming({lzma.Data(), lzma.Size()}, source, how.imageSet, options);
  // The records read to MessageEnd; the container must end there too.
  lzma.Finish();
  return std::make_shared<const imageset::ImageSet>(std::move(imageSet));
}

}  // namespace

VelmaraLimits DefaultLimits() {
  VelmaraLimits limits{};
  limits.size = sizeof(VelmaraLimits);
  limits.helperThreads = 0;
  limits.memoryBudget = VELMARA_DEFAULT_MEMORY_BUDGET;
  limits.maxStreamSize = VELMARA_DEFAULT_MAX_STREAM_SIZE;
  limits.maxExpansion = VELMARA_DEFAULT_MAX_EXPANSION;
  limits.maxRecords = VELMARA_DEFAULT_MAX_RECORDS;
  limits.maxEntries = VELMARA_DEFAULT_MAX_ENTRIES;
  limits.maxBitmaps = VELMARA_DEFAULT_MAX_BITMAPS;
  limits.maxWidth = VELMARA_DEFAULT_MAX_WIDTH;
  limits.maxHeight = VELMARA_DEFAULT_MAX_HEIGHT;
  return limits;
}

PayloadDecode DecodeWithin(const VelmaraLimits* given) {
  VelmaraLimits limits = DefaultLimits();
  if (given != nullptr) {
    if (given->size < sizeof(VelmaraLimits)) {
      Throw(VELMARA_STATUS_INVALID_ARGUMENT,
            "limits->size is " + std::to_string(given->size) + ", smaller than the " +
                std::to_string(sizeof(VelmaraLimits)) + " bytes of VelmaraLimits");
    }
    // Members past the ones this library knows belong to a later minor; they are ignored.
    std::memcpy(&limits, given, sizeof(VelmaraLimits));
    if (std::any_of(std::begin(limits.reserved), std::end(limits.reserved),
                    [](std::uint32_t value) { return value != 0; })) {
      Throw(VELMARA_STATUS_INVALID_ARGUMENT, "limits->reserved must be zero");
    }
  }
  PayloadDecode how;
  how.memoryBudget = limits.memoryBudget;
  how.helperThreads = limits.helperThreads;
  how.container.maxUncompressedSize = limits.maxStreamSize;
  how.container.maxExpansion = limits.maxExpansion;
  how.imageSet.maxRecords = limits.maxRecords;
  how.imageSet.maxEntries = limits.maxEntries;
  how.imageSet.maxBitmaps = limits.maxBitmaps;
  how.imageSet.memoryBudget = limits.memoryBudget;
  how.imageSet.png.maxWidth = limits.maxWidth;
  how.imageSet.png.maxHeight = limits.maxHeight;
  return how;
}

std::shared_ptr<const imageset::ImageSet> DecodePayload(std::span<const std::byte> container,
                                                        const PayloadDecode& how) {
  quillora::MemoryBudget budget(how.memoryBudget);
  ChargeContainerDecode(container, how, budget);
  resources::LzmaAloneStream lzma(container, how.container);
  return DecodeStreaming(lzma, how, budget);
}

std::shared_ptr<const imageset::ImageSet> DecodeArrivingPayload(
    const resources::LzmaContainerInput& input, const PayloadDecode& how) {
  std::array<std::byte, resources::kLzmaAloneHeaderSize> header{};
  std::size_t have = 0;
  while (have < header.size()) {
    const std::size_t given = input(std::span(header).subspan(have));
    if (given == 0) break;
    have += std::min(given, header.size() - have);
  }
  const std::span<const std::byte> read = std::span(header).first(have);
  quillora::MemoryBudget budget(how.memoryBudget);
  ChargeContainerDecode(read, how, budget);
  resources::LzmaAloneStream lzma(read, input, how.container);
  return DecodeStreaming(lzma, how, budget);
}

}  // namespace velmara_internal

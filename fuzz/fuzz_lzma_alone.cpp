// The LZMA-Alone container decoder on arbitrary bytes, with a small size limit, read whole
// and as it arrives in pieces. A finding is anything but a ContainerError (a crash, a
// sanitizer report, another exception, a hang), a decode that returns other than the
// stated size, a decoder that disagrees with the header parser about the header, or an
// arriving read that ends otherwise than the whole one (other bytes, another fault or
// message; only the whole read can refuse a stated size for the data's length up front).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz/finding.h"
#include "resources/lzma_alone.h"

namespace {

using quillora::fuzz::Finding;

namespace resources = quillora::resources;

// Most of a run's time is the decode of what the header states, so the stated size is
// bounded: 16 KiB still takes the decoder through every kind of packet (literals in their
// contexts, matches, the four repeats, the end marker) and every limit check, at
// 17,000 to 29,000 runs a second on one core from its corpus (6,900 at 64 KiB).
constexpr resources::LzmaDecodeLimits kLimits{.maxUncompressedSize = 1u << 14};

struct Outcome {
  std::vector<std::byte> bytes;
  std::optional<resources::ContainerFault> fault;
  std::string message;
};

// The container read as it arrives, in pieces of a size its length chooses.
Outcome DecodeArriving(std::span<const std::byte> container) {
  const std::size_t piece = 1 + container.size() % 61;
  const std::size_t headerSize = std::min(container.size(), resources::kLzmaAloneHeaderSize);
  std::size_t read = headerSize;
  Outcome outcome;
  try {
    resources::LzmaAloneStream stream(
        container.first(headerSize),
        [&](std::span<std::byte> buffer) {
          const std::size_t count = std::min({buffer.size(), piece, container.size() - read});
          std::memcpy(buffer.data(), container.data() + read, count);
          read += count;
          return count;
        },
        kLimits);
    stream.Finish();
    outcome.bytes.assign(stream.Data(), stream.Data() + stream.Size());
  } catch (const resources::ContainerError& error) {
    outcome.fault = error.Fault();
    outcome.message = error.what();
  }
  return outcome;
}

bool IsHeaderFault(resources::ContainerFault fault) {
  return fault == resources::ContainerFault::kBadHeader ||
         fault == resources::ContainerFault::kTooLarge;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> container(reinterpret_cast<const std::byte*>(data), size);

  std::optional<resources::LzmaAloneHeader> header;
  std::optional<resources::ContainerFault> headerFault;
  try {
    header = resources::ParseLzmaAloneHeader(container, kLimits);
  } catch (const resources::ContainerError& error) {
    if (!IsHeaderFault(error.Fault()))
      Finding("the header parser named a fault that is not a header fault");
    headerFault = error.Fault();
  }

  Outcome whole;
  try {
    whole.bytes = resources::DecodeLzmaAlone(container, kLimits);
    // A container the header parser refused must not decode, and a decode gives exactly
    // the stated size.
    if (!header) Finding("a container the header parser refused decoded");
    if (whole.bytes.size() != header->uncompressedSize)
      Finding("the decode gave another size than stated");
  } catch (const resources::ContainerError& error) {
    // The decoder names the same header fault as the parser, and only for a bad header.
    if (headerFault ? error.Fault() != *headerFault : IsHeaderFault(error.Fault())) {
      Finding("the decoder and the header parser disagree about the header");
    }
    whole.fault = error.Fault();
    whole.message = error.what();
  }

  const Outcome arriving = DecodeArriving(container);
  if (whole.message.rfind("payload ends early:", 0) == 0) {
    if (!arriving.fault) Finding("an arriving read decoded what the whole read refused");
  } else if (arriving.fault != whole.fault || arriving.message != whole.message ||
             arriving.bytes != whole.bytes) {
    Finding("an arriving read ended otherwise than the whole read");
  }
  return 0;
}

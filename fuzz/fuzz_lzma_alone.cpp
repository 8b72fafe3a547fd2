// The LZMA-Alone container decoder on arbitrary bytes, with a small size limit.
// A finding is anything but a ContainerError (a crash, a sanitizer report, another
// exception, a hang), a decode that returns other than the stated size, or a decoder
// that disagrees with the header parser about the header.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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

  try {
    const std::vector<std::byte> decoded = resources::DecodeLzmaAlone(container, kLimits);
    // A container the header parser refused must not decode, and a decode gives exactly
    // the stated size.
    if (!header) Finding("a container the header parser refused decoded");
    if (decoded.size() != header->uncompressedSize)
      Finding("the decode gave another size than stated");
  } catch (const resources::ContainerError& error) {
    // The decoder names the same header fault as the parser, and only for a bad header.
    if (headerFault ? error.Fault() != *headerFault : IsHeaderFault(error.Fault())) {
      Finding("the decoder and the header parser disagree about the header");
    }
  }
  return 0;
}

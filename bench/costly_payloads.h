#pragma once
// The payloads that cost a decode the most time for their size among those the default
// limits let through, each made at run time (nothing of them is committed). A decode
// with the default limits must finish every one of them, or refuse it, in about 2 s of
// CPU time at most (costly_payload_benchmarks.cpp measures them).

#include <cstddef>
#include <string>
#include <vector>

namespace quillora::bench {

struct CostlyPayload {
  std::string name;
  std::string what;  // how it is made, for the README
  std::vector<std::byte> container;
};

// The kinds, in the order of kCostlyPayloadNames.
inline constexpr const char* kCostlyPayloadNames[] = {
    "LzmaLiterals",        // a 24 MiB record stream of near-random text: LZMA all literals
    "StoredZeroFrames",    // as many 4096 x 4096 stored-form frames as the budget allows
    "TinyBlocksStored",    // a stored-form frame whose IDAT is one-byte dynamic blocks
    "TinyBlocksGeneral",   // the same in a frame decoded the general way (stb_image)
    "PaethFrames",         // 4096 x 4096 8-bit RGBA frames, Paeth on every row (stb_image)
    "Interlaced16Frames",  // 4096 x 4096 16-bit RGBA interlaced frames (stb_image)
    "ManyBitmaps",         // 4,096 bitmaps of 1 x 1, the most records a set can have
};

// Made once per name and kept for the run. Throws std::invalid_argument for an unknown
// name.
[[nodiscard]] const CostlyPayload& GetCostlyPayload(const std::string& name);

}  // namespace quillora::bench

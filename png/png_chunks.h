#pragma once
// The chunk layer of any PNG file: the signature, chunks read with their lengths checked
// against the bytes left and their CRCs checked, and chunks written. The frame converter
// and the animated-PNG reader build on it; neither trusts a length it has not checked.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::png {

inline constexpr std::size_t kPngSignatureSize = 8;

struct PngChunk {
  std::string type;                 // four letters, or "[hex bytes]" when they are not letters
  std::size_t offset = 0;           // of its length field in the file
  std::span<const std::byte> data;  // inside the file's bytes
};

// The fields of an IHDR chunk, checked for a combination that PNG allows.
struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bitDepth = 0;
  std::uint8_t colourType = 0;
  std::uint8_t interlace = 0;
};

// Throws PngError unless the file starts with the PNG signature.
void CheckPngSignature(std::span<const std::byte> png);

// Reads the chunk whose length field is at offset (at most png.size()), checking its
// length against the bytes left and its CRC. Throws PngError naming the chunk.
[[nodiscard]] PngChunk ReadPngChunk(std::span<const std::byte> png, std::size_t offset);

// Every chunk from the signature up to and including IEND. Each length is checked against
// the bytes left and each CRC against the computed one; the first chunk must be IHDR, and
// a file that ends before IEND is refused. Bytes after IEND are ignored, as decoders do.
[[nodiscard]] std::vector<PngChunk> ReadPngChunks(std::span<const std::byte> png);

// Checks an IHDR's length and its fields (size not 0, bit depth allowed for the colour
// type, compression, filter and interlace methods known).
[[nodiscard]] PngHeader ParsePngHeader(const PngChunk& ihdr);

// "16-bit RGB", "4-bit palette", "8-bit grey with alpha", then " with tRNS transparency"
// when a tRNS chunk gives it some, and ", interlaced" when it is.
[[nodiscard]] std::string DescribePngHeader(const PngHeader& header,
                                            bool transparentColour = false);

[[nodiscard]] std::uint32_t ReadPngU32(std::span<const std::byte> bytes, std::size_t at);
void AppendPngU32(std::vector<std::byte>& out, std::uint32_t value);

// Appends one chunk (length, type, data, CRC over type and data).
void AppendPngChunk(std::vector<std::byte>& out, std::string_view type,
                    std::span<const std::byte> data);

}  // namespace quillora::png

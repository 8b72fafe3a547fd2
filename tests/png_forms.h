#pragma once
// PNG files of every form the decoders meet (the stored form, 16-bit, interlaced, grey of
// 1 to 8 bits, grey with alpha, RGB, palettes with and without tRNS), built by the tests
// themselves: filter type None on every scanline, samples from a pattern or all zero, the
// image data deflated one scanline at a time so that no frame-sized buffer is made (a
// 4096 x 4096 16-bit bomb costs a few kilobytes). And payloads of such files, written by
// the modules' own writers.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "imageset/image_set.h"
#include "imageset/image_set_codec.h"
#include "resources/lzma_alone.h"

namespace quillora::tests {

struct PngForm {
  const char* name;
  std::uint8_t bitDepth;
  std::uint8_t colourType;  // 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA
  bool interlaced;
  bool transparency;  // a tRNS chunk (palette, grey, RGB)
};

inline constexpr PngForm kStoredForm{"stored 8-bit RGBA", 8, 6, false, false};

// Every form, the stored one first.
inline constexpr std::array<PngForm, 12> kPngForms = {{
    kStoredForm,
    {"8-bit RGBA interlaced", 8, 6, true, false},
    {"16-bit RGBA", 16, 6, false, false},
    {"16-bit RGBA interlaced", 16, 6, true, false},
    {"16-bit RGB", 16, 2, false, false},
    {"8-bit RGB with tRNS", 8, 2, false, true},
    {"1-bit grey", 1, 0, false, false},
    {"4-bit grey interlaced", 4, 0, true, false},
    {"16-bit grey with alpha", 16, 4, false, false},
    {"8-bit palette with tRNS", 8, 3, false, true},
    {"1-bit palette", 1, 3, false, false},
    {"2-bit palette interlaced", 2, 3, true, false},
}};

namespace png_forms_detail {

inline void PutU32(std::vector<std::byte>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::byte(value >> shift));
}

inline void PutChunk(std::vector<std::byte>& out, const char* type,
                     const std::vector<std::byte>& data) {
  PutU32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  for (int i = 0; i < 4; ++i) out.push_back(std::byte(type[i]));
  out.insert(out.end(), data.begin(), data.end());
  const auto* covered = reinterpret_cast<const Bytef*>(out.data() + typeAt);
  PutU32(out, static_cast<std::uint32_t>(crc32(0, covered, static_cast<uInt>(4 + data.size()))));
}

inline std::uint32_t Channels(std::uint8_t colourType) {
  switch (colourType) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

}  // namespace png_forms_detail

// A PNG file around a complete zlib stream: signature, IHDR, gAMA and pHYs when
// storedChunks (as the stored form has them), one IDAT holding zlibStream, IEND. For files
// whose image data a test makes itself.
inline std::vector<std::byte> PngAround(std::uint32_t width, std::uint32_t height,
                                        std::uint8_t bitDepth, std::uint8_t colourType,
                                        bool interlaced, bool storedChunks,
                                        const std::vector<std::byte>& zlibStream) {
  using namespace png_forms_detail;  // NOLINT(google-build-using-namespace)
  std::vector<std::byte> png = {std::byte{0x89}, std::byte{'P'},  std::byte{'N'},  std::byte{'G'},
                                std::byte{'\r'}, std::byte{'\n'}, std::byte{0x1A}, std::byte{'\n'}};
  std::vector<std::byte> ihdr;
  PutU32(ihdr, width);
  PutU32(ihdr, height);
  for (const std::uint8_t b : {bitDepth, colourType, std::uint8_t{0}, std::uint8_t{0},
                               static_cast<std::uint8_t>(interlaced ? 1 : 0)}) {
    ihdr.push_back(std::byte{b});
  }
  PutChunk(png, "IHDR", ihdr);
  if (storedChunks) {
    std::vector<std::byte> gama;
    PutU32(gama, 45455);
    PutChunk(png, "gAMA", gama);
    std::vector<std::byte> phys;
    PutU32(phys, 3778);
    PutU32(phys, 3778);
    phys.push_back(std::byte{1});
    PutChunk(png, "pHYs", phys);
  }
  PutChunk(png, "IDAT", zlibStream);
  PutChunk(png, "IEND", {});
  return png;
}

// A PNG of width x height in form. zero: every sample 0 (a bomb: it deflates to almost
// nothing); otherwise samples from a pattern chosen by seed.
inline std::vector<std::byte> MakePng(std::uint32_t width, std::uint32_t height,
                                      const PngForm& form, bool zero = false,
                                      std::uint32_t seed = 1) {
  using namespace png_forms_detail;  // NOLINT(google-build-using-namespace)
  std::vector<std::byte> png = {std::byte{0x89}, std::byte{'P'},  std::byte{'N'},  std::byte{'G'},
                                std::byte{'\r'}, std::byte{'\n'}, std::byte{0x1A}, std::byte{'\n'}};
  std::vector<std::byte> ihdr;
  PutU32(ihdr, width);
  PutU32(ihdr, height);
  for (const std::uint8_t b : {form.bitDepth, form.colourType, std::uint8_t{0}, std::uint8_t{0},
                               static_cast<std::uint8_t>(form.interlaced ? 1 : 0)}) {
    ihdr.push_back(std::byte{b});
  }
  PutChunk(png, "IHDR", ihdr);
  if (form.bitDepth == 8 && form.colourType == 6 && !form.interlaced) {
    // The stored form's chunks.
    std::vector<std::byte> gama;
    PutU32(gama, 45455);
    PutChunk(png, "gAMA", gama);
    std::vector<std::byte> phys;
    PutU32(phys, 3778);
    PutU32(phys, 3778);
    phys.push_back(std::byte{1});
    PutChunk(png, "pHYs", phys);
  }
  if (form.colourType == 3) {
    // One entry for every index the depth can hold.
    std::vector<std::byte> plte;
    for (std::uint32_t i = 0; i < (1u << form.bitDepth); ++i) {
      for (std::uint32_t c = 0; c < 3; ++c) plte.push_back(std::byte((i * 37 + c * 91) & 0xFF));
    }
    PutChunk(png, "PLTE", plte);
  }
  if (form.transparency) {
    std::vector<std::byte> trns;
    if (form.colourType == 3) {
      for (std::uint32_t i = 0; i < (1u << form.bitDepth); ++i) trns.push_back(std::byte(i * 53));
    } else {
      for (std::uint32_t c = 0; c < Channels(form.colourType); ++c) {
        trns.push_back(std::byte{0});
        trns.push_back(std::byte{0});
      }
    }
    PutChunk(png, "tRNS", trns);
  }

  const std::uint32_t bitsPerPixel = Channels(form.colourType) * form.bitDepth;
  struct Pass {
    std::uint32_t x, y, dx, dy;
  };
  const std::vector<Pass> passes =
      form.interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                      : std::vector<Pass>{{0, 0, 1, 1}};
  z_stream zlib{};
  deflateInit(&zlib, 5);
  std::vector<std::byte> idat;
  std::array<Bytef, 1 << 16> buffer{};
  const auto feed = [&](const std::vector<Bytef>& bytes, bool last) {
    zlib.next_in = const_cast<Bytef*>(bytes.data());
    zlib.avail_in = static_cast<uInt>(bytes.size());
    int result = Z_OK;
    do {
      zlib.next_out = buffer.data();
      zlib.avail_out = static_cast<uInt>(buffer.size());
      result = deflate(&zlib, last ? Z_FINISH : Z_NO_FLUSH);
      const auto* out = reinterpret_cast<const std::byte*>(buffer.data());
      idat.insert(idat.end(), out, out + (buffer.size() - zlib.avail_out));
    } while (zlib.avail_out == 0 || (last && result != Z_STREAM_END));
  };
  std::uint32_t state = seed * 2654435761u + 1;
  std::vector<Bytef> row;
  for (const Pass& pass : passes) {
    const std::uint32_t passWidth = width > pass.x ? (width - pass.x + pass.dx - 1) / pass.dx : 0;
    const std::uint32_t passHeight =
        height > pass.y ? (height - pass.y + pass.dy - 1) / pass.dy : 0;
    if (passWidth == 0 || passHeight == 0) continue;
    row.assign(1 + (std::size_t{passWidth} * bitsPerPixel + 7) / 8, 0);
    for (std::uint32_t y = 0; y < passHeight; ++y) {
      if (!zero) {
        for (std::size_t i = 1; i < row.size(); ++i) {
          state = state * 1664525u + 1013904223u;
          row[i] = static_cast<Bytef>(state >> 24);
        }
      }
      feed(row, false);
    }
  }
  feed({}, true);
  deflateEnd(&zlib);
  PutChunk(png, "IDAT", idat);
  PutChunk(png, "IEND", {});
  return png;
}

// A payload (container around the records) of the given files as bitmaps "1.png", "2.png"…,
// stored in ordinal order of their keys.
inline std::vector<std::uint8_t> PayloadOf(const std::vector<std::vector<std::byte>>& pngs) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  for (std::size_t n = 0; n < pngs.size(); ++n) {
    keys.emplace_back(std::to_string(n + 1) + ".png", n);
  }
  std::sort(keys.begin(), keys.end());
  imageset::BitmapDictionary bitmaps;
  for (const auto& [key, n] : keys) {
    imageset::Bitmap bitmap;
    bitmap.png = pngs[n];
    bitmaps.Add(key, std::move(bitmap));
  }
  imageset::ImageSet imageSet;
  imageSet.Add(std::string(imageset::kVersionKey), std::string("1.0.0.0"));
  imageSet.Add(std::string(imageset::kConfigKey), std::string("{}"));
  imageSet.Add(std::string(imageset::kBitmapsKey), std::move(bitmaps));
  const std::vector<std::byte> container =
      resources::EncodeLzmaAlone(imageset::EncodeImageSet(imageSet));
  const auto* first = reinterpret_cast<const std::uint8_t*>(container.data());
  return {first, first + container.size()};
}

}  // namespace quillora::tests

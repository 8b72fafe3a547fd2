// Animated GIF through giflib's record-by-record reader: each image is read one row at a
// time into the canvas, so no allocation follows a size the file states beyond one row.

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>

#include <gif_lib.h>

#include "authoring/import/canvas.h"

namespace quillora::authoring {
namespace {

// The input that giflib reads through ReadMemory. at never passes bytes.size(), so the subtraction
// there cannot wrap. giflib keeps a pointer to this object, so it must outlive the open handle.
struct MemoryReader {
  std::span<const std::byte> bytes;
  std::size_t at = 0;
  bool ranOut = false;  // giflib asked for bytes past the end
};

// Hands giflib as many bytes as are left and returns that count; a short count is how giflib
// learns that the read failed. With 10 bytes left and 16 asked for, it copies 10, returns 10 and
// sets ranOut. A negative size counts as 0.
int ReadMemory(GifFileType* gif, GifByteType* out, int size) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  const std::size_t count =
      std::min(static_cast<std::size_t>(std::max(size, 0)), reader->bytes.size() - reader->at);
  if (count != 0) std::memcpy(out, reader->bytes.data() + reader->at, count);
  reader->at += count;
  if (count < static_cast<std::size_t>(std::max(size, 0))) reader->ranOut = true;
  return static_cast<int>(count);
}

// Lets unique_ptr close the giflib handle on every way out of ImportGif, including the many
// throws.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

// giflib says only "Failed to read from given file" when the bytes run out; a file cut
// short is the common case, so it is named as such, with where it ends.
[[noreturn]] void Fail(const std::string& where, int error, const MemoryReader& reader) {
  if (reader.ranOut) {
    throw ImportError(where + ": the file ends early, after " +
                      std::to_string(reader.bytes.size()) + " bytes");
  }
  const char* text = GifErrorString(error);
  throw ImportError(where + ": " +
                    (text != nullptr ? text : "unknown giflib error " + std::to_string(error)));
}

// Browsers show frames of 0 or 10 ms for 100 ms, and GIFs made for them count on it.
std::uint32_t DelayMs(int centiseconds) {
  // GIF delays count hundredths of a second: 2 becomes 20 ms, while 0 and 1 become 100 ms.
  return centiseconds <= 1 ? 100 : static_cast<std::uint32_t>(centiseconds) * 10;
}

// The rows of an interlaced image in the order they are stored.
std::vector<std::uint32_t> RowOrder(std::uint32_t height, bool interlaced) {
  std::vector<std::uint32_t> rows;
  rows.reserve(height);
  if (!interlaced) {
    for (std::uint32_t row = 0; row < height; ++row) rows.push_back(row);
    return rows;
  }
  // Each pair is a pass's first row and its step. A height of 10 gives 0, 8, then 4, then 2, 6,
  // then 1, 3, 5, 7, 9. In a very low image some passes hold no rows.
  static constexpr std::array<std::array<std::uint32_t, 2>, 4> kPasses = {
      {{0, 8}, {4, 8}, {2, 4}, {1, 2}}};
  for (const auto& [start, step] : kPasses) {
    for (std::uint32_t row = start; row < height; row += step) rows.push_back(row);
  }
  return rows;
}

// Decodes the current image straight onto the canvas, row by row. A failure can leave the canvas
// half drawn, which does no harm because the exception ends the import and the canvas goes with
// it.
void DrawImage(GifFileType* gif, Canvas& canvas, int transparent, const std::string& where,
               const MemoryReader& reader) {
  const GifImageDesc& desc = gif->Image;
  // An image's own colour table takes precedence over the file's global one.
  const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (colours == nullptr)
    throw ImportError(where + ": no colour table (neither its own nor a global one)");
  const auto left = static_cast<std::uint32_t>(desc.Left);
  const auto top = static_cast<std::uint32_t>(desc.Top);
  const auto width = static_cast<std::uint32_t>(desc.Width);
  const auto height = static_cast<std::uint32_t>(desc.Height);
  std::vector<GifPixelType> line(width);
  for (const std::uint32_t row : RowOrder(height, desc.Interlace)) {
    if (DGifGetLine(gif, line.data(), static_cast<int>(width)) != GIF_OK)
      Fail(where + ", row " + std::to_string(row), gif->Error, reader);
    // Parts outside the canvas are not shown, as viewers clip them.
    const std::uint64_t y = std::uint64_t{top} + row;
    // Skips only the drawing. The row has to be decoded even when it is off the canvas, because
    // the rows form one compressed stream and later ones follow from it.
    if (y >= canvas.Height()) continue;
    for (std::uint32_t column = 0; column < width; ++column) {
      const std::uint64_t x = std::uint64_t{left} + column;
      // Tested before the range check below, so a transparent index may lie outside the colour
      // table. NO_TRANSPARENT_COLOR is -1, which no pixel value equals.
      if (x >= canvas.Width() || line[column] == transparent) continue;
      // A pixel value can exceed the table's size, and reading Colors with it would run past the
      // end: with 4 colours, index 7 throws. Only pixels that would be drawn are checked.
      if (line[column] >= colours->ColorCount) {
        throw ImportError(where + ": pixel (" + std::to_string(column) + ", " +
                          std::to_string(row) + ") has colour " + std::to_string(line[column]) +
                          ", expected one of the " + std::to_string(colours->ColorCount) +
                          " of its colour table");
      }
      const GifColorType& colour = colours->Colors[line[column]];
      std::uint8_t* pixel = canvas.Pixels().data() + (y * canvas.Width() + x) * 4;
      pixel[0] = colour.Red;
      pixel[1] = colour.Green;
      pixel[2] = colour.Blue;
      pixel[3] = 255;
    }
  }
}

// The part of an image that lies on the canvas, for disposal. On a canvas 100 wide, an image at
// left 90 with width 30 keeps 10 columns, and one at left 100 keeps none. x and y stay as stored
// even when off the canvas, so a caller must check for an empty size before using them.
Rect VisiblePart(const GifImageDesc& desc, const Canvas& canvas) {
  const auto clip = [](std::uint64_t start, std::uint64_t length, std::uint64_t limit) {
    return static_cast<std::uint32_t>(start >= limit ? 0 : std::min(length, limit - start));
  };
  Rect rect{static_cast<std::uint32_t>(desc.Left), static_cast<std::uint32_t>(desc.Top), 0, 0};
  rect.width = clip(rect.x, static_cast<std::uint64_t>(desc.Width), canvas.Width());
  rect.height = clip(rect.y, static_cast<std::uint64_t>(desc.Height), canvas.Height());
  return rect;
}

}  // namespace

ImportedAnimation ImportGif(std::span<const std::byte> file, const ImportLimits& limits) {
  MemoryReader reader{file};
  int error = 0;
  // On failure there is no handle to hold an error code, so it comes back through the local
  // variable.
  const std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, ReadMemory, &error));
  if (!gif) Fail("not a readable GIF file", error, reader);

  Canvas canvas(static_cast<std::uint32_t>(gif->SWidth), static_cast<std::uint32_t>(gif->SHeight),
                limits);
  ImportedAnimation animation{canvas.Width(), canvas.Height(), {}};
  // Lives outside the loop because a graphics control extension is a record of its own, read
  // before the image it applies to.
  GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  std::uint64_t storedPixels = 0;
  for (bool done = false; !done;) {
    const std::string where = "frame " + std::to_string(animation.frames.size() + 1) +
                              " near byte " + std::to_string(reader.at);
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) != GIF_OK) Fail(where, gif->Error, reader);
    switch (type) {
      case EXTENSION_RECORD_TYPE: {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) Fail(where, gif->Error, reader);
        // block[0] is the length and the data starts at block + 1. A block with fewer than 4 bytes
        // is passed over and the settings stay as they were.
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
          if (DGifExtensionToGCB(block[0], block + 1, &control) != GIF_OK)
            Fail(where + ", graphics control", gif->Error, reader);
        }
        // Reads the remaining sub-blocks of any extension, known or not, until giflib sets block
        // to null. Otherwise the next record type would be read from the middle of this one.
        while (block != nullptr) {
          if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK) Fail(where, gif->Error, reader);
        }
        break;
      }
      case IMAGE_DESC_RECORD_TYPE: {
        if (DGifGetImageDesc(gif.get()) != GIF_OK) Fail(where, gif->Error, reader);
        // Every stored pixel is decoded, shown or not: they count against the budget too.
        storedPixels += std::uint64_t(static_cast<std::uint32_t>(gif->Image.Width)) *
                        static_cast<std::uint32_t>(gif->Image.Height);
        // Checked before DrawImage, so an image that breaks the budget is not decoded. A limit of
        // 4,000 bytes allows 1,000 stored pixels over all images together.
        if (storedPixels > limits.maxPixelBytes / 4) {
          throw ImportError(where + ": its images hold " + std::to_string(storedPixels) +
                            " pixels so far, more than the " +
                            std::to_string(limits.maxPixelBytes) +
                            " bytes of RGBA pixels a plug-in may decode");
        }
        const Rect visible = VisiblePart(gif->Image, canvas);
        std::optional<std::vector<std::uint8_t>> previous;
        // The copy must be taken before drawing, and is made only for the mode that needs it. For
        // the first image it is the empty, transparent canvas.
        if (control.DisposalMode == DISPOSE_PREVIOUS)
          previous.emplace(canvas.Pixels().begin(), canvas.Pixels().end());
        DrawImage(gif.get(), canvas, control.TransparentColor, where, reader);
        // The snapshot comes between drawing and disposal: disposal changes only what the next
        // frame starts from.
        canvas.AddFrame(animation, DelayMs(control.DelayTime), limits);
        if (control.DisposalMode == DISPOSE_BACKGROUND && visible.width != 0 &&
            visible.height != 0) {
          canvas.Clear(visible);  // to transparent, as viewers show it
        } else if (previous) {
          std::copy(previous->begin(), previous->end(), canvas.Pixels().begin());
        }
        // A graphics control covers one image. Without this reset, its delay, transparency and
        // disposal would carry over to a following image that has none.
        control = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        break;
      }
      case TERMINATE_RECORD_TYPE:
        done = true;
        break;
      default:
        throw ImportError(where + ": unknown record type " +
                          std::to_string(static_cast<int>(type)));
    }
  }
  if (animation.frames.empty()) throw ImportError("the GIF file holds no image");
  return animation;
}

}  // namespace quillora::authoring

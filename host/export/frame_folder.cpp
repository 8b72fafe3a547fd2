// The png export: a folder of still PNG files, one per frame in showing order.

#include <algorithm>
#include <string>

#include "host/export/composer.h"
#include "host/export/encoders.h"
#include "host/export/png_writer.h"
#include "output/pending_folder.h"

namespace quillora::host {

std::vector<std::filesystem::path> FrameFileNames(std::size_t frameCount) {
  // Equal widths make the names sort in showing order: 9 frames give frame_01, 120 give frame_001.
  // No number is longer than the count's own, so the subtraction below cannot wrap.
  const std::size_t digits = std::max<std::size_t>(2, std::to_string(frameCount).size());
  std::vector<std::filesystem::path> names;
  names.reserve(frameCount);
  for (std::size_t i = 1; i <= frameCount; ++i) {
    const std::string number = std::to_string(i);
    names.emplace_back("frame_" + std::string(digits - number.size(), '0') + number + ".png");
  }
  return names;
}

void WriteFrameFolder(const Animation& animation, const std::filesystem::path& folder,
                      output::Existing existing, const FrameProgress& progress) {
  output::PendingFolder pending(folder, existing);
  const std::vector<std::filesystem::path> names = FrameFileNames(animation.frames.size());
  for (std::size_t i = 0; i < animation.frames.size(); ++i) {
    const ComposedFrame frame = ComposeFrame(animation, i);
    // Non-empty stored bytes are written as they are, which avoids a second encoding; otherwise
    // the composed pixels are encoded at canvas size.
    if (!frame.storedPng.empty()) {
      pending.WriteFile(names[i], std::as_bytes(std::span(frame.storedPng)));
    } else {
      const std::vector<std::uint8_t> png =
          EncodePng(animation.canvasWidth, animation.canvasHeight, frame.rgba);
      pending.WriteFile(names[i], std::as_bytes(std::span(png)));
    }
    if (progress) progress(i + 1, animation.frames.size());
  }
  // Must stay last: an exception in the loop skips it, so an incomplete set of frames never takes
  // the folder's name.
  pending.Place();
}

}  // namespace quillora::host

// The png export: a folder of still PNG files, one per frame in showing order.

#include <algorithm>
#include <string>
#include <system_error>

#include "host/export/composer.h"
#include "host/export/encoders.h"
#include "host/export/output_file.h"
#include "host/export/png_writer.h"

namespace quillora::host {

std::vector<std::filesystem::path> FrameFileNames(std::size_t frameCount) {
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
                      const FrameProgress& progress) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder)) {
    throw ExportError("cannot make the folder \"" + folder.string() + "\"" +
                      (error ? ": " + error.message() : std::string(": a file has that name")));
  }
  const std::vector<std::filesystem::path> names = FrameFileNames(animation.frames.size());
  for (std::size_t i = 0; i < animation.frames.size(); ++i) {
    const ComposedFrame frame = ComposeFrame(animation, i);
    const std::filesystem::path path = folder / names[i];
    if (!frame.storedPng.empty()) {
      WriteFileAtomically(path, frame.storedPng);
    } else {
      WriteFileAtomically(path,
                          EncodePng(animation.canvasWidth, animation.canvasHeight, frame.rgba));
    }
    if (progress) progress(i + 1, animation.frames.size());
  }
}

}  // namespace quillora::host

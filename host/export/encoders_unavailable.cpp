// The encoders whose libraries (giflib, libwebp, Cairo) this build does not have.

#include <string>

#include "host/export/encoders.h"

namespace quillora::host {

namespace {

[[noreturn]] void Unavailable(const char* format) {
  throw ExportError(std::string(format) +
                    " export is not in this build of quillora (it has png, apng and html)");
}

}  // namespace

std::vector<std::uint8_t> EncodeGif(const Animation&, std::uint32_t, const FrameProgress&) {
  Unavailable("gif");
}

std::vector<std::uint8_t> EncodeWebp(const Animation&, std::uint32_t, int, const FrameProgress&) {
  Unavailable("webp");
}

std::vector<std::uint8_t> EncodeSheet(const Animation&, const FrameProgress&) {
  Unavailable("sheet");
}

}  // namespace quillora::host

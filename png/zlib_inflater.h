#pragma once
// A zlib inflate stream, as the image data checks walk it: started on construction (out of
// memory is OUT_OF_MEMORY, like every allocation a decode makes) and ended when it goes out
// of scope, on every path out of a check.

#include <zlib.h>

#include "png/png_error.h"

namespace quillora::png {

class ZlibInflater {
 public:
  // Throws PngError.
  ZlibInflater() {
    if (const int started = inflateInit(&stream_); started != Z_OK) {
      if (started == Z_MEM_ERROR) {
        throw PngError(VELMARA_STATUS_OUT_OF_MEMORY, "IDAT: no memory for the zlib decoder");
      }
      throw PngError(VELMARA_STATUS_IMAGE_DAMAGED, "IDAT: cannot start the zlib decoder");
    }
  }
  ~ZlibInflater() { inflateEnd(&stream_); }
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;

  [[nodiscard]] z_stream& Stream() noexcept { return stream_; }

 private:
  z_stream stream_{};
};

}  // namespace quillora::png

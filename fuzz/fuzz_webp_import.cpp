// The WebP importer (libwebp demuxer and animation decoder) on arbitrary bytes, with small limits;
// the properties are those of every importer (import_properties.h).

#include "fuzz/import_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return quillora::fuzz::CheckImporter(quillora::authoring::ImportWebp, data, size);
}

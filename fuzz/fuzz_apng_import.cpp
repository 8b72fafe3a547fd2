// The animated-PNG reader (acTL, fcTL, fdAT on the PNG code) on arbitrary bytes, with small limits;
// the properties are those of every importer (import_properties.h). Chunk CRCs are made
// right first (png_crc_fix.h).

#include "fuzz/import_properties.h"
#include "fuzz/png_crc_fix.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::byte> png = quillora::fuzz::WithChunkCrcsFixed(data, size);
  return quillora::fuzz::CheckImporter(quillora::authoring::ImportApng,
                                       reinterpret_cast<const std::uint8_t*>(png.data()),
                                       png.size());
}

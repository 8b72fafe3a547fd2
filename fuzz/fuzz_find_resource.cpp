// Velmara_FindResource on arbitrary resource areas and names. The input is a name length
// byte, that many bytes of name, and the rest as the area. A finding is a crash, a
// sanitizer report, a failure that changes an out-parameter or leaves no message, or a
// found resource that is not a view inside the area whose count stands right before it.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/finding.h"
#include "velmara/velmara.h"

using quillora::fuzz::Finding;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t nameLength = data[0] < size ? data[0] : size - 1;
  const char* name = reinterpret_cast<const char*>(data + 1);
  const std::uint8_t* area = data + 1 + nameLength;
  const std::size_t areaSize = size - 1 - nameLength;

  const std::uint8_t untouched = 0;
  const std::uint8_t* found = &untouched;
  std::size_t foundSize = 77;
  if (Velmara_FindResource(area, areaSize, name, nameLength, &found, &foundSize) != VELMARA_OK) {
    if (found != &untouched || foundSize != 77)
      Finding("a failed lookup changed its out-parameters");
    if (*Velmara_LastError() == '\0') Finding("a failed lookup left no message");
    return 0;
  }
  if (found == nullptr) {
    if (foundSize != 0) Finding("an absent resource with a size");
    return 0;
  }
  // A view into the area, its 32-bit little-endian count right before it.
  if (found < area + 4 || found + foundSize > area + areaSize) Finding("a view outside the area");
  std::uint32_t count = 0;
  std::memcpy(&count, found - 4, 4);
  if (count != foundSize) Finding("a view whose size is not the count before it");
  return 0;
}

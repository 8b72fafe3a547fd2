// Velmara's C ABI. Each function runs its work inside Boundary(), which catches every
// exception once and turns it into VELMARA_FAILED plus the thread's last error; nothing
// unwinds into the caller. Out-parameters are written only after all work succeeded.

#include "velmara/velmara.h"

#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "imageset/image_set_codec.h"
#include "resources/lzma_alone.h"
#include "resources/resource_area.h"
#include "velmara/handle_table.h"
#include "velmara/payload_decode.h"
#include "velmara/text_stream.h"

namespace {

using quillora::imageset::BitmapDictionary;
using quillora::imageset::ImageSet;
using velmara_internal::HandleTable;

thread_local std::string lastError;

void StoreLastError(const char* message) noexcept {
  try {
    lastError = message != nullptr ? message : "";
  } catch (...) {
    lastError.clear();  // no memory for the text: better empty than stale
  }
}

template <class Work>
int32_t Boundary(Work&& work) noexcept {
  try {
    work();
    return VELMARA_OK;
  } catch (const std::bad_alloc&) {
    StoreLastError("out of memory");
  } catch (const std::exception& error) {
    StoreLastError(error.what());
  } catch (...) {
    StoreLastError("unknown failure");
  }
  return VELMARA_FAILED;
}

void Require(const void* pointer, const char* what) {
  if (pointer == nullptr) throw std::invalid_argument(std::string(what) + " is NULL");
}

std::string StreamName(const char* streamName) {
  return streamName != nullptr ? streamName : "stream";
}

// The bytes of a stream; the null stream (data NULL) is a missing resource.
std::span<const std::byte> StreamBytes(const char* streamName, const uint8_t* data,
                                       size_t size) {
  if (data == nullptr) {
    throw std::runtime_error("resource \"" + StreamName(streamName) +
                             "\" not found in the plug-in");
  }
  return {reinterpret_cast<const std::byte*>(data), size};
}

// Runs a decoding step and prefixes its message with the stream it read.
template <class Step>
auto InStream(const char* streamName, Step&& step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    throw std::runtime_error(StreamName(streamName) + ": " + error.what());
  }
}

std::string_view Key(const char* key, size_t keyLength) {
  Require(key, "key");
  return {key, keyLength};
}

// The image set behind a live handle that refers to an object.
HandleTable::Object Target(intptr_t handle) {
  HandleTable::Object object = HandleTable::Instance().Get(handle);
  if (object == nullptr) throw std::invalid_argument("the handle refers to no object");
  return object;
}

const ImageSet::Entry& EntryAt(const ImageSet& imageSet, size_t index) {
  if (index >= imageSet.Size()) {
    throw std::out_of_range("entry index " + std::to_string(index) + " is out of range (" +
                            std::to_string(imageSet.Size()) + " entries)");
  }
  return imageSet.At(index);
}

const BitmapDictionary& BitmapsAt(const ImageSet& imageSet, size_t entryIndex) {
  const auto& [key, value] = EntryAt(imageSet, entryIndex);
  const auto* bitmaps = std::get_if<BitmapDictionary>(&value);
  if (bitmaps == nullptr) {
    throw std::invalid_argument("entry \"" + key + "\" is not a bitmaps dictionary");
  }
  return *bitmaps;
}

}  // namespace

extern "C" {

VELMARA_API const char* VELMARA_CALL Velmara_Version(void) { return VELMARA_VERSION; }

VELMARA_API const char* VELMARA_CALL Velmara_LastError(void) { return lastError.c_str(); }

VELMARA_API void VELMARA_CALL Velmara_SetLastError(const char* message) {
  StoreLastError(message);
}

VELMARA_API int32_t VELMARA_CALL Velmara_FindResource(const uint8_t* area, size_t areaSize,
                                                      const char* name, size_t nameLength,
                                                      const uint8_t** data, size_t* size) {
  return Boundary([&] {
    Require(area, "area");
    Require(name, "name");
    Require(data, "data");
    Require(size, "size");
    const auto found = quillora::resources::FindResource(
        {reinterpret_cast<const std::byte*>(area), areaSize}, {name, nameLength});
    *data = found ? reinterpret_cast<const uint8_t*>(found->data()) : nullptr;
    *size = found ? found->size() : 0;
  });
}

VELMARA_API int32_t VELMARA_CALL Velmara_GetString(const char* streamName, const uint8_t* data,
                                                   size_t size, VelmaraAllocate allocate,
                                                   char** text, size_t* length) {
  return Boundary([&] {
    const std::span<const std::byte> bytes = StreamBytes(streamName, data, size);
    Require(reinterpret_cast<const void*>(allocate), "allocate");
    Require(text, "text");
    const std::string_view decoded =
        InStream(streamName, [&] { return velmara_internal::ReadText(bytes); });
    auto* buffer = static_cast<char*>(allocate(decoded.size() + 1));
    if (buffer == nullptr) {
      throw std::runtime_error("allocating " + std::to_string(decoded.size() + 1) +
                               " bytes for the text of " + StreamName(streamName) +
                               " failed");
    }
    std::memcpy(buffer, decoded.data(), decoded.size());
    buffer[decoded.size()] = '\0';
    *text = buffer;
    if (length != nullptr) *length = decoded.size();
  });
}

VELMARA_API int32_t VELMARA_CALL Velmara_GetImageSet(const char* streamName, const uint8_t* data,
                                                     size_t size, intptr_t* handle) {
  return Boundary([&] {
    const std::span<const std::byte> bytes = StreamBytes(streamName, data, size);
    Require(handle, "the handle slot");
    auto imageSet = InStream(streamName, [&] {
      return velmara_internal::DecodePayload(bytes, velmara_internal::PayloadDecode{});
    });
    *handle = HandleTable::Instance().Alloc(std::move(imageSet));
  });
}

VELMARA_API int32_t VELMARA_CALL Velmara_HandleAllocNull(intptr_t* handle) {
  return Boundary([&] {
    Require(handle, "the handle slot");
    *handle = HandleTable::Instance().Alloc(nullptr);
  });
}

VELMARA_API int32_t VELMARA_CALL Velmara_HandleFree(intptr_t handle) {
  return Boundary([&] { HandleTable::Instance().Free(handle); });
}

VELMARA_API int32_t VELMARA_CALL Velmara_HandleHasObject(intptr_t handle, int32_t* hasObject) {
  return Boundary([&] {
    Require(hasObject, "hasObject");
    *hasObject = HandleTable::Instance().Get(handle) != nullptr ? 1 : 0;
  });
}

VELMARA_API int32_t VELMARA_CALL Velmara_LiveHandleCount(size_t* count) {
  return Boundary([&] {
    Require(count, "count");
    *count = HandleTable::Instance().LiveCount();
  });
}

VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetEntryCount(intptr_t handle, size_t* count) {
  return Boundary([&] {
    Require(count, "count");
    *count = Target(handle)->Size();
  });
}

VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetEntry(intptr_t handle, size_t index,
                                                       const char** key, size_t* keyLength,
                                                       int32_t* kind) {
  return Boundary([&] {
    const auto imageSet = Target(handle);
    const auto& [entryKey, value] = EntryAt(*imageSet, index);
    if (key != nullptr) *key = entryKey.data();
    if (keyLength != nullptr) *keyLength = entryKey.size();
    if (kind != nullptr) {
      *kind = std::holds_alternative<std::string>(value) ? VELMARA_KIND_STRING
                                                         : VELMARA_KIND_BITMAPS;
    }
  });
}

VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetFindEntry(intptr_t handle, const char* key,
                                                           size_t keyLength, int32_t* found,
                                                           size_t* index) {
  return Boundary([&] {
    const std::string_view wanted = Key(key, keyLength);
    Require(found, "found");
    Require(index, "index");
    const auto imageSet = Target(handle);
    for (size_t at = 0; at < imageSet->Size(); ++at) {
      if (imageSet->At(at).first == wanted) {
        *index = at;
        *found = 1;
        return;
      }
    }
    *found = 0;
  });
}

VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetString(intptr_t handle, size_t index,
                                                        const char** text, size_t* length) {
  return Boundary([&] {
    Require(text, "text");
    Require(length, "length");
    const auto imageSet = Target(handle);
    const auto& [key, value] = EntryAt(*imageSet, index);
    const auto* string = std::get_if<std::string>(&value);
    if (string == nullptr) throw std::invalid_argument("entry \"" + key + "\" is not a string");
    *text = string->c_str();
    *length = string->size();
  });
}

VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetBitmapCount(intptr_t handle, size_t entryIndex,
                                                             size_t* count) {
  return Boundary([&] {
    Require(count, "count");
    *count = BitmapsAt(*Target(handle), entryIndex).Size();
  });
}

VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetBitmap(intptr_t handle, size_t entryIndex,
                                                        size_t bitmapIndex, VelmaraBitmap* bitmap) {
  return Boundary([&] {
    Require(bitmap, "bitmap");
    const auto imageSet = Target(handle);
    const BitmapDictionary& bitmaps = BitmapsAt(*imageSet, entryIndex);
    if (bitmapIndex >= bitmaps.Size()) {
      throw std::out_of_range("bitmap index " + std::to_string(bitmapIndex) +
                              " is out of range (" + std::to_string(bitmaps.Size()) +
                              " bitmaps)");
    }
    const auto& [key, value] = bitmaps.At(bitmapIndex);
    VelmaraBitmap result{};
    result.key = key.data();
    result.keyLength = key.size();
    result.width = value.width;
    result.height = value.height;
    result.rgba = value.rgba.data();
    result.rgbaSize = value.rgba.size();
    result.png = reinterpret_cast<const uint8_t*>(value.png.data());
    result.pngSize = value.png.size();
    *bitmap = result;
  });
}

VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetFindBitmap(intptr_t handle, size_t entryIndex,
                                                            const char* key, size_t keyLength,
                                                            int32_t* found, size_t* bitmapIndex) {
  return Boundary([&] {
    const std::string_view wanted = Key(key, keyLength);
    Require(found, "found");
    Require(bitmapIndex, "bitmapIndex");
    const auto imageSet = Target(handle);
    const BitmapDictionary& bitmaps = BitmapsAt(*imageSet, entryIndex);
    for (size_t at = 0; at < bitmaps.Size(); ++at) {
      if (bitmaps.At(at).first == wanted) {
        *bitmapIndex = at;
        *found = 1;
        return;
      }
    }
    *found = 0;
  });
}

}  // extern "C"

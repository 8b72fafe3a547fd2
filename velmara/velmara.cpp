// Velmara's C ABI. Each function runs its work inside Boundary() (boundary.h), which turns
// every exception into VELMARA_FAILED plus the thread's last error, status and message;
// nothing unwinds into the caller. Out-parameters are written only after all work
// succeeded.

#include "velmara/velmara.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "base/format_count.h"
#include "imageset/image_set_codec.h"
#include "resources/resource_area.h"
#include "velmara/boundary.h"
#include "velmara/handle_table.h"
#include "velmara/payload_decode.h"
#include "velmara/status_error.h"
#include "velmara/text_stream.h"

namespace {

using quillora::imageset::BitmapDictionary;
using quillora::imageset::ImageSet;
using velmara_internal::Boundary;
using velmara_internal::HandleTable;
using velmara_internal::ImageSetObject;
using velmara_internal::Throw;

// what is the parameter's name as the caller knows it: a NULL major gives "major is NULL".
void Require(const void* pointer, const char* what) {
  if (pointer == nullptr) Throw(VELMARA_STATUS_INVALID_ARGUMENT, std::string(what) + " is NULL");
}

// A struct the caller sizes: at least the first version of it.
template <class Struct>
void RequireSized(const Struct* value, const char* what) {
  Require(value, what);
  // Only a lower bound: a caller built with a longer struct passes, and the library touches just
  // the sizeof(Struct) bytes it knows. The pointer check has to come first, since this line reads
  // through the pointer.
  if (value->size < sizeof(Struct)) {
    Throw(VELMARA_STATUS_INVALID_ARGUMENT, std::string(what) + "->size is " +
                                               std::to_string(value->size) + ", smaller than its " +
                                               std::to_string(sizeof(Struct)) + " bytes");
  }
}

// Writes result into the caller's struct, keeping the size the caller set.
template <class Struct>
void Fill(Struct* out, Struct result) {
  // The assignment below copies the whole struct. The views built in this file leave size at 0, so
  // without this line the caller's size would be lost and its next call with the same struct
  // refused as too small.
  result.size = out->size;
  *out = result;
}

// A NULL name is allowed, because the name goes into messages and decides nothing.
std::string StreamName(const char* streamName) {
  return streamName != nullptr ? streamName : "stream";
}

// The bytes of a stream; the null stream (data NULL) is a missing resource.
std::span<const std::byte> StreamBytes(const char* streamName, const uint8_t* data, size_t size) {
  // The pointer alone decides: NULL with any size is a missing resource, while a non-null pointer
  // with size 0 goes on as an empty stream for the reader to judge. Velmara_FindResource writes
  // NULL and 0 when it finds nothing, so its result can be passed straight on and fails here with
  // the resource's name.
  if (data == nullptr) {
    Throw(VELMARA_STATUS_RESOURCE_MISSING,
          "resource \"" + StreamName(streamName) + "\" not found in the plug-in");
  }
  return {reinterpret_cast<const std::byte*>(data), size};
}

// Runs a decoding step and prefixes its message with the stream it read, keeping its
// status.
template <class Step>
auto InStream(const char* streamName, Step&& step) {
  try {
    // A text failure in a stream named "readme" reaches the host as "readme: text is not valid
    // UTF-8 at byte 4: ...", still with the status it was thrown with.
    return step();
  } catch (const std::bad_alloc&) {
    // Passed on unchanged so that Boundary reports it as out of memory. std::bad_alloc derives
    // from std::exception, so without this handler the last one would make it an internal failure,
    // and the prefixed message would need memory again.
    throw;
  } catch (const quillora::StatusError& error) {
    Throw(error.Status(), StreamName(streamName) + ": " + error.what());
  } catch (const std::exception& error) {
    Throw(VELMARA_STATUS_INTERNAL, StreamName(streamName) + ": " + error.what());
  }
}

std::string_view Key(const char* key, size_t keyLength) {
  // NULL is refused even with length 0; an empty key is a non-null pointer with length 0. The
  // length bounds the view, so the key needs no terminating NUL.
  Require(key, "key");
  return {key, keyLength};
}

// The image set behind a live handle that refers to an object.
HandleTable::Object Target(intptr_t handle) {
  // Get throws for a value that is not live, so the test below meets only live handles made
  // without an object. The shared pointer returned keeps the image set alive for the caller's work
  // even when another thread frees the handle meanwhile.
  HandleTable::Object object = HandleTable::Instance().Get(handle);
  if (object == nullptr) Throw(VELMARA_STATUS_NO_OBJECT, "the handle refers to no object");
  return object;
}

[[noreturn]] void OutOfRange(const char* what, size_t index, size_t count, const char* of) {
  // Index 3 in a set of 3 reads "entry index 3 is out of range (3 entries)".
  Throw(VELMARA_STATUS_OUT_OF_RANGE, std::string(what) + " index " + std::to_string(index) +
                                         " is out of range (" + std::to_string(count) + " " + of +
                                         ")");
}

const ImageSet::Entry& EntryAt(const ImageSet& imageSet, size_t index) {
  // The index is unsigned, so this one comparison also catches a negative number the host
  // converted: it arrives as a huge index.
  if (index >= imageSet.Size()) OutOfRange("entry", index, imageSet.Size(), "entries");
  return imageSet.At(index);
}

const BitmapDictionary& BitmapsAt(const ImageSet& imageSet, size_t entryIndex) {
  const auto& [key, value] = EntryAt(imageSet, entryIndex);
  // get_if gives a null pointer for an entry of another kind instead of throwing, so the mismatch
  // gets its own status and names the key. The reference returned points into imageSet, so the
  // caller must hold the set's owner while using it.
  const auto* bitmaps = std::get_if<BitmapDictionary>(&value);
  if (bitmaps == nullptr) {
    Throw(VELMARA_STATUS_WRONG_KIND, "entry \"" + key + "\" is not a bitmaps dictionary");
  }
  return *bitmaps;
}

// Hands out pointers into the key and the bitmap, not copies, so the view is good only while both
// exist. size stays 0 here; Fill or the callback wrapper sets it.
VelmaraBitmap BitmapView(std::string_view key, const quillora::imageset::Bitmap& value) {
  VelmaraBitmap result{};
  result.width = value.width;
  result.height = value.height;
  result.key = key.data();
  result.keyLength = key.size();
  result.rgba = value.rgba.data();
  result.rgbaSize = value.rgba.size();
  result.png = reinterpret_cast<const uint8_t*>(value.png.data());
  result.pngSize = value.png.size();
  return result;
}

// The decode within limits, telling onBitmap (when there is one) of each bitmap.
velmara_internal::PayloadDecode DecodeHow(const VelmaraLimits* limits,
                                          VelmaraBitmapReadyFn onBitmap, void* context) {
  velmara_internal::PayloadDecode how = velmara_internal::DecodeWithin(limits);
  // Without a callback how.onBitmap must stay empty: a wrapper would call through NULL, and the
  // decode reads ahead in the container only when onBitmap is empty.
  if (onBitmap != nullptr) {
    how.onBitmap = [onBitmap, context](std::string_view key,
                                       const quillora::imageset::Bitmap& bitmap,
                                       std::size_t index) {
      VelmaraBitmap view = BitmapView(key, bitmap);
      // There is no caller's struct to take the size from, so the view states the library's own.
      // The view is a local that ends when the callback returns, so a host that needs its members
      // later has to copy them.
      view.size = sizeof(VelmaraBitmap);
      return onBitmap(context, &view, index) != 0;
    };
  }
  return how;
}

}  // namespace

extern "C" {

VELMARA_API const char* VELMARA_CALL Velmara_Version(void) { return VELMARA_VERSION; }

VELMARA_API int32_t VELMARA_CALL Velmara_GetAbiVersion(uint32_t* major, uint32_t* minor) {
  return Boundary([&] {
    // Both pointers are checked before either is written, so a NULL minor leaves *major as it was.
    Require(major, "major");
    Require(minor, "minor");
    *major = VELMARA_ABI_MAJOR;
    *minor = VELMARA_ABI_MINOR;
  });
}

VELMARA_API int32_t VELMARA_CALL Velmara_DefaultLimits(VelmaraLimits* limits) {
  return Boundary([&] {
    // The caller has to set size first even though the rest is output: it is the only sign that
    // the struct is long enough to be written.
    RequireSized(limits, "limits");
    Fill(limits, velmara_internal::DefaultLimits());
  });
}

VELMARA_API int32_t VELMARA_CALL Velmara_LastStatus(void) { return velmara_internal::LastStatus(); }

// Points into the calling thread's own buffer, which the next stored failure on that thread
// overwrites. A call that succeeds does not clear the status or the message, so neither tells
// whether the latest call worked; its return value does.
VELMARA_API const char* VELMARA_CALL Velmara_LastError(void) {
  return velmara_internal::LastMessage();
}

// Describes the code alone and does not look at the stored error. A value outside the list gets a
// text too, so the result is not NULL, and being a string literal it must not be freed.
VELMARA_API const char* VELMARA_CALL Velmara_StatusText(int32_t status) {
  switch (status) {
    case VELMARA_STATUS_OK:
      return "no failure";
    case VELMARA_STATUS_INVALID_ARGUMENT:
      return "invalid argument";
    case VELMARA_STATUS_NOT_A_LIVE_HANDLE:
      return "not a live handle";
    case VELMARA_STATUS_NO_OBJECT:
      return "handle to no object";
    case VELMARA_STATUS_WRONG_KIND:
      return "entry of another kind";
    case VELMARA_STATUS_OUT_OF_RANGE:
      return "index out of range";
    case VELMARA_STATUS_RESOURCE_MISSING:
      return "resource missing";
    case VELMARA_STATUS_RESOURCE_AREA_DAMAGED:
      return "resource area damaged";
    case VELMARA_STATUS_CONTAINER_DAMAGED:
      return "container damaged";
    case VELMARA_STATUS_RECORDS_DAMAGED:
      return "records damaged";
    case VELMARA_STATUS_TYPE_NOT_ALLOWED:
      return "type not allowed";
    case VELMARA_STATUS_IMAGE_DAMAGED:
      return "image damaged";
    case VELMARA_STATUS_TEXT_INVALID:
      return "text invalid";
    case VELMARA_STATUS_DESCRIPTION_INVALID:
      return "animation description invalid";
    case VELMARA_STATUS_OVER_LIMIT:
      return "over a limit";
    case VELMARA_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VELMARA_STATUS_INCOMPATIBLE_VERSION:
      return "incompatible version";
    case VELMARA_STATUS_CANCELLED:
      return "cancelled";
    case VELMARA_STATUS_INTERNAL:
      return "internal failure";
    default:
      return "unknown status";
  }
}

// Needs no Boundary, since storing cannot throw. A NULL message is stored as empty text, and a
// long one is cut like the library's own.
VELMARA_API void VELMARA_CALL Velmara_SetLastError(int32_t status, const char* message) {
  velmara_internal::StoreLastError(status, message);
}

VELMARA_API int32_t VELMARA_CALL Velmara_FindResource(const uint8_t* area, size_t areaSize,
                                                      const char* name, size_t nameLength,
                                                      const uint8_t** data, size_t* size) {
  return Boundary([&] {
    Require(area, "area");
    Require(name, "name");
    Require(data, "data");
    Require(size, "size");
    // A name that is not found is no failure: the call succeeds with *data NULL and *size 0, so a
    // host must look at *data as well as at the return value.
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
    // Comes before the argument checks, so a missing resource is reported as such even when
    // allocate or text is NULL too.
    const std::span<const std::byte> bytes = StreamBytes(streamName, data, size);
    Require(reinterpret_cast<const void*>(allocate), "allocate");
    Require(text, "text");
    const std::string_view decoded =
        InStream(streamName, [&] { return velmara_internal::ReadText(bytes); });
    // One byte more than the text, for the NUL: the stream EF BB BF 68 69 loses its mark, leaving
    // 2 bytes of text and a request for 3. Once the buffer is there nothing below throws, so it
    // reaches the caller through *text and cannot leak.
    auto* buffer = static_cast<char*>(allocate(decoded.size() + 1));
    if (buffer == nullptr) {
      Throw(VELMARA_STATUS_OUT_OF_MEMORY, "allocating " + std::to_string(decoded.size() + 1) +
                                              " bytes for the text of " + StreamName(streamName) +
                                              " failed");
    }
    std::memcpy(buffer, decoded.data(), decoded.size());
    buffer[decoded.size()] = '\0';
    *text = buffer;
    // Optional, because ReadText refuses NUL bytes: the length of the C string is the same number.
    if (length != nullptr) *length = decoded.size();
  });
}

VELMARA_API int32_t VELMARA_CALL Velmara_DecodeImageSet(const char* streamName, const uint8_t* data,
                                                        size_t size, const VelmaraLimits* limits,
                                                        VelmaraBitmapReadyFn onBitmap,
                                                        void* context, intptr_t* handle) {
  return Boundary([&] {
    const std::span<const std::byte> bytes = StreamBytes(streamName, data, size);
    Require(handle, "the handle slot");
    // Done outside InStream, so a bad limits struct is reported without the stream's name in
    // front.
    const velmara_internal::PayloadDecode how = DecodeHow(limits, onBitmap, context);
    // The object is complete before a handle is made for it. A failed decode therefore leaves
    // nothing to free and the caller's slot untouched.
    auto object = InStream(streamName, [&] {
      return std::make_shared<const ImageSetObject>(velmara_internal::DecodePayload(bytes, how));
    });
    *handle = HandleTable::Instance().Alloc(std::move(object));
  });
}

VELMARA_API int32_t VELMARA_CALL Velmara_DecodeImageSetFromReader(
    const char* streamName, VelmaraReadFn read, void* readContext, const VelmaraLimits* limits,
    VelmaraBitmapReadyFn onBitmap, void* context, intptr_t* handle) {
  return Boundary([&] {
    Require(reinterpret_cast<const void*>(read), "read");
    Require(handle, "the handle slot");
    const velmara_internal::PayloadDecode how = DecodeHow(limits, onBitmap, context);
    std::uint64_t given = 0;
    // Runs in the middle of the decode below, so what it throws passes through InStream. That is
    // why its messages start with "its reader": the stream's name is put in front of them.
    const quillora::resources::LzmaContainerInput input = [&](std::span<std::byte> buffer) {
      const size_t count =
          read(readContext, reinterpret_cast<uint8_t*>(buffer.data()), buffer.size());
      // Tested before the size check, so that a stop is reported as cancelled and not as too many
      // bytes, however the marker compares with the buffer's size.
      if (count == VELMARA_READ_FAILED) {
        Throw(VELMARA_STATUS_CANCELLED,
              "its reader stopped the decode after " + quillora::FormatCount(given) + " bytes");
      }
      // A reader may give less than it was asked for, and 0 means the payload has ended. More than
      // the buffer holds, such as 20 bytes for room of 13, cannot be true of a correct reader, and
      // the count must not reach the decoder.
      if (count > buffer.size()) {
        Throw(VELMARA_STATUS_INVALID_ARGUMENT, "its reader gave " + quillora::FormatCount(count) +
                                                   " bytes for a buffer of " +
                                                   quillora::FormatCount(buffer.size()));
      }
      // Added only after both checks, so the stop message counts just the bytes accepted in
      // earlier calls.
      given += count;
      return count;
    };
    auto object = InStream(streamName, [&] {
      return std::make_shared<const ImageSetObject>(
          velmara_internal::DecodeArrivingPayload(input, how));
    });
    *handle = HandleTable::Instance().Alloc(std::move(object));
  });
}

VELMARA_API int32_t VELMARA_CALL Velmara_GetImageSet(const char* streamName, const uint8_t* data,
                                                     size_t size, intptr_t* handle) {
  // The function called has its own Boundary, so none is needed here. NULL limits mean the
  // defaults, which use no helper threads.
  return Velmara_DecodeImageSet(streamName, data, size, nullptr, nullptr, nullptr, handle);
}

// A handle to no object takes a place in the table like any other: it counts as live and has to be
// freed. Calls that need an image set answer it with VELMARA_STATUS_NO_OBJECT.
VELMARA_API int32_t VELMARA_CALL Velmara_HandleAllocNull(intptr_t* handle) {
  return Boundary([&] {
    Require(handle, "the handle slot");
    *handle = HandleTable::Instance().Alloc(nullptr);
  });
}

// Drops the table's share of the image set. A call still running on another thread keeps its own
// share and can finish, but pointers obtained earlier through this handle must not be used after
// it is freed.
VELMARA_API int32_t VELMARA_CALL Velmara_HandleFree(intptr_t handle) {
  return Boundary([&] { HandleTable::Instance().Free(handle); });
}

VELMARA_API int32_t VELMARA_CALL Velmara_HandleHasObject(intptr_t handle, int32_t* hasObject) {
  return Boundary([&] {
    // The table is asked directly and not through Target, which would turn the null object into a
    // failure. A freed or invented value still fails.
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

// The owner that Target returns is a temporary lasting to the end of the assignment, which is
// enough because only a number is kept.
VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetEntryCount(intptr_t handle, size_t* count) {
  return Boundary([&] {
    Require(count, "count");
    *count = Target(handle)->ImageSet().Size();
  });
}

VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetEntry(intptr_t handle, size_t index,
                                                       const char** key, size_t* keyLength,
                                                       int32_t* kind) {
  return Boundary([&] {
    // Named so that it outlives the references taken below. After the return the handle is what
    // keeps the set alive, so the key pointer is good only until the handle is freed.
    const auto object = Target(handle);
    const auto& [entryKey, value] = EntryAt(object->ImageSet(), index);
    // Each of the three outputs may be NULL, so a host can ask for the kind alone.
    if (key != nullptr) *key = entryKey.data();
    if (keyLength != nullptr) *keyLength = entryKey.size();
    if (kind != nullptr) {
      *kind =
          std::holds_alternative<std::string>(value) ? VELMARA_KIND_STRING : VELMARA_KIND_BITMAPS;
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
    const auto object = Target(handle);
    const ImageSet& imageSet = object->ImageSet();
    // Goes through the entries in index order, so the first match wins. Lengths count as well as
    // bytes: "ab" does not match "abc". Without a match the call still succeeds, with *found 0 and
    // *index left as it was.
    for (size_t at = 0; at < imageSet.Size(); ++at) {
      if (imageSet.At(at).first == wanted) {
        *index = at;
        *found = 1;
        // Leaves the lambda, not the exported function; Boundary then returns VELMARA_OK.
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
    const auto object = Target(handle);
    const auto& [key, value] = EntryAt(object->ImageSet(), index);
    // The text is not copied: the pointer written below leads into the entry and lasts as long as
    // the handle keeps the set. An entry that holds bitmaps fails and leaves both outputs alone.
    const auto* string = std::get_if<std::string>(&value);
    if (string == nullptr)
      Throw(VELMARA_STATUS_WRONG_KIND, "entry \"" + key + "\" is not a string");
    *text = string->c_str();
    *length = string->size();
  });
}

VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetBitmapCount(intptr_t handle, size_t entryIndex,
                                                             size_t* count) {
  return Boundary([&] {
    Require(count, "count");
    *count = BitmapsAt(Target(handle)->ImageSet(), entryIndex).Size();
  });
}

VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetBitmap(intptr_t handle, size_t entryIndex,
                                                        size_t bitmapIndex, VelmaraBitmap* bitmap) {
  return Boundary([&] {
    RequireSized(bitmap, "bitmap");
    const auto object = Target(handle);
    const BitmapDictionary& bitmaps = BitmapsAt(object->ImageSet(), entryIndex);
    // BitmapsAt has checked the entry index only; the index within the dictionary is checked here.
    if (bitmapIndex >= bitmaps.Size()) OutOfRange("bitmap", bitmapIndex, bitmaps.Size(), "bitmaps");
    const auto& [key, value] = bitmaps.At(bitmapIndex);
    Fill(bitmap, BitmapView(key, value));
  });
}

VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetFindBitmap(intptr_t handle, size_t entryIndex,
                                                            const char* key, size_t keyLength,
                                                            int32_t* found, size_t* bitmapIndex) {
  return Boundary([&] {
    const std::string_view wanted = Key(key, keyLength);
    Require(found, "found");
    Require(bitmapIndex, "bitmapIndex");
    const auto object = Target(handle);
    // An entry of another kind fails here, before the search, so *found 0 means that the
    // dictionary exists and lacks the key.
    const BitmapDictionary& bitmaps = BitmapsAt(object->ImageSet(), entryIndex);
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

VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetAnimation(intptr_t handle,
                                                           VelmaraAnimation* animation) {
  return Boundary([&] {
    RequireSized(animation, "animation");
    const auto object = Target(handle);
    // The first request for a set parses its description, so this call can fail with
    // VELMARA_STATUS_DESCRIPTION_INVALID although the decode succeeded. The entries and bitmaps of
    // such a set can still be read.
    const quillora::imageset::ImageSetAnimation& checked = object->Animation();
    const quillora::imageset::AnimationConfig& config = checked.config;
    VelmaraAnimation result{};
    result.maxSizeW = config.MaxSize_W;
    result.maxSizeH = config.MaxSize_H;
    result.repeatOffsetX = config.Repeat_Offset_X;
    result.repeatOffsetY = config.Repeat_Offset_Y;
    result.layer = config.Layer;
    result.frameCount = config.Frames.size();
    result.totalDelay = checked.totalDelay;
    Fill(animation, result);
  });
}

VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetFrame(intptr_t handle, size_t frameIndex,
                                                       VelmaraFrameSpec* frame) {
  return Boundary([&] {
    RequireSized(frame, "frame");
    const auto object = Target(handle);
    const quillora::imageset::ImageSetAnimation& checked = object->Animation();
    const auto& frames = checked.config.Frames;
    // This check guards both lists read below, Frames and checked.bitmapIndex: they run in
    // parallel, with one position for each frame.
    if (frameIndex >= frames.size()) OutOfRange("frame", frameIndex, frames.size(), "frames");
    const quillora::imageset::FrameSpec& frameSpec = frames[frameIndex];
    VelmaraFrameSpec result{};
    result.frame = frameSpec.Frame;
    // Points into the parsed description that the object keeps, so it lasts as long as the handle
    // does.
    result.image = frameSpec.Image.data();
    result.imageLength = frameSpec.Image.size();
    result.x = frameSpec.X;
    result.y = frameSpec.Y;
    result.delay = frameSpec.Delay;
    result.bitmapIndex = checked.bitmapIndex[frameIndex];
    Fill(frame, result);
  });
}

}  // extern "C"

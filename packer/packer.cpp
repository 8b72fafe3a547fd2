#include "packer/packer.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "base/available_cores.h"
#include "imageset/image_set.h"
#include "packer/payload_pipe.h"
#include "packer/stream_feed.h"
#include "imageset/image_set_codec.h"
#include "resources/lzma_alone.h"
#include "resources/resource_area.h"
#include "plugin_format/format_names.h"
#include "velmara/velmara.h"

namespace quillora::packer {
namespace {

// A WebAssembly build without threads packs on the calling thread alone.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kThreads = false;
#else
constexpr bool kThreads = true;
#endif

constexpr unsigned kCheckHelpers = 3;

std::vector<std::byte> Bytes(const std::string& text) {
  const auto* first = reinterpret_cast<const std::byte*>(text.data());
  return {first, first + text.size()};
}

imageset::ImageSet BuildImageSet(const assets::AssetFolder& assets) {
  imageset::BitmapDictionary bitmaps;
  for (const assets::FrameFile& frame : assets.frames) {
    imageset::Bitmap bitmap;
    bitmap.width = static_cast<std::uint32_t>(assets.config.MaxSize_W);
    bitmap.height = static_cast<std::uint32_t>(assets.config.MaxSize_H);
    bitmap.png = frame.png;
    bitmaps.Add(frame.key, std::move(bitmap));
  }
  imageset::ImageSet imageSet;
  imageSet.Add(std::string(imageset::kVersionKey), assets.version);
  imageSet.Add(std::string(imageset::kConfigKey),
               imageset::WriteAnimationConfigText(assets.config));
  imageSet.Add(std::string(imageset::kBitmapsKey), std::move(bitmaps));
  return imageSet;
}

// The check's limits: Velmara's defaults (the memory budget of the whole decode above
// all, which no single file shows), with helpers that inflate frames while the container
// is still being decoded. Three keep up with the LZMA decode of 19 KB frames; more only
// cost their start (the check at 14 frames: 9.6 ms with two, 10.1 with four, 11.4 with
// fourteen, 11.2 with none).
VelmaraLimits CheckLimits() {
  VelmaraLimits limits{};
  limits.size = sizeof limits;
  (void)Velmara_DefaultLimits(&limits);
  limits.helperThreads = kThreads ? std::min(kCheckHelpers, AvailableCores() - 1) : 0;
  return limits;
}

[[noreturn]] void RefuseLoad() {
  throw std::runtime_error(std::string("the packed payload would not load: ") +
                           Velmara_LastError());
}

// A refusal is said as a host's decode with the default limits says it: helpers meet a
// set over the budget at another frame. Only a refused pack decodes twice.
intptr_t DecodeOnOneThread(const std::vector<std::byte>& payload) {
  intptr_t handle = 0;
  if (Velmara_DecodeImageSet(std::string(plugin_format::kPayloadResourceName).c_str(),
                             reinterpret_cast<const uint8_t*>(payload.data()), payload.size(),
                             nullptr, nullptr, nullptr, &handle) != VELMARA_OK) {
    RefuseLoad();
  }
  return handle;
}

// Loads the payload the way every host will, through Velmara with its default limits.
intptr_t DecodeForCheck(const std::vector<std::byte>& payload) {
  const VelmaraLimits limits = CheckLimits();
  intptr_t handle = 0;
  if (Velmara_DecodeImageSet(std::string(plugin_format::kPayloadResourceName).c_str(),
                             reinterpret_cast<const uint8_t*>(payload.data()), payload.size(),
                             &limits, nullptr, nullptr, &handle) == VELMARA_OK) {
    return handle;
  }
  if (limits.helperThreads == 0) RefuseLoad();
  return DecodeOnOneThread(payload);
}

// The same decode, run beside the encoder on the container as it is written, so that only
// its last piece is left to decode when the encoder ends.
class CheckWhileWriting {
 public:
  CheckWhileWriting() : thread_([this] { Decode(); }) {}
  ~CheckWhileWriting() {
    pipe_.Fail();  // no effect once the container has ended
    if (thread_.joinable()) thread_.join();
    if (handle_ != 0) (void)Velmara_HandleFree(handle_);
  }
  CheckWhileWriting(const CheckWhileWriting&) = delete;
  CheckWhileWriting& operator=(const CheckWhileWriting&) = delete;

  [[nodiscard]] PayloadPipe& Pipe() { return pipe_; }

  // Once the encoder has written payload whole: the handle of its decode, which the caller
  // then owns. A payload it refused, or one whose header was not the one the decode read,
  // is decoded again on one thread for the refusal in a host's words.
  intptr_t Finish(const std::vector<std::byte>& payload) {
    pipe_.End();
    thread_.join();
    const std::optional<std::uint64_t> stated = pipe_.StatedSize();
    std::uint64_t written = 0;  // the size the encoder's header states, little-endian at 5
    for (std::size_t i = resources::kLzmaAloneHeaderSize; i-- > 5 && i < payload.size();) {
      written = (written << 8) | std::to_integer<std::uint64_t>(payload[i]);
    }
    const bool sameHeader =
        stated && payload.size() >= resources::kLzmaAloneHeaderSize && written == *stated;
    if (status_ != VELMARA_OK || !sameHeader) return DecodeOnOneThread(payload);
    return std::exchange(handle_, 0);
  }

 private:
  void Decode() {
    const VelmaraLimits limits = CheckLimits();
    status_ = Velmara_DecodeImageSetFromReader(
        std::string(plugin_format::kPayloadResourceName).c_str(), &PayloadPipe::Read, &pipe_,
        &limits, nullptr, nullptr, &handle_);
    pipe_.Close();
  }

  PayloadPipe pipe_;
  int32_t status_ = VELMARA_FAILED;
  intptr_t handle_ = 0;
  std::thread thread_;  // last: started once the rest is there
};

// Checks the decoded payload's description and compares every value it gives back with
// the image set packed: the one decode of the result, which turns an encoder fault into a
// refusal instead of a broken plug-in. Velmara's own words are the refusal. Frees handle.
void CheckDecoded(intptr_t handle, const assets::AssetFolder& assets) {
  struct Freed {
    intptr_t handle;
    ~Freed() { (void)Velmara_HandleFree(handle); }
  } freed{handle};
  VelmaraAnimation animation{};
  animation.size = sizeof animation;
  if (Velmara_ImageSetAnimation(handle, &animation) != VELMARA_OK) {
    throw std::runtime_error(std::string("the packed description would not load: ") +
                             Velmara_LastError());
  }
  const auto differs = [](const char* what) {
    return std::runtime_error(std::string("the payload does not decode to what was packed: ") +
                              what);
  };
  const auto text = [&](std::string_view key) {
    int32_t found = 0;
    std::size_t index = 0;
    const char* bytes = nullptr;
    std::size_t length = 0;
    if (Velmara_ImageSetFindEntry(handle, key.data(), key.size(), &found, &index) != VELMARA_OK ||
        found == 0 || Velmara_ImageSetString(handle, index, &bytes, &length) != VELMARA_OK) {
      throw differs("an entry is missing");
    }
    return std::string_view(bytes, length);
  };
  if (text(imageset::kVersionKey) != assets.version) throw differs("the version");
  if (text(imageset::kConfigKey) != imageset::WriteAnimationConfigText(assets.config))
    throw differs("the description");
  int32_t found = 0;
  std::size_t bitmaps = 0;
  std::size_t count = 0;
  if (Velmara_ImageSetFindEntry(handle, imageset::kBitmapsKey.data(), imageset::kBitmapsKey.size(),
                                &found, &bitmaps) != VELMARA_OK ||
      found == 0 || Velmara_ImageSetBitmapCount(handle, bitmaps, &count) != VELMARA_OK ||
      count != assets.frames.size()) {
    throw differs("the frames");
  }
  for (std::size_t index = 0; index < count; ++index) {
    VelmaraBitmap bitmap{};
    bitmap.size = sizeof bitmap;
    const assets::FrameFile& frame = assets.frames[index];
    if (Velmara_ImageSetBitmap(handle, bitmaps, index, &bitmap) != VELMARA_OK ||
        std::string_view(bitmap.key, bitmap.keyLength) != frame.key ||
        bitmap.pngSize != frame.png.size() ||
        !std::equal(frame.png.begin(), frame.png.end(),
                    reinterpret_cast<const std::byte*>(bitmap.png))) {
      throw differs("a frame");
    }
  }
}

// The name, the one decode that checks the payload (decoded: its handle, when it has
// been decoded already), and the area of both.
void FinishPack(PackedResources& packed, const assets::AssetFolder& assets, intptr_t decoded = 0) {
  packed.name = Bytes(assets.name);
  CheckDecoded(decoded != 0 ? decoded : DecodeForCheck(packed.payload), assets);
  const std::array<std::span<const std::byte>, 2> contents = {packed.payload, packed.name};
  packed.area = resources::WriteResourceArea(contents);
}

}  // namespace

PackedResources Pack(const assets::AssetFolder& assets, const PackOptions& options) {
  PackedResources packed;
  packed.stream = imageset::EncodeImageSet(BuildImageSet(assets));
  const std::vector<std::byte>& stream = packed.stream;
  // Refused before the slow compression, with the words a decode would use.
  try {
    resources::CheckStreamSize(stream.size());
  } catch (const resources::ContainerError& error) {
    throw std::runtime_error(std::string("the record stream: ") + error.what());
  }
  resources::LzmaEncodeProgress progress;
  if (options.bytesCompressed) {
    progress = [&](std::uint64_t done) { options.bytesCompressed(done, stream.size()); };
  }
  packed.payload = resources::EncodeLzmaAlone(stream, progress);
  FinishPack(packed, assets);
  return packed;
}

ReadAndPacked ReadAndPack(const ReadAssets& read, const assets::ReadOptions& readOptions,
                          const PackOptions& options) {
  if (!kThreads) {
    ReadAndPacked result{read(readOptions), {}};
    result.resources = Pack(result.assets, options);
    return result;
  }
  StreamFeed feed;
  assets::ReadOptions reading = readOptions;
  reading.conversionStarting = [&](const assets::AssetFolder& checked) {
    feed.Begin(checked);
    if (readOptions.conversionStarting) readOptions.conversionStarting(checked);
  };
  reading.frameConverted = [&](std::size_t index, const assets::FrameFile& frame) {
    feed.Frame(index, frame);
    if (readOptions.frameConverted) readOptions.frameConverted(index, frame);
  };
  std::optional<assets::AssetFolder> assets;
  std::exception_ptr readFailure;
  CheckWhileWriting check;
  std::jthread reader([&] {
    try {
      assets.emplace(read(reading));
      feed.End(nullptr);
      if (const auto size = feed.FinalSize()) check.Pipe().StateSize(*size);
    } catch (...) {
      readFailure = std::current_exception();
      feed.End(readFailure);
    }
  });

  PackedResources packed;
  // Also how a failure of the read stops the encoder soon, instead of at its next read.
  const resources::LzmaEncodeProgress progress = [&](std::uint64_t done) {
    const std::uint64_t known = feed.KnownSize();
    if (options.bytesCompressed) options.bytesCompressed(done, known);
  };
  try {
    packed.payload = resources::EncodeLzmaAloneStreaming(
        [&](std::span<std::byte> buffer) { return feed.Read(buffer); }, progress,
        resources::kPackerLevel,
        [&](std::span<const std::byte> piece) { check.Pipe().Write(piece); });
  } catch (...) {
    // What the read found comes first, as when the folder is read before the pack.
    reader.join();
    if (readFailure) std::rethrow_exception(readFailure);
    throw;
  }
  reader.join();
  if (readFailure) std::rethrow_exception(readFailure);
  packed.stream = feed.TakeStream();
  FinishPack(packed, *assets, check.Finish(packed.payload));
  return {std::move(*assets), std::move(packed)};
}

}  // namespace quillora::packer

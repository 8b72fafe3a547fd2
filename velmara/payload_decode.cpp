#include "velmara/payload_decode.h"

#include <exception>
#include <new>
#include <utility>
#include <vector>

#include "imageset/image_set_codec.h"
#include "imageset/nrbf_reader.h"
#include "resources/lzma_alone.h"

namespace velmara_internal {
namespace {

namespace imageset = quillora::imageset;
namespace resources = quillora::resources;

// The container's output as the record reader sees it.
class ContainerStream : public imageset::nrbf::GrowingStream {
 public:
  explicit ContainerStream(resources::LzmaAloneStream& lzma) : lzma_(lzma) {}
  std::size_t Fill(std::size_t end) override {
    lzma_.DecodeTo(end);
    return lzma_.Decoded();
  }

 private:
  resources::LzmaAloneStream& lzma_;
};

std::shared_ptr<const imageset::ImageSet> DecodeStreaming(std::span<const std::byte> container,
                                                          const PayloadDecode& how,
                                                          std::size_t& told) {
  resources::LzmaAloneStream lzma(container);
  ContainerStream source(lzma);
  imageset::StreamingDecodeOptions options;
  options.helperThreads = how.helperThreads;
  if (how.onBitmap) {
    options.onBitmap = [&how, &told](std::string_view key, const imageset::Bitmap& bitmap,
                                     std::size_t index) {
      ++told;
      return how.onBitmap(key, bitmap, index);
    };
  }
  imageset::ImageSet imageSet = imageset::DecodeImageSetStreaming(
      {lzma.Data(), lzma.Size()}, source, imageset::ImageSetDecodeLimits{}, options);
  // The records read to MessageEnd; the container must end there too.
  lzma.Finish();
  return std::make_shared<const imageset::ImageSet>(std::move(imageSet));
}

// The decode in its plain order, whose failures are the reference.
std::shared_ptr<const imageset::ImageSet> DecodeStepByStep(std::span<const std::byte> container) {
  const std::vector<std::byte> records = resources::DecodeLzmaAlone(container);
  return std::make_shared<const imageset::ImageSet>(imageset::DecodeImageSet(records));
}

}  // namespace

std::shared_ptr<const imageset::ImageSet> DecodePayload(std::span<const std::byte> container,
                                                        const PayloadDecode& how) {
  std::size_t told = 0;
  try {
    return DecodeStreaming(container, how, told);
  } catch (const imageset::DecodeCancelled&) {
    throw;
  } catch (const std::exception&) {
    // Fails again with the reference failure. Should it succeed (a resource the streaming
    // decode could not get, such as a thread), its result stands, and the caller hears of
    // the bitmaps it was not told of yet.
    auto imageSet = DecodeStepByStep(container);
    if (how.onBitmap) imageset::AnnounceBitmaps(*imageSet, told, how.onBitmap);
    return imageSet;
  }
}

}  // namespace velmara_internal

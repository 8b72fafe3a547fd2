// The animation description on arbitrary text: ParseAnimationConfig, CheckAnimationConfig
// and the stored text form. A finding is anything but an ImageSetError, or a description
// that does not come back the same through its stored text:
// parse(write(parse(x))) == parse(x), and write is stable on what it wrote; or a reading
// of every problem at once (ReadAnimationConfig) that disagrees with the parse: the same
// description when it parses, and the parse's message as its first problem when not.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/finding.h"
#include "imageset/animation_config.h"
#include "imageset/image_set_error.h"

namespace {

using quillora::fuzz::Finding;

namespace imageset = quillora::imageset;

constexpr std::size_t kMaxImageKeys = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> problems;
  imageset::AnimationConfig partial;
  const std::optional<imageset::AnimationConfig> read =
      imageset::ReadAnimationConfig(text, problems, &partial);
  if (read.has_value() != problems.empty())
    Finding("ReadAnimationConfig's result and problems disagree");
  imageset::AnimationConfig config;
  try {
    config = imageset::ParseAnimationConfig(text);
  } catch (const imageset::ImageSetError& error) {
    if (read.has_value() || problems.front() != error.what()) {
      Finding("ReadAnimationConfig's first problem is not the parse's message");
    }
    return 0;
  }
  if (!read.has_value() || *read != config) Finding("ReadAnimationConfig read another description");

  const std::string written = imageset::WriteAnimationConfigText(config);
  try {
    const imageset::AnimationConfig reread = imageset::ParseAnimationConfig(written);
    if (reread != config) Finding("parse(write(parse(x))) differs from parse(x)");
    if (imageset::WriteAnimationConfigText(reread) != written) {
      Finding("write(parse(write(c))) differs from write(c)");
    }
  } catch (const imageset::ImageSetError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    Finding("the stored text form of a parsed description does not parse");
  }

  // The frame rules, against image keys "1.png" .. "n.png" for as many frames as it has.
  std::vector<std::string> imageKeys;
  for (std::size_t i = 1; i <= config.Frames.size() && i <= kMaxImageKeys; ++i) {
    imageKeys.push_back(std::to_string(i) + ".png");
  }
  try {
    imageset::CheckAnimationConfig(config, imageKeys);
  } catch (const imageset::ImageSetError&) {
  }
  return 0;
}

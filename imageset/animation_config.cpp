#include "imageset/animation_config.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "imageset/image_set_error.h"

namespace quillora::imageset {
namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw ImageSetError(VELMARA_STATUS_DESCRIPTION_INVALID, where + what);
}

std::int64_t ReadInteger(const Json& object, const char* key, const std::string& where,
                         std::int64_t min = kMinDescriptionValue,
                         std::int64_t max = kMaxDescriptionValue) {
  const auto member = object.find(key);
  if (member == object.end()) Fail(where, std::string("member \"") + key + "\" is missing");
  if (!member->is_number_integer()) {
    Fail(where, std::string("member \"") + key + "\" is " + member->type_name() +
                    ", expected an integer");
  }
  // The parser keeps every non-negative integer as unsigned, so both bounds are checked in
  // either representation.
  bool fits = false;
  if (member->is_number_unsigned()) {
    const std::uint64_t value = member->get<std::uint64_t>();
    fits = value <= static_cast<std::uint64_t>(max) &&
           (min <= 0 || value >= static_cast<std::uint64_t>(min));
  } else {
    const std::int64_t value = member->get<std::int64_t>();
    fits = value >= min && value <= max;
  }
  if (!fits) {
    Fail(where, std::string("member \"") + key + "\" is " + member->dump() + ", expected " +
                    std::to_string(min) + " to " + std::to_string(max));
  }
  return member->get<std::int64_t>();
}

void RefuseUnknownMembers(const Json& object, std::span<const char* const> known,
                          const std::string& where) {
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) == known.end()) {
      Fail(where, "unknown member \"" + key + "\"");
    }
  }
}

FrameSpec ReadFrame(const Json& element, std::size_t index) {
  const std::string where = "Frames[" + std::to_string(index) + "]: ";
  if (!element.is_object()) Fail(where, std::string("is ") + element.type_name() + ", expected an object");
  static constexpr std::array<const char*, 5> kFrameMembers = {"Frame", "Image", "X", "Y", "Delay"};
  RefuseUnknownMembers(element, kFrameMembers, where);

  FrameSpec frame;
  frame.Frame = ReadInteger(element, "Frame", where);
  const auto image = element.find("Image");
  if (image == element.end()) Fail(where, "member \"Image\" is missing");
  if (!image->is_string()) Fail(where, std::string("member \"Image\" is ") + image->type_name() + ", expected a string");
  frame.Image = image->get<std::string>();
  frame.X = ReadInteger(element, "X", where);
  frame.Y = ReadInteger(element, "Y", where);
  frame.Delay = ReadInteger(element, "Delay", where, 0, kMaxDelay);
  return frame;
}

void AppendMember(std::string& text, int depth, std::string_view key, const std::string& value,
                  bool last) {
  text.append(static_cast<std::size_t>(depth) * 2, ' ');
  text += '"';
  text += key;
  text += "\": ";
  text += value;
  text += last ? "\r\n" : ",\r\n";
}

}  // namespace

AnimationConfig ParseAnimationConfig(std::string_view text) {
  if (text.size() > kMaxDescriptionBytes) {
    Fail("", "the description has " + std::to_string(text.size()) + " bytes, more than the " +
                 std::to_string(kMaxDescriptionBytes) + " allowed");
  }
  Json document;
  try {
    document = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& error) {  // syntax errors, and numbers out of range
    Fail("", std::string("not valid JSON: ") + error.what());
  }
  if (!document.is_object()) Fail("", std::string("the document is ") + document.type_name() + ", expected an object");
  static constexpr std::array<const char*, 6> kTopMembers = {
      "MaxSize_H", "MaxSize_W", "Repeat_Offset_X", "Repeat_Offset_Y", "Layer", "Frames"};
  RefuseUnknownMembers(document, kTopMembers, "");

  AnimationConfig config;
  config.MaxSize_H = ReadInteger(document, "MaxSize_H", "", 1, kMaxCanvasSize);
  config.MaxSize_W = ReadInteger(document, "MaxSize_W", "", 1, kMaxCanvasSize);
  config.Repeat_Offset_X = ReadInteger(document, "Repeat_Offset_X", "");
  config.Repeat_Offset_Y = ReadInteger(document, "Repeat_Offset_Y", "");
  config.Layer = ReadInteger(document, "Layer", "");

  const auto frames = document.find("Frames");
  if (frames == document.end()) Fail("", "member \"Frames\" is missing");
  if (!frames->is_array()) Fail("", std::string("member \"Frames\" is ") + frames->type_name() + ", expected an array");
  if (frames->empty()) Fail("", "Frames is empty, expected at least one frame");
  if (frames->size() > kMaxFrames) {
    Fail("", "Frames has " + std::to_string(frames->size()) + " elements, at most " +
                 std::to_string(kMaxFrames) + " are allowed");
  }
  config.Frames.reserve(frames->size());
  for (std::size_t index = 0; index < frames->size(); ++index) {
    config.Frames.push_back(ReadFrame((*frames)[index], index));
  }
  return config;
}

void CheckAnimationConfig(const AnimationConfig& config, std::span<const std::string> imageKeys) {
  if (config.MaxSize_W <= 0 || config.MaxSize_H <= 0) {
    Fail("", "MaxSize_W x MaxSize_H is " + std::to_string(config.MaxSize_W) + " x " +
                 std::to_string(config.MaxSize_H) + ", expected a positive size");
  }
  if (config.Frames.empty()) Fail("", "Frames is empty, expected at least one frame");

  std::set<std::string, std::less<>> named;
  for (std::size_t index = 0; index < config.Frames.size(); ++index) {
    const FrameSpec& frame = config.Frames[index];
    const std::string where = "Frames[" + std::to_string(index) + "]: ";
    const auto expectedNumber = static_cast<std::int64_t>(index) + 1;
    if (frame.Frame != expectedNumber) {
      Fail(where, "Frame " + std::to_string(frame.Frame) + ", expected " +
                      std::to_string(expectedNumber) + " (frames count from 1 without gaps)");
    }
    const std::string expectedImage = std::to_string(frame.Frame) + ".png";
    if (frame.Image != expectedImage) {
      Fail(where, "Image \"" + frame.Image + "\", expected \"" + expectedImage + "\"");
    }
    named.insert(frame.Image);
    if (std::find(imageKeys.begin(), imageKeys.end(), frame.Image) == imageKeys.end()) {
      Fail(where, "Image \"" + frame.Image + "\" names no frame image");
    }
  }
  for (const std::string& key : imageKeys) {
    if (!named.contains(key)) Fail("", "frame image \"" + key + "\" is named by no frame");
  }
}

std::string WriteAnimationConfigText(const AnimationConfig& config) {
  auto number = [](std::int64_t value) { return std::to_string(value); };
  std::string text = "{\r\n";
  AppendMember(text, 1, "MaxSize_H", number(config.MaxSize_H), false);
  AppendMember(text, 1, "MaxSize_W", number(config.MaxSize_W), false);
  AppendMember(text, 1, "Repeat_Offset_X", number(config.Repeat_Offset_X), false);
  AppendMember(text, 1, "Repeat_Offset_Y", number(config.Repeat_Offset_Y), false);
  AppendMember(text, 1, "Layer", number(config.Layer), false);
  text += "  \"Frames\": [\r\n";
  for (std::size_t index = 0; index < config.Frames.size(); ++index) {
    const FrameSpec& frame = config.Frames[index];
    text += "    {\r\n";
    AppendMember(text, 3, "Frame", number(frame.Frame), false);
    AppendMember(text, 3, "Image", Json(frame.Image).dump(), false);
    AppendMember(text, 3, "X", number(frame.X), false);
    AppendMember(text, 3, "Y", number(frame.Y), false);
    AppendMember(text, 3, "Delay", number(frame.Delay), true);
    text += index + 1 < config.Frames.size() ? "    },\r\n" : "    }\r\n";
  }
  text += "  ]\r\n}";
  return text;
}

}  // namespace quillora::imageset

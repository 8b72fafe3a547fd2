/*
 * Turns JSON text into a checked config in a fixed order: size of the text, syntax, top level,
 * then the frames one by one. Control runs from ParseAnimationConfig through ParseFrame down to
 * Integer and Member. The first broken rule throws through Fail, so a caller never receives a
 * partly filled config. The helpers share no state; the place to name in a message is handed down
 * as an argument.
 */
#include "host/animation_config.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>

#include "host/plugin_error.h"

namespace quillora::host {

namespace {

using Json = nlohmann::json;

// Because it never returns, code after a failed check can assume the check held, as Member does
// when it dereferences its iterator. A whole message reads: config: Frames[2]: "Delay" is -5,
// expected 0 to 3600000.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw PluginError("config: " + where + ": " + what);
}

std::string TypeOf(const Json& value) {
  switch (value.type()) {
    // The library stores a parsed 5 as unsigned and -5 as signed; both get the same wording.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "an integer";
    case Json::value_t::number_float:
      return "a fractional number";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::null:
      return "null";
    default:
      return value.type_name();
  }
}

// Refuses members other than the known ones, naming the first stranger.
template <std::size_t N>
void CheckMembers(const Json& object, const std::array<std::string_view, N>& known,
                  const std::string& where) {
  // Finds only surplus members; an absent one is reported later by Member. The library's default
  // object type sorts its keys, so with strangers "b" and "a" the message names "a", whatever
  // their order in the text.
  for (const auto& [key, value] : object.items()) {
    bool isKnown = false;
    for (std::string_view name : known) {
      isKnown = isKnown || key == name;
    }
    if (!isKnown) {
      Fail(where, "unknown member \"" + key + "\"");
    }
  }
}

const Json& Member(const Json& object, std::string_view key, const std::string& where) {
  const auto it = object.find(key);
  if (it == object.end()) {
    Fail(where, "member \"" + std::string(key) + "\" is missing");
  }
  // The result points into the parsed tree and is valid only while that tree lives.
  return *it;
}

// Both bounds are inclusive, and the defaults let every signed 64-bit value through.
std::int64_t Integer(const Json& object, std::string_view key, const std::string& where,
                     std::int64_t min = std::numeric_limits<std::int64_t>::min(),
                     std::int64_t max = std::numeric_limits<std::int64_t>::max()) {
  const Json& value = Member(object, key, where);
  const std::string name = "\"" + std::string(key) + "\"";
  // Accepts signed and unsigned storage alike, but not 1.0, which the parser keeps as a float.
  if (!value.is_number_integer()) {
    Fail(where, name + " must be an integer, found " + TypeOf(value));
  }
  // Must precede the conversion below: 9223372036854775808 is stored as unsigned and would convert
  // to a negative number, which a member without bounds would then accept.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    Fail(where, name + " is " + value.dump() + ", beyond 64-bit range");
  }
  const auto number = value.get<std::int64_t>();
  if (number < min || number > max) {
    Fail(where, name + " is " + std::to_string(number) + ", expected " + std::to_string(min) +
                    " to " + std::to_string(max));
  }
  return number;
}

FrameSpec ParseFrame(const Json& element, const std::string& where,
                     const AnimationConfigLimits& limits) {
  if (!element.is_object()) {
    Fail(where, "must be an object, found " + TypeOf(element));
  }
  CheckMembers(element, std::array<std::string_view, 5>{"Frame", "Image", "X", "Y", "Delay"},
               where);
  FrameSpec frame;
  frame.Frame = Integer(element, "Frame", where);
  const Json& image = Member(element, "Image", where);
  // Tested before the conversion, which would otherwise throw the library's own exception instead
  // of PluginError.
  if (!image.is_string()) {
    Fail(where, "\"Image\" must be a string, found " + TypeOf(image));
  }
  frame.Image = image.get<std::string>();
  frame.X = Integer(element, "X", where);
  frame.Y = Integer(element, "Y", where);
  // Delay alone is bounded here; Frame, X and Y may be negative or very large.
  frame.Delay = Integer(element, "Delay", where, 0, limits.maxDelay);
  return frame;
}

}  // namespace

std::int64_t AnimationConfig::TotalDuration() const noexcept {
  // Under the default limits a parsed config adds up to at most 10,000 x 3,600,000 =
  // 36,000,000,000, too much for 32 bits but far within 64. No frames gives 0.
  std::int64_t total = 0;
  for (const FrameSpec& frame : Frames) {
    total += frame.Delay;
  }
  return total;
}

AnimationConfig ParseAnimationConfig(std::string_view text, const AnimationConfigLimits& limits) {
  // Comes before parsing so that the limit also bounds the parser's work; a text of exactly the
  // limit passes.
  if (text.size() > limits.maxTextBytes) {
    Fail("text", std::to_string(text.size()) + " bytes, more than the limit of " +
                     std::to_string(limits.maxTextBytes));
  }
  Json root;
  try {
    root = Json::parse(text);
  } catch (const Json::exception& error) {
    // Translates the library's exception, so malformed text, empty text included, reaches the
    // caller as PluginError.
    Fail("text", std::string("not valid JSON: ") + error.what());
  }
  const std::string top = "top level";
  if (!root.is_object()) {
    Fail(top, "must be an object, found " + TypeOf(root));
  }
  CheckMembers(root,
               std::array<std::string_view, 6>{"MaxSize_H", "MaxSize_W", "Repeat_Offset_X",
                                               "Repeat_Offset_Y", "Layer", "Frames"},
               top);

  AnimationConfig config;
  config.MaxSize_H = Integer(root, "MaxSize_H", top, 1, limits.maxSize);
  config.MaxSize_W = Integer(root, "MaxSize_W", top, 1, limits.maxSize);
  config.Repeat_Offset_X = Integer(root, "Repeat_Offset_X", top);
  config.Repeat_Offset_Y = Integer(root, "Repeat_Offset_Y", top);
  config.Layer = Integer(root, "Layer", top);

  const Json& frames = Member(root, "Frames", top);
  if (!frames.is_array()) {
    Fail(top, "\"Frames\" must be an array, found " + TypeOf(frames));
  }
  if (frames.empty()) {
    Fail(top, "\"Frames\" is empty");
  }
  if (frames.size() > limits.maxFrames) {
    Fail(top, "\"Frames\" has " + std::to_string(frames.size()) +
                  " elements, more than the limit of " + std::to_string(limits.maxFrames));
  }
  // The count has passed the maxFrames check by now, which bounds this allocation.
  config.Frames.reserve(frames.size());
  // Array order is kept as it stands; the "Frame" number is stored but does not sort anything.
  // Indexes in messages start at 0.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    config.Frames.push_back(
        ParseFrame(frames[i], "Frames[" + std::to_string(i) + "]", limits));
  }
  return config;
}

}  // namespace quillora::host

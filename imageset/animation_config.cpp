/*
 * Turns the JSON description of an animation into an AnimationConfig, checks it against the frame
 * images and writes it back as text. Reading and checking are separate steps: ReadAnimationConfig
 * judges the JSON's form and value ranges, while FindAnimationConfigProblems judges whether frames
 * and images agree. Both append to a list supplied by the caller, so one pass can report many
 * problems. ParseAnimationConfig and CheckAnimationConfig wrap them for callers that want an
 * exception, and throw with the first problem only.
 */
#include "imageset/animation_config.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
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

// Where a frame's problem is: its element of Frames, counted from 1 like the Frame numbers.
std::string FrameWhere(std::size_t index) {
  return "frame " + std::to_string(index + 1) + " of Frames: ";
}

// Reads on past a problem, so that one reading reports all of them.
struct Problems {
  // A reference to the caller's list, which must outlive this object; it also lets Add be const
  // and still append.
  std::vector<std::string>& list;
  void Add(const std::string& where, const std::string& what) const {
    list.push_back(where + what);
  }
};

// Returns the member's value, or 0 after adding a problem. As 0 can also be a real value, only the
// problem list tells the two apart. The bounds are inclusive, and max must not be negative because
// it is converted to unsigned below.
std::int64_t ReadInteger(const Json& object, const char* key, const std::string& where,
                         const Problems& problems, std::int64_t min = kMinDescriptionValue,
                         std::int64_t max = kMaxDescriptionValue) {
  const auto member = object.find(key);
  if (member == object.end()) {
    problems.Add(where, std::string("member \"") + key + "\" is missing");
    return 0;
  }
  // A number written with a fraction or exponent is a floating-point value to the parser, so 5.0
  // is refused even though it is whole.
  if (!member->is_number_integer()) {
    problems.Add(where, std::string("member \"") + key + "\" is " + member->type_name() +
                            ", expected an integer");
    return 0;
  }
  // The parser keeps every non-negative integer as unsigned, so both bounds are checked in
  // either representation.
  bool fits = false;
  // Comparing as unsigned keeps 9223372036854775808, one more than a signed 64-bit integer holds,
  // from turning negative and slipping under max. A negative number takes the other branch: a
  // Delay of -3 fails against its min of 0. What passes fits the signed type returned at the end.
  if (member->is_number_unsigned()) {
    const std::uint64_t value = member->get<std::uint64_t>();
    fits = value <= static_cast<std::uint64_t>(max) &&
           (min <= 0 || value >= static_cast<std::uint64_t>(min));
  } else {
    const std::int64_t value = member->get<std::int64_t>();
    fits = value >= min && value <= max;
  }
  if (!fits) {
    problems.Add(where, std::string("member \"") + key + "\" is " + member->dump() + ", expected " +
                            std::to_string(min) + " to " + std::to_string(max));
    return 0;
  }
  return member->get<std::int64_t>();
}

void RefuseUnknownMembers(const Json& object, std::span<const char* const> known,
                          const std::string& where, const Problems& problems) {
  for (const auto& [key, value] : object.items()) {
    // The key is a std::string, so this compares characters and not pointers. The match is exact,
    // and "delay" is reported as unknown where "Delay" is expected.
    if (std::find(known.begin(), known.end(), key) == known.end()) {
      problems.Add(where, "unknown member \"" + key + "\"");
    }
  }
}

FrameSpec ReadFrame(const Json& element, std::size_t index, const Problems& problems) {
  const std::string where = FrameWhere(index);
  FrameSpec frame;
  if (!element.is_object()) {
    problems.Add(where, std::string("is ") + element.type_name() + ", expected an object");
    // A default frame is still returned, so that the caller can go on and later frames keep their
    // positions.
    return frame;
  }
  static constexpr std::array<const char*, 5> kFrameMembers = {"Frame", "Image", "X", "Y", "Delay"};
  RefuseUnknownMembers(element, kFrameMembers, where, problems);

  frame.Frame = ReadInteger(element, "Frame", where, problems);
  const auto image = element.find("Image");
  if (image == element.end()) {
    problems.Add(where, "member \"Image\" is missing");
  } else if (!image->is_string()) {
    problems.Add(where,
                 std::string("member \"Image\" is ") + image->type_name() + ", expected a string");
  } else {
    frame.Image = image->get<std::string>();
  }
  frame.X = ReadInteger(element, "X", where, problems);
  frame.Y = ReadInteger(element, "Y", where, problems);
  // Unlike the coordinates, which use the general range, a delay has bounds of its own: 0 is
  // allowed, negative values are not.
  frame.Delay = ReadInteger(element, "Delay", where, problems, 0, kMaxDelay);
  return frame;
}

// Writes one line of an object. The value must already be JSON text, with quotes and escapes in
// place, and the key is written as it stands. The last member takes no comma, which JSON does not
// permit there.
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

std::optional<AnimationConfig> ReadAnimationConfig(std::string_view text,
                                                   std::vector<std::string>& problemList,
                                                   AnimationConfig* partial) {
  const Problems problems{problemList};
  // The list may already hold problems from earlier checks. Remembering its length lets the end of
  // this function judge this description alone.
  const std::size_t before = problemList.size();
  // Tested before parsing, so that an oversized text costs no parsing time or memory.
  if (text.size() > kMaxDescriptionBytes) {
    problems.Add("", "the description is larger than the " + std::to_string(kMaxDescriptionBytes) +
                         " bytes allowed");
    return std::nullopt;
  }
  Json document;
  try {
    document = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& error) {  // syntax errors, and numbers out of range
    problems.Add("", std::string("not valid JSON: ") + error.what());
    return std::nullopt;
  }
  if (!document.is_object()) {
    problems.Add("",
                 std::string("the document is ") + document.type_name() + ", expected an object");
    return std::nullopt;
  }
  static constexpr std::array<const char*, 6> kTopMembers = {
      "MaxSize_H", "MaxSize_W", "Repeat_Offset_X", "Repeat_Offset_Y", "Layer", "Frames"};
  RefuseUnknownMembers(document, kTopMembers, "", problems);

  AnimationConfig config;
  config.MaxSize_H = ReadInteger(document, "MaxSize_H", "", problems, 1, kMaxCanvasSize);
  config.MaxSize_W = ReadInteger(document, "MaxSize_W", "", problems, 1, kMaxCanvasSize);
  config.Repeat_Offset_X = ReadInteger(document, "Repeat_Offset_X", "", problems);
  config.Repeat_Offset_Y = ReadInteger(document, "Repeat_Offset_Y", "", problems);
  config.Layer = ReadInteger(document, "Layer", "", problems);

  const auto frames = document.find("Frames");
  if (frames == document.end()) {
    problems.Add("", "member \"Frames\" is missing");
  } else if (!frames->is_array()) {
    problems.Add(
        "", std::string("member \"Frames\" is ") + frames->type_name() + ", expected an array");
  } else if (frames->empty()) {
    problems.Add("", "Frames is empty, expected at least one frame");
  } else if (frames->size() > kMaxFrames) {
    // With too many elements none is read, which also bounds the number of problems that frames
    // can add.
    problems.Add("", "Frames has " + std::to_string(frames->size()) + " elements, at most " +
                         std::to_string(kMaxFrames) + " are allowed");
  } else {
    config.Frames.reserve(frames->size());
    for (std::size_t index = 0; index < frames->size(); ++index) {
      config.Frames.push_back(ReadFrame((*frames)[index], index, problems));
    }
  }
  // Handed over even when there are problems, with 0 or defaults where a value could not be read.
  // The earlier returns, for text that is too large, not JSON or not an object, leave partial
  // untouched.
  if (partial != nullptr) *partial = config;
  if (problemList.size() != before) return std::nullopt;
  return config;
}

AnimationConfig ParseAnimationConfig(std::string_view text) {
  std::vector<std::string> problems;
  std::optional<AnimationConfig> config = ReadAnimationConfig(text, problems);
  // front() is valid here because ReadAnimationConfig adds at least one problem before it returns
  // nullopt.
  if (!config) Fail("", problems.front());
  return std::move(*config);
}

// Accepts any config, not just one that ReadAnimationConfig passed, so it tests the size and the
// empty list again. With no problems found, N frames are numbered 1 to N and the images are
// exactly "1.png" to "N.png".
void FindAnimationConfigProblems(const AnimationConfig& config,
                                 std::span<const std::string> imageKeys,
                                 std::vector<std::string>& problemList) {
  const Problems problems{problemList};
  if (config.MaxSize_W <= 0 || config.MaxSize_H <= 0) {
    problems.Add("", "MaxSize_W x MaxSize_H is " + std::to_string(config.MaxSize_W) + " x " +
                         std::to_string(config.MaxSize_H) + ", expected a positive size");
  }
  if (config.Frames.empty()) problems.Add("", "Frames is empty, expected at least one frame");

  std::set<std::string, std::less<>> named;
  for (std::size_t index = 0; index < config.Frames.size(); ++index) {
    const FrameSpec& frame = config.Frames[index];
    const std::string where = FrameWhere(index);
    const auto expectedNumber = static_cast<std::int64_t>(index) + 1;
    if (frame.Frame != expectedNumber) {
      problems.Add(where, "Frame " + std::to_string(frame.Frame) + ", expected " +
                              std::to_string(expectedNumber) +
                              " (frames count from 1 without gaps)");
    }
    // Built from the frame's own number and not from its position, so one slip is not reported
    // twice: a second element with Frame 3 and Image "3.png" gets a problem for its number but
    // none for its name.
    const std::string expectedImage = std::to_string(frame.Frame) + ".png";
    if (frame.Image != expectedImage) {
      problems.Add(where, "Image \"" + frame.Image + "\", expected \"" + expectedImage + "\"");
    }
    // Recorded even when the name is wrong, so that an image counts as used if any frame names it.
    named.insert(frame.Image);
    if (std::find(imageKeys.begin(), imageKeys.end(), frame.Image) == imageKeys.end()) {
      problems.Add(where, "Image \"" + frame.Image + "\" names no frame image");
    }
  }
  // The reverse check finds leftover images. With three well-numbered frames and the images
  // "1.png", "2.png" and "4.png", frame 3 is reported above for naming no image, and "4.png" here
  // for being named by no frame.
  for (const std::string& key : imageKeys) {
    if (!named.contains(key)) problems.Add("", "frame image \"" + key + "\" is named by no frame");
  }
}

void CheckAnimationConfig(const AnimationConfig& config, std::span<const std::string> imageKeys) {
  std::vector<std::string> problems;
  FindAnimationConfigProblems(config, imageKeys, problems);
  if (!problems.empty()) Fail("", problems.front());
}

// Writes one fixed layout: members in a set order, two spaces per level, CRLF line ends and no
// line break after the last brace. Equal configs therefore give equal bytes. Nothing is checked
// here, so a config without frames is written too, though ReadAnimationConfig would refuse the
// result.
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
    // dump adds the quotes and escapes characters such as a backslash. It throws the JSON
    // library's own exception, not ImageSetError, if the name is not valid UTF-8.
    AppendMember(text, 3, "Image", Json(frame.Image).dump(), false);
    AppendMember(text, 3, "X", number(frame.X), false);
    AppendMember(text, 3, "Y", number(frame.Y), false);
    AppendMember(text, 3, "Delay", number(frame.Delay), true);
    // Adding to index, and not subtracting from size, keeps the test clear of unsigned wrap-round.
    // The last frame closes without a comma.
    text += index + 1 < config.Frames.size() ? "    },\r\n" : "    }\r\n";
  }
  text += "  ]\r\n}";
  return text;
}

}  // namespace quillora::imageset

// The built plug-in loaded the way a host loads it, and the damaged fixture plug-ins.

#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <algorithm>
#if !defined(_WIN32)
#include <dlfcn.h>
#include <sys/wait.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/plugin/test_plugin_loader.h"
#include "tests/velmara_status.h"
#include "velmara/velmara.hpp"

namespace quillora::tests {
namespace {

namespace fs = std::filesystem;

// Loads plug-ins and calls their GetName and GetImages, then checks what comes back through
// Velmara. A successful GetImages writes a handle into the caller's slot; wrapping it in
// Velmara::ImageSet hands over the duty to free it, and the entries and bitmaps are read through
// that wrapper. Expected values come from the asset folder, from a second PNG decoder and from
// literals in the tests. Slots start at the sentinel below, so a test can tell a slot that was
// written from one left alone. Tests of the loader itself run a helper program in a new process.
constexpr intptr_t kSentinel = 0x5EED5EED;

// Binary mode keeps line ends as stored, and nothing is trimmed, so a comparison with this text is
// exact to the last byte. A file that cannot be opened reads as an empty string, which then fails
// against any text that is not empty.
std::string ReadText(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

fs::path AssetsDir() { return fs::path(QUILLORA_SOURCE_DIR) / "assets" / "Brindleway_16"; }

// Tests take this count first and compare later counts with it, not with zero, so handles that are
// already alive do not disturb them.
std::size_t LiveHandles() { return Velmara::LiveHandleCount(); }

// Everything a host can read from an image set, compared by value.
void ExpectEqualImageSets(const Velmara::ImageSet& left, const Velmara::ImageSet& right) {
  // The ASSERTs guard the indexing that follows: with unequal sizes or kinds the later reads would
  // not line up. A failed one leaves this helper only, and the calling test carries on.
  ASSERT_EQ(left.Size(), right.Size());
  for (std::size_t entry = 0; entry < left.Size(); ++entry) {
    ASSERT_EQ(left.Key(entry), right.Key(entry));
    ASSERT_EQ(left.KindAt(entry), right.KindAt(entry));
    if (left.KindAt(entry) == Velmara::Kind::kString) {
      EXPECT_EQ(left.String(entry), right.String(entry));
      continue;
    }
    const Velmara::Bitmaps a = left.BitmapsAt(entry);
    const Velmara::Bitmaps b = right.BitmapsAt(entry);
    ASSERT_EQ(a.Size(), b.Size());
    for (std::size_t at = 0; at < a.Size(); ++at) {
      const Velmara::Bitmap x = a.At(at);
      const Velmara::Bitmap y = b.At(at);
      EXPECT_EQ(x.key, y.key);
      EXPECT_EQ(x.width, y.width);
      EXPECT_EQ(x.height, y.height);
      // Compared as a whole and reported by key, so a mismatch prints the bitmap's name and not
      // hundreds of thousands of bytes.
      EXPECT_TRUE(std::ranges::equal(x.rgba, y.rgba)) << x.key;
      EXPECT_TRUE(std::ranges::equal(x.png, y.png)) << x.key;
    }
  }
}

// The plug-in is loaded once for the suite and shared by its tests, so a test must free what it
// takes and must not unload it.
class BuiltPlugin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { plugin_ = std::make_unique<TestPlugin>(BuiltPluginPath()); }
  // Reset here unloads the plug-in at the end of the suite instead of leaving it to the
  // destruction of statics at exit.
  static void TearDownTestSuite() { plugin_.reset(); }

  // Returns a fresh image set that frees its handle when it goes out of scope. The checks are
  // EXPECT because gtest's ASSERT macros need a function returning void; after a failed call the
  // slot is still wrapped.
  static Velmara::ImageSet Images() {
    intptr_t slot = kSentinel;
    EXPECT_EQ(plugin_->GetImages()(&slot), 1) << Velmara_LastError();
    EXPECT_NE(slot, kSentinel);
    return Velmara::ImageSet(slot);
  }

  static std::unique_ptr<TestPlugin> plugin_;
};
std::unique_ptr<TestPlugin> BuiltPlugin::plugin_;

TEST_F(BuiltPlugin, GetNameGivesANewBufferEveryCall) {
  // Both buffers are held at once on purpose. Were the first freed before the second call, the
  // allocator could give the same address again and the pointers would prove nothing.
  char* first = plugin_->GetName()();
  char* second = plugin_->GetName()();
  ASSERT_NE(first, nullptr) << Velmara_LastError();
  ASSERT_NE(second, nullptr) << Velmara_LastError();
  EXPECT_NE(first, second);
  EXPECT_STREQ(first, "Brindleway_16");
  EXPECT_STREQ(second, "Brindleway_16");
  // name.txt is compared untrimmed, so a newline at its end would fail here.
  EXPECT_EQ(std::string(first), ReadText(AssetsDir() / "name.txt"));
  ReleaseName(first);        // the platform's own allocator (free, CoTaskMemFree)
  Velmara_FreeName(second);  // or Velmara's, for hosts that cannot reach it
}

// Follows the live handle count through the whole life of two sets: before + 2 with both open,
// still + 2 after the first is reset while a view of it remains, + 1 once that view is gone, and
// back to before after the second reset.
TEST_F(BuiltPlugin, GetImagesGivesDistinctEqualImageSets) {
  const std::size_t before = LiveHandles();
  intptr_t firstSlot = kSentinel;
  intptr_t secondSlot = kSentinel;
  ASSERT_EQ(plugin_->GetImages()(&firstSlot), 1) << Velmara_LastError();
  ASSERT_EQ(plugin_->GetImages()(&secondSlot), 1) << Velmara_LastError();
  EXPECT_NE(firstSlot, kSentinel);
  EXPECT_NE(firstSlot, secondSlot);
  EXPECT_EQ(LiveHandles(), before + 2);

  Velmara::ImageSet first(firstSlot);
  Velmara::ImageSet second(secondSlot);
  ExpectEqualImageSets(first, second);
  // An owned copy, since it is compared after the views in the inner block have ended.
  std::vector<uint8_t> pixels;
  {
    // Distinct objects: no bitmap's pixels are shared between the two.
    const auto a = first.FindBitmaps("bitmaps")->At(0);
    const auto b = second.FindBitmaps("bitmaps")->At(0);
    EXPECT_NE(a.rgba.data(), b.rgba.data());
    EXPECT_NE(a.png.data(), b.png.data());
    pixels.assign(b.rgba.begin(), b.rgba.end());

    // A view keeps its image set alive after the set itself is let go.
    first.Reset();
    // The first set has let go, but a still holds its handle, so the count has not dropped and a's
    // pixels can be read on the next line.
    EXPECT_EQ(LiveHandles(), before + 2);
    EXPECT_TRUE(std::ranges::equal(a.rgba, pixels));
  }
  // Freeing one leaves the other whole.
  EXPECT_EQ(LiveHandles(), before + 1);
  EXPECT_TRUE(std::ranges::equal(second.FindBitmaps("bitmaps")->At(0).rgba, pixels));
  EXPECT_EQ(second.FindString("version"), ReadText(AssetsDir() / "version.txt"));
  second.Reset();
  EXPECT_EQ(LiveHandles(), before);
}

TEST_F(BuiltPlugin, NullSlotIsAFailureNotACrash) {
  // Clears what an earlier call may have left, so that the message checked next can only come from
  // this one.
  ClearLastError();
  EXPECT_TRUE(
      FailedWith(plugin_->GetImages()(nullptr), VELMARA_STATUS_INVALID_ARGUMENT, "images is NULL"));
}

TEST_F(BuiltPlugin, EntriesInStoredOrder) {
  const Velmara::ImageSet images = Images();
  ASSERT_TRUE(images.HasObject());
  ASSERT_EQ(images.Size(), 3u);
  EXPECT_EQ(images.Key(0), "version");
  EXPECT_EQ(images.Key(1), "config");
  EXPECT_EQ(images.Key(2), "bitmaps");
  EXPECT_EQ(images.KindAt(0), Velmara::Kind::kString);
  EXPECT_EQ(images.KindAt(1), Velmara::Kind::kString);
  EXPECT_EQ(images.KindAt(2), Velmara::Kind::kBitmaps);

  EXPECT_EQ(images.String(0), ReadText(AssetsDir() / "version.txt"));
  const auto config = nlohmann::ordered_json::parse(images.String(1));
  EXPECT_EQ(config.at("Frames").size(), 14u);

  // Each is a near miss of a real key: other case, a missing last letter, nothing at all, and a
  // trailing space. Find must match the whole key exactly.
  for (const char* absent : {"Version", "bitmap", "", "version "}) {
    EXPECT_FALSE(images.Find(absent).has_value()) << absent;
  }
  // Asking for the wrong kind throws, as does an index at the size: entry 2 holds bitmaps, entry 0
  // a string, and with 3 entries the last valid index is 2.
  EXPECT_THROW((void)images.String(2), Velmara::Error);
  EXPECT_THROW((void)images.BitmapsAt(0), Velmara::Error);
  EXPECT_THROW((void)images.Key(3), Velmara::Error);
}

TEST_F(BuiltPlugin, BitmapsMatchTheAssetFrames) {
  const Velmara::ImageSet images = Images();
  const Velmara::Bitmaps bitmaps = *images.FindBitmaps("bitmaps");
  std::vector<std::string> expectedKeys;
  for (int frame = 1; frame <= 14; ++frame) expectedKeys.push_back(std::to_string(frame) + ".png");
  // Byte order, not frame order: '.' sorts before '0', so "1.png" comes first, then "10.png" to
  // "14.png", and only then "2.png".
  std::ranges::sort(expectedKeys);  // ordinal: "1.png", "10.png", ..., "9.png"
  ASSERT_EQ(bitmaps.Size(), expectedKeys.size());

  for (std::size_t at = 0; at < bitmaps.Size(); ++at) {
    const Velmara::Bitmap bitmap = bitmaps.At(at);
    SCOPED_TRACE(expectedKeys[at]);
    EXPECT_EQ(bitmap.key, expectedKeys[at]);
    EXPECT_EQ(bitmap.width, 300u);
    EXPECT_EQ(bitmap.height, 300u);
    // 300 x 300 pixels of 4 bytes are 360,000 bytes. It must hold before the comparison with the
    // second decoder's buffer, which takes its length from this one.
    ASSERT_EQ(bitmap.rgba.size(), 300u * 300u * 4u);

    // An independent decode of the asset file gives the same pixels.
    const std::string file = ReadText(AssetsDir() / "frames" / expectedKeys[at]);
    int width = 0, height = 0, channels = 0;
    // The last argument, 4, asks stb_image for RGBA whatever channels the file has, so both
    // buffers have the same layout.
    stbi_uc* decoded =
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()),
                              static_cast<int>(file.size()), &width, &height, &channels, 4);
    ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 300);
    EXPECT_TRUE(std::equal(bitmap.rgba.begin(), bitmap.rgba.end(), decoded));
    stbi_image_free(decoded);

    // With transparency: some pixels are see-through, some opaque.
    bool transparent = false, opaque = false;
    // Alpha is the fourth byte of each pixel, so the walk starts at 3 and steps by 4: 3, 7, 11 and
    // so on.
    for (std::size_t pixel = 3; pixel < bitmap.rgba.size(); pixel += 4) {
      transparent |= bitmap.rgba[pixel] == 0;
      opaque |= bitmap.rgba[pixel] == 255;
    }
    EXPECT_TRUE(transparent);
    EXPECT_TRUE(opaque);
    // The stored PNG is a PNG.
    ASSERT_GE(bitmap.png.size(), 8u);
    // The eight bytes of the PNG signature. The size check above keeps the comparison from reading
    // past a shorter buffer.
    EXPECT_EQ(std::memcmp(bitmap.png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
  }
}

TEST_F(BuiltPlugin, RepeatedFramesAreEqualButSeparateObjects) {
  const Velmara::ImageSet images = Images();
  const Velmara::Bitmaps bitmaps = *images.FindBitmaps("bitmaps");
  // Only the first element spells out std::pair; it fixes the list's type, and the braces after it
  // convert to that.
  for (const auto& [repeat, original] :
       {std::pair{"7.png", "5.png"}, {"13.png", "11.png"}, {"14.png", "12.png"}}) {
    SCOPED_TRACE(repeat);
    const auto a = bitmaps.Find(repeat);
    const auto b = bitmaps.Find(original);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(std::ranges::equal(a->rgba, b->rgba));
    EXPECT_TRUE(std::ranges::equal(a->png, b->png));
    // Equal bytes at different addresses: a repeated frame has its own pixels and its own PNG, not
    // a reference to the earlier frame's.
    EXPECT_NE(a->rgba.data(), b->rgba.data());
    EXPECT_NE(a->png.data(), b->png.data());
  }
}

TEST_F(BuiltPlugin, BitmapLookupIsExact) {
  const Velmara::ImageSet images = Images();
  const Velmara::Bitmaps bitmaps = *images.FindBitmaps("bitmaps");
  EXPECT_TRUE(bitmaps.Find("1.png").has_value());
  EXPECT_TRUE(bitmaps.Find("14.png").has_value());
  // Names a lenient lookup might accept: zero-padded, upper case, without extension, with a
  // trailing space; then the numbers just outside 1 to 14, and the empty key.
  for (const char* absent : {"05.png", "1.PNG", "1", "1.png ", "15.png", "0.png", ""}) {
    EXPECT_FALSE(bitmaps.Find(absent).has_value()) << absent;
  }
}

TEST_F(BuiltPlugin, SuccessOverwritesTheSlot) {
  // The slot is output only. Whatever it held, 0 and -1 included, must not be read as a handle or
  // stop the call from writing. Each new handle is freed before the next round.
  for (const intptr_t before : {intptr_t{0}, intptr_t{-1}, kSentinel}) {
    intptr_t slot = before;
    ASSERT_EQ(plugin_->GetImages()(&slot), 1) << Velmara_LastError();
    EXPECT_NE(slot, before);
    EXPECT_EQ(Velmara_HandleFree(slot), VELMARA_OK) << Velmara_LastError();
  }
}

#if !defined(_WIN32)  // Windows: tests/windows/check_plugin_folder.py
// Loads a plug-in in a new process (try_load) so that nothing is loaded beforehand.
struct LoadResult {
  // The exit status, 0 to 255, or -1 when the process could not be started or did not exit
  // normally.
  int status;
  std::string output;
};
// The path is quoted for the shell, but options is appended as it stands, so it must bring its own
// leading space, as " --call" does. Standard error joins the pipe, so the output holds error
// messages as well.
LoadResult TryLoad(const fs::path& plugin, const std::string& options = "") {
  const std::string command =
      std::string(QUILLORA_TRY_LOAD) + " '" + plugin.string() + "'" + options + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // Called after the reads reach end of file, it waits for the command and returns a wait status,
  // which has to be unpacked before it can be compared with an exit code.
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Gives each test an empty folder named after it, so that what lies beside the copied plug-in is
// exactly what the test put there.
class PluginLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(QUILLORA_BINARY_DIR) / "tests" / "plugin" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clears what an interrupted run left behind; copy_file fails when its target already exists.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(PluginLoading, FindsVelmaraBesideItself) {
  const LoadResult inPlace = TryLoad(BuiltPluginPath());
  EXPECT_EQ(inPlace.status, 0) << inPlace.output;
  // Moved together to another folder, they still find each other.
  const std::string soname = "libVelmara.so." + std::to_string(VELMARA_ABI_MAJOR);
  const fs::path velmara = fs::path(QUILLORA_PLUGIN_DIR) / soname;
  fs::copy_file(BuiltPluginPath(), dir_ / "Brindleway_16.so");
  fs::copy_file(velmara, dir_ / soname);
  const LoadResult moved = TryLoad(dir_ / "Brindleway_16.so");
  EXPECT_EQ(moved.status, 0) << moved.output;
}

// Beside a Velmara of another ABI major under the name it looks for, the plug-in refuses
// every call before touching its resources, and says which versions met.
TEST_F(PluginLoading, AnotherAbiMajorIsRefusedNamingBothVersions) {
  fs::copy_file(BuiltPluginPath(), dir_ / "Brindleway_16.so");
  fs::copy_file(QUILLORA_FAKE_VELMARA, dir_ / fs::path(QUILLORA_FAKE_VELMARA).filename());
  const LoadResult result = TryLoad(dir_ / "Brindleway_16.so", " --call");
  // Status 0 although both calls are refused: the mismatch shows up when the plug-in is called,
  // not when it is loaded.
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string refusal =
      "failed, status " + std::to_string(VELMARA_STATUS_INCOMPATIBLE_VERSION) +
      ": Velmara 2.0.0.0 (ABI " + std::to_string(VELMARA_ABI_MAJOR + 1) +
      ".0) cannot serve this plug-in, built against Velmara " VELMARA_VERSION " (ABI " +
      std::to_string(VELMARA_ABI_MAJOR) + "." + std::to_string(VELMARA_ABI_MINOR) + ")";
  EXPECT_NE(result.output.find("GetName: " + refusal), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("GetImages: " + refusal), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("reached"), std::string::npos) << result.output;
}

TEST_F(PluginLoading, MissingVelmaraFailsWithTheLoadersMessage) {
  // Only the plug-in is copied, so the load itself must fail, with status 1 and the missing
  // library's name in the output.
  fs::copy_file(BuiltPluginPath(), dir_ / "Brindleway_16.so");
  const LoadResult alone = TryLoad(dir_ / "Brindleway_16.so");
  EXPECT_EQ(alone.status, 1) << alone.output;
  const std::string soname = "libVelmara.so." + std::to_string(VELMARA_ABI_MAJOR);
  EXPECT_NE(alone.output.find(soname), std::string::npos) << alone.output;
}
#endif

// Each damaged plug-in: which call fails and with what.
struct DamagedCase {
  const char* fixture;
  int32_t imagesStatus;
  const char* imagesMessage;  // part of GetImages' message
  const char* nameMessage;    // part of GetName's message (RESOURCE_MISSING), or nullptr when
                              // GetName works
};

class DamagedPlugin : public ::testing::TestWithParam<DamagedCase> {};

// Makes the failing call twice: the second must give the same message as the first, so a failure
// leaves nothing behind that changes the next. Each time the slot keeps the sentinel, and at the
// end no handle has been leaked.
TEST_P(DamagedPlugin, EveryCallFailsCleanly) {
  const DamagedCase& damaged = GetParam();
  TestPlugin plugin(FixturePluginPath(damaged.fixture));
  const std::size_t before = LiveHandles();
  std::vector<std::string> messages;
  for (int call = 0; call < 2; ++call) {
    ClearLastError();
    intptr_t slot = kSentinel;
    EXPECT_TRUE(FailedWith(plugin.GetImages()(&slot), damaged.imagesStatus, damaged.imagesMessage));
    EXPECT_EQ(slot, kSentinel);
    const std::string message = Velmara_LastError();
    // Whatever the damage, the message must also name the resource it was found in.
    EXPECT_NE(message.find("DllTemplate.Images.lzma"), std::string::npos) << message;
    messages.push_back(message);
  }
  EXPECT_EQ(messages[0], messages[1]);
  EXPECT_EQ(LiveHandles(), before);

  ClearLastError();
  char* name = plugin.GetName()();
  if (damaged.nameMessage == nullptr) {
    ASSERT_NE(name, nullptr) << Velmara_LastError();
    EXPECT_STREQ(name, "Brindleway_16");
    Velmara_FreeName(name);
  } else {
    // GetName returns a pointer and no status, so null is turned into VELMARA_FAILED, the form of
    // result that FailedWith checks together with the last error.
    EXPECT_TRUE(FailedWith(name == nullptr ? VELMARA_FAILED : VELMARA_OK,
                           VELMARA_STATUS_RESOURCE_MISSING, damaged.nameMessage));
  }
}

// The lambda makes the fixture's name the end of the test's name, so it must be unique and hold
// only letters, digits and underscores. EmptyArea alone expects GetName to fail too, as it lacks
// both resources.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, DamagedPlugin,
    ::testing::Values(DamagedCase{"TruncatedPayload", VELMARA_STATUS_CONTAINER_DAMAGED,
                                  "ends after", nullptr},
                      DamagedCase{"BadProperties", VELMARA_STATUS_CONTAINER_DAMAGED,
                                  "properties byte 225", nullptr},
                      DamagedCase{"FlippedByte", VELMARA_STATUS_CONTAINER_DAMAGED,
                                  "LZMA data is inconsistent", nullptr},
                      DamagedCase{"UnknownType", VELMARA_STATUS_TYPE_NOT_ALLOWED,
                                  "System.Drawing.Pixmap", nullptr},
                      DamagedCase{"EmptyArea", VELMARA_STATUS_RESOURCE_MISSING,
                                  "resource \"DllTemplate.Images.lzma\" not found in the plug-in",
                                  "resource \"DllTemplate.Images.name\" not found in the plug-in"}),
    [](const auto& info) { return std::string(info.param.fixture); });

// An animation released at another version text works with the same Velmara: the text
// reaches the host unchanged, and Velmara's own versions are what they were.
TEST(OtherVersionPlugin, WorksWithTheSameVelmara) {
  TestPlugin plugin(FixturePluginPath("OtherVersion"));
  char* name = plugin.GetName()();
  ASSERT_NE(name, nullptr) << Velmara_LastError();
  EXPECT_STREQ(name, "Fixture_OtherVersion");
  Velmara_FreeName(name);
  intptr_t slot = kSentinel;
  ASSERT_EQ(plugin.GetImages()(&slot), 1) << Velmara_LastError();
  const Velmara::ImageSet images(slot);
  EXPECT_EQ(images.FindString(VELMARA_KEY_VERSION), "2.3.0.7");
  EXPECT_EQ(images.Animation().frameCount, 14u);
  EXPECT_STREQ(Velmara_Version(), VELMARA_VERSION);
  EXPECT_TRUE(Velmara::AbiIsCompatible());
}

// A description that breaks a rule: the image set decodes, its description fails with
// DESCRIPTION_INVALID naming the member and the frame, the same on every call.
TEST(DescriptionPlugin, ABrokenRuleIsDescriptionInvalid) {
  TestPlugin plugin(FixturePluginPath("Borderline_delay_past_an_hour"));
  intptr_t slot = kSentinel;
  ASSERT_EQ(plugin.GetImages()(&slot), 1) << Velmara_LastError();
  const Velmara::ImageSet images(slot);
  for (int call = 0; call < 2; ++call) {
    VelmaraAnimation animation{};
    // size is filled in before the call and the rest is zero, so a frameCount still 0 afterwards
    // shows that the failed call wrote no count.
    animation.size = sizeof animation;
    EXPECT_TRUE(FailedWith(
        Velmara_ImageSetAnimation(images.Handle(), &animation), VELMARA_STATUS_DESCRIPTION_INVALID,
        "frame 1 of Frames: member \"Delay\" is 3600001, expected 0 to 3600000"));
    EXPECT_EQ(animation.frameCount, 0u);
    VelmaraFrameSpec frame{};
    frame.size = sizeof frame;
    // The call counts frames from 0 and the message from 1, so index 0 is reported as frame 1.
    EXPECT_TRUE(FailedWith(Velmara_ImageSetFrame(images.Handle(), 0, &frame),
                           VELMARA_STATUS_DESCRIPTION_INVALID, "frame 1 of Frames"));
  }
  EXPECT_EQ(images.FindBitmaps(VELMARA_KEY_BITMAPS)->Size(), 14u);  // the rest reads as ever
}

// A handle lives in Velmara: it outlives the thread that made it and the unloading of the
// plug-in whose GetImages made it (a plug-in file no other test here loads).
TEST(HandleLifetime, OutlivesItsThreadAndItsPlugin) {
  const fs::path path = FixturePluginPath("OtherVersion");
  intptr_t slot = kSentinel;
  {
    TestPlugin plugin(path);
    // join comes in the same statement, so the thread has ended and its write to slot is visible
    // before the plug-in is unloaded and the slot read.
    std::thread([&] { EXPECT_EQ(plugin.GetImages()(&slot), 1) << Velmara_LastError(); }).join();
  }
#if !defined(_WIN32)
  // RTLD_NOLOAD loads nothing and returns null when the file is not already loaded. Without this
  // check, the reads below could succeed merely because the plug-in was still in memory.
  EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
#endif
  ASSERT_NE(slot, kSentinel);
  const Velmara::ImageSet images(slot);
  EXPECT_EQ(images.FindString(VELMARA_KEY_VERSION), "2.3.0.7");
  const Velmara::Bitmap first = images.FindBitmaps(VELMARA_KEY_BITMAPS)->At(0);
  EXPECT_EQ(first.rgba.size(), 300u * 300u * 4u);
  // Byte 3 is the alpha of the first pixel.
  EXPECT_EQ(first.rgba[3], 0);  // a corner: fully transparent
  EXPECT_EQ(images.Animation().totalDelay, 2070);
}

TEST(DamagedPlugin, MissingNameResourceFailsOnlyGetName) {
  TestPlugin plugin(FixturePluginPath("NoNameResource"));
  ClearLastError();
  EXPECT_TRUE(FailedWith(plugin.GetName()() == nullptr ? VELMARA_FAILED : VELMARA_OK,
                         VELMARA_STATUS_RESOURCE_MISSING,
                         "resource \"DllTemplate.Images.name\" not found in the plug-in"));
  // The two calls depend on separate resources: with the name missing, GetImages must still
  // succeed and give a handle that can be freed.
  intptr_t slot = kSentinel;
  ASSERT_EQ(plugin.GetImages()(&slot), 1) << Velmara_LastError();
  EXPECT_EQ(Velmara_HandleFree(slot), VELMARA_OK);
}

}  // namespace
}  // namespace quillora::tests

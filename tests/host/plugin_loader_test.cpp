// The plug-in loader against real files: the built plug-in, the damaged plug-ins of
// tests/plugin, stand-in libraries built beside this test, and files that are no library.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>

#include "host/plugin.h"
#include "host/plugin_error.h"
#include "tests/host/fixture_plugin.h"
#include "tests/velmara_status.h"
#include "velmara/velmara.h"
#include "velmara/velmara.hpp"

namespace quillora::host {
namespace {

namespace fs = std::filesystem;

const fs::path kGoodPlugin = QUILLORA_GOOD_PLUGIN;

// The project's version text, which the plug-in's image set carries.
std::string VersionText() {
  // Binary mode matters because the text is compared byte for byte with the string stored in the
  // image set, line ends included.
  std::ifstream stream(fs::path(QUILLORA_SOURCE_DIR) / "assets" / "Brindleway_16" / "version.txt",
                       std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The tests take this count first and compare against it later, so handles that were already alive
// do not disturb them.
size_t LiveHandles() {
  size_t count = 0;
  EXPECT_EQ(Velmara_LiveHandleCount(&count), VELMARA_OK);
  return count;
}

// What a PluginError carried. The defaults are what FailureOf returns when nothing was thrown.
struct Failure {
  int32_t status = -1;
  std::string message;
};

// Runs body, which must throw PluginError, and returns its status and message.
template <typename Body>
Failure FailureOf(Body&& body) {
  try {
    std::forward<Body>(body)();
  } catch (const PluginError& error) {
    return {error.Status(), error.what()};
  }
  // ADD_FAILURE records the failure and carries on, which a function with a return value needs;
  // FAIL would return without one. An exception of another type passes through to GoogleTest.
  ADD_FAILURE() << "no PluginError thrown";
  return {};
}

// For refusals where the text alone matters and the status is not checked.
template <typename Body>
std::string ErrorOf(Body&& body) {
  return FailureOf(std::forward<Body>(body)).message;
}

// Gives each test an empty directory of its own. It is cleared before the test rather than after
// it, so leftovers of an earlier run cannot influence the result.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // For a parameterised test the name contains a slash, as in
    // "RefusedWithAMessageNamingTheFile/missing_so", so each case gets a nested directory and
    // create_directories has to make both levels.
    dir_ = fs::path(QUILLORA_BINARY_DIR) / "tests" / "host" / "scratch" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  fs::path Write(const std::string& name, const std::string& bytes) const {
    const fs::path path = dir_ / name;
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path dir_;
};

// ---- Files that are not plug-ins ---------------------------------------------------

enum class Make { kNothing, kDirectory, kFile };

// A path that must be refused: what to create there and a piece of the complaint. The name serves
// as the file name too.
struct NotAPluginCase {
  const char* name;
  Make make;
  std::string contents;  // of the file, for Make::kFile
  const char* expected;  // part of the message besides the file name

  friend void PrintTo(const NotAPluginCase& testCase, std::ostream* out) { *out << testCase.name; }
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one ScratchDir has.
class NotAPlugin : public ScratchDir, public ::testing::WithParamInterface<NotAPluginCase> {};

TEST_P(NotAPlugin, RefusedWithAMessageNamingTheFile) {
  const NotAPluginCase& testCase = GetParam();
  fs::path path = dir_ / testCase.name;
  // Make::kNothing falls through both branches and leaves the path without a file.
  if (testCase.make == Make::kDirectory) {
    fs::create_directories(path);
  } else if (testCase.make == Make::kFile) {
    path = Write(testCase.name, testCase.contents);
  }
  const std::string message = ErrorOf([&] { Plugin plugin(path); });
  EXPECT_NE(message.find("cannot load plug-in \"" + path.string() + "\""), std::string::npos)
      << message;
  EXPECT_NE(message.find(testCase.expected), std::string::npos) << message;
}

// The first two cases are refused for what the path is, the others for what the file contains. The
// text file is longer than an ELF header so that it gets past the length check and fails on its
// first bytes instead. The last file has a proper ELF start but stops after 7 bytes. Its literal
// is split after \x7f because the E that follows is a hexadecimal digit and would become part of
// the escape.
INSTANTIATE_TEST_SUITE_P(
    Files, NotAPlugin,
    ::testing::Values(NotAPluginCase{"missing.so", Make::kNothing, "", "no such file"},
                      NotAPluginCase{"a_directory.so", Make::kDirectory, "", "not a regular file"},
                      NotAPluginCase{"empty.so", Make::kFile, "", "file too short"},
                      NotAPluginCase{
                          "text.so", Make::kFile,
                          "A text file, not a shared library, and longer than the 64 bytes "
                          "of an ELF header.\n",
                          "invalid ELF header"},
                      NotAPluginCase{"elf_header_only.so", Make::kFile,
                                     std::string("\x7f"
                                                 "ELF\x02\x01\x01",
                                                 7),
                                     "file too short"}),
    [](const auto& info) {
      std::string name = info.param.name;
      // GoogleTest allows only letters, digits and underscores in these names, so "missing.so"
      // becomes "missing_so".
      for (char& c : name) {
        c = (c == '.') ? '_' : c;
      }
      return name;
    });

// A name without a directory is the file in the working directory, not a library that
// the loader would search for on its path.
TEST_F(ScratchDir, BareFileNameIsNotSearchedOnTheLibraryPath) {
  // The working directory belongs to the whole process, so it is put back before any check.
  // ErrorOf catches the expected PluginError, which lets the restoring line run. The C library's
  // name is used because the system loader would find it if it were given the bare name.
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);
  const std::string message = ErrorOf([] { Plugin plugin("libc.so.6"); });
  fs::current_path(previous);
  EXPECT_NE(message.find("cannot load plug-in \"libc.so.6\": no such file"), std::string::npos)
      << message;
}

// A library that loads but lacks an export, with the name of the export the message must mention.
struct MissingExportCase {
  const char* name;
  const char* path;
  const char* missingExport;

  friend void PrintTo(const MissingExportCase& testCase, std::ostream* out) {
    *out << testCase.name;
  }
};

class MissingExport : public ::testing::TestWithParam<MissingExportCase> {};

TEST_P(MissingExport, RefusedNamingTheFileAndTheExport) {
  const MissingExportCase& testCase = GetParam();
  const std::string message = ErrorOf([&] { Plugin plugin(testCase.path); });
  EXPECT_NE(message.find(std::string("plug-in \"") + testCase.path + "\" has no export \"" +
                         testCase.missingExport + "\""),
            std::string::npos)
      << message;
}

// The library with neither export is reported for GetName, which fixes the order of the lookups:
// GetName first, then GetImages. NameOnly passes the first lookup and fails on the second.
INSTANTIATE_TEST_SUITE_P(
    Libraries, MissingExport,
    ::testing::Values(MissingExportCase{"NeitherExport", QUILLORA_HOST_FIXTURE_NO_EXPORTS,
                                        "GetName"},
                      MissingExportCase{"NameOnly", QUILLORA_HOST_FIXTURE_NAME_ONLY, "GetImages"},
                      // A real shared library of the system is no plug-in either.
                      MissingExportCase{"Velmara", QUILLORA_VELMARA_LIBRARY, "GetName"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The built plug-in ------------------------------------------------------------

TEST(GoodPlugin, NameIsANewCopyOnEveryCall) {
  const Plugin plugin(kGoodPlugin);
  EXPECT_EQ(plugin.Path(), kGoodPlugin);
  EXPECT_EQ(plugin.Name(), "Brindleway_16");
  // The second call would show a name that the first one had used up or changed.
  EXPECT_EQ(plugin.Name(), "Brindleway_16");
}

TEST(GoodPlugin, ImagesHandleIsFreedByItsOwner) {
  const size_t before = LiveHandles();
  {
    const Plugin plugin(kGoodPlugin);
    // Each call makes an image set with a handle of its own, so the live count rises by two.
    Velmara::ImageSet first = plugin.Images();
    Velmara::ImageSet second = plugin.Images();
    EXPECT_NE(first.Handle(), second.Handle());
    EXPECT_EQ(LiveHandles(), before + 2);

    EXPECT_EQ(first.FindString(VELMARA_KEY_VERSION), VersionText());
    const Velmara::Bitmaps bitmaps = *first.FindBitmaps(VELMARA_KEY_BITMAPS);
    EXPECT_EQ(bitmaps.Size(), 14u);
    ASSERT_TRUE(bitmaps.Find("14.png"));
    EXPECT_EQ(bitmaps.Find("14.png")->width, 300u);
    EXPECT_FALSE(bitmaps.Find("15.png"));
    EXPECT_NE(first.FindString(VELMARA_KEY_CONFIG)->find("\"Frames\""), std::string::npos);

    // Moving hands the handle over; the moved-from object frees nothing.
    Velmara::ImageSet moved = std::move(first);
    // An image set without a handle converts to false. The count stays the same because the move
    // neither makes nor frees a handle.
    EXPECT_FALSE(first);
    EXPECT_EQ(LiveHandles(), before + 2);

    // Freeing one leaves the other readable.
    second.Reset();
    EXPECT_EQ(LiveHandles(), before + 1);
    EXPECT_EQ(moved.FindBitmaps(VELMARA_KEY_BITMAPS)->Size(), 14u);
  }
  // Leaving the block frees the one handle still alive, held by moved: second was reset and first
  // is empty. The plug-in was declared first, so it is unloaded after the image sets are gone.
  EXPECT_EQ(LiveHandles(), before);
}

TEST(GoodPlugin, ReadingAFreedHandleFailsAsNotLive) {
  const Plugin plugin(kGoodPlugin);
  Velmara::ImageSet images = plugin.Images();
  // Reset leaves the object without its handle, so the raw value is copied first to have something
  // stale to pass in.
  const intptr_t value = images.Handle();
  images.Reset();
  size_t count = 0;
  EXPECT_TRUE(tests::FailedWith(Velmara_ImageSetEntryCount(value, &count),
                                VELMARA_STATUS_NOT_A_LIVE_HANDLE, "was already freed"));
}

// The handle and everything read through it live in Velmara: they outlive the plug-in's
// unloading.
TEST(GoodPlugin, AnImageSetOutlivesItsPlugin) {
  // Declared outside the block so that both are still there after the plug-in has been destroyed.
  std::optional<Velmara::ImageSet> images;
  std::optional<Velmara::Bitmap> bitmap;
  {
    const Plugin plugin(kGoodPlugin);
    images = plugin.Images();
    bitmap = images->FindBitmaps(VELMARA_KEY_BITMAPS)->At(0);
  }  // dlclose
  EXPECT_EQ(images->Animation().frameCount, 14u);
  // 300 x 300 pixels of four bytes are 360,000 bytes, and reading them here touches memory after
  // the unloading.
  EXPECT_EQ(bitmap->rgba.size(), 300u * 300u * 4u);
  EXPECT_EQ(bitmap->rgba[3], 0);  // a corner pixel, fully transparent
}

// ---- Failures carry Velmara's last error -------------------------------------------

TEST(FailingPlugin, NameFailureCarriesTheMessageThePluginLeft) {
  const Plugin plugin(QUILLORA_HOST_FIXTURE_FAILING);
  const Failure failure = FailureOf([&] { static_cast<void>(plugin.Name()); });
  // The status is the one the fixture passed to Velmara_SetLastError, so it travels through the
  // exception unchanged. This works because the plug-in and the host use the same Velmara and with
  // it the same last error.
  EXPECT_EQ(failure.status, VELMARA_STATUS_RESOURCE_MISSING);
  EXPECT_EQ(failure.message, std::string("plug-in \"") + QUILLORA_HOST_FIXTURE_FAILING +
                                 "\": GetName failed: " + kFixtureNameError);
}

TEST(FailingPlugin, ImagesFailureCarriesVelmarasMessage) {
  // What Velmara says about these bytes, asked directly.
  intptr_t unused = 0;
  // The same name and bytes that the fixture's GetImages passes on, so both calls must fail with
  // the same words. Taking the text from Velmara keeps this test independent of its exact wording.
  ASSERT_EQ(Velmara_GetImageSet(kFixturePayloadName, kFixtureGarbagePayload,
                                sizeof kFixtureGarbagePayload, &unused),
            VELMARA_FAILED);
  // Copied into a string at once, because the calls that follow can replace the last error.
  const std::string velmaraMessage = Velmara_LastError();
  ASSERT_FALSE(velmaraMessage.empty());

  const size_t before = LiveHandles();
  const Plugin plugin(QUILLORA_HOST_FIXTURE_FAILING);
  const Failure failure = FailureOf([&] { static_cast<void>(plugin.Images()); });
  EXPECT_EQ(failure.status, VELMARA_STATUS_CONTAINER_DAMAGED);
  EXPECT_EQ(failure.message, std::string("plug-in \"") + QUILLORA_HOST_FIXTURE_FAILING +
                                 "\": GetImages failed: " + velmaraMessage);
  // A failed GetImages must not leave a handle behind.
  EXPECT_EQ(LiveHandles(), before);
}

TEST(FailingPlugin, AnOlderMessageIsNotPassedOffAsTheReason) {
  const Plugin plugin(QUILLORA_HOST_FIXTURE_SILENT);
  // Every lambda has its own type, so both are wrapped in std::function to share one list.
  for (const auto& call : {std::function<void()>([&] { static_cast<void>(plugin.Name()); }),
                           std::function<void()>([&] { static_cast<void>(plugin.Images()); })}) {
    // Plants a stale message before each call, since the first round may have replaced it. The
    // silent fixture sets none, so a host that simply read the last error would report this one.
    Velmara_SetLastError(VELMARA_STATUS_CANCELLED, "an older failure");
    const Failure failure = FailureOf(call);
    EXPECT_EQ(failure.status, VELMARA_STATUS_OK);
    EXPECT_NE(failure.message.find("failed: no reason given"), std::string::npos)
        << failure.message;
    EXPECT_EQ(failure.message.find("older"), std::string::npos) << failure.message;
  }
}

// The damaged plug-ins made by tests/plugin: the real entry points over broken
// resources. Each failing call must report Velmara's reason, which names the resource.
struct DamagedCase {
  // A damaged plug-in and the outcome of each of its two calls, which can fail independently. When
  // imagesFailure is nullptr, imagesStatus is not looked at.
  const char* name;
  const char* path;
  const char* nameFailure;  // part of the GetName message (RESOURCE_MISSING), nullptr when
                            // it succeeds
  int32_t imagesStatus;
  const char* imagesFailure;  // part of the GetImages message, nullptr when it succeeds

  friend void PrintTo(const DamagedCase& testCase, std::ostream* out) { *out << testCase.name; }
};

class HostDamagedPlugin : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(HostDamagedPlugin, FailsWithVelmarasReason) {
  const DamagedCase& testCase = GetParam();
  const size_t before = LiveHandles();
  // Construction must succeed despite the damage: the exports are present, and the resources are
  // only found wanting when they are called.
  const Plugin plugin(testCase.path);
  const std::string prefix = std::string("plug-in \"") + testCase.path + "\": ";
  if (testCase.nameFailure == nullptr) {
    EXPECT_EQ(plugin.Name(), "Brindleway_16");
  } else {
    const Failure failure = FailureOf([&] { static_cast<void>(plugin.Name()); });
    EXPECT_EQ(failure.status, VELMARA_STATUS_RESOURCE_MISSING);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // without scanning the rest of the message.
    EXPECT_EQ(failure.message.rfind(prefix + "GetName failed: ", 0), 0u) << failure.message;
    EXPECT_NE(failure.message.find(testCase.nameFailure), std::string::npos) << failure.message;
  }
  if (testCase.imagesFailure == nullptr) {
    EXPECT_EQ(plugin.Images().FindBitmaps(VELMARA_KEY_BITMAPS)->Size(), 14u);
  } else {
    const Failure failure = FailureOf([&] { static_cast<void>(plugin.Images()); });
    EXPECT_EQ(failure.status, testCase.imagesStatus);
    const std::string& message = failure.message;
    EXPECT_EQ(message.rfind(prefix + "GetImages failed: ", 0), 0u) << message;
    EXPECT_NE(message.find(testCase.imagesFailure), std::string::npos) << message;
    // The fallback text would mean that Velmara's explanation was lost on the way.
    EXPECT_EQ(message.find("no reason given"), std::string::npos) << message;
  }
  EXPECT_EQ(LiveHandles(), before);
}

constexpr char kNameMissing[] = "resource \"DllTemplate.Images.name\" not found in the plug-in";
constexpr char kPayloadMissing[] = "resource \"DllTemplate.Images.lzma\" not found in the plug-in";
// For resources that are present but broken inside: the message has to name the resource, while
// the rest of its wording is left open.
constexpr char kPayload[] = "DllTemplate.Images.lzma";

// The first four cases keep their name resource, so Name succeeds and only Images fails. EmptyArea
// lacks both resources and fails twice. NoNameResource is the reverse of the first four: Name
// fails, yet the images can still be read in full.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, HostDamagedPlugin,
    ::testing::Values(DamagedCase{"TruncatedPayload", QUILLORA_DAMAGED_TruncatedPayload, nullptr,
                                  VELMARA_STATUS_CONTAINER_DAMAGED, kPayload},
                      DamagedCase{"BadProperties", QUILLORA_DAMAGED_BadProperties, nullptr,
                                  VELMARA_STATUS_CONTAINER_DAMAGED, kPayload},
                      DamagedCase{"FlippedByte", QUILLORA_DAMAGED_FlippedByte, nullptr,
                                  VELMARA_STATUS_CONTAINER_DAMAGED, kPayload},
                      DamagedCase{"UnknownType", QUILLORA_DAMAGED_UnknownType, nullptr,
                                  VELMARA_STATUS_TYPE_NOT_ALLOWED, kPayload},
                      DamagedCase{"EmptyArea", QUILLORA_DAMAGED_EmptyArea, kNameMissing,
                                  VELMARA_STATUS_RESOURCE_MISSING, kPayloadMissing},
                      DamagedCase{"NoNameResource", QUILLORA_DAMAGED_NoNameResource, kNameMissing,
                                  VELMARA_STATUS_OK, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora::host

// Velmara's C ABI on its own: handles, text reading, resource lookup and the failure
// form (status 0, out-parameters untouched, the thread's last error).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "velmara/velmara.hpp"

namespace quillora::tests {
namespace {

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::filesystem::path Packed(const char* file) {
  return std::filesystem::path(QUILLORA_PACKED_RESOURCES_DIR) / file;
}

void* VELMARA_CALL FailingAllocate(std::size_t) { return nullptr; }
void* VELMARA_CALL MallocAllocate(std::size_t size) { return std::malloc(size); }

// The project's one version text, which the library takes from the build.
TEST(VelmaraLibrary, VersionIsTheProjectsVersionText) {
  const std::vector<uint8_t> text =
      ReadBytes(std::filesystem::path(QUILLORA_SOURCE_DIR) / "assets" / "Brindleway_16" /
                "version.txt");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(std::string(Velmara_Version()), std::string(text.begin(), text.end()));
  EXPECT_STREQ(Velmara_Version(), VELMARA_VERSION);
}

TEST(VelmaraLastError, IsPerThreadAndKeptUntilTheNextFailure) {
  Velmara_SetLastError("here");
  std::string seenElsewhere = "unset";
  std::thread([&] {
    seenElsewhere = Velmara_LastError();
    Velmara_SetLastError("there");
  }).join();
  EXPECT_EQ(seenElsewhere, "");
  EXPECT_STREQ(Velmara_LastError(), "here");
  size_t count = 0;
  ASSERT_EQ(Velmara_LiveHandleCount(&count), VELMARA_OK);  // success keeps it
  EXPECT_STREQ(Velmara_LastError(), "here");
  Velmara_SetLastError(nullptr);
  EXPECT_STREQ(Velmara_LastError(), "");
}

TEST(VelmaraHandles, FreedAndUnknownValuesAreErrors) {
  size_t before = 0;
  ASSERT_EQ(Velmara_LiveHandleCount(&before), VELMARA_OK);
  intptr_t handle = 0;
  ASSERT_EQ(Velmara_HandleAllocNull(&handle), VELMARA_OK);
  size_t during = 0;
  ASSERT_EQ(Velmara_LiveHandleCount(&during), VELMARA_OK);
  EXPECT_EQ(during, before + 1);

  ASSERT_EQ(Velmara_HandleFree(handle), VELMARA_OK);
  EXPECT_EQ(Velmara_HandleFree(handle), VELMARA_FAILED);
  EXPECT_NE(std::string(Velmara_LastError()).find("already freed"), std::string::npos)
      << Velmara_LastError();
  int32_t hasObject = 7;
  EXPECT_EQ(Velmara_HandleHasObject(handle, &hasObject), VELMARA_FAILED);
  EXPECT_EQ(hasObject, 7);

  for (const intptr_t unknown : {intptr_t{0}, intptr_t{1}, intptr_t{2}, intptr_t{-1},
                                 intptr_t{12345}, handle + 1, handle ^ 0x100}) {
    Velmara_SetLastError("");
    EXPECT_EQ(Velmara_HandleFree(unknown), VELMARA_FAILED) << unknown;
    EXPECT_NE(std::string(Velmara_LastError()).find("never allocated"), std::string::npos)
        << unknown << ": " << Velmara_LastError();
  }
  size_t after = 0;
  ASSERT_EQ(Velmara_LiveHandleCount(&after), VELMARA_OK);
  EXPECT_EQ(after, before);
}

TEST(VelmaraHandles, ValuesAreNeverReused) {
  std::vector<intptr_t> seen;
  for (int round = 0; round < 100; ++round) {
    intptr_t handle = 0;
    ASSERT_EQ(Velmara_HandleAllocNull(&handle), VELMARA_OK);
    seen.push_back(handle);
    ASSERT_EQ(Velmara_HandleFree(handle), VELMARA_OK);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

TEST(VelmaraHandles, HandleToNoObject) {
  intptr_t handle = 0;
  ASSERT_EQ(Velmara_HandleAllocNull(&handle), VELMARA_OK);
  int32_t hasObject = 7;
  ASSERT_EQ(Velmara_HandleHasObject(handle, &hasObject), VELMARA_OK);
  EXPECT_EQ(hasObject, 0);
  size_t count = 99;
  EXPECT_EQ(Velmara_ImageSetEntryCount(handle, &count), VELMARA_FAILED);
  EXPECT_EQ(count, 99u);
  EXPECT_NE(std::string(Velmara_LastError()).find("refers to no object"), std::string::npos);
  EXPECT_EQ(Velmara_HandleFree(handle), VELMARA_OK);
  EXPECT_EQ(Velmara_HandleAllocNull(nullptr), VELMARA_FAILED);
}

TEST(VelmaraGetImageSet, ReadsThePackedPayload) {
  const std::vector<uint8_t> payload = ReadBytes(Packed("DllTemplate.Images.lzma"));
  const Velmara::Stream stream("DllTemplate.Images.lzma",
                               std::as_bytes(std::span(payload)));
  Velmara::ImageSet images = Velmara::ObjectConverter::GetObject<Velmara::ImageSet>(stream);
  EXPECT_EQ(images.Size(), 3u);
  EXPECT_EQ(images.FindBitmaps("bitmaps")->Size(), 14u);
}

struct StreamFailure {
  const char* name;
  std::vector<uint8_t> bytes;
  bool nullStream;
  const char* message;  // part of the last error
};

class VelmaraGetImageSetFails : public ::testing::TestWithParam<StreamFailure> {};

TEST_P(VelmaraGetImageSetFails, LeavesTheSlotAndSaysWhy) {
  const StreamFailure& failure = GetParam();
  size_t before = 0;
  ASSERT_EQ(Velmara_LiveHandleCount(&before), VELMARA_OK);
  intptr_t slot = 42;
  Velmara_SetLastError("");
  static constexpr uint8_t kNoBytes = 0;  // a stream of no bytes is not the null stream
  const uint8_t* data = failure.bytes.empty() ? &kNoBytes : failure.bytes.data();
  EXPECT_EQ(Velmara_GetImageSet("test.lzma", failure.nullStream ? nullptr : data,
                                failure.bytes.size(), &slot),
            VELMARA_FAILED);
  EXPECT_EQ(slot, 42);
  EXPECT_NE(std::string(Velmara_LastError()).find(failure.message), std::string::npos)
      << Velmara_LastError();
  size_t after = 0;
  ASSERT_EQ(Velmara_LiveHandleCount(&after), VELMARA_OK);
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, VelmaraGetImageSetFails,
    ::testing::Values(
        StreamFailure{"NullStream", {}, true, "resource \"test.lzma\" not found in the plug-in"},
        StreamFailure{"Empty", {}, false, "test.lzma: "},
        StreamFailure{"ShortHeader", {0x5D, 0, 0, 0x80}, false, "test.lzma: "},
        StreamFailure{"HeaderOnly", {0x5D, 0, 0, 0x80, 0, 10, 0, 0, 0, 0, 0, 0, 0}, false,
                      "test.lzma: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VelmaraGetImageSet, NullSlotFails) {
  const std::vector<uint8_t> payload = ReadBytes(Packed("DllTemplate.Images.lzma"));
  EXPECT_EQ(Velmara_GetImageSet("x", payload.data(), payload.size(), nullptr), VELMARA_FAILED);
  EXPECT_NE(std::string(Velmara_LastError()).find("handle slot is NULL"), std::string::npos);
}

struct TextCase {
  const char* name;
  std::string bytes;
  const char* text;     // the result, or nullptr for a failure
  const char* message;  // part of the failure's message
};

class VelmaraGetString : public ::testing::TestWithParam<TextCase> {};

TEST_P(VelmaraGetString, ReadsTheWholeStream) {
  const TextCase& c = GetParam();
  char* text = reinterpret_cast<char*>(&text);  // a value that must survive a failure
  char* const untouched = text;
  size_t length = 77;
  const int32_t status =
      Velmara_GetString("name", reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                        &MallocAllocate, &text, &length);
  if (c.text == nullptr) {
    EXPECT_EQ(status, VELMARA_FAILED);
    EXPECT_EQ(text, untouched);
    EXPECT_EQ(length, 77u);
    EXPECT_NE(std::string(Velmara_LastError()).find(c.message), std::string::npos)
        << Velmara_LastError();
    return;
  }
  ASSERT_EQ(status, VELMARA_OK) << Velmara_LastError();
  EXPECT_STREQ(text, c.text);
  EXPECT_EQ(length, std::strlen(c.text));
  std::free(text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, VelmaraGetString,
    ::testing::Values(
        TextCase{"Ascii", "Brindleway_16", "Brindleway_16", nullptr},
        TextCase{"Empty", "", "", nullptr},
        TextCase{"Utf8", "Br\xC3\xAEndle \xE2\x82\xAC \xF0\x9F\x8E\x9E", "Br\xC3\xAEndle \xE2\x82\xAC \xF0\x9F\x8E\x9E", nullptr},
        TextCase{"ByteOrderMarkDropped", "\xEF\xBB\xBFName", "Name", nullptr},
        TextCase{"NulByte", std::string("ab\0c", 4), nullptr, "NUL byte at byte 2"},
        TextCase{"LoneContinuation", "ab\x80", nullptr, "at byte 2"},
        TextCase{"CutOffSequence", "ab\xE2\x82", nullptr, "cut off"},
        TextCase{"Overlong", "\xC0\xAF", nullptr, "overlong"},
        TextCase{"Surrogate", "\xED\xA0\x80", nullptr, "not a Unicode scalar value"},
        TextCase{"Latin1", "caf\xE9", nullptr, "at byte 3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VelmaraGetStringFailures, NullStreamNullArgumentsAndAllocatorFailure) {
  char* text = nullptr;
  const uint8_t bytes[] = {'a', 'b'};
  EXPECT_EQ(Velmara_GetString("DllTemplate.Images.name", nullptr, 0, &MallocAllocate, &text,
                              nullptr),
            VELMARA_FAILED);
  EXPECT_STREQ(Velmara_LastError(), "resource \"DllTemplate.Images.name\" not found in the plug-in");
  EXPECT_EQ(Velmara_GetString("n", bytes, 2, nullptr, &text, nullptr), VELMARA_FAILED);
  EXPECT_EQ(Velmara_GetString("n", bytes, 2, &MallocAllocate, nullptr, nullptr), VELMARA_FAILED);
  EXPECT_EQ(Velmara_GetString("n", bytes, 2, &FailingAllocate, &text, nullptr), VELMARA_FAILED);
  EXPECT_NE(std::string(Velmara_LastError()).find("allocating 3 bytes"), std::string::npos)
      << Velmara_LastError();
  EXPECT_EQ(text, nullptr);
}

TEST(VelmaraFindResource, ExactNamesInThePackedArea) {
  const std::vector<uint8_t> area = ReadBytes(Packed("resources.bin"));
  const std::vector<uint8_t> payload = ReadBytes(Packed("DllTemplate.Images.lzma"));
  const auto bytes = std::as_bytes(std::span(area));

  const Velmara::Stream found = Velmara::FindResource(bytes, "DllTemplate.Images.lzma");
  ASSERT_FALSE(found.IsNull());
  EXPECT_EQ(found.Data(), area.data() + 4);  // a view into the area, not a copy
  EXPECT_EQ(found.Size(), payload.size());
  EXPECT_EQ(std::memcmp(found.Data(), payload.data(), payload.size()), 0);

  const Velmara::Stream name = Velmara::FindResource(bytes, "DllTemplate.Images.name");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.Data()), name.Size()), "Brindleway_16");
  EXPECT_EQ(name.Data() + name.Size(), area.data() + area.size());

  for (const char* absent : {"DllTemplate.Images.Name", "dlltemplate.images.lzma",
                             "DllTemplate.Images.lzm", "DllTemplate.Images.lzma ", "", "name"}) {
    EXPECT_TRUE(Velmara::FindResource(bytes, absent).IsNull()) << absent;
  }
}

TEST(VelmaraFindResource, DamagedAreaFails) {
  // A count that runs past the end of the area.
  const std::vector<uint8_t> area = {0xFF, 0x00, 0x00, 0x00, 'a', 'b'};
  const uint8_t* data = area.data();
  size_t size = 5;
  EXPECT_EQ(Velmara_FindResource(area.data(), area.size(), "DllTemplate.Images.lzma", 23, &data,
                                 &size),
            VELMARA_FAILED);
  EXPECT_EQ(data, area.data());
  EXPECT_EQ(size, 5u);
  EXPECT_STRNE(Velmara_LastError(), "");
}

}  // namespace
}  // namespace quillora::tests

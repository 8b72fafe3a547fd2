// Velmara's C ABI on its own: versions, limits, status codes, handles, text reading,
// resource lookup, the decode with its callback, the animation description and the
// failure form (result 0, out-parameters untouched, the thread's last status and error).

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

#include "quillora/plugin_abi.h"
#include "tests/velmara_status.h"
#include "velmara/velmara.hpp"

namespace quillora::tests {
namespace {

// A file that cannot be opened gives an empty vector and no error of its own, so a missing payload
// shows up only in the later checks of the test that asked for it.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::filesystem::path Packed(const char* file) {
  return std::filesystem::path(QUILLORA_PACKED_RESOURCES_DIR) / file;
}

// Gives null for any size, so a call that takes it fails at its first allocation.
void* VELMARA_CALL FailingAllocate(std::size_t) { return nullptr; }
// Text allocated through this belongs to the test and is released with std::free.
void* VELMARA_CALL MallocAllocate(std::size_t size) { return std::malloc(size); }

// The release version is the header's; the ABI version is the header's and is
// compatible with itself, not with another major or a later minor.
TEST(VelmaraLibrary, VersionsComeFromTheHeader) {
  EXPECT_STREQ(Velmara_Version(), VELMARA_VERSION);
  EXPECT_STREQ(Velmara_Version(), "1.0.4.0");
  // 99 is a marker: if the call reported success without writing, the comparisons with the
  // header's numbers below would fail.
  uint32_t major = 99;
  uint32_t minor = 99;
  ASSERT_EQ(Velmara_GetAbiVersion(&major, &minor), VELMARA_OK);
  EXPECT_EQ(major, uint32_t{VELMARA_ABI_MAJOR});
  EXPECT_EQ(minor, uint32_t{VELMARA_ABI_MINOR});
  // The second out-parameter is valid here, so the message has to name the one that is missing.
  EXPECT_TRUE(FailedWith(Velmara_GetAbiVersion(nullptr, &minor), VELMARA_STATUS_INVALID_ARGUMENT,
                         "major is NULL"));
  EXPECT_TRUE(Velmara::AbiIsCompatible());
}

TEST(VelmaraLibrary, AbiCompatibilityIsSameMajorAndAtLeastTheMinor) {
  struct Case {
    uint32_t builtMajor, builtMinor, runMajor, runMinor;
    int32_t compatible;
  };
  // Built for 1.2 and run on 1.1 gives 0, because the minor at run time is too old; built for 1.0
  // and run on 1.3 gives 1. A differing major gives 0 in both directions, and the 9 in 1.9 does
  // not make up for a build against 2.0.
  for (const Case& c :
       {Case{1, 0, 1, 0, 1}, Case{1, 0, 1, 3, 1}, Case{1, 2, 1, 2, 1}, Case{1, 2, 1, 1, 0},
        Case{1, 0, 2, 0, 0}, Case{2, 0, 1, 9, 0}, Case{0, 0, 1, 0, 0}}) {
    EXPECT_EQ(Velmara_AbiIsCompatible(c.builtMajor, c.builtMinor, c.runMajor, c.runMinor),
              c.compatible)
        << c.builtMajor << "." << c.builtMinor << " on " << c.runMajor << "." << c.runMinor;
  }
}

TEST(VelmaraLibrary, StatusTextsAreStaticAndDistinct) {
  std::vector<std::string> texts;
  // The walk relies on the status codes being consecutive from OK to INTERNAL: a gap would yield
  // "unknown status" and fail. A code added after INTERNAL would not be visited here, and its text
  // would break the last check of this test, so the upper bound has to move with it.
  for (int32_t status = VELMARA_STATUS_OK; status <= VELMARA_STATUS_INTERNAL; ++status) {
    const char* text = Velmara_StatusText(status);
    ASSERT_NE(text, nullptr);
    EXPECT_STRNE(text, "unknown status") << status;
    // EXPECT_EQ on two char pointers compares addresses, so equal text in two different buffers
    // would not pass.
    EXPECT_EQ(text, Velmara_StatusText(status));  // the same static text every time
    texts.emplace_back(text);
  }
  // Sorting brings equal texts next to each other, so finding no equal neighbours means that no
  // two codes share a text.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end());
  EXPECT_STREQ(Velmara_StatusText(VELMARA_STATUS_CONTAINER_DAMAGED), "container damaged");
  EXPECT_STREQ(Velmara_StatusText(-1), "unknown status");
  EXPECT_STREQ(Velmara_StatusText(VELMARA_STATUS_INTERNAL + 1), "unknown status");
}

// A message longer than the 4,095 bytes kept is cut short at a character's start and says
// so; one that fits is kept whole.
TEST(VelmaraLastError, LongMessagesAreCutAtACharacter) {
  // Exactly the number of bytes kept, the longest message that comes back without the dots.
  const std::string fits(4095, 'a');
  Velmara_SetLastError(VELMARA_STATUS_INTERNAL, fits.c_str());
  EXPECT_EQ(std::string(Velmara_LastError()), fits);
  // Two-byte characters from an odd offset: a cut at byte 4,092 would split one.
  const std::string longer = "x" + [] {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "\xC3\xA9";
    return text;
  }();
  Velmara_SetLastError(VELMARA_STATUS_INTERNAL, longer.c_str());
  const std::string kept = Velmara_LastError();
  // The three dots leave 4,095 - 3 = 4,092 bytes for text. After the "x" the characters start at
  // odd offsets, the last relevant one at 4,091 with its second byte at 4,092. The cut therefore
  // moves back to 4,091, which is the "x" and 2,045 whole characters (1 + 2,045 x 2).
  EXPECT_EQ(kept.size(), 4091u + 3u);
  EXPECT_EQ(kept.substr(0, 4091), longer.substr(0, 4091));
  EXPECT_EQ(kept.substr(4091), "...");
  EXPECT_EQ(Velmara_LastStatus(), VELMARA_STATUS_INTERNAL);
  // The last error outlives the test on this thread, so it is set back to OK before another test
  // runs here.
  Velmara_SetLastError(VELMARA_STATUS_OK, nullptr);
}

TEST(VelmaraLimits, DefaultsHonourTheSizeMember) {
  VelmaraLimits limits{};
  // The caller states the struct's size before the call; the callee judges by it whether the
  // struct is one it can fill.
  limits.size = sizeof limits;
  // The initialiser has already zeroed this member, so without a nonzero value here the check for
  // zero below would prove nothing.
  limits.reserved[0] = 7;
  ASSERT_EQ(Velmara_DefaultLimits(&limits), VELMARA_OK);
  EXPECT_EQ(limits.size, sizeof limits);
  EXPECT_EQ(limits.helperThreads, 0u);
  EXPECT_EQ(limits.memoryBudget, VELMARA_DEFAULT_MEMORY_BUDGET);
  EXPECT_EQ(limits.maxStreamSize, VELMARA_DEFAULT_MAX_STREAM_SIZE);
  EXPECT_EQ(limits.maxExpansion, VELMARA_DEFAULT_MAX_EXPANSION);
  EXPECT_EQ(limits.maxRecords, VELMARA_DEFAULT_MAX_RECORDS);
  EXPECT_EQ(limits.maxEntries, VELMARA_DEFAULT_MAX_ENTRIES);
  EXPECT_EQ(limits.maxBitmaps, VELMARA_DEFAULT_MAX_BITMAPS);
  EXPECT_EQ(limits.maxWidth, VELMARA_DEFAULT_MAX_WIDTH);
  EXPECT_EQ(limits.maxHeight, VELMARA_DEFAULT_MAX_HEIGHT);
  EXPECT_EQ(limits.reserved[0], 0u);  // reserved members are written as zero

  // A size smaller than the first version of the struct is refused; nothing is written.
  VelmaraLimits small{};
  small.size = sizeof small - 4;
  EXPECT_TRUE(FailedWith(Velmara_DefaultLimits(&small), VELMARA_STATUS_INVALID_ARGUMENT,
                         "limits->size is"));
  EXPECT_EQ(small.memoryBudget, 0u);
  EXPECT_TRUE(FailedWith(Velmara_DefaultLimits(nullptr), VELMARA_STATUS_INVALID_ARGUMENT,
                         "limits is NULL"));
}

TEST(VelmaraLastError, IsPerThreadAndKeptUntilTheNextFailure) {
  Velmara_SetLastError(VELMARA_STATUS_CANCELLED, "here");
  // Both start with values that the new thread must not report, so the checks after the join show
  // that they were really read there.
  std::string seenElsewhere = "unset";
  int32_t statusElsewhere = -1;
  // The thread starts with status OK and an empty text although this one holds a failure, and the
  // failure it sets last must not be seen here. Joining at once makes its writes to the two locals
  // visible before they are read.
  std::thread([&] {
    seenElsewhere = Velmara_LastError();
    statusElsewhere = Velmara_LastStatus();
    Velmara_SetLastError(VELMARA_STATUS_INTERNAL, "there");
  }).join();
  EXPECT_EQ(statusElsewhere, VELMARA_STATUS_OK);
  EXPECT_EQ(seenElsewhere, "");
  EXPECT_EQ(Velmara_LastStatus(), VELMARA_STATUS_CANCELLED);
  EXPECT_STREQ(Velmara_LastError(), "here");
  size_t count = 0;
  ASSERT_EQ(Velmara_LiveHandleCount(&count), VELMARA_OK);  // success keeps it
  EXPECT_EQ(Velmara_LastStatus(), VELMARA_STATUS_CANCELLED);
  EXPECT_STREQ(Velmara_LastError(), "here");
  ClearLastError();
  EXPECT_EQ(Velmara_LastStatus(), VELMARA_STATUS_OK);
  EXPECT_STREQ(Velmara_LastError(), "");
}

TEST(VelmaraHandles, FreedAndUnknownValuesAreErrors) {
  size_t before = 0;
  // Counts are compared with this starting value and not with zero, because other handles may be
  // live in the process.
  ASSERT_EQ(Velmara_LiveHandleCount(&before), VELMARA_OK);
  intptr_t handle = 0;
  // A handle to no object still counts as live and has to be freed like any other.
  ASSERT_EQ(Velmara_HandleAllocNull(&handle), VELMARA_OK);
  size_t during = 0;
  ASSERT_EQ(Velmara_LiveHandleCount(&during), VELMARA_OK);
  EXPECT_EQ(during, before + 1);

  ASSERT_EQ(Velmara_HandleFree(handle), VELMARA_OK);
  // A freed value is told apart from one that was never handed out: the message here is "already
  // freed", in the loop below "never allocated".
  EXPECT_TRUE(
      FailedWith(Velmara_HandleFree(handle), VELMARA_STATUS_NOT_A_LIVE_HANDLE, "already freed"));
  // Neither 0 nor 1, so a failed call that wrote an answer would be noticed.
  int32_t hasObject = 7;
  EXPECT_TRUE(FailedWith(Velmara_HandleHasObject(handle, &hasObject),
                         VELMARA_STATUS_NOT_A_LIVE_HANDLE, "already freed"));
  EXPECT_EQ(hasObject, 7);

  // The last two values are derived from the handle just freed: one above it, and the same value
  // with bit 8 flipped. A lookup that ignored the changed bits would take them for the freed
  // handle and answer "already freed".
  for (const intptr_t unknown : {intptr_t{0}, intptr_t{1}, intptr_t{2}, intptr_t{-1},
                                 intptr_t{12345}, handle + 1, handle ^ 0x100}) {
    // Each round expects the same failure, so without this the error left by the round before
    // could satisfy the check.
    ClearLastError();
    EXPECT_TRUE(FailedWith(Velmara_HandleFree(unknown), VELMARA_STATUS_NOT_A_LIVE_HANDLE,
                           "never allocated"))
        << unknown;
  }
  size_t after = 0;
  ASSERT_EQ(Velmara_LiveHandleCount(&after), VELMARA_OK);
  EXPECT_EQ(after, before);
}

TEST(VelmaraHandles, ValuesAreNeverReused) {
  // Each handle is freed before the next is made, which is when a table that recycles its slots
  // would give out the same value again. All 100 values are collected, sorted and searched for
  // equal neighbours.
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
  // Asking a live handle whether it has an object succeeds with the answer 0, whereas asking a
  // freed one is a failure. The starting 7 shows that the 0 was written.
  int32_t hasObject = 7;
  ASSERT_EQ(Velmara_HandleHasObject(handle, &hasObject), VELMARA_OK);
  EXPECT_EQ(hasObject, 0);
  // Reading an image set through this handle gives NO_OBJECT and not NOT_A_LIVE_HANDLE: the handle
  // itself is valid, but there is nothing behind it.
  size_t count = 99;
  EXPECT_TRUE(FailedWith(Velmara_ImageSetEntryCount(handle, &count), VELMARA_STATUS_NO_OBJECT,
                         "refers to no object"));
  EXPECT_EQ(count, 99u);
  VelmaraAnimation animation{};
  // Set correctly so that the missing object is the only thing left to refuse.
  animation.size = sizeof animation;
  EXPECT_TRUE(FailedWith(Velmara_ImageSetAnimation(handle, &animation), VELMARA_STATUS_NO_OBJECT,
                         "refers to no object"));
  EXPECT_EQ(Velmara_HandleFree(handle), VELMARA_OK);
  EXPECT_TRUE(FailedWith(Velmara_HandleAllocNull(nullptr), VELMARA_STATUS_INVALID_ARGUMENT,
                         "handle slot is NULL"));
}

TEST(VelmaraGetImageSet, ReadsThePackedPayload) {
  const std::vector<uint8_t> payload = ReadBytes(Packed("DllTemplate.Images.lzma"));
  const Velmara::Stream stream("DllTemplate.Images.lzma", payload);
  Velmara::ImageSet images = Velmara::ObjectConverter::GetObject<Velmara::ImageSet>(stream);
  // The three entries are version, config and bitmaps, at indices 0, 1 and 2; other tests here
  // address them by these indices.
  EXPECT_EQ(images.Size(), 3u);
  EXPECT_EQ(images.FindBitmaps(VELMARA_KEY_BITMAPS)->Size(), 14u);
}

struct StreamFailure {
  const char* name;
  std::vector<uint8_t> bytes;
  // Passes a null pointer in place of the bytes. A missing resource and one that is present but
  // empty are different failures, and an empty vector alone could not tell them apart.
  bool nullStream;
  int32_t status;
  const char* message;  // part of the last error
};

class VelmaraGetImageSetFails : public ::testing::TestWithParam<StreamFailure> {};

// The contract of a failed call: the slot keeps its value, the status and message give the reason,
// and no handle stays live.
TEST_P(VelmaraGetImageSetFails, LeavesTheSlotAndSaysWhy) {
  const StreamFailure& failure = GetParam();
  size_t before = 0;
  ASSERT_EQ(Velmara_LiveHandleCount(&before), VELMARA_OK);
  intptr_t slot = 42;
  ClearLastError();
  static constexpr uint8_t kNoBytes = 0;  // a stream of no bytes is not the null stream
  // data() of an empty vector may be null, which would turn the empty case into the missing one.
  // The pointer to kNoBytes goes with a size of 0, so it only has to be non-null.
  const uint8_t* data = failure.bytes.empty() ? &kNoBytes : failure.bytes.data();
  EXPECT_TRUE(FailedWith(Velmara_GetImageSet("test.lzma", failure.nullStream ? nullptr : data,
                                             failure.bytes.size(), &slot),
                         failure.status, failure.message));
  EXPECT_EQ(slot, 42);
  size_t after = 0;
  ASSERT_EQ(Velmara_LiveHandleCount(&after), VELMARA_OK);
  EXPECT_EQ(after, before);
}

// ShortHeader stops inside the 13-byte LZMA header, while HeaderOnly completes it and has no
// payload after it, so the two get different messages. The last case has no payload either, yet
// must fail on its stated size: that check has to come before any reading of the payload.
INSTANTIATE_TEST_SUITE_P(
    Streams, VelmaraGetImageSetFails,
    ::testing::Values(StreamFailure{"NullStream",
                                    {},
                                    true,
                                    VELMARA_STATUS_RESOURCE_MISSING,
                                    "resource \"test.lzma\" not found in the plug-in"},
                      StreamFailure{
                          "Empty", {}, false, VELMARA_STATUS_CONTAINER_DAMAGED, "test.lzma: "},
                      StreamFailure{"ShortHeader",
                                    {0x5D, 0, 0, 0x80},
                                    false,
                                    VELMARA_STATUS_CONTAINER_DAMAGED,
                                    "test.lzma: container is 4 bytes long"},
                      StreamFailure{"HeaderOnly",
                                    {0x5D, 0, 0, 0x80, 0, 10, 0, 0, 0, 0, 0, 0, 0},
                                    false,
                                    VELMARA_STATUS_CONTAINER_DAMAGED,
                                    "test.lzma: payload ends early"},
                      // 24 MiB + 1 stated: over the stream limit before anything is allocated.
                      StreamFailure{"StatedSizeOverTheLimit",
                                    {0x5D, 0, 0, 0x80, 0, 1, 0, 0x80, 1, 0, 0, 0, 0},
                                    false,
                                    VELMARA_STATUS_OVER_LIMIT,
                                    "is over the limit of 25,165,824 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// The payload is valid, so the null slot is the only reason to fail.
TEST(VelmaraGetImageSet, NullSlotFails) {
  const std::vector<uint8_t> payload = ReadBytes(Packed("DllTemplate.Images.lzma"));
  EXPECT_TRUE(FailedWith(Velmara_GetImageSet("x", payload.data(), payload.size(), nullptr),
                         VELMARA_STATUS_INVALID_ARGUMENT, "handle slot is NULL"));
}

struct TextCase {
  const char* name;
  // A std::string and not a char pointer, so that the case with a NUL byte inside keeps its full
  // length of 4.
  std::string bytes;
  // An empty text is a success and differs from nullptr, which marks the cases that must fail.
  const char* text;     // the result, or nullptr for a failure
  const char* message;  // part of the failure's message
};

class VelmaraGetString : public ::testing::TestWithParam<TextCase> {};

TEST_P(VelmaraGetString, ReadsTheWholeStream) {
  const TextCase& c = GetParam();
  // The variable's own address serves as the marker: it is not null and no allocator can return
  // it, so any write to text would show.
  char* text = reinterpret_cast<char*>(&text);  // a value that must survive a failure
  char* const untouched = text;
  size_t length = 77;
  // data() of an empty std::string is not null, so the empty case is read as a stream of no bytes
  // and not as a missing resource.
  const int32_t status = Velmara_GetString("name", reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                           c.bytes.size(), &MallocAllocate, &text, &length);
  // Returns without freeing: after a failure text still holds the marker, which was never
  // allocated.
  if (c.text == nullptr) {
    EXPECT_TRUE(FailedWith(status, VELMARA_STATUS_TEXT_INVALID, c.message));
    EXPECT_EQ(text, untouched);
    EXPECT_EQ(length, 77u);
    return;
  }
  ASSERT_EQ(status, VELMARA_OK) << Velmara_LastError();
  // The result ends in a NUL that the length leaves out. With the byte order mark dropped, 7 bytes
  // of input become "Name" with length 4.
  EXPECT_STREQ(text, c.text);
  EXPECT_EQ(length, std::strlen(c.text));
  std::free(text);
}

// Positions in the messages count from 0, so the NUL in "ab\0c" is at byte 2 and the stray byte
// after "caf" at byte 3. E2 announces three bytes, of which the cut-off case has two. C0 AF spells
// U+002F in two bytes where one is enough, and ED A0 80 spells the surrogate U+D800.
INSTANTIATE_TEST_SUITE_P(
    Texts, VelmaraGetString,
    ::testing::Values(TextCase{"Ascii", "Brindleway_16", "Brindleway_16", nullptr},
                      TextCase{"Empty", "", "", nullptr},
                      TextCase{"Utf8", "Br\xC3\xAEndle \xE2\x82\xAC \xF0\x9F\x8E\x9E",
                               "Br\xC3\xAEndle \xE2\x82\xAC \xF0\x9F\x8E\x9E", nullptr},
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
  // A null data pointer means that the resource was not found, and the message quotes the name
  // passed in, here the name resource's.
  EXPECT_TRUE(FailedWith(
      Velmara_GetString(QUILLORA_NAME_RESOURCE, nullptr, 0, &MallocAllocate, &text, nullptr),
      VELMARA_STATUS_RESOURCE_MISSING,
      "resource \"DllTemplate.Images.name\" not found in the plug-in"));
  EXPECT_TRUE(FailedWith(Velmara_GetString("n", bytes, 2, nullptr, &text, nullptr),
                         VELMARA_STATUS_INVALID_ARGUMENT, "allocate is NULL"));
  EXPECT_TRUE(FailedWith(Velmara_GetString("n", bytes, 2, &MallocAllocate, nullptr, nullptr),
                         VELMARA_STATUS_INVALID_ARGUMENT, "text is NULL"));
  // Two bytes of text and the closing NUL make the 3 in the message. The length pointer is null in
  // this call, and the call still gets as far as the allocation, so that argument may be left out.
  EXPECT_TRUE(FailedWith(Velmara_GetString("n", bytes, 2, &FailingAllocate, &text, nullptr),
                         VELMARA_STATUS_OUT_OF_MEMORY, "allocating 3 bytes"));
  // One check for the failures above: none of them wrote to text.
  EXPECT_EQ(text, nullptr);
}

TEST(VelmaraFindResource, ExactNamesInThePackedArea) {
  const std::vector<uint8_t> area = ReadBytes(Packed("resources.bin"));
  const std::vector<uint8_t> payload = ReadBytes(Packed("DllTemplate.Images.lzma"));
  const auto find = [&](std::string_view name) {
    return Velmara::FindResource(area.data(), area.size(), name);
  };

  const Velmara::Stream found = find(QUILLORA_PAYLOAD_RESOURCE);
  ASSERT_FALSE(found.IsNull());
  // The payload is the first resource in the area, and its bytes start after a four-byte count of
  // their length.
  EXPECT_EQ(found.Data(), area.data() + 4);  // a view into the area, not a copy
  EXPECT_EQ(found.Size(), payload.size());
  EXPECT_EQ(std::memcmp(found.Data(), payload.data(), payload.size()), 0);

  const Velmara::Stream name = find(QUILLORA_NAME_RESOURCE);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.Data()), name.Size()), "Brindleway_16");
  // The name is the last resource: its end is the end of the area, with no padding or trailer
  // after it.
  EXPECT_EQ(name.Data() + name.Size(), area.data() + area.size());

  // The absent names differ from stored ones by case, a missing last letter, an added space or a
  // missing front part, so a match that ignores case or compares only part of a name would fail
  // here. A name that is not found gives a null stream and no error.
  for (const char* absent : {"DllTemplate.Images.Name", "dlltemplate.images.lzma",
                             "DllTemplate.Images.lzm", "DllTemplate.Images.lzma ", "", "name"}) {
    EXPECT_TRUE(find(absent).IsNull()) << absent;
  }
}

TEST(VelmaraFindResource, DamagedAreaFails) {
  // A count that runs past the end of the area.
  const std::vector<uint8_t> area = {0xFF, 0x00, 0x00, 0x00, 'a', 'b'};
  // Both start with recognisable values, so that the checks at the end can tell an untouched
  // out-parameter from a written one.
  const uint8_t* data = area.data();
  size_t size = 5;
  // The first four bytes, low byte first, state a length of 255, and the area has 6 - 4 = 2 bytes
  // after them. The 23 is the length of the name looked for.
  EXPECT_TRUE(FailedWith(
      Velmara_FindResource(area.data(), area.size(), "DllTemplate.Images.lzma", 23, &data, &size),
      VELMARA_STATUS_RESOURCE_AREA_DAMAGED, "states 255 bytes, but only 2 follow"));
  EXPECT_EQ(data, area.data());
  EXPECT_EQ(size, 5u);
}

// ---- the decode with limits and a callback ------------------------------------------

struct Seen {
  std::vector<std::string> keys;
  std::vector<size_t> indices;
  // Addresses only, not copies: they may be followed only while the decoded set is alive, and the
  // tests just compare them.
  std::vector<const uint8_t*> pixels;
  // The number of bitmaps after which the callback asks to stop; the default is out of reach, so
  // the decode runs to its end.
  size_t stopAfter = SIZE_MAX;
};

// Records the bitmap first and then decides, so stopAfter = 3 returns 1, 1 and 0 and leaves three
// keys. The key is copied by its length, since the bitmap struct is only borrowed. Seen has no
// lock, so the calls must not overlap, not even in the test that decodes with two helpers.
int32_t VELMARA_CALL RecordBitmap(void* context, const VelmaraBitmap* bitmap, size_t index) {
  auto* seen = static_cast<Seen*>(context);
  seen->keys.emplace_back(bitmap->key, bitmap->keyLength);
  seen->indices.push_back(index);
  seen->pixels.push_back(bitmap->rgba);
  return seen->keys.size() < seen->stopAfter ? 1 : 0;
}

TEST(VelmaraDecodeImageSet, CallsBackForEachBitmapInStoredOrder) {
  const std::vector<uint8_t> payload = ReadBytes(Packed("DllTemplate.Images.lzma"));
  Seen seen;
  intptr_t handle = 0;
  // Null limits ask for the defaults.
  ASSERT_EQ(Velmara_DecodeImageSet("p", payload.data(), payload.size(), nullptr, &RecordBitmap,
                                   &seen, &handle),
            VELMARA_OK)
      << Velmara_LastError();
  // Takes over the handle and frees it at the end of the test, which keeps the pixels alive for
  // the address comparison below.
  Velmara::ImageSet images(handle);
  const Velmara::Bitmaps bitmaps = *images.FindBitmaps(VELMARA_KEY_BITMAPS);
  // Fatal on a mismatch, because the loop indexes the recorded vectors by the set's own count.
  ASSERT_EQ(seen.keys.size(), bitmaps.Size());
  for (size_t at = 0; at < bitmaps.Size(); ++at) {
    const Velmara::Bitmap bitmap = bitmaps.At(at);
    EXPECT_EQ(seen.keys[at], bitmap.key);
    EXPECT_EQ(seen.indices[at], at);
    EXPECT_EQ(seen.pixels[at], bitmap.rgba.data());  // what the callback saw is what stays
  }
}

TEST(VelmaraDecodeImageSet, ACallbackThatSaysStopCancelsTheDecode) {
  const std::vector<uint8_t> payload = ReadBytes(Packed("DllTemplate.Images.lzma"));
  const size_t before = Velmara::LiveHandleCount();
  Seen seen;
  // The third call returns 0, and no fourth may follow. The bitmaps already announced are given up
  // with the rest: the slot stays at 42 and no handle stays live.
  seen.stopAfter = 3;
  intptr_t handle = 42;
  EXPECT_TRUE(FailedWith(Velmara_DecodeImageSet("p", payload.data(), payload.size(), nullptr,
                                                &RecordBitmap, &seen, &handle),
                         VELMARA_STATUS_CANCELLED, "p: the decode was stopped by its caller"));
  EXPECT_EQ(handle, 42);
  EXPECT_EQ(seen.keys.size(), 3u);
  EXPECT_EQ(Velmara::LiveHandleCount(), before);
}

// Each limit of the caller's struct is applied: the built-in payload just fits its own
// sizes and fails one below them, with OVER_LIMIT and the limit in the message.
TEST(VelmaraDecodeImageSet, AppliesTheCallersLimits) {
  const std::vector<uint8_t> payload = ReadBytes(Packed("DllTemplate.Images.lzma"));
  const Velmara::Stream stream("p", payload);
  struct Case {
    const char* name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*set)(VelmaraLimits&);
    const char* message;
  };
  // The payload has 14 bitmaps, 3 entries and a largest size of 300 x 300, so the first four cases
  // sit one below what it needs. The other three are simply too small: a 300 x 300 frame takes
  // 360,000 bytes as RGBA, so three of them already pass the budget of 1,048,576.
  const Case cases[] = {
      {"Width", [](VelmaraLimits& l) { l.maxWidth = 299; }, "exceeds the limit of 299 x 4096"},
      {"Height", [](VelmaraLimits& l) { l.maxHeight = 299; }, "exceeds the limit of 4096 x 299"},
      {"Bitmaps", [](VelmaraLimits& l) { l.maxBitmaps = 13; }, "more than 13 bitmaps"},
      {"Entries", [](VelmaraLimits& l) { l.maxEntries = 2; }, "more than the limit of 2"},
      {"Records", [](VelmaraLimits& l) { l.maxRecords = 50; }, "more than 50 records"},
      {"Stream", [](VelmaraLimits& l) { l.maxStreamSize = 1000; }, "over the limit of 1,000 bytes"},
      {"Budget", [](VelmaraLimits& l) { l.memoryBudget = 1u << 20; },
       "over the memory budget of 1,048,576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the defaults in each round, so that the one member changed by the case is the
    // only possible cause of the refusal.
    VelmaraLimits limits = Velmara::DefaultLimits();
    c.set(limits);
    intptr_t handle = 42;
    EXPECT_TRUE(FailedWith(Velmara_DecodeImageSet("p", payload.data(), payload.size(), &limits,
                                                  nullptr, nullptr, &handle),
                           VELMARA_STATUS_OVER_LIMIT, c.message));
    EXPECT_EQ(handle, 42);
  }
  // The limits are inclusive: values equal to the payload's own sizes let it through.
  VelmaraLimits exact = Velmara::DefaultLimits();
  exact.maxWidth = 300;
  exact.maxHeight = 300;
  exact.maxBitmaps = 14;
  exact.maxEntries = 3;
  EXPECT_NO_THROW((void)Velmara::DecodeImageSet(stream, exact));

  VelmaraLimits bad = Velmara::DefaultLimits();
  bad.size = 8;
  intptr_t handle = 42;
  EXPECT_TRUE(FailedWith(
      Velmara_DecodeImageSet("p", payload.data(), payload.size(), &bad, nullptr, nullptr, &handle),
      VELMARA_STATUS_INVALID_ARGUMENT, "limits->size is 8"));
  // Back to the defaults, so that the wrong size from the call before cannot be what is refused.
  bad = Velmara::DefaultLimits();
  // Not the first reserved member, so a check that looked only at reserved[0] would miss it.
  bad.reserved[7] = 1;
  EXPECT_TRUE(FailedWith(
      Velmara_DecodeImageSet("p", payload.data(), payload.size(), &bad, nullptr, nullptr, &handle),
      VELMARA_STATUS_INVALID_ARGUMENT, "reserved must be zero"));
}

// ---- the decode of a payload as it arrives --------------------------------------------

// Gives a payload piece bytes at a time; or, after failAfter bytes, fails or claims more
// than the buffer holds.
struct Arriving {
  // Borrowed: the vector has to outlive the decode that reads from it.
  const std::vector<uint8_t>* payload = nullptr;
  // Must be above 0 for a decode to get any bytes, because a count of 0 is also what the reader
  // gives at the end of the payload.
  size_t piece = 0;
  // Compared at the start of a call only, so a piece that crosses this position is still delivered
  // whole and the call after it fails.
  size_t failAfter = SIZE_MAX;
  bool overrun = false;
  // How far the payload has been read. It is not rewound, so each decode needs an Arriving of its
  // own.
  size_t at = 0;
};

// Gives the smallest of the buffer's room, the piece size and what is left, and 0 once the payload
// is used up. In the overrun case it only claims one byte more than the buffer holds; nothing is
// copied, so the buffer itself is not overrun.
size_t VELMARA_CALL ReadArriving(void* context, uint8_t* buffer, size_t capacity) {
  auto* arriving = static_cast<Arriving*>(context);
  if (arriving->at >= arriving->failAfter)
    return arriving->overrun ? capacity + 1 : VELMARA_READ_FAILED;
  const size_t count =
      std::min({capacity, arriving->piece, arriving->payload->size() - arriving->at});
  std::memcpy(buffer, arriving->payload->data() + arriving->at, count);
  arriving->at += count;
  return count;
}

// Decodes a payload whole and as it arrives, piece bytes at a time; the caller owns the
// handles made.
struct Outcomes {
  int32_t whole = 0;
  int32_t arriving = 0;
  // Copies of the messages, empty after a success. The library keeps one last error per thread, so
  // the second decode could replace what the first one reported.
  std::string wholeError;
  std::string arrivingError;
  // Stays 0 when the decode fails, since a failed call leaves its slot alone; only a successful
  // one leaves a handle to free.
  intptr_t wholeHandle = 0;
  intptr_t arrivingHandle = 0;
};

Outcomes DecodeBothWays(const std::vector<uint8_t>& payload, size_t piece,
                        const VelmaraLimits* limits = nullptr) {
  Outcomes outcomes;
  outcomes.whole = Velmara_DecodeImageSet("p", payload.data(), payload.size(), limits, nullptr,
                                          nullptr, &outcomes.wholeHandle);
  // A success does not clear the last error, so asking for it without looking at the result could
  // pick up a message from an earlier call.
  outcomes.wholeError = outcomes.whole == VELMARA_OK ? "" : Velmara_LastError();
  Arriving arriving{&payload, piece};
  outcomes.arriving = Velmara_DecodeImageSetFromReader("p", &ReadArriving, &arriving, limits,
                                                       nullptr, nullptr, &outcomes.arrivingHandle);
  outcomes.arrivingError = outcomes.arriving == VELMARA_OK ? "" : Velmara_LastError();
  return outcomes;
}

TEST(VelmaraDecodeImageSetFromReader, GivesWhatTheWholeDecodeGives) {
  const std::vector<uint8_t> payload = ReadBytes(Packed("DllTemplate.Images.lzma"));
  // Pieces of one byte put a boundary at every position of the payload, and the payload's full
  // size leaves the split to the decode's own buffer.
  for (const size_t piece : {size_t{1}, size_t{1000}, payload.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    const Outcomes outcomes = DecodeBothWays(payload, piece);
    ASSERT_EQ(outcomes.arriving, VELMARA_OK) << outcomes.arrivingError;
    ASSERT_EQ(outcomes.whole, VELMARA_OK) << outcomes.wholeError;
    // The two image sets own the handles from here and free them at the end of each round.
    const Velmara::ImageSet whole(outcomes.wholeHandle);
    const Velmara::ImageSet arriving(outcomes.arrivingHandle);
    ASSERT_EQ(arriving.Size(), whole.Size());
    EXPECT_EQ(arriving.FindString("version"), whole.FindString("version"));
    EXPECT_EQ(arriving.FindString("config"), whole.FindString("config"));
    const Velmara::Bitmaps wholeBitmaps = *whole.FindBitmaps(VELMARA_KEY_BITMAPS);
    const Velmara::Bitmaps arrivingBitmaps = *arriving.FindBitmaps(VELMARA_KEY_BITMAPS);
    ASSERT_EQ(arrivingBitmaps.Size(), wholeBitmaps.Size());
    for (size_t at = 0; at < wholeBitmaps.Size(); ++at) {
      const Velmara::Bitmap a = arrivingBitmaps.At(at);
      const Velmara::Bitmap b = wholeBitmaps.At(at);
      EXPECT_EQ(a.key, b.key);
      EXPECT_TRUE(std::equal(a.rgba.begin(), a.rgba.end(), b.rgba.begin(), b.rgba.end()));
      EXPECT_TRUE(std::equal(a.png.begin(), a.png.end(), b.png.begin(), b.png.end()));
    }
  }

  // With helpers and a callback, in stored order.
  Arriving reader{&payload, 4096};
  // Helpers can work on several frames at once, but the keys must still be reported in the order
  // in which they are stored.
  VelmaraLimits limits = Velmara::DefaultLimits();
  limits.helperThreads = 2;
  Seen seen;
  intptr_t handle = 0;
  ASSERT_EQ(Velmara_DecodeImageSetFromReader("p", &ReadArriving, &reader, &limits, &RecordBitmap,
                                             &seen, &handle),
            VELMARA_OK)
      << Velmara_LastError();
  const Velmara::ImageSet images(handle);
  const Velmara::Bitmaps bitmaps = *images.FindBitmaps(VELMARA_KEY_BITMAPS);
  ASSERT_EQ(seen.keys.size(), bitmaps.Size());
  for (size_t at = 0; at < bitmaps.Size(); ++at) EXPECT_EQ(seen.keys[at], bitmaps.At(at).key);
}

// Damaged payloads, and one over the caller's budget, fail with the whole decode's status
// and message.
TEST(VelmaraDecodeImageSetFromReader, FailsAsTheWholeDecodeFails) {
  const std::vector<uint8_t> good = ReadBytes(Packed("DllTemplate.Images.lzma"));
  std::vector<std::vector<uint8_t>> damaged;
  damaged.emplace_back(good.begin(), good.begin() + 9);  // inside the header
  // The header is complete and the compressed data breaks off halfway.
  damaged.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  damaged.push_back(good);
  damaged.back().push_back(0);  // trailing data
  damaged.push_back(good);
  // An exclusive or with a nonzero value changes the byte whatever it was, so this copy is certain
  // to differ from the good payload.
  damaged.back()[good.size() / 3] ^= 0x5A;
  damaged.push_back(good);
  // The properties byte packs three settings with 9, 5 and 5 possible values, which makes 225
  // combinations, 0 to 224. 0xE1 is 225, the first value past them.
  damaged.back()[0] = 0xE1;  // properties byte out of range
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE("damage " + std::to_string(i));
    const Outcomes outcomes = DecodeBothWays(damaged[i], 777);
    EXPECT_EQ(outcomes.whole, VELMARA_FAILED);
    EXPECT_EQ(outcomes.arriving, VELMARA_FAILED);
    // Compares the full text, so any size or position a message names has to be the same whether
    // the payload was there at once or came in pieces.
    EXPECT_EQ(outcomes.arrivingError, outcomes.wholeError);
  }
  VelmaraLimits limits = Velmara::DefaultLimits();
  limits.memoryBudget = 1u << 20;
  const Outcomes over = DecodeBothWays(good, 777, &limits);
  EXPECT_EQ(over.arriving, VELMARA_FAILED);
  EXPECT_EQ(over.arrivingError, over.wholeError);
  // Two equal messages could both be about something else; this makes sure that the budget was the
  // reason.
  EXPECT_NE(over.arrivingError.find("over the memory budget"), std::string::npos);
}

TEST(VelmaraDecodeImageSetFromReader, AReaderThatFailsOrOverrunsStopsTheDecode) {
  const std::vector<uint8_t> payload = ReadBytes(Packed("DllTemplate.Images.lzma"));
  const size_t before = Velmara::LiveHandleCount();
  struct Case {
    const char* name;
    bool overrun;
    int32_t status;
    const char* message;
  };
  const Case cases[] = {
      // After the header and five pieces.
      {"fails", false, VELMARA_STATUS_CANCELLED,
       "p: its reader stopped the decode after 5,013 bytes"},
      {"overruns", true, VELMARA_STATUS_INVALID_ARGUMENT, "p: its reader gave "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pieces of 1,000 bytes, failing from byte 5,000 on. The header is read first, 13 bytes, then
    // five pieces: after four the position is 4,013 and the reader goes on, after the fifth it is
    // 5,013 and the next call fails. That is the count in the first case's message.
    Arriving arriving{&payload, 1000, 5000, c.overrun};
    intptr_t handle = 42;
    EXPECT_TRUE(FailedWith(Velmara_DecodeImageSetFromReader("p", &ReadArriving, &arriving, nullptr,
                                                            nullptr, nullptr, &handle),
                           c.status, c.message));
    EXPECT_EQ(handle, 42);
  }
  intptr_t handle = 42;
  EXPECT_TRUE(FailedWith(
      Velmara_DecodeImageSetFromReader("p", nullptr, nullptr, nullptr, nullptr, nullptr, &handle),
      VELMARA_STATUS_INVALID_ARGUMENT, "read is NULL"));
  // Covers the failing reader, the overrunning one and the missing one: none of them left a handle
  // behind.
  EXPECT_EQ(Velmara::LiveHandleCount(), before);
}

// ---- the animation description -----------------------------------------------------

TEST(VelmaraAnimation, TheBuiltInDescriptionAsVelmaraChecksIt) {
  const std::vector<uint8_t> payload = ReadBytes(Packed("DllTemplate.Images.lzma"));
  const Velmara::ImageSet images = Velmara::DecodeImageSet(Velmara::Stream("p", payload));
  const Velmara::Animation animation = images.Animation();
  EXPECT_EQ(animation.maxSizeW, 300);
  EXPECT_EQ(animation.maxSizeH, 300);
  EXPECT_EQ(animation.layer, 0);
  EXPECT_EQ(animation.frameCount, 14u);
  EXPECT_EQ(animation.totalDelay, 2070);

  const std::vector<Velmara::FrameSpec> frames = images.Frames();
  ASSERT_EQ(frames.size(), 14u);
  const Velmara::Bitmaps bitmaps = *images.FindBitmaps(VELMARA_KEY_BITMAPS);
  for (size_t at = 0; at < frames.size(); ++at) {
    // Frame numbers start at 1 and indices at 0, so the frame at index 0 is number 1 and shows
    // "1.png".
    EXPECT_EQ(frames[at].frame, static_cast<int64_t>(at + 1));
    EXPECT_EQ(frames[at].image, std::to_string(at + 1) + ".png");
    // The bitmaps are stored in ordinal key order, 1.png, 10.png to 14.png, then 2.png and so on,
    // so a frame's position is not its bitmap's index. The frame at index 4 shows "5.png", which
    // is stored at index 9; bitmapIndex makes that link.
    EXPECT_EQ(bitmaps.At(frames[at].bitmapIndex).key, frames[at].image);  // keyed ordinally
  }
  EXPECT_EQ(frames[9].delay, 20);
  EXPECT_EQ(frames[13].delay, 350);

  VelmaraFrameSpec frame{};
  frame.size = sizeof frame;
  // With 14 frames the last index is 13, so 14 is the first one refused.
  EXPECT_TRUE(FailedWith(Velmara_ImageSetFrame(images.Handle(), 14, &frame),
                         VELMARA_STATUS_OUT_OF_RANGE,
                         "frame index 14 is out of range (14 frames)"));
  // The index is now a valid 0, which leaves the struct's size as the only fault.
  frame.size = 4;
  EXPECT_TRUE(FailedWith(Velmara_ImageSetFrame(images.Handle(), 0, &frame),
                         VELMARA_STATUS_INVALID_ARGUMENT, "frame->size is 4"));
  // The initialiser leaves size at 0, and that is refused although the entry and the index are
  // both valid.
  VelmaraBitmap bitmap{};
  EXPECT_TRUE(FailedWith(Velmara_ImageSetBitmap(images.Handle(), 2, 0, &bitmap),
                         VELMARA_STATUS_INVALID_ARGUMENT, "bitmap->size is 0"));
  // With the size in order, the next two calls get as far as the checks on the entry's kind and on
  // the bitmap index.
  bitmap.size = sizeof bitmap;
  EXPECT_TRUE(FailedWith(Velmara_ImageSetBitmap(images.Handle(), 0, 0, &bitmap),
                         VELMARA_STATUS_WRONG_KIND,
                         "entry \"version\" is not a bitmaps dictionary"));
  EXPECT_TRUE(FailedWith(Velmara_ImageSetBitmap(images.Handle(), 2, 14, &bitmap),
                         VELMARA_STATUS_OUT_OF_RANGE, "bitmap index 14 is out of range"));
}

// Many threads ask one image set for its description at once: all see the same values.
TEST(VelmaraAnimation, ParsedOncePerImageSetWhateverTheThread) {
  const std::vector<uint8_t> payload = ReadBytes(Packed("DllTemplate.Images.lzma"));
  const Velmara::ImageSet images = Velmara::DecodeImageSet(Velmara::Stream("p", payload));
  // One place per thread, made before the threads start and not resized, so they write without a
  // lock. A place still null after the join means that the call on that thread failed.
  std::vector<const char*> images0(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t thread = 0; thread < images0.size(); ++thread) {
    threads.emplace_back([&, thread] {
      VelmaraFrameSpec frame{};
      frame.size = sizeof frame;
      if (Velmara_ImageSetFrame(images.Handle(), 0, &frame) == VELMARA_OK)
        images0[thread] = frame.image;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const char* image : images0) {
    ASSERT_NE(image, nullptr);
    // Compares addresses, not text: a second parse would have put its own copy of the name
    // elsewhere. The image set is still alive here, so the pointers are valid.
    EXPECT_EQ(image, images0[0]);  // one parse: the same text every time
  }
}

}  // namespace
}  // namespace quillora::tests

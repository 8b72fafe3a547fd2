/*
 * Checks how resources are laid out in one block of bytes and how they are found again. Each
 * resource is a four-byte count, low byte first, followed by its bytes. Names are not stored: the
 * place in the area decides which entry of the fixed name list a resource belongs to. The tests
 * build the expected bytes by hand with two small helpers, so the writer is not measured against
 * itself. The same helpers make the damaged areas, which a lookup must refuse with a message that
 * gives the place.
 */
#include "resources/resource_area.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "plugin_format/format_names.h"
#include "tests/resources/sample_data.h"

namespace quillora::resources {
namespace {

using test::Bytes;

// Each cast keeps the low eight bits of the shifted value, so 1,000 = 0x3E8 gives E8 03 00 00.
std::vector<std::byte> Le32(std::uint32_t value) {
  return {static_cast<std::byte>(value), static_cast<std::byte>(value >> 8),
          static_cast<std::byte>(value >> 16), static_cast<std::byte>(value >> 24)};
}

std::vector<std::byte> Concat(std::initializer_list<std::vector<std::byte>> parts) {
  std::vector<std::byte> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The lengths 1,000 and 13 fix the offsets used below: the second count stands at 4 + 1,000 =
// 1,004, the second resource at 1,008, and the area ends at 1,021.
const std::vector<std::byte> kPayload = test::MixedSample(1000, 3);
const std::vector<std::byte> kName = Bytes("Brindleway_16");

std::vector<std::byte> TwoResourceArea() {
  // The order must follow the name list, as the position alone ties the bytes to a name. The spans
  // only point at the two constants.
  const std::array<std::span<const std::byte>, 2> contents = {kPayload, kName};
  return WriteResourceArea(contents);
}

TEST(ResourceArea, LayoutIsCountThenBytesInNameOrder) {
  const std::vector<std::byte> area = TwoResourceArea();
  EXPECT_EQ(area, Concat({Le32(1000), kPayload, Le32(13), kName}));
  EXPECT_EQ(area.size(), 4 + 1000 + 4 + 13u);
  // Swapping the two names would leave the bytes above unchanged and yet make a lookup return the
  // other resource, so the order of the list is checked as well.
  EXPECT_EQ(plugin_format::kResourceNames[0], "DllTemplate.Images.lzma");
  EXPECT_EQ(plugin_format::kResourceNames[1], "DllTemplate.Images.name");
}

TEST(ResourceArea, FindGivesAViewIntoTheAreaItself) {
  const std::vector<std::byte> area = TwoResourceArea();

  const auto payload = FindResource(area, "DllTemplate.Images.lzma");
  // An ASSERT, because the lines below dereference the result.
  ASSERT_TRUE(payload.has_value());
  EXPECT_EQ(payload->data(), area.data() + 4);  // no copy: it points into the area
  EXPECT_EQ(payload->size(), 1000u);
  EXPECT_TRUE(std::equal(payload->begin(), payload->end(), kPayload.begin(), kPayload.end()));

  const auto name = FindResource(area, plugin_format::kNameResourceName);
  ASSERT_TRUE(name.has_value());
  // Skips the first count, the payload and the second count: 1,008 bytes. The view is good only
  // while area lives and keeps its storage.
  EXPECT_EQ(name->data(), area.data() + 4 + 1000 + 4);
  EXPECT_EQ(name->size(), 13u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name->data()), name->size()),
            "Brindleway_16");
}

TEST(ResourceArea, OnlyTheExactNameIsFound) {
  const std::vector<std::byte> area = TwoResourceArea();
  // Near misses by letter case, an added space, a missing letter or a missing part. In an intact
  // area an unknown name gives an empty result, not an exception.
  for (const char* name :
       {"DllTemplate.Images.Name", "DllTemplate.Images.LZMA", "dlltemplate.images.name",
        "DllTemplate.Images.name ", " DllTemplate.Images.name", "DllTemplate.Images.nam",
        "DllTemplate.Images", "Images.name", "", "DllTemplate.Images.png"}) {
    EXPECT_FALSE(FindResource(area, name).has_value()) << '"' << name << '"';
  }
  // A name with an embedded NUL is not the name it starts with.
  using namespace std::string_view_literals;
  // The sv suffix keeps the full length of 24 characters. As a plain C string the name would end
  // at the NUL and be found.
  EXPECT_FALSE(FindResource(area, "DllTemplate.Images.name\0"sv).has_value());
}

TEST(ResourceArea, ShorterAreasHoldFewerResources) {
  const std::vector<std::byte> empty = WriteResourceArea({});
  // No resources means no bytes at all, not a count of zero, and a lookup in it finds nothing
  // without reporting damage.
  EXPECT_TRUE(empty.empty());
  EXPECT_FALSE(FindResource(empty, plugin_format::kPayloadResourceName).has_value());
  EXPECT_FALSE(FindResource(empty, plugin_format::kNameResourceName).has_value());

  const std::array<std::span<const std::byte>, 1> payloadOnly = {kPayload};
  const std::vector<std::byte> one = WriteResourceArea(payloadOnly);
  EXPECT_EQ(one, Concat({Le32(1000), kPayload}));
  EXPECT_TRUE(FindResource(one, plugin_format::kPayloadResourceName).has_value());
  // The area ends exactly where a second count would start, so the second name is absent. A few
  // bytes more would make it damage.
  EXPECT_FALSE(FindResource(one, plugin_format::kNameResourceName).has_value());
}

TEST(ResourceArea, EmptyResourcesAreFoundAsEmptyViews) {
  const std::array<std::span<const std::byte>, 2> contents = {std::span<const std::byte>{},
                                                              std::span<const std::byte>{}};
  const std::vector<std::byte> area = WriteResourceArea(contents);
  EXPECT_EQ(area, Concat({Le32(0), Le32(0)}));
  const auto name = FindResource(area, plugin_format::kNameResourceName);
  // A resource of length zero is present, unlike one that is missing. Its view points behind both
  // counts, at the end of the area.
  ASSERT_TRUE(name.has_value());
  EXPECT_TRUE(name->empty());
  EXPECT_EQ(name->data(), area.data() + 8);
}

TEST(ResourceArea, WriterRefusesMoreResourcesThanNames) {
  // Two names exist, so a third resource could never be looked up; the writer must throw and not
  // drop it.
  const std::array<std::span<const std::byte>, 3> contents = {kPayload, kName, kName};
  try {
    (void)WriteResourceArea(contents);
    FAIL() << "wrote an area of three resources";
  } catch (const ResourceAreaError& error) {
    EXPECT_NE(std::string(error.what()).find("at most 2 resources, 3 were given"),
              std::string::npos)
        << error.what();
  }
}

struct DamagedAreaCase {
  const char* name;
  std::vector<std::byte> area;
  std::string fragment;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const DamagedAreaCase& testCase, std::ostream* os) { *os << testCase.name; }

class DamagedArea : public ::testing::TestWithParam<DamagedAreaCase> {};

TEST_P(DamagedArea, EveryLookupRefusesIt) {
  // Damage anywhere in the area is reported whichever name is asked for.
  for (const std::string_view name : plugin_format::kResourceNames) {
    try {
      const auto found = FindResource(GetParam().area, name);
      // ADD_FAILURE goes on to the next name, so one run shows which lookups let the damage pass.
      ADD_FAILURE() << "looking up " << name << " in a damaged area gave "
                    << (found ? "a resource" : "nothing");
    } catch (const ResourceAreaError& error) {
      EXPECT_NE(std::string(error.what()).find(GetParam().fragment), std::string::npos)
          << "message \"" << error.what() << "\" lacks \"" << GetParam().fragment << "\"";
    }
  }
}

// Offsets in the messages are those of the count, not of the bytes behind it: 0 for the first
// resource and 1,004 for the second. HugeCount guards the comparison itself: 4 + 4,294,967,295
// wraps to 3 in 32 bits and would seem to fit. MoreEntriesThanNames adds a well-formed empty
// resource, which is still refused, since its four bytes at 1,021 have no name.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedArea,
    ::testing::Values(
        DamagedAreaCase{"FirstCountPastTheEnd", Concat({Le32(1001), kPayload}),
                        "resource 1 (\"DllTemplate.Images.lzma\") at offset 0 states 1,001 bytes, "
                        "but only 1,000 follow"},
        DamagedAreaCase{"SecondCountPastTheEnd", Concat({Le32(1000), kPayload, Le32(14), kName}),
                        "resource 2 (\"DllTemplate.Images.name\") at offset 1,004 states 14 "
                        "bytes, but only 13 follow"},
        DamagedAreaCase{"HugeCount", Concat({Le32(0xFFFFFFFF), kPayload}),
                        "states 4,294,967,295 bytes, but only 1,000 follow"},
        DamagedAreaCase{"PartOfACount",
                        Concat({Le32(1000), kPayload, {std::byte{13}, std::byte{0}}}),
                        "ends inside the byte count of resource 2 (\"DllTemplate.Images.name\") "
                        "at offset 1,004: 2 of 4 bytes present"},
        DamagedAreaCase{"OnlyPartOfTheFirstCount",
                        {std::byte{0}, std::byte{0}, std::byte{0}},
                        "at offset 0: 3 of 4 bytes present"},
        DamagedAreaCase{"MoreEntriesThanNames",
                        Concat({Le32(1000), kPayload, Le32(13), kName, Le32(0)}),
                        "4 bytes after its last resource, at offset 1,021 of 1,025"},
        // One byte is one byte, not "1 bytes".
        DamagedAreaCase{"OneByteAfterTheLastResource",
                        Concat({Le32(1000), kPayload, Le32(13), kName, {std::byte{0}}}),
                        "has 1 byte after its last resource, at offset 1,021 of 1,022"},
        DamagedAreaCase{"OneByteWhereACountStatesMore", Concat({Le32(2), {std::byte{7}}}),
                        "at offset 0 states 2 bytes, but only 1 follows"}),
    [](const ::testing::TestParamInfo<DamagedAreaCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quillora::resources

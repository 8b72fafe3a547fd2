// The budget holds in resident memory, not only in the count: bombs of every PNG form
// (tiny payloads whose frames would decode to far more than the budget) are decoded in a
// child process, which reports how far its peak resident size (VmHWM) rose above what it
// had before the decode. Each decode must be refused with OVER_LIMIT, and the rise must
// stay within the budget + 16 MiB per decode running at once: with no helpers and no
// callback (GetImages), with a callback, with 2 and 8 helpers, and on 8 host threads at
// once. The child reads its payload from a file the test wrote, so that building the bomb
// does not count.
//
// The test runs itself as the child: decode_peak_test --child PAYLOAD BUDGET HELPERS
// THREADS CALLBACK.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "records/nrbf_writer.h"
#include "tests/png_forms.h"
#include "velmara/velmara.h"

namespace quillora::tests {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kSlack = 16 * kMiB;

std::string selfPath;  // argv[0], for the children

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::uint64_t StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stoull(line.substr(prefix.size())) * 1024;
  }
  return 0;
}

// The child: decodes the payload on threads host threads at once and prints the rise of
// its peak resident size and each decode's status.
int Child(const char* payloadPath, std::uint64_t budget, std::uint32_t helpers,
          std::uint32_t threads, bool callback) {
  std::ifstream in(payloadPath, std::ios::binary);
  const std::vector<std::uint8_t> payload{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
  // Velmara's and the threads' first use, so that what the library itself costs to start
  // (its tables, the threads' stacks and heaps) is not taken for the decode's.
  {
    std::vector<std::thread> warm;
    for (std::uint32_t t = 0; t < threads; ++t) {
      warm.emplace_back([] { (void)Velmara_LastStatus(); });
    }
    for (std::thread& thread : warm) thread.join();
  }
  // Where the kernel allows it, the peak starts again from here.
  if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", clear);
    std::fclose(clear);
  }
  const std::uint64_t before = StatusBytes("VmRSS");
  const std::uint64_t peakBefore = StatusBytes("VmHWM");

  std::vector<std::int32_t> statuses(threads, VELMARA_STATUS_OK);
  std::vector<std::thread> decodes;
  for (std::uint32_t t = 0; t < threads; ++t) {
    decodes.emplace_back([&, t] {
      VelmaraLimits limits{};
      limits.size = sizeof limits;
      Velmara_DefaultLimits(&limits);
      limits.memoryBudget = budget;
      limits.helperThreads = helpers;
      intptr_t handle = 0;
      const VelmaraBitmapReadyFn told = [](void*, const VelmaraBitmap*, size_t) -> int32_t {
        return 1;
      };
      if (Velmara_DecodeImageSet("bomb", payload.data(), payload.size(), &limits,
                                 callback ? told : nullptr, nullptr, &handle) == VELMARA_OK) {
        Velmara_HandleFree(handle);
      } else {
        statuses[t] = Velmara_LastStatus();
      }
    });
  }
  for (std::thread& thread : decodes) thread.join();
  const std::uint64_t peak = StatusBytes("VmHWM");
  // The peak before may stand above the resident size at the start (clear_refs refused).
  std::printf("rise %llu\n", static_cast<unsigned long long>(
                                 peak > peakBefore || peakBefore == before ? peak - before : 0));
  for (const std::int32_t status : statuses) std::printf("status %d\n", status);
  return 0;
}

// The child under a limit of address space: room bytes more than it uses now. Prints the
// status and message of a decode whose budget is far above what the system will give.
int OutOfMemoryChild(const char* payloadPath, std::uint64_t room) {
  std::ifstream in(payloadPath, std::ios::binary);
  const std::vector<std::uint8_t> payload{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
  const rlimit limit{StatusBytes("VmSize") + room, RLIM_INFINITY};
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  VelmaraLimits limits{};
  limits.size = sizeof limits;
  Velmara_DefaultLimits(&limits);
  limits.memoryBudget = std::uint64_t{8} << 30;
  intptr_t handle = 0;
  if (Velmara_DecodeImageSet("bomb", payload.data(), payload.size(), &limits, nullptr, nullptr,
                             &handle) == VELMARA_OK) {
    std::printf("status 0\n");
    return 0;
  }
  std::printf("status %d\n%s\n", Velmara_LastStatus(), Velmara_LastError());
  return 0;
}

struct Outcome {
  std::uint64_t rise = 0;
  std::vector<std::int32_t> statuses;
  std::string text;  // all the child printed
};

Outcome RunCommand(const std::string& command) {
  Outcome outcome;
  std::FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return outcome;
  }
  char line[256];
  while (std::fgets(line, sizeof line, child) != nullptr) {
    unsigned long long value = 0;
    int status = 0;
    if (std::sscanf(line, "rise %llu", &value) == 1) outcome.rise = value;
    if (std::sscanf(line, "status %d", &status) == 1) outcome.statuses.push_back(status);
    outcome.text += line;
  }
  EXPECT_EQ(pclose(child), 0) << command;
  return outcome;
}

Outcome RunChild(const fs::path& payload, std::uint64_t budget, std::uint32_t helpers,
                 std::uint32_t threads, bool callback) {
  return RunCommand("'" + selfPath + "' --child '" + payload.string() + "' " +
                    std::to_string(budget) + " " + std::to_string(helpers) + " " +
                    std::to_string(threads) + " " + (callback ? "1" : "0"));
}

fs::path WritePayload(const std::vector<std::uint8_t>& payload) {
  const fs::path file =
      fs::temp_directory_path() / ("quillora_peak_" + std::to_string(::getpid()) + ".lzma");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(payload.data()),
             static_cast<std::streamsize>(payload.size()));
  return file;
}

struct Mode {
  const char* name;
  std::uint32_t helpers;
  std::uint32_t threads;
  bool callback;
};
constexpr Mode kModes[] = {
    {"no helpers, no callback", 0, 1, false},
    {"a callback", 0, 1, true},
    {"2 helpers", 2, 1, true},
    {"8 helpers", 8, 1, true},
    {"8 host threads", 0, 8, true},
};

// A record stream in an LZMA-Alone container, at the encoder's quickest level: the
// generated streams are tens of megabytes.
std::vector<std::uint8_t> PayloadOfStream(const std::vector<std::byte>& stream) {
  const std::vector<std::byte> container = resources::EncodeLzmaAlone(stream, {}, 1);
  const auto* first = reinterpret_cast<const std::uint8_t*>(container.data());
  return {first, first + container.size()};
}

// A payload that the budget need not refuse gives OK or OVER_LIMIT, within the same bound.
enum class Refusal { kRequired, kAllowed };

void ExpectWithinBudget(const std::string& what, const std::vector<std::uint8_t>& payload,
                        std::uint64_t budget, Refusal refusal = Refusal::kRequired) {
  const fs::path file = WritePayload(payload);
  for (const Mode& mode : kModes) {
    const Outcome outcome = RunChild(file, budget, mode.helpers, mode.threads, mode.callback);
    const std::uint64_t bound = mode.threads * (budget + kSlack);
    EXPECT_LE(outcome.rise, bound)
        << what << ", " << mode.name << ": rose " << outcome.rise / kMiB << " MiB";
    // Without a callback and helpers the set is refused before its first pixel: it costs
    // little more than its record stream.
    if (refusal == Refusal::kAllowed) {
      for (const std::int32_t status : outcome.statuses) {
        EXPECT_TRUE(status == VELMARA_STATUS_OK || status == VELMARA_STATUS_OVER_LIMIT)
            << what << ", " << mode.name << ": status " << status;
      }
    } else {
      if (mode.helpers == 0 && !mode.callback) {
        EXPECT_LE(outcome.rise, kSlack) << what << ", refused before the first pixel";
      }
      EXPECT_EQ(outcome.statuses,
                std::vector<std::int32_t>(mode.threads, VELMARA_STATUS_OVER_LIMIT))
          << what << ", " << mode.name;
    }
    std::printf("%-28s %-24s rise %4llu MiB (bound %llu)\n", what.c_str(), mode.name,
                static_cast<unsigned long long>(outcome.rise / kMiB),
                static_cast<unsigned long long>(bound / kMiB));
  }
  fs::remove(file);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "the sanitizers' shadow memory is resident too"
#else
#define SKIP_UNDER_SANITIZERS() (void)0
#endif

// Eight 2048 x 2048 frames of each form against a budget of 64 MiB: their pixels alone are
// twice the budget, and the 16-bit and interlaced forms' scratch more than it.
TEST(DecodePeak, BombsOfEveryFormStayWithinTheBudget) {
  SKIP_UNDER_SANITIZERS();
  for (const PngForm& form : kPngForms) {
    const std::vector<std::byte> png = MakePng(2048, 2048, form, true);
    ExpectWithinBudget(form.name, PayloadOf(std::vector<std::vector<std::byte>>(8, png)),
                       64 * kMiB);
  }
}

// The bomb as it was found: seven 16-bit interlaced 4096 x 4096 frames in about a kilobyte,
// against the default budget of 512 MiB.
TEST(DecodePeak, SevenSixteenBitInterlacedFramesStayWithinTheDefaultBudget) {
  SKIP_UNDER_SANITIZERS();
  const std::vector<std::byte> png = MakePng(4096, 4096, kPngForms[3], true);
  ASSERT_EQ(std::string(kPngForms[3].name), "16-bit RGBA interlaced");
  const std::vector<std::uint8_t> payload = PayloadOf(std::vector<std::vector<std::byte>>(7, png));
  EXPECT_LT(payload.size(), 4096u);
  ExpectWithinBudget("seven 16-bit 4096 x 4096", payload, VELMARA_DEFAULT_MEMORY_BUDGET);
}

// A record stream of one class of a million byte members, 11 MB: its names, types and the
// set that finds a repeated name would take about twice the budget of 64 MiB before the
// first value is read, and are charged before any of them is allocated.
TEST(DecodePeak, AClassOfManyMembersStaysWithinTheBudget) {
  SKIP_UNDER_SANITIZERS();
  constexpr std::size_t kMembers = 1'000'000;
  records::ClassMetadata wide;
  wide.typeName = "Wide";
  wide.hasMemberTypes = true;
  for (std::size_t i = 0; i < kMembers; ++i) {
    wide.memberNames.push_back("m" + std::to_string(i));
    wide.memberTypes.push_back(records::PrimitiveMember(records::PrimitiveType::kByte));
  }
  records::Writer writer;
  writer.SerializationHeader(1);
  writer.ClassWithMembersAndTypes(1, wide);
  for (std::size_t i = 0; i < kMembers; ++i) {
    writer.Primitive(records::PrimitiveValue{records::PrimitiveType::kByte, 0, 0, {}});
  }
  writer.MessageEnd();
  ExpectWithinBudget("a class of a million members", PayloadOfStream(writer.Take()), 64 * kMiB);
}

// An array of 20 million Chars, a byte each: the text of each would take 32 bytes before
// the binder refuses the array, ten times the budget of 64 MiB.
TEST(DecodePeak, AnArrayOfCharsStaysWithinTheBudget) {
  SKIP_UNDER_SANITIZERS();
  constexpr std::int32_t kChars = 20'000'000;
  records::Writer writer;
  writer.SerializationHeader(1);
  writer.ArraySinglePrimitive(1, records::PrimitiveType::kChar, kChars,
                              std::vector<std::byte>(kChars, std::byte{'a'}));
  writer.MessageEnd();
  ExpectWithinBudget("20 million Chars", PayloadOfStream(writer.Take()), 64 * kMiB);
}

// A rectangular array of 2.9 million dimensions with lower bounds, one element in all, in
// 23 MB: its lengths and bounds take as much again, and are charged before they are read.
TEST(DecodePeak, AnArrayOfManyDimensionsStaysWithinTheBudget) {
  SKIP_UNDER_SANITIZERS();
  constexpr std::size_t kRank = 2'900'000;
  records::Writer writer;
  writer.SerializationHeader(1);
  writer.BinaryArray(1, records::BinaryArrayType::kRectangularOffset,
                     std::vector<std::int32_t>(kRank, 1), std::vector<std::int32_t>(kRank, 0),
                     records::PrimitiveMember(records::PrimitiveType::kByte));
  writer.UInt8(0);
  writer.MessageEnd();
  ExpectWithinBudget("2.9 million dimensions", PayloadOfStream(writer.Take()), 26 * kMiB);
}

// A description of 22 MiB, near the stream's limit, under a budget that the stream and the
// graph's copy of the text fit in: the image set's own copy of the text is charged too.
TEST(DecodePeak, ALongDescriptionStaysWithinTheBudget) {
  SKIP_UNDER_SANITIZERS();
  imageset::BitmapDictionary bitmaps;
  imageset::Bitmap bitmap;
  bitmap.png = MakePng(2, 2, kStoredForm, false);
  bitmaps.Add("1.png", std::move(bitmap));
  imageset::ImageSet imageSet;
  imageSet.Add(std::string(imageset::kVersionKey), std::string("1.0.0.0"));
  imageSet.Add(std::string(imageset::kConfigKey), std::string(22 * kMiB, ' '));
  imageSet.Add(std::string(imageset::kBitmapsKey), std::move(bitmaps));
  ExpectWithinBudget("a description of 22 MiB", PayloadOfStream(imageset::EncodeImageSet(imageSet)),
                     48 * kMiB, Refusal::kAllowed);
}

// Memory the system refuses inside the PNG decoder is OUT_OF_MEMORY, never a damaged image:
// one 16-bit interlaced 4096 x 4096 frame, whose decoder needs about 330 MiB of scratch,
// with a budget of 8 GiB and 200 MiB of address space left.
TEST(DecodePeak, TheSystemRefusingTheDecodersScratchIsOutOfMemory) {
  SKIP_UNDER_SANITIZERS();
  const fs::path file = WritePayload(PayloadOf({MakePng(4096, 4096, kPngForms[3], true)}));
  const Outcome outcome = RunCommand("'" + selfPath + "' --oom-child '" + file.string() + "' " +
                                     std::to_string(200 * kMiB));
  fs::remove(file);
  EXPECT_EQ(outcome.statuses, std::vector<std::int32_t>{VELMARA_STATUS_OUT_OF_MEMORY})
      << outcome.text;
  // Refused in the decoder, not before it: the set's pixel memory was reserved in a smaller
  // piece, the address space left being too little for the usual reservation.
  EXPECT_NE(outcome.text.find("out of memory: the decoder's scratch"), std::string::npos)
      << outcome.text;
}

}  // namespace
}  // namespace quillora::tests

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "--child") == 0) {
    return quillora::tests::Child(argv[2], std::strtoull(argv[3], nullptr, 10),
                                  static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)),
                                  static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10)),
                                  std::strcmp(argv[6], "1") == 0);
  }
  if (argc == 4 && std::strcmp(argv[1], "--oom-child") == 0) {
    return quillora::tests::OutOfMemoryChild(argv[2], std::strtoull(argv[3], nullptr, 10));
  }
  quillora::tests::selfPath = std::filesystem::read_symlink("/proc/self/exe").string();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// The assets reader reads only what it meant to read: regular files, no link followed, a
// FIFO or a device refused without waiting or quoting; a missing folder said missing;
// litter skipped with a note; names checked and folded character by character; the
// conversion lines name every frame.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assets_folder/animation_name.h"
#include "assets_folder/asset_folder.h"
#include "base/regular_file.h"
#include "packer/pictures.h"

namespace quillora::assets {
namespace {

namespace fs = std::filesystem;

// Only ever the source of a copy: the tests change what lies under the temporary folder, so the
// checked-in animation stays as it is for the next case.
const fs::path kAssets = fs::path(QUILLORA_SOURCE_DIR) / "assets/Brindleway_16";

// A secret that no message may quote, in a file outside the folder.
constexpr const char* kSecret = "secret-password-1234";

// Gives each case its own copy of a good assets folder to spoil. The secret file lies beside that
// copy, not in it, so its text can reach a message only if the reader follows a planted link.
class CarefulReading : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder carries the test's name, so cases running at once do not share it. For a
    // parameterized case the name holds a slash, as in "NamingWhatItIs/LinkedFrame", which makes a
    // nested path and is why create_directories is needed below.
    root_ = fs::temp_directory_path() /
            (std::string("quillora_asset_reading_") +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a run that died before TearDown may have left; fs::copy would otherwise throw on
    // files that already exist.
    fs::remove_all(root_);
    fs::create_directories(root_);
    folder_ = root_ / "assets";
    fs::copy(kAssets, folder_, fs::copy_options::recursive);
    outside_ = root_ / "outside.txt";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything can read it.
    std::ofstream(outside_) << kSecret;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Every problem of reading the folder, expecting a refusal.
  std::vector<std::string> Problems() {
    try {
      (void)ReadAssetFolder(folder_);
    } catch (const AssetError& error) {
      for (const std::string& problem : error.Problems()) {
        EXPECT_EQ(problem.find(kSecret), std::string::npos) << problem;
        // The secret is 20 characters long, so no problem may contain "20" anywhere, not just as a
        // size. A new case whose expected message holds these digits would fail here.
        EXPECT_EQ(problem.find(std::to_string(std::string(kSecret).size())), std::string::npos)
            << problem;
      }
      return error.Problems();
    }
    // ADD_FAILURE records the failure and goes on, where FAIL would return without a value and not
    // compile in a function that returns one.
    ADD_FAILURE() << "the folder was read";
    return {};
  }

  fs::path root_;
  fs::path folder_;
  fs::path outside_;
};

// One way of spoiling the folder. The same relative path is first removed and then handed to
// plant, which must be a lambda without captures to convert to the function pointer.
struct Planted {
  const char* name;
  const char* file;  // relative to the folder
  void (*plant)(const fs::path& at, const fs::path& outside);
  const char* expected;  // the problem, in full
};

class RefusesWhatIsNotARegularFile : public CarefulReading,
                                     public ::testing::WithParamInterface<Planted> {};

TEST_P(RefusesWhatIsNotARegularFile, NamingWhatItIs) {
  const Planted& planted = GetParam();
  // Creating a link, FIFO or folder fails where something already exists, and "frames" is a whole
  // folder, hence remove_all. For MissingVersion this removal is all that happens, as its plant
  // does nothing.
  fs::remove_all(folder_ / planted.file);
  planted.plant(folder_ / planted.file, outside_);
  const std::vector<std::string> problems = Problems();
  // Looks for the exact text anywhere in the list, so further problems caused by the same planting
  // do not fail the case.
  EXPECT_NE(std::find(problems.begin(), problems.end(), planted.expected), problems.end())
      << testing::PrintToString(problems);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusesWhatIsNotARegularFile,
    testing::Values(
        Planted{
            "LinkedFrame", "frames/3.png",
            [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); },
            "frames/3.png: is not a regular file (a symbolic link; expected a PNG file)"},
        Planted{
            "LinkedName", "name.txt",
            [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); },
            "name.txt: is not a regular file (a symbolic link)"},
        Planted{"LinkToADevice", "version.txt",
                [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/zero", at); },
                "version.txt: is not a regular file (a symbolic link)"},
        // A FIFO with no writer: opening it must not wait for one.
        Planted{
            "FifoConfig", "config.json",
            [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
            "config.json: is not a regular file (a FIFO)"},
        Planted{
            "FifoFrame", "frames/4.png",
            [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
            "frames/4.png: is not a regular file (a FIFO; expected a PNG file)"},
        Planted{"FolderAsName", "name.txt",
                [](const fs::path& at, const fs::path&) { fs::create_directory(at); },
                "name.txt: is not a regular file (a folder)"},
        Planted{"LinkedFramesFolder", "frames",
                [](const fs::path& at, const fs::path& outside) {
                  // The target is the existing root folder, so a check that followed the link
                  // would see a real folder and not refuse it.
                  fs::create_symlink(outside.parent_path(), at);
                },
                "frames: is not a folder (a symbolic link; expected a folder of PNG files)"},
        Planted{"MissingVersion", "version.txt", [](const fs::path&, const fs::path&) {},
                "version.txt: missing"}),
    [](const testing::TestParamInfo<Planted>& info) { return std::string(info.param.name); });

TEST(RegularFile, RefusesADeviceEvenWhenLinksAreFollowed) {
  // The path is the device itself, not a link, so the refusal has to come from the kind of file
  // and not from the link rule.
  try {
    (void)ReadRegularFile("/dev/zero", 1024, LinkRule::kFollow);
    ADD_FAILURE() << "read";
  } catch (const FileRefused& refusal) {
    EXPECT_STREQ(refusal.what(), "is not a regular file (a device)");
  }
}

TEST_F(CarefulReading, ATooLargeFileIsRefusedWithoutItsSize) {
  // 64 << 20 is 67108864 bytes, and one more makes the smallest file that is over the limit.
  std::ofstream(folder_ / "name.txt", std::ios::trunc) << std::string((64u << 20) + 1, 'x');
  const std::vector<std::string> problems = Problems();
  EXPECT_EQ(problems, std::vector<std::string>{"name.txt: larger than the 64 MiB allowed"});
}

TEST_F(CarefulReading, AMissingFolderIsSaidToBeMissing) {
  fs::remove_all(folder_);
  const std::vector<std::string> problems = Problems();
  EXPECT_EQ(problems, std::vector<std::string>{folder_.string() + ": missing (no such folder)"});
}

TEST_F(CarefulReading, LitterIsSkippedWithANote) {
  // "._1.png" ends like a real frame, so the extension alone cannot tell litter from frames.
  for (const char* litter : {".DS_Store", "Thumbs.db", "desktop.ini", "._1.png"}) {
    std::ofstream(folder_ / "frames" / litter) << "litter";
  }
  const AssetFolder assets = ReadAssetFolder(folder_);
  EXPECT_EQ(assets.frames.size(), 14u);
  std::vector<std::string> notes = assets.notes;
  // Sorted so that the order of the directory listing does not matter. The expected list is in
  // byte order: '.' before 'T' before 'd', and "D" before "_".
  std::sort(notes.begin(), notes.end());
  EXPECT_EQ(notes, (std::vector<std::string>{"frames/.DS_Store: skipped (not a frame)",
                                             "frames/._1.png: skipped (not a frame)",
                                             "frames/Thumbs.db: skipped (not a frame)",
                                             "frames/desktop.ini: skipped (not a frame)"}));
}

TEST_F(CarefulReading, ConfigProblemsAreAllReportedPastAWrongType) {
  std::string config;
  {
    // The inner block closes this stream before the same file is truncated and rewritten below.
    std::ifstream in(folder_ / "config.json");
    config.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The text must occur in the file: find would otherwise give npos, and replace would throw
  // std::out_of_range.
  const auto replaceFirst = [&](const std::string& from, const std::string& to) {
    config.replace(config.find(from), from.size(), to);
  };
  // The wrong type comes first, and the two bad delays must still be reported after it.
  replaceFirst("\"Layer\": 0", "\"Layer\": \"top\"");
  replaceFirst("\"Delay\": 100", "\"Delay\": -1");
  replaceFirst("\"Delay\": 20", "\"Delay\": 3600001");
  std::ofstream(folder_ / "config.json", std::ios::trunc) << config;
  fs::remove(folder_ / "frames/9.png");
  const std::vector<std::string> problems = Problems();
  // ASSERT, not EXPECT, because the lines below index the first three problems and must not run on
  // a shorter list.
  ASSERT_GE(problems.size(), 3u) << testing::PrintToString(problems);
  EXPECT_EQ(problems[0], "config.json: member \"Layer\" is string, expected an integer");
  EXPECT_TRUE(problems[1].starts_with("config.json: frame ")) << problems[1];
  EXPECT_NE(problems[1].find("member \"Delay\" is -1"), std::string::npos) << problems[1];
  EXPECT_NE(problems[2].find("member \"Delay\" is 3600001"), std::string::npos) << problems[2];
  // Searched for rather than indexed, so its place after the config's own problems is left open.
  EXPECT_NE(
      std::find(problems.begin(), problems.end(),
                "frames/9.png: missing, named by frame 9 of config.json (expected a PNG file)"),
      problems.end())
      << testing::PrintToString(problems);
}

// The problem is matched as the start of the message, while the folded name must match whole.
struct NameCase {
  const char* name;
  std::string text;
  std::string problem;  // empty: the name is good
  std::string folded;
};

class AnimationNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(AnimationNames, AreCheckedAndFoldedPerCharacter) {
  const NameCase& named = GetParam();
  const std::optional<std::string> problem = NameProblem(named.text);
  if (named.problem.empty()) {
    // The streamed *problem is evaluated only when the expectation fails, that is, when the
    // optional holds a value.
    EXPECT_FALSE(problem.has_value()) << *problem;
  } else {
    ASSERT_TRUE(problem.has_value());
    EXPECT_TRUE(problem->starts_with(named.problem)) << *problem;
    // Messages with these words must also offer the folded name; the other refusals are not
    // checked for it.
    if (named.problem.find("is not allowed") != std::string::npos) {
      EXPECT_NE(problem->find("folded, the name is \"" + named.folded + "\""), std::string::npos)
          << *problem;
    }
  }
  EXPECT_EQ(FoldAnimationName(named.text), named.folded);
  // Folding must give a good name whatever it was given, even for empty text, which becomes
  // "Animation".
  EXPECT_FALSE(NameProblem(FoldAnimationName(named.text)).has_value());
}

// Positions count characters from 1, not bytes. In Mixed, the last space and the two three-byte
// characters give one underscore each, hence the three at the end, and only the first problem
// leads the message. Literals are split where a hex digit follows an escape, since "\x9Fe" would
// be read as one escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnimationNames,
    testing::Values(NameCase{"Plain", "Brindleway_16", "", "Brindleway_16"},
                    NameCase{"Space", "Brindleway 16", "a space at character 11 is not allowed",
                             "Brindleway_16"},
                    NameCase{"LineEnd", "Walk\n", "a line end at character 5 is not allowed",
                             "Walk_"},
                    NameCase{"Umlaut",
                             "W\xC3\xBC"
                             "rfel",
                             "U+00FC \xC3\xBC at character 2 is not allowed", "Wurfel"},
                    NameCase{"Mixed",
                             "Walk \xC3\xBCn\xC3\xAF c\xC3\xB6"
                             "d\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97",
                             "a space at character 5 is not allowed", "Walk_uni_code___"},
                    NameCase{"SharpS",
                             "Stra\xC3\x9F"
                             "e",
                             "U+00DF \xC3\x9F at character 5 is not allowed", "Strasse"},
                    NameCase{"Control",
                             "a\x07"
                             "b",
                             "U+0007 (a control character) at character 2", "a_b"},
                    NameCase{"NotUtf8",
                             "a\xFF"
                             "b",
                             "a byte that is not UTF-8 at character 2", "a_b"},
                    NameCase{"LeadingDot", ".hidden", "must not start with '.'", "_hidden"},
                    NameCase{"Empty", "", "empty", "Animation"},
                    NameCase{"TooLong", std::string(65, 'a'),
                             "longer than the 64 characters allowed", std::string(64, 'a')}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(NaturalOrder, NumbersCompareAsNumbers) {
  std::vector<std::string> names = {"frame10.png",  "Frame2.png", "frame1.png",
                                    "frame02b.png", "a.png",      "frame2.png"};
  // std::sort is not stable, so the comparison itself must settle "Frame2.png" against
  // "frame2.png", which differ only in case.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return packer::NaturalLess(a, b); });
  // As plain text "frame10.png" would come before "frame2.png"; as numbers, 2 is less than 10.
  // "frame02b.png" has the same number as "frame2.png", so what follows decides, and '.' comes
  // before 'b'.
  EXPECT_EQ(names, (std::vector<std::string>{"a.png", "frame1.png", "Frame2.png", "frame2.png",
                                             "frame02b.png", "frame10.png"}));
}

}  // namespace
}  // namespace quillora::assets

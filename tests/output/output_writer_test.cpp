// The output writer against what stands at a target on a real file system: nothing, a
// file, a folder, a link to a file that must not be written through, a dangling link; a
// missing or wrong parent folder; a link planted where the old writers put their fixed
// temporary name; a write that the system refuses part way; a folder that fails half
// written, and one that replaces a larger one. Run natively and under Wine.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "output/native_files.h"
#include "output/output_error.h"
#include "output/output_files.h"
#include "output/output_target.h"
#include "output/pending_file.h"
#include "output/pending_folder.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#endif

namespace quillora::output {
namespace {

namespace fs = std::filesystem;

// The span borrows the string's storage. In a call such as BytesOf("new") the temporary string
// dies at the end of the full expression, so a span stored beyond that statement would dangle.
std::span<const std::byte> BytesOf(const std::string& text) {
  return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

std::string Read(const fs::path& path) {
  // Binary, so that Windows translates no line ends. A path that cannot be opened reads as an
  // empty string, which shows up as a mismatch in the comparisons below because they expect text
  // that is not empty.
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void Put(const fs::path& path, const std::string& text) {
  // The unnamed stream is closed at the end of this statement, so the bytes are on the file system
  // before the next step looks at them.
  std::ofstream(path, std::ios::binary) << text;
}

// Direct children by their own names, links included, even dangling ones. The set makes
// comparisons independent of the order in which the directory is listed.
std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// Turns success and failure alike into a string, so that a case can compare one value. Exceptions
// of other types than OutputError pass through and fail the test.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const OutputError& error) {
    return error.what();
  }
  return "(no error)";
}

// Links need a right that Windows grants to few; where the system refuses one, the
// cases that plant links are skipped.
bool MakeLink(const fs::path& to, const fs::path& at, bool toFolder = false) {
  std::error_code error;
  // Windows distinguishes links to files from links to folders when they are made, so the caller
  // has to say which it wants. The error_code overloads report a refusal here instead of throwing.
  if (toFolder) {
    fs::create_directory_symlink(to, at, error);
  } else {
    fs::create_symlink(to, at, error);
  }
  return !error;
}

// Gives each test a folder of its own under the system's temporary folder, named after the test,
// so that different tests do not meet there. SetUp clears it first, because a run that was killed
// never reached TearDown.
class OutputWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              (std::string("quillora_output_test_") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

// What stands at the target before the output is written, made in a fresh folder.
struct Standing {
  const char* name;
  std::function<bool(const fs::path& target, const fs::path& victim)> make;  // false: cannot here
};

// The rows are told apart by name in one place: the test below treats the row called "nothing" as
// the one where a write without force must succeed, so renaming it changes what is expected.
const Standing kStanding[] = {
    {"nothing", [](const fs::path&, const fs::path&) { return true; }},
    {"a text file",
     [](const fs::path& target, const fs::path&) {
       Put(target, "notes\n");
       return true;
     }},
    {"an empty folder",
     [](const fs::path& target, const fs::path&) { return fs::create_directory(target); }},
    {"a folder of files",
     [](const fs::path& target, const fs::path&) {
       fs::create_directories(target / "sub");
       Put(target / "old_1.png", "old");
       Put(target / "sub" / "old_2.png", "old");
       return true;
     }},
    {"a link to a file",
     [](const fs::path& target, const fs::path& victim) { return MakeLink(victim, target); }},
    {"a dangling link",
     [](const fs::path& target, const fs::path& victim) {
       // Nothing creates the ".none" path beforehand, so the link dangles. A check that follows
       // links would take the target for free, while one that looks at the link itself finds it
       // taken.
       return MakeLink(victim.string() + ".none", target);
     }},
    {"a link to a folder",
     [](const fs::path& target, const fs::path& victim) {
       // This folder stands beside the victim and holds one file. If replacing the link emptied or
       // filled the folder behind it, the list of names checked at the end of the case would no
       // longer be just "kept".
       fs::create_directory(victim.string() + ".folder");
       Put(victim.string() + ".folder/kept", "kept");
       return MakeLink(victim.string() + ".folder", target, true);
     }},
};

// The two kinds of output, each writing "new" (a file, or a folder holding new.txt).
struct Kind {
  const char* name;
  std::function<void(const fs::path& target, Existing existing)> write;
  std::function<bool(const fs::path& target)> isNew;
};

// Later tests take the folder kind as kKinds[1], so the order of these two rows matters.
const Kind kKinds[] = {
    {"file",
     [](const fs::path& target, Existing existing) {
       WriteOutputFile(target, BytesOf("new"), existing);
     },
     [](const fs::path& target) {
       // symlink_status looks at the entry itself. With status, a link left at the target whose
       // file had been overwritten with "new" would pass as a fresh output.
       return fs::is_regular_file(fs::symlink_status(target)) && Read(target) == "new";
     }},
    {"folder",
     [](const fs::path& target, Existing existing) {
       PendingFolder folder(target, existing);
       folder.MakeFolder("frames");
       folder.WriteFile("frames/new.txt", BytesOf("new"));
       folder.Place();
     },
     [](const fs::path& target) {
       // The names must match exactly, so a folder merged into the old one fails: over "a folder
       // of files", a leftover old_1.png or sub would make the set differ from {"frames"}.
       return fs::is_directory(fs::symlink_status(target)) &&
              NamesIn(target) == std::set<std::string>{"frames"} &&
              NamesIn(target / "frames") == std::set<std::string>{"new.txt"} &&
              Read(target / "frames" / "new.txt") == "new";
     }},
};

// Runs 2 kinds over 7 standings with and without force, 28 combinations, each in a newly made work
// folder so that no case sees what an earlier one left.
TEST_F(OutputWriter, RefusesWhatStandsThereAndWithForceReplacesItNeverWritingThroughALink) {
  for (const Kind& kind : kKinds) {
    for (const Standing& standing : kStanding) {
      for (const Existing existing : {Existing::kRefuse, Existing::kReplace}) {
        const bool force = existing == Existing::kReplace;
        SCOPED_TRACE(std::string(kind.name) + " over " + standing.name +
                     (force ? " with --force" : ""));
        const fs::path work = folder_ / "work";
        fs::remove_all(work);
        fs::create_directory(work);
        const fs::path target = work / "out";
        const fs::path victim = work / "victim";
        Put(victim, "the victim's own bytes");
        if (!standing.make(target, victim)) {
          std::cout << "skipped (no links here): " << kind.name << " over " << standing.name
                    << "\n";
          continue;
        }
        // Taken after the standing is made and before the write. For "nothing" it is {"victim"},
        // and a successful write must give {"out", "victim"}; where something already stood at the
        // target, inserting "out" changes nothing and the names must stay as they were.
        const std::set<std::string> before = NamesIn(work);
        const bool nothing = std::string(standing.name) == "nothing";
        const std::string message = MessageOf([&] { kind.write(target, existing); });
        if (force || nothing) {
          EXPECT_EQ(message, "(no error)");
          EXPECT_TRUE(kind.isNew(target));
          std::set<std::string> expected = before;
          expected.insert("out");
          EXPECT_EQ(NamesIn(work), expected);  // no temporary, nothing moved aside, left
        } else {
          EXPECT_EQ(message, "cannot write \"" + target.string() +
                                 "\": it already exists (--force replaces it)");
          EXPECT_EQ(NamesIn(work), before);
          EXPECT_FALSE(kind.isNew(target));
        }
        EXPECT_EQ(Read(victim), "the victim's own bytes");
        // True in the case of a link to a folder, whose standing is the one that makes this path.
        if (fs::exists(victim.string() + ".folder")) {
          EXPECT_EQ(NamesIn(victim.string() + ".folder"), std::set<std::string>{"kept"});
        }
      }
    }
  }
}

TEST_F(OutputWriter, AMissingOrWrongParentIsNamedAndNothingIsMade) {
  Put(folder_ / "plain", "a file, not a folder");
  struct Case {
    fs::path target;
    std::string expected;
  };
  // With two levels missing, the message names the immediate parent, not the first ancestor that
  // is absent. The last text stops at the opening bracket because what follows it is not fixed
  // here.
  const Case cases[] = {
      {folder_ / "missing" / "x.so",
       "the folder \"" + (folder_ / "missing").string() + "\" does not exist"},
      {folder_ / "missing" / "sub" / "x.so",
       "the folder \"" + (folder_ / "missing" / "sub").string() + "\" does not exist"},
      {folder_ / "plain" / "x.so", "\"" + (folder_ / "plain").string() + "\" is not a folder ("},
  };
  for (const Case& row : cases) {
    for (const Kind& kind : kKinds) {
      // Force replaces what stands at the target but does not create parents, so both settings
      // must fail with the same text.
      for (const Existing existing : {Existing::kRefuse, Existing::kReplace}) {
        SCOPED_TRACE(row.target.string() + " as a " + kind.name);
        const std::string message = MessageOf([&] { kind.write(row.target, existing); });
        // rfind with position 0 can match only at the start, so this tests for a prefix and leaves
        // the rest of the message free.
        EXPECT_EQ(message.rfind("cannot write \"" + row.target.string() + "\": " + row.expected, 0),
                  0u)
            << message;
      }
    }
  }
  EXPECT_EQ(NamesIn(folder_), std::set<std::string>{"plain"});
}

TEST_F(OutputWriter, ALinkPlantedAtTheOldFixedTemporaryNameIsNeverWritten) {
  // The writers before this one wrote OUT.partial, so that a link planted there turned
  // any file the user could write into the output.
  const fs::path target = folder_ / "Tessel_Moor.so";
  const fs::path victim = folder_ / "victim";
  Put(victim, "the victim's own bytes");
  if (!MakeLink(victim, folder_ / "Tessel_Moor.so.partial")) GTEST_SKIP() << "no links here";
  // The result needs no check: the link above was just made in the same folder, so links are
  // possible here.
  MakeLink(victim, folder_ / "frames.partial");
  WriteOutputFile(target, BytesOf("new"), Existing::kRefuse);
  kKinds[1].write(folder_ / "frames", Existing::kRefuse);
  EXPECT_EQ(Read(victim), "the victim's own bytes");
  EXPECT_EQ(Read(target), "new");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
  EXPECT_TRUE(kKinds[1].isNew(folder_ / "frames"));
}

TEST_F(OutputWriter, TheTemporaryIsCreatedOnlyWhereNothingStandsAndNeverThroughALink) {
  const fs::path victim = folder_ / "victim";
  Put(victim, "the victim's own bytes");
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> plant;
  };
  const Case cases[] = {
      {"a file",
       [](const fs::path& at) {
         Put(at, "x");
         return true;
       }},
      {"a folder", [](const fs::path& at) { return fs::create_directory(at); }},
      {"a link to a file", [&](const fs::path& at) { return MakeLink(victim, at); }},
      {"a dangling link", [&](const fs::path& at) { return MakeLink(folder_ / "none", at); }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const fs::path at = folder_ / (std::string("planted_") + row.name);
    // Without the right to make links, the rows for a file and a folder still run.
    if (!row.plant(at)) continue;
    native::NewFile file;
    const native::Result created = file.Create(at);
    // A Result is an optional failure, so having a value means that the creation was refused.
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->kind, native::Failure::Kind::kExists) << created->reason;
    EXPECT_FALSE(created->reason.empty());
    // The same name is tried as a folder after the refused file. value_or keeps an unexpected
    // success from dereferencing an empty optional.
    EXPECT_EQ(native::MakeNewFolder(at, false).value_or(native::Failure{}).kind,
              native::Failure::Kind::kExists);
  }
  EXPECT_EQ(Read(victim), "the victim's own bytes");
}

TEST_F(OutputWriter, TakenTemporaryNamesArePassedOverAndEachOutputGetsItsOwn) {
  const fs::path target = folder_ / "out.so";
  std::vector<fs::path> tried;
  const fs::path made =
      CreateBeside(target, "partial", [&](const fs::path& name) -> native::Result {
        tried.push_back(name);
        // The first four names are reported as taken without touching the disk; the fifth is
        // really made. CreateBeside must therefore come back with a new name after each kExists,
        // and return the one that worked.
        if (tried.size() < 5) return native::Failure{native::Failure::Kind::kExists, "File exists"};
        return native::MakeNewFolder(name, true);
      });
  EXPECT_EQ(tried.size(), 5u);
  EXPECT_EQ(std::set<fs::path>(tried.begin(), tried.end()).size(), 5u);
  EXPECT_EQ(made, tried.back());
  // The temporary belongs in the target's own folder, which keeps both on one file system, where a
  // rename can put it in place.
  EXPECT_EQ(made.parent_path(), folder_);
  EXPECT_EQ(made.filename().string().rfind(".q", 0), 0u);
  // The name is ".q", eight characters, then a dot and the given suffix: 2 + 8 + 1 + 7 = 18
  // characters for "partial".
  EXPECT_EQ(made.filename().string().size(), std::string(".q12345678.partial").size());
  EXPECT_TRUE(fs::is_directory(made));

  const std::string reason = MessageOf([&] {
    (void)CreateBeside(target, "partial", [](const fs::path&) -> native::Result {
      // A failure of another kind is reported to the user, under the name of the target they asked
      // for and not that of the temporary.
      return native::Failure{native::Failure::Kind::kOther, "Permission denied"};
    });
  });
  EXPECT_EQ(reason, "cannot write \"" + target.string() + "\": Permission denied");
}

TEST_F(OutputWriter, APendingOutputLeavesNothingUntilPlacedAndNothingWhenDropped) {
  {
    PendingFile file(folder_ / "a.so", BytesOf("new"), Existing::kRefuse);
    PendingFolder folder(folder_ / "frames", Existing::kRefuse);
    for (int i = 1; i <= 7; ++i)
      folder.WriteFile("frame_" + std::to_string(i) + ".png", BytesOf("png"));
    EXPECT_FALSE(fs::exists(folder_ / "a.so"));
    EXPECT_FALSE(fs::exists(folder_ / "frames"));
    // Until Place is called, Path names the temporary folder, which is why the seven files can be
    // counted while "frames" does not exist yet.
    EXPECT_EQ(NamesIn(folder.Path()).size(), 7u);
    // Frame 8 fails: the command's exception unwinds past both.
  }
  // Neither output was placed, so leaving the block ran both destructors, and each had to remove
  // its own temporary.
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(OutputWriter, NamesOutsideTheFolderAreRefused) {
  PendingFolder folder(folder_ / "frames", Existing::kRefuse);
  // The second name goes down before it climbs, and still resolves to ../escape.png. The empty
  // name and "." stand for the folder itself, which cannot be written as a file.
  for (const char* name : {"../escape.png", "sub/../../escape.png", "", "."}) {
    SCOPED_TRACE(name);
    EXPECT_NE(MessageOf([&] {
                folder.WriteFile(name, BytesOf("x"));
              }).find("not a name inside the folder"),
              std::string::npos);
  }
  // Joining a folder with an absolute path yields the absolute path alone, so a plain join would
  // write outside the pending folder.
  EXPECT_NE(MessageOf([&] { folder.WriteFile(folder_ / "abs.png", BytesOf("x")); }), "(no error)");
  EXPECT_EQ(NamesIn(folder_).size(), 1u);  // the temporary folder alone
}

TEST_F(OutputWriter, ATrailingSeparatorNamesTheFolderAndNoNameIsRefused) {
  EXPECT_EQ(TargetPath("out/"), fs::path("out"));
  EXPECT_EQ(TargetPath("a/b//"), fs::path("a/b"));
  // "a/.." does name an existing kind of place, but reduces to the current folder and so leaves no
  // final name to give the output.
  for (const char* given : {"", ".", "..", "a/.."}) {
    SCOPED_TRACE(given);
    EXPECT_NE(MessageOf([&] { (void)TargetPath(given); }).find("names no file or folder"),
              std::string::npos);
  }
  kKinds[1].write(folder_.string() + "/frames/", Existing::kRefuse);
  EXPECT_TRUE(kKinds[1].isNew(folder_ / "frames"));
}

#if !defined(_WIN32)
// A limit on the size of files that the system enforces for root too: the write fails
// part way with the system's own reason, and nothing is left.
TEST_F(OutputWriter, AWriteTheSystemRefusesNamesItsReasonAndLeavesNothing) {
  Put(folder_ / "out.so", "the old bytes");
  const std::string big(256 * 1024, 'x');
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with an error that the writer can report.
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Lowers the soft limit alone; the hard limit stays, so the saved value can be set again without
  // privileges. The 256 KiB text passes this 64 KiB limit, so the write fails after it has begun.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string fileMessage =
      MessageOf([&] { WriteOutputFile(folder_ / "out.so", BytesOf(big), Existing::kReplace); });
  const std::string folderMessage = MessageOf([&] {
    PendingFolder folder(folder_ / "frames", Existing::kRefuse);
    folder.WriteFile("frame_01.png", BytesOf(big));
    folder.Place();
  });
  // The limit and the signal setting hold for the whole process, so they are put back before the
  // expectations: the messages were only collected above, and a failed check cannot leave later
  // tests under the limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(fileMessage, "cannot write \"" + (folder_ / "out.so").string() + "\": File too large");
  // The path is the one the file would have had once placed, not its place in the temporary
  // folder.
  EXPECT_EQ(folderMessage, "cannot write \"" + (folder_ / "frames" / "frame_01.png").string() +
                               "\": File too large");
  EXPECT_EQ(NamesIn(folder_), std::set<std::string>{"out.so"});
  // With kReplace the old file has to survive until the new one is completely written, so a write
  // that fails part way leaves it whole.
  EXPECT_EQ(Read(folder_ / "out.so"), "the old bytes");
}
#endif

}  // namespace
}  // namespace quillora::output

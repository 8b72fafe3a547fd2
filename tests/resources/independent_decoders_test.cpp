// The container checked by decoders that share no code with ours: xz (liblzma), 7zz and
// Python's lzma module. All three must be installed; a missing one fails the test.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "resources/lzma_alone.h"
#include "tests/resources/sample_data.h"

namespace quillora::resources {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSampleSize = 316252;

struct ToolRun {
  int exitCode = -1;
  std::vector<std::byte> out;
  std::string err;
};

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// A folder of its own for each test, since the cases may run in parallel.
fs::path WorkDir() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir = fs::path(QUILLORA_TEST_WORK_DIR) /
                       (std::string(info->test_suite_name()) + "." + info->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void WriteFile(const fs::path& path, std::span<const std::byte> bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << "cannot write " << path;
}

std::vector<std::byte> ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> chars((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
  std::vector<std::byte> bytes(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) bytes[i] = static_cast<std::byte>(chars[i]);
  return bytes;
}

// Runs a shell command; stdout is collected as bytes, stderr as text.
ToolRun RunTool(const std::string& command, const fs::path& dir) {
  const fs::path errFile = dir / "stderr.txt";
  ToolRun run;
  FILE* pipe = popen((command + " 2>" + Quote(errFile)).c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run: " << command;
    return run;
  }
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    for (std::size_t i = 0; i < got; ++i) run.out.push_back(static_cast<std::byte>(buffer[i]));
  }
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const std::vector<std::byte> err = ReadFile(errFile);
  for (std::byte b : err) run.err.push_back(static_cast<char>(b));
  return run;
}

void RequireTool(const std::string& tool) {
  ASSERT_EQ(std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()), 0)
      << tool << " is not installed; it is needed to check the container independently";
}

class IndependentDecoders : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = WorkDir();
    input_ = test::MixedSample(kSampleSize, 1);
    container_ = EncodeLzmaAlone(input_);
    containerFile_ = dir_ / "sample.lzma";
    WriteFile(containerFile_, container_);
    rawFile_ = dir_ / "sample.raw";
    WriteFile(rawFile_, std::span(container_).subspan(kLzmaAloneHeaderSize));
  }

  fs::path dir_;
  std::vector<std::byte> input_;
  std::vector<std::byte> container_;
  fs::path containerFile_;
  fs::path rawFile_;
};

TEST_F(IndependentDecoders, XzReadsTheContainer) {
  RequireTool("xz");
  const ToolRun run =
      RunTool("xz --format=lzma --decompress --stdout " + Quote(containerFile_), dir_);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.size(), input_.size());
  EXPECT_TRUE(run.out == input_) << "xz decoded different bytes";
}

TEST_F(IndependentDecoders, SevenZipReadsTheContainer) {
  RequireTool("7zz");
  const ToolRun test = RunTool("7zz t " + Quote(containerFile_), dir_);
  EXPECT_EQ(test.exitCode, 0) << test.err;
  const ToolRun run = RunTool("7zz e -so " + Quote(containerFile_), dir_);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.size(), input_.size());
  EXPECT_TRUE(run.out == input_) << "7zz decoded different bytes";
}

TEST_F(IndependentDecoders, PythonReadsTheContainer) {
  const ToolRun run = RunTool(std::string("'") + QUILLORA_PYTHON +
                                  "' -c 'import lzma, sys; sys.stdout.buffer.write(lzma.decompress("
                                  "open(sys.argv[1], \"rb\").read(), format=lzma.FORMAT_ALONE))' " +
                                  Quote(containerFile_),
                              dir_);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.out == input_) << "Python's lzma decoded different bytes";
}

// A decoder that must see an end marker (raw LZMA1 without a known size) produces every
// byte and then reports that the input ended: there is no marker to find.
TEST_F(IndependentDecoders, XzFindsNoEndMarker) {
  RequireTool("xz");
  const ToolRun run = RunTool(
      "xz --format=raw --lzma1=lc=3,lp=0,pb=2,dict=8MiB --decompress --stdout " + Quote(rawFile_),
      dir_);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("Unexpected end of input"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.size(), input_.size());
  EXPECT_TRUE(run.out == input_) << "xz produced different bytes before the end";
}

TEST_F(IndependentDecoders, PythonFindsNoEndMarker) {
  const std::string script =
      "import lzma, sys\n"
      "d = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=[{'id': lzma.FILTER_LZMA1, 'lc': 3, "
      "'lp': 0, 'pb': 2, 'dict_size': 1 << 23}])\n"
      "out = d.decompress(open(sys.argv[1], 'rb').read())\n"
      "sys.stdout.buffer.write(out)\n"
      "sys.exit(3 if d.eof else 0)\n";
  const fs::path scriptFile = dir_ / "raw_decode.py";
  WriteFile(scriptFile, test::Bytes(script));
  const ToolRun run = RunTool(
      std::string("'") + QUILLORA_PYTHON + "' " + Quote(scriptFile) + " " + Quote(rawFile_), dir_);
  EXPECT_EQ(run.exitCode, 0) << "the decoder found an end marker (exit 3) or failed: " << run.err;
  EXPECT_TRUE(run.out == input_) << "Python's raw decoder produced " << run.out.size()
                                 << " bytes, not the input";
}

// The cap on what a length of LZMA data can yield must admit the most compressible data
// there is, as much of it as the default stream limit allows. xz packs 24 MiB of zeros
// into about 3.6 KB (with an end marker); stated as 24 MiB, our decoder must produce all
// of it and stop only at the marker, which it reports as bytes after the end.
TEST(IndependentEncoder, ExpansionCapAdmitsTheMostCompressibleData) {
  RequireTool("xz");
  const fs::path dir = WorkDir();
  const std::uint64_t kSize = LzmaDecodeLimits{}.maxUncompressedSize;
  const ToolRun run = RunTool("head -c " + std::to_string(kSize) +
                                  " /dev/zero | xz --format=raw --lzma1=lc=3,lp=0,pb=2,"
                                  "dict=8MiB,nice=273,mf=hc4,mode=fast --stdout",
                              dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_GT(run.out.size(), 1000u);
  EXPECT_LT(kSize / run.out.size(), kMaxLzmaExpansion)
      << "the cap is below a ratio that xz reaches";

  std::vector<std::byte> container = {std::byte{0x5D}, std::byte{0x00}, std::byte{0x00},
                                      std::byte{0x80}, std::byte{0x00}};
  for (int i = 0; i < 8; ++i) container.push_back(static_cast<std::byte>(kSize >> (8 * i)));
  container.insert(container.end(), run.out.begin(), run.out.end());
  try {
    (void)DecodeLzmaAlone(container);
    FAIL() << "the end marker was not reported";
  } catch (const ContainerError& error) {
    EXPECT_EQ(error.Fault(), ContainerFault::kTrailingData) << error.what();
  }
}

}  // namespace
}  // namespace quillora::resources

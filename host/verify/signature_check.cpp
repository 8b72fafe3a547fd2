/*
 * Decides whether a PE file's signature is acceptable and gives the reason in one result.
 * CheckSignature first examines the certificate table in the bytes already in memory, and only a
 * table that fits, ends the file and has the expected header leads to a run of osslsigncode.
 * RunTool passes the tool's output through a temporary log into a string, and the verdict and the
 * timestamp are then found in that text by fixed phrases. A check that fails returns at once, so
 * the detail names the first problem met.
 */
#include "host/verify/signature_check.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <vector>

#include "plugin_format/checked_bytes.h"
#include "host/run_program.h"

namespace quillora::host::verify {

using plugin_format::Hex;

namespace {

constexpr std::uint16_t kCertificateRevision = 0x0200;
constexpr std::uint16_t kPkcsSignedData = 0x0002;
constexpr std::size_t kMaxToolOutput = 1u << 20;

// Reads width bytes starting at at, lowest byte first: the bytes 00 02 give 0x0200. The width may
// be at most 4, and the caller must already know that the whole range lies within bytes.
std::uint32_t Le(const std::vector<std::byte>& bytes, std::uint64_t at, unsigned width) {
  std::uint32_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    value |= std::uint32_t{std::to_integer<std::uint8_t>(bytes[at + i])} << (8 * i);
  }
  return value;
}

struct ToolRun {
  int exitCode = -1;
  std::string output;
};

// Runs the program (no shell between) and collects what it writes; nullopt when it
// cannot be started.
std::optional<ToolRun> RunTool(const std::vector<std::string>& arguments) {
  std::random_device random;
  const std::filesystem::path log = std::filesystem::temp_directory_path() /
                                    ("quillora-verify-" + std::to_string(random()) + ".log");
  ToolRun run;
  run.exitCode = RunProgram(arguments, log);
  {
    // The inner block closes the log before it is removed below, since Windows does not normally
    // delete a file that is still open.
    std::ifstream stream(log, std::ios::binary);
    char buffer[4096];
    // The last read usually comes up short and puts the stream in a failed state, so gcount
    // decides whether its bytes still count. After 256 full buffers (1 MiB) the loop reads on but
    // drops the rest.
    while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0) {
      if (run.output.size() < kMaxToolOutput) {
        run.output.append(buffer, static_cast<std::size_t>(stream.gcount()));
      }
    }
  }
  // With an error code passed in, a log that cannot be removed is left behind and does not spoil
  // the result with an exception.
  std::error_code ignored;
  std::filesystem::remove(log, ignored);
  // A program that is not there: the spawn fails, or the child reports exit status 127.
  if (run.exitCode < 0 || (run.exitCode == 127 && run.output.empty())) return std::nullopt;
  return run;
}

// The line of osslsigncode's output that holds text, or "".
std::string LineWith(const std::string& output, std::string_view text) {
  const std::size_t at = output.find(text);
  if (at == std::string::npos) return "";
  const std::size_t start =
      output.rfind('\n', at) == std::string::npos ? 0 : output.rfind('\n', at) + 1;
  const std::size_t end = output.find('\n', at);
  return output.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

SignatureResult CheckSignature(const plugin_format::PluginFile& file,
                               const std::filesystem::path& caFile,
                               const std::filesystem::path& tsaCaFile) {
  // Callers must pass a file that has PE details, because file.pe is dereferenced here.
  const plugin_format::PeDetails& pe = *file.pe;
  SignatureResult result;
  result.where = "certificate table (data directory 4)";
  if (pe.certificateAt == 0 && pe.certificateSize == 0) {
    result.ok = true;
    result.detail = "no signature";
    return result;
  }
  const std::uint64_t size = file.bytes.size();
  result.where = "certificate table at byte offset " + std::to_string(pe.certificateAt);
  // Subtracting from size, after the offset is known to be within it, cannot overflow, and it
  // makes the additions further down exact as well. The minimum of 8 covers the three header
  // fields read below: 4 + 2 + 2 bytes.
  if (pe.certificateAt > size || pe.certificateSize > size - pe.certificateAt ||
      pe.certificateSize < 8) {
    result.detail = std::to_string(pe.certificateSize) + " bytes at byte offset " +
                    std::to_string(pe.certificateAt) + " do not fit the file's " +
                    std::to_string(size) + " bytes";
    return result;
  }
  if (pe.certificateAt + pe.certificateSize != size || pe.certificateAt % 8 != 0) {
    result.detail = "the table must end the file and start on an 8-byte boundary (ends at " +
                    std::to_string(pe.certificateAt + pe.certificateSize) + " of " +
                    std::to_string(size) + ")";
    return result;
  }
  const std::uint32_t length = Le(file.bytes, pe.certificateAt, 4);
  const std::uint32_t revision = Le(file.bytes, pe.certificateAt + 4, 2);
  const std::uint32_t type = Le(file.bytes, pe.certificateAt + 6, 2);
  // The length counts its own 8-byte header and may be less than the table's size, which leaves
  // room for padding: 1001 in a table of 1008 bytes passes.
  if (length < 8 || length > pe.certificateSize || revision != kCertificateRevision ||
      type != kPkcsSignedData) {
    result.detail = "WIN_CERTIFICATE length " + std::to_string(length) + ", revision " +
                    Hex(revision) + ", type " + Hex(type) +
                    ": expected a length within the table, revision 0x200, type 0x2 (PKCS#7)";
    return result;
  }
  std::vector<std::string> arguments = {"osslsigncode", "verify"};
  if (!caFile.empty()) arguments.insert(arguments.end(), {"-CAfile", caFile.string()});
  if (!tsaCaFile.empty()) arguments.insert(arguments.end(), {"-TSA-CAfile", tsaCaFile.string()});
  arguments.insert(arguments.end(), {"-in", file.path.string()});
  const std::optional<ToolRun> run = RunTool(arguments);
  if (!run.has_value()) {
    result.detail = "signed, but osslsigncode, which checks signatures, could not be run";
    return result;
  }
  // Both signs are needed: an exit code of 0 without the phrase does not count as verified.
  const bool verified =
      run->exitCode == 0 && run->output.find("Signature verification: ok") != std::string::npos;
  // Only the text from this heading on is searched, so a similar line further up is not taken for
  // the timestamp. Without the heading the string is empty, LineWith finds nothing, and a verified
  // signature is reported as having no timestamp.
  const std::string countersignatures =
      run->output.find("Countersignatures:") == std::string::npos
          ? ""
          : run->output.substr(run->output.find("Countersignatures:"));
  const std::string timestamp = LineWith(countersignatures, "Timestamp time:");
  if (!verified) {
    const std::string reason = LineWith(run->output, "verification: failed");
    result.detail = "the signature does not verify (osslsigncode: " +
                    (reason.empty() ? "exit code " + std::to_string(run->exitCode) : reason) + ")";
    return result;
  }
  if (timestamp.empty()) {
    result.detail = "the signature verifies but carries no timestamp";
    return result;
  }
  result.ok = true;
  // Cuts at the first colon only, so those within the time stay: "Timestamp time: 10:20:30"
  // becomes "10:20:30".
  std::string when = timestamp.substr(timestamp.find(':') + 1);
  when.erase(0, when.find_first_not_of(' '));
  result.detail = "valid, timestamped " + when;
  return result;
}

}  // namespace quillora::host::verify

#include "host/verify/signature_check.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "host/checked_bytes.h"

#if !defined(_WIN32)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace quillora::host::verify {

namespace {

constexpr std::uint16_t kCertificateRevision = 0x0200;
constexpr std::uint16_t kPkcsSignedData = 0x0002;
constexpr std::size_t kMaxToolOutput = 1u << 20;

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

#if !defined(_WIN32)
// Runs the program with these arguments, no shell in between, and collects what it writes
// to stdout and stderr. nullopt when it cannot be started.
std::optional<ToolRun> RunTool(const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (started != 0) {
    close(pipeEnds[0]);
    return std::nullopt;
  }
  ToolRun run;
  char buffer[4096];
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
    if (run.output.size() < kMaxToolOutput)
      run.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return std::nullopt;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // posix_spawnp reports a missing program through the child's exit code 127.
  if (run.exitCode == 127 && run.output.empty()) return std::nullopt;
  return run;
}

// The line of osslsigncode's output that starts with prefix, or "".
std::string LineWith(const std::string& output, std::string_view text) {
  const std::size_t at = output.find(text);
  if (at == std::string::npos) return "";
  const std::size_t start =
      output.rfind('\n', at) == std::string::npos ? 0 : output.rfind('\n', at) + 1;
  const std::size_t end = output.find('\n', at);
  return output.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
#endif

}  // namespace

SignatureResult CheckSignature(const PluginFile& file,
                               [[maybe_unused]] const std::filesystem::path& caFile,
                               [[maybe_unused]] const std::filesystem::path& tsaCaFile) {
  const PeDetails& pe = *file.pe;
  SignatureResult result;
  result.where = "certificate table (data directory 4)";
  if (pe.certificateAt == 0 && pe.certificateSize == 0) {
    result.ok = true;
    result.detail = "no signature";
    return result;
  }
  const std::uint64_t size = file.bytes.size();
  result.where = "certificate table at byte offset " + std::to_string(pe.certificateAt);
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
  if (length < 8 || length > pe.certificateSize || revision != kCertificateRevision ||
      type != kPkcsSignedData) {
    result.detail = "WIN_CERTIFICATE length " + std::to_string(length) + ", revision " +
                    Hex(revision) + ", type " + Hex(type) +
                    ": expected a length within the table, revision 0x200, type 0x2 (PKCS#7)";
    return result;
  }
#if defined(_WIN32)
  result.detail = "signed; the signature itself is checked by quillora on Linux only";
  return result;
#else
  std::vector<std::string> arguments = {"osslsigncode", "verify"};
  if (!caFile.empty()) arguments.insert(arguments.end(), {"-CAfile", caFile.string()});
  if (!tsaCaFile.empty()) arguments.insert(arguments.end(), {"-TSA-CAfile", tsaCaFile.string()});
  arguments.insert(arguments.end(), {"-in", file.path.string()});
  const std::optional<ToolRun> run = RunTool(arguments);
  if (!run.has_value()) {
    result.detail = "signed, but osslsigncode, which checks signatures, could not be run";
    return result;
  }
  const bool verified =
      run->exitCode == 0 && run->output.find("Signature verification: ok") != std::string::npos;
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
  std::string when = timestamp.substr(timestamp.find(':') + 1);
  when.erase(0, when.find_first_not_of(' '));
  result.detail = "valid, timestamped " + when;
  return result;
#endif
}

}  // namespace quillora::host::verify

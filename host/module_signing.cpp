/*
 * Collects signing settings from a file and the environment, then has osslsigncode sign a module
 * held in memory. ReadSigningSettings merges both sources and refuses incomplete combinations;
 * SignModule relies on those checks, since it fetches the certificate, the key and, without a
 * timestamp URL, the TSA pair with at(), which throws when an entry is absent. The module passes
 * through files in a scratch folder and comes back as bytes with its PE checksum set.
 */
#include "host/module_signing.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "host/run_program.h"
#include "output/output_target.h"
#include "output/scratch_folder.h"
#include "plugin_format/pe_plugin.h"
#include "plugin_format/plugin_file.h"

namespace quillora::host {
namespace {

constexpr std::array<const char*, 6> kSettings = {
    "QUILLORA_SIGNING_CERTIFICATE", "QUILLORA_SIGNING_KEY",     "QUILLORA_SIGNING_PASSWORD_FILE",
    "QUILLORA_TIMESTAMP_URL",       "QUILLORA_TSA_CERTIFICATE", "QUILLORA_TSA_KEY"};

// Stripping "\r" as well lets a settings file with Windows line endings read the same: "  A=b \r"
// becomes "A=b". A blank line becomes empty.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Skips blank lines, so trailing ones do not hide the message; a log that is empty or cannot be
// opened gives "(no output)".
std::string LastLine(const std::filesystem::path& path) {
  std::ifstream stream(path);
  std::string line;
  std::string last = "(no output)";
  while (std::getline(stream, line)) {
    if (!Trim(line).empty()) last = Trim(line);
  }
  return last;
}

}  // namespace

std::optional<SigningSettings> ReadSigningSettings(const std::filesystem::path& settingsFile) {
  SigningSettings settings;
  // An empty path means that no settings file was named, and only the environment counts.
  if (!settingsFile.empty()) {
    std::ifstream stream(settingsFile);
    if (!stream) throw std::runtime_error(settingsFile.string() + ": cannot be read");
    std::string line;
    for (int number = 1; std::getline(stream, line); ++number) {
      line = Trim(line);
      if (line.empty() || line.front() == '#') continue;
      // Splits at the first "=", so a value may itself contain "=". The name must match exactly:
      // "NAME = x" is refused because of the space before "=".
      const auto equals = line.find('=');
      const std::string name = equals == std::string::npos ? line : line.substr(0, equals);
      bool known = false;
      for (const char* setting : kSettings) known = known || name == setting;
      if (equals == std::string::npos || !known) {
        throw std::runtime_error(settingsFile.string() + " line " + std::to_string(number) +
                                 ": expected NAME=value with NAME one of the QUILLORA_SIGNING_*, "
                                 "QUILLORA_TIMESTAMP_URL or QUILLORA_TSA_* settings");
      }
      // A name given twice keeps its last value.
      settings[name] = line.substr(equals + 1);
    }
  }
  for (const char* setting : kSettings) {
    // A variable that is set but empty does not override the file's value.
    const char* value = std::getenv(setting);
    if (value != nullptr && *value != '\0') settings[setting] = value;
  }
  // From here on, an entry's presence means it has a value. SignModule's blanking loop needs this
  // too: an empty value would match at every position and the loop would never end.
  std::erase_if(settings, [](const auto& entry) { return entry.second.empty(); });
  const bool certificate = settings.contains("QUILLORA_SIGNING_CERTIFICATE");
  const bool key = settings.contains("QUILLORA_SIGNING_KEY");
  // Signing asked for by half is an error, never a silently unsigned file.
  if (certificate != key) {
    throw std::runtime_error(
        std::string("signing was asked for (") +
        (certificate ? "QUILLORA_SIGNING_CERTIFICATE" : "QUILLORA_SIGNING_KEY") + " is set) but " +
        (certificate ? "QUILLORA_SIGNING_KEY" : "QUILLORA_SIGNING_CERTIFICATE") +
        " is not: nothing written");
  }
  // Neither certificate nor key is set here. Without a settings file that means no signing, even
  // if the environment holds a timestamp setting; a named file counts as a request.
  if (!certificate) {
    if (!settingsFile.empty()) {
      throw std::runtime_error(
          settingsFile.string() +
          ": signing was asked for but the file sets no QUILLORA_SIGNING_CERTIFICATE and "
          "QUILLORA_SIGNING_KEY: nothing written");
    }
    return std::nullopt;
  }
  if (!settings.contains("QUILLORA_TIMESTAMP_URL") &&
      !(settings.contains("QUILLORA_TSA_CERTIFICATE") && settings.contains("QUILLORA_TSA_KEY"))) {
    throw std::runtime_error(
        "signing: a certificate and key are set but no timestamp source "
        "(QUILLORA_TIMESTAMP_URL, or QUILLORA_TSA_CERTIFICATE and QUILLORA_TSA_KEY)");
  }
  return settings;
}

std::vector<std::byte> SignModule(const std::vector<std::byte>& module,
                                  const SigningSettings& settings,
                                  const std::filesystem::path& target) {
  // Beside the output, so that the signed file is on its disk; a folder of its own, so
  // that osslsigncode opens no name that anyone else could have put a link at.
  const output::ScratchFolder scratch(output::TargetPath(target), "signing", true);
  const std::filesystem::path unsigned_ = scratch.Path() / "in.dll";
  const std::filesystem::path signed_ = scratch.Path() / "out.dll";
  const std::filesystem::path log = scratch.Path() / "osslsigncode.log";
  {
    output::WriteNewFile(unsigned_, module, unsigned_);
    std::vector<std::string> command = {"osslsigncode", "sign",
                                        "-certs",       settings.at("QUILLORA_SIGNING_CERTIFICATE"),
                                        "-key",         settings.at("QUILLORA_SIGNING_KEY"),
                                        "-h",           "sha256"};
    // osslsigncode gets the password file's path, so the password itself is not among the
    // arguments.
    if (settings.contains("QUILLORA_SIGNING_PASSWORD_FILE")) {
      command.insert(command.end(), {"-readpass", settings.at("QUILLORA_SIGNING_PASSWORD_FILE")});
    }
    // The URL takes precedence when the TSA pair is set as well.
    if (settings.contains("QUILLORA_TIMESTAMP_URL")) {
      command.insert(command.end(), {"-ts", settings.at("QUILLORA_TIMESTAMP_URL")});
    } else {
      command.insert(command.end(), {"-TSA-certs", settings.at("QUILLORA_TSA_CERTIFICATE"),
                                     "-TSA-key", settings.at("QUILLORA_TSA_KEY")});
    }
    command.insert(command.end(), {"-in", unsigned_.string(), "-out", signed_.string()});
    const int status = RunProgram(command, log);
    if (status != 0) {
      std::string last =
          status < 0 ? "osslsigncode could not be started (is it on PATH?)" : LastLine(log);
      // Replaces each setting's value with its name, so "cannot open k.pem" becomes "cannot open
      // <QUILLORA_SIGNING_KEY>". The search resumes after the inserted placeholder, as a value
      // that occurs in its own name would otherwise be replaced forever.
      for (const auto& [name, value] : settings) {
        const std::string blank = "<" + name + ">";
        for (std::size_t at = last.find(value); at != std::string::npos;
             at = last.find(value, at + blank.size())) {
          last.replace(at, value.size(), blank);
        }
      }
      throw std::runtime_error("signing failed (exit " + std::to_string(status) + "): " + last);
    }
    // The signed file has to be read into memory here, while the scratch folder still exists.
    std::vector<std::byte> signedModule = plugin_format::ReadPluginFile(signed_).bytes;
    plugin_format::SetPeChecksum(signedModule);
    return signedModule;
  }
}

}  // namespace quillora::host

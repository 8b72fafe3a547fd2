#pragma once
// Authenticode signing of a Windows plug-in written by `quillora pack`, with the same
// settings as scripts/sign: from a settings file of NAME=value lines and from the
// environment (which wins), never printed:
//   QUILLORA_SIGNING_CERTIFICATE, QUILLORA_SIGNING_KEY, QUILLORA_SIGNING_PASSWORD_FILE,
//   QUILLORA_TIMESTAMP_URL, or QUILLORA_TSA_CERTIFICATE with QUILLORA_TSA_KEY.
// osslsigncode (found on PATH) signs with SHA-256 digests and a timestamp
// countersignature; afterwards the header checksum is set again, which leaves the
// signature valid (the field lies outside the signed digest).

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillora::host {

using SigningSettings = std::map<std::string, std::string>;

// The settings, or nullopt when no signing setting is given at all. Throws
// std::runtime_error for a malformed settings file, a settings file that sets no
// certificate and key, a certificate without its key or a key without its certificate,
// and a certificate without a timestamp source: signing that was asked for and cannot
// happen is an error.
[[nodiscard]] std::optional<SigningSettings> ReadSigningSettings(
    const std::filesystem::path& settingsFile);

// The module signed. osslsigncode's files go to a private folder of the writer's own made
// beside target, the file the module will be written to (output/scratch_folder.h), and
// are removed with it. Throws std::runtime_error with osslsigncode's last line, every
// setting's value blanked out.
[[nodiscard]] std::vector<std::byte> SignModule(const std::vector<std::byte>& module,
                                                const SigningSettings& settings,
                                                const std::filesystem::path& target);

}  // namespace quillora::host

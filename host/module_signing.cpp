#include "host/module_signing.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "plugin_writer/pe_plugin.h"
#include "plugin_writer/plugin_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace quillora::host {
namespace {

constexpr std::array<const char*, 6> kSettings = {
    "QUILLORA_SIGNING_CERTIFICATE", "QUILLORA_SIGNING_KEY",     "QUILLORA_SIGNING_PASSWORD_FILE",
    "QUILLORA_TIMESTAMP_URL",       "QUILLORA_TSA_CERTIFICATE", "QUILLORA_TSA_KEY"};

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::byte>& bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  stream.close();
  if (!stream) throw std::runtime_error(path.string() + ": cannot be written");
}

std::string LastLine(const std::filesystem::path& path) {
  std::ifstream stream(path);
  std::string line;
  std::string last = "(no output)";
  while (std::getline(stream, line)) {
    if (!Trim(line).empty()) last = Trim(line);
  }
  return last;
}

// Runs the program with these arguments, no shell between, output into logFile. Returns
// the exit status, or -1 when it could not be started.
int Run(const std::vector<std::string>& arguments, const std::filesystem::path& logFile) {
#if defined(_WIN32)
  // One command line, quoted as the C runtime splits it again.
  std::wstring line;
  for (const std::string& argument : arguments) {
    const std::wstring wide = std::filesystem::path(argument).wstring();
    if (!line.empty()) line += L' ';
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : wide) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE log = CreateFileW(logFile.wstring().c_str(), GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = log;
  startup.hStdError = log;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  CloseHandle(log);
  if (!started) return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return static_cast<int>(status);
#else
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
#endif
}

}  // namespace

std::optional<SigningSettings> ReadSigningSettings(const std::filesystem::path& settingsFile) {
  SigningSettings settings;
  if (!settingsFile.empty()) {
    std::ifstream stream(settingsFile);
    if (!stream) throw std::runtime_error(settingsFile.string() + ": cannot be read");
    std::string line;
    for (int number = 1; std::getline(stream, line); ++number) {
      line = Trim(line);
      if (line.empty() || line.front() == '#') continue;
      const auto equals = line.find('=');
      const std::string name = equals == std::string::npos ? line : line.substr(0, equals);
      bool known = false;
      for (const char* setting : kSettings) known = known || name == setting;
      if (equals == std::string::npos || !known) {
        throw std::runtime_error(settingsFile.string() + " line " + std::to_string(number) +
                                 ": expected NAME=value with NAME one of the QUILLORA_SIGNING_*, "
                                 "QUILLORA_TIMESTAMP_URL or QUILLORA_TSA_* settings");
      }
      settings[name] = line.substr(equals + 1);
    }
  }
  for (const char* setting : kSettings) {
    const char* value = std::getenv(setting);
    if (value != nullptr && *value != '\0') settings[setting] = value;
  }
  std::erase_if(settings, [](const auto& entry) { return entry.second.empty(); });
  if (!settings.contains("QUILLORA_SIGNING_CERTIFICATE") ||
      !settings.contains("QUILLORA_SIGNING_KEY")) {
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
                                  const std::filesystem::path& folder) {
  const std::string stem = ".quillora-signing-" + std::to_string(
#if defined(_WIN32)
                                                      GetCurrentProcessId()
#else
                                                      getpid()
#endif
                                                  );
  const std::filesystem::path unsigned_ = folder / (stem + ".in.dll");
  const std::filesystem::path signed_ = folder / (stem + ".out.dll");
  const std::filesystem::path log = folder / (stem + ".log");
  const auto cleanUp = [&] {
    std::error_code ignored;
    for (const auto& path : {unsigned_, signed_, log}) std::filesystem::remove(path, ignored);
  };
  try {
    WriteFile(unsigned_, module);
    std::vector<std::string> command = {"osslsigncode", "sign",
                                        "-certs",       settings.at("QUILLORA_SIGNING_CERTIFICATE"),
                                        "-key",         settings.at("QUILLORA_SIGNING_KEY"),
                                        "-h",           "sha256"};
    if (settings.contains("QUILLORA_SIGNING_PASSWORD_FILE")) {
      command.insert(command.end(), {"-readpass", settings.at("QUILLORA_SIGNING_PASSWORD_FILE")});
    }
    if (settings.contains("QUILLORA_TIMESTAMP_URL")) {
      command.insert(command.end(), {"-ts", settings.at("QUILLORA_TIMESTAMP_URL")});
    } else {
      command.insert(command.end(), {"-TSA-certs", settings.at("QUILLORA_TSA_CERTIFICATE"),
                                     "-TSA-key", settings.at("QUILLORA_TSA_KEY")});
    }
    command.insert(command.end(), {"-in", unsigned_.string(), "-out", signed_.string()});
    const int status = Run(command, log);
    if (status != 0) {
      std::string last =
          status < 0 ? "osslsigncode could not be started (is it on PATH?)" : LastLine(log);
      for (const auto& [name, value] : settings) {
        const std::string blank = "<" + name + ">";
        for (std::size_t at = last.find(value); at != std::string::npos;
             at = last.find(value, at + blank.size())) {
          last.replace(at, value.size(), blank);
        }
      }
      throw std::runtime_error("signing failed (exit " + std::to_string(status) + "): " + last);
    }
    std::vector<std::byte> signedModule = plugin_writer::ReadModuleFile(signed_);
    plugin_writer::SetPeChecksum(signedModule);
    cleanUp();
    return signedModule;
  } catch (...) {
    cleanUp();
    throw;
  }
}

}  // namespace quillora::host

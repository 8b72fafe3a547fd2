#pragma once
// The subcommands of the `quillora` program. Each adds itself to the application; its
// callback runs when it is chosen, writes to the given stream and throws on failure:
// std::exception makes main print "quillora: <message>" and exit with kExitFailure,
// CommandExit chooses the exit status (and prints its message when there is one).

#include <ostream>
#include <stdexcept>
#include <string>

namespace CLI {
class App;
}

namespace quillora::host {

// The program's exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;     // the task failed (a damaged plug-in, a rule broken)
inline constexpr int kExitUsage = 2;       // bad arguments
inline constexpr int kExitUnreadable = 2;  // verify: the file cannot be read at all

class CommandExit : public std::runtime_error {
 public:
  CommandExit(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  [[nodiscard]] int Code() const noexcept { return code_; }

 private:
  int code_;
};

// `quillora info PLUGIN [--json] [--identity-only] [--load]`
void AddInfoCommand(CLI::App& app, std::ostream& out);

// `quillora verify PLUGIN [--json] [--ca-file F] [--tsa-ca-file F]`
void AddVerifyCommand(CLI::App& app, std::ostream& out);

// `quillora pack ASSETS -o OUT.so|OUT.dll`
void AddPackCommand(CLI::App& app, std::ostream& out);

// `quillora unpack PLUGIN -o ASSETS`
void AddUnpackCommand(CLI::App& app, std::ostream& out);

// `quillora import ANIMATION -o ASSETS [--name NAME] [--version V]`; in builds that have
// the importers' decoders (QUILLORA_IMPORT).
void AddImportCommand(CLI::App& app, std::ostream& out);

// `quillora export PLUGIN -o OUT [--format png|gif|webp|apng|sheet|html] [--loops N]
// [--quality Q]`
void AddExportCommand(CLI::App& app, std::ostream& out);

// `quillora play PLUGIN [--loops N] [--scale K]`
void AddPlayCommand(CLI::App& app, std::ostream& out);

}  // namespace quillora::host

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

// The program's exit statuses, one table for every command (`quillora --help` and
// quillora(1) show it as kExitStatusTable says).
inline constexpr int kExitOk = 0;       // done; verify: every rule holds
inline constexpr int kExitFailure = 1;  // the input was read and refused (damaged, a rule broken,
                                        // a check failed), or the output could not be written
inline constexpr int kExitUsage = 2;    // nothing was done: bad arguments (an unknown option, an
                                        // output name of no known kind), or an input that is
                                        // missing or cannot be read as what the command takes
inline constexpr int kExitUnreadable = kExitUsage;

inline constexpr const char* kExitStatusTable =
    "Exit status (every command):\n"
    "  0  done (verify: every rule holds)\n"
    "  1  the input was read and refused (damaged, a rule broken, a rule failed), or the\n"
    "     output could not be written\n"
    "  2  nothing was done: bad arguments, or an input that is missing or cannot be read\n";

// The help of every command's -q/--quiet: only errors are printed.
inline constexpr const char* kQuietHelp = "Print nothing but errors: no progress and no summary";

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

// `quillora pack ASSETS|PICTURE... -o OUT.so|OUT.dll|FOLDER`
void AddPackCommand(CLI::App& app, std::ostream& out);

// `quillora unpack PLUGIN -o ASSETS [--quiet]`
void AddUnpackCommand(CLI::App& app, std::ostream& out);

// `quillora import ANIMATION -o ASSETS [--name NAME] [--animation-version V] [--quiet]`;
// in builds that have the importers' decoders (QUILLORA_IMPORT).
void AddImportCommand(CLI::App& app, std::ostream& out);

// `quillora export PLUGIN -o OUT [--format png|gif|webp|apng|sheet|html] [--loops N]
// [--quality Q] [--quiet]`
void AddExportCommand(CLI::App& app, std::ostream& out);

// `quillora play PLUGIN [--loops N] [--scale K]`
void AddPlayCommand(CLI::App& app, std::ostream& out);

}  // namespace quillora::host

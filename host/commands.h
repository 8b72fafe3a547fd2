#pragma once
// The subcommands of the `quillora` program. Each adds itself to the application; its
// callback runs when it is chosen, writes to the given stream and throws on failure
// (main prints "quillora: <message>" and exits with 1).

#include <ostream>

namespace CLI {
class App;
}

namespace quillora::host {

// `quillora info PLUGIN [--json]`
void AddInfoCommand(CLI::App& app, std::ostream& out);

// `quillora pack ASSETS -o OUT.so|OUT.dll`
void AddPackCommand(CLI::App& app, std::ostream& out);

// `quillora unpack PLUGIN -o ASSETS`
void AddUnpackCommand(CLI::App& app, std::ostream& out);

// `quillora import ANIMATION -o ASSETS [--name NAME] [--version V]`; in builds that have
// the importers' decoders (QUILLORA_IMPORT).
void AddImportCommand(CLI::App& app, std::ostream& out);

}  // namespace quillora::host

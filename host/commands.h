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

// `quillora export PLUGIN -o OUT [--format png|gif|webp|apng|sheet|html] [--loops N]
// [--quality Q]`
void AddExportCommand(CLI::App& app, std::ostream& out);

// `quillora play PLUGIN [--loops N] [--scale K]`
void AddPlayCommand(CLI::App& app, std::ostream& out);

}  // namespace quillora::host

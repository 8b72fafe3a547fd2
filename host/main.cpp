// quillora: the host-side program for animation plug-ins. Each task is a subcommand.

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>

#include "host/commands.h"

int main(int argc, char** argv) {
  CLI::App app("Load, inspect and convert animation plug-ins", "quillora");
  app.require_subcommand(1);
  // Arguments starting with "/" are paths (quillora.exe info /tmp/x.dll), not options.
  app.allow_windows_style_options(false);
  quillora::host::AddInfoCommand(app, std::cout);
  quillora::host::AddPackCommand(app, std::cout);
  quillora::host::AddUnpackCommand(app, std::cout);
#ifdef QUILLORA_IMPORT
  quillora::host::AddImportCommand(app, std::cout);
#endif
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error);
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << "quillora: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

// quillora: the host-side program for animation plug-ins. Each task is a subcommand.
// Exit statuses: one table for every command (commands.h).

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "host/commands.h"
#include "host/plugin_input.h"
#include "host/terminal_text.h"
#include "output/write_signals.h"
#include "velmara/velmara.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#include <vector>
#endif

namespace {

// quillora's version, and the version and ABI of the Velmara it runs with beside the ABI
// it was built against.
std::string VersionText() {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  const bool known = Velmara_GetAbiVersion(&major, &minor) == VELMARA_OK;
  return std::string("quillora ") + VELMARA_VERSION + "\nVelmara " + Velmara_Version() + " (ABI " +
         (known ? std::to_string(major) + "." + std::to_string(minor) : "unknown") +
         "; quillora is built against ABI " + std::to_string(VELMARA_ABI_MAJOR) + "." +
         std::to_string(VELMARA_ABI_MINOR) + ")\n";
}

// The names of the subcommands, for the message about one that does not exist.
std::string CommandList(CLI::App& app) {
  std::string list;
  for (const CLI::App* command : app.get_subcommands({})) {
    list += (list.empty() ? "" : ", ") + command->get_name();
  }
  return list;
}

bool IsCommand(CLI::App& app, std::string_view name) {
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->get_name() == name) return true;
  }
  return false;
}

#if defined(_WIN32)
// The arguments as UTF-8: the narrow argv Windows hands main is in the ANSI code page,
// which cannot hold most names ("Wälk 漢") and turns the rest into bytes that are no text
// here. The C++ library takes narrow paths as UTF-8 too.
std::vector<std::string> Utf8Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int index = 0; index < count; ++index) {
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide[index], -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(std::max(bytes, 1)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[index], -1, text.data(), bytes, nullptr, nullptr);
    text.resize(std::strlen(text.c_str()));
    arguments.push_back(std::move(text));
  }
  LocalFree(wide);
  return arguments;
}
#endif
// The help that explains a usage error: the command's own once one was named.
std::string HelpCommand(const CLI::App& app) {
  const auto named = app.get_subcommands();
  return named.empty() ? "quillora --help" : "quillora " + named.front()->get_name() + " --help";
}

}  // namespace

int main(int argc, char** argv) {
  quillora::output::IgnoreFileSizeSignal();
#if defined(_WIN32)
  // What the program prints is UTF-8, on a console too.
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> utf8 = Utf8Arguments();
  std::vector<char*> pointers;
  for (std::string& argument : utf8) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  if (static_cast<int>(utf8.size()) == argc) argv = pointers.data();
#endif
  using namespace quillora::host;
  CLI::App app(
      "Make animation plug-ins, and inspect, verify, export and play them without running them",
      "quillora");
  app.require_subcommand(1);
  // Arguments starting with "/" are paths (quillora.exe info /tmp/x.dll), not options.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", VersionText(), "Show quillora's and Velmara's versions");
  app.footer(
      std::string(kExitStatusTable) +
      "\nRun 'quillora COMMAND --help' for a command's options and an example. See quillora(1).");
  AddInfoCommand(app, std::cout);
  AddVerifyCommand(app, std::cout);
  AddPackCommand(app, std::cout);
  AddUnpackCommand(app, std::cout);
  AddExportCommand(app, std::cout);
  AddPlayCommand(app, std::cout);
#ifdef QUILLORA_IMPORT
  AddImportCommand(app, std::cout);
#endif

  // A first argument that is no option and no command is named as such, with the list.
  if (argc > 1 && argv[1][0] != '-' && !IsCommand(app, argv[1])) {
    std::cerr << "quillora: unknown command \"" << TerminalSafe(argv[1]) << "\"; the commands are "
              << CommandList(app) << " (see quillora --help)\n";
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& request) {
    return app.exit(request);
  } catch (const CLI::CallForAllHelp& request) {
    return app.exit(request);
  } catch (const CLI::CallForVersion& request) {
    std::cout << VersionText();
    return kExitOk;
  } catch (const CLI::ParseError& error) {
    std::cerr << "quillora: " << TerminalSafeLines(error.what()) << " (see " << HelpCommand(app)
              << ")\n";
    return kExitUsage;
  } catch (const UnreadableInput& error) {
    std::cout.flush();
    std::cerr << "quillora: " << TerminalSafeLines(error.what()) << "\n";
    return kExitUnreadable;
  } catch (const CommandExit& exit) {
    std::cout.flush();
    if (*exit.what() != '\0') std::cerr << "quillora: " << TerminalSafeLines(exit.what()) << "\n";
    return exit.Code();
  } catch (const std::exception& error) {
    std::cout.flush();
    // Messages quote the files they are about: shown with control characters escaped.
    std::cerr << "quillora: " << TerminalSafeLines(error.what()) << "\n";
    return kExitFailure;
  }
  return kExitOk;
}

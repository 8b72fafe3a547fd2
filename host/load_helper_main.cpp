// quillora-load PLUGIN [--json]: the loader helper of `quillora info --load`
// (load_in_child.h). It loads the plug-in with the system's loader, calls GetName and
// GetImages one at a time, saying on standard output which step it starts, and ends with
// "output" and the report (as `quillora info` formats it) or "error" and the message.
// It ends at once after that, without unloading the plug-in or running its destructors:
// nothing the plug-in does after the report can change what was reported.
//
// Only quillora runs it; a crash or a hang here is the plug-in's, and quillora says so.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include "host/load_in_child.h"
#include "host/plugin.h"
#include "host/plugin_info.h"

namespace {

using namespace quillora::host;

void Write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void Step(std::string_view step) {
  Write("step ");
  Write(step);
  Write("\n");
}

[[noreturn]] void End(std::string_view kind, std::string_view text, int status) {
  Write(kind);
  Write("\n");
  Write(text);
  std::_Exit(status);
}

#if defined(_WIN32)
// An exception nothing handles ends the process with its code, the way quillora reads a
// crash, instead of starting a debugger or an error report.
LONG WINAPI EndWithExceptionCode(EXCEPTION_POINTERS* exception) {
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}
#endif

void PrepareForCrashes() {
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);  // lines end in "\n" alone, as quillora reads them
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(EndWithExceptionCode);
#else
  const rlimit noCore{0, 0};  // a crash is expected here; no core file is left behind
  setrlimit(RLIMIT_CORE, &noCore);
#endif
}

}  // namespace

// In the sanitizer builds a crash of the plug-in stays a signal, as quillora reads it,
// instead of the sanitizer's report and exit status.
#define QUILLORA_HELPER_SIGNALS \
  "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0"
#if defined(__SANITIZE_ADDRESS__)
#define QUILLORA_HELPER_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define QUILLORA_HELPER_TSAN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLORA_HELPER_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define QUILLORA_HELPER_TSAN 1
#endif
#endif
#if defined(QUILLORA_HELPER_ASAN)
extern "C" const char* __asan_default_options() { return QUILLORA_HELPER_SIGNALS; }
#endif
#if defined(QUILLORA_HELPER_TSAN)
extern "C" const char* __tsan_default_options() { return QUILLORA_HELPER_SIGNALS; }
#endif

int main(int argc, char** argv) {
  const bool json = argc == 3 && std::strcmp(argv[2], "--json") == 0;
  if (argc != 2 && !json) {
    std::fprintf(stderr, "usage: %s PLUGIN [--json] (quillora info --load runs it)\n",
                 std::string(kLoadHelperName).c_str());
    return 2;
  }
  PrepareForCrashes();
  const std::filesystem::path path = argv[1];
  try {
    Step(kLoadStepLoading);
    const Plugin plugin(path);
    Step(kLoadStepGetName);
    std::string name = plugin.Name();
    Step(kLoadStepGetImages);
    const Velmara::ImageSet images = plugin.Images();
    Step(kLoadStepReading);
    const PluginInfo info = ReadPluginInfo(path, std::move(name), images);
    End("output", json ? FormatPluginInfoJson(info) : FormatPluginInfoText(info), 0);
  } catch (const std::exception& error) {
    End("error", error.what(), 1);
  }
}

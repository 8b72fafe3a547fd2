#pragma once
// `quillora info --load` with the plug-in's code kept out of this process: the plug-in is
// loaded and its exports called by the loader helper (quillora-load, beside quillora), a
// child process with a time limit. Whatever the code does (a signal, a crash, a hang, an
// exit of its own, output of its own), this process stays whole and says what happened.
//
// The helper writes, on its standard output, a line per step it starts ("step loading",
// "step GetName", ...) and then either "output" and the formatted report, or "error" and
// the failure's message; everything else the plug-in writes is ignored.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillora::host {

inline constexpr std::string_view kLoadHelperName = "quillora-load";
inline constexpr std::chrono::milliseconds kDefaultLoadTimeLimit{10'000};

// The steps of the helper, in order, as they are named in messages: "the plug-in crashed
// while loading", "... in GetName", ...
inline constexpr std::string_view kLoadStepLoading = "loading";
inline constexpr std::string_view kLoadStepGetName = "GetName";
inline constexpr std::string_view kLoadStepGetImages = "GetImages";
inline constexpr std::string_view kLoadStepReading = "reading";

// Runs helper on plugin and returns the report it formatted (text, or JSON with json).
// Throws PluginError naming the file: the helper's own failure message as it is, or what
// ended it ("the plug-in crashed while loading (SIGSEGV)", "the plug-in did not finish
// GetImages within 10 s", "the plug-in ended the process while loading (exit status 127)").
[[nodiscard]] std::string LoadInChild(const std::filesystem::path& helper,
                                      const std::filesystem::path& plugin, bool json,
                                      std::chrono::milliseconds timeLimit);

}  // namespace quillora::host

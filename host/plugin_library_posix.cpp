// The plug-in loader on ELF platforms: dlopen, dlsym, dlclose, and free() for the name
// buffer.

#include "host/plugin_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <system_error>
#include <utility>

#include "host/plugin_error.h"

namespace quillora::host {

namespace {

std::string Quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

}  // namespace

PluginLibrary::PluginLibrary(const std::filesystem::path& path) : path_(path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) {
    throw PluginError("cannot load plug-in " + Quoted(path) + ": no such file");
  }
  if (!std::filesystem::is_regular_file(status)) {
    throw PluginError("cannot load plug-in " + Quoted(path) + ": not a regular file");
  }
  // A name without a directory would make dlopen search the library path instead of
  // opening this file.
  const std::filesystem::path openPath = path.has_parent_path() ? path : "." / path;
  // RTLD_NOW resolves the plug-in's undefined functions here, so a missing one fails the load
  // instead of a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded
  // afterwards.
  native_ = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (native_ == nullptr) {
    // dlerror clears the message as it returns it, so the result is kept and tested rather than
    // asked for twice.
    const char* reason = dlerror();
    throw PluginError("cannot load plug-in " + Quoted(path) + ": " +
                      (reason != nullptr ? reason : "the loader gave no reason"));
  }
}

PluginLibrary::~PluginLibrary() { Close(); }

// The source is left with a null handle, so its destructor closes nothing.
PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept
    : path_(std::move(other.path_)), native_(std::exchange(other.native_, nullptr)) {}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    native_ = std::exchange(other.native_, nullptr);
  }
  return *this;
}

void* PluginLibrary::FindExport(const char* name) const {
  // A moved-from object finds nothing. Without this test a null handle would reach dlsym, which
  // glibc takes as a search through the global symbols.
  if (native_ == nullptr) {
    return nullptr;
  }
  // Discards a message left by an earlier call, so that one pending after dlsym belongs to this
  // lookup.
  dlerror();
  return dlsym(native_, name);
}

void PluginLibrary::Close() noexcept {
  if (native_ != nullptr) {
    dlclose(native_);
    native_ = nullptr;
  }
}

// The text must come from malloc or its relatives; null is accepted, as free ignores it.
void ReleasePluginText(char* text) noexcept { std::free(text); }

}  // namespace quillora::host

/*
 * Opens a plug-in with dlopen and looks up its two exports, so a constructed TestPlugin holds an
 * open module and two non-null function pointers. The destructor closes the module, so neither
 * pointer may be called after it.
 */
#include "tests/plugin/test_plugin_loader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>

namespace quillora::tests {
namespace {

std::string LoaderMessage() {
  const char* message = dlerror();
  return message != nullptr ? message : "(no message)";
}

}  // namespace

TestPlugin::TestPlugin(const std::filesystem::path& file) {
  module_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module_ == nullptr) throw std::runtime_error(LoaderMessage());
  getName_ = reinterpret_cast<QuilloraGetNameFn>(dlsym(module_, QUILLORA_PLUGIN_GET_NAME));
  getImages_ = reinterpret_cast<QuilloraGetImagesFn>(dlsym(module_, QUILLORA_PLUGIN_GET_IMAGES));
  if (getName_ == nullptr || getImages_ == nullptr) {
    // Taken before dlclose, which can replace the loader's message. The module is closed by hand
    // because the destructor does not run for a constructor that throws.
    const std::string message = LoaderMessage();
    dlclose(module_);
    throw std::runtime_error(file.string() + ": missing export: " + message);
  }
}

TestPlugin::~TestPlugin() { dlclose(module_); }

void ReleaseName(char* name) { std::free(name); }

std::string PluginFileName(const std::string& stem) { return stem + ".so"; }

std::filesystem::path BuiltPluginPath() {
  return std::filesystem::path(QUILLORA_PLUGIN_DIR) / PluginFileName("Brindleway_16");
}

std::filesystem::path FixturePluginPath(const std::string& name) {
  return std::filesystem::path(QUILLORA_FIXTURE_PLUGIN_DIR) / PluginFileName("Fixture_" + name);
}

}  // namespace quillora::tests

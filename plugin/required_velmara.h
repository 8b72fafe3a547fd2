#pragma once
// The Velmara a plug-in was built against. Each plug-in's generated source
// (plugin_identity.cpp.in) defines it from the build's version; the entry points compare
// it with the loaded library's Velmara_Version() before every call, so that a plug-in
// beside another Velmara fails cleanly instead of misreading it.

namespace quillora::plugin {

// The version text of the Velmara this plug-in needs, e.g. "1.0.4.0".
[[nodiscard]] const char* RequiredVelmaraVersion() noexcept;

// Throws std::runtime_error ("Velmara 1.0.3.0 found, the plug-in needs 1.0.4.0") when the
// loaded Velmara reports another version.
void CheckVelmaraVersion();

}  // namespace quillora::plugin

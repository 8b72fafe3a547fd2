// The plug-in DLL as a Windows host meets it, under Wine: loaded with the system loader,
// its exports found by name and by ordinal, the name buffer released with
// CoTaskMemFree, and its version block read through the system's version API.

#include <windows.h>
#include <objbase.h>
#include <winver.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quillora/plugin_abi.h"
#include "velmara/velmara.hpp"

namespace {

namespace fs = std::filesystem;

// Put in the slot before a call, so that a changed value shows that the call wrote a handle.
constexpr intptr_t kSentinel = 0x5EED5EED;

fs::path PluginPath() { return fs::path(QUILLORA_PLUGIN_DIR) / "Brindleway_16.dll"; }

// Binary mode keeps line ends as they are in the file. A file that cannot be opened reads as an
// empty string, so the failure shows only in the caller's comparison.
std::string ReadText(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::string VersionText() {
  return ReadText(fs::path(QUILLORA_SOURCE_DIR) / "assets" / "Brindleway_16" / "version.txt");
}

// Null passes through unchanged, so callers test the converted pointer.
template <class Function>
Function As(FARPROC address) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

// The module, loaded as a host loads it, for the whole suite.
class PluginDll : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, so the tests share one loaded module and must not
  // free it.
  static void SetUpTestSuite() {
    const fs::path path = fs::absolute(PluginPath()).make_preferred();
    module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(module_, nullptr) << "LoadLibraryExW failed with error " << GetLastError();
  }
  static void TearDownTestSuite() {
    // The load may have failed, in which case there is nothing to free.
    if (module_ != nullptr) FreeLibrary(module_);
    module_ = nullptr;
  }
  // Static because the suite set-up is static and GoogleTest builds a new fixture object for each
  // test.
  static HMODULE module_;
};
HMODULE PluginDll::module_ = nullptr;

TEST_F(PluginDll, ExportsAreFoundByNameAndByOrdinal) {
  const FARPROC getNameByName = GetProcAddress(module_, QUILLORA_PLUGIN_GET_NAME);
  const FARPROC getImagesByName = GetProcAddress(module_, QUILLORA_PLUGIN_GET_IMAGES);
  // GetProcAddress takes a pointer value that fits in the low 16 bits as an ordinal;
  // MAKEINTRESOURCEA builds such a value, so no string is read.
  const FARPROC first = GetProcAddress(module_, MAKEINTRESOURCEA(1));
  const FARPROC second = GetProcAddress(module_, MAKEINTRESOURCEA(2));
  ASSERT_NE(getNameByName, nullptr);
  ASSERT_NE(getImagesByName, nullptr);
  // Ties the order of the ordinals to the names: 1 is GetName and 2 is GetImages. A host that
  // links by ordinal breaks if they are swapped.
  EXPECT_EQ(first, getNameByName);
  EXPECT_EQ(second, getImagesByName);
  EXPECT_NE(first, second);
  // Nothing else: no third ordinal, no ordinal 0, no other names.
  EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(3)), nullptr);
  EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(0)), nullptr);
  // Export lookup is case-sensitive, so the other spellings must fail. The forms with @0 and @8
  // are stdcall-decorated names, which would appear if the exports were not given plain names.
  for (const char* absent :
       {"getname", "GETNAME", "GetImage", "_GetName@0", "GetImages@8", "DllMain"}) {
    EXPECT_EQ(GetProcAddress(module_, absent), nullptr) << absent;
  }
}

TEST_F(PluginDll, CallsThroughTheOrdinalsWork) {
  const auto getName = As<QuilloraGetNameFn>(GetProcAddress(module_, MAKEINTRESOURCEA(1)));
  const auto getImages = As<QuilloraGetImagesFn>(GetProcAddress(module_, MAKEINTRESOURCEA(2)));
  ASSERT_NE(getName, nullptr);
  ASSERT_NE(getImages, nullptr);

  // Both buffers are held at once, so differing addresses prove that each call hands out its own
  // buffer. Each one then needs its own CoTaskMemFree.
  char* first = getName();
  char* second = getName();
  ASSERT_NE(first, nullptr) << Velmara_LastError();
  ASSERT_NE(second, nullptr) << Velmara_LastError();
  EXPECT_NE(first, second);
  EXPECT_STREQ(first, "Brindleway_16");
  EXPECT_STREQ(second, "Brindleway_16");
  CoTaskMemFree(first);
  CoTaskMemFree(second);

  intptr_t slot = kSentinel;
  ASSERT_EQ(getImages(&slot), 1) << Velmara_LastError();
  EXPECT_NE(slot, kSentinel);
  Velmara::ImageSet images(slot);
  EXPECT_TRUE(images.HasObject());
}

TEST_F(PluginDll, FileNameWithoutDllIsWhatGetNameReturns) {
  // Room for the longest extended path, 32767 characters and the terminator, so the name is not
  // cut short. The returned length leaves out the terminator.
  std::vector<wchar_t> buffer(32768);
  const DWORD length =
      GetModuleFileNameW(module_, buffer.data(), static_cast<DWORD>(buffer.size()));
  ASSERT_GT(length, 0u);
  const fs::path loaded(std::wstring(buffer.data(), length));
  const std::string fileName = loaded.filename().string();
  // Keeps size() - 4 below from wrapping around. For "Brindleway_16.dll", 17 characters, the last
  // 4 are the extension and the first 13 must equal the name.
  ASSERT_GT(fileName.size(), 4u);
  ASSERT_EQ(fileName.substr(fileName.size() - 4), ".dll");

  const auto getName = As<QuilloraGetNameFn>(GetProcAddress(module_, QUILLORA_PLUGIN_GET_NAME));
  char* name = getName();
  ASSERT_NE(name, nullptr) << Velmara_LastError();
  EXPECT_EQ(fileName.substr(0, fileName.size() - 4), name);
  CoTaskMemFree(name);
}

TEST_F(PluginDll, TheResourceAreaIsTheDllsOwn) {
  // The host executable has no resource area: a lookup there finds nothing, while the
  // plug-in's own module holds it.
  EXPECT_EQ(
      FindResourceW(GetModuleHandleW(nullptr), L"QUILLORA_RESOURCE_AREA", MAKEINTRESOURCEW(10)),
      nullptr);
  EXPECT_NE(FindResourceW(module_, L"QUILLORA_RESOURCE_AREA", MAKEINTRESOURCEW(10)), nullptr);
}

// The version block as the system's version API reads it from the file.
class VersionBlock : public ::testing::Test {
 protected:
  // The size is asked for first, since the block must be read whole into a buffer of that size.
  // VerQueryValueW later returns pointers into block_, so it must stay unchanged while they are in
  // use.
  void SetUp() override {
    const fs::path path = fs::absolute(PluginPath()).make_preferred();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version block, error " << GetLastError();
    block_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block_.data()));
  }

  // A missing key gives "<absent>", so it cannot pass for a key whose text is empty.
  std::string Value(const wchar_t* key) {
    void* data = nullptr;
    UINT length = 0;
    // The table name is the translation pair as eight hex digits, language 0x0000 and then code
    // page 0x04B0. If the pair in the resource changes, this path must change with it.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + key;
    if (!VerQueryValueW(block_.data(), query.c_str(), &data, &length)) return "<absent>";
    const auto* text = static_cast<const wchar_t*>(data);
    std::string narrow;
    // Stops at the length or at the terminator, whichever comes first, so an empty value reads
    // nothing. Characters outside ASCII become '?' and make a comparison with plain text fail
    // visibly.
    for (UINT at = 0; at < length && text[at] != L'\0'; ++at) {
      narrow.push_back(text[at] < 0x80 ? static_cast<char>(text[at]) : '?');
    }
    return narrow;
  }

  std::vector<std::byte> block_;
};

std::string AsVersion(DWORD high, DWORD low) {
  return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
         std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
}

TEST_F(VersionBlock, EveryVersionFieldEqualsTheImageSetsVersion) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root block "\" holds the binary version numbers, which are stored apart from the string
  // table and could disagree with it.
  ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));

  // This fixture only reads the file's version block, so the test loads the module itself to ask
  // the image set for its version.
  HMODULE module = LoadLibraryExW(fs::absolute(PluginPath()).make_preferred().c_str(), nullptr,
                                  LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(module, nullptr);
  const auto getImages =
      As<QuilloraGetImagesFn>(GetProcAddress(module, QUILLORA_PLUGIN_GET_IMAGES));
  intptr_t slot = kSentinel;
  ASSERT_EQ(getImages(&slot), 1) << Velmara_LastError();
  std::string imageSetVersion;
  {
    // The inner scope destroys the ImageSet before FreeLibrary, and the version is copied into a
    // string that outlives it.
    Velmara::ImageSet images(slot);
    const auto version = images.FindString("version");
    ASSERT_TRUE(version.has_value());
    imageSetVersion = std::string(*version);
  }
  FreeLibrary(module);

  // The asset's text, the image set, both binary versions and the three strings are all compared
  // with one value, so a mismatch shows which one differs.
  EXPECT_EQ(imageSetVersion, VersionText());
  EXPECT_EQ(AsVersion(fixed->dwFileVersionMS, fixed->dwFileVersionLS), imageSetVersion);
  EXPECT_EQ(AsVersion(fixed->dwProductVersionMS, fixed->dwProductVersionLS), imageSetVersion);
  for (const wchar_t* key : {L"FileVersion", L"ProductVersion", L"Assembly Version"}) {
    EXPECT_EQ(Value(key), imageSetVersion);
  }
  // Velmara's release version is its own, whatever an animation's version text says.
  EXPECT_STREQ(Velmara_Version(), VELMARA_VERSION);
}

TEST_F(VersionBlock, NamesAndTranslation) {
  EXPECT_EQ(Value(L"InternalName"), "Brindleway_16.dll");
  EXPECT_EQ(Value(L"OriginalFilename"), "Brindleway_16.dll");
  EXPECT_EQ(Value(L"FileDescription"), "Quillora");
  EXPECT_EQ(Value(L"ProductName"), "Quillora");
  EXPECT_EQ(Value(L"CompanyName"), QUILLORA_COMPANY_NAME);
  EXPECT_EQ(Value(L"LegalCopyright"), QUILLORA_COPYRIGHT);
  EXPECT_EQ(Value(L"Comments"), "");
  EXPECT_EQ(Value(L"LegalTrademarks"), "");

  WORD* translation = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // The length is in bytes: one pair of 16-bit words, so exactly one translation is declared.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0000);
  EXPECT_EQ(translation[1], 0x04B0);
}

}  // namespace

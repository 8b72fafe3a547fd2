// make_fixture: derives a damaged payload resource from a good one, for the plug-in
// failure tests. Each mode does one thing to the bytes:
//
//   make_fixture truncate IN OUT KEEP        keep only the first KEEP bytes (or KEEP%)
//   make_fixture set-byte IN OUT OFFSET VAL  set the byte at OFFSET to VAL
//   make_fixture flip-byte IN OUT OFFSET     invert every bit of the byte at OFFSET
//   make_fixture retype IN OUT FROM TO       decompress, replace every FROM in the record
//                                            stream by TO (same length), recompress
//   make_fixture describe IN OUT TEXT_FILE   decode the image set, make TEXT_FILE's bytes
//                                            its "config" entry, encode it again

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "imageset/image_set.h"
#include "imageset/image_set_codec.h"
#include "resources/lzma_alone.h"

namespace {

std::vector<std::byte> ReadFile(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw std::runtime_error(path + ": cannot be opened");
  const std::vector<char> chars((std::istreambuf_iterator<char>(stream)),
                                std::istreambuf_iterator<char>());
  const auto* first = reinterpret_cast<const std::byte*>(chars.data());
  return {first, first + chars.size()};
}

void WriteFile(const std::string& path, const std::vector<std::byte>& bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  if (!stream) throw std::runtime_error(path + ": cannot be written");
}

std::size_t Offset(const std::string& text, std::size_t size) {
  const std::size_t offset = std::stoul(text);
  if (offset >= size) {
    throw std::runtime_error("offset " + text + " is past the end (" + std::to_string(size) +
                             " bytes)");
  }
  return offset;
}

std::vector<std::byte> Retype(const std::vector<std::byte>& payload, const std::string& from,
                              const std::string& to) {
  if (from.size() != to.size() || from.empty()) {
    throw std::runtime_error("retype needs two names of the same length");
  }
  std::vector<std::byte> stream = quillora::resources::DecodeLzmaAlone(payload);
  const auto* fromBytes = reinterpret_cast<const std::byte*>(from.data());
  std::size_t replaced = 0;
  for (auto at = stream.begin();;) {
    at = std::search(at, stream.end(), fromBytes, fromBytes + from.size());
    if (at == stream.end()) break;
    std::transform(to.begin(), to.end(), at, [](char c) { return std::byte(c); });
    at += static_cast<std::ptrdiff_t>(to.size());
    ++replaced;
  }
  if (replaced == 0) throw std::runtime_error("\"" + from + "\" does not occur in the stream");
  return quillora::resources::EncodeLzmaAlone(stream);
}

// The same image set with another description: any text, checked by nothing here.
std::vector<std::byte> Describe(const std::vector<std::byte>& payload,
                                const std::vector<std::byte>& text) {
  using namespace quillora::imageset;  // NOLINT(google-build-using-namespace)
  const ImageSet decoded = DecodeImageSet(quillora::resources::DecodeLzmaAlone(payload));
  ImageSet described;
  for (const auto& [key, value] : decoded) {
    if (key == kConfigKey) {
      described.Add(key, std::string(reinterpret_cast<const char*>(text.data()), text.size()));
    } else {
      described.Add(key, value);
    }
  }
  return quillora::resources::EncodeLzmaAlone(EncodeImageSet(described));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 3) throw std::runtime_error("usage: make_fixture MODE IN OUT ...");
    const std::string& mode = args[0];
    std::vector<std::byte> bytes = ReadFile(args[1]);
    if (mode == "truncate" && args.size() == 4) {
      const std::string& keep = args[3];
      const std::size_t count =
          keep.ends_with('%') ? bytes.size() * std::stoul(keep) / 100 : std::stoul(keep);
      bytes.resize(std::min(bytes.size(), count));
    } else if (mode == "set-byte" && args.size() == 5) {
      bytes[Offset(args[3], bytes.size())] = std::byte(std::stoul(args[4]) & 0xFF);
    } else if (mode == "flip-byte" && args.size() == 4) {
      bytes[Offset(args[3], bytes.size())] ^= std::byte{0xFF};
    } else if (mode == "retype" && args.size() == 5) {
      bytes = Retype(bytes, args[3], args[4]);
    } else if (mode == "describe" && args.size() == 4) {
      bytes = Describe(bytes, ReadFile(args[3]));
    } else {
      throw std::runtime_error("unknown mode or wrong argument count: " + mode);
    }
    WriteFile(args[2], bytes);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_fixture: %s\n", error.what());
    return 1;
  }
}

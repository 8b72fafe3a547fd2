#pragma once
// What the failing fixture plug-in (fixture_plugin.cpp, kind 3) does, shared with the
// test that checks the host reports it.

#include <cstdint>

inline constexpr char kFixtureNameError[] = "name resource missing from the fixture";
inline constexpr char kFixturePayloadName[] = "DllTemplate.Images.lzma";
// Thirteen bytes shaped like an LZMA-Alone header with an impossible properties byte.
inline constexpr std::uint8_t kFixtureGarbagePayload[] = {0xFF, 0x00, 0x00, 0x01, 0x00, 0x10, 0x00,
                                                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

/*
 * Spells out, as compile-time strings, the path from a set's root dictionary through its pairs to
 * each bitmap's bytes. The walk in streaming_image_set.cpp compares type names for exact equality,
 * so a changed space, version or token makes it stop there and find no further bitmaps.
 */
#pragma once
// The names of the stored image set's types and members as they stand in the stream:
// what the binder allows and what the frame walk follows.

#include <string_view>

namespace quillora::imageset::stored_graph {

// The root must have this type; adjacent literals join into one string, so the space ending a
// piece is part of the name.
inline constexpr std::string_view kObjectDictionaryType =
    "System.Collections.Generic.Dictionary`2[[System.String, mscorlib, Version=4.0.0.0, "
    "Culture=neutral, PublicKeyToken=b77a5c561934e089],[System.Object, mscorlib, "
    "Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089]]";
inline constexpr std::string_view kBitmapDictionaryType =
    "System.Collections.Generic.Dictionary`2[[System.String, mscorlib, Version=4.0.0.0, "
    "Culture=neutral, PublicKeyToken=b77a5c561934e089],[System.Drawing.Bitmap, System.Drawing, "
    "Version=4.0.0.0, Culture=neutral, PublicKeyToken=b03f5f7f11d50a3a]]";
inline constexpr std::string_view kComparerType =
    "System.Collections.Generic.GenericEqualityComparer`1[[System.String, mscorlib, "
    "Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089]]";
inline constexpr std::string_view kObjectPairType =
    "System.Collections.Generic.KeyValuePair`2[[System.String, mscorlib, Version=4.0.0.0, "
    "Culture=neutral, PublicKeyToken=b77a5c561934e089],[System.Object, mscorlib, "
    "Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089]]";
// Differs from kObjectPairType only in its second type argument, so the walk can tell an inner
// pair from an outer one.
inline constexpr std::string_view kBitmapPairType =
    "System.Collections.Generic.KeyValuePair`2[[System.String, mscorlib, Version=4.0.0.0, "
    "Culture=neutral, PublicKeyToken=b77a5c561934e089],[System.Drawing.Bitmap, System.Drawing, "
    "Version=4.0.0.0, Culture=neutral, PublicKeyToken=b03f5f7f11d50a3a]]";
inline constexpr std::string_view kBitmapType = "System.Drawing.Bitmap";
inline constexpr std::string_view kDrawingLibrary =
    "System.Drawing, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b03f5f7f11d50a3a";

inline constexpr std::string_view kVersionMember = "Version";
inline constexpr std::string_view kComparerMember = "Comparer";
inline constexpr std::string_view kHashSizeMember = "HashSize";
// An inner dictionary lacking this member is passed over as empty, while a root lacking it ends
// the walk.
inline constexpr std::string_view kPairsMember = "KeyValuePairs";
inline constexpr std::string_view kKeyMember = "key";
// Shared by both pair types: an outer value is a string, which is skipped, or a bitmap dictionary;
// an inner one is a bitmap.
inline constexpr std::string_view kValueMember = "value";
// Followed only to a single-dimension primitive array of bytes, which holds the PNG.
inline constexpr std::string_view kDataMember = "Data";

}  // namespace quillora::imageset::stored_graph

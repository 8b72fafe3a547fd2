#pragma once
// stb_image as this library uses it: PNG only, memory input only, with a hard cap on
// either dimension below the limits callers may set. Included by frame_png.cpp and by
// stb_image_png.cpp, which holds the one copy of the implementation.

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS (1 << 14)

#include <stb/stb_image.h>

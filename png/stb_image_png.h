#pragma once
// stb_image as this library uses it: PNG only, memory input only, with a hard cap on
// either dimension below the limits callers may set, and every buffer it allocates taken
// from scratch_memory.h, where the decode's budget is charged for it. Included by
// frame_png.cpp, png_decode.cpp and stb_image_png.cpp, which holds the one copy of the
// implementation.

#include "png/scratch_memory.h"

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS (1 << 14)
#define STBI_MALLOC(bytes) ::quillora::png::StbAllocate(bytes)
#define STBI_REALLOC(block, bytes) ::quillora::png::StbReallocate(block, bytes)
#define STBI_FREE(block) ::quillora::png::StbFree(block)

#include <stb/stb_image.h>

// The single copy of the stb_image implementation, configured in stb_image_png.h.
// Its header is a system include, so its own warnings stay out of this target's output.

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif

#define STB_IMAGE_IMPLEMENTATION
#include "png/stb_image_png.h"

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

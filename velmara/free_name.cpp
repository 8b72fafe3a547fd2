// Velmara_FreeName: the partner of the allocator that every plug-in's GetName uses on this
// system, for hosts that cannot reach it themselves. Apart from velmara.cpp so that
// <windows.h> and its macros (FindResource, GetObject) stay out of it.

#include <cstdlib>

#if defined(_WIN32)
#include <objbase.h>
#endif

#include "velmara/velmara.h"

extern "C" VELMARA_API void VELMARA_CALL Velmara_FreeName(char* name) {
#if defined(_WIN32)
  CoTaskMemFree(name);
#else
  std::free(name);
#endif
}

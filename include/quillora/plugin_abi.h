/* The two exports of every animation plug-in, as a host calls them. A host looks them
 * up by name (dlsym / GetProcAddress) and casts to these pointer types.
 *
 * Failures never unwind into the caller: a failing call returns NULL (GetName) or 0
 * (GetImages) and stores a status code and the reason as the calling thread's last
 * error in Velmara (Velmara_LastStatus and Velmara_LastError in velmara/velmara.h), the
 * library the plug-in is linked against. Before doing anything else each export checks
 * that the loaded Velmara's ABI serves the one the plug-in was built against
 * (Velmara_AbiIsCompatible) and fails with VELMARA_STATUS_INCOMPATIBLE_VERSION, naming
 * both versions, when it does not.
 *
 * Lifetimes: a handle from GetImages lives in Velmara, not in the plug-in; it may outlive
 * the plug-in's unloading and the thread that made it. The name text from GetName is
 * the caller's own buffer and outlives the plug-in too.
 */
#ifndef QUILLORA_PLUGIN_ABI_H
#define QUILLORA_PLUGIN_ABI_H

#include <stdint.h>

#if defined(_WIN32)
#define QUILLORA_PLUGIN_CALL __stdcall
#else
#define QUILLORA_PLUGIN_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Returns the animation's name, e.g. "Brindleway_16", in a new NUL-terminated buffer
 * on every call. The caller owns it and releases it with free() on Linux and
 * CoTaskMemFree on Windows, or on either with Velmara_FreeName. On failure returns NULL
 * and sets Velmara's last error.   [thread-safe] */
typedef char *(QUILLORA_PLUGIN_CALL *QuilloraGetNameFn)(void);

/* Decodes the animation afresh and writes a new Velmara image-set handle into *images;
 * the caller owns the handle and frees it with Velmara_HandleFree. Returns 1 (TRUE) on
 * success. On failure, including a NULL images, returns 0, leaves *images exactly as it
 * was and sets Velmara's last error.   [thread-safe] */
typedef int32_t(QUILLORA_PLUGIN_CALL *QuilloraGetImagesFn)(intptr_t *images);

#define QUILLORA_PLUGIN_GET_NAME "GetName"
#define QUILLORA_PLUGIN_GET_IMAGES "GetImages"
#define QUILLORA_PLUGIN_GET_NAME_ORDINAL 1
#define QUILLORA_PLUGIN_GET_IMAGES_ORDINAL 2

/* The names of the plug-in's two resources in its resource area, in their fixed order. */
#define QUILLORA_PAYLOAD_RESOURCE "DllTemplate.Images.lzma"
#define QUILLORA_NAME_RESOURCE "DllTemplate.Images.name"

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QUILLORA_PLUGIN_ABI_H */

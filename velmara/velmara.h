/* Velmara: the support library that turns a plug-in's resource bytes into values.
 *
 * This is its whole C ABI. Nothing C++ crosses it: plain C types, explicit sizes,
 * status results. Every function returns VELMARA_OK (1) on success and VELMARA_FAILED
 * (0) on failure, never throws, and on failure leaves every out-parameter exactly as it
 * was and stores a message as the calling thread's last error (Velmara_LastError).
 * A success does not clear the last error.
 *
 * Image sets are reached through handles: pointer-sized values (intptr_t) that each keep
 * one decoded image set alive until their holder frees them with Velmara_HandleFree.
 * Handle values are never reused; a freed, unknown or twice-freed value is reported as
 * an error, never undefined behaviour. Pointers that an accessor returns into an image
 * set (keys, texts, pixels, PNG bytes) stay valid exactly as long as the handle they
 * were read through lives, and are read-only.
 *
 * Everything here may be called from any number of threads at once.
 * A header-only C++ layer with RAII and exceptions sits on top: velmara/velmara.hpp.
 */
#ifndef VELMARA_VELMARA_H
#define VELMARA_VELMARA_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(VELMARA_BUILDING)
#define VELMARA_API __declspec(dllexport)
#else
#define VELMARA_API __declspec(dllimport)
#endif
#define VELMARA_CALL __stdcall
#else
#define VELMARA_API __attribute__((visibility("default")))
#define VELMARA_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define VELMARA_OK 1
#define VELMARA_FAILED 0

/* VELMARA_VERSION: the version of the library, also in its file name and its version
 * block; generated from the project's one version text at configure time. */
#include "velmara/velmara_version.h"

/* Kinds of the values of an image set's entries. */
#define VELMARA_KIND_STRING 1  /* a text */
#define VELMARA_KIND_BITMAPS 2 /* a string-keyed dictionary of bitmaps */

/* Allocates size bytes for a result that the caller will own (e.g. malloc, or
 * CoTaskMemAlloc behind a small wrapper). Returns NULL when it cannot. */
typedef void *(VELMARA_CALL *VelmaraAllocate)(size_t size);

/* One bitmap of a bitmaps dictionary, as Velmara_ImageSetBitmap fills it in. All
 * pointers point into the image set and stay valid while the handle lives. */
typedef struct VelmaraBitmap {
  const char *key;      /* the bitmap's key, e.g. "1.png"; not NUL-terminated */
  size_t keyLength;     /* bytes in key */
  uint32_t width;       /* pixels */
  uint32_t height;      /* pixels */
  const uint8_t *rgba;  /* width * height * 4 bytes, straight alpha, rows top-down, no padding */
  size_t rgbaSize;      /* bytes in rgba */
  const uint8_t *png;   /* the complete PNG file as stored */
  size_t pngSize;       /* bytes in png */
} VelmaraBitmap;

/* ---- Library ------------------------------------------------------------------ */

/* Returns the library's version text, VELMARA_VERSION. The text is static and owned by
 * the library. Cannot fail.   [thread-safe] */
VELMARA_API const char *VELMARA_CALL Velmara_Version(void);

/* Returns the message of the latest failure of a Velmara call or of an entry point that
 * reports through Velmara on the calling thread, or "" when there was none. The text is
 * owned by the library and stays valid until the next failure on this thread. Cannot
 * fail.   [thread-safe, per thread] */
VELMARA_API const char *VELMARA_CALL Velmara_LastError(void);

/* Stores message (NUL-terminated, copied) as the calling thread's last error; NULL
 * stores "". For modules that report their own failures through Velmara, such as a
 * plug-in's entry points. Cannot fail.   [thread-safe, per thread] */
VELMARA_API void VELMARA_CALL Velmara_SetLastError(const char *message);

/* ---- Resources and streams -------------------------------------------------------- */

/* Looks a resource up by exact, case-sensitive name (nameLength bytes, no NUL needed)
 * in a resource area (the resources back to back, each a 32-bit little-endian byte
 * count followed by its bytes, in their fixed order). On success returns VELMARA_OK and
 * sets *data and *size to a read-only view into area itself (nothing is copied), or
 * *data to NULL and *size to 0 when no resource has that name. The view lives as long
 * as area does. Fails when an argument is NULL or the area is damaged (a count running
 * past its end).   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_FindResource(const uint8_t *area, size_t areaSize,
                                                      const char *name, size_t nameLength,
                                                      const uint8_t **data, size_t *size);

/* In the two decoding calls below a stream is (streamName, data, size): streamName
 * (NUL-terminated, may be NULL) names the bytes in messages, for example the resource
 * name "DllTemplate.Images.lzma"; data NULL is the null stream, what a lookup of an
 * absent resource gives, and fails with "resource \"<streamName>\" not found in the
 * plug-in". The bytes are only read during the call. */

/* Reads the whole stream as text (ASCII or UTF-8; a leading UTF-8 byte-order mark is
 * dropped) and returns it through *text as a new NUL-terminated buffer from allocate,
 * with its length (without the NUL) in *length if length is not NULL. The caller owns
 * the buffer and frees it with the allocator's partner. Fails on the null stream, a
 * NULL allocate or text, text that is not valid UTF-8 or holds a NUL byte, or when
 * allocate returns NULL; nothing is allocated then.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_GetString(const char *streamName, const uint8_t *data,
                                                   size_t size, VelmaraAllocate allocate,
                                                   char **text, size_t *length);

/* Decodes the image set held by a payload stream (an LZMA-Alone container around the
 * image set's serialized records) and returns a new strong handle to it through
 * *handle. The caller owns the handle and frees it with Velmara_HandleFree. On failure
 * (null stream, NULL handle, damaged container, bad records, a root of another type
 * than the image set, a bad PNG) returns VELMARA_FAILED, leaves *handle unchanged and
 * sets the calling thread's last error, which names the stream and says what was wrong
 * and where.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_GetImageSet(const char *streamName, const uint8_t *data,
                                                     size_t size, intptr_t *handle);

/* ---- Handles ---------------------------------------------------------------------- */

/* Makes a new strong handle that refers to no object (the null case) and returns it
 * through *handle; the caller frees it with Velmara_HandleFree. Fails only when handle
 * is NULL.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_HandleAllocNull(intptr_t *handle);

/* Frees a handle; the image set behind it goes away when no other handle refers to it
 * any more. Fails, changing nothing, for a value that is not a live handle: never made
 * by Velmara, or already freed.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_HandleFree(intptr_t handle);

/* Sets *hasObject to 1 when the handle refers to an image set and to 0 when it is a
 * handle to no object. Fails for a value that is not a live handle.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_HandleHasObject(intptr_t handle, int32_t *hasObject);

/* Sets *count to the number of live handles in the process. Fails only when count is
 * NULL.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_LiveHandleCount(size_t *count);

/* ---- Reading an image set through its handle ---------------------------------------
 * All of these fail for a value that is not a live handle, a handle to no object, an
 * index out of range, a NULL out-pointer, or an entry of the wrong kind. Lookups by key
 * are exact and case-sensitive (keyLength bytes, no NUL needed). */

/* Sets *count to the number of entries of the image set.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetEntryCount(intptr_t handle, size_t *count);

/* Reads entry index (stored order): its key (not NUL-terminated) and length, and its
 * kind, VELMARA_KIND_STRING or VELMARA_KIND_BITMAPS. Any of key, keyLength, kind may be
 * NULL when not wanted.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetEntry(intptr_t handle, size_t index,
                                                       const char **key, size_t *keyLength,
                                                       int32_t *kind);

/* Looks an entry up by key: sets *found to 1 and *index to its position, or *found to
 * 0 (and *index untouched) when no entry has that key.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetFindEntry(intptr_t handle, const char *key,
                                                           size_t keyLength, int32_t *found,
                                                           size_t *index);

/* Reads the text of string entry index: *text points at its bytes (UTF-8, also
 * NUL-terminated for convenience) and *length is their number without the NUL. Fails
 * when the entry is not a string.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetString(intptr_t handle, size_t index,
                                                        const char **text, size_t *length);

/* Sets *count to the number of bitmaps in bitmaps entry entryIndex. Fails when the
 * entry is not a bitmaps dictionary.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetBitmapCount(intptr_t handle, size_t entryIndex,
                                                             size_t *count);

/* Fills *bitmap with bitmap bitmapIndex (stored order) of bitmaps entry entryIndex:
 * key, size, RGBA8 pixels and PNG bytes, all pointing into the image set.
 * [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetBitmap(intptr_t handle, size_t entryIndex,
                                                        size_t bitmapIndex, VelmaraBitmap *bitmap);

/* Looks a bitmap of bitmaps entry entryIndex up by key: sets *found to 1 and
 * *bitmapIndex to its position, or *found to 0 (and *bitmapIndex untouched) when no
 * bitmap has that key.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetFindBitmap(intptr_t handle, size_t entryIndex,
                                                            const char *key, size_t keyLength,
                                                            int32_t *found, size_t *bitmapIndex);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* VELMARA_VELMARA_H */

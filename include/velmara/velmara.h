/* Velmara: the support library that turns a plug-in's resource bytes into values.
 *
 * This is its whole C ABI, complete in itself: a host needs this header (and, for the
 * plug-in exports, quillora/plugin_abi.h) and the library, nothing from a build tree.
 * Nothing C++ crosses it: plain C types, explicit sizes, status results.
 *
 * Results. Every function that can fail returns VELMARA_OK (1) on success and
 * VELMARA_FAILED (0) on failure, never throws, and on failure leaves every out-parameter
 * exactly as it was and stores a status code (VELMARA_STATUS_*) and a message as the
 * calling thread's last error (Velmara_LastStatus, Velmara_LastError). A success does
 * not clear the last error. Branch on the code; the message is for people and may be
 * reworded between releases.
 *
 * Versions. VELMARA_VERSION is the library's release version (its file's version block,
 * what a plug-in's identity references). VELMARA_ABI_MAJOR / VELMARA_ABI_MINOR are the
 * version of this interface, and nothing else: an animation's own version text (the
 * image set's "version" entry) never touches either. A caller built against ABI
 * (major, minor) works with every library whose run-time ABI has the same major and at
 * least that minor (Velmara_AbiIsCompatible). The Linux file name carries the ABI major
 * only (libVelmara.so.1); the Windows file is Velmara.dll.
 *
 * How the ABI grows within a major: new functions are added at the end and raise the
 * minor; existing functions keep their signatures and meanings; every struct that
 * crosses the ABI starts with its size (uint32_t size, set by whoever allocates the
 * struct to sizeof as it knows it) and only ever grows at its end. Velmara reads and
 * writes only the first `size` bytes of a caller's struct, and treats members beyond
 * the caller's size as their defaults. Reserved members must be zero. Anything that
 * would change a signature or a meaning is a new major.
 *
 * Handles. Image sets are reached through handles: pointer-sized values (intptr_t) that
 * each keep one decoded image set alive until their holder frees them with
 * Velmara_HandleFree. Handle values are never reused; a freed, unknown or twice-freed
 * value is reported as VELMARA_STATUS_NOT_A_LIVE_HANDLE, never undefined behaviour.
 *
 * Lifetimes. An image set lives inside Velmara, not inside the plug-in that made it:
 * a handle may outlive the plug-in's unloading and the thread that made it, and may be
 * read and freed on any thread. Pointers that an accessor returns into an image set
 * (keys, texts, pixels, PNG bytes, frame image names) are read-only and stay valid
 * exactly as long as the handle they were read through lives. Reading through such a
 * pointer after its handle is freed is undefined behaviour (the memory has gone back
 * to the system, or holds the next image set); Velmara cannot detect it. velmara.hpp
 * gives C++ views that keep their owner alive instead.
 *
 * Threads. Everything here may be called from any number of threads at once; the tag
 * at the end of each comment says so. The last error is per thread.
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

/* The library's release version. */
#define VELMARA_VERSION "1.0.4.0"

/* The version of this interface that the including code is built against. */
#define VELMARA_ABI_MAJOR 1
#define VELMARA_ABI_MINOR 1

/* ---- Status codes ---------------------------------------------------------------
 * One closed list: every failure of every call has exactly one of these codes. New
 * codes may be added within a major (a caller treats an unknown code like
 * VELMARA_STATUS_INTERNAL); existing codes never change their number or meaning. */
#define VELMARA_STATUS_OK 0                    /* no failure (the last error before any) */
#define VELMARA_STATUS_INVALID_ARGUMENT 1      /* a NULL out-pointer, a bad size member, ... */
#define VELMARA_STATUS_NOT_A_LIVE_HANDLE 2     /* never made by Velmara, or already freed */
#define VELMARA_STATUS_NO_OBJECT 3             /* a live handle that refers to no object */
#define VELMARA_STATUS_WRONG_KIND 4            /* an entry of another kind than asked for */
#define VELMARA_STATUS_OUT_OF_RANGE 5          /* an index past the end */
#define VELMARA_STATUS_RESOURCE_MISSING 6      /* the null stream: the resource is absent */
#define VELMARA_STATUS_RESOURCE_AREA_DAMAGED 7 /* a resource area whose counts run past it */
#define VELMARA_STATUS_CONTAINER_DAMAGED 8     /* LZMA-Alone header or data */
#define VELMARA_STATUS_RECORDS_DAMAGED 9       /* the serialized records or their graph */
#define VELMARA_STATUS_TYPE_NOT_ALLOWED 10     /* a record names a type outside the allow-list */
#define VELMARA_STATUS_IMAGE_DAMAGED 11        /* a bitmap's PNG file */
#define VELMARA_STATUS_TEXT_INVALID 12         /* a text that is not UTF-8 or holds a NUL */
#define VELMARA_STATUS_DESCRIPTION_INVALID 13  /* the animation description breaks a rule */
#define VELMARA_STATUS_OVER_LIMIT 14           /* past a limit or the memory budget */
#define VELMARA_STATUS_OUT_OF_MEMORY 15        /* an allocation failed within the budget */
#define VELMARA_STATUS_INCOMPATIBLE_VERSION 16 /* a caller needs an ABI this library lacks */
#define VELMARA_STATUS_CANCELLED 17            /* a callback asked the decode to stop */
#define VELMARA_STATUS_INTERNAL 18             /* a fault of Velmara's own; please report */

/* ---- Entry keys and kinds of an image set ---------------------------------------- */
#define VELMARA_KEY_VERSION "version" /* string: the animation's version text */
#define VELMARA_KEY_CONFIG "config"   /* string: the animation description (JSON) */
#define VELMARA_KEY_BITMAPS "bitmaps" /* bitmaps: the frame images, keyed "1.png", ... */

#define VELMARA_KIND_STRING 1  /* a text */
#define VELMARA_KIND_BITMAPS 2 /* a string-keyed dictionary of bitmaps */

/* ---- Limits ------------------------------------------------------------------------
 * What one decode may do with untrusted bytes. The defaults below are the one
 * definition of them: the packer that makes plug-ins refuses, with the same words,
 * whatever Velmara would refuse with the defaults, so that whatever packs also loads. */
/* 512 MiB for all of one decode: room for a thousand frames of 300 x 300 (343 MiB of
 * pixels) with their PNG files and record stream, a hundred times what the built-in
 * animation takes (14 frames: 5 MB of pixels, 0.3 MB of stream), or 120 frames of
 * 1024 x 1024. A decode's peak resident memory stays within its budget and 16 MiB, with
 * any number of helpers and on any number of host threads at once (each decode its own
 * budget: 16 at once within 16 x 528 MiB), as tests/plugin/decode_peak_test.cpp measures
 * for bombs of every PNG form. Without a callback and helpers a set over the budget is
 * refused before its first pixel is allocated: a payload of seven 16-bit interlaced
 * 4096 x 4096 frames (about a kilobyte of container) costs 2 MiB; with a callback or
 * helpers it is refused at the first allocation that would pass the budget. Hosts that
 * need more or less pass their own limits. */
#define VELMARA_DEFAULT_MEMORY_BUDGET (UINT64_C(512) << 20)
/* The stated uncompressed size of the record stream: 24 MiB, about 76 times the
 * built-in animation's 331 KB and about 1,000 frames of 300 x 300 artwork. It bounds the
 * decode's time: a stream of nearly all LZMA literals, the slowest to decode, takes about
 * 1 s of CPU at this size on a quiet machine (bench/README.md, "The costliest payloads"). */
#define VELMARA_DEFAULT_MAX_STREAM_SIZE (UINT64_C(24) << 20)
#define VELMARA_DEFAULT_MAX_EXPANSION 8000u /* stated size / container size */
#define VELMARA_DEFAULT_MAX_RECORDS 100000u /* records of the serialized stream */
#define VELMARA_DEFAULT_MAX_ENTRIES 1024u   /* entries of the image set itself */
#define VELMARA_DEFAULT_MAX_BITMAPS 4096u   /* bitmaps over all dictionaries */
#define VELMARA_DEFAULT_MAX_WIDTH 4096u     /* pixels per bitmap row */
#define VELMARA_DEFAULT_MAX_HEIGHT 4096u    /* rows per bitmap */

typedef struct VelmaraLimits {
  uint32_t size;          /* sizeof(VelmaraLimits) as the caller knows it */
  uint32_t helperThreads; /* 0 (default): all work on the caller's thread; N > 0: Velmara
                           * may decode frames on up to N threads of its own while the
                           * container is still being decoded, and joins every one of
                           * them before the call returns */
  uint64_t memoryBudget;  /* every byte the input can make a decode allocate (the LZMA
                           * decoder's tables, the record stream and graph, each byte
                           * array, each bitmap's pixels, the PNG decoder's scratch on
                           * every helper) is counted against it before the allocation
                           * is made; OVER_LIMIT past it, OUT_OF_MEMORY when the system
                           * refuses memory within it */
  uint64_t maxStreamSize;
  uint32_t maxExpansion;
  uint32_t maxRecords;
  uint32_t maxEntries;
  uint32_t maxBitmaps;
  uint32_t maxWidth;
  uint32_t maxHeight;
  uint32_t reserved[8]; /* zero */
} VelmaraLimits;

/* ---- Bitmaps -------------------------------------------------------------------- */

/* One bitmap of a bitmaps dictionary, as Velmara fills it in. The caller sets size
 * before the call. All pointers point into the image set and stay valid while the
 * handle lives. */
typedef struct VelmaraBitmap {
  uint32_t size;       /* sizeof(VelmaraBitmap) as the caller knows it */
  uint32_t width;      /* pixels */
  uint32_t height;     /* pixels */
  uint32_t reserved0;  /* zero */
  const char *key;     /* the bitmap's key, e.g. "1.png"; not NUL-terminated */
  size_t keyLength;    /* bytes in key */
  const uint8_t *rgba; /* width * height * 4 bytes, straight alpha, rows top-down, no padding */
  size_t rgbaSize;     /* bytes in rgba */
  const uint8_t *png;  /* the complete PNG file as stored */
  size_t pngSize;      /* bytes in png */
} VelmaraBitmap;

/* Called by a decode on the caller's thread each time one bitmap's pixels are complete,
 * in stored order, before the decode returns: bitmap is valid during the call (and, if
 * the decode succeeds, for as long as the handle it returns lives); index is the
 * bitmap's position in its dictionary. Return 1 to go on, 0 to stop the decode, which
 * then fails with VELMARA_STATUS_CANCELLED and returns no handle. It must not free
 * handles or call the decode again on this thread.   [caller's thread] */
typedef int32_t(VELMARA_CALL *VelmaraBitmapReadyFn)(void *context, const VelmaraBitmap *bitmap,
                                                    size_t index);

/* ---- The animation description ---------------------------------------------------
 * The "config" entry, parsed and checked by Velmara's one parser (the packer uses the
 * same rules): six members, MaxSize positive, Frames numbered 1..n in array order, each
 * Image "<Frame>.png" naming exactly one bitmap and every bitmap named once, every
 * bitmap exactly MaxSize_W x MaxSize_H, Delay a count of milliseconds from 0 to
 * 3,600,000. */
typedef struct VelmaraAnimation {
  uint32_t size;         /* sizeof(VelmaraAnimation) as the caller knows it */
  uint32_t reserved0;    /* zero */
  int64_t maxSizeW;      /* MaxSize_W: canvas width in pixels */
  int64_t maxSizeH;      /* MaxSize_H: canvas height in pixels */
  int64_t repeatOffsetX; /* Repeat_Offset_X, carried for the host */
  int64_t repeatOffsetY; /* Repeat_Offset_Y, carried for the host */
  int64_t layer;         /* Layer, carried for the host */
  size_t frameCount;     /* elements of Frames */
  int64_t totalDelay;    /* the sum of all Delay values: one pass, in milliseconds */
} VelmaraAnimation;

typedef struct VelmaraFrameSpec {
  uint32_t size;      /* sizeof(VelmaraFrameSpec) as the caller knows it */
  uint32_t reserved0; /* zero */
  int64_t frame;      /* Frame: 1-based number, equal to the position + 1 */
  const char *image;  /* Image: the key of the frame's bitmap; not NUL-terminated */
  size_t imageLength; /* bytes in image */
  int64_t x;          /* X on the canvas */
  int64_t y;          /* Y on the canvas */
  int64_t delay;      /* Delay in milliseconds */
  size_t bitmapIndex; /* the position of the frame's bitmap in "bitmaps" */
} VelmaraFrameSpec;

/* Allocates size bytes for a result that the caller will own (e.g. malloc, or
 * CoTaskMemAlloc behind a small wrapper). Returns NULL when it cannot. */
typedef void *(VELMARA_CALL *VelmaraAllocate)(size_t size);

/* ---- Library ------------------------------------------------------------------ */

/* Returns the library's release version text, VELMARA_VERSION as it was built. The
 * text is static and owned by the library. Cannot fail.   [thread-safe] */
VELMARA_API const char *VELMARA_CALL Velmara_Version(void);

/* Sets *major and *minor to the library's run-time ABI version. Fails only when an
 * out-pointer is NULL.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_GetAbiVersion(uint32_t *major, uint32_t *minor);

/* 1 when a library of ABI (runMajor, runMinor) serves a caller built against
 * (builtMajor, builtMinor): the same major and at least the built minor; 0 otherwise. */
static inline int32_t Velmara_AbiIsCompatible(uint32_t builtMajor, uint32_t builtMinor,
                                              uint32_t runMajor, uint32_t runMinor) {
  return runMajor == builtMajor && runMinor >= builtMinor ? 1 : 0;
}

/* Fills *limits with the defaults above. The caller sets limits->size first; members
 * beyond it are not written. Fails when limits is NULL or its size is smaller than the
 * first version of the struct.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_DefaultLimits(VelmaraLimits *limits);

/* Returns the status code of the latest failure on the calling thread, or
 * VELMARA_STATUS_OK when there was none. Cannot fail.   [thread-safe, per thread] */
VELMARA_API int32_t VELMARA_CALL Velmara_LastStatus(void);

/* Returns the message of the latest failure of a Velmara call or of an entry point that
 * reports through Velmara on the calling thread, or "" when there was none. It says
 * what was wrong and where, in at most 4,095 bytes (a longer message is cut short and
 * ends in "..."). The text is owned by the library and stays valid until the next failure
 * on this thread, also while the process exits. Cannot fail.   [thread-safe, per thread] */
VELMARA_API const char *VELMARA_CALL Velmara_LastError(void);

/* Returns a static, never-changing text for a status code (e.g. "container damaged"),
 * "unknown status" for a code outside the list. Cannot fail.   [thread-safe] */
VELMARA_API const char *VELMARA_CALL Velmara_StatusText(int32_t status);

/* Stores status and message (NUL-terminated, copied; NULL stores "") as the calling
 * thread's last error. For modules that report their own failures through Velmara,
 * such as a plug-in's entry points. Cannot fail.   [thread-safe, per thread] */
VELMARA_API void VELMARA_CALL Velmara_SetLastError(int32_t status, const char *message);

/* Frees a name text returned by a plug-in's GetName: free() on Linux, CoTaskMemFree on
 * Windows, the allocators the plug-ins use. NULL is ignored. For hosts (Python, C#) that
 * cannot reach the C library's free or COM's allocator easily.   [thread-safe] */
VELMARA_API void VELMARA_CALL Velmara_FreeName(char *name);

/* ---- Resources and streams -------------------------------------------------------- */

/* Looks a resource up by exact, case-sensitive name (nameLength bytes, no NUL needed)
 * in a resource area (the resources back to back, each a 32-bit little-endian byte
 * count followed by its bytes, in their fixed order). On success returns VELMARA_OK and
 * sets *data and *size to a read-only view into area itself (nothing is copied), or
 * *data to NULL and *size to 0 when no resource has that name. The view lives as long
 * as area does. Fails with INVALID_ARGUMENT when an argument is NULL, with
 * RESOURCE_AREA_DAMAGED when a count runs past the area's end.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_FindResource(const uint8_t *area, size_t areaSize,
                                                      const char *name, size_t nameLength,
                                                      const uint8_t **data, size_t *size);

/* In the decoding calls below a stream is (streamName, data, size): streamName
 * (NUL-terminated, may be NULL) names the bytes in messages, for example the resource
 * name "DllTemplate.Images.lzma"; data NULL is the null stream, what a lookup of an
 * absent resource gives, and fails with RESOURCE_MISSING ("resource \"<streamName>\"
 * not found in the plug-in"). The bytes are only read during the call. */

/* Reads the whole stream as text (ASCII or UTF-8; a leading UTF-8 byte-order mark is
 * dropped) and returns it through *text as a new NUL-terminated buffer from allocate,
 * with its length (without the NUL) in *length if length is not NULL. The caller owns
 * the buffer and frees it with the allocator's partner. Fails on the null stream
 * (RESOURCE_MISSING), a NULL allocate or text (INVALID_ARGUMENT), text that is not
 * valid UTF-8 or holds a NUL byte (TEXT_INVALID), or when allocate returns NULL
 * (OUT_OF_MEMORY); nothing is allocated then.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_GetString(const char *streamName, const uint8_t *data,
                                                   size_t size, VelmaraAllocate allocate,
                                                   char **text, size_t *length);

/* Decodes the image set held by a payload stream (an LZMA-Alone container around the
 * image set's serialized records) within limits (NULL: the defaults) and returns a new
 * strong handle to it through *handle. onBitmap (may be NULL) is called as each bitmap
 * becomes complete, with context, so that a host can show the first frame before the
 * rest is decoded. The caller owns the handle and frees it with Velmara_HandleFree. On
 * failure returns VELMARA_FAILED, leaves *handle unchanged, has freed everything it
 * allocated, and sets the calling thread's last error, whose message names the stream
 * and says what was wrong and where.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_DecodeImageSet(const char *streamName, const uint8_t *data,
                                                        size_t size, const VelmaraLimits *limits,
                                                        VelmaraBitmapReadyFn onBitmap,
                                                        void *context, intptr_t *handle);

/* Velmara_DecodeImageSet with the default limits and no callback: what a plug-in's
 * GetImages calls.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_GetImageSet(const char *streamName, const uint8_t *data,
                                                     size_t size, intptr_t *handle);

/* Gives Velmara_DecodeImageSetFromReader a payload's next bytes, on the decoding thread:
 * writes up to capacity bytes at buffer and returns how many, waiting for some when none
 * has come yet; returns 0 once the payload has ended, or VELMARA_READ_FAILED to stop the
 * decode. */
typedef size_t(VELMARA_CALL *VelmaraReadFn)(void *context, uint8_t *buffer, size_t capacity);
#define VELMARA_READ_FAILED ((size_t)-1)

/* Velmara_DecodeImageSet over a payload read front to back, with readContext, as it
 * arrives: one that is still being written or received. Each part is decoded soon after
 * read gives it, and of the container Velmara keeps only what the decode has yet to use.
 * The result and the failures are Velmara_DecodeImageSet's for the same bytes, but for
 * one: the container's length is known only at its end, so a stated size that its data
 * cannot reach fails (CONTAINER_DAMAGED) where the data runs out, with the stream already
 * charged to the budget, rather than before. When read returns VELMARA_READ_FAILED the
 * decode fails with CANCELLED; a count over capacity fails with INVALID_ARGUMENT. Since
 * ABI 1.1.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_DecodeImageSetFromReader(
    const char *streamName, VelmaraReadFn read, void *readContext, const VelmaraLimits *limits,
    VelmaraBitmapReadyFn onBitmap, void *context, intptr_t *handle);

/* ---- Handles ---------------------------------------------------------------------- */

/* Makes a new strong handle that refers to no object (the null case) and returns it
 * through *handle; the caller frees it with Velmara_HandleFree. Fails only when handle
 * is NULL.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_HandleAllocNull(intptr_t *handle);

/* Frees a handle; the image set behind it goes away, and its memory back to the system,
 * when no other handle refers to it any more. Of the pixel memory of freed sets, at most
 * 8 MiB in all is kept for the next decodes, which then write into pages the process
 * already has instead of the system's fresh, zero-filled ones. Fails with
 * NOT_A_LIVE_HANDLE, changing nothing, for a value that is not a live handle.
 * [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_HandleFree(intptr_t handle);

/* Sets *hasObject to 1 when the handle refers to an image set and to 0 when it is a
 * handle to no object. Fails for a value that is not a live handle.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_HandleHasObject(intptr_t handle, int32_t *hasObject);

/* Sets *count to the number of live handles in the process. Fails only when count is
 * NULL.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_LiveHandleCount(size_t *count);

/* ---- Reading an image set through its handle ---------------------------------------
 * All of these fail for a value that is not a live handle (NOT_A_LIVE_HANDLE), a handle
 * to no object (NO_OBJECT), an index out of range (OUT_OF_RANGE), a NULL out-pointer or
 * a struct size too small (INVALID_ARGUMENT), or an entry of the wrong kind
 * (WRONG_KIND). Lookups by key are exact and case-sensitive (keyLength bytes, no NUL
 * needed). */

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
 * NUL-terminated for convenience) and *length is their number without the NUL.
 * [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetString(intptr_t handle, size_t index,
                                                        const char **text, size_t *length);

/* Sets *count to the number of bitmaps in bitmaps entry entryIndex.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetBitmapCount(intptr_t handle, size_t entryIndex,
                                                             size_t *count);

/* Fills *bitmap (its size set by the caller) with bitmap bitmapIndex (stored order) of
 * bitmaps entry entryIndex: key, size, RGBA8 pixels and PNG bytes, all pointing into
 * the image set.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetBitmap(intptr_t handle, size_t entryIndex,
                                                        size_t bitmapIndex, VelmaraBitmap *bitmap);

/* Looks a bitmap of bitmaps entry entryIndex up by key: sets *found to 1 and
 * *bitmapIndex to its position, or *found to 0 (and *bitmapIndex untouched) when no
 * bitmap has that key.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetFindBitmap(intptr_t handle, size_t entryIndex,
                                                            const char *key, size_t keyLength,
                                                            int32_t *found, size_t *bitmapIndex);

/* Fills *animation (its size set by the caller) from the image set's "config" entry,
 * parsed and checked against its "bitmaps" entry by the rules above. Fails with
 * DESCRIPTION_INVALID, naming the member and the frame, when a rule does not hold, and
 * otherwise as above. The description is parsed once per image set; the result is the
 * same on every call for one handle.   [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetAnimation(intptr_t handle,
                                                           VelmaraAnimation *animation);

/* Fills *frame (its size set by the caller) with frame frameIndex (0-based, showing
 * order) of the checked description; frame->image points into the image set.
 * [thread-safe] */
VELMARA_API int32_t VELMARA_CALL Velmara_ImageSetFrame(intptr_t handle, size_t frameIndex,
                                                       VelmaraFrameSpec *frame);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VELMARA_VELMARA_H */

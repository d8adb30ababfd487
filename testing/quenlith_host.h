/* The test host of libquenlith.so: what a program that loads the library needs besides the JSON
 * functions, which take the kernel, viewer, viewpoint, selection and find specification by
 * pointer and neither open, search, read properties, render nor save. An engine started once per
 * process (counted), a kernel with an off-screen OSMesa viewer per host. Compiles as C99 and C++;
 * calls answer 1 for success and 0 for failure, null arguments failing. */
#ifndef QUENLITH_HOST_H
#define QUENLITH_HOST_H

#include <stddef.h>
#include <stdint.h>

#include "bridge/quenlith_bridge.h"

#ifdef __cplusplus
class KxTestHost;
#define KX_TEST_HOST_API extern "C" __attribute__((visibility("default")))
#else
typedef struct KxTestHost KxTestHost;
#define KX_TEST_HOST_API __attribute__((visibility("default")))
#endif

/* The engine's components (first host) and a kernel shown by a width x height viewer; files the
 * engine keeps go to folder. Null when the size is not positive or the folder is null. */
KX_TEST_HOST_API KxTestHost* KxTestHostStart(const char* folder, int32_t width, int32_t height);
/* The host's kernel and viewer go; the last host ends the engine's components. */
KX_TEST_HOST_API void KxTestHostStop(KxTestHost* host);

KX_TEST_HOST_API int32_t KxTestHostOpen(KxTestHost* host, const char* path);
KX_TEST_HOST_API int32_t KxTestHostSave(KxTestHost* host, const char* path);

KX_TEST_HOST_API KxOpKernel* KxTestHostKernel(KxTestHost* host);
KX_TEST_HOST_API KxOaViewer* KxTestHostViewer(KxTestHost* host);
KX_TEST_HOST_API KxNvViewPoint* KxTestHostViewPoint(KxTestHost* host);
KX_TEST_HOST_API KxOaClipPlaneSet* KxTestHostClipPlanes(KxTestHost* host);

KX_TEST_HOST_API KxOpSelection* KxTestHostNewSelection(void);
KX_TEST_HOST_API void KxTestHostDeleteSelection(KxOpSelection* selection);
KX_TEST_HOST_API KxOpFindSpec* KxTestHostNewFindSpec(void);
KX_TEST_HOST_API void KxTestHostDeleteFindSpec(KxOpFindSpec* spec);
KX_TEST_HOST_API KxUString8* KxTestHostNewText(void);
/* The text's bytes, "" when empty; valid until the text changes or goes. */
KX_TEST_HOST_API const char* KxTestHostTextBytes(const KxUString8* text);
KX_TEST_HOST_API void KxTestHostDeleteText(KxUString8* text);

/* The specification's matches replace out's items: their count, -1 on failure. */
KX_TEST_HOST_API int32_t KxTestHostFindAll(KxTestHost* host, const KxOpFindSpec* spec, KxOpSelection* out);
/* The world box of the shapes at or below the selection's first item; 0 without an item. */
KX_TEST_HOST_API int32_t KxTestHostFirstItemBox(const KxOpSelection* selection, KxLBox3f* out);
/* The display text (with units) of the first item's property of that user name in the category
 * of that user name; 0 when the item lacks it. */
KX_TEST_HOST_API int32_t KxTestHostPropertyText(KxTestHost* host, const KxOpSelection* selection,
                                                const char* category, const char* property, KxUString8* out);
/* A complete frame of the viewer, written as an RGBA PNG to path; rgba, when not null, receives
 * its width x height x 4 bytes, rows from the top. */
KX_TEST_HOST_API int32_t KxTestHostRender(KxTestHost* host, const char* path, uint8_t* rgba);

#endif

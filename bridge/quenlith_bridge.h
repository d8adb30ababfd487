/* The exported JSON functions of libquenlith.so: JSON text in, JSON text out, engine objects by
 * pointer. Compiles as C99 and as C++; engine classes are opaque to C. Booleans are int32_t: 1 for
 * success, 0 for failure. A null text, record or context pointer answers failure. */
#ifndef QUENLITH_BRIDGE_H
#define QUENLITH_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
// The functions below take engine objects by pointer, so names are enough here and a C++ caller
// needs the engine's own headers only to work with the objects themselves.
class KxNvViewPoint;
class KxOaClipPlaneSet;
class KxOaInstanceLink;
class KxOaViewer;
class KxOpAnimSet;
class KxOpFindSpec;
class KxOpKernel;
class KxOpRedlineList;
class KxOpSelection;
class KxUJsonStream;
class KxUString8;
// Declared without a body, as the C++ definitions belong to the engine's headers; the C branch
// spells out the layout of these three.
struct KxLBox3f;
struct KxLMatrix4f;
struct KxLVec3f;
struct KxOpBridgeAppearance;
struct KxOpBridgeClashResult;
struct KxOpBridgeTransform;
// In C++ the clash results are an alias of a pointer vector, so the template must be declared
// before the alias names it.
template <class T>
class KxUPtrVector;
using KxOpBridgeClashResults = KxUPtrVector<KxOpBridgeClashResult>;
// C linkage gives a plain symbol name, the same one a C host links to. Default visibility keeps
// the function exported when the library is built with hidden symbols.
#define KX_BRIDGE_API extern "C" __attribute__((visibility("default")))
// The component "KxOpBimViewerBridge": counted; the first Init starts the JSON streams, the object
// registry and the common camera, the last Term ends them. C hosts call the three functions below.
class __attribute__((visibility("default"))) KxOpBimViewerBridge {
public:
    // Nonzero when this call registered the common camera's factory.
    static int32_t Init();
    static int32_t IsInitialised();
    // True when this call ended the JSON stream component.
    static int32_t Term();
};
#else
// These typedefs let one set of prototypes below compile in both languages. The types stay
// incomplete in C, so a host can hold and pass pointers but cannot create, copy or measure the
// objects.
typedef struct KxNvViewPoint KxNvViewPoint;
typedef struct KxOaClipPlaneSet KxOaClipPlaneSet;
typedef struct KxOaInstanceLink KxOaInstanceLink;
typedef struct KxOaViewer KxOaViewer;
typedef struct KxOpAnimSet KxOpAnimSet;
typedef struct KxOpFindSpec KxOpFindSpec;
typedef struct KxOpKernel KxOpKernel;
typedef struct KxOpRedlineList KxOpRedlineList;
typedef struct KxOpSelection KxOpSelection;
typedef struct KxUJsonStream KxUJsonStream;
// Being incomplete, a string for an out parameter cannot be declared in C; the host has to get it
// from the engine.
typedef struct KxUString8 KxUString8;
// Unlike the vector, box and matrix, this record and the transform have no layout here, so C code
// cannot reach their fields.
typedef struct KxOpBridgeAppearance KxOpBridgeAppearance;
typedef struct KxOpBridgeTransform KxOpBridgeTransform;
// C has no templates, so the vector's alias appears as an opaque struct under the same name. Only
// the pointer crosses the call, so both forms fit the one exported function.
typedef struct KxOpBridgeClashResults KxOpBridgeClashResults;
/* The value records as the engine lays them out. */
typedef struct KxLVec3f {
    // The components are doubles despite the f in the type's name. A host that declares floats
    // instead would pass half the bytes and have its memory overrun on a read.
    double x, y, z;
} KxLVec3f;
typedef struct KxLBox3f {
    // The lower corner comes first, then the upper: six doubles in a row. Swapping them would
    // still compile and turn each box inside out.
    KxLVec3f min, max;
} KxLBox3f;
typedef struct KxLMatrix4f {
    // Sixteen doubles without padding, 128 bytes where a double takes 8.
    double m[16];
} KxLMatrix4f;
// The same export as in C++ but without the linkage words, which C does not accept.
#define KX_BRIDGE_API __attribute__((visibility("default")))
#endif

KX_BRIDGE_API int32_t KxOpBridgeValidateMode(int32_t value);
KX_BRIDGE_API int32_t KxOpBridgeConvertJson(const char* json, int32_t version, KxUString8* out);
KX_BRIDGE_API int32_t KxOpBridgeGetDefaultJson(const char* type, int32_t version, KxUString8* out);
KX_BRIDGE_API int32_t KxOpBridgeGetApplicationOptions(KxUString8* out);
KX_BRIDGE_API int32_t KxOpBridgeGetDocumentOptions(KxOpKernel* kernel, KxUString8* out);
KX_BRIDGE_API int32_t KxOpBridgeGetViewOptions(KxOaViewer* viewer, KxUString8* out);
// The void is needed: in C99 empty brackets would leave the parameters unspecified, and a call
// with stray arguments would compile.
KX_BRIDGE_API int32_t KxOpBimViewerBridgeInit(void);
KX_BRIDGE_API int32_t KxOpBimViewerBridgeIsInitialised(void);
// The first parameter keeps a context's place in the argument list, so the JSON text or record is
// the second argument here as it is in the functions that take a kernel.
KX_BRIDGE_API int32_t KxOpBridgeWriteVector3(void* ignored, const KxLVec3f* vector, KxUString8* out);
KX_BRIDGE_API int32_t KxOpBridgeReadBox(void* ignored, const char* json, KxLBox3f* box);
KX_BRIDGE_API int32_t KxOpBridgeWriteBox(void* ignored, const KxLBox3f* box, KxUString8* out);
KX_BRIDGE_API int32_t KxOpBridgeReadVector3(void* ignored, const char* json, KxLVec3f* vector);
KX_BRIDGE_API int32_t KxOpBridgeReadMatrix4(void* ignored, const char* json, KxLMatrix4f* matrix);
KX_BRIDGE_API int32_t KxOpBridgeWriteMatrix4(void* ignored, const KxLMatrix4f* matrix, KxUString8* out);
KX_BRIDGE_API int32_t KxOpBridgeSetCamera(KxOpKernel* kernel, const char* json, KxNvViewPoint* viewpoint);
// The kernel viewer compares the answer with 1 and then clears the string itself on failure, so it
// does not depend on what a failed call left in it.
KX_BRIDGE_API int32_t KxOpBridgeGetCamera(KxOpKernel* kernel, const KxNvViewPoint* viewpoint,
                                          KxUString8* out);
KX_BRIDGE_API int32_t KxOpBridgeSetClipPlanes(void* ignored, const char* json, KxOaClipPlaneSet* planes);
// The kernel viewer passes null for the first parameter here and for the redlines below.
KX_BRIDGE_API int32_t KxOpBridgeGetClipPlanes(void* ignored, const KxOaClipPlaneSet* planes, KxUString8* out);
// The return value is the item itself, so the outcome goes through a separate flag. That flag is
// one byte, not the int32_t used elsewhere: a host that passes an int32_t may find only part of it
// written.
KX_BRIDGE_API KxOaInstanceLink* KxOpBridgeReadItemReference(KxOpKernel* kernel, const char* json,
                                                            uint8_t* found);
KX_BRIDGE_API int32_t KxOpBridgeWriteItemReference(KxOpKernel* kernel, KxOaInstanceLink* item,
                                                   KxUString8* out);
// Follows the same pattern as the item reference: the set is returned and a one-byte flag carries
// the outcome.
KX_BRIDGE_API KxOpAnimSet* KxOpBridgeCreateAnimationSet(KxOpKernel* kernel, const char* json,
                                                        uint8_t* success);
KX_BRIDGE_API int32_t KxOpBridgeGetAnimationSet(KxOpKernel* kernel, KxOpAnimSet* set, KxUString8* out);
KX_BRIDGE_API int32_t KxOpBridgeSetAppearance(void* ignored, const char* json, KxOpBridgeAppearance* out);
KX_BRIDGE_API int32_t KxOpBridgeSetClashResults(KxOpKernel* kernel, const char* json,
                                                KxOpBridgeClashResults* out);
KX_BRIDGE_API int32_t KxOpBridgeSetFindSpec(void* ignored, const char* json, KxOpFindSpec* out);
KX_BRIDGE_API int32_t KxOpBridgeGetFindSpec(void* ignored, const KxOpFindSpec* spec, KxUString8* out);
KX_BRIDGE_API int32_t KxOpBridgeSetRedlines(void* ignored, const char* json, KxOpRedlineList* out);
// An empty list and a null one differ: the kernel viewer passes an empty list when the stored
// redlines do not belong to the current camera, as null would answer failure.
KX_BRIDGE_API int32_t KxOpBridgeGetRedlines(void* ignored, const KxOpRedlineList* list, KxUString8* out);
// Works on a stream the caller already has, so the references can be part of a larger text; the
// next function takes a text of its own. The two writers below are split in the same way.
KX_BRIDGE_API int32_t KxOpBridgeReadItemReferences(KxOpKernel* kernel, KxUJsonStream* reader,
                                                   KxOpSelection* out);
KX_BRIDGE_API int32_t KxOpBridgeReadItemReferencesJson(KxOpKernel* kernel, const char* json,
                                                       KxOpSelection* out);
KX_BRIDGE_API int32_t KxOpBridgeWriteItemReferences(KxOpKernel* kernel, const KxOpSelection* selection,
                                                    KxUJsonStream* writer);
KX_BRIDGE_API int32_t KxOpBridgeGetItemReferencesJson(KxOpKernel* kernel, const KxOpSelection* selection,
                                                      KxUString8* out);
KX_BRIDGE_API int32_t KxOpBridgeSetTransform(void* ignored, const char* json, KxOpBridgeTransform* out);
KX_BRIDGE_API int32_t KxOpBridgeGetTransform(void* ignored, const KxOpBridgeTransform* transform,
                                             KxUString8* out);
// No target object is passed, unlike the document and view options below, which name the kernel or
// viewer they change.
KX_BRIDGE_API int32_t KxOpBridgeSetApplicationOptions(const char* json);
KX_BRIDGE_API int32_t KxOpBridgeSetDocumentOptions(KxOpKernel* kernel, const char* json);
KX_BRIDGE_API int32_t KxOpBridgeSetViewOptions(KxOaViewer* viewer, const char* json);
KX_BRIDGE_API int32_t KxOpBimViewerBridgeTerm(void);
KX_BRIDGE_API int32_t KxOpBridgeValidateToolId(int32_t value);
KX_BRIDGE_API int32_t KxOpBridgeValidateJson(const char* json);

#endif

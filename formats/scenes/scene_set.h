#pragma once
#include <cstdint>

#include "formats/scenes/scene.h"
#include "formats/scenes/scene_ref.h"
#include "math/vector.h"
#include "runtime/api.h"
#include "runtime/vector.h"

class KxUReadStream;
class KxUWriteStream;

// What a file set holds: the set's document elements (its GUID is the element list's), the
// models it references (owned) with the set's units, second word and axis vectors.
class KX_API KxOpSceneSet : public KxOpElementList {
public:
    // Versions of the scene-set body.
    enum : int32_t {
        eUnitsVersion = 5,            // units, second word and flag
        eAxesVersion = 53,            // the first two axis vectors
        eStateWordsBelow = 64,        // the references' two state words, read below this version
        eOlderCacheReferences = 63,   // the cache information's references alone, to eCacheInfoVersion
        eCacheInfoVersion = 72,       // the whole cache information
        eExtraVersion = 80,           // the extra word and text
        eThirdAxisVersion = 109,      // the third axis vector
        eSheetIdVersion = 217,        // the sheet id
        eOverrideMaskVersion = 244,   // the override mask; older sets override everything
        eReferenceGuidVersion = 246,  // the reference GUID
        eModelGuidVersion = 251,      // the model GUID and the second name
    };

    // Component "KxOpSceneSet": the error and string modules, then "KxOpSceneProps".
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOpSceneSet() = default;
    KxOpSceneSet(const KxOpSceneSet&) = delete;
    KxOpSceneSet& operator=(const KxOpSceneSet&) = delete;
    ~KxOpSceneSet();

    // Deletes every element and every reference.
    void Clear();
    void RemoveReference(int32_t index);
    // A reference without a GUID, or with one an earlier reference has, gets a new GUID.
    void MakeReferenceGuidsUnique();
    void RebaseAll(const char16_t* oldBase, const char16_t* newBase);
    // By local path without case; equal paths in no particular order.
    void SortReferences();
    // Exchanges everything: elements, file name, GUID, references, units, second word and vectors.
    void Swap(KxOpSceneSet& other);

    // The "KxOpVavSceneSet" body at the stream's version. Reading replaces the references; it stops
    // at the first stream error, dropping the reference it was reading.
    void Read(KxUReadStream* stream);
    void Write(KxUWriteStream* stream) const;
    // A set of the object-stream form that came before containers: its references, and the views
    // and view settings of its records into the set's elements. The load result (0, 128 for
    // damaged data or a record that cannot be read, 512 for an unknown form), with the stream's
    // error set whenever it is not 0.
    uint32_t ReadLegacy(KxUReadStream* stream);

    KxUPtrVector<KxOpSceneRef> references;
    int32_t units = 0;
    int32_t secondWord = 1;
    KxLVec3f axes[3] = {};  // up first

private:
    void DeleteReferences();
    uint32_t ReadLegacyList(KxUReadStream* stream, int32_t form);
};

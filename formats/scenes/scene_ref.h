#pragma once
#include <cstdint>

#include "formats/scenes/cache_info.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "runtime/api.h"
#include "runtime/string.h"
#include "storage/guid.h"

// One model as a file set refers to it: its file, sheet and plug-in, its placement and units, how
// it was produced, its axis vectors and tree sort, and which of these the set's values override
// when the set loads. A document's loaded model derives from it.
class KX_API KxOpSceneRef {
public:
    // Override flags: the set's value replaces the model's own.
    enum : int32_t { eOverrideUnits = 0x1, eOverrideTransform = 0x2, eOverrideAxes = 0x4 };

    // Texts null, GUIDs null, identity transform, no cache information, second word 1, everything
    // else 0.
    KxOpSceneRef();
    // Every field by value; of the cache information the options are shared, counted.
    KxOpSceneRef(const KxOpSceneRef& other);
    KxOpSceneRef& operator=(const KxOpSceneRef&) = delete;
    virtual ~KxOpSceneRef();

    // The same file, sheet, plug-in, flags, placement, cache information, units, second word,
    // flag, axis vectors and reference GUID; reals compare as numbers, so a NaN never equals.
    bool Equals(const KxOpSceneRef& other) const;
    // The path resolved again for a set moved from oldBase to newBase; a path no longer found
    // becomes null. A found one takes the cache information's references along.
    void Rebase(const char16_t* oldBase, const char16_t* newBase);

    KxUString localPath;  // the file as a local file name on the machine that saved the set
    KxUString path;       // the file or URL the set references: what is resolved and opened
    KxUString sheetId;    // empty: the file's active sheet
    KxUGuid modelGuid;    // the saved-item GUID of the model's sheet
    KxUString sheetName;
    KxUString8 pluginName;  // the internal name of the plug-in that loaded the model
    int32_t value = 0;      // copied to the loaded model
    KxLMatrix3f transform;
    KxLVec3f translation = {0.0, 0.0, 0.0};
    int32_t transformResult = 0;  // the code of the transform attribute the placement came from
    KxOpCacheInfo cacheInfo;      // how the model was produced
    int32_t units = 0;
    int32_t secondWord = 1;
    int32_t flag = 0;
    KxLVec3f axes[3] = {};  // up first
    int32_t sortFlag = 0;   // copied to the loaded model
    KxUString8 sortLocale;  // copied to the loaded model
    int32_t overrideFlags = 0;
    int32_t stateWords[2] = {0, 0};  // copied to the loaded model
    KxUGuid sceneGuid;               // unique among the references of one set
};

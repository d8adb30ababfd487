#pragma once
#include <cstdint>

#include "math/matrix.h"
#include "math/vector.h"
#include "runtime/api.h"
#include "runtime/string.h"
#include "storage/guid.h"

// One model as a file set refers to it: its file, sheet and plug-in, its placement and units, its
// axis vectors and tree sort, and which of these the set's values override when the set loads. A
// document's loaded model derives from it.
class KX_API KxOpSceneRef {
public:
    // Override flags: the set's value replaces the model's own.
    enum : int32_t { eOverrideUnits = 0x1, eOverrideTransform = 0x2, eOverrideAxes = 0x4 };

    // Texts null, GUIDs null, identity transform, second word 1, everything else 0.
    KxOpSceneRef();
    KxOpSceneRef(const KxOpSceneRef& other);  // every field by value
    KxOpSceneRef& operator=(const KxOpSceneRef&) = delete;
    virtual ~KxOpSceneRef();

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
    int32_t units = 0;
    int32_t secondWord = 1;
    int32_t flag = 0;
    KxLVec3f axes[3] = {};  // up first
    int32_t sortFlag = 0;
    KxUString8 sortLocale;
    int32_t overrideFlags = 0;
    int32_t stateWords[2] = {0, 0};
    KxUGuid sceneGuid;  // unique among the references of one set
};

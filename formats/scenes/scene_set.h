#pragma once
#include "formats/scenes/scene.h"
#include "runtime/api.h"
#include "storage/guid.h"

// What a scene-set plug-in reads from a file set: the set's document elements and its GUID, the
// saved-item GUID of the sheet the set was read from.
class KX_API KxOpSceneSet : public KxOpElementList {
public:
    KxUGuid guid;
};

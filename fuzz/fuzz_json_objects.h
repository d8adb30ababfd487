#pragma once
#include <cstdint>
#include <cstring>

#include "bridge/json_aggregate_model_definition.h"
#include "bridge/json_application_options.h"
#include "bridge/json_camera.h"
#include "bridge/json_camera_animation.h"
#include "bridge/json_clash_result.h"
#include "bridge/json_clip_plane.h"
#include "bridge/json_document_options.h"
#include "bridge/json_find_spec.h"
#include "bridge/json_model_instance.h"
#include "bridge/json_object.h"
#include "bridge/json_redlines.h"
#include "bridge/json_transform.h"
#include "bridge/json_value_objects.h"
#include "bridge/json_view_options.h"

// The JSON objects, by number (the selector byte of an input) or by "Type": the registry's first,
// then the types no factory makes. The animation set, the clash result and the document options have no
// kernel: cameras are only checked or, in the document options, left unread, and items read as null. Option
// objects are only read and written: applying them would change the process-wide options.
constexpr int32_t kKxFuzzJsonObjectKinds = 17;

inline KxOpJsonObject* KxFuzzMakeJsonObject(int32_t kind) {
    switch (kind % kKxFuzzJsonObjectKinds) {
        case 0:
            return new KxOpJsonQuarloCommonCamera;
        case 1:
            return new KxOpJsonClipPlaneSet;
        case 2:
            return new KxOpJsonClipPlane;
        case 3:
            return new KxOpJsonOrientedBox3D;
        case 4:
            return new KxOpJsonTransform3D;
        case 5:
            return new KxOpJsonModelInstance;
        case 6:
            return new KxOpJsonAggregateModelDefinition;
        case 7:
            return new KxOpJsonAnimationSet;
        case 8:
            return new KxOpJsonApplicationOptions;
        case 9:
            return new KxOpJsonAppearance;
        case 10:
            return new KxOpJsonData;
        case 11:
            return new KxOpJsonName;
        case 12:
            return new KxOpJsonRedlineCollection;
        case 13:
            return new KxOpJsonFindSpec;
        case 14:
            return new KxOpJsonClashResult;
        case 15:
            return new KxOpJsonDocumentOptions;
        default:
            return new KxOpJsonViewOptions;
    }
}

inline KxOpJsonObject* KxFuzzMakeJsonObjectOfType(const char* type) {
    if (KxOpJsonObject* made = KxOpJsonObject::CreateByType(type)) return made;
    for (int32_t kind = 1; kind < kKxFuzzJsonObjectKinds; ++kind) {
        KxOpJsonObject* object = KxFuzzMakeJsonObject(kind);
        if (std::strcmp(object->GetTypeName(), type ? type : "") == 0) return object;
        delete object;
    }
    return nullptr;
}

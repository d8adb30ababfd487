#pragma once
#include <cstdint>
#include <cstring>

#include "bridge/json_camera.h"
#include "bridge/json_clip_plane.h"
#include "bridge/json_object.h"

// The JSON objects of the camera and clip plane module, by number (the selector byte of an input)
// or by "Type": the registry's first, then the types no factory makes.
constexpr int32_t kKxFuzzJsonObjectKinds = 4;

inline KxOpJsonObject* KxFuzzMakeJsonObject(int32_t kind) {
    switch (kind % kKxFuzzJsonObjectKinds) {
        case 0:
            return new KxOpJsonQuarloCommonCamera;
        case 1:
            return new KxOpJsonClipPlaneSet;
        case 2:
            return new KxOpJsonClipPlane;
        default:
            return new KxOpJsonOrientedBox3D;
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

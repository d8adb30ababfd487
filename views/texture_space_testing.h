#pragma once
// Texture spaces compared field by field and filled with values away from every default, for the
// texture-space tests and the fuzz harness.
#include <cstring>

#include "views/texture_space.h"

namespace texture_space_testing {

inline bool SameMap(const KxOpTextureSpaceMap& a, const KxOpTextureSpaceMap& b) {
    return std::memcmp(a.offset, b.offset, sizeof(a.offset)) == 0 &&
           std::memcmp(a.scale, b.scale, sizeof(a.scale)) == 0;
}

// Equal kind, placement and form fields, bit for bit.
inline bool Same(const KxOpTextureSpace& a, const KxOpTextureSpace& b) {
    if (a.GetKind() != b.GetKind() || std::memcmp(a.offset, b.offset, sizeof(a.offset)) != 0 ||
        std::memcmp(a.scale, b.scale, sizeof(a.scale)) != 0 ||
        std::memcmp(a.rotation, b.rotation, sizeof(a.rotation)) != 0)
        return false;
    if (const auto* plane = dynamic_cast<const KxOpTextureSpacePlane*>(&a))
        return SameMap(plane->map, static_cast<const KxOpTextureSpacePlane&>(b).map);
    if (const auto* box = dynamic_cast<const KxOpTextureSpaceBox*>(&a)) {
        const auto& other = static_cast<const KxOpTextureSpaceBox&>(b);
        return SameMap(box->map, other.map) && std::memcmp(box->faces, other.faces, sizeof(box->faces)) == 0;
    }
    if (const auto* cylinder = dynamic_cast<const KxOpTextureSpaceCylinder*>(&a)) {
        const auto& other = static_cast<const KxOpTextureSpaceCylinder&>(b);
        return cylinder->flag == other.flag &&
               std::memcmp(&cylinder->angle, &other.angle, sizeof(double)) == 0 &&
               SameMap(cylinder->map, other.map) &&
               std::memcmp(cylinder->values, other.values, sizeof(cylinder->values)) == 0;
    }
    return true;
}

// The form of the kind with every field changed from its default; seed varies the values. Reals
// are exact in single precision, so that float streams keep them too.
inline KxOpTextureSpace* Changed(int32_t kind, int32_t seed = 0) {
    KxOpTextureSpace* space = CreateTextureSpace(kind);
    if (!space) return nullptr;
    const double base = 0.5 + seed;
    for (int32_t i = 0; i < 3; ++i) {
        space->offset[i] = base + i;
        space->scale[i] = 2.0 + base * i;
    }
    for (int32_t i = 0; i < 4; ++i) space->rotation[i] = 0.25 * (i + 1);
    KxOpTextureSpaceMap* map = nullptr;
    if (auto* plane = dynamic_cast<KxOpTextureSpacePlane*>(space)) map = &plane->map;
    if (auto* box = dynamic_cast<KxOpTextureSpaceBox*>(space)) {
        map = &box->map;
        for (uint32_t i = 0; i < KxOpTextureSpaceBox::eFaces; ++i)
            box->faces[i] = {10 + i + uint32_t(seed), 20 + i + uint32_t(seed)};
    }
    if (auto* cylinder = dynamic_cast<KxOpTextureSpaceCylinder*>(space)) {
        map = &cylinder->map;
        cylinder->flag = false;
        cylinder->angle = 1.5 + seed;
        for (uint32_t i = 0; i < KxOpTextureSpaceCylinder::eValues; ++i) cylinder->values[i] = 7 + i;
    }
    if (map) {
        for (int32_t i = 0; i < 3; ++i) {
            map->offset[i] = -1.0 - i - seed;
            map->scale[i] = 4.0 + i;
        }
    }
    return space;
}

}  // namespace texture_space_testing

/*
 * Builds a seed stream that holds one object of each class that places or colours shapes. The
 * set-up runs first and starts the classes, passing the graphics database a pair of hooks through
 * which its node types reach the scene stream registry. The stream function then fills a single
 * list with transforms, materials, run transforms and lights, and hands it to the scene writer
 * together with the version. The version also decides whether the one shared asset is attached.
 * Objects and asset are released once the bytes exist.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_scene_stream.h"
#include "graphics/appearance/json_asset.h"
#include "graphics/graphics_db.h"
#include "graphics/opengl/context.h"
#include "math/matrix.h"
#include "math/rotation.h"
#include "scene/light.h"
#include "scene/lustre_material_attribute.h"
#include "scene/material_attribute.h"
#include "scene/name_stream.h"
#include "scene/object_io.h"
#include "scene/run_transform.h"
#include "scene/stream_context.h"
#include "scene/transform_attribute.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

// The first version that stores assets as typed graphics objects.
inline constexpr int32_t kKxFuzzTypedAssetVersion = 443;

// Graphics node types enter the scene stream format through the database's hooks.
inline int32_t KxFuzzRegisterSceneStreamType(const char* name, KxUStreamWriteFunction write,
                                             KxUStreamCreateFunction create, KxUStreamReadFunction read,
                                             int32_t) {
    // The hook's last argument is dropped and 0 is passed on in its place, so whatever number the
    // database supplies has no effect on the registration.
    return KxOaRegisterStreamType(name, write, create, read, 0);
}

// The classes that place and colour shapes: transform, material and material-asset attributes,
// the five run-transform forms and the lights, started once.
inline void KxFuzzPlacementSetUp() {
    // The initialiser of a function-local static runs on the first call only, even with several
    // threads, so every entry point can call this freely.
    static const bool done = [] {
        KxOaBase::Initialise();
        KxOglDB::Init(KxFuzzRegisterSceneStreamType, KxOaUnregisterStreamType);
        KxOglContext::Init();
        KxOglJsonLustreAsset::Init();
        KxOaName::Initialise();
        KxOaTransform::Initialise();
        KxOaMaterial::Initialise();
        KxOaLustreMaterialAttribute::Initialise();
        KxOaRunTranslation::RegisterType();
        KxOaRunTransRot::RegisterType();
        KxOaRunTransRotScale::RegisterType();
        KxOaRunMatrix::RegisterType();
        KxOaRunDynamicTransform::RegisterType();
        KxOaLight::Initialise();
        return true;
    }();
    (void)done;
}

// One object of every placement class in a scene stream of that version (with a header when the
// version has a tag).
inline std::vector<uint8_t> KxFuzzPlacementStream(int32_t version) {
    KxFuzzPlacementSetUp();
    std::vector<KxOaBase*> objects;
    KxLRotation q;
    const KxLVec3f axis = {0, 0.6, 0.8};
    // The axis already has unit length: 0.36 + 0.64 = 1.
    KxLRotationSetAxisAngle(&q, &axis, 0.9);
    objects.push_back(new KxOaExTrans({1, 2, 3}));
    objects.push_back(new KxOaExTransRot({4, 5, 6}, q));
    // The determinant is 2 * 1 * -1 = -2, so this transform mirrors as well as shearing and
    // scaling unevenly.
    objects.push_back(new KxOaExTransform({{{2, 0, 0, 0.5, 1, 0, 0, 0, -1}}, {7, 8, 9}}, 1));
    auto* material = static_cast<KxOaExMaterial*>(KxOaExMaterialCreate());
    material->Values() = {{0.1, 0.2, 0.3}, {1, 0.5, 0}, {0.9, 0.9, 0.9}, {0, 0, 0.2}, 0.4, 0.3};
    objects.push_back(material);
    // Older streams store assets through a graphics database, which these streams have not.
    const bool withAsset = version >= kKxFuzzTypedAssetVersion;
    auto* asset = new KxOglJsonLustreAsset;
    // This reference belongs to the function and is dropped at the end. It is needed for versions
    // below 443 too, where neither user is given the asset.
    asset->AddRef();
    asset->SetText("{\"materials\":{\"m\":{\"definition\":\"Generic\"}}}");
    auto* lustre = static_cast<KxOaLustreMaterialAttribute*>(KxOaLustreMaterialAttribute::Create());
    if (withAsset) lustre->SetAsset(asset);
    objects.push_back(lustre);
    objects.push_back(new KxOaRunTranslation({1e6, 2, 3}));
    objects.push_back(new KxOaRunTransRot({1, 2, 3}, q));
    objects.push_back(new KxOaRunTransRotScale({1, 2, 3}, q, 2.5));
    auto* matrix = new KxOaRunMatrix;
    KxLMatrix4f m;
    KxLMatrix4fSetIdentity(&m);
    // Only two off-diagonal entries change, so the diagonal keeps its ones from the identity.
    m.m[1] = 0.25;
    m.m[12] = 10;
    matrix->SetMatrix4(&m);
    objects.push_back(matrix);
    auto* dynamic = new KxOaRunDynamicTransform;
    KxLMatrix3f scale;
    KxLMatrix3fSetUniformScale(&scale, 3.0);
    KxLTransform3f::MultiplyLinear(&dynamic->Transform(), &scale, eKxLTraitsUniformScale);
    objects.push_back(dynamic);
    objects.push_back(new KxOaDistantLight({0, 1, -1}));
    auto* point = static_cast<KxOaPointLight*>(KxOaPointLight::Create());
    point->eyeFlag = 1;
    point->furtherReal = 2;
    objects.push_back(point);
    auto* spot = static_cast<KxOaSpotLight*>(KxOaSpotLight::Create());
    spot->secondFlag = 1;
    spot->exponent = 0.5;
    // The same asset as the lustre attribute's, so from version 443 on two objects in the list
    // lead to one node.
    if (withAsset) spot->SetAsset(asset);
    objects.push_back(spot);

    std::vector<uint8_t> bytes = KxFuzzWriteSceneObjects(version, 0, objects);
    for (KxOaBase* object : objects) KxOaBase::Release(object);
    KxOglNode::Release(asset);
    return bytes;
}

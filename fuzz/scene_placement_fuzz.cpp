// Transform, material and material-asset attributes, run transforms and lights read from a scene
// stream through the scene object reader, then used the way drawing and picking use them (no GL).
// Head byte: bit 1 a stream without header whose version is the second byte.
#include <vector>

#include "fuzz/fuzz_placements.h"
#include "fuzz/fuzz_setup.h"
#include "graphics/appearance/appearance.h"
#include "math/box.h"
#include "math/frame.h"
#include "math/pick_frustum.h"
#include "scene/property.h"

namespace {

// Runs one object through independent type tests rather than an else chain, so an object that is
// of several of these kinds goes through each matching block in turn. An object of none of them is
// left untouched.
void Use(KxOaBase* object) {
    const int32_t type = object->GetType();
    if (KxOaTypeIsKindOf(type, KxOaAttribute::GetClassType())) {
        KxOaPropertyVector properties;
        static_cast<KxOaAttribute*>(object)->GetProperties(&properties, nullptr, 15);
    }
    if (KxOaTypeIsKindOf(type, KxOaTransform::GetClassType())) {
        auto* transform = static_cast<KxOaTransform*>(object);
        const KxLBox3f box = {{-1, -1, -1}, {1, 1, 1}};
        KxLBox3f out;
        transform->TransformBox(&out, &box);
        KxLTransform3f t;
        KxOaTransform::GetTransform3f(transform, &t);
        // Feeds the matrix just extracted back into the factory, which may give null. A non-null
        // result is used no further and is dropped at once.
        KxOaTransform* smallest = KxOaCreateTransformAttribute(&t, 0);
        if (smallest) KxOaBase::DropFloating(smallest);
    }
    if (KxOaTypeIsKindOf(type, KxOaMaterial::GetClassType())) {
        // The conversion takes a list of attributes, so the single material is wrapped in a vector
        // of one.
        KxUPtrVector<KxOaAttribute> attributes;
        attributes.PushBack(static_cast<KxOaAttribute*>(object));
        KxOglAppearance* appearance = KxOaMaterialAttributesToAppearance(attributes);
        if (appearance) KxOglNode::ReleaseIfUnreferenced(appearance);
    }
    if (KxOaTypeIsKindOf(type, KxOaRunTransform::GetClassType())) {
        auto* form = static_cast<KxOaRunTransform*>(object);
        const float bounds[6] = {-1, -2, -3, 1, 2, 3};
        KxLBox3f box;
        form->TransformBounds(bounds, &box);
        const KxLOrientedPoint3f eye = {{1, 2, 3}, {0, 0, -1}, {0, 1, 0}, 0};
        KxLOrientedPoint3f local;
        form->InverseTransformEyeFrame(&eye, &local);
        KxLTransform3f t;
        form->GetTransform(&t);
        // The same round trip as for the transform attribute: the matrix read out of the form
        // builds a second one, dropped if it exists.
        KxOaRunTransform* again = KxOaRunTransform::Create(&t);
        if (again) KxOaBase::DropFloating(again);
    }
    if (KxOaTypeIsKindOf(type, KxOaLight::GetClassType())) {
        auto* light = static_cast<KxOaLight*>(object);
        KxLTransform3f identity;
        KxOaLight::IsSameLight(light, light);
        light->Transform(&identity);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzPlacementSetUp();
    // The limit is inclusive: 65536 bytes still run, 65537 return before anything is read.
    if (size > 65536) return 0;
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    // The third argument is fixed at true, so bit 0 of the head byte does not decide it here.
    KxFuzzReadSceneObjects(input, flags, true, Use);
    return 0;
}

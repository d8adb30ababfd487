// Link-handle records and what they tell of their occurrence.
#include "scene/partition_link_handle.h"

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "runtime/name.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/transform_attribute.h"

// Defining the destructor here, out of line, gives the abstractly used class one home for its
// virtual destructor, through which a handle releases whatever derived object it holds.
KxOaLinkHandleObject::~KxOaLinkHandleObject() = default;

// Only the held object is released, and a null one needs no test. The link is left alone because
// it belongs to the partition's tree.
KxOaLinkHandle::~KxOaLinkHandle() {
    delete object;
}

void KxOaLinkHandle::SetObject(KxOaLinkHandleObject* newObject) {
    // Setting the object already held has to change nothing: without this test it would be deleted
    // and then stored again as a dangling pointer. Passing null releases the held object and
    // leaves the handle empty.
    if (newObject == object) return;
    delete object;
    object = newObject;
}

namespace {

// The node is tested first because a link loses its node when its occurrence is removed. A null
// result stands for no geometry occurrence or no shapes, and the getters built on it then give
// their defaults.
KxOaCoreShape* LinkHandleFirstShape(const KxOaLinkHandle* handle) {
    if (!handle->link || !handle->link->node) return nullptr;
    const KxOaGeometryLink* occurrence = KxOaLinkAsGeometry(handle->link);
    return occurrence && !occurrence->shapes.IsEmpty() ? occurrence->shapes.GetAt(0) : nullptr;
}

// The material of the first shape's current appearance, or of the one an override replaced.
const KxOglMaterial* LinkHandleMaterial(const KxOaLinkHandle* handle, bool original) {
    const KxOaCoreShape* shape = LinkHandleFirstShape(handle);
    if (!shape) return nullptr;
    // Without a saved appearance nothing has been overridden, so the original answer falls back to
    // the current one and both questions agree.
    const KxOglAppearance* appearance =
        original && shape->savedAppearance ? shape->savedAppearance : shape->appearance;
    return appearance ? appearance->material : nullptr;
}

void LinkHandleColour(const KxOaLinkHandle* handle, bool original, float out[3]) {
    const KxOglMaterial* material = LinkHandleMaterial(handle, original);
    // Each component is written even without a material, so the caller may pass an uninitialised
    // array.
    for (int32_t i = 0; i < 3; ++i) out[i] = material ? material->diffuse[i] : 1.0f;
}

void LinkHandlePair(const KxOaLinkHandle* handle, bool original, double out[2]) {
    const KxOglMaterial* material = LinkHandleMaterial(handle, original);
    out[0] = material ? double(material->transparency) : 0.0;
    // The transparency is the material's last field: nothing is stored after it.
    out[1] = 0.0;
}

void LinkHandleShapeTransform(const KxOaLinkHandle* handle, int32_t to, KxLTransform3f* out) {
    *out = KxLTransform3f();
    // The identity set above stays in place when there is no shape to ask.
    if (KxOaCoreShape* shape = LinkHandleFirstShape(handle)) shape->GetLevelTransform(2, to, out);
}

KxOaTransform* LinkHandleNodeTransform(const KxOaLinkHandle* handle) {
    // Until the transform class is initialised its type is not asked for, and the node counts as
    // having no transform.
    if (!handle->link || !handle->link->node || !KxOaTransform::IsInitialised()) return nullptr;
    return static_cast<KxOaTransform*>(handle->link->node->FindAttribute(KxOaTransform::GetClassType()));
}

}  // namespace

void KxOaLinkHandleGetColour(const KxOaLinkHandle* handle, float out[3]) {
    LinkHandleColour(handle, false, out);
}

void KxOaLinkHandleGetOriginalColour(const KxOaLinkHandle* handle, float out[3]) {
    LinkHandleColour(handle, true, out);
}

void KxOaLinkHandleGetAppearancePair(const KxOaLinkHandle* handle, double out[2]) {
    LinkHandlePair(handle, false, out);
}

void KxOaLinkHandleGetOriginalAppearancePair(const KxOaLinkHandle* handle, double out[2]) {
    LinkHandlePair(handle, true, out);
}

void KxOaLinkHandleGetShapeTransform(const KxOaLinkHandle* handle, KxLTransform3f* out) {
    LinkHandleShapeTransform(handle, 5, out);
}

void KxOaLinkHandleGetShapeTransformToLevel4(const KxOaLinkHandle* handle, KxLTransform3f* out) {
    LinkHandleShapeTransform(handle, 4, out);
}

void KxOaLinkHandleGetClassUserText(const KxOaLinkHandle* handle, KxUString* out) {
    // A missing link, node or class name all end in assigning null, which empties a text left over
    // from an earlier call.
    const KxUName* name = handle->link && handle->link->node ? handle->link->node->GetClassName() : nullptr;
    out->Assign(name ? name->GetUserName() : nullptr);
}

void KxOaLinkHandleGetClassInternalName(const KxOaLinkHandle* handle, KxUString8* out) {
    const KxUName* name = handle->link && handle->link->node ? handle->link->node->GetClassName() : nullptr;
    out->Assign(name ? name->GetInternalName() : nullptr);
}

void KxOaLinkHandleGetNodeTransform(const KxOaLinkHandle* handle, KxLTransform3f* out) {
    *out = KxLTransform3f();
    // Only the attribute on the node itself is read; placements of the groups above it are not
    // added in.
    if (KxOaTransform* transform = LinkHandleNodeTransform(handle))
        KxOaTransform::GetTransform3f(transform, out);
}

bool KxOaLinkHandleHasNodeTransform(const KxOaLinkHandle* handle) {
    return LinkHandleNodeTransform(handle) != nullptr;
}

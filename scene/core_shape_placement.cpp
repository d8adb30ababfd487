// The placement of core shapes: run transforms, origin placement, the levels of the node chain
// and the captured levels of moved shapes.
#include "scene/core_shape.h"

#include "graphics/appearance/appearance.h"
#include "graphics/geometry/geom_ref.h"
#include "math/vector.h"
#include "scene/instance_link.h"
#include "scene/internal_transform.h"
#include "scene/run_transform.h"

namespace {

void PlacementIdentity(KxLTransform3f* out) {
    *out = KxLTransform3f();
}

void PlacementTranslation(const KxLVec3f& v, KxLTransform3f* out) {
    PlacementIdentity(out);
    KxLTransform3f::Translate(out, &v);
}

}  // namespace

// Without a reference the origin is zero, so placement code can use it without a check of its own.
KxLVec3f KxOaCoreShape::GetOrigin() const {
    if (!geometryRef) return {0, 0, 0};
    return {geometryRef->translation[0], geometryRef->translation[1], geometryRef->translation[2]};
}

// Compares the exact type; the casts to the dynamic form elsewhere in these methods rely on this
// answer. No run transform means not dynamic.
bool KxOaCoreShape::HasDynamicTransform() const {
    return runTransform && runTransform->GetType() == KxOaRunDynamicTransform::GetClassType();
}

// The stored object comes first, then the reference's origin, then identity. Mirroring is not part
// of the matrix; it is the return value, and callers combine it by exclusive or.
bool KxOaCoreShape::GetTransform(KxLTransform3f* out) const {
    if (runTransform) {
        runTransform->GetTransform(out);
    } else if (HasOriginPlacement()) {
        out->traits = eKxLTraitsTranslation;
        out->affine.linear = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
        out->affine.translation = GetOrigin();
    } else {
        PlacementIdentity(out);
    }
    return IsMirrored();
}

// Takes hold of the new object before letting go of the old, and swaps the field before the
// release, so the shape never points at a freed object.
void KxOaCoreShape::ReplaceRunTransform(KxOaRunTransform* transform) {
    if (transform == runTransform) return;
    if (transform) transform->AddRef();
    KxOaRunTransform* old = runTransform;
    runTransform = transform;
    if (old) KxOaBase::Release(old);
}

// A translation exactly equal to the reference's origin is not stored: a flag says the origin
// places the shape, and no object is kept. The comparison has no tolerance, so nothing is lost by
// dropping it.
void KxOaCoreShape::SetRunTransform(KxOaRunTransform* transform) {
    if (transform && transform->GetType() == KxOaRunTranslation::GetClassType()) {
        const KxLVec3f& t = static_cast<KxOaRunTranslation*>(transform)->GetTranslation();
        const KxLVec3f origin = GetOrigin();
        if (t.x == origin.x && t.y == origin.y && t.z == origin.z) {
            // Held across the swap, so that passing the object the shape holds is safe.
            transform->AddRef();
            ReplaceRunTransform(nullptr);
            SetShapeFlag(kOriginPlacement, true);
            KxOaBase::Release(transform);
            return;
        }
    }
    // Cleared for the other forms, a null one included; null with the flag clear reads back as
    // identity.
    SetShapeFlag(kOriginPlacement, false);
    ReplaceRunTransform(transform);
}

void KxOaCoreShape::SetTransform(const KxLTransform3f* transform) {
    SetRunTransform(KxOaRunTransform::Create(transform));
}

// Up to two captured levels hang on internalTransform. With kLevel1 set the head is level 1 and a
// captured level 2 is linked behind it; without it the head is level 2.
KxOaInternalTransform* KxOaCoreShape::StoredLevel1() const {
    return (shapeFlags & kLevel1) ? internalTransform : nullptr;
}

KxOaInternalTransform* KxOaCoreShape::StoredLevel2() const {
    if (!internalTransform) return nullptr;
    if (internalTransform->linked) return internalTransform->linked;
    // With kLevel1 set and nothing linked, the head belongs to level 1, so level 2 has not been
    // captured.
    return (shapeFlags & kLevel1) ? nullptr : internalTransform;
}

// The shape's transform with the origin (and a stored level below) taken off in front and the
// instance path taken off behind.
bool KxOaCoreShape::DeriveInternalLevel(const KxOaInternalTransform* below, KxLTransform3f* out) {
    KxLTransform3f front;
    const KxLVec3f origin = GetOrigin();
    PlacementTranslation(origin, &front);
    bool mirrored = false;
    if (below) {
        KxLTransform3f stored;
        mirrored = below->GetTransform(&stored);
        KxLTransform3f::Multiply(&front, &stored);
    }
    // The shape's transform is origin, level below, this level and path in turn, so inverting both
    // ends leaves this level. With translations along x, an origin of 1, a transform of 6 and a
    // path of 3 give 6 - 1 - 3 = 2.
    KxLTransform3f::Invert(&front);
    KxLTransform3f own;
    // Each mirrored part flips the result, so two of them cancel.
    mirrored ^= GetTransform(&own);
    KxLTransform3f path;
    bool pathMirrored = false;
    if (link) KxOaLinkGetWorldTransform(link, &path, &pathMirrored);
    KxLTransform3f::Invert(&path);
    KxLTransform3f::Product(out, &front, &own);
    KxLTransform3f::Multiply(out, &path);
    return mirrored ^ pathMirrored;
}

// Gives the step from one level to the next: 0 is the origin, 1 and 2 are the internal transforms,
// 3 is the instance path. A step whose flag is clear, or a level beyond these, is identity.
bool KxOaCoreShape::GetLevelStep(int32_t level, KxLTransform3f* out) {
    switch (level) {
        case 0: {
            const KxLVec3f origin = GetOrigin();
            PlacementTranslation(origin, out);
            return false;
        }
        case 1:
            if (!(shapeFlags & kLevel1)) break;
            if (const KxOaInternalTransform* stored = StoredLevel1()) return stored->GetTransform(out);
            return DeriveInternalLevel(nullptr, out);
        case 2:
            if (!(shapeFlags & kLevel2)) break;
            // Once the shape has moved, its transform no longer follows from the chain, so level 2
            // may come only from what was captured. Deriving it would take the move for part of
            // the level.
            if (IsMoved()) {
                if (const KxOaInternalTransform* stored = StoredLevel2()) return stored->GetTransform(out);
                break;
            }
            return DeriveInternalLevel(StoredLevel1(), out);
        case 3: {
            bool mirrored = false;
            PlacementIdentity(out);
            if (link) KxOaLinkGetWorldTransform(link, out, &mirrored);
            return mirrored;
        }
        default:
            break;
    }
    PlacementIdentity(out);
    return false;
}

bool KxOaCoreShape::GetLevelTransform(int32_t from, int32_t to, KxLTransform3f* out) {
    if (from == to) {
        PlacementIdentity(out);
        return false;
    }
    // Going down is the inverse of going up; mirroring is its own inverse, so that answer is
    // passed on unchanged.
    if (from > to) {
        const bool mirrored = GetLevelTransform(to, from, out);
        KxLTransform3f::Invert(out);
        return mirrored;
    }
    const bool moved = IsMoved();
    // Level 5 is where the shape really is, and level 4 is the same place as long as it has not
    // moved. Such requests can start from the shape's own transform instead of the chain.
    if (to == 5 || (to == 4 && !moved)) {
        if (from == 0) return GetTransform(out);
        const bool level1 = (shapeFlags & kLevel1) != 0;
        const bool level2 = (shapeFlags & kLevel2) != 0;
        // Takes the levels below off the front of the shape's transform. For a moved shape, from 4
        // to 5 yields just the move. The nested call ends below the shape's own place, so it runs
        // through the loop and does not recurse again.
        if (moved || from == 1 || (from == 2 && !level1) || (from == 3 && !level1 && !level2)) {
            KxLTransform3f below;
            bool mirrored = GetLevelTransform(0, from, &below);
            KxLTransform3f::Invert(&below);
            KxLTransform3f own;
            mirrored ^= GetTransform(&own);
            KxLTransform3f::Product(out, &below, &own);
            return mirrored;
        }
    }
    // Multiplies the steps in rising order, since each acts after the ones below it.
    PlacementIdentity(out);
    bool mirrored = false;
    for (int32_t level = from; level < to; ++level) {
        KxLTransform3f step;
        mirrored ^= GetLevelStep(level, &step);
        KxLTransform3f::Multiply(out, &step);
    }
    return mirrored;
}

// Stores the derived internal level before a move. It must run while the shape still has its
// unmoved transform, as that is what the level is worked out from.
void KxOaCoreShape::CaptureLevel() {
    if (shapeFlags & kLevel2) {
        // A first level that is only derived would follow the move: it is captured first.
        if ((shapeFlags & kLevel1) && !internalTransform) {
            KxLTransform3f first;
            const bool mirrored = GetLevelTransform(1, 2, &first);
            internalTransform = KxOaInternalTransform::Create(&first, mirrored);
            // No object came back, so nothing is stored and the flag goes too; the level then
            // reads as identity.
            if (!internalTransform) SetShapeFlag(kLevel1, false);
        }
        KxLTransform3f second;
        const bool mirrored = GetLevelTransform(2, 3, &second);
        KxOaInternalTransform* captured = KxOaInternalTransform::Create(&second, mirrored);
        if (!captured) {
            SetShapeFlag(kLevel2, false);
        } else if (internalTransform) {
            // Level 1 holds the head, so the new level 2 goes behind it, replacing one captured
            // earlier.
            delete internalTransform->linked;
            internalTransform->linked = captured;
        } else {
            internalTransform = captured;
        }
        return;
    }
    if (internalTransform) return;  // the first level is stored already
    KxLTransform3f first;
    const bool mirrored = GetLevelTransform(1, 2, &first);
    internalTransform = KxOaInternalTransform::Create(&first, mirrored);
    if (!internalTransform) SetShapeFlag(kLevel1, false);
}

// Places the shape independently of its nodes. A level needs capturing only if there is one and
// the shape has not moved yet; later moves keep what the first one captured.
void KxOaCoreShape::SetWorldTransform(const KxLTransform3f* transform, bool mirrored, bool dynamic) {
    const bool nothingToCapture = !(shapeFlags & (kLevel1 | kLevel2)) || IsMoved();
    if (dynamic && HasDynamicTransform() && nothingToCapture) {
        // An existing dynamic object is overwritten in place, which spares an allocation for each
        // step of an animation.
        KxLTransform3f::Copy(&static_cast<KxOaRunDynamicTransform*>(runTransform)->Transform(), transform);
    } else {
        // Must come before the transform is replaced, since the capture reads the old one.
        if (!nothingToCapture) CaptureLevel();
        if (dynamic) {
            auto* fresh = new KxOaRunDynamicTransform;
            KxLTransform3f::Copy(&fresh->Transform(), transform);
            SetRunTransform(fresh);
        } else {
            SetRunTransform(KxOaRunTransform::Create(transform));
        }
    }
    MarkDirty(eBoundsDirty);
    SetShapeFlag(kMirrored, mirrored);
    SetShapeFlag(kMoved, true);
}

// Applies the change after the present transform, with the same rule for capturing as
// SetWorldTransform. Mirroring is left as it is.
void KxOaCoreShape::UpdateTransform(const KxLTransform3f* delta) {
    const bool nothingToCapture = !(shapeFlags & (kLevel1 | kLevel2)) || IsMoved();
    if (HasDynamicTransform() && nothingToCapture) {
        KxLTransform3f::Multiply(&static_cast<KxOaRunDynamicTransform*>(runTransform)->Transform(), delta);
    } else {
        KxLTransform3f product;
        GetTransform(&product);
        KxLTransform3f::Multiply(&product, delta);
        if (!nothingToCapture) CaptureLevel();
        SetRunTransform(KxOaRunTransform::Create(&product));
    }
    MarkDirty(eBoundsDirty);
    SetShapeFlag(kMoved, true);
}

// The given transform starts at level 2, so origin and level 1 are put in front of it. With an
// origin of 1 and a transform of 3 along x the shape stands at 4.
void KxOaCoreShape::SetPlacementTransform(const KxLTransform3f* transform, bool mirrored, bool dynamic) {
    KxLTransform3f placed;
    const bool below = GetLevelTransform(0, 2, &placed);
    KxLTransform3f::Multiply(&placed, transform);
    // Unequal is exclusive or on two flags: mirrored both below and in the argument comes out
    // unmirrored.
    SetWorldTransform(&placed, mirrored != below, dynamic);
}

// Writes out the present placement, origin placement included, as an editable object. The shape
// does not move, so neither the moved flag nor the bounds change.
void KxOaCoreShape::MakeDynamic() {
    if (HasDynamicTransform()) return;
    auto* dynamicForm = new KxOaRunDynamicTransform;
    GetTransform(&dynamicForm->Transform());
    SetRunTransform(dynamicForm);
}

// Works from a copy, because replacing the run transform can free the object being read. A
// translation equal to the origin may end up as origin placement again.
void KxOaCoreShape::MakeStatic() {
    if (!HasDynamicTransform()) return;
    KxLTransform3f same;
    KxLTransform3f::Copy(&same, &static_cast<KxOaRunDynamicTransform*>(runTransform)->Transform());
    SetRunTransform(KxOaRunTransform::Create(&same));
}

bool KxOaCoreShape::ComposeNodeChain(KxLTransform3f* out) {
    const bool moved = IsMoved();
    // Set for the time of the call so that level 4 is built from the chain and not read from the
    // shape's own transform; the previous value is put back afterwards.
    SetShapeFlag(kMoved, true);
    const bool mirrored = GetLevelTransform(0, 4, out);
    SetShapeFlag(kMoved, moved);
    return mirrored;
}

// Decides whether a level 2 is needed to explain the shape's transform. The flag is cleared first
// so that the chain is composed without it, and set again only if the chain ends somewhere else.
void KxOaCoreShape::ResetInternalTransforms(bool keepLevel1) {
    SetShapeFlag(kLevel2, false);
    if (keepLevel1) {
        SetShapeFlag(kLevel1, true);
        return;
    }
    KxLTransform3f chain;
    const bool chainMirrored = ComposeNodeChain(&chain);
    KxLTransform3f own;
    bool differs = GetTransform(&own) != chainMirrored;
    if (!differs && !KxLTransform3f::Near(&chain, &own, KxLMathsEpsilon())) {
        KxLTransform3f back;
        PlacementIdentity(&back);
        // A run transform may not return exactly the matrix it was made from. The chain is sent
        // through the same conversion, so a difference that comes only from storage does not count
        // as a level. When no object is made, identity is compared.
        if (KxOaRunTransform* converted = KxOaRunTransform::Create(&chain)) {
            converted->AddRef();
            converted->GetTransform(&back);
            KxOaBase::Release(converted);
        }
        differs = !KxLTransform3f::Near(&back, &own, KxLMathsEpsilon());
    }
    SetShapeFlag(kLevel2, differs);
}

// Removes level 2 first when both are stored, so level 1 stays behind as the head.
void KxOaCoreShape::DestroyDeepestInternal() {
    if (!internalTransform) return;
    if (internalTransform->linked) {
        delete internalTransform->linked;
        internalTransform->linked = nullptr;
        return;
    }
    delete internalTransform;
    internalTransform = nullptr;
}

void KxOaCoreShape::RevertTransform() {
    if (!IsMoved()) return;
    KxLTransform3f chain;
    // Composed first, because it needs the captured level that is destroyed at the end.
    const bool mirrored = ComposeNodeChain(&chain);
    // The shape still counts as moved here, so nothing is captured again.
    SetWorldTransform(&chain, mirrored, HasDynamicTransform());
    // Setting the world transform marks the shape as moved, so the flag can be cleared only after
    // it.
    SetShapeFlag(kMoved, false);
    DestroyDeepestInternal();
}

// Makes the present state the new base: the saved appearance is let go, and the move turns into a
// level 2 that is derived from the transform from now on.
void KxOaCoreShape::CommitOverrides() {
    if (KxOglAppearance* saved = savedAppearance) {
        savedAppearance = nullptr;
        KxOglNode::Release(saved);
    }
    if (!IsMoved()) return;
    SetShapeFlag(kMoved, false);
    SetShapeFlag(kLevel2, true);
    if (!internalTransform) return;
    // A captured level 2 describes the place before the move and has to go. With kLevel1 set it is
    // the linked object and the head is kept; otherwise it is the head itself.
    if (shapeFlags & kLevel1) {
        delete internalTransform->linked;
        internalTransform->linked = nullptr;
    } else {
        delete internalTransform;
        internalTransform = nullptr;
    }
}

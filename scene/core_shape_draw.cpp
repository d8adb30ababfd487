// What a core shape does when it is drawn, drawn into the occlusion rasteriser, picked with a
// frustum or swept: the geometry stays in its local single-precision coordinates and the shape
// puts its placement, offset by the frame's camera-relative origin, into the graphics layer.
#include "scene/core_shape_draw.h"

#include <GL/gl.h>

#include <chrono>
#include <thread>

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry.h"
#include "graphics/geometry/render_state.h"
#include "graphics/occlusion/software_depth_buffer.h"
#include "graphics/opengl/context.h"
#include "scene/core_shape.h"
#include "scene/run_transform.h"
#include "viewer/pick_traversal.h"
#include "viewer/render_context.h"
#include "viewer/render_traversal.h"

namespace {

// The first and the last bit of the traversable's kind mask.
constexpr uint32_t kDrawOverlayForced = 0x10000;
constexpr uint32_t kDrawOverlayPossible = 0x100000;
// Tested on the appearance in use, whether an override or the shape's own, to decide whether
// Render turns on the style pass for the first draw.
constexpr uint32_t kDrawStyleBit = KxOglAppearance::kIgnoreVertexColours;
// A pending load is polled this often while the pick's timer runs.
constexpr auto kDrawLoadPoll = std::chrono::milliseconds(50);

// Two mirrorings cancel: with both kGeometryMirrored and kMirrored set (0x30) the answer is false
// and the front face stays counter-clockwise; with just one of them set it is true and the winding
// is reversed.
bool DrawMirrorParity(uint32_t shapeFlags) {
    return ((shapeFlags & KxOaCoreShape::kGeometryMirrored) != 0) !=
           ((shapeFlags & KxOaCoreShape::kMirrored) != 0);
}

// Judges by the material alone. A null appearance, an appearance without the material flag or
// pointer, and a transparency of exactly 0 all count as opaque.
bool DrawAppearanceTransparent(const KxOglAppearance* appearance) {
    return appearance && (appearance->flags & KxOglAppearance::kHasMaterial) && appearance->material &&
           appearance->material->transparency > 0.0f;
}

KxLVec3f DrawNormalised(const KxLVec3f& v) {
    KxLVec3f u;
    KxLVec3fSetNormalised(&u, v.x, v.y, v.z);
    return u;
}

KxLVec3f DrawDifference(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

}  // namespace

// ---- pick context

KxOaPickFrustumContext::KxOaPickFrustumContext(const KxLPickFrustum* localFrustum, KxOaCoreShape* pickedShape,
                                               KxOcPickFrustumTraversal* traversal)
    : KxOglPickFrustumContext(localFrustum), shape(pickedShape) {
    // The base class holds the traversal, and the methods below cast it back with static_cast, so
    // nothing but a KxOcPickFrustumTraversal may be put here.
    pickTraversal = traversal;
}

// The result is cached for the life of the context, so the shape must not be moved while its
// geometry is being picked. The pointer refers to a member and is valid only as long as the
// context.
const KxLTransform3f* KxOaPickFrustumContext::GetLocalTransform() {
    if (!localTransformComputed) {
        shape->GetTransform(&localTransform);
        localTransformComputed = true;
    }
    return &localTransform;
}

bool KxOaPickFrustumContext::GetLocalRay() {
    auto* t = static_cast<KxOcPickFrustumTraversal*>(pickTraversal);
    if (t->rayCount < 1) return false;
    KxLTransform3f inverse;
    // The shape's transform leads from local to model space; the traversal's ray is in model
    // space, so it needs the inverse.
    KxLTransform3f::Inverse(GetLocalTransform(), &inverse);
    KxLTransform3f::TransformPoint(&localRay.origin, &t->pickRay.origin, &inverse);
    KxLVec3f direction;
    KxLTransform3f::TransformVector(&direction, &t->pickRay.direction, &inverse);
    // Scale in the placement changes the length of the direction. With a scale of 2, (1, 0, 0)
    // becomes (0.5, 0, 0) and is brought back to (1, 0, 0), so distances along the local ray are
    // not model distances.
    localRay.direction = DrawNormalised(direction);
    rayCounters[0] = t->rayCounters[0];
    rayCounters[1] = t->rayCounters[1];
    for (int32_t i = 0; i < 4; ++i) rayParameters[i] = t->rayParameters[i];
    return true;
}

int32_t KxOaPickFrustumContext::GetPickPlanes(double* planes) {
    auto* t = static_cast<KxOcPickFrustumTraversal*>(pickTraversal);
    const KxLPickFrustum* volume = t->GetVolume();
    if (volume->count <= 0) return 0;
    // The transform works in place, so it is given a copy; the traversal's own volume must stay in
    // model space for the shapes picked after this one.
    KxLPickFrustum local = *volume;
    KxLPickFrustumTransformByInverting(&local, GetLocalTransform());
    // Each plane takes four doubles, the normal and then the distance: plane 2 fills entries 8 to
    // 11. The caller's array must have room for four times the volume's plane count.
    for (int32_t i = 0; i < local.count; ++i) {
        planes[4 * i] = local.planes[i].normal.x;
        planes[4 * i + 1] = local.planes[i].normal.y;
        planes[4 * i + 2] = local.planes[i].normal.z;
        planes[4 * i + 3] = local.planes[i].distance;
    }
    return local.count;
}

bool KxOaPickFrustumContext::AcceptHit(const KxLVec3f& point) {
    auto* t = static_cast<KxOcPickFrustumTraversal*>(pickTraversal);
    // Without hit points to record, or before a first hit exists, there is no depth to beat and
    // every candidate passes.
    if (!t->RecordsHitPoints() || !t->bestHit) return true;
    KxLVec3f model;
    KxLTransform3f::TransformPoint(&model, &point, GetLocalTransform());
    // The comparison is strict, so a candidate at the same depth as the best hit is refused and
    // the earlier hit stays.
    return t->DepthOf(&model) < t->bestDistance;
}

// ---- appearance

bool KxOaCoreShape::HasTextOverlay() const {
    // This reads flags, not shapeFlags. The same bit, 0x10000, means kLocalEye in shapeFlags, so
    // the two words must not be exchanged.
    if (flags & kDrawOverlayForced) return true;
    // Only text geometry can ask for the overlay otherwise, and no text geometry asks yet.
    return false;
}

KxOglAppearance* KxOaCoreShape::GetOverrideAppearance(const KxOaGLContext* context) const {
    if (shapeFlags & kStyled) {
        // A styled shape takes the style appearance, except when an overlay is to be drawn over
        // it: then the first pass falls through to the indexed override and the overlay appearance
        // follows as a second pass.
        if (!(HasTextOverlay() && context->overlayAppearance)) return context->styleAppearance;
    }
    // The index is the ten bits from bit 18 up, 0 to 1023: shapeFlags of 0xC0000 give index 3.
    return context->GetOverrideAppearance((shapeFlags & kOverrideIndexMask) >> kOverrideIndexShift);
}

bool KxOaCoreShape::IsTransparentInView(const KxOaGLContext* context) const {
    if (shapeFlags & (kStyled | kOverrideIndexMask)) {
        // An override decides by its own material. When the lookup gives null, the shape's own
        // appearance is judged below, matching the fallback in Render.
        if (const KxOglAppearance* override = GetOverrideAppearance(context))
            return DrawAppearanceTransparent(override);
    }
    KxOglRenderState* state = context->renderState;
    if (state && state->IsAppearanceRelevant(appearance)) {
        // The answer is kept on the appearance, not on the shape, so shapes sharing an appearance
        // share the first answer computed until the known flag is cleared.
        if (appearance->flags & KxOglAppearance::kAssetTransparencyKnown)
            return appearance->assetTransparent != 0;
        // The state is asked about the appearance next, so this shape's unit scale and its cull
        // and clip settings go in first; otherwise the answer could rest on what the previous
        // shape left there.
        ApplyUnitScale(state);
        ApplyCullAndClipToState(state);
        const bool transparent = state->IsAppearanceTransparent(appearance);
        appearance->assetTransparent = transparent ? 1 : 0;
        appearance->flags |= KxOglAppearance::kAssetTransparencyKnown;
        return transparent;
    }
    return (shapeFlags & kTransparent) != 0;
}

// ---- drawing

void KxOaCoreShape::Draw(KxOcRenderTraversal* traversal) {
    traversal->context->VisitShape(this);
}

int32_t KxOaCoreShape::Render(KxOaGLContext* context) {
    KxOglRenderState* state = context->renderState;
    if (!state) return 0;
    // Asked before the placement is set, because the query may itself write unit scale, cull and
    // clip settings into the render state.
    const bool transparent = IsTransparentInView(context);
    const bool overlay = (shapeFlags & kStyled) && HasTextOverlay();
    // An overlay puts the shape in the transparent pass even when its own surface is opaque; the
    // SetTransparent call before the draw gets the surface's answer alone.
    state->SetTransparentPass(transparent || overlay);
    // Placement, camera-relative.
    if (runTransform) {
        runTransform->ApplyToState(state, &context->originShift);
    } else {
        // Shift and origin are added before they reach the state, so large coordinates cancel
        // first: an origin of (1000, 0, 0) with a shift of (-990, 0, 0) gives a translation of
        // (10, 0, 0).
        KxLVec3f t = context->originShift;
        if (HasOriginPlacement()) {
            const KxLVec3f origin = GetOrigin();
            KxLVec3fAdd(&t, &t, &origin);
        }
        KxLTransform3f model;
        KxLTransform3f::Translate(&model, &t);
        state->SetModelTransform(&model);
    }
    state->SetRenormalise((shapeFlags & kRenormalise) != 0);
    state->SetFrontFaceCCW(!DrawMirrorParity(shapeFlags));
    // Either the shape or the state can ask for the eye in local space. The eye frame is taken
    // back through the placement without originShift; for origin placement only the point changes,
    // as a translation leaves directions alone.
    if ((shapeFlags & kLocalEye) || state->WantsLocalEye()) {
        KxLOrientedPoint3f local = context->eyeFrame;
        if (runTransform) {
            runTransform->InverseTransformEyeFrame(&context->eyeFrame, &local);
        } else if (HasOriginPlacement()) {
            const KxLVec3f origin = GetOrigin();
            KxLVec3fSubtract(&local.point, &context->eyeFrame.point, &origin);
        }
        state->SetLocalEyeFrame(&local);
    }
    KxOglAppearance* override = GetOverrideAppearance(context);
    // Null is possible here, when there is neither an override nor an appearance of the shape's
    // own, hence the tests on used below.
    KxOglAppearance* used = override ? override : appearance;
    if (used && used == context->styleAppearance) state->SetStyleAppearance(true);
    state->SetGeometry(geometryRef, this);
    if (state->IsAppearanceRelevant(used)) ApplyUnitScale(state);
    state->ApplyAppearance(used);
    ApplyCullAndClipToState(state);
    int32_t result = 0;
    // A shape whose geometry cannot be had still goes through the state setup and the clean-up
    // below, and answers 0.
    if (KxOglGeometry* geometry = geometryRef ? geometryRef->GetGeometry(1) : nullptr) {
        state->SetTransparent(transparent);
        if (used && (used->flags & kDrawStyleBit)) state->SetStylePass(true);
        result = state->Draw(geometry);
        if (overlay && context->overlayAppearance) {
            state->ApplyAppearance(context->overlayAppearance);
            state->SetStylePass(true);
            // The overlay draws the same geometry again under the same placement, and its result
            // replaces that of the first pass.
            result = state->Draw(geometry);
        }
    }
    // The style flags are only turned on above, never off, and the state is shared between shapes,
    // so they have to be cleared before the next one draws.
    state->ClearStyleFlags();
    state->SetLocalEyeFrame(nullptr);
    return result;
}

int32_t KxOaCoreShape::RenderGL(KxOaGLContext* context) {
    KxOglContext* gl = context->openGLContext;
    // Leaves before the matrix push, so that pushes and pops stay paired on every path.
    if (!gl) return 0;
    glPushMatrix();
    bool normalise = false;
    if (runTransform) {
        // The run transform answers whether normals need normalising; that is combined with the
        // shape's own kRenormalise flag below.
        normalise = runTransform->ApplyToGL(&context->originShift);
    } else {
        KxLVec3f t = context->originShift;
        if (HasOriginPlacement()) {
            const KxLVec3f origin = GetOrigin();
            KxLVec3fAdd(&t, &t, &origin);
        }
        glTranslated(t.x, t.y, t.z);
    }
    gl->SetNormalize(normalise || (shapeFlags & kRenormalise) != 0);
    gl->SetFrontFace(DrawMirrorParity(shapeFlags) ? GL_CW : GL_CCW);
    KxOglAppearance* override = GetOverrideAppearance(context);
    gl->SetCurrentAppearance(override ? override : appearance);
    ApplyCullAndClip(gl);
    int32_t result = 0;
    if (KxOglGeometry* geometry = geometryRef ? geometryRef->GetGeometry(1) : nullptr) {
        geometry->Render(gl);
        // Unlike Render, this answers 1 whenever there was geometry to draw, whatever the drawing
        // produced.
        result = 1;
        if ((shapeFlags & kStyled) && HasTextOverlay() && context->overlayAppearance) {
            gl->SetCurrentAppearance(context->overlayAppearance);
            if (context->overlayEnable) glEnable(context->overlayEnable);
            // The second pass has the same depths as the first. Where polygon offset is enabled,
            // the negative values pull it slightly towards the viewer so that it is not lost
            // behind the surface it covers.
            glPolygonOffset(-0.25f, -0.25f);
            geometry->Render(gl);
            if (context->overlayEnable) glDisable(context->overlayEnable);
        }
    }
    glPopMatrix();
    return result;
}

namespace {

// The shape's placement into the rasteriser, camera-relative through the buffer's origin.
void DrawPlaceInRaster(KxOaRunTransform* transform, const KxLVec3f& origin,
                       KxOglSoftwareDepthBuffer* buffer) {
    if (transform)
        transform->ApplyToGraphics(buffer);
    else
        buffer->SetTranslation(&origin);
}

}  // namespace

bool KxOaCoreShape::RenderOcclusion(KxOglSoftwareDepthBuffer* buffer) {
    return RenderOcclusion(buffer, geometryRef ? geometryRef->GetGeometry(1) : nullptr);
}

bool KxOaCoreShape::RenderOcclusion(KxOglSoftwareDepthBuffer* buffer, KxOglGeometry* geometry) {
    DrawPlaceInRaster(runTransform, HasOriginPlacement() ? GetOrigin() : KxLVec3f{0, 0, 0}, buffer);
    buffer->SetFaceMode((shapeFlags & kClosed) != 0);
    buffer->mirrored = DrawMirrorParity(shapeFlags) ? 1 : 0;
    // Placement, face mode and mirroring have been written to the buffer by now, even when there
    // is nothing to draw.
    if (!geometry || !buffer->impl) return false;
    geometry->DrawOccluder(buffer);
    // Either mark from the rasteriser counts as visible; false means that the draw left neither.
    return buffer->impl->written || buffer->impl->rejected;
}

bool KxOaCoreShape::TestOcclusion(KxOglSoftwareDepthBuffer* buffer) const {
    if (!geometryRef || !buffer->impl) return true;
    DrawPlaceInRaster(runTransform, HasOriginPlacement() ? GetOrigin() : KxLVec3f{0, 0, 0}, buffer);
    // The box comes from the reference, so this test never pages geometry in. It is in local
    // space, which is why the placement had to be set first.
    return buffer->impl->TestBox(geometryRef->box);
}

// ---- picking

namespace {

// The geometry to pick, or null when the shape is to be skipped: loaded at once without a load
// context; else polled while the timer runs. A failed load skips the shape at once.
KxOglGeometry* DrawGeometryForPick(KxOglGeomRef* reference, KxOcPickFrustumTraversal* traversal) {
    if (!reference) return nullptr;
    // Geometry already in memory is used even after the timer has run out; the timer limits only
    // the waiting.
    if (KxOglGeometry* held = reference->PeekGeometry()) return held;
    if (!traversal->loadContext) return reference->GetGeometry(0);
    // Checked before the first PageIn, so an expired timer starts no further load. The timer
    // belongs to the traversal, so waiting for one shape uses up time for the next.
    if (traversal->loadTimer.HasExpired()) return nullptr;
    for (;;) {
        const int32_t status = reference->PageIn(3, 1, nullptr);
        if (status == 0) return reference->PeekGeometry();
        if (status == 2) return nullptr;
        // The timer is checked between polls, so the wait can overrun by up to about one interval:
        // with 120 ms left, polls fall near 0, 50, 100 and 150 ms, and the last one may still
        // succeed.
        if (traversal->loadTimer.HasExpired()) return nullptr;
        std::this_thread::sleep_for(kDrawLoadPoll);
    }
}

}  // namespace

void KxOaCoreShape::Pick(KxOcPickFrustumTraversal* traversal) {
    // With neither a volume to test against nor hit points to find, the shape counts as hit
    // without loading its geometry.
    if (!traversal->HasVolume() && !traversal->RecordsHitPoints()) {
        traversal->hits.PushBack(this);
        return;
    }
    // The run transform copies the volume as it moves it: one copy per pick.
    KxLPickFrustum local;
    if (runTransform) {
        runTransform->InverseTransformFrustum(traversal->GetVolume(), &local);
    } else {
        local = *traversal->GetVolume();
        if (HasOriginPlacement()) {
            // The volume moves opposite to the shape: for an origin of (5, 0, 0) it is shifted by
            // (-5, 0, 0), which puts it in the geometry's coordinates.
            const KxLVec3f back = DrawDifference({0, 0, 0}, GetOrigin());
            KxLPickFrustumTranslate(&local, &back);
        }
    }
    KxOglGeometry* geometry = DrawGeometryForPick(geometryRef, traversal);
    if (!geometry) return;

    KxOaPickFrustumContext context(&local, this, traversal);
    const bool closed = (shapeFlags & kClosed) != 0;
    // Face mode 1 culls back faces on closed shapes only, mode 2 culls them on every shape, and
    // other values cull none.
    context.cullBackFaces = traversal->faceMode == 1 ? closed : traversal->faceMode == 2;
    context.mode = traversal->pickMode;
    context.query.request = traversal->geometryOptions | (traversal->RecordsHitPoints() ? 0x300u : 0u);
    context.traversalValue = traversal->pickParam;
    context.loadContextValue = traversal->loadContext ? traversal->loadContext->value : 0;
    if ((shapeFlags & kLocalEye) && traversal->eyeFrame) {
        KxLTransform3f inverse;
        // GetLocalTransform covers the run transform and origin placement alike, and its cached
        // result serves again for the hit below.
        KxLTransform3f::Inverse(context.GetLocalTransform(), &inverse);
        context.localEye = *traversal->eyeFrame;
        KxLTransform3f::TransformPoint(&context.localEye.point, &traversal->eyeFrame->point, &inverse);
        KxLTransform3f::TransformVector(&context.localEye.first, &traversal->eyeFrame->first, &inverse);
        KxLTransform3f::TransformVector(&context.localEye.second, &traversal->eyeFrame->second, &inverse);
        context.localEyeFrame = &context.localEye;
    }
    // The geometry calls back into the context for rays, planes and the depth veto, so its fields
    // have to be filled in before this call.
    geometry->PickFrustum(&context);

    const uint32_t kind = context.hitKind;
    // Kind 1 is a triangle with three corners, 2 a segment with two and 3 a single point; other
    // values mean no hit.
    if (kind < 1 || kind > 3) return;
    // The shape is collected for any hit, even if RecordHit then turns the point down.
    if (traversal->CollectsShapes()) traversal->hits.PushBack(this);
    if (!traversal->RecordsHitPoints()) return;
    const KxLTransform3f* toModel = context.GetLocalTransform();
    const uint32_t cornerCount = kind == 1 ? 3 : kind == 2 ? 2 : 1;
    KxLVec3f corners[3] = {};
    for (uint32_t i = 0; i < cornerCount; ++i)
        KxLTransform3f::TransformPoint(&corners[i], &context.hitVertices[i], toModel);
    KxLVec3f point;
    KxLTransform3f::TransformPoint(&point, &context.hitPoint, toModel);
    const bool edges = (traversal->pickOptions & KxOcPickTraversal::eEdge) != 0;
    uint32_t answer = 0;
    if (kind == 1) {
        answer =
            traversal->RecordHit(this, &point, traversal->DepthOf(&point), 0, context.hitResult, corners);
        // A zero answer means the hit was not kept, so the edge, normal and triangle of the
        // earlier best hit must stay untouched.
        if (!answer) return;
        if (edges && (answer & 7)) {
            // The lowest set bit picks the edge's first corner, and the next corner cyclically
            // ends it: an answer of 4 gives the edge from corner 2 to corner 0, and 6 the edge
            // from corner 1 to corner 2.
            const int32_t from = answer & 1 ? 0 : answer & 2 ? 1 : 2;
            traversal->hitEdge = DrawNormalised(DrawDifference(corners[(from + 1) % 3], corners[from]));
            traversal->hitFlags |= KxOcPickTraversal::eEdgeValid;
        }
        if (traversal->pickOptions & KxOcPickTraversal::eNormal) {
            const KxLVec3f* v = context.hitVertices;
            const KxLVec3f n =
                DrawNormalised(KxLVec3fCrossOf(DrawDifference(v[1], v[0]), DrawDifference(v[2], v[0])));
            KxLVec3f direction;
            KxLTransform3f::TransformVector(&direction, &n, toModel);
            traversal->hitNormal = DrawNormalised(direction);
            traversal->hitFlags |= KxOcPickTraversal::eNormalValid;
        }
    } else if (kind == 2) {
        answer =
            traversal->RecordHit(this, &point, traversal->DepthOf(&point), 1, context.hitResult, corners);
        if (!answer) return;
        if (edges && (answer & 1)) {
            traversal->hitEdge = DrawNormalised(DrawDifference(corners[1], corners[0]));
            traversal->hitFlags |= KxOcPickTraversal::eEdgeValid;
        }
    } else {
        const KxLPlane3f& plane = traversal->referencePlane;
        // Points are ranked by signed distance from the reference plane, not by DepthOf: with
        // normal (0, 0, 1) and distance 2, the point (0, 0, 5) has depth 3.
        const double depth = KxLVec3fDot(&plane.normal, &point) - plane.distance;
        answer = traversal->RecordHit(this, &point, depth, 2, context.tag, corners);
        if (!answer) return;
        traversal->pointIndex = context.tag;
    }
    // Reached only for a kept hit. Corners that the kind does not use are zero, so nothing is left
    // over from an earlier triangle.
    for (uint32_t i = 0; i < 3; ++i) traversal->hitTriangle[i] = corners[i];
}

void KxOaCoreShape::SweepPick(KxOcPickSweepTraversal* traversal) {
    KxLPickSweep* sweep = &traversal->sweep;
    KxLTransform3f transform;
    bool mirrored = false;
    if (runTransform) {
        mirrored = runTransform->GetTransform(&transform);
    } else if (HasOriginPlacement()) {
        const KxLVec3f origin = GetOrigin();
        KxLTransform3f::Translate(&transform, &origin);
    }
    KxLTransform3f::Copy(&sweep->instanceTransform, &transform);
    KxLPickSweep::BeginInstance(sweep, mirrored ? 1u : 0u, 0, 63);
    KxOglGeometry* geometry = geometryRef ? geometryRef->GetGeometry(0) : nullptr;
    if (!geometry) return;
    // The sweep is shared by the shapes of the walk; without this reset, a hit on an earlier shape
    // would be recorded again for this one.
    sweep->hitInInstance = 0;
    geometry->PickSweep(sweep);
    if (!sweep->hitInInstance) return;
    KxLVec3f contact;
    // The contact is in the instance's space and is recorded in world space, ranked by its
    // parameter along the sweep.
    KxLTransform3f::TransformPoint(&contact, &sweep->contactPoint, &sweep->toWorld);
    traversal->RecordHit(this, &contact, sweep->contactParameter, 0, 0, nullptr);
}

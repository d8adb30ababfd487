// The render context's second phase: the end of a frame, the deferred work with its flush,
// transparent shapes, the later passes of a multi-pass style and the right eye, each able to stop
// and continue in a later paint of the same frame.
#include <algorithm>
#include <cmath>
#include <vector>

#include <GL/gl.h>

#include "graphics/geometry/draw_request.h"
#include "graphics/opengl/graphics.h"
#include "scene/core_shape.h"
#include "viewer/prioritized_traversal.h"
#include "viewer/render_context.h"
#include "viewer/viewer.h"

namespace {

// A style asks for at most this many passes.
constexpr uint32_t kMaxPasses = 16;

// The distance of a box from the near plane by which transparent shapes are sorted: its nearest
// point, or its farthest when the nearest lies behind the plane.
double TransparentSortKey(const KxLPlane3f& nearPlane, const KxLBox3f& box) {
    // A box reaching from 2 before the plane to 3 beyond it gets key 3; one from 4 to 5 beyond
    // gets 4. A NaN distance fails the test and is returned as it is.
    const double nearest = KxLPlane3fBoxMinDistance(&nearPlane, &box);
    return nearest < 0.0 ? KxLPlane3fBoxMaxDistance(&nearPlane, &box) : nearest;
}

// A total order with NaN after every number, so that a box of NaN counts as the farthest.
bool TransparentSortsBefore(double a, double b) {
    // Two NaN keys must compare as equal, so this test comes first. With a plain less-than, NaN
    // would tie with each number and break the strict weak ordering std::sort relies on.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

}  // namespace

// ---- the end of the frame

double KxOaGLContext::FinishFrame() {
    if (renderHook) renderHook->OnFrameEnd(this, 0);
    inFrame = 0;
    // An interrupted or continued frame has counted just part of the triangles, so the estimate
    // keeps its former value.
    if (!traversal->interrupted && !ContinuationPending())
        trianglesExpected = deferredTriangles + trianglesTotal;
    secondPhase = 1;
    KxOaPassResult result;
    // State 0 means the deferred work is still due. State 1 lets a call that follows a stop in
    // FinishPass skip it, so its shapes are not drawn again.
    if (passState == 0) {
        RunDeferredWork(&result);
        if (result.interrupted && !altHoldsFrame) {
            DropAltLists();
            secondPhase = 0;
            return -1.0;
        }
        passState = 1;
    }
    if (collecting && viewer) {
        if (altHoldsFrame) inFinishPass = 1;
        viewer->FinishPass(&result);
        inFinishPass = 0;
        if (result.interrupted) {
            // Here the deferred work has to run again when the frame continues, so the state goes
            // back to 0.
            if (altHoldsFrame) passState = 0;
            secondPhase = 0;
            return -1.0;
        }
    }
    // The vectors are emptied only once nothing is left to do; the early returns above keep them
    // because a continuation resumes from their positions.
    passState = 0;
    secondPhase = 0;
    EmptyVectors();
    DropAltLists();
    if (openGLContext) {
        if (KxOglGraphics* graphics = Graphics())
            graphics->Finish();
        else
            glFinish();
    }
    // With 3 of 12 shapes done this returns 0.25. The test for a zero total avoids dividing 0 by
    // 0.
    if (traversal->lateInterrupted && result.total != 0) return double(result.done) / double(result.total);
    return 1.0;
}

void KxOaGLContext::RunDeferredWork(KxOaPassResult* result) {
    if (renderHook) renderHook->OnFrameEnd(this, 1);
    Flush(result);
    if (renderHook) renderHook->OnFrameEnd(this, 2);
    loadQueue.ReleaseDeviceData();
    AdaptQueryThreshold();
}

void KxOaGLContext::Flush(KxOaPassResult* result) {
    const bool progressive = FrameIsProgressive();
    // While the walk is incomplete, opaque shapes are still to come, so transparent work and later
    // passes wait. A nonzero transparentState means an earlier call already got past this point.
    if (!transparentState && !progressive && (traversal->interrupted || traversal->ratioSuppressed)) {
        if (altContext) altContext->RenderList(this, 0, altLists[0].head);
        if ((renderFlags & kAnotherPassFollows) && viewer) RerunPassSetups(std::max(passIndex, 1u), 0);
        result->interrupted = 1;
        return;
    }
    ResetQueues();
    if (altHoldsFrame && !progressive && eyeState != 2) {
        result->interrupted = 1;
        return;
    }
    if (renderFlags & kAnotherPassFollows) {
        ReplayLaterPasses(result);
    } else {
        listTransparent = 1;
        DrawTransparentShapes(result);
        listTransparent = 0;
    }
    // Having done 3 of 5 leaves the frame to a continuation. The state set below records whether
    // the stop fell in the finishing pass or in the ordinary one.
    if (!progressive &&
        (result->done < result->total ||
         (result->done == result->total && result->done != 0 && altHoldsFrame && !inFinishPass))) {
        if (inFinishPass)
            finishPassState = 1;
        else
            transparentState = 1;
        result->interrupted = 1;
        return;
    }
    if (inFinishPass)
        finishPassState = 0;
    else
        transparentState = 0;
    loadQueue.ReleaseDeviceData();
    ResetQueues();
}

// Queues one shape and drains at once. On failure the queue is emptied, because the caller keeps
// its position and will offer the same shape again; a leftover entry could draw it twice.
bool KxOaGLContext::DrawThroughQueue(KxOaCoreShape* shape, KxOglDrawRequest* level) {
    AddToQueue(shape, Retain(level), traversal->budgetNoticeSent ? 0 : 1);
    if (DrainQueue()) return true;
    loadQueue.ReleaseDeviceData();
    loadQueue.Reset();
    return false;
}

// The caller's index outlives the call and marks where to resume, while the return value counts
// this call alone: starting at 4 and stopping after three shapes leaves index 7 and returns 3.
uint32_t KxOaGLContext::ReplayShapes(const KxUPtrVector<KxOaCoreShape>& shapes,
                                     const KxUPtrVector<KxOglDrawRequest>& levels, uint32_t* index,
                                     uint32_t end, bool checks) {
    uint32_t drawn = 0;
    while (*index < end) {
        if (!DrawThroughQueue(shapes[int32_t(*index)], levels[int32_t(*index)])) break;
        ++*index;
        ++drawn;
        // Checking after the draw rather than before it lets each resumed replay get at least one
        // shape further, unless the draw itself fails.
        if (checks) {
            CheckInterrupt();
            if (IsInterrupted()) break;
        }
    }
    return drawn;
}

// ---- transparent shapes

void KxOaGLContext::DrawTransparentShapes(KxOaPassResult* result) {
    if (renderFlags & kNoTransparentPass) return;
    if (FrameIsProgressive() && (traversal->interrupted || traversal->ratioSuppressed) &&
        !(viewer && viewer->transparentInteractive))
        return;
    const uint32_t n = uint32_t(deferred.GetLength());
    if (!inFinishPass && n == 0 && loadQueue.GetCount() == 0 && pendingCount == 0) return;
    if (inFinishPass) {
        if (altContext) altContext->RenderList(this, 1, altLists[1].head);
        return;
    }
    // Sorting is allowed only before the first shape is drawn. Reordering after a stop would move
    // shapes across transparentIndex, repeating some and losing others.
    if ((TransparencyMode() == 2 || plotMode) && transparentIndex == 0 && n > 1) {
        KxLPlane3f nearPlane;
        KxLVec3f direction;
        KxLViewVolumeViewDirection(&traversal->viewVolume, &direction);
        KxLVec3fSetNormalised(&nearPlane.normal, direction.x, direction.y, direction.z);
        KxLVec3f corner;
        KxLVec3fAdd(&corner, &traversal->viewVolume.projectionPoint, &traversal->viewVolume.cornerOffset);
        // The plane constant is the unit normal dotted with a point of the plane: looking down -z
        // with the corner at z = 9 gives -9.
        nearPlane.distance = KxLVec3fDot(&nearPlane.normal, &corner);
        struct Keyed {
            double key;
            KxOaCoreShape* shape;
            KxOglDrawRequest* level;
        };
        std::vector<Keyed> keyed(n);
        for (uint32_t i = 0; i < n; ++i) {
            KxLBox3f box;
            deferred[int32_t(i)]->GetBounds(&box);
            keyed[i] = {TransparentSortKey(nearPlane, box), deferred[int32_t(i)], deferredLevels[int32_t(i)]};
        }
        // Nearest comes first because drawing runs from the end: keys 1, 7, 4 become 1, 4, 7 and
        // are drawn 7, 4, 1, with NaN before them all.
        std::sort(keyed.begin(), keyed.end(),
                  [](const Keyed& a, const Keyed& b) { return TransparentSortsBefore(a.key, b.key); });
        for (uint32_t i = 0; i < n; ++i) {
            deferred[int32_t(i)] = keyed[i].shape;
            deferredLevels[int32_t(i)] = keyed[i].level;
        }
    }
    // Shapes go from the end; those from the end down to the first priority shape (counted from
    // the front) are drawn without interruption checks.
    uint32_t firstPriority = n;
    // With five shapes and the first flagged one at index 2, indices 4, 3 and 2 go unchecked and
    // checks follow 1 and 0. Without a flagged shape n stays, so each draw is followed by a check.
    for (uint32_t i = 0; i < n; ++i) {
        if (deferred[int32_t(i)]->flags & KxOcBaseTraversable::eDrawFirst) {
            firstPriority = i;
            break;
        }
    }
    const uint32_t start = transparentIndex;
    while (transparentIndex < n) {
        const int32_t at = int32_t(n - 1 - transparentIndex);
        if (!DrawThroughQueue(deferred[at], deferredLevels[at])) break;
        ++transparentIndex;
        if (uint32_t(at) < firstPriority) {
            CheckInterrupt();
            if (IsInterrupted()) break;
        }
    }
    DrainQueue();
    lastTransparentDone = transparentIndex - start;
    result->done += lastTransparentDone;
    // The total covers what was left at the start of this call: of 10 shapes, resuming at 4 and
    // stopping at 7 adds 3 done of 6.
    result->total += n - start;
}

// ---- later passes

void KxOaGLContext::RerunPassSetups(uint32_t from, uint32_t to) {
    // Asks the viewer for each style again without drawing. A nonzero end is exclusive, so 1 to 3
    // asks for passes 1 and 2; zero runs through the last pass, with kMaxPasses bounding a style
    // that keeps announcing another.
    for (uint32_t pass = from; pass < from + kMaxPasses; ++pass) {
        if (to != 0 && pass >= to) return;
        const uint32_t flags = viewer->GetRenderStyle(int32_t(pass));
        if (to == 0 && !(flags & kAnotherPassFollows)) return;
    }
}

void KxOaGLContext::ReplayLaterPasses(KxOaPassResult* result) {
    if (!viewer) return;
    // Pass 0 was the walk itself, so replaying starts at 1. A resumed replay first repeats the
    // setups of the passes already finished, then goes on at passShapeIndex.
    if (passIndex == 0) {
        passIndex = 1;
        passShapeIndex = 0;
    } else {
        RerunPassSetups(1, passIndex);
    }
    const uint32_t n = uint32_t(replay.GetLength());
    for (;;) {
        const bool last = !(viewer->GetRenderStyle(int32_t(passIndex)) & kAnotherPassFollows);
        const uint32_t start = passShapeIndex;
        uint32_t drawn = 0;
        // In the last pass the leading shapes are drawn and presented before the rest. Once the
        // index has passed them, a continuation does not present them again.
        if (last && firstPresentShapes && passShapeIndex < firstPresentShapes) {
            drawn +=
                ReplayShapes(replay, replayLevels, &passShapeIndex, std::min(firstPresentShapes, n), true);
            DrainQueue();
            if (!IsInterrupted()) viewer->PresentIntermediate(1);
        }
        if (!IsInterrupted()) drawn += ReplayShapes(replay, replayLevels, &passShapeIndex, n, true);
        DrainQueue();
        lastShapesDone = drawn;
        result->done += drawn;
        result->total += n - start;
        if (IsInterrupted() || passShapeIndex < n) {
            if (!last) RerunPassSetups(passIndex + 1, 0);
            return;
        }
        if (last) return;
        ++passIndex;
        passShapeIndex = 0;
    }
}

// ---- the right eye

void KxOaGLContext::ReplayRightEye(KxOaPassResult* result) {
    const bool progressive = FrameIsProgressive();
    if (eyeState == 0) eyeIndex = 0;
    // State 0 starts afresh, 1 resumes the collected shapes at eyeIndex, and 2 goes straight to
    // the deferred work because those shapes are already drawn.
    if (eyeState == 0 || eyeState == 1) {
        if (altHoldsFrame) {
            RenderCollectedShapes();
        } else {
            const uint32_t n = uint32_t(replay.GetLength());
            const uint32_t start = eyeIndex;
            lastShapesDone = ReplayShapes(replay, replayLevels, &eyeIndex, n, true);
            DrainQueue();
            result->done += lastShapesDone;
            result->total += n - start;
        }
        if (!progressive && result->done < result->total) {
            loadQueue.ReleaseDeviceData();
            eyeState = 1;
            result->interrupted = 1;
            return;
        }
        if (altHoldsFrame && !progressive && (traversal->interrupted || traversal->ratioSuppressed)) {
            result->interrupted = 1;
            return;
        }
    }
    if (progressive || !altHoldsFrame || eyeState == 2) RunDeferredWork(result);
    if (!result->interrupted) {
        eyeState = 0;
    } else {
        eyeState = 2;
    }
}

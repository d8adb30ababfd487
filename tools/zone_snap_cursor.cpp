/*
 * Pulls the mouse pointer onto nearby vertices, edges and line points and draws a marker there.
 * Update takes the previous shift off the incoming pixel, has Pick classify what lies under it,
 * and then either moves the pointer to the projected point or takes the shift back. The marker
 * relies on the kind, point and normal that Pick leaves in the cursor.
 */
#include "tools/zone_snap_cursor.h"

#include <cmath>

#include "graphics/opengl/graphics.h"
#include "kernel/global_props.h"
#include "tools/zone_view.h"
#include "viewer/viewer.h"

namespace {

constexpr double kCircleRadius = 6;

}  // namespace

uint32_t KxOpZoneSnapCursor::SnapMask() {
    // These bits are set whatever the settings; with vertex and edge snapping both on, the mask
    // becomes 0x6077.
    uint32_t mask = 0x6000;
    if (KxOpGlobalProps::GetSnapToVertex()) mask |= 0x70;
    if (KxOpGlobalProps::GetSnapToEdge()) mask |= 0x7;
    if (KxOpGlobalProps::GetSnapToLineVertex()) mask |= 0x30000;
    return mask;
}

bool KxOpZoneSnapCursor::Pick(KxOaViewer* viewer, int32_t x, int32_t y) {
    if (!viewer) return false;
    // The key includes the frame number and the mask, so a new frame or a changed snap setting
    // forces a new pick even when the pointer stands still.
    const Key key{viewer, uint64_t(viewer->renderTraversal.frameNumber), x, y, tolerance, SnapMask()};
    if (key == m_key) return m_hit;
    m_key = key;
    KxLVec3f hit = {0, 0, 0};
    m_hit = viewer->PickAtPixel(x, y, tolerance, false, &hit, key.mask, 3) != nullptr;
    // A miss resets these but leaves point and normal at their old values, so check kind or the
    // result before using them.
    vertex = edge = 0;
    kind = eNone;
    if (!m_hit) return false;
    const KxOcPickFrustumTraversal& pick = viewer->pickTraversal;
    point = hit;
    normal = pick.hitNormal;
    if (pick.hitKind == 2) {
        kind = eLinePoint;
        vertex = 1;
    } else if (pick.hitKind == 1) {
        kind = eLineEdge;
        // Edge bits are tested before vertex bits: a detail of 0x11 counts as an edge.
        edge = 1;
    } else if (pick.hitDetail & 0x7) {
        kind = eEdge;
        edge = 1;
    } else if (pick.hitDetail & (0x70 | 0x30000)) {
        kind = eVertex;
        vertex = 1;
    } else {
        kind = eFace;
    }
    // For edges, normal holds the unit direction of the edge instead of the surface normal; DrawAt
    // draws its line along it.
    if (kind == eLineEdge || kind == eEdge) {
        KxLVec3f direction = pick.hitEdge;
        KxLVec3fNormalise(&direction);
        normal = direction;
    }
    return true;
}

void KxOpZoneSnapCursor::Update(KxOaViewer* viewer, int32_t x, int32_t y) {
    // The incoming position includes the shift of the last snap. With an offset of (3, -2), a
    // pointer at (103, 98) stands for the unsnapped pixel (100, 100).
    lastPixel[0] = x - offset[0];
    lastPixel[1] = y - offset[1];
    snapped = 0;
    KxLVec2f pixel;
    if (Pick(viewer, lastPixel[0], lastPixel[1]) && kind != eFace &&
        kx_zone::ProjectPoint(viewer, point, &pixel)) {
        const double dx = pixel.x - lastPixel[0], dy = pixel.y - lastPixel[1];
        if (dx * dx + dy * dy <= tolerance * tolerance) {
            // Measured from the unsnapped pixel, so shifts do not add up: from (100, 100), a point
            // projected to (104.6, 99.2) gives the offset (5, -1).
            offset[0] = int32_t(std::lround(pixel.x)) - lastPixel[0];
            offset[1] = int32_t(std::lround(pixel.y)) - lastPixel[1];
            snapped = 1;
            MovePointer(viewer, lastPixel[0] + offset[0], lastPixel[1] + offset[1]);
            return;
        }
    }
    RestoreCursor(viewer);
}

void KxOpZoneSnapCursor::RestoreCursor(KxOaViewer* viewer) {
    if (offset[0] || offset[1]) {
        int32_t x = 0, y = 0;
        // The shift comes off the pointer's present position, so movement made since the snap is
        // kept.
        GetPointer(&x, &y);
        MovePointer(viewer, x - offset[0], y - offset[1]);
    }
    offset[0] = offset[1] = 0;
}

// Forgets the shift without moving the pointer, unlike RestoreCursor, and resets the key so that
// an earlier pick is not reused.
void KxOpZoneSnapCursor::Clear() {
    snapped = vertex = edge = 0;
    kind = eNone;
    offset[0] = offset[1] = 0;
    m_key = Key{};
    m_hit = false;
}

void KxOpZoneSnapMarker::Draw(KxOaViewer* viewer, const KxOpZoneSnapCursor& cursor) {
    KxOglGraphics* graphics = viewer ? viewer->graphics : nullptr;
    KxLVec3f pixel;
    if (!graphics || !cursor.HoldsPoint() || !viewer->WorldToWindow(cursor.point, &pixel, false, false))
        return;
    const float widths[2] = {3.0f, 1.0f};
    // The wide pass comes first, so the narrow one on top leaves the first colour as a border.
    for (int32_t pass = 0; pass < 2; ++pass) {
        graphics->SetLineWidth(widths[pass]);
        graphics->SetColour(cursor.colours[pass], 1.0);
        DrawAt(graphics, viewer, cursor, pixel);
    }
}

void KxOpZoneSnapMarker::DrawAt(KxOglGraphics* graphics, KxOaViewer* viewer, const KxOpZoneSnapCursor& cursor,
                                const KxLVec3f& pixel) {
    const double s = cursor.markerSize;
    const KxLVec2f at = {pixel.x, pixel.y};
    switch (cursor.kind) {
        case KxOpZoneSnapCursor::eLinePoint:
            graphics->DrawCircle2D(at, kCircleRadius, false);
            break;
        case KxOpZoneSnapCursor::eLineEdge:
        case KxOpZoneSnapCursor::eEdge: {
            KxLVec3f along;
            if (!viewer->WorldToWindowVector(cursor.point, cursor.normal, &along)) break;
            KxLVec2f d = {along.x, along.y};
            // Normalised on screen, so the line is twice markerSize long at any zoom. An edge seen
            // end-on has no screen direction and gets no line.
            if (KxLVec2fNormalise(&d) <= 0) break;
            graphics->DrawLine2D({at.x - d.x * s, at.y - d.y * s}, {at.x + d.x * s, at.y + d.y * s});
            break;
        }
        case KxOpZoneSnapCursor::eVertex:
            // Four strokes from the point to the corners of a square form a diagonal cross.
            for (const KxLVec2f& corner :
                 {KxLVec2f{s, s}, KxLVec2f{-s, -s}, KxLVec2f{-s, s}, KxLVec2f{s, -s}})
                graphics->DrawLine2D(at, {at.x + corner.x, at.y + corner.y});
            break;
        default:
            break;
    }
}

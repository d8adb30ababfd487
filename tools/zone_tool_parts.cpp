/*
 * Turns mouse and key input in the viewers into zones, zone edits, selections and heights. Presses
 * in the plan add points to the owner's creator until it yields a zone, which becomes an item and
 * goes straight into editing, where handle drags reshape it and the release commits. Two draggable
 * marker rows set the top and bottom that feed the creator and the clip planes. The tools share
 * the creator, the editor and the edited item through their owner and keep just short-lived flags
 * themselves. A move or press sets the flags that the following drag and release read, so that
 * order matters.
 */
#include "tools/zone_tool_parts.h"

#include <algorithm>
#include <cmath>

#include "graphics/opengl/graphics.h"
#include "kernel/kernel_tool.h"
#include "kernel/kernel_tool_viewer.h"
#include "math/pick_frustum.h"
#include "tools/zone.h"
#include "tools/zone_creator.h"
#include "tools/zone_editor.h"
#include "tools/zone_element.h"
#include "tools/zone_geometry.h"
#include "tools/zone_item.h"
#include "tools/zone_manager.h"
#include "tools/zone_tool.h"
#include "tools/zone_view.h"
#include "viewer/navigator.h"

namespace {

constexpr uint32_t kEscape = 27;
constexpr uint32_t kOverlay = 32;
constexpr int32_t kCursorMarker = 29;
// Half the width of the opening left around the viewer's middle in each marker line; the ticks are
// drawn inside it.
constexpr double kMarkerGap = 30;
constexpr int32_t kTicks = 9;
constexpr double kTickStep = 6;
constexpr double kTickHalf = 3;

KxNvCamera CameraOf(KxOaViewer* viewer) {
    KxNvCamera camera;
    viewer->GetCamera(&camera);
    return camera;
}

// The size starts at zero, so a viewer that reports none gives 0, which ClampMarkers allows for.
int32_t HeightOf(KxOaViewer* viewer) {
    int32_t width = 0, height = 0;
    viewer->GetWindowSize(&width, &height);
    return height;
}

int32_t WidthOf(KxOaViewer* viewer) {
    int32_t width = 0, height = 0;
    viewer->GetWindowSize(&width, &height);
    return width;
}

}  // namespace

// Drawing a zone.

bool KxOpZoneDefineShapeTool::Track(KxOpKernelToolViewer* viewer, int32_t x, int32_t y) {
    // cursorPoint is written only on success, so after a miss the preview stays at the last good
    // position.
    KxLVec3f point;
    if (!owner->GetCursorPoint(viewer, x, y, &point)) return false;
    cursorPoint = ProjectToDrawingPlane(viewer, point);
    return true;
}

// The plane faces the viewer and lies at the creator's top, so points picked at different depths
// end up at one height. Looking along (0, 0, -1) with a top of 5, the normal is (0, 0, 1) and the
// point (3, 4, 9) becomes (3, 4, 5).
KxLVec3f KxOpZoneDefineShapeTool::ProjectToDrawingPlane(KxOpKernelToolViewer* viewer,
                                                        const KxLVec3f& point) const {
    const KxLVec3f view = CameraOf(viewer).GetViewDir();
    const KxLVec3f normal = kx_zone::Unit(kx_zone::Scale(view, -1));
    return kx_zone::OntoPlane(point, {normal, owner->GetCreator()->GetTop()});
}

int32_t KxOpZoneDefineShapeTool::OnMouseMove(KxOpKernelToolViewer* viewer, uint32_t, int32_t x, int32_t y,
                                             double) {
    Track(viewer, x, y);
    viewer->RequestRedraw(kOverlay);
    return 1;
}

int32_t KxOpZoneDefineShapeTool::OnButtonDown(KxOpKernelToolViewer* viewer, uint32_t, uint32_t, int32_t x,
                                              int32_t y, double) {
    // Without a fresh cursor point nothing is added, since cursorPoint would still hold an older
    // position.
    if (!Track(viewer, x, y)) return 1;
    KxOpZoneCuboidCreator* creator = owner->GetCreator();
    creator->AddPoint(cursorPoint);
    // While no zone comes back, the points stay in the creator for the next press. Once one does,
    // CreateZoneItem takes it, so the pointer must not be used afterwards. The points are cleared
    // even if no item results, and the next press starts a new shape.
    if (KxOpZone* zone = creator->CreateZone()) {
        if (KxOpZoneItem* item = owner->CreateZoneItem(zone)) owner->BeginEditItem(item);
        owner->RedrawViewers(2);
        creator->ClearPoints();
    }
    viewer->RequestRedraw(kOverlay);
    return 1;
}

int32_t KxOpZoneDefineShapeTool::OnKeyDown(KxOpKernelToolViewer* viewer, uint32_t, uint32_t key, double) {
    if (key != kEscape) return 1;
    owner->GetCreator()->ClearPoints();
    viewer->RequestRedraw(kOverlay);
    return 1;
}

void KxOpZoneDefineShapeTool::RenderOverlay(KxOpKernelToolViewer* viewer) {
    if (viewer->graphics) owner->GetCreator()->Draw(viewer->graphics, cursorPoint);
}

// Editing a zone.

bool KxOpZoneEditTool::HitHandle(KxOpKernelToolViewer* viewer, int32_t x, int32_t y) {
    KxLPickFrustum frustum;
    KxLVec3f point;
    return owner->BuildPickFrustum(viewer, x, y, &frustum) && owner->GetEditor()->HitHandle(frustum, &point);
}

int32_t KxOpZoneEditTool::OnMouseMove(KxOpKernelToolViewer* viewer, uint32_t, int32_t x, int32_t y, double) {
    if (!owner->IsItemEditable()) return 0;
    onHandle = HitHandle(viewer, x, y);
    viewer->RequestRedraw(kOverlay);
    return 1;
}

int32_t KxOpZoneEditTool::OnButtonDown(KxOpKernelToolViewer* viewer, uint32_t, uint32_t, int32_t x, int32_t y,
                                       double) {
    if (!owner->IsItemEditable()) return 0;
    // The hit is tested again at the press, so the drag does not depend on an earlier mouse move.
    // A press beside the handles ends the edit and clears the zone selection.
    onHandle = HitHandle(viewer, x, y);
    if (onHandle) return 1;
    owner->StopEditing();
    owner->ClearZoneSelection();
    viewer->RequestRedraw(kOverlay);
    return 1;
}

int32_t KxOpZoneEditTool::OnMouseDrag(KxOpKernelToolViewer* viewer, uint32_t, uint32_t, int32_t x, int32_t y,
                                      double) {
    if (!owner->IsItemEditable()) return 0;
    if (!onHandle) return 1;
    KxLVec3f point;
    if (!owner->GetCursorPoint(viewer, x, y, &point)) return 1;
    // Set only once a drag has a usable point, so pressing and releasing a handle without moving
    // it commits nothing.
    moved = 1;
    owner->GetEditor()->DragTo(point);
    viewer->RequestRedraw(kOverlay);
    return 1;
}

int32_t KxOpZoneEditTool::OnButtonUp(KxOpKernelToolViewer*, uint32_t, uint32_t, int32_t, int32_t, double) {
    if (!owner->IsItemEditable()) return 0;
    if (onHandle && moved) owner->CommitEdit(KxOpZoneItem::ePartZone);
    moved = 0;
    return 1;
}

int32_t KxOpZoneEditTool::OnKeyDown(KxOpKernelToolViewer* viewer, uint32_t, uint32_t key, double) {
    if (!owner->IsItemEditable()) return 0;
    if (key != kEscape || !moved) return 1;
    // With moved cleared, the coming release commits nothing. onHandle stays as it was, so
    // dragging on with the button still down starts a new change.
    moved = 0;
    // The drag is dropped: the editor starts again from the item's stored zone.
    KxOpZoneItem* item = owner->GetEditedItem();
    // The item is fetched before this call because BeginEditItem needs it after the current edit
    // has ended.
    owner->StopEditing();
    owner->BeginEditItem(item);
    viewer->RequestRedraw(kOverlay);
    return 1;
}

void KxOpZoneEditTool::RenderOverlay(KxOpKernelToolViewer* viewer) {
    KxOpZoneCuboidEditor* editor = owner->GetEditor();
    editor->DrawHandles(viewer);
    if (onHandle) editor->DrawOutline(viewer);
}

// Selecting zones.

void KxOpZoneSelectTool::OpenBracket() {
    if (bracketOpen) return;  // a press whose release never came keeps its bracket
    owner->GetKernel()->BeginEdit(nullptr);
    bracketOpen = 1;
}

int32_t KxOpZoneSelectTool::OnButtonDown(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t, int32_t x,
                                         int32_t y, double) {
    KxLPickFrustum frustum;
    if (!owner->BuildPickFrustum(viewer, x, y, &frustum)) return 0;
    const KxNvCamera camera = CameraOf(viewer);
    KxOpZoneItem* best = nullptr;
    double bestDepth = 0;
    if (KxOpZoneElement* element = KxOpZoneElement::Find(owner->GetKernel())) {
        KxOpZoneManager::IterateItems(element->GetRoot(), [&](KxOpSavedItem* saved) {
            auto* item = dynamic_cast<KxOpZoneItem*>(saved);
            KxOpZone* zone = item ? item->GetZone() : nullptr;
            if (!zone || (zone->flags & KxOpZone::eHiddenUnlessSelected)) return true;
            // The query is built anew for each zone, so nothing one hit test leaves in it can
            // affect the next.
            KxLPickQuery query = {};
            query.planeMask = 0x3f;
            query.request = eKxLPickWantPoint | eKxLPickWantDistance;
            KxLVec3f point;
            if (!zone->HitTest(frustum, &query, &point)) return true;
            const double depth = camera.GetDepth(point);
            // The strict comparison keeps the first of equally deep zones: with depths 12, 7 and 7
            // the second zone wins.
            if (!best || depth < bestDepth) {
                best = item;
                bestDepth = depth;
            }
            return true;
        });
    }
    if (best) {
        // Scene geometry in front of the zone hides it from the click. At equal depth the zone is
        // kept.
        KxLVec3f scenePoint;
        if (viewer->PickAtPixel(x, y, 1.0, false, &scenePoint, 0, 16) &&
            camera.GetDepth(scenePoint) < bestDepth)
            best = nullptr;
    }
    // The flags must equal control exactly; control together with another flag is handled as a
    // plain click.
    if (flags == ePointerControl) {
        if (!best) return 0;
        OpenBracket();
        owner->ToggleZoneSelection(best);
        viewer->RequestRedraw(kOverlay);
        return 1;
    }
    // A click on nothing with nothing selected changes nothing, so no bracket is opened for it.
    if (!best && !owner->HasZoneSelection()) return 0;
    OpenBracket();
    // Clicking a zone that is already selected keeps the whole selection. Clicking empty space
    // passes null, which just clears, and the method then returns 0 although the bracket is open
    // until the release.
    if (!best || !owner->IsZoneSelected(best)) owner->SelectOnly(best);
    viewer->RequestRedraw(kOverlay);
    return best ? 1 : 0;
}

int32_t KxOpZoneSelectTool::OnButtonUp(KxOpKernelToolViewer*, uint32_t, uint32_t, int32_t, int32_t, double) {
    if (!bracketOpen) return 0;
    bracketOpen = 0;
    owner->GetKernel()->EndEdit();
    return 1;
}

// The bracket opened here stays open until OnKeyUp sees Escape or a button is released. The key is
// reported as unhandled either way.
int32_t KxOpZoneSelectTool::OnKeyDown(KxOpKernelToolViewer*, uint32_t, uint32_t key, double) {
    if (key == kEscape && owner->HasZoneSelection()) {
        OpenBracket();
        owner->ClearZoneSelection();
    }
    return 0;
}

int32_t KxOpZoneSelectTool::OnKeyUp(KxOpKernelToolViewer*, uint32_t, uint32_t key, double) {
    if (key == kEscape && bracketOpen) {
        bracketOpen = 0;
        owner->GetKernel()->EndEdit();
    }
    return 0;
}

// Heights.

void KxOpZoneDefineHeightTool::Reset() {
    setUp = changed = topHot = bottomHot = refresh = 0;
    needsSetup = 1;
    axis = {0, 0, 1};
    planeOffset = 0;
}

// Marker rows count down from the viewer's top edge, so the first marker is the top one.
bool KxOpZoneDefineHeightTool::HeightAt(KxOpKernelToolViewer* viewer, double row, double* out) const {
    KxLVec3f world;
    // Pixels count up from the bottom edge and rows count down, hence the subtraction: in a viewer
    // 400 high, row 100 is pixel 300. The height is the distance along the camera's up direction.
    if (!kx_zone::UnprojectPixel(viewer, WidthOf(viewer) / 2.0, HeightOf(viewer) - row, &world)) return false;
    *out = kx_zone::Dot(world, kx_zone::Unit(CameraOf(viewer).GetUpDir()));
    return true;
}

bool KxOpZoneDefineHeightTool::RowOf(KxOpKernelToolViewer* viewer, const KxLVec3f& point, double* row) const {
    KxLVec2f pixel;
    if (!kx_zone::ProjectPoint(viewer, point, &pixel)) return false;
    *row = HeightOf(viewer) - pixel.y;
    return true;
}

void KxOpZoneDefineHeightTool::Setup(KxOpKernelToolViewer* viewer) {
    const int32_t width = WidthOf(viewer), height = HeightOf(viewer);
    const KxLBox3f& box = owner->GetSceneBox();
    // Fallback rows at a quarter and half of the height, kept when the scene box is empty or
    // either of its ends cannot be projected.
    markers[0] = {width / 2.0, height / 4.0};
    markers[1] = {width / 2.0, height / 2.0};
    axis = kx_zone::Unit(CameraOf(viewer).GetUpDir());
    if (!KxLBox3fIsEmpty(&box)) {
        const KxLVec3f high = kx_zone::OntoLine(box.max, box.min, axis);
        double low = 0, up = 0;
        if (RowOf(viewer, box.min, &low) && RowOf(viewer, high, &up)) {
            // The lower end goes into the first marker here, and ClampMarkers swaps the two. With
            // the box's ends at rows 300 and 50, the first marker ends at 50 and is the top one
            // again.
            markers[0].y = low;
            markers[1].y = up;
        }
    }
    planeOffset = kx_zone::Dot(box.min, axis);
    setUp = 1;
    needsSetup = 0;
    // Makes HeightsFromMarkers pass the heights on even if they equal the old ones, so the creator
    // and clip planes are brought up to date.
    refresh = 1;
    ClampMarkers(viewer);
    HeightsFromMarkers(viewer);
}

void KxOpZoneDefineHeightTool::ClampMarkers(KxOpKernelToolViewer* viewer) {
    // The lower bound of 1 keeps the range valid in a viewer 0 or 1 pixels high, as std::clamp
    // needs its low limit not above its high one. A height of 400 allows rows 1 to 399.
    const double last = std::max(1, HeightOf(viewer) - 1);
    if (markers[0].y > markers[1].y) std::swap(markers[0].y, markers[1].y);
    for (KxLVec2f& marker : markers) marker.y = std::clamp(marker.y, 1.0, last);
}

void KxOpZoneDefineHeightTool::HeightsFromMarkers(KxOpKernelToolViewer* viewer) {
    double a = 0, b = 0;
    // Leaving here keeps refresh set, so the forced update is tried again at the next overlay
    // drawing.
    if (!HeightAt(viewer, markers[0].y, &a) || !HeightAt(viewer, markers[1].y, &b)) return;
    // A drag does not reorder the markers, so they may have crossed; sorting the heights keeps the
    // bottom at or below the top.
    const double newBottom = std::min(a, b), newTop = std::max(a, b);
    const bool topChanged = std::fabs(newTop - top) > kx_zone::kTolerance;
    const bool bottomChanged = std::fabs(newBottom - bottom) > kx_zone::kTolerance;
    if (!topChanged && !bottomChanged && !refresh) return;
    refresh = 0;
    top = newTop;
    bottom = newBottom;
    owner->GetCreator()->SetTop(top);
    owner->GetCreator()->SetBottom(bottom);
    owner->ApplyHeightClipPlanes();
    // A forced refresh with unchanged heights updates the creator and clip planes but fires no
    // event.
    if (topChanged || bottomChanged) owner->FireHeightEvent(topChanged, bottomChanged);
}

void KxOpZoneDefineHeightTool::MarkersFromHeights(KxOpKernelToolViewer* viewer) {
    if (!viewer) return;
    const KxLVec3f up = kx_zone::Unit(CameraOf(viewer).GetUpDir());
    KxLVec3f base;
    if (!kx_zone::UnprojectPixel(viewer, 0, 0, &base)) return;
    const double heights[2] = {top, bottom};
    for (int32_t i = 0; i < 2; ++i) {
        // Moves the base point along the up direction until its height is the wanted one: from a
        // base at height 2 to a height of 5 it moves by 3. If the projection fails, that marker
        // keeps its row.
        const KxLVec3f p = kx_zone::Add(base, kx_zone::Scale(up, heights[i] - kx_zone::Dot(base, up)));
        RowOf(viewer, p, &markers[i].y);
    }
    ClampMarkers(viewer);
    viewer->RequestRedraw(kOverlay);
}

// The height is stored and applied even when there is no height viewer; just the marker update is
// skipped then. No height event is fired from here.
void KxOpZoneDefineHeightTool::SetTopHeight(double height) {
    top = height;
    owner->GetCreator()->SetTop(height);
    owner->ApplyHeightClipPlanes();
    MarkersFromHeights(owner->GetHeightViewer());
}

void KxOpZoneDefineHeightTool::SetBottomHeight(double height) {
    bottom = height;
    owner->GetCreator()->SetBottom(height);
    owner->ApplyHeightClipPlanes();
    MarkersFromHeights(owner->GetHeightViewer());
}

int32_t KxOpZoneDefineHeightTool::OnMouseMove(KxOpKernelToolViewer* viewer, uint32_t, int32_t, int32_t y,
                                              double) {
    const double tolerance = owner->GetMarkerTolerance();
    const double row = HeightOf(viewer) - y;
    // The mouse y counts from the bottom, so it is turned into a row first. At y 300 in a viewer
    // 400 high the row is 100, and with a tolerance of 3 a marker between 97 and 103 is hot.
    topHot = std::fabs(row - markers[0].y) <= tolerance;
    bottomHot = std::fabs(row - markers[1].y) <= tolerance;
    viewer->RequestRedraw(kOverlay);
    return 1;
}

int32_t KxOpZoneDefineHeightTool::OnMouseDrag(KxOpKernelToolViewer* viewer, uint32_t, uint32_t, int32_t,
                                              int32_t y, double) {
    const double row = HeightOf(viewer) - y;
    // The hot flags come from the last mouse move and are not tested again, so a marker stays held
    // however far the cursor travels.
    if (topHot) markers[0].y = row;
    if (bottomHot) markers[1].y = row;
    if (topHot || bottomHot) changed = 1;
    viewer->RequestRedraw(kOverlay);
    return 1;
}

int32_t KxOpZoneDefineHeightTool::OnButtonUp(KxOpKernelToolViewer* viewer, uint32_t, uint32_t, int32_t,
                                             int32_t, double) {
    if (!changed) return 1;
    // Brings the heights up to the last dragged row before the edited zone takes them, since no
    // overlay may have been drawn since that drag.
    HeightsFromMarkers(viewer);
    owner->ApplyHeightsToEditedZone(bottomHot, topHot);
    changed = 0;
    return 1;
}

int32_t KxOpZoneDefineHeightTool::GetCursor(KxOpKernelToolViewer*, uint32_t) {
    return topHot || bottomHot ? kCursorMarker : eCursorNone;
}

void KxOpZoneDefineHeightTool::RenderOverlay(KxOpKernelToolViewer* viewer) {
    KxOglGraphics* graphics = viewer->graphics;
    if (!graphics) return;
    // Dragging just moves marker rows, so this call is what makes the heights, clip planes and
    // event follow during the drag.
    HeightsFromMarkers(viewer);
    const double width = WidthOf(viewer), height = HeightOf(viewer);
    graphics->EnableBlending(true);
    graphics->SetColour(KxOpZoneGetDefaultColour(), kBandAlpha);
    graphics->DrawRectangle2D({0, height - markers[0].y}, {width, height - markers[1].y}, true);
    graphics->SetColour(KxOpZoneGetDefaultColour(), 1.0);
    const double middle = width / 2;
    for (const KxLVec2f& marker : markers) {
        const double row = height - marker.y;
        graphics->DrawLine2D({0, row}, {middle - kMarkerGap, row});
        graphics->DrawLine2D({middle + kMarkerGap, row}, {width, row});
        for (int32_t i = 1; i <= kTicks; ++i) {
            // The nine ticks sit centred in the gap: with the middle at 100 the gap runs from 70
            // to 130 and the ticks from 76 to 124, the fifth on the middle.
            const double x = middle - kMarkerGap + kTickStep * i;
            graphics->DrawLine2D({x, row + kTickHalf}, {x, row - kTickHalf});
        }
    }
}

/*
 * Turns mouse, key and timer input in the measure modes into a list of snapped points and the
 * measurement they give. A mouse move picks near the pixel, pulls the shown cursor onto the hit
 * and keeps the offset; a click adds the offset back, picks through the same one-entry cache and
 * appends to three parallel lists. AddPoint computes the result, and Update computes it again
 * inside a watch so that watchers of the tool's event hear of it. Clear returns to an empty
 * measurement when the watched state or the measure mode changes. TransformObjects applies the
 * finished measurement to the selection.
 */
#include "tools/measure_tool.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "graphics/appearance/material_asset.h"
#include "graphics/geometry/geom_ref.h"
#include "kernel/global_props.h"
#include "kernel/kernel_animation_engine.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_tool_viewer.h"
#include "math/rotation.h"
#include "math/transform.h"
#include "runtime/component.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "runtime/weak_ref.h"
#include "scene/core_shape.h"
#include "scene/partition.h"
#include "scene/unit.h"
#include "selection/selection.h"
#include "tools/measure_transform_objects_element.h"
#include "viewer/navigator.h"

namespace {

KxUComponent g_measure_tool_component;
// One copy for the whole process. SetSettings copies the struct but not the text behind
// labelFormat, so that string must outlive its use here.
KxOpMeasureSettings g_settings;

// The constructor attaches with this bit and Notify tests the same one, so both must change
// together.
constexpr uint32_t kMeasureWatchMask = 0x20000;
constexpr uint32_t kMeasureRedraw = 32;
// How long the zoom brackets stay after the last plus or minus key.
constexpr double kBracketSeconds = 1.0;
// The largest cursor warp in pixels, so that cursor arithmetic stays within 32 bits.
constexpr int64_t kMaxWarp = int64_t(1) << 30;

// Also stands for "no sheet space": m_sheetIdentity is found by comparing with it.
constexpr KxLMatrix3f kMeasureIdentity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};

// Compares exactly, without a tolerance, so matrices that differ in the last bit count as two
// different sheet spaces.
bool IsSameMatrix(const KxLMatrix3f& a, const KxLMatrix3f& b) {
    for (int32_t i = 0; i < 9; ++i)
        if (a.m[i] != b.m[i]) return false;
    return true;
}

// A pick whose geometry carries a material asset measures in the asset's sheet space.
bool ReadSheetTransform(KxOcShape* picked, uint32_t index, KxLMatrix3f* out) {
    // A dynamic_cast of null gives null, so a pick that hit nothing falls through to false here.
    const auto* shape = dynamic_cast<const KxOaCoreShape*>(picked);
    const KxOglGeomRef* reference = shape ? shape->GetGeometryRef() : nullptr;
    const KxOglLustreAsset* asset = reference ? reference->GetLustreAsset() : nullptr;
    if (!asset) return false;
    // True means that an asset exists, even if its matrix is the identity. AddPoint relies on the
    // difference: false leaves the sheet space alone, while an identity that differs from it
    // resets it.
    if (!asset->GetSheetTransform(index, out)) *out = kMeasureIdentity;
    return true;
}

// Takes the sum of a pixel and a warp in 64 bits and pins it to the range: 2147483647 + 5 becomes
// 2147483647 instead of wrapping.
int32_t MeasureClampPixel(int64_t pixel) {
    return int32_t(std::clamp<int64_t>(pixel, INT32_MIN, INT32_MAX));
}

// The letter must be given in upper case; 'X' then matches key 88 and key 120.
bool IsMeasureLetter(uint32_t key, char letter) {
    return key == uint32_t(letter) || key == uint32_t(letter - 'A' + 'a');
}

}  // namespace

// Goes on only when the component's Init reports true. Term takes the same four down in the
// reverse order, so a new entry belongs in both.
void KxOpMeasureTool::Init() {
    if (!KxUComponent::Init(&g_measure_tool_component, "KxOpMeasureTool")) return;
    KxOpMeasureTransformObjectsElement::Init();
    KxOpInputHandler::Init();
    KxOpRenderHandler::Init();
    KxUWeakReferenceTarget::Init();
}

void KxOpMeasureTool::Term() {
    if (!KxUComponent::Term(&g_measure_tool_component)) return;
    KxUWeakReferenceTarget::Term();
    KxOpRenderHandler::Term();
    KxOpInputHandler::Term();
    KxOpMeasureTransformObjectsElement::Term();
}

int32_t KxOpMeasureTool::IsInitialised() {
    return g_measure_tool_component.initCount;
}

const KxOpMeasureSettings& KxOpMeasureTool::GetSettings() {
    return g_settings;
}

void KxOpMeasureTool::SetSettings(const KxOpMeasureSettings& settings) {
    g_settings = settings;
}

// The watcher base starts detached and is attached in the body, once the members exist. Clear
// calls the virtual Update, which during construction runs this class's version and not a host's
// override.
KxOpMeasureTool::KxOpMeasureTool(KxOpKernelEx* kernel)
    : KxOpStateWatcher(KxOpStateWatcherDetached{}),
      KxOpStateEvent("KxOpMeasureTool"),
      m_kernel(kernel),
      m_sheet(kMeasureIdentity) {
    m_kernel->GetSecondHandlers()->PushBack(this);
    m_kernel->GetRenderHandlers()->Add(this);
    Attach(m_kernel, kMeasureWatchMask);
    if (KxOpElementClass* toolClass = KxOpToolElement::GetClass()) AddElementClassWatch(toolClass);
    Clear(false);
    // The engine is given a plain pointer while this tool owns the observer, so the destructor has
    // to remove it before the member goes.
    m_observer = std::make_unique<KxOpZoomAnimationObserver>(this);
    if (KxOpKernelAnimationEngine* engine = m_kernel->GetAnimationEngine())
        engine->AddObserver(m_observer.get());
}

// Undoes each registration of the constructor, and a running bracket timer, while the members are
// still alive. Anything left registered would call into a destroyed tool.
KxOpMeasureTool::~KxOpMeasureTool() {
    ReleaseAnimation();
    if (KxOpKernelAnimationEngine* engine = m_kernel->GetAnimationEngine())
        engine->RemoveObserver(m_observer.get());
    if (m_bracketTimer) m_kernel->StopTimer(m_bracketTimer, this);
    Detach();
    m_kernel->GetRenderHandlers()->Remove(this);
    m_kernel->GetSecondHandlers()->Remove(this);
}

// Does nothing by default; a host overrides it to show the text.
void KxOpMeasureTool::ShowStatusText(KxOpKernelToolViewer*, const char16_t*) {}

// The live mode of the kernel. It can differ from m_mode, which AddPoint takes over with a point
// and Clear sets to 0.
int32_t KxOpMeasureTool::ToolMode() const {
    return m_kernel->GetCurrentTool();
}

bool KxOpMeasureTool::IsMeasureMode() const {
    return KxOpIsMeasureMode(ToolMode());
}

// Existing points keep the kind of the mode they were measured in. Without points m_mode may be 0,
// so the current tool decides.
int32_t KxOpMeasureTool::GetResultKind() const {
    return KxOpMeasureKindOfMode(m_points.empty() ? ToolMode() : m_mode);
}

int32_t KxOpMeasureTool::GetAnchorStyle() const {
    return KxOpGlobalProps::GetMeasureAnchorStyle();
}

bool KxOpMeasureTool::ShowsValueLabel() const {
    return KxOpGlobalProps::GetShowMeasuresInScene() && HasValue();
}

bool KxOpMeasureTool::ShowsComponents() const {
    return KxOpGlobalProps::GetShowXyzInScene();
}

bool KxOpMeasureTool::FormatValue(KxUString* out) const {
    if (!HasValue()) return false;
    if (m_result.kind == 2) {
        KxOaUnit::FormatAngleInDisplayUnits(m_result.value, KxOaUnit::eRadians, out, true);
        return true;
    }
    // The last argument is the power of the unit: 2 for an area (kind 3), 1 for a length.
    KxOaUnit::FormatLengthInDisplayUnits(m_result.value, GetSceneLinearUnit(), out, true,
                                         m_result.kind == 3 ? 2 : 1);
    return true;
}

int32_t KxOpMeasureTool::GetSceneLinearUnit() const {
    KxOaNode* root = m_kernel->GetCurrentSceneRoot();
    // The cast relies on the IsPartition test before it; any other root, or none, gives unit 0.
    return root && root->IsPartition() ? int32_t(static_cast<KxOaPartition*>(root)->GetLinearUnit()) : 0;
}

// Constrained points have fixed colours; eNone and unknown kinds fall to the default and take the
// line colour of the options.
KxLVec3f KxOpMeasureTool::GetConstraintColour(int32_t kind) {
    switch (kind) {
        case KxOpMeasureConstraint::eX:
            return {1, 0, 0};
        case KxOpMeasureConstraint::eY:
            return {0, 0.8, 0};
        case KxOpMeasureConstraint::eZ:
            return {0, 0, 1};
        case KxOpMeasureConstraint::eNormal:
            return {0.5, 0.5, 0};
        case KxOpMeasureConstraint::ePlane:
            return {1, 0, 1};
        default:
            return KxOpGlobalProps::GetMeasureLineColour();
    }
}

void KxOpMeasureTool::RedrawAll() {
    m_kernel->RedrawViewers(false, kMeasureRedraw);
}

// The three lists are indexed by the same point number and must keep equal lengths. The result is
// not touched, so ComputeResult has to follow.
void KxOpMeasureTool::ClearPoints() {
    m_points.clear();
    m_flags.clear();
    m_constraints.clear();
}

bool KxOpMeasureTool::OnSheet(KxOpKernelToolViewer* viewer) const {
    return viewer && viewer->scene && viewer->scene->GetPlotMode() == 1;
}

uint32_t KxOpMeasureTool::PickFlags() {
    const bool vertex = KxOpGlobalProps::GetSnapToVertex();
    const bool edge = KxOpGlobalProps::GetSnapToEdge();
    // The base 0x6000 is set in each case; edges add 0x7 and vertices 0x70. Vertex snapping with
    // line middles gives 0x6070 | 0x40000 = 0x46070. PickPoint tests the same bits in the hit
    // detail, so the two must stay in step.
    uint32_t flags = vertex && edge ? 0x6077 : edge ? 0x6007 : vertex ? 0x6070 : 0x6000;
    if (KxOpGlobalProps::GetSnapToLineVertex()) flags |= 0x30000;
    if (KxOpGlobalProps::GetSnapToLineMiddle()) flags |= 0x40000;
    if (KxOpGlobalProps::GetSnapToArcCentre()) flags |= 0x100000;
    return flags;
}

const KxOpMeasureTool::Snapping& KxOpMeasureTool::GetSnapping() {
    const void* options = nullptr;
    int32_t revision = 0;
    {
        // The lock covers only the read of the set's address and change count. The address is
        // later compared and not followed, so it may be kept after the lock ends.
        KxUOptionGlobalLock lock;
        if (const KxUOptionSet* set = KxUOptionSet::GetGlobalSet()) {
            options = set;
            revision = set->GetChangeCount();
        }
    }
    // Without a global set there is no revision to trust, so the options are read on each call.
    if (!options || options != m_snapping.options || revision != m_snapping.revision)
        m_snapping = {options, revision, PickFlags(), KxOpGlobalProps::GetSnappingTolerance()};
    return m_snapping;
}

// The snapping radius in view pixels: a tolerance of 10 at a pixel scale of 2 gives 20.
double KxOpMeasureTool::Aperture(KxOpKernelToolViewer* viewer) {
    return GetSnapping().tolerance * viewer->GetPixelScale();
}

// Picks at a pixel, or reuses the last pick when viewer, frame, pixel, aperture and flags are all
// equal; a miss is remembered too. Hovering and then clicking one pixel in the same frame thus
// costs one pick. Outputs count only on true, as they may be written before a later test returns
// false.
bool KxOpMeasureTool::PickPoint(KxOpKernelToolViewer* viewer, int32_t x, int32_t y, KxLVec3f* point,
                                KxLVec3f* normal) {
    if (m_animating) return false;
    const Snapping& snapping = GetSnapping();
    const double aperture = snapping.tolerance * viewer->GetPixelScale();
    const uint32_t flags = snapping.flags;
    const uint32_t frame = viewer->renderTraversal.frameNumber;
    KxOaViewer* key = viewer;
    if (m_cache.viewer != key || m_cache.frame != frame || m_cache.x != x || m_cache.y != y ||
        m_cache.aperture != aperture || m_cache.flags != flags) {
        m_cache.viewer = key;
        m_cache.frame = frame;
        m_cache.x = x;
        m_cache.y = y;
        m_cache.aperture = aperture;
        m_cache.flags = flags;
        KxOcShape* shape = viewer->PickAtPixel(x, y, aperture, false, &m_cache.point, flags, 3);
        // The traversal belongs to the viewer, so its details are copied into the cache rather
        // than referred to.
        const KxOcPickFrustumTraversal& pick = viewer->pickTraversal;
        m_cache.hit = shape != nullptr;
        m_cache.matched = pick.hitDetail;
        m_cache.primitive = pick.hitKind;
        m_cache.normal = pick.hitNormal;
        m_cache.edge = pick.hitEdge;
        m_cache.index = pick.pointIndex;
        m_cache.hasSheetTransform = ReadSheetTransform(shape, m_cache.index, &m_cache.sheetTransform);
    }
    // A miss leaves m_snapKind at the value of the last hit.
    if (!m_cache.hit) return false;
    const uint32_t matched = m_cache.matched;
    // This runs for cached hits as well, so m_snapKind fits the hit returned. The order of the
    // tests ranks the matches: on a line a vertex beats a middle and a middle beats an arc centre;
    // on a surface an edge beats a vertex.
    switch (m_cache.primitive) {
        case 2:
            m_snapKind = eSnapPoint;
            break;
        case 1:
            m_snapKind = (matched & 0x30000)    ? eSnapLineVertex
                         : (matched & 0x40000)  ? eSnapLineMiddle
                         : (matched & 0x100000) ? eSnapArcCentre
                                                : eSnapOnLine;
            break;
        case 0:
            m_snapKind = (matched & 0x7)    ? eSnapSurfaceEdge
                         : (matched & 0x70) ? eSnapSurfaceVertex
                                            : eSnapSurface;
            break;
        default:
            m_snapKind = eSnapNone;
            break;
    }
    *point = m_cache.point;
    // For line kinds and surface edges the normal output carries the unit direction of the edge
    // instead of a surface normal.
    const bool edgeKind =
        (m_snapKind >= eSnapLineVertex && m_snapKind <= eSnapOnLine) || m_snapKind == eSnapSurfaceEdge;
    *normal = edgeKind ? KxLVec3fUnitOf(m_cache.edge) : m_cache.normal;
    // While a constraint waits for its surface, a hit that snapped to an edge or vertex is
    // refused, since it gives no plain surface normal.
    if (m_constraintState == eConstraintWaiting && m_snapKind != eSnapSurface) return false;
    // Sheet measurements are flat, so depth must not add to a distance.
    if (OnSheet(viewer)) point->z = 0;
    return true;
}

bool KxOpMeasureTool::GetPickedSheetTransform(KxLMatrix3f* out) const {
    if (!m_cache.hit || !m_cache.hasSheetTransform) return false;
    *out = m_cache.sheetTransform;
    return true;
}

// Relies on the cache of the last pick. In a sheet measurement, geometry without an asset gives 0.
// Geometry with the same matrix has both ends mapped, so a plain scale of 2 turns a gap of 3 into
// 6. Another matrix leaves the ends unmapped.
double KxOpMeasureTool::HoverDistance(const KxLVec3f& anchor, const KxLVec3f& end) const {
    KxLVec3f a = anchor;
    KxLVec3f b = end;
    if (!m_sheetIdentity) {
        KxLMatrix3f hovered;
        if (!GetPickedSheetTransform(&hovered)) return 0;
        if (IsSameMatrix(hovered, m_sheet)) {
            a = KxOpMapSheetPoint(m_sheet, a);
            b = KxOpMapSheetPoint(m_sheet, b);
        }
    }
    const KxLVec3f d = {b.x - a.x, b.y - a.y, b.z - a.z};
    return KxLVec3fLength(&d);
}

// Moves the shown cursor back to where the user's mouse really is: shown at 100 with a warp of 4,
// it goes to 104. The warp is dropped even if the host cannot tell or set the position.
void KxOpMeasureTool::RestoreCursor(KxOpKernelToolViewer* viewer) {
    if (m_warpX || m_warpY) {
        int32_t x = 0;
        int32_t y = 0;
        if (GetCursorPos(viewer, &x, &y))
            SetCursorPos(viewer, MeasureClampPixel(int64_t(x) + m_warpX),
                         MeasureClampPixel(int64_t(y) + m_warpY));
    }
    m_warpX = 0;
    m_warpY = 0;
}

int32_t KxOpMeasureTool::OnMouseMove(KxOpKernelToolViewer* viewer, uint32_t, int32_t x, int32_t y, double) {
    if (!IsMeasureMode()) {
        // The flag makes the status text clear once on leaving the tool, not on each later move.
        if (m_mouseInTool) {
            ShowStatusText(viewer, u"");
            m_mouseInTool = false;
        }
        return 0;
    }
    if (m_animating) return 0;
    m_mouseInTool = true;
    // Such a small tolerance turns hover picking and cursor pulling off; a click still picks at
    // its own pixel.
    if (GetSnapping().tolerance <= 1) {
        m_pixelX = x;
        m_pixelY = y;
        m_warpX = 0;
        m_warpY = 0;
        return 1;
    }
    const bool oldVertex = m_nearVertex;
    const bool oldEdge = m_nearEdge;
    m_nearVertex = false;
    m_nearEdge = false;
    // Wide arithmetic: hosts may report positions far outside the window.
    const int64_t px = int64_t(x) + m_warpX;
    const int64_t py = int64_t(y) + m_warpY;
    int32_t width = 0;
    int32_t height = 0;
    viewer->GetWindowSize(&width, &height);
    // Pixels run from 0 to width - 1 and 0 to height - 1.
    const bool inside = px >= 0 && py >= 0 && px < width && py < height;
    // The real mouse has left the window while the shown cursor was held at a target. In a window
    // 800 wide, a cursor at 798 with a warp of 3 stands for 801 and is let go there.
    if ((m_warpX || m_warpY) && !inside) {
        RestoreCursor(viewer);
        return 0;
    }
    // The casts lose nothing: with a warp the sums lie inside the window by now, and without one
    // they equal x and y.
    m_pixelX = int32_t(px);
    m_pixelY = int32_t(py);
    KxLVec3f point;
    KxLVec3f normal;
    KxLVec3f window;
    bool ok = inside && PickPoint(viewer, m_pixelX, m_pixelY, &point, &normal) &&
              viewer->WorldToWindow(point, &window, false, false);
    // A huge aperture may find hits far off the window: no cursor goes there.
    ok = ok && std::fabs(window.x) < double(kMaxWarp) && std::fabs(window.y) < double(kMaxWarp);
    if (ok) {
        // Pixel x spans window positions x to x + 1: a pick's hit at its centre stays in it.
        const int32_t u = int32_t(std::floor(window.x));
        const int32_t v = int32_t(std::floor(window.y));
        if (u != x || v != y) {
            const double dx = double(u) - x;
            const double dy = double(v) - y;
            // Keeps shown position plus warp constant. Pulled from 100 to 103, the warp becomes -3
            // and 103 - 3 is still 100. A further event at the new position therefore picks the
            // same pixel, and the cursor settles.
            const int64_t warpX = int64_t(m_warpX) + x - u;
            const int64_t warpY = int64_t(m_warpY) + y - v;
            // SetCursorPos comes last, so the cursor moves only after the distance and warp limits
            // hold. The warp is stored only once the host has accepted the move; otherwise clicks
            // would land beside the mouse.
            ok = std::sqrt(dx * dx + dy * dy) <= Aperture(viewer) && std::llabs(warpX) < kMaxWarp &&
                 std::llabs(warpY) < kMaxWarp && SetCursorPos(viewer, u, v);
            if (ok) {
                m_warpX = int32_t(warpX);
                m_warpY = int32_t(warpY);
            }
        }
    }
    if (!ok) {
        RestoreCursor(viewer);
        DropHover();
    } else {
        const uint32_t matched = m_cache.matched;
        // The mask joins the line vertex, line middle and surface vertex bits. A vertex match
        // rules out the edge cursor.
        m_nearVertex = m_cache.primitive == 2 || (matched & 0x70070);
        m_nearEdge = !m_nearVertex && (m_cache.primitive == 1 || (matched & 0x7));
        // Moves that stay on the same target ask for no redraw.
        if (!m_hoverValid || point.x != m_hoverPoint.x || point.y != m_hoverPoint.y ||
            point.z != m_hoverPoint.z) {
            m_hoverPoint = point;
            m_hoverNormal = normal;
            m_hoverIndex = m_cache.index;
            m_hoverValid = true;
            viewer->RequestRedraw(kMeasureRedraw);
        }
    }
    if (m_nearVertex != oldVertex || m_nearEdge != oldEdge)
        m_kernel->SetCursorHint(m_nearVertex ? eCursorVertex : m_nearEdge ? eCursorEdge : eCursorDefault);
    return 1;
}

// Keeps the mode, the constraint and the warp, unlike Clear. The removed element counts the
// segments TransformObjects has used, and that count belongs to the old points.
void KxOpMeasureTool::StartNewMeasurement() {
    ClearPoints();
    DropHover();
    m_restart = false;
    KxOpMeasureTransformObjectsElement::Remove(m_kernel);
}

int32_t KxOpMeasureTool::OnButtonDown(KxOpKernelToolViewer* viewer, uint32_t, uint32_t button, int32_t x,
                                      int32_t y, double) {
    if (!IsMeasureMode() || button != eLeft) return 0;
    const int32_t count = GetPointCount();
    // A full distance or angle, or an earlier Escape, makes this click the first of a new
    // measurement.
    if ((m_mode == eKxOpMeasurePointToPoint && count >= 2) || (m_mode == eKxOpMeasureAngle && count >= 3) ||
        m_restart)
        StartNewMeasurement();
    // This mode keeps its first point and replaces the second: after A and B, a click on C leaves
    // A and C.
    if (m_mode == eKxOpMeasurePointToPoints && GetPointCount() >= 2) {
        m_points.pop_back();
        m_flags.pop_back();
        m_constraints.pop_back();
    }
    // The click lands where the user's mouse is: the shown cursor plus the warp offset.
    const int32_t px = MeasureClampPixel(int64_t(x) + m_warpX);
    const int32_t py = MeasureClampPixel(int64_t(y) + m_warpY);
    // This click chooses the surface of the constraint and adds no point; the next one measures.
    if (m_constraintState == eConstraintWaiting) {
        PickConstraintSurface(viewer, px, py);
        return 1;
    }
    const bool redraw = g_settings.redrawAfterClick;
    if (redraw) DropHover();
    AddPoint(viewer, px, py);
    // Needed even when the pick failed, because points may have been removed above and the result
    // must follow.
    Update();
    if (redraw) RedrawAll();
    return 1;
}

int32_t KxOpMeasureTool::OnButtonUp(KxOpKernelToolViewer*, uint32_t, uint32_t button, int32_t, int32_t,
                                    double) {
    return IsMeasureMode() && button == eLeft ? 1 : 0;
}

// Stores the picked plane as n . p = d with n of unit length. Normal (0, 0, 2) at a point with z =
// 5 gives n = (0, 0, 1) and d = 5. On a miss the state stays waiting, so the user can click again.
bool KxOpMeasureTool::PickConstraintSurface(KxOpKernelToolViewer* viewer, int32_t x, int32_t y) {
    KxLVec3f point;
    KxLVec3f normal;
    if (!PickPoint(viewer, x, y, &point, &normal) || m_snapKind != eSnapSurface) return false;
    m_constraint.normal = KxLVec3fUnitOf(normal);
    m_constraint.distance = KxLVec3fDot(&m_constraint.normal, &point);
    ShowStatusText(viewer, u"");
    m_constraintState = eConstraintReady;
    return true;
}

bool KxOpMeasureTool::AddPoint(KxOpKernelToolViewer* viewer, int32_t x, int32_t y) {
    KxLVec3f point;
    KxLVec3f normal;
    if (!PickPoint(viewer, x, y, &point, &normal)) return false;
    m_mode = ToolMode();
    // The picked position before a constraint moves it.
    m_lastRaw = point;
    if (m_points.empty()) {
        // A first point has no predecessor to be constrained from, so only the plane, which needs
        // none, applies to it.
        if (m_constraint.kind == KxOpMeasureConstraint::ePlane) point = m_constraint.ProjectOntoPlane(point);
        m_sheet = kMeasureIdentity;
    } else if (m_constraint.kind != KxOpMeasureConstraint::eNone) {
        // Works from the last stored point, itself already constrained. From the origin with the X
        // constraint, a pick at (3, 4, 5) is stored as (3, 0, 0).
        point = m_constraint.Apply(m_points.back(), point);
    }
    // Sheet points measure in the space of their geometry's asset; points of two spaces in none.
    KxLMatrix3f transform;
    if (OnSheet(viewer) && GetPickedSheetTransform(&transform)) {
        // Only the first point can choose a sheet space. Once a point from another space has reset
        // it to the identity, later points cannot bring it back.
        if (m_points.empty())
            m_sheet = transform;
        else if (!IsSameMatrix(transform, m_sheet))
            m_sheet = kMeasureIdentity;
    }
    // Must follow each change of m_sheet, because ComputeResult and HoverDistance test the flag
    // and not the matrix.
    m_sheetIdentity = IsSameMatrix(m_sheet, kMeasureIdentity);
    m_points.push_back(point);
    m_flags.push_back(0);
    m_constraints.push_back(m_constraint.kind);
    ComputeResult();
    RedrawAll();
    return true;
}

void KxOpMeasureTool::ComputeResult() {
    m_result = KxOpComputeMeasureResult(m_mode, m_points.data(), GetPointCount(),
                                        m_sheetIdentity ? nullptr : &m_sheet);
}

// The watch is closed only if BeginWatch reported one, which keeps the two calls balanced.
void KxOpMeasureTool::Update() {
    const int32_t watched = BeginWatch(4, 0x80000000, static_cast<KxOpStateEvent*>(this));
    ComputeResult();
    if (watched) EndWatch(1, 0);
}

// Bypasses picking, constraints and sheet space. The mode becomes point to point whatever the tool
// is, so a tool change notice in another measure mode clears these points.
void KxOpMeasureTool::SetTwoPoints(const KxLVec3f& p1, const KxLVec3f& p2, uint32_t flags1, uint32_t flags2) {
    m_mode = eKxOpMeasurePointToPoint;
    ClearPoints();
    m_sheet = kMeasureIdentity;
    m_sheetIdentity = true;
    m_points = {p1, p2};
    m_flags = {flags1, flags2};
    m_constraints = {0, 0};
    ComputeResult();
    RedrawAll();
    Update();
}

// Choosing the current kind again does nothing. For a normal or plane the kind is set at once, but
// its normal and distance come from the next surface click. The viewer may be null, which an
// override of ShowStatusText has to expect.
void KxOpMeasureTool::SetConstraint(int32_t kind) {
    if (kind == m_constraint.kind) return;
    KxOpKernelToolViewer* viewer = static_cast<KxOpKernelToolViewer*>(m_kernel->GetPrimaryViewer());
    if (kind == KxOpMeasureConstraint::eNormal || kind == KxOpMeasureConstraint::ePlane) {
        m_constraintState = eConstraintWaiting;
        KxUString text;
        KxUResource::LookUpString("KxOpKernelEx_select_surface", &text);
        ShowStatusText(viewer, text.GetData());
    } else {
        m_constraintState = eConstraintReady;
    }
    m_constraint.kind = kind;
    if (viewer) viewer->RequestRedraw(kMeasureRedraw);
}

int32_t KxOpMeasureTool::OnKeyDown(KxOpKernelToolViewer* viewer, uint32_t, uint32_t key, double) {
    if (!IsMeasureMode()) return 0;
    // Lets OnKeyUp ignore a release whose press did not reach this tool in a measure mode.
    m_keyDown = true;
    // Enter zooms to the hover target until the key is released; repeats of a held key find
    // m_zoomed set and go no further than the next test.
    if (key == 13 && !m_zoomed && m_hoverValid) {
        ZoomIn(viewer);
        return 1;
    }
    if (m_zoomed) return 0;
    if (key == 107 || key == 187 || key == 109 || key == 189) {
        const bool plus = key == 107 || key == 187;
        // Plus halves and minus doubles, within 0.01 to 0.1. From 0.1, plus gives 0.05, 0.025,
        // 0.0125 and then 0.01.
        m_zoomFactor = std::fmin(0.1, std::fmax(0.01, plus ? m_zoomFactor / 2 : m_zoomFactor * 2));
        // Restarting the timer counts the second from the latest key press.
        if (m_bracketTimer) m_kernel->StopTimer(m_bracketTimer, this);
        m_bracketTimer = m_kernel->StartTimer(kBracketSeconds, this);
        m_brackets = true;
        viewer->RequestRedraw(kMeasureRedraw);
        return 1;
    }
    // Escape drops a lone first point at once. Otherwise the measurement stays visible, and
    // m_restart lets the next click replace it.
    if (key == 27) {
        if (m_mode == eKxOpMeasurePointToPoint && GetPointCount() == 1)
            Clear(true);
        else
            m_restart = true;
        return 0;
    }
    // Points on a sheet have z = 0, so only the X and Y constraints are offered there.
    const bool sheet = OnSheet(viewer);
    if (IsMeasureLetter(key, 'X'))
        SetConstraint(KxOpMeasureConstraint::eX);
    else if (IsMeasureLetter(key, 'Y'))
        SetConstraint(KxOpMeasureConstraint::eY);
    else if (!sheet && IsMeasureLetter(key, 'Z'))
        SetConstraint(KxOpMeasureConstraint::eZ);
    else if (!sheet && IsMeasureLetter(key, 'P'))
        SetConstraint(KxOpMeasureConstraint::eNormal);
    else if (!sheet && IsMeasureLetter(key, 'L'))
        SetConstraint(KxOpMeasureConstraint::ePlane);
    return 0;
}

int32_t KxOpMeasureTool::OnKeyUp(KxOpKernelToolViewer* viewer, uint32_t, uint32_t key, double) {
    if (!m_keyDown) return 0;
    m_keyDown = false;
    if (key != 13 || !IsMeasureMode() || !m_zoomed) return 0;
    // The running animation is released before the camera is read, so the way back starts from
    // where the view stands, even halfway through the zoom.
    ReleaseAnimation();
    // This has to be a copy: the next call overwrites the navigator's camera with the saved one.
    const KxNvCamera current = viewer->navigator ? viewer->navigator->viewPoint.camera : m_endCamera;
    SetNavigatorCamera(viewer, m_savedCamera);
    StartZoomAnimation(current, m_savedCamera);
    m_zoomed = false;
    return 1;
}

void KxOpMeasureTool::OnTimer(KxOpKernel*, int32_t timerId) {
    // Ignores other timers and a bracket that is already gone. An id of 0 means that no timer
    // runs, which OnKeyDown and the destructor test before stopping one.
    if (timerId != m_bracketTimer || !m_brackets) return;
    m_brackets = false;
    m_bracketTimer = 0;
    if (KxOpKernelViewer* viewer = m_kernel->GetPrimaryViewer()) viewer->RequestRedraw(kMeasureRedraw);
}

int32_t KxOpMeasureTool::GetCursor(KxOpKernelToolViewer*, uint32_t) {
    if (!IsMeasureMode()) return 0;
    return m_constraintState == eConstraintWaiting ? eCursorVertex : eCursorDefault;
}

uint32_t KxOpMeasureTool::GetOverlayNeeds(KxOpKernelToolViewer*) {
    return m_points.empty() ? 0 : 2;
}

void KxOpMeasureTool::Notify(uint32_t flags, int32_t) {
    if (!(flags & kMeasureWatchMask)) return;
    // Clear leaves the constraint kind alone, so it is reset separately.
    Clear(true);
    m_constraint.kind = KxOpMeasureConstraint::eNone;
}

void KxOpMeasureTool::NotifyElementClass(KxOpElementClass* elementClass, uint32_t, int32_t) {
    if (elementClass != KxOpToolElement::GetClass()) return;
    const int32_t mode = ToolMode();
    // Points of one measure mode make no sense in another. Changing to a tool outside the measure
    // modes keeps them, so the measurement stays.
    if (KxOpIsMeasureMode(mode) && mode != m_mode && !m_points.empty()) Clear(true);
}

// Empties the measurement but leaves the constraint kind and the zoom as they are. The warp is
// dropped without moving the cursor. Update comes last, so the result is computed from the emptied
// list before the watchers hear of it.
void KxOpMeasureTool::Clear(bool redraw) {
    m_constraintState = eConstraintNone;
    DropHover();
    m_restart = false;
    m_sheet = kMeasureIdentity;
    m_sheetIdentity = true;
    ClearPoints();
    m_mode = 0;
    KxOpMeasureTransformObjectsElement::Remove(m_kernel);
    m_pixelX = 0;
    m_pixelY = 0;
    m_warpX = 0;
    m_warpY = 0;
    // No pick has a null viewer, so the next one cannot match the cache; hit = false also stops
    // GetPickedSheetTransform from answering from the old pick.
    m_cache.viewer = nullptr;
    m_cache.hit = false;
    m_cache.hasSheetTransform = false;
    m_nearVertex = false;
    m_nearEdge = false;
    if (redraw) RedrawAll();
    Update();
}

// Every early return comes before BeginEdit, so a call that moves nothing opens no edit. The steps
// come from the stored points, not from lengths scaled into sheet space.
void KxOpMeasureTool::TransformObjects(KxOpKernelEx* kernel) {
    const KxOpSelection* selection = kernel->GetSelection();
    if (!selection || selection->IsEmpty()) return;
    const int32_t n = GetPointCount();
    const int32_t used = KxOpMeasureTransformObjectsElement::GetCount(kernel);
    KxLTransform3f transform;
    bool translation = false;
    if (m_mode == eKxOpMeasureAngle && HasValue()) {
        const KxLVec3f& vertex = m_points[1];
        const KxLVec3f u =
            KxLVec3fUnitOf({m_points[0].x - vertex.x, m_points[0].y - vertex.y, m_points[0].z - vertex.z});
        const KxLVec3f v =
            KxLVec3fUnitOf({m_points[2].x - vertex.x, m_points[2].y - vertex.y, m_points[2].z - vertex.z});
        // The axis stands at right angles to both legs, so the turn leads from the first leg to
        // the second. Legs along X and Y give the axis (0, 0, 1) and an angle of pi / 2.
        KxLVec3f axis = KxLVec3fCrossOf(u, v);
        // Collinear points span no plane: no axis to turn about, so nothing moves.
        if (KxLVec3fLength(&axis) < KxLMathsLengthEpsilon()) return;
        KxLVec3fNormalise(&axis);
        KxLRotation rotation;
        KxLRotationSetAxisAngle(&rotation, &axis, m_result.value);
        KxLMatrix3f linear;
        const KxLVec3f basis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        // Each row of the matrix is the image of one basis vector under the rotation.
        for (int32_t row = 0; row < 3; ++row) {
            KxLVec3f image;
            KxLRotationRotateVector(&image, &basis[row], &rotation);
            linear.m[row * 3] = image.x;
            linear.m[row * 3 + 1] = image.y;
            linear.m[row * 3 + 2] = image.z;
        }
        const KxLVec3f back = vertex;
        const KxLVec3f away = {-vertex.x, -vertex.y, -vertex.z};
        // Moves the vertex to the origin, turns, and moves it back, so the vertex stays fixed.
        // Without the two shifts the selection would turn about the scene's origin.
        KxLTransform3f::Translate(&transform, &away);
        KxLTransform3f::MultiplyLinear(&transform, &linear, eKxLTraitsRotation);
        KxLTransform3f::Translate(&transform, &back);
    } else if (used >= 0 && used < n - 1) {
        // Each call takes the next segment: with four points and one segment used, the step is
        // point 2 minus point 1. After three calls nothing is left. An empty list cannot get here,
        // as n - 1 is then -1.
        const KxLVec3f& from = m_points[size_t(used)];
        const KxLVec3f& to = m_points[size_t(used) + 1];
        const KxLVec3f step = {to.x - from.x, to.y - from.y, to.z - from.z};
        KxLTransform3f::Translate(&transform, &step);
        translation = true;
    } else {
        return;
    }
    kernel->BeginEdit(nullptr);
    kernel->ApplyTransform(selection, transform, false);
    // Counted inside the edit so that undoing the move also gives the segment back. A rotation is
    // not counted and can be applied again.
    if (translation) KxOpMeasureTransformObjectsElement::IncrementCount(kernel);
    kernel->EndEdit();
}

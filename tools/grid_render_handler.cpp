// The grid options live in the global option tree while the component is up; the handler keeps
// copies that ReloadOptions refreshes, so drawing never reads the tree. Each frame remembers the
// levels it drew below and above the eye: the hover looks only at those.
#include "tools/grid_render_handler.h"

#include <algorithm>
#include <cmath>

#include "graphics/opengl/graphics.h"
#include "kernel/kernel_tool.h"
#include "kernel/kernel_tool_viewer.h"
#include "kernel/option_access.h"
#include "kernel/state.h"
#include "math/box.h"
#include "math/option_forms.h"
#include "math/pick_frustum.h"
#include "math/view_volume.h"
#include "runtime/component.h"
#include "runtime/option_set.h"
#include "scene/option_groups.h"
#include "tools/grid_element.h"
#include "viewer/camera.h"
#include "views/section_volume.h"

namespace {

// Draws the active grid system of a document as lines, arcs and name labels, and labels the grid
// intersection under the cursor. RenderSecond picks the levels to show from the camera and the
// render mode, DrawLevel places their segments in 3D, and the label helpers find where those
// segments meet the window sides and the section planes. OnMouseMove then tests the one or two
// levels left in m_levelBelow and m_levelAbove, and RenderOverlay draws the result. The helpers
// read the clip planes from m_volume, so both render entry points fill it from their viewer first.
// Init must have published the options before a handler is constructed.
KxUComponent g_grid_component;

constexpr const char* kGrids = "interface.grids";
constexpr const char* kAboveColour = "interface.grids.colour_group.above_colour";
constexpr const char* kBelowColour = "interface.grids.colour_group.below_colour";
constexpr const char* kOtherColour = "interface.grids.colour_group.other_colour";

// The colour set is filled first and merged as "colour_group", which is why the three colour paths
// carry that extra step. The whole group is published last, once its options are defined. Defaults
// are red above, green below, light grey for the others and 12 for the label size.
void DefineGridOptions() {
    KxUExOptionSet* grids = KxOaNewGroup(kKxOpGroupFlags);
    grids->DefineBool("enabled", true, 1, 0, nullptr, nullptr);
    KxUExOptionSet* colours = KxOaNewGroup(0);
    KxLDefineColourOptions(colours, "above_colour", KxLVec3f{1, 0, 0}, 0, 0, nullptr);
    KxLDefineColourOptions(colours, "below_colour", KxLVec3f{0, 1, 0}, 0, 0, nullptr);
    KxLDefineColourOptions(colours, "other_colour", KxLVec3f{0.8, 0.8, 0.8}, 0, 0, nullptr);
    grids->MergeSet("colour_group", colours, 0, 2, nullptr);
    grids->DefineInt32("label_font_size", 12, 0, 0, nullptr, nullptr);
    grids->DefineBool("xray", true, 0, 16, nullptr, nullptr);
    KxOaPublishGroup(kGrids, grids, 0, 0, nullptr, "option_INTERFACE_GRIDS");
}

// Tolerance for treating a parallel view as looking exactly along or across the level normal; a
// view turned by more than this falls through to the oblique cases.
constexpr double kGridAlignTolerance = 1e-8;
// In window pixels, like the text boxes it is added to.
constexpr double kLabelGap = 5;
constexpr int32_t kGridHoverAperture = 15;

KxLVec3f GridAdd(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

KxLVec3f GridMinus(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

KxLVec3f GridTimes(const KxLVec3f& a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}

double GridDot(const KxLVec3f& a, const KxLVec3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Positive on the side the normal points to, zero on the plane. With normal (1, 0, 0) and distance
// 4, the point (6, 0, 0) gives 2.
double GridPlaneSide(const KxLPlane3f& plane, const KxLVec3f& p) {
    return GridDot(plane.normal, p) - plane.distance;
}

// Half the extent of the name in the font: the centre of its text box.
KxLVec2f GridLabelCentre(KxOglGraphics& graphics, const KxOglTextFont& font, const char16_t* name) {
    // An inverted box means the text has no extent; its centre is taken as the origin, so the
    // label offsets become zero. A box from 0 to 40 by 0 to 12 gives (20, 6).
    KxOglTextBox box{};
    graphics.GetTextBox(&box, &font, name);
    if (box.maxX < box.minX) return {0, 0};
    return {(box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2};
}

}  // namespace

// Turns a segment's plane coordinates into 3D points on the given level. A segment without a curve
// returns false and leaves out untouched, so callers skip it. The centre is filled for straight
// segments too, but Crossings and DrawGeometry read it for arcs alone.
bool KxOpGridSegmentGeometry::Make(const KxOpGridSegment& segment, const KxOpGridLevel& level,
                                   KxOpGridSegmentGeometry* out) {
    if (!segment.GetCurve()) return false;
    out->arc = segment.GetKind() == 2;
    out->start = level.PlanePoint(segment.GetStart());
    out->end = level.PlanePoint(segment.GetEnd());
    out->centre = level.PlanePoint(segment.GetCentre());
    // Arcs run counter-clockwise in the plane coordinates, about x cross y, whichever way the
    // elevations are measured.
    out->normal = level.GetPlane().GetNormal(0, 0);
    return true;
}

// The caller's arrays need room for two entries. Tangents are unit vectors that run from start
// towards end, so PlaceSectionLabels can tell on which side of the plane the segment continues.
int32_t KxOpGridSegmentGeometry::Crossings(const KxLVec3f& n, double d, KxLVec3f* points,
                                           KxLVec3f* tangents) const {
    if (!arc) {
        const KxLVec3f run = GridMinus(end, start);
        const double along = GridDot(n, run);
        // A line parallel to the plane has no single crossing, and this also covers a line lying
        // in the plane or one of zero length.
        if (along == 0) return 0;
        // The fraction of the run at which the plane is met. From (0, 0, 0) to (10, 0, 0) with n =
        // (1, 0, 0) and d = 4, along is 10, t is 0.4 and the point is (4, 0, 0).
        const double t = (d - GridDot(n, start)) / along;
        // Both ends count as crossings. The negated form also rejects a t that is not a number.
        if (!(t >= 0 && t <= 1)) return 0;
        points[0] = GridAdd(start, GridTimes(run, t));
        tangents[0] = KxLVec3fUnitOf(run);
        return 1;
    }
    // The radius comes from the start point alone; the end point only supplies the direction in
    // which the arc stops.
    const KxLVec3f toStart = GridMinus(start, centre);
    const double r = std::sqrt(GridDot(toStart, toStart));
    if (!(r > 0)) return 0;
    // u points at the start and v a quarter turn further along the arc, so angle 0 is the start
    // and angles grow towards the end.
    const KxLVec3f u = GridTimes(toStart, 1 / r);
    const KxLVec3f v = KxLVec3fCrossOf(normal, u);
    const KxLVec3f toEnd = GridMinus(end, centre);
    double sweep = std::atan2(GridDot(toEnd, v), GridDot(toEnd, u));
    // atan2 gives a value from -pi to pi, while the sweep has to be positive. An end at -pi/2
    // becomes 3pi/2, and an arc whose end equals its start becomes a full circle.
    if (sweep <= 0) sweep += 2 * 3.14159265358979323846;
    // r (n.u) cos a + r (n.v) sin a = d - n.c
    const double a = r * GridDot(n, u), b = r * GridDot(n, v), c = d - GridDot(n, centre);
    // Zero when the arc's plane is parallel to the cutting plane. When c exceeds it, the plane
    // passes outside the circle; both cases give no crossing, and the check also keeps acos within
    // its domain.
    const double radius = std::sqrt(a * a + b * b);
    if (!(radius > 0) || std::fabs(c) > radius) return 0;
    // The two solutions lie at equal angles either side of base. For radius 5 about the origin,
    // from (5, 0, 0) to (0, 5, 0) around z, the plane x = 3 gives base 0 and spread 0.927. The
    // angle -0.927 wraps to 5.356, beyond the sweep of 1.571, and is dropped; 0.927 gives the
    // point (3, 4, 0).
    const double base = std::atan2(b, a), spread = std::acos(c / radius);
    int32_t count = 0;
    for (double angle : {base - spread, base + spread}) {
        // A plane that just touches the circle gives the same angle twice, so the second is not
        // reported.
        if (count == 1 && spread == 0) break;
        // fmod keeps the sign of its argument, so a negative result is lifted by a full turn to
        // make it comparable with the sweep.
        angle = std::fmod(angle, 2 * 3.14159265358979323846);
        if (angle < 0) angle += 2 * 3.14159265358979323846;
        if (angle > sweep) continue;
        const double cs = std::cos(angle), sn = std::sin(angle);
        points[count] = GridAdd(centre, GridAdd(GridTimes(u, r * cs), GridTimes(v, r * sn)));
        tangents[count] = GridAdd(GridTimes(u, -sn), GridTimes(v, cs));
        ++count;
    }
    return count;
}

bool KxOpGetGridsEnabled() {
    return KxOpGetBool(kGrids, "enabled");
}

// Like the other setters here, this changes the option tree and not a live handler; drawing
// follows after ReloadOptions.
bool KxOpSetGridsEnabled(bool on) {
    return KxOpSetBool(kGrids, "enabled", on);
}

KxLVec3f KxOpGetGridAboveColour() {
    return KxOpReadColour(kAboveColour);
}

void KxOpSetGridAboveColour(const KxLVec3f& colour) {
    KxLColor3fToOptions(kAboveColour, colour);
}

KxLVec3f KxOpGetGridBelowColour() {
    return KxOpReadColour(kBelowColour);
}

void KxOpSetGridBelowColour(const KxLVec3f& colour) {
    KxLColor3fToOptions(kBelowColour, colour);
}

KxLVec3f KxOpGetGridOtherColour() {
    return KxOpReadColour(kOtherColour);
}

void KxOpSetGridOtherColour(const KxLVec3f& colour) {
    KxLColor3fToOptions(kOtherColour, colour);
}

int32_t KxOpGetGridLabelFontSize() {
    return KxOpGetInt32(kGrids, "label_font_size");
}

bool KxOpSetGridLabelFontSize(int32_t size) {
    return KxOpSetInt32(kGrids, "label_font_size", size);
}

bool KxOpGetGridXray() {
    return KxOpGetBool(kGrids, "xray");
}

bool KxOpSetGridXray(bool on) {
    return KxOpSetBool(kGrids, "xray", on);
}

// A document reset drops the levels the hover points into.
KxOpGridRenderHandlerStateWatcher::KxOpGridRenderHandlerStateWatcher(KxOpKernelTool* kernel,
                                                                     KxOpGridRenderHandler* handler)
    : KxOpStateWatcher(kernel, KxOpChangeFlags::eContent3), m_kernel(kernel), m_handler(handler) {
    // Without a registered grid class the watch is left out, and the watcher then reacts to its
    // content flag alone.
    if (KxOpElementClass* grids = KxOpGridElement::GetClass()) AddElementClassWatch(grids);
}

void KxOpGridRenderHandlerStateWatcher::Notify(uint32_t, int32_t) {
    m_handler->ResetHover();
}

void KxOpGridRenderHandlerStateWatcher::NotifyElementClass(KxOpElementClass* elementClass, uint32_t,
                                                           int32_t) {
    // The null test matters because GetClass can itself return null, which would otherwise compare
    // equal.
    if (!elementClass || elementClass != KxOpGridElement::GetClass()) return;
    // The pointers are dropped before the redraw is asked for, so the next frame starts from a
    // clear hover state.
    m_handler->ResetHover();
    m_kernel->RedrawViewers(false, 2);
}

void KxOpGridRenderHandler::Init() {
    // The component decides whether this call does the set-up; the options come last, after the
    // handler and element classes they belong with. Term undoes the steps in reverse order.
    if (!KxUComponent::Init(&g_grid_component, "KxOpGridRenderHandler")) return;
    KxOpInputHandler::Init();
    KxOpRenderHandler::Init();
    KxOpGridElement::Init();
    DefineGridOptions();
}

void KxOpGridRenderHandler::Term() {
    if (!KxUComponent::Term(&g_grid_component)) return;
    KxOpRemoveGroups(&kGrids, 1);
    KxOpGridElement::Term();
    KxOpRenderHandler::Term();
    KxOpInputHandler::Term();
}

int32_t KxOpGridRenderHandler::IsInitialised() {
    return g_grid_component.initCount;
}

KxOpGridRenderHandler::KxOpGridRenderHandler(KxOpKernelTool* kernel)
    : m_kernel(kernel), m_volume(new KxOpSectionVolume) {
    m_kernel->GetRenderHandlers()->Add(this);
    m_kernel->GetFirstHandlers()->PushBack(this);
    KxUOptionSet::GetGlobalWString("interface.display.hud.font_name", &m_labelFontName);
    m_labelFont.SetFaceName(m_labelFontName.GetData());
    ReloadOptions();
    // Created last, when the options are loaded and the hover state is set, because its
    // notifications call back into this handler.
    m_watcher = new KxOpGridRenderHandlerStateWatcher(kernel, this);
}

KxOpGridRenderHandler::~KxOpGridRenderHandler() {
    // The watcher goes first so that no notification reaches the handler while it is being taken
    // apart. The volume goes last, after the handler has left the lists through which it is drawn.
    delete m_watcher;
    m_kernel->GetFirstHandlers()->Remove(this);
    m_kernel->GetRenderHandlers()->Remove(this);
    delete m_volume;
}

bool KxOpGridRenderHandler::IsActiveInMode(uint32_t inputMode) {
    return inputMode <= 3 || inputMode == 5 || inputMode == 7;
}

bool KxOpGridRenderHandler::AcceptsMode(int32_t viewMode) {
    // Negative modes are refused before the conversion to unsigned; the rest share the input mode
    // rule, so 4, 6 and anything above 7 are refused.
    return viewMode >= 0 && IsActiveInMode(uint32_t(viewMode));
}

uint32_t KxOpGridRenderHandler::GetOverlayNeeds(KxOpKernelToolViewer*) {
    return m_enabled ? 2 : 0;
}

void KxOpGridRenderHandler::ReloadOptions() {
    m_labelFontSize = KxOpGetGridLabelFontSize();
    m_labelFont.pointSize = m_labelFontSize;
    m_enabled = KxOpGetGridsEnabled();
    m_xray = KxOpGetGridXray();
    m_aboveColour = KxOpGetGridAboveColour();
    m_belowColour = KxOpGetGridBelowColour();
    m_otherColour = KxOpGetGridOtherColour();
}

void KxOpGridRenderHandler::ResetHover() {
    // These are unowned pointers into the grid system. All three are cleared together with the
    // hover level, so neither the hover test nor the overlay can follow a stale one; the levels
    // return with the next RenderSecond.
    m_levelBelow = nullptr;
    m_levelAbove = nullptr;
    m_hovered = nullptr;
    m_hoverLevel = eHoverNone;
}

KxOpGridElement* KxOpGridRenderHandler::GetElement() const {
    return KxOpGridElement::Of(m_kernel);
}

KxOpGridSystem* KxOpGridRenderHandler::GetActiveSystem() const {
    const KxOpGridElement* element = GetElement();
    return element ? element->GetActiveSystem() : nullptr;
}

int32_t KxOpGridRenderHandler::GetRenderMode() const {
    const KxOpGridElement* element = GetElement();
    return element ? element->GetRenderMode() : 0;
}

bool KxOpGridRenderHandler::GetHoveredIntersection(KxLVec3f* out) const {
    if (m_hoverLevel == eHoverNone || !m_hovered) return false;
    *out = m_hovered->GetPosition();
    return true;
}

KxLBox3f KxOpGridRenderHandler::GetBounds(KxOpKernelToolViewer*) {
    const KxOpGridSystem* system = m_enabled ? GetActiveSystem() : nullptr;
    // The minimum above the maximum marks the box as empty.
    if (!system) return KxLBox3f{{1, 1, 1}, {0, 0, 0}};
    return system->GetBounds();
}

KxOpGridLevel* KxOpGridRenderHandler::LastLevelInSection(const KxOpGridSystem& system) const {
    // Searches down from the highest level. It relies on m_volume already holding the planes of
    // the current view, as does FirstLevelInSection.
    for (int32_t i = system.GetLevelCount() - 1; i >= 0; --i)
        if (KxOpSectionVolumeMayIntersectBox(*m_volume, system.GetLevel(i)->GetBounds()))
            return system.GetLevel(i);
    return nullptr;
}

KxOpGridLevel* KxOpGridRenderHandler::FirstLevelInSection(const KxOpGridSystem& system) const {
    for (int32_t i = 0; i < system.GetLevelCount(); ++i)
        if (KxOpSectionVolumeMayIntersectBox(*m_volume, system.GetLevel(i)->GetBounds()))
            return system.GetLevel(i);
    return nullptr;
}

void KxOpGridRenderHandler::SetLevelColour(KxOglGraphics& graphics, int32_t pass, int32_t distance,
                                           bool above) const {
    // The above and below colours are kept for the nearest levels, at distance 0; beyond that the
    // side no longer matters.
    const KxLVec3f& colour = distance >= 1 ? m_otherColour : above ? m_aboveColour : m_belowColour;
    // Levels fade with their distance: 1 for distance 0, 0.5 for 1 and about 0.33 for 2. The x-ray
    // pass halves this again, so a level at distance 1 shows through the model at 0.25.
    double alpha = 1.0 / (distance + 1);
    if (pass == 1) {
        graphics.SetLineStipple(1, 0xF0F0);
        graphics.EnableDepthTest(false);
        alpha /= 2;
    } else {
        graphics.SetLineStipple(0, 0xFFFF);
        graphics.EnableDepthTest(true);
    }
    graphics.SetColour(colour, alpha);
}

void KxOpGridRenderHandler::DrawGeometry(KxOglGraphics& graphics,
                                         const KxOpGridSegmentGeometry& geometry) const {
    if (geometry.arc)
        graphics.DrawArc3D(geometry.centre, geometry.start, geometry.end, geometry.normal, false);
    else
        graphics.DrawLine3D(geometry.start, geometry.end);
}

void KxOpGridRenderHandler::RenderSecond(KxOpKernelToolViewer* viewer) {
    // Cleared before the early returns, so a frame that draws no grid also leaves nothing to
    // hover.
    m_levelBelow = m_levelAbove = nullptr;
    const KxOpGridSystem* system = m_enabled ? GetActiveSystem() : nullptr;
    if (!system || !system->IsUsable() || !viewer->graphics) return;
    // Has to come before the level choice and the labels below, which test against these planes.
    KxOpSectionVolumeFromViewer(m_volume, *viewer);
    const KxLVec3f& n = system->GetFrame().zAxis;
    const int32_t mode = GetRenderMode();
    KxNvCamera camera;
    viewer->GetCamera(&camera);
    viewer->graphics->EnableBlending(true);
    if (!camera.IsPerspective()) {
        const KxLVec3f d = KxLVec3fUnitOf(camera.GetViewDir());
        const KxLVec3f u = KxLVec3fUnitOf(camera.GetUpDir());
        const KxLVec3f down = GridTimes(n, -1);
        // The view is upright along the level normal, so levels appear edge on. Just their
        // outlines are drawn, and since no level is remembered, nothing can be hovered in such a
        // view.
        if (KxLVec3fWithinAngle(&u, &n, kGridAlignTolerance)) {
            for (int32_t i = 0; i < system->GetLevelCount(); ++i)
                DrawLevelOutline(viewer, *system->GetLevel(i));
        } else if (mode == KxOpGridElementData::eLocked) {
            // The locked level is stored as the one below whichever side it is seen from, so that
            // the hover test finds it. Its colour depends on the view: looking along the normal
            // shows it from underneath, and it is drawn as above.
            m_levelBelow = system->GetDisplayLevel();
            if (m_levelBelow) DrawLevel(viewer, *m_levelBelow, 0, GridDot(d, n) >= 0);
        } else if (KxLVec3fWithinAngle(&d, &down, kGridAlignTolerance)) {
            // Looking straight down, the highest level that the section leaves is the one nearest
            // the viewer.
            m_levelBelow = LastLevelInSection(*system);
            if (m_levelBelow) DrawLevel(viewer, *m_levelBelow, 0, false);
        } else if (KxLVec3fWithinAngle(&d, &n, kGridAlignTolerance)) {
            // Looking straight up, the nearest level is instead the lowest one in the section.
            m_levelAbove = FirstLevelInSection(*system);
            if (m_levelAbove) DrawLevel(viewer, *m_levelAbove, 0, true);
        } else if (mode == KxOpGridElementData::eAll) {
            // In an oblique parallel view there is no eye height to rank the levels by. They share
            // distance 1, which gives the other colour at half strength and no labels. The modes
            // above and below draw nothing here.
            for (int32_t i = 0; i < system->GetLevelCount(); ++i)
                DrawLevel(viewer, *system->GetLevel(i), 1, false);
        }
        return;
    }
    const KxLVec3f& eye = camera.position;
    if (mode == KxOpGridElementData::eLocked) {
        m_levelBelow = system->GetDisplayLevel();
        // A negative height puts the eye under the level, so the level is above the viewer.
        if (m_levelBelow) DrawLevel(viewer, *m_levelBelow, 0, m_levelBelow->HeightOf(eye) < 0);
        return;
    }
    // The two tests exclude rather than select: the mode for all levels passes both, and so draws
    // the nearest level on either side before the remaining ones.
    if (mode != KxOpGridElementData::eAbove) {
        m_levelBelow = system->LevelBelow(eye);
        if (m_levelBelow) DrawLevel(viewer, *m_levelBelow, 0, false);
    }
    if (mode != KxOpGridElementData::eBelow) {
        m_levelAbove = system->LevelAbove(eye);
        if (m_levelAbove) DrawLevel(viewer, *m_levelAbove, 0, true);
    }
    if (mode != KxOpGridElementData::eAll) return;
    // Levels k and k + 1 are the nearest ones, drawn above, so the loops leave them out. With five
    // levels and k = 2, levels 0 and 1 get distances 2 and 1, and level 4 gets distance 1.
    const int32_t k = system->LevelIndexBelow(eye);
    for (int32_t i = 0; i < k; ++i) DrawLevel(viewer, *system->GetLevel(i), k - i, false);
    for (int32_t i = k + 2; i < system->GetLevelCount(); ++i)
        DrawLevel(viewer, *system->GetLevel(i), i - (k + 1), true);
}

void KxOpGridRenderHandler::DrawLevel(KxOpKernelToolViewer* viewer, const KxOpGridLevel& level,
                                      int32_t distance, bool above) {
    KxOglGraphics& graphics = *viewer->graphics;
    const KxOpGridSystem& system = *level.GetSystem();
    for (int32_t i = 0; i < system.GetLineCount(); ++i) {
        const KxOpGridLine* line = system.GetLine(i);
        if (!line->IsOnLevel(level)) continue;
        for (const auto& segment : line->segments) {
            KxOpGridSegmentGeometry geometry;
            if (!KxOpGridSegmentGeometry::Make(*segment, level, &geometry)) continue;
            // The x-ray pass goes first so that the solid line is drawn over it wherever the depth
            // test lets it show.
            if (m_xray) {
                SetLevelColour(graphics, 1, distance, above);
                DrawGeometry(graphics, geometry);
            }
            SetLevelColour(graphics, 0, distance, above);
            DrawGeometry(graphics, geometry);
        }
    }
    // Names are limited to the nearest levels; those further away would crowd the view.
    if (distance == 0) DrawLabels(viewer, level, above);
}

void KxOpGridRenderHandler::DrawLabels(KxOpKernelToolViewer* viewer, const KxOpGridLevel& level, bool above) {
    KxOglGraphics& graphics = *viewer->graphics;
    const KxOpGridSystem& system = *level.GetSystem();
    graphics.BeginScreenPass();
    for (int32_t i = 0; i < system.GetLineCount(); ++i) {
        const KxOpGridLine* line = system.GetLine(i);
        // Skipping lines without segments here is what lets the code below use the first and last
        // segment unchecked.
        if (!line->IsOnLevel(level) || line->segments.empty() || line->name.GetLength() == 0) continue;
        const char16_t* name = line->name.GetData();
        const KxLVec2f c = GridLabelCentre(graphics, m_labelFont, name);
        graphics.SetColour(above ? m_aboveColour : m_belowColour, 1);
        for (const auto& segment : line->segments) {
            KxOpGridSegmentGeometry geometry;
            if (!KxOpGridSegmentGeometry::Make(*segment, level, &geometry)) continue;
            // Four window sides with two crossings each take up to 8 places, which leaves 12 for
            // the section, two for each of six planes. The size has to grow if a volume can hold
            // more planes than that.
            KxLVec3f positions[20];
            // The section labels are appended behind the edge labels, and the combined count
            // covers both.
            int32_t count = PlaceEdgeLabels(viewer, geometry, c, positions);
            count += PlaceSectionLabels(viewer, geometry, c, positions + count);
            for (int32_t k = 0; k < count; ++k)
                graphics.DrawBitmapText3D(&m_labelFont, name, positions[k], int32_t(-c.x), int32_t(-c.y));
        }
        const KxOpGridSegment* first = line->FirstSegment();
        const KxOpGridSegment* last = line->LastSegment();
        const KxOgPlane& plane = level.GetPlane();
        const KxLVec2f startDir = first->GetStartDirection(), endDir = last->GetEndDirection();
        const KxLFrame3f& f = plane.GetFrame();
        // Directions are built from the plane's axes without its origin; adding the origin would
        // turn them into points.
        const KxLVec3f startDirection =
            GridAdd(GridTimes(f.xAxis, startDir.x), GridTimes(f.yAxis, startDir.y));
        const KxLVec3f endDirection = GridAdd(GridTimes(f.xAxis, endDir.x), GridTimes(f.yAxis, endDir.y));
        if (first->GetCurve())
            DrawEndLabel(viewer, level.PlanePoint(first->GetStart()), startDirection, name, c);
        if (last->GetCurve()) DrawEndLabel(viewer, level.PlanePoint(last->GetEnd()), endDirection, name, c);
    }
    graphics.EndScreenPass();
}

int32_t KxOpGridRenderHandler::PlaceEdgeLabels(KxOpKernelToolViewer* viewer,
                                               const KxOpGridSegmentGeometry& geometry, const KxLVec2f& c,
                                               KxLVec3f* out) const {
    KxNvCamera camera;
    viewer->GetCamera(&camera);
    KxLViewVolume volume;
    // Without a view volume there are no sides to cross, so the segment simply gets no edge
    // labels.
    if (!camera.GetWorldViewVolume(&volume, 0)) return 0;
    KxLPlane3f planes[6];
    KxLViewVolumeGetPlanes(&volume, planes);
    // Left, right, top, bottom: each side's neighbours are the other pair.
    const int32_t neighbours[4][2] = {{2, 3}, {2, 3}, {0, 1}, {0, 1}};
    // Moves the label centre in from the side by half its size plus the gap. With c.x = 20, a
    // label at the left side is centred 25 pixels in, and its text runs from 5 to 45.
    const KxLVec2f inwards[4] = {
        {c.x + kLabelGap, 0}, {-(c.x + kLabelGap), 0}, {0, -(c.y + kLabelGap)}, {0, c.y + kLabelGap}};
    int32_t count = 0;
    for (int32_t side = 0; side < 4; ++side) {
        KxLVec3f points[2], tangents[2];
        const int32_t found =
            geometry.Crossings(planes[side].normal, planes[side].distance, points, tangents);
        for (int32_t k = 0; k < found; ++k) {
            const KxLVec3f& p = points[k];
            if (!KxOpSectionVolumeContains(*m_volume, p)) continue;
            // The side planes are unbounded, so a crossing counts only between the two
            // neighbouring sides; otherwise it lies beyond a window corner.
            if (GridPlaneSide(planes[neighbours[side][0]], p) < 0 ||
                GridPlaneSide(planes[neighbours[side][1]], p) < 0)
                continue;
            KxLVec3f s;
            if (!viewer->WorldToWindow(p, &s, false, false)) continue;
            out[count++] = {s.x + inwards[side].x, s.y + inwards[side].y, 0};
        }
    }
    return count;
}

// Projects a second point one unit along the direction and takes the difference from s, which must
// be the window position of point. A difference of (3, 4) gives (0.6, 0.8). A direction that
// projects onto a single window point has no answer and returns false, and the label is left out.
bool KxOpGridRenderHandler::WindowDirection(KxOpKernelToolViewer* viewer, const KxLVec3f& s,
                                            const KxLVec3f& point, const KxLVec3f& direction,
                                            KxLVec2f* out) const {
    KxLVec3f t;
    if (!viewer->WorldToWindow(GridAdd(point, direction), &t, false, false)) return false;
    KxLVec2f w{t.x - s.x, t.y - s.y};
    if (!(KxLVec2fNormalise(&w) > 0)) return false;
    *out = w;
    return true;
}

int32_t KxOpGridRenderHandler::PlaceSectionLabels(KxOpKernelToolViewer* viewer,
                                                  const KxOpGridSegmentGeometry& geometry, const KxLVec2f& c,
                                                  KxLVec3f* out) const {
    // Half the diagonal of the text plus the gap, so the text clears the cut at whatever angle the
    // line leaves it. For c = (12, 5) this is 13 + 5 = 18 pixels.
    const double reach = std::sqrt(c.x * c.x + c.y * c.y) + kLabelGap;
    int32_t count = 0;
    for (int32_t i = 0; i < m_volume->count; ++i) {
        const double* plane = m_volume->planes[i];
        const KxLVec3f n{plane[0], plane[1], plane[2]};
        KxLVec3f points[2], tangents[2];
        const int32_t found = geometry.Crossings(n, plane[3], points, tangents);
        for (int32_t k = 0; k < found; ++k) {
            // The point lies on plane i itself, where rounding could put it on either side, so
            // that plane is left out of the test.
            if (!KxOpSectionVolumeContainsExcept(*m_volume, points[k], i)) continue;
            KxLVec3f s;
            if (!viewer->WorldToWindow(points[k], &s, true, false)) continue;
            // Point the label out of the kept side, over the cut-away part of the line.
            const KxLVec3f t = GridDot(n, tangents[k]) > 0 ? GridTimes(tangents[k], -1) : tangents[k];
            KxLVec2f w;
            if (!WindowDirection(viewer, s, points[k], t, &w)) continue;
            out[count++] = {s.x + w.x * reach, s.y + w.y * reach, 0};
        }
    }
    return count;
}

void KxOpGridRenderHandler::DrawEndLabel(KxOpKernelToolViewer* viewer, const KxLVec3f& point,
                                         const KxLVec3f& direction, const char16_t* name, const KxLVec2f& c) {
    // An end that the section cuts away gets no label; PlaceSectionLabels marks the cut instead.
    if (!KxOpSectionVolumeContains(*m_volume, point)) return;
    KxLVec3f s;
    if (!viewer->WorldToWindow(point, &s, true, false)) return;
    KxLVec2f w;
    if (!WindowDirection(viewer, s, point, direction, &w)) return;
    const double reach = std::sqrt(c.x * c.x + c.y * c.y) + kLabelGap;
    viewer->graphics->DrawBitmapText3D(&m_labelFont, name, {s.x + w.x * reach, s.y + w.y * reach, 0},
                                       int32_t(-c.x), int32_t(-c.y));
}

void KxOpGridRenderHandler::DrawLevelOutline(KxOpKernelToolViewer* viewer, const KxOpGridLevel& level) {
    KxOglGraphics& graphics = *viewer->graphics;
    const KxLBox3f box = level.GetBounds();
    if (KxLBox3fIsEmpty(&box)) return;
    graphics.SetLineStipple(0, 0xFFFF);
    graphics.EnableDepthTest(true);
    graphics.SetColour(m_belowColour, 1);
    KxLVec3f corners[8];
    KxLBox3fGetCorners(&box, corners);
    // The modulo closes the loop over the first four corners: 0-1, 1-2, 2-3, 3-0.
    for (int32_t i = 0; i < 4; ++i) graphics.DrawLine3D(corners[i], corners[(i + 1) % 4]);
    // The outline is drawn even when the section misses the level's box; the name is not.
    if (level.name.GetLength() == 0 || !KxOpSectionVolumeMayIntersectBox(*m_volume, box)) return;
    KxNvCamera camera;
    viewer->GetCamera(&camera);
    KxLViewVolume volume;
    if (!camera.GetWorldViewVolume(&volume, 0)) return;
    KxLPlane3f left;
    KxLViewVolumeLeftPlane(&volume, &left);
    // Looks for the corner nearest the left side of the view, where the level name is placed. If
    // all four corners are outside that side, there is nothing to label.
    int32_t best = -1;
    bool anyInside = false;
    for (int32_t i = 0; i < 4; ++i) {
        const double side = GridPlaneSide(left, corners[i]);
        anyInside = anyInside || side >= 0;
        if (best < 0 || std::fabs(side) < std::fabs(GridPlaneSide(left, corners[best]))) best = i;
    }
    if (!anyInside) return;
    KxLVec3f anchor = corners[best];
    const double side = GridPlaneSide(left, anchor);
    // side is negative here, so the subtraction moves the anchor along the inward normal onto the
    // plane. A side of -3 moves it by 3 normal lengths.
    if (side < 0) anchor = GridMinus(anchor, GridTimes(left.normal, side));
    KxLVec3f s;
    if (!viewer->WorldToWindow(anchor, &s, false, false)) return;
    graphics.BeginScreenPass();
    graphics.SetColour(m_belowColour, 1);
    // The clamp keeps the name at least 5 pixels from the left of the window after the projection.
    graphics.DrawBitmapText3D(&m_labelFont, level.name.GetData(), {std::max(s.x, kLabelGap), s.y, 0}, 0, 5);
    graphics.EndScreenPass();
}

const KxOpGridIntersection* KxOpGridRenderHandler::HitIntersection(KxOpKernelToolViewer* viewer,
                                                                   const KxOpGridLevel* level, int32_t x,
                                                                   int32_t y, const KxLPickFrustum& frustum,
                                                                   bool perspective,
                                                                   const KxLVec3f& eye) const {
    if (!level) return nullptr;
    const KxOpGridIntersection* hit = level->FindIntersectionInFrustum(frustum);
    // Occlusion matters just for perspective views without x-ray; otherwise the grid hit stands as
    // found.
    if (!hit || !perspective || m_xray) return hit;
    KxLVec3f model;
    // When the pick finds no model under the pixel, nothing can hide the intersection.
    if (!viewer->PickAtPixel(double(x), double(y), 1.0, false, &model, 0, 0)) return hit;
    const KxLVec3f toModel = GridMinus(model, eye), toHit = GridMinus(hit->GetPosition(), eye);
    // Squared distances are enough for comparing. A model point 10 away hides an intersection 12
    // away, since 100 < 144; at equal distance the intersection is kept.
    return GridDot(toModel, toModel) < GridDot(toHit, toHit) ? nullptr : hit;
}

int32_t KxOpGridRenderHandler::OnMouseMove(KxOpKernelToolViewer* viewer, uint32_t, int32_t x, int32_t y,
                                           double) {
    if (!m_enabled) return 0;
    // Kept for the comparison at the end and not dereferenced, so a redraw is requested only when
    // the hovered intersection has changed.
    const KxOpGridIntersection* previous = m_hovered;
    m_hovered = nullptr;
    m_hoverLevel = eHoverNone;
    KxLPickFrustum frustum;
    if (GetActiveSystem() &&
        viewer->BuildPixelPickFrustum(double(x), double(y), kGridHoverAperture, &frustum)) {
        KxNvCamera camera;
        viewer->GetCamera(&camera);
        const bool perspective = camera.IsPerspective();
        // The level below is tried first, so it wins when both levels have an intersection within
        // the aperture.
        if ((m_hovered = HitIntersection(viewer, m_levelBelow, x, y, frustum, perspective, camera.position)))
            m_hoverLevel = eHoverBelow;
        else if ((m_hovered =
                      HitIntersection(viewer, m_levelAbove, x, y, frustum, perspective, camera.position)))
            m_hoverLevel = eHoverAbove;
    }
    if (m_hovered != previous) viewer->RequestRedraw(32);
    return 0;
}

void KxOpGridRenderHandler::RenderOverlay(KxOpKernelToolViewer* viewer) {
    if (!m_enabled || m_hoverLevel == eHoverNone || !m_hovered || !viewer->graphics) return;
    // The volume is shared and may still hold the planes of another view, so it is filled again
    // before the point is tested.
    KxOpSectionVolumeFromViewer(m_volume, *viewer);
    const KxLVec3f& p = m_hovered->GetPosition();
    KxLVec3f s;
    if (!KxOpSectionVolumeContains(*m_volume, p) || !viewer->WorldToWindow(p, &s, true, false)) return;
    KxUString label;
    m_hovered->GetLabel(&label);
    KxOglGraphics& graphics = *viewer->graphics;
    KxOglTextBox box{};
    graphics.GetTextBox(&box, &m_labelFont, label.GetData());
    // A label without extent still gets a frame, 10 pixels square.
    if (box.maxX < box.minX) box = {0, 0, 0, 0, 0, 0};
    const KxLVec3f& colour = m_hoverLevel == eHoverAbove ? m_aboveColour : m_belowColour;
    graphics.BeginScreenPass();
    graphics.EnableBlending(true);
    graphics.SetColour(colour, 1);
    graphics.DrawCircle2D({s.x, s.y}, 5, false);
    // The text is drawn 10 pixels right of and above the point, so offsets of 5 and 15 leave a
    // border of 5 around it. A text box from 0 to 40 puts the text at 10 to 50 and the frame at 5
    // to 55.
    const KxLVec2f a{s.x + int32_t(box.minX) + 5, s.y + int32_t(box.minY) + 5};
    const KxLVec2f b{s.x + int32_t(box.maxX) + 15, s.y + int32_t(box.maxY) + 15};
    // The half-transparent black goes down before the outline and the text, which would otherwise
    // be dimmed by it.
    graphics.SetColour({0, 0, 0}, 0.5);
    graphics.DrawRectangle2D(a, b, true);
    graphics.SetColour(colour, 1);
    graphics.DrawRectangle2D(a, b, false);
    graphics.DrawBitmapText3D(&m_labelFont, label.GetData(), {s.x, s.y, 0}, 10, 10);
    graphics.EndScreenPass();
}

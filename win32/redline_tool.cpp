// Element changes go through the tool's own watcher, so its own edits never reach it as
// notifications; the hovered shape is looked up again before every use, since another writer may
// have replaced the element's shapes meanwhile.
#include "win32/redline_tool.h"

#include <wx/menu.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "formats/plugins/plugin_registry.h"
#include "graphics/opengl/graphics.h"
#include "kernel/comment.h"
#include "kernel/comment_element.h"
#include "kernel/kernel_tool.h"
#include "kernel/kernel_tool_viewer.h"
#include "kernel/state.h"
#include "runtime/error.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "runtime/sys_error.h"
#include "scene/core_shape.h"
#include "scene/partition.h"
#include "tools/rect_tracker.h"
#include "tools/redline.h"
#include "tools/redline_creator.h"
#include "tools/redline_element.h"
#include "tools/redline_view_space.h"
#include "viewer/camera.h"
#include "viewer/viewpoint.h"
#include "views/group_item.h"
#include "views/saved_items_element.h"
#include "views/saved_views_element.h"
#include "views/view.h"
#include "views/view_watcher.h"
#include "win32/win32_kernel_ex.h"
#include "win32/win32_kernel_viewer.h"
#include "win32/wx_text.h"
#include "win32/xrc_resource.h"

namespace {

constexpr uint32_t kSheetPlotMode = 1;
constexpr uint32_t kOverlayRedraw = 32;
constexpr uint32_t kOverlayNeeded = 2;
constexpr uint32_t kPickKind = 16;
constexpr uint32_t kShowAllParts = 127;
// All sixteen bits are set, so the line pattern has no gaps.
constexpr uint16_t kSolidPattern = 0xFFFF;
constexpr const char16_t* kBuiltInTagViewName = u"标记视图 %I64u";

KxNvCamera CameraOf(KxOpKernelViewer& viewer) {
    KxNvCamera camera;
    viewer.GetCamera(&camera);
    return camera;
}

// Both sizes are zeroed first, so a viewer that writes nothing counts as having no area. Callers
// that ignore the result must guard their own divisions by width and height.
bool SizeOf(KxOpKernelViewer& viewer, int32_t* width, int32_t* height) {
    *width = 0;
    *height = 0;
    viewer.GetWindowSize(width, height);
    return *width > 0 && *height > 0;
}

// The shape gets its own copy of the tool's current colour and width, so a later change of those
// settings leaves shapes already drawn as they are.
void SetStyle(KxOpRedline* shape) {
    const KxLVec3f colour = KxOpRedlineTool::GetColour();
    shape->colour[0] = colour.x;
    shape->colour[1] = colour.y;
    shape->colour[2] = colour.z;
    shape->thickness = KxOpRedlineTool::GetLineWidth();
    shape->pattern = kSolidPattern;
}

// Works on a line the caller has made, so arrows and ellipses, which derive from it, are filled in
// the same way. Ownership stays with the caller.
KxOpRedlineLine* MakeLine(KxOpRedlineLine* line, const KxLVec2f& start, const KxLVec2f& end, bool world3d) {
    line->start = start;
    line->end = end;
    line->world3d = world3d;
    return line;
}

// Compares addresses alone and never reads the shape, so it can be asked about a remembered
// pointer whose shape may have been deleted. Returns -1 when the pointer is not in the list.
int32_t IndexOf(const KxOpRedlineList& list, const KxOpRedline* shape) {
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (list.GetAt(i) == shape) return i;
    return -1;
}

// Gives null for a null kernel as well as for one of another type, so callers need just one test.
KxOmWin32Kernel* Win32KernelOf(KxOpKernelTool* kernel) {
    return dynamic_cast<KxOmWin32Kernel*>(kernel);
}

// The format of the tag view's name: a loaded text only when it takes the one number the built-in
// text takes, so that a text pack cannot make the formatting read arguments that are not there.
const char16_t* TagViewFormat() {
    const char16_t* loaded = KxUResource::LookUp("IDS_WIN32_REDLINE_TAG_VIEW_FMT", kBuiltInTagViewName);
    return loaded && KxUFormatTakesOnly(loaded, u"I64u") ? loaded : kBuiltInTagViewName;
}

}  // namespace

// The watcher base starts detached, and nothing is watched through it until Attach. With a null
// kernel the constructor stops before that point.
KxOmWin32RedlineTool::KxOmWin32RedlineTool(KxOpKernelTool* kernel)
    : KxOpRedlineTool(kernel), KxOpStateWatcher(KxOpStateWatcherDetached{}) {
    if (!kernel) return;
    // Taking over the current mode now keeps the first SyncMode from seeing a change that never
    // happened.
    m_mode = kernel->GetCurrentTool();
    // The list keeps a plain pointer to this tool, which the destructor has to take out again.
    if (KxOmWin32Kernel* win32 = Win32KernelOf(kernel)) win32->GetHandlers().PushBack(this);
    Attach(kernel, eWatchMask);
    // This watch brings other writers' changes of the redline element to NotifyElementClass.
    if (KxOpElementClass* redlines = KxOpRedlineElement::GetClass()) AddElementClassWatch(redlines);
}

// The tool leaves the handler list first, so the window layer has no pointer to it left while the
// rest is taken down. The index is tested because the tool may not be in the list.
KxOmWin32RedlineTool::~KxOmWin32RedlineTool() {
    if (KxOmWin32Kernel* win32 = Win32KernelOf(GetKernel())) {
        KxUPtrVector<KxOmWin32Handler>& handlers = win32->GetHandlers();
        const int32_t index = handlers.IndexOf(this);
        if (index >= 0) handlers.EraseAt(index);
    }
    FreePoints();
    Detach();
}

int32_t KxOmWin32RedlineTool::KernelMode() const {
    return GetKernel() ? GetKernel()->GetCurrentTool() : 0;
}

KxOpRedlineElement* KxOmWin32RedlineTool::Element() const {
    return GetKernel() ? KxOpRedlineElement::Of(GetKernel()) : nullptr;
}

// Decides the space in which new points and shapes are stored: world space or the plane of the
// view. Without an element it is the plane.
bool KxOmWin32RedlineTool::ListWorld3d() const {
    const KxOpRedlineElement* element = Element();
    return element && element->redlines.world3d != 0;
}

void KxOmWin32RedlineTool::Redraw() {
    if (GetKernel()) GetKernel()->RedrawViewers(false, kOverlayRedraw);
}

void KxOmWin32RedlineTool::DeletePreview() {
    m_preview.reset();
}

// Notices a change of tool by comparing the kernel's mode with the last one seen, so the event and
// drawing methods call it before they look at m_mode or the points. A cloud in progress is turned
// into a shape; other unfinished input is dropped.
void KxOmWin32RedlineTool::SyncMode(KxOpKernelViewer* viewer) {
    if (!viewer) return;
    const int32_t mode = KernelMode();
    if (mode == m_mode) return;
    // Stored before the cloud is committed, because that asks for a redraw and RenderOverlay calls
    // SyncMode too: a nested call then finds the modes equal and returns.
    m_mode = mode;
    m_drawing = 0;
    if (m_preview) CommitCloud(*viewer);
    DeletePreview();
    FreePoints();
}

// Turns a pixel into fractions of the window with y pointing up, then into the list's space. In a
// window of 200 by 100, x 50 and row 25 give (0.25, 0.75). Returns false only when duplicates are
// checked and the point equals the last one exactly.
bool KxOmWin32RedlineTool::AddPoint(KxOpKernelViewer& viewer, int32_t x, int32_t rowFromTop,
                                    bool checkDuplicate) {
    int32_t width = 0, height = 0;
    // The result can be ignored here, since each division below tests its own size and uses 0 for
    // an empty window.
    SizeOf(viewer, &width, &height);
    const KxLVec2f uv{width > 0 ? double(x) / width : 0.0,
                      height > 0 ? 1.0 - double(rowFromTop) / height : 0.0};
    const KxLVec2f point = KxOpRedlineFromNormalised(viewer, uv, ListWorld3d());
    if (checkDuplicate && !m_points.empty() && m_points.back().x == point.x && m_points.back().y == point.y)
        return false;
    m_points.push_back(point);
    // A freehand stroke adds a point per pointer move: only tracing writes them.
    if (KxUSysError::IsLogLevelEnabled(1)) {
        KxUString8 line;
        line.Format("s_add_point %f %f\n", point.x, point.y);
        KxUSysError::Log(line.GetData());
    }
    return true;
}

// Opens the tool's own watch around an edit of the redlines. After true the caller must call
// EndRedlineWatch; after false it must neither edit nor end.
bool KxOmWin32RedlineTool::BeginRedlineWatch() {
    KxOpElementClass* record = KxOpRedlineElement::GetClass();
    return record && BeginWatch(eKindElementClass, 0, record);
}

void KxOmWin32RedlineTool::EndRedlineWatch() {
    EndWatch(1, 0);
}

// Gets the redline element ready for a change under the viewer's camera; call it between
// BeginRedlineWatch and EndRedlineWatch. When the camera matches strictly, the element comes back
// as it is. Otherwise the shapes that no longer fit are deleted first, so pointers to shapes taken
// earlier must be looked up again afterwards.
KxOpRedlineElement* KxOmWin32RedlineTool::GetElementForEdit(KxOpKernelViewer& viewer) {
    KxOpKernelTool* kernel = GetKernel();
    KxOpElementClass* record = KxOpRedlineElement::GetClass();
    if (!kernel || !record) return nullptr;
    const KxNvCamera camera = CameraOf(viewer);
    const bool sheet = KxOpRedlineIsSheet(viewer);
    bool matched = false;
    KxUString8 owner;
    if (const KxOpRedlineElement* existing = KxOpRedlineElement::Of(kernel)) {
        // The last argument picks the comparison: false is the strict one, which also holds for
        // shapes in the view plane, true the loose one, which is enough for world-space shapes.
        matched = KxOpCameraMatches(existing->camera, camera, sheet, false);
        // The owner is copied out before the element is opened for editing, so it can be put back
        // on a list that starts afresh.
        owner.Assign(existing->owner.GetData());
    }
    auto* element =
        dynamic_cast<KxOpRedlineElement*>(kernel->GetElementForEdit(record->index, GetLockRegistration()));
    if (!element || matched) return element;
    const bool loose = KxOpCameraMatches(element->camera, camera, sheet, true);
    // Without even a loose match everything goes; with one, just the plane shapes go. A list with
    // one world shape and one plane shape keeps the first.
    element->redlines.DeleteWhere([loose](const KxOpRedline& shape) { return !loose || !shape.world3d; });
    // The camera is replaced only when the list is empty, because shapes that stay still belong to
    // the old camera.
    if (element->redlines.GetCount() == 0) {
        element->camera = camera;
        element->owner.Assign(owner.GetData() && *owner.GetData() ? owner.GetData()
                                                                  : KxOpRedlineElement::kUnownedName);
    }
    return element;
}

// Takes ownership of the shape in every case: it ends up in the element's list, or is deleted when
// the element cannot be edited. Callers must not touch it afterwards. Pass false for applyStyle
// when the shape already has its own colours.
void KxOmWin32RedlineTool::AddShape(KxOpKernelViewer& viewer, KxOpRedline* shape, bool applyStyle) {
    if (!shape) return;
    if (applyStyle) SetStyle(shape);
    const bool watching = BeginRedlineWatch();
    KxOpRedlineElement* element = watching ? GetElementForEdit(viewer) : nullptr;
    if (element)
        element->redlines.Append(shape);
    else
        delete shape;
    if (watching) EndRedlineWatch();
    Redraw();
}

// Closes the outline by repeating the first point, so presses at A, B and C give A, B, C, A. The
// points are left in place, and both callers free them afterwards.
void KxOmWin32RedlineTool::CommitCloud(KxOpKernelViewer& viewer) {
    // The preview goes first, so that the redraw does not show it on top of the finished cloud.
    DeletePreview();
    if (m_points.empty()) return;
    m_points.push_back(m_points.front());
    auto* cloud = new KxOpRedlineCloud(m_points.data(), int32_t(m_points.size()), ListWorld3d());
    AddShape(viewer, cloud, true);
}

// Finds the shape under a pixel whose row counts from the top. There is an answer only while a
// saved view is the current item and the camera matches at least loosely. Shapes are tried in list
// order and the first hit wins.
KxOpRedline* KxOmWin32RedlineTool::HitTestAt(KxOpKernelViewer& viewer, int32_t x, int32_t rowFromTop) {
    auto* kernel = dynamic_cast<KxOpKernelEx*>(GetKernel());
    KxOpViewWatcher* watcher = kernel ? kernel->GetViewWatcher() : nullptr;
    const KxOpSavedItem* shown = watcher ? watcher->GetCurrentItem() : nullptr;
    const KxOpRedlineElement* element = Element();
    if (!shown || shown->GetTypeId() != KxOpSavedItem::eTypeView || !element) return nullptr;
    const KxNvCamera camera = CameraOf(viewer);
    const bool sheet = KxOpRedlineIsSheet(viewer);
    if (!KxOpCameraMatches(element->camera, camera, sheet, true)) return nullptr;
    const bool strict = KxOpCameraMatches(element->camera, camera, sheet, false);
    int32_t width = 0, height = 0;
    if (!SizeOf(viewer, &width, &height)) return nullptr;
    const KxLVec2f uv{double(x) / width, 1.0 - double(rowFromTop) / height};
    // Half the mean of the two pixel sizes, doubled: 200 by 100 gives 0.5 * (0.005 + 0.01) =
    // 0.0075, in fractions of the window.
    const double tolerance = 0.5 * (1.0 / width + 1.0 / height);
    const KxOpRedlineList& list = element->redlines;
    // The point is converted once for the space of the first shape and again only when a shape of
    // the other space follows, so a list of one kind needs a single conversion.
    bool current = list.GetCount() > 0 ? list.GetAt(0)->world3d : list.world3d != 0;
    KxLVec2f point = KxOpRedlineFromNormalised(viewer, uv, current);
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        KxOpRedline* shape = list.GetAt(i);
        // Under a loose match the plane shapes are not drawn either, so they must not be hit.
        if (!strict && !shape->world3d) continue;
        if (shape->world3d != current) {
            current = shape->world3d;
            point = KxOpRedlineFromNormalised(viewer, uv, current);
        }
        if (shape->HitTest(tolerance, point, nullptr)) return shape;
    }
    return nullptr;
}

// The comment is switched only when the pointer moves onto another shape, not on each move over
// the same tag. The tool does not own the hovered shape.
void KxOmWin32RedlineTool::Hover(KxOpRedline* shape) {
    const bool changed = shape != m_hovered;
    m_hovered = shape;
    if (changed && shape && shape->GetType() == KxOpRedline::eTag)
        MakeCommentCurrent(*static_cast<KxOpRedlineTag*>(shape));
}

// Looks the tag's comment up by its id and makes it the current one in the comment element.
void KxOmWin32RedlineTool::MakeCommentCurrent(const KxOpRedlineTag& tag) {
    KxOpKernelTool* kernel = GetKernel();
    KxOpElementClass* record = KxOpCommentElement::GetClass();
    if (!kernel || !record) return;
    const auto* comments = dynamic_cast<KxOpCommentElement*>(kernel->GetElement(record->index));
    if (!comments) return;
    int32_t index = -1;
    for (int32_t i = 0; i < comments->comments.GetCount() && index < 0; ++i)
        if (uint64_t(comments->comments.GetAt(i)->id) == tag.commentId) index = i;
    // An unknown comment, or one that is already current, ends here, so hovering does not cause an
    // edit that changes nothing.
    if (index < 0 || index == comments->currentIndex) return;
    if (!BeginWatch(eKindElementClass, 0, record)) return;
    if (auto* edit = dynamic_cast<KxOpCommentElement*>(
            kernel->GetElementForEdit(record->index, GetLockRegistration())))
        edit->currentIndex = index;
    EndWatch(1, 0);
}

// Deletes the shapes, and with tags their comments, as one edit. The caller's vector is emptied at
// the end, because its pointers lead to deleted shapes by then. An empty vector opens no edit at
// all.
void KxOmWin32RedlineTool::DeleteShapes(KxOpKernelViewer& viewer, std::vector<KxOpRedline*>* shapes,
                                        bool redraw) {
    KxOpKernelTool* kernel = GetKernel();
    if (!kernel || shapes->empty()) return;
    wxBusyCursor busy;
    kernel->BeginEdit(nullptr);
    KxOpElementClass* commentClass = KxOpCommentElement::GetClass();
    // The ids are collected before anything is deleted, since they can be read only from tags that
    // still exist.
    std::unordered_set<uint64_t> commentIds;
    for (const KxOpRedline* shape : *shapes)
        if (shape->GetType() == KxOpRedline::eTag)
            commentIds.insert(static_cast<const KxOpRedlineTag*>(shape)->commentId);
    if (commentClass && !commentIds.empty() && kernel->GetElement(commentClass->index) &&
        BeginWatch(eKindElementClass, 0, commentClass)) {
        if (auto* comments = dynamic_cast<KxOpCommentElement*>(
                kernel->GetElementForEdit(commentClass->index, GetLockRegistration())))
            comments->comments.RemoveWhere(
                [&](const KxOpComment& comment) { return commentIds.count(uint64_t(comment.id)) != 0; });
        EndWatch(1, 0);
    }
    if (BeginRedlineWatch()) {
        if (KxOpRedlineElement* element = GetElementForEdit(viewer)) {
            // The set is matched by address, which makes each test in DeleteWhere a lookup instead
            // of a search through the vector.
            const std::unordered_set<const KxOpRedline*> doomed(shapes->begin(), shapes->end());
            element->redlines.DeleteWhere(
                [&](const KxOpRedline& shape) { return doomed.count(&shape) != 0; });
        }
        EndRedlineWatch();
    }
    // Only pointer values are compared, as the shapes themselves may already be gone.
    if (m_hovered && std::find(shapes->begin(), shapes->end(), m_hovered) != shapes->end())
        m_hovered = nullptr;
    kernel->EndEdit();
    if (redraw) Redraw();
    shapes->clear();
}

// Takes two opposite corners in the list's space and returns whether a shape was hit. It does not
// redraw; the caller does so on true.
bool KxOmWin32RedlineTool::EraseInRectangle(KxOpKernelViewer& viewer, const KxLVec2f& a, const KxLVec2f& b) {
    const KxOpRedlineElement* element = Element();
    if (!element) return false;
    int32_t width = 0, height = 0;
    SizeOf(viewer, &width, &height);
    const double tolerance = 0.5 * ((width > 0 ? 1.0 / width : 0.0) + (height > 0 ? 1.0 / height : 0.0));
    // Hits are collected before any is deleted, since deleting during the walk would shift the
    // indices.
    std::vector<KxOpRedline*> hit;
    for (int32_t i = 0; i < element->redlines.GetCount(); ++i)
        if (element->redlines.GetAt(i)->HitTest(tolerance, a, &b)) hit.push_back(element->redlines.GetAt(i));
    const bool any = !hit.empty();
    DeleteShapes(viewer, &hit, false);
    return any;
}

int32_t KxOmWin32RedlineTool::OnMouseMove(KxOpKernelToolViewer* viewer, uint32_t, int32_t x, int32_t y,
                                          double) {
    SyncMode(viewer);
    if (!viewer) return 0;
    int32_t width = 0, height = 0;
    SizeOf(*viewer, &width, &height);
    // The event's y counts from the bottom and the hit test's row from the top: in a window 100
    // high, y 99 is row 0.
    Hover(HitTestAt(*viewer, x, height - y - 1));
    return 0;
}

// Each left press adds a point, and the mode and the number of points collected so far decide what
// happens: wait for more, make a shape, or start a drag that OnButtonUp completes.
int32_t KxOmWin32RedlineTool::OnButtonDown(KxOpKernelToolViewer* viewer, uint32_t, uint32_t button, int32_t x,
                                           int32_t y, double) {
    SyncMode(viewer);
    if (!viewer || button != eLeft) return 0;
    m_buttonDown = 1;
    const bool world3d = ListWorld3d();
    int32_t width = 0, height = 0;
    SizeOf(*viewer, &width, &height);
    const int32_t row = height - y - 1;
    const int32_t mode = m_mode;
    // A line or an arrow needs two different ends, so a second press on the same spot is ignored
    // and the tool goes on waiting for the other end.
    const bool checkDuplicate = mode == eLine || mode == eArrow;
    if (!AddPoint(*viewer, x, row, checkDuplicate)) return 1;
    switch (mode) {
        case eFreehand:
            // The whole stroke is one edit, opened here and closed in OnButtonUp; m_inEdit keeps a
            // second one from being opened inside it.
            if (!m_drawing && !m_inEdit) {
                GetKernel()->BeginEdit(nullptr);
                m_inEdit = 1;
            }
            m_drawing = 1;
            // With the mouse captured, the moves and the release still arrive when the pointer
            // leaves the window, so the stroke gets its end.
            if (auto* win32 = dynamic_cast<KxOmWin32KernelViewer*>(viewer))
                if (wxWindow* window = win32->GetWindow(); window && !window->HasCapture())
                    window->CaptureMouse();
            return 1;
        case eLine:
        case eArrow:
            // The first press is only remembered; the second completes the shape and frees both
            // points for the next one.
            if (m_points.size() == 2) {
                KxOpRedlineLine* line = mode == eLine ? new KxOpRedlineLine : new KxOpRedlineArrow;
                AddShape(*viewer, MakeLine(line, m_points[0], m_points[1], world3d), true);
                FreePoints();
            }
            return 1;
        case eEllipse:
        case eErase:
            // The first corner is already in m_points. The tracker follows the drag separately and
            // works with the event's own pixels.
            if (KxOpRectTracker* tracker = viewer->GetRectTracker())
                tracker->Begin(KxLVec2f{double(x), double(y)});
            return 1;
        case eCloud:
            // The preview is built anew from all the points at each press. It becomes a shape when
            // the context menu is asked for or the tool changes.
            if (m_points.size() >= 2) {
                auto cloud =
                    std::make_unique<KxOpRedlineCloud>(m_points.data(), int32_t(m_points.size()), world3d);
                SetStyle(cloud.get());
                m_preview = std::move(cloud);
                Redraw();
            }
            return 1;
        case eConnectedLines:
            if (m_points.size() == 2) {
                // The end is copied before the points are freed, then put back as the start of the
                // next line: presses at A, B and C give the lines AB and BC.
                const KxLVec2f end = m_points[1];
                AddShape(*viewer, MakeLine(new KxOpRedlineLine, m_points[0], end, world3d), true);
                FreePoints();
                m_points.push_back(end);
            }
            return 1;
        case eTag:
            return OnTagPress(*viewer, world3d, x, y);
        case eText:
            return OnTextPress(*viewer, world3d, x, row);
        default:
            return 1;
    }
}

// Needs two presses. The first sets the anchor and remembers what was picked there; the second
// sets the label's place, creates the tag and lets the host deal with its comment. The tag is kept
// only if a comment came of it.
int32_t KxOmWin32RedlineTool::OnTagPress(KxOpKernelViewer& viewer, bool world3d, int32_t x, int32_t y) {
    KxOpKernelTool* kernel = GetKernel();
    if (m_points.size() == 1) {
        KxLVec3f hit{0.0, 0.0, 0.0};
        auto* shape = dynamic_cast<KxOaCoreShape*>(
            viewer.PickAtPixel(double(x), double(y), 1.0, false, &hit, 0, kPickKind));
        m_pickPoint = hit;
        // The bounds are written only when a shape was picked, so they count only while this flag
        // is set.
        m_picked = shape ? 1 : 0;
        if (shape) shape->GetBounds(&m_pickBounds);
        return 1;
    }
    if (m_points.size() != 2) return 1;
    // The saved view, the tag and what the host changes in between are enclosed in one edit,
    // closed at the end of the method.
    kernel->BeginEdit(nullptr);
    // With false the ids are looked at and not used up. The check after the request depends on
    // this, and the redline id is taken with true only once the tag is kept.
    const uint64_t tagId = kernel->AllocateRedlineId(false);
    const uint64_t commentId = kernel->AllocateCommentId(false);
    auto tag = std::make_unique<KxOpRedlineTag>();
    tag->id = tagId;
    tag->commentId = commentId;
    tag->anchor = m_points[0];
    tag->labelPosition = m_points[1];
    tag->hasPoint3d = tag->hasBounds = m_picked;
    tag->point3d = m_pickPoint;
    tag->bounds = m_pickBounds;
    tag->world3d = world3d;
    SetStyle(tag.get());
    KxUString name;
    name.Format(TagViewFormat(), tagId);
    // Null when no view was made for this tag, in which case there is none to take back later.
    KxOpFolderItem* folder = CreateTagView(name.GetData());
    // A copy is shown while the host handles the request, as the tag itself is not in the list
    // yet.
    m_preview.reset(tag->Clone());
    Redraw();
    RequestFromHost();
    DeletePreview();
    // If the next comment id is still the same, no comment was created meanwhile. The tag is then
    // dropped, and the view made for it, which was inserted last, is removed from the folder.
    if (kernel->AllocateCommentId(false) == commentId) {
        tag.reset();
        Redraw();
        KxOpElementClass* views = KxOpSavedViewsElement::GetClass();
        if (folder && views && folder->GetChildCount() > 0)
            KxOpSavedItemsElement::RemoveItem(kernel, nullptr, views->index, folder,
                                              folder->GetChildCount() - 1);
    } else {
        // AddShape takes over the tag, hence the release.
        AddShape(viewer, tag.release(), true);
        kernel->AllocateRedlineId(true);
    }
    FreePoints();
    kernel->EndEdit();
    return 1;
}

int32_t KxOmWin32RedlineTool::OnTextPress(KxOpKernelViewer& viewer, bool world3d, int32_t x, int32_t row) {
    AddPoint(viewer, x, row, false);
    KxUString text;
    const char16_t* prompt = KxUResource::LookUp("IDS_WIN32_REDLINE_TEXT_ENTER", u"");
    // A cancelled or empty entry adds no text.
    if (KxUError::CallInputHook(prompt, nullptr, &text) && text.GetData() && *text.GetData()) {
        const KxLVec2f position = m_points.front();
        // The size of a pixel at the text's place is stored with it at the moment of creation, in
        // the same space as the position.
        const double scale = KxOpRedlinePixelScale(viewer, position, world3d);
        AddShape(viewer, new KxOpRedlineText(text.GetData(), position, scale, world3d), true);
    }
    // Freed whether or not a text was entered, so the next press begins with an empty list.
    FreePoints();
    return 0;
}

int32_t KxOmWin32RedlineTool::OnMouseDrag(KxOpKernelToolViewer* viewer, uint32_t, uint32_t, int32_t x,
                                          int32_t y, double) {
    SyncMode(viewer);
    if (!viewer) return 0;
    switch (m_mode) {
        case eFreehand: {
            int32_t width = 0, height = 0;
            SizeOf(*viewer, &width, &height);
            // Duplicates are accepted in a stroke. The redraw makes RenderOverlay show it from the
            // points, which takes at least two.
            AddPoint(*viewer, x, height - y - 1, false);
            if (m_points.size() >= 2) Redraw();
            return 1;
        }
        case eEllipse:
        case eErase:
            if (KxOpRectTracker* tracker = viewer->GetRectTracker())
                if (tracker->IsActive()) tracker->Update(KxLVec2f{double(x), double(y)});
            return 1;
        default:
            return 0;
    }
}

int32_t KxOmWin32RedlineTool::OnButtonUp(KxOpKernelToolViewer* viewer, uint32_t, uint32_t button, int32_t x,
                                         int32_t y, double) {
    SyncMode(viewer);
    // A release without a press seen by this tool is ignored, for example when the button went
    // down before the tool was in use.
    if (!viewer || button != eLeft || !m_buttonDown) return 0;
    m_buttonDown = 0;
    switch (m_mode) {
        case eFreehand: {
            // A stroke of 5 points becomes 4 lines. They are appended within one watch, where
            // AddShape would open a watch and redraw for each of them.
            if (m_points.size() >= 2 && BeginRedlineWatch()) {
                if (KxOpRedlineElement* element = GetElementForEdit(*viewer)) {
                    const bool world3d = element->redlines.world3d != 0;
                    for (size_t i = 1; i < m_points.size(); ++i) {
                        auto* line = MakeLine(new KxOpRedlineLine, m_points[i - 1], m_points[i], world3d);
                        SetStyle(line);
                        element->redlines.Append(line);
                    }
                }
                EndRedlineWatch();
            }
            FreePoints();
            // Closes the edit that OnButtonDown opened for this stroke.
            if (m_drawing && m_inEdit) {
                GetKernel()->EndEdit();
                m_inEdit = 0;
            }
            // Capture is released only if this window holds it, as wx requires.
            if (auto* win32 = dynamic_cast<KxOmWin32KernelViewer*>(viewer))
                if (wxWindow* window = win32->GetWindow(); window && window->HasCapture())
                    window->ReleaseMouse();
            m_drawing = 0;
            Redraw();
            return 1;
        }
        case eEllipse:
        case eErase: {
            if (KxOpRectTracker* tracker = viewer->GetRectTracker())
                if (tracker->IsActive()) tracker->End();
            // Exactly the corner from the press must be there; anything else means that the drag
            // was not begun here or was dropped on the way.
            if (m_points.size() != 1) return 0;
            int32_t width = 0, height = 0;
            SizeOf(*viewer, &width, &height);
            AddPoint(*viewer, x, height - y - 1, false);
            // Both corners are copied out, because the points are freed before the shape is made.
            const KxLVec2f first = m_points[0];
            const KxLVec2f second = m_points[1];
            FreePoints();
            // A click without movement has no extent, so it neither draws nor erases.
            if (first.x == second.x && first.y == second.y) return 1;
            if (m_mode == eEllipse) {
                AddShape(*viewer, MakeLine(new KxOpRedlineEllipse, first, second, ListWorld3d()), true);
            } else if (EraseInRectangle(*viewer, first, second)) {
                Redraw();
            }
            return 1;
        }
        default:
            m_drawing = 0;
            return 0;
    }
}

// The range test relies on the drawing modes lying between eFreehand and eArrow in the
// enumeration, so a new drawing mode must go between them to get this cursor.
int32_t KxOmWin32RedlineTool::GetCursor(KxOpKernelToolViewer* viewer, uint32_t) {
    SyncMode(viewer);
    if (m_preview) return eRedlineCursor;
    const int32_t mode = KernelMode();
    if (mode == eErase) return eEraseCursor;
    return mode >= eFreehand && mode <= eArrow ? eRedlineCursor : 0;
}

// Saves the current view under the given name so that the first tag has a view to belong to. When
// a redline element already exists no view is made. Returns the folder that holds the new view as
// its last child, or null.
KxOpFolderItem* KxOmWin32RedlineTool::CreateTagView(const char16_t* name) {
    auto* kernel = dynamic_cast<KxOpKernelEx*>(GetKernel());
    KxOpElementClass* views = KxOpSavedViewsElement::GetClass();
    if (!kernel || !views || KxOpRedlineElement::Of(kernel)) return nullptr;
    KxOpView* view = KxOpViewWatcher::NewViewOfCurrent(kernel);
    view->SetName(name);
    KxOpFolderItem* root = kernel->GetSavedViewsRoot();
    if (KxOpSavedItemsElement::InsertItem(kernel, nullptr, views->index, root,
                                          root ? root->GetChildCount() : 0,
                                          view) != KxOpSavedItemsElement::eDone) {
        // The insertion failed, so the view still belongs to this method.
        delete view;
        return nullptr;
    }
    if (KxOpViewWatcher* watcher = kernel->GetViewWatcher()) watcher->SetCurrent(view, -1, kShowAllParts);
    // The root is asked for again because the one read before may have been null or replaced by
    // the insertion.
    return kernel->GetSavedViewsRoot();
}

uintptr_t KxOmWin32RedlineTool::RequestFromHost() {
    auto* kernel = dynamic_cast<KxOmWin32KernelEx*>(GetKernel());
    return kernel ? kernel->ApplicationRequest(0, 0, 0) : 0;
}

// Takes its ends in pixels and converts them to the list's space. The line brings its own colour,
// thickness and pattern, so AddShape is told not to apply the tool's style.
bool KxOmWin32RedlineTool::AddLine(KxOpKernelViewer& viewer, const KxLVec2f& p0, const KxLVec2f& p1,
                                   const double colour[3], int32_t thickness, uint16_t pattern) {
    SyncMode(&viewer);
    const bool world3d = ListWorld3d();
    auto* line = MakeLine(new KxOpRedlineLine, KxOpRedlineFromPixelPoint(viewer, p0, world3d),
                          KxOpRedlineFromPixelPoint(viewer, p1, world3d), world3d);
    for (int k = 0; k < 3; ++k) line->colour[k] = colour[k];
    line->thickness = thickness;
    line->pattern = pattern;
    AddShape(viewer, line, false);
    return true;
}

bool KxOmWin32RedlineTool::AddText(KxOpKernelViewer& viewer, const KxLVec2f& position, const char16_t* text,
                                   const double colour[3], bool) {
    SyncMode(&viewer);
    const bool world3d = ListWorld3d();
    // The converted position is needed twice, as the text's place and as the point at which the
    // pixel scale is measured.
    const KxLVec2f q = KxOpRedlineFromPixelPoint(viewer, position, world3d);
    auto* note = new KxOpRedlineText(text, q, KxOpRedlinePixelScale(viewer, q, world3d), world3d);
    for (int k = 0; k < 3; ++k) note->colour[k] = colour[k];
    AddShape(viewer, note, false);
    return true;
}

// Clears unfinished input ahead of the context menu, except where OnContextMenu still needs it to
// finish a cloud or a chain of lines.
int32_t KxOmWin32RedlineTool::OnRightButtonDown(KxOmWin32KernelViewer* viewer, uint32_t, int32_t, int32_t,
                                                int32_t) {
    SyncMode(viewer);
    if (m_hovered && Element() && IndexOf(Element()->redlines, m_hovered) >= 0) {
        FreePoints();
        if (m_preview) {
            DeletePreview();
            Redraw();
        }
        return 1;
    }
    // The points behind the preview must survive, since CommitCloud builds the final shape from
    // them.
    if (m_mode == eCloud && m_preview) return 1;
    if (m_mode == eConnectedLines) return 1;
    FreePoints();
    return 0;
}

// Finishes a cloud or ends a chain of lines if one is in progress, and otherwise offers the menu
// of the shape under the pointer.
int32_t KxOmWin32RedlineTool::OnContextMenu(KxOmWin32KernelViewer* viewer, uintptr_t, int32_t x, int32_t y) {
    SyncMode(viewer);
    if (!viewer) return 0;
    wxWindow* window = viewer->GetWindow();
    // The position comes in screen coordinates. Client rows already count from the top, so no flip
    // is needed before the hit test.
    const wxPoint client = window ? window->ScreenToClient(wxPoint(x, y)) : wxPoint(x, y);
    Hover(HitTestAt(*viewer, client.x, client.y));
    if (m_mode == eCloud && m_preview) {
        CommitCloud(*viewer);
        FreePoints();
        return 1;
    }
    if (m_mode == eConnectedLines && !m_points.empty()) {
        // The lines of the chain are already in the list; only the start kept for the next one is
        // dropped.
        FreePoints();
        return 1;
    }
    if (!m_hovered || !window) return 0;
    return ShowShapeMenu(viewer, client.x, client.y);
}

// Expects a hovered shape, which the caller has checked. Only tags and texts have a menu. The ids
// given to its items are the ones OnWindowMessage acts on.
int32_t KxOmWin32RedlineTool::ShowShapeMenu(KxOmWin32KernelViewer* viewer, int32_t clientX, int32_t clientY) {
    const int32_t type = m_hovered->GetType();
    if (type != KxOpRedline::eTag && type != KxOpRedline::eText) return 0;
    KxOmWin32XrcResource resource;
    if (!resource.Load()) return 0;
    std::unique_ptr<wxMenu> menu =
        resource.LoadFirstSubmenu(type == KxOpRedline::eTag ? eTagMenu : eTextMenu);
    if (!menu) return 0;
    // The application's read-only switch.
    const bool enabled = KxOpPluginRegistry::GetHostFlag() == 0;
    if (type == KxOpRedline::eText) {
        KxOmWin32SetMenuItemText(menu.get(), eMoveText, "ID_WIN32_REDLINE_TEXT_MENU_MOVE", enabled);
        KxOmWin32SetMenuItemText(menu.get(), eEditText, "ID_WIN32_REDLINE_TEXT_MENU_EDIT", enabled);
    }
    KxOmWin32SetMenuItemText(menu.get(), eDeleteShape, "ID_WIN32_REDLINE_MENU_DELETE", enabled);
    viewer->GetWindow()->PopupMenu(menu.get(), wxPoint(clientX, clientY));
    return 1;
}

// Carries out the menu commands on the hovered shape. The shape must still be in the list, as it
// may have been replaced between the opening of the menu and the command.
int32_t KxOmWin32RedlineTool::OnWindowMessage(KxOmWin32KernelViewer* viewer,
                                              const KxOmWin32Message& message) {
    SyncMode(viewer);
    if (!viewer || message.kind != KxOmWin32Message::eCommand) return 0;
    const KxOpRedlineElement* element = Element();
    if (!m_hovered || !element || IndexOf(element->redlines, m_hovered) < 0) {
        m_hovered = nullptr;
        return 0;
    }
    // The command's id is in the low 16 bits.
    switch (int32_t(message.wParam & 0xffff)) {
        case eMoveText:
            MoveText(viewer);
            return 0;
        case eEditText:
            EditText(viewer);
            return 0;
        case eDeleteShape: {
            std::vector<KxOpRedline*> shapes{m_hovered};
            DeleteShapes(*viewer, &shapes, true);
            return 1;
        }
        default:
            return 0;
    }
}

void KxOmWin32RedlineTool::MoveText(KxOmWin32KernelViewer* viewer) {
    KxOmWin32Kernel* kernel = Win32KernelOf(GetKernel());
    if (!kernel || m_hovered->GetType() != KxOpRedline::eText) return;
    auto* window = reinterpret_cast<wxWindow*>(RequestFromHost());
    // The host supplies the window to pick in, and a pick that returns false leaves the text where
    // it was.
    int32_t x = 0, y = 0;
    if (!kernel->PickViewerWindow(window, &x, &y)) return;
    KxOpRedline* shape = m_hovered;
    if (!BeginRedlineWatch()) return;
    // GetElementForEdit may delete shapes that do not fit the camera, so the text is looked for
    // again before its position is written.
    if (KxOpRedlineElement* element = GetElementForEdit(*viewer);
        element && IndexOf(element->redlines, shape) >= 0)
        static_cast<KxOpRedlineText*>(shape)->position =
            KxOpRedlineFromPixels(*viewer, x, y, element->redlines.world3d != 0);
    EndRedlineWatch();
    Redraw();
}

// Offers the present text for editing. A cancelled, empty or unchanged answer leaves the element
// alone, so no edit is recorded for it.
void KxOmWin32RedlineTool::EditText(KxOmWin32KernelViewer* viewer) {
    if (m_hovered->GetType() != KxOpRedline::eText) return;
    auto* note = static_cast<KxOpRedlineText*>(m_hovered);
    KxUString text;
    const char16_t* prompt = KxUResource::LookUp("IDS_WIN32_REDLINE_TEXT_EDIT", u"");
    if (!KxUError::CallInputHook(prompt, note->text.GetData(), &text) || !text.GetData() || !*text.GetData())
        return;
    if (KxUWcsEqual(note->text.GetData(), text.GetData())) return;
    if (!BeginRedlineWatch()) return;
    if (KxOpRedlineElement* element = GetElementForEdit(*viewer);
        element && IndexOf(element->redlines, note) >= 0)
        note->text.Assign(text.GetData());
    EndRedlineWatch();
    Redraw();
}

// Names the same three sources that RenderOverlay draws: the preview, a stroke of two points or
// more, and the list. Anything new drawn there has to be added here as well.
uint32_t KxOmWin32RedlineTool::GetOverlayNeeds(KxOpKernelToolViewer* viewer) {
    SyncMode(viewer);
    const KxOpRedlineElement* element = Element();
    const bool needed = m_preview || (m_mode == eFreehand && m_points.size() >= 2) ||
                        (element && element->redlines.GetCount() > 0);
    return needed ? kOverlayNeeded : 0;
}

// A label's size is fixed in pixels, so its bounds in the shape's space change with the view and
// are worked out before each drawing. In a window of 200 by 100, a label at the centre has p (100,
// 50); an extent from (0, 0) to (40, 10) then gives the fractions (0.5, 0.5) and (0.7, 0.6), which
// are converted back.
void KxOmWin32RedlineTool::UpdateLabelBounds(KxOpKernelViewer& viewer, KxOpRedline& shape, bool world3d) {
    KxUString label;
    KxLVec2f position;
    int32_t width = 0, height = 0;
    if (!shape.GetLabel(&label, &position) || !SizeOf(viewer, &width, &height)) return;
    const KxLVec2f uv = KxOpRedlineToNormalised(viewer, position, world3d);
    const KxLVec2f p{uv.x * width, uv.y * height};
    const KxLBox2f extent = KxOpRedlineTextExtent(viewer, label.GetData() ? label.GetData() : u"");
    const KxLVec2f a = KxOpRedlineFromNormalised(
        viewer, {(extent.min.x + p.x) / width, (extent.min.y + p.y) / height}, world3d);
    const KxLVec2f b = KxOpRedlineFromNormalised(
        viewer, {(extent.max.x + p.x) / width, (extent.max.y + p.y) / height}, world3d);
    // The corners are sorted because the conversion may turn an axis round.
    shape.SetLabelBounds(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
}

// Draws the list, then the preview, then an unfinished freehand stroke. If the element's camera
// does not match even loosely, nothing is drawn, the preview included.
void KxOmWin32RedlineTool::RenderOverlay(KxOpKernelToolViewer* viewer) {
    SyncMode(viewer);
    if (!GetKernel() || !viewer || !viewer->graphics) return;
    KxOpRedlineElement* element = Element();
    const bool freehand = m_mode == eFreehand && m_points.size() >= 2;
    if ((!element || element->redlines.GetCount() == 0) && !m_preview && !freehand) return;
    const KxNvCamera camera = CameraOf(*viewer);
    const bool sheet = KxOpRedlineIsSheet(*viewer);
    if (element && !KxOpCameraMatches(element->camera, camera, sheet, true)) return;
    const bool listWorld3d = element && element->redlines.world3d != 0;
    // Remembers the space the projection is set for. It starts with that of the first thing to be
    // drawn, which saves a switch at once.
    bool current = false;
    if (element && element->redlines.GetCount() > 0)
        current = element->redlines.GetAt(0)->world3d;
    else if (m_preview)
        current = m_preview->world3d;
    else
        current = listWorld3d;
    const bool strict = !element || KxOpCameraMatches(element->camera, camera, sheet, false);
    KxOglGraphics& graphics = *viewer->graphics;
    // The tags' label backgrounds are translucent.
    graphics.EnableBlending(true);
    KxOpRedlineBeginDraw(*viewer, current);
    // Switches the projection only when a shape's space differs from the last one. The variable is
    // captured by reference, so the freehand part below also knows which projection was left
    // behind.
    const auto draw = [&](KxOpRedline& shape) {
        if (!strict && !shape.world3d) return;
        if (shape.world3d != current) {
            current = shape.world3d;
            KxOpRedlineSetProjection(*viewer, KxOpRedlineGetOrigin(*viewer, current), 1.0);
        }
        UpdateLabelBounds(*viewer, shape, listWorld3d);
        shape.Draw(graphics, *viewer);
    };
    if (element)
        for (int32_t i = 0; i < element->redlines.GetCount(); ++i) draw(*element->redlines.GetAt(i));
    if (m_preview) draw(*m_preview);
    // The stroke exists only as points until the button is released, so one temporary line is
    // reused for each segment.
    if ((strict || listWorld3d) && m_mode == eFreehand && m_points.size() >= 2) {
        if (listWorld3d != current)
            KxOpRedlineSetProjection(*viewer, KxOpRedlineGetOrigin(*viewer, listWorld3d), 1.0);
        KxOpRedlineLine line;
        SetStyle(&line);
        line.world3d = listWorld3d;
        for (size_t i = 1; i < m_points.size(); ++i) {
            line.start = m_points[i - 1];
            line.end = m_points[i];
            line.Draw(graphics, *viewer);
        }
    }
    graphics.EnableBlending(false);
}

// Reacts to a change of the view. A strict match keeps everything; a loose one removes the plane
// shapes; with no match the whole redline element is deleted.
void KxOmWin32RedlineTool::Notify(uint32_t, int32_t) {
    KxOpKernelTool* kernel = GetKernel();
    const KxOpRedlineElement* element = Element();
    const KxNvViewPoint* viewpoint = kernel ? kernel->GetCurrentViewpoint() : nullptr;
    KxOpElementClass* record = KxOpRedlineElement::GetClass();
    if (!element || !viewpoint || !record) return;
    const KxNvCamera camera = viewpoint->GetEffectiveCamera();
    const KxOaPartition* scene = kernel->GetScene();
    // There is no viewer to ask in a notification, so the plot mode is read from the scene.
    const bool sheet = scene && scene->GetPlotMode() == kSheetPlotMode;
    const bool loose = KxOpCameraMatches(element->camera, camera, sheet, true);
    const bool strict = KxOpCameraMatches(element->camera, camera, sheet, false);
    if (loose && strict) return;
    const bool listWorld3d = element->redlines.world3d != 0;
    if (loose) {
        bool allWorld3d = true;
        for (int32_t i = 0; i < element->redlines.GetCount() && allWorld3d; ++i)
            allWorld3d = element->redlines.GetAt(i)->world3d;
        // Nothing needs to go when the shapes, the preview and the collected points are all in
        // world space.
        if ((!m_preview || m_preview->world3d) && (m_points.empty() || listWorld3d) && allWorld3d) return;
    }
    if (BeginRedlineWatch()) {
        if (loose) {
            if (auto* edit = dynamic_cast<KxOpRedlineElement*>(
                    kernel->GetElementForEdit(record->index, GetLockRegistration())))
                edit->redlines.DeleteWhere([](const KxOpRedline& shape) { return !shape.world3d; });
        } else {
            // Not one shape fits the new camera, so the element is deleted rather than emptied.
            kernel->DeleteElement(record->index, GetLockRegistration());
        }
        EndRedlineWatch();
    }
    // The hovered shape may be among those just deleted.
    m_hovered = nullptr;
    // Under a loose match a world-space preview is still right and stays, and so do points
    // collected in world space.
    if (!(loose && m_preview && m_preview->world3d)) DeletePreview();
    if (!loose || !listWorld3d) FreePoints();
    Redraw();
}

// Another writer has changed the redlines, so the hovered pointer may be stale and the unfinished
// input may belong to a list that is gone. All of it is dropped.
void KxOmWin32RedlineTool::NotifyElementClass(KxOpElementClass* elementClass, uint32_t, int32_t) {
    if (elementClass != KxOpRedlineElement::GetClass()) return;
    m_hovered = nullptr;
    DeletePreview();
    FreePoints();
    Redraw();
}

void KxOmWin32SetMenuItemText(wxMenu* menu, int32_t command, const char* key, bool enabled) {
    // The default is null so that a missing text can be told apart, in which case the label from
    // the resource stays.
    const char16_t* text = KxUResource::LookUp(key, nullptr);
    // Commands are numbered with an offset that the menu's own ids lack, so it is subtracted for
    // the search.
    wxMenuItem* item = menu ? menu->FindItem(command - kKxOmWin32MenuIdOffset) : nullptr;
    if (!text || !*text || !item) return;
    item->SetItemLabel(KxOwToWx(text));
    item->Enable(enabled);
}

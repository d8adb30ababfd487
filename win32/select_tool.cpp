/*
 * Turns left-button gestures in a viewer into selection changes, with the kernel's current tool
 * number deciding the behaviour at each event. In select mode the press picks an object, a drag
 * may carry it out through the drag source, and the release applies the click unless a plain drag
 * came first. In rectangle mode the press fixes a corner, drags move the viewer's tracker and the
 * release selects within the box. The handlers share the pending pick, the plain-drag mark and the
 * start corner, so they depend on the order press, drag, release.
 */
#include "win32/select_tool.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "kernel/global_props.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_tool_viewer.h"
#include "runtime/component.h"
#include "selection/selection.h"
#include "selection/selection_element.h"
#include "tools/rect_tracker.h"
#include "win32/data_object.h"
#include "win32/nav_wnd.h"
#include "win32/win32_kernel_viewer.h"

namespace {

KxUComponent g_win32_select_tool_component;

// The left bit is set whatever the flags, so a result equal to eMouseKeyLeft means neither Shift
// nor Control was held. OnMouseDrag relies on that test.
uint64_t MouseKeyState(uint32_t flags) {
    uint64_t keys = eMouseKeyLeft;
    if (flags & KxOpInputEnum::eShift) keys |= eMouseKeyShift;
    if (flags & KxOpInputEnum::ePointerControl) keys |= eMouseKeyControl;
    return keys;
}

// The drag source gets y counted from the bottom, height - y - 1: in a window 400 high, y = 0
// becomes 399 and y = 399 becomes 0.
int32_t ViewerHeight(KxOpKernelToolViewer* viewer) {
    int32_t width = 0, height = 0;
    viewer->GetWindowSize(&width, &height);
    return height;
}

}  // namespace

void KxOmWin32SelectTool::Init() {
    if (!KxUComponent::Init(&g_win32_select_tool_component, "KxOmWin32SelectTool")) return;
    KxOpSelectTool::Init();
}

void KxOmWin32SelectTool::Term() {
    if (!KxUComponent::Term(&g_win32_select_tool_component)) return;
    KxOpSelectTool::Term();
}

int32_t KxOmWin32SelectTool::IsInitialised() {
    return g_win32_select_tool_component.initCount;
}

KxOmWin32SelectTool::KxOmWin32SelectTool(KxOpKernelTool* kernel) : KxOpSelectTool(kernel), m_kernel(kernel) {
    pressX = -1;
    pressY = -1;
}

KxOmWin32SelectTool::~KxOmWin32SelectTool() = default;

// Without a kernel the mode is 0, which matches neither tool, so the mouse handlers do nothing.
int32_t KxOmWin32SelectTool::CurrentMode() const {
    return m_kernel ? m_kernel->GetCurrentTool() : 0;
}

// Uses the pick made at the press, not a new one at the pointer, but with the flags of the current
// event, so modifiers count as they are now.
void KxOmWin32SelectTool::ApplyPendingClick(uint32_t flags) {
    SelectPicked(m_kernel, GetPick(), false, flags, KxOpGlobalProps::GetPickResolution());
}

int32_t KxOmWin32SelectTool::OnButtonDown(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button,
                                          int32_t x, int32_t y, double) {
    if (button != eLeft || !viewer) return 0;
    switch (CurrentMode()) {
        case eSelectMode:
            if (flags & eDoubleClick) {
                // Returns before any new pick, so the zoom uses the selection as it already
                // stands.
                auto* kernel = dynamic_cast<KxOpKernelEx*>(m_kernel);
                if (kernel) kernel->ZoomToSelection(kernel->GetSelection());
                return 1;
            }
            // A drag swallows its release, so each press starts its gesture afresh.
            m_plainDragSeen = 0;
            m_pendingSelected = PickAt(viewer, x, y);
            m_pendingPath = GetPickedItem();
            if (m_pendingPath) {
                // A press that hits nothing does not arm a drag here.
                Arm(MouseKeyState(flags), x, ViewerHeight(viewer) - y - 1);
                if (auto* win32 = dynamic_cast<KxOmWin32KernelViewer*>(viewer))
                    SetDragWindow(win32->GetWindow());
            }
            return 1;
        case eRectangleMode:
            m_rectStartX = x;
            m_rectStartY = y;
            if (KxOpRectTracker* tracker = viewer->GetRectTracker())
                tracker->Begin(KxLVec2f{double(x), double(y)});
            return 1;
        default:
            return 0;
    }
}

int32_t KxOmWin32SelectTool::OnMouseDrag(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t, int32_t x,
                                         int32_t y, double) {
    if (!viewer) return 0;
    const int32_t mode = CurrentMode();
    if (mode == eSelectMode) {
        const uint64_t keys = MouseKeyState(flags);
        // With Shift or Control held the mark stays unset, and the release still applies the
        // click.
        if (keys == eMouseKeyLeft) m_plainDragSeen = 1;
        // No view of this program is driven from outside.
        m_viewerFlag = 0;
        if (ShouldStartDrag(keys, x, ViewerHeight(viewer) - y - 1)) {
            // The dragged data names just the process, so an object not yet selected must join the
            // selection before DoDrag. One already selected skips the click, which leaves the rest
            // of a multiple selection alone.
            if (m_pendingPath && !m_pendingSelected) ApplyPendingClick(flags);
            // Cleared first, so a later move cannot apply the click again.
            m_pendingPath = nullptr;
            DoDrag(0, 0);
        }
    } else if (mode == eRectangleMode) {
        if (KxOpRectTracker* tracker = viewer->GetRectTracker())
            if (tracker->IsActive()) tracker->Update(KxLVec2f{double(x), double(y)});
    }
    return 0;
}

int32_t KxOmWin32SelectTool::OnButtonUp(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button,
                                        int32_t x, int32_t y, double) {
    if (button != eLeft || !viewer) return 0;
    switch (CurrentMode()) {
        case eSelectMode:
            if (!m_plainDragSeen) ApplyPendingClick(flags);
            m_pendingPath = nullptr;
            armed = 0;
            m_plainDragSeen = 0;
            return 1;
        case eRectangleMode: {
            if (KxOpRectTracker* tracker = viewer->GetRectTracker())
                if (tracker->IsActive()) tracker->End();
            const int32_t resolution = KxOpGlobalProps::GetPickResolution();
            int32_t width = 0, height = 0;
            viewer->GetWindowSize(&width, &height);
            // The tracker has ended by now; an empty window would make the divisions below divide
            // by zero.
            if (width <= 0 || height <= 0) return 1;
            // Both corners, so either drawing direction gives one box.
            const KxLVec2f a{double(m_rectStartX) / width, double(m_rectStartY) / height};
            const KxLVec2f b{double(x) / width, double(y) / height};
            // In an 800 by 400 window, a press at (600, 100) and a release at (200, 300) give a =
            // (0.75, 0.25) and b = (0.25, 0.75), hence the box from (0.25, 0.25) to (0.75, 0.75).
            const KxLBox2f box{{std::min(a.x, b.x), std::min(a.y, b.y)},
                               {std::max(a.x, b.x), std::max(a.y, b.y)}};
            m_kernel->BeforeViewerHierarchyRebuild(viewer);
            SelectInRect(m_kernel, box, flags, resolution);
            m_kernel->AfterViewerHierarchyRebuild(viewer);
            return 1;
        }
        default:
            return 0;
    }
}

int32_t KxOmWin32SelectTool::OnKeyDown(KxOpKernelToolViewer*, uint32_t, uint32_t key, double) {
    if (key != eEscapeKey) return 0;
    {
        // The editor's lock empties the path list.
        KxOpSelectionEditor editor(m_kernel, 0);
        if (KxOpSelection* selection = editor.GetSelection()) selection->Clear();
    }
    m_pendingPath = nullptr;
    return 1;
}

int32_t KxOmWin32SelectTool::QueryInterface(KxOmWin32Interface iid, void** out) {
    // The class has two bases, so the cast is needed to store the address of the drag-source part
    // in the untyped pointer.
    if (iid == KxOmWin32Interface::eUnknown || iid == KxOmWin32Interface::eDropSource) {
        *out = static_cast<KxOmWin32DragSource*>(this);
        return eKxOmOk;
    }
    *out = nullptr;
    return eKxOmNoInterface;
}

wxDataObject* KxOmWin32SelectTool::CreateDragData(uintptr_t, intptr_t) {
    return CreateDataObject();
}

wxDataObject* KxOmWin32SelectTool::CreateDataObject() {
    const uint32_t words[2] = {uint32_t(getpid()), 0};
    uint64_t value = 0;
    static_assert(sizeof(words) == sizeof(value));
    // The id comes first in memory; on a little-endian machine process 1234 therefore gives the
    // value 1234.
    std::memcpy(&value, words, sizeof(value));
    return new KxOmWin32BuiltInDataObject(value);
}

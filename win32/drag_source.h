#pragma once
#include <cstdint>

class wxDataFormat;
class wxDataObject;
class wxWindow;

// The interfaces a drag-and-drop object of the window layer answers for.
enum class KxOmWin32Interface : int32_t { eUnknown, eDropSource, eDropTarget, eDataObject };

// Results and drop effects in the numbering the window layer's callers test.
enum : int32_t {
    eKxOmOk = 0,
    eKxOmNoInterface = int32_t(0x80004002u),
    eKxOmDragDrop = 0x00040100,
    eKxOmDragCancel = 0x00040101,
    eKxOmUseDefaultCursors = 0x00040102,
};
enum : uint32_t { eKxOmEffectNone = 0, eKxOmEffectCopy = 1, eKxOmEffectMove = 2, eKxOmEffectLink = 4 };

// The pixels the pointer must move from a press before a drag starts: the system's drag rectangle,
// 4 where the toolkit does not know it.
int32_t KxOmWin32DragThresholdX();
int32_t KxOmWin32DragThresholdY();
// True when a move to (dx, dy) from the press leaves the drag rectangle.
bool KxOmWin32LeavesDragRect(int32_t dx, int32_t dy);

// The drop source of a window that owns it: a drag-start test and the drag itself. The owner
// answers the interface queries and makes the data object; one drag starts per press.
class KxOmWin32DragSource {
public:
    virtual int32_t QueryInterface(KxOmWin32Interface iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // Escape cancels, no button held drops, otherwise the drag goes on.
    virtual int32_t QueryContinueDrag(int32_t escapePressed, uint32_t keyState);
    virtual int32_t GiveFeedback(uint32_t effect);
    virtual ~KxOmWin32DragSource();
    // The data of a drag, owned by the caller; none means no drag.
    virtual wxDataObject* CreateDragData(uintptr_t wParam, intptr_t lParam) = 0;
    // The data of the running drag, and null after it.
    virtual void RememberDragData(wxDataObject* /*data*/) {}
    virtual int32_t GetFeedbackAnswer(uint32_t /*effect*/) { return eKxOmUseDefaultCursors; }

    // Arms the source at a left-button press (MK_ key state and client point).
    void Arm(uint64_t keyState, int32_t x, int32_t y);
    // True once per press: armed and enabled, the left button held at the press and now, and the
    // point outside the drag rectangle of the press point. It disarms when it answers true.
    bool ShouldStartDrag(uint64_t keyState, int32_t x, int32_t y);
    // The drop effect of a drag of the owner's data (copy or move; a wx source offers no link),
    // none without data. The drag runs modally from the drag window.
    uint32_t DoDrag(uintptr_t wParam, intptr_t lParam);
    void SetDragWindow(wxWindow* window) { m_dragWindow = window; }

    uint8_t enabled = 0;
    uint8_t armed = 0;
    uint64_t pressKeyState = 0;
    int32_t pressX = 0;
    int32_t pressY = 0;

private:
    wxWindow* m_dragWindow = nullptr;
};

// The drop target of a window that owns it, as far as the formats it accepts: the owner lists
// them, the target collects them once. A target with none is never registered for drops.
class KxOmWin32DropTarget {
public:
    virtual int32_t QueryInterface(KxOmWin32Interface iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual ~KxOmWin32DropTarget();
    virtual const wxDataFormat* GetFormat(int32_t index) = 0;
    virtual int32_t GetFormatCount() = 0;

    // The accepted formats, asked of the owner on the first call; null entries are left out.
    int32_t CollectFormats();
    const wxDataFormat* GetCollectedFormat(int32_t index) const;

private:
    static constexpr int32_t kMaxFormats = 8;
    const wxDataFormat* m_formats[kMaxFormats] = {};
    int32_t m_formatCount = -1;
};

#pragma once
#include <cstdint>

#include <cstddef>

class wxDataFormat;
class wxDataObject;
class wxDropTarget;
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

// What only the toolkit's drag context of a target's current drag tells (valid inside the target's
// handlers): the effects its source allows, and whether the source offers a format.
uint32_t KxOmWin32DragAllowedEffects(const wxDropTarget& target);
bool KxOmWin32DragOffers(const wxDropTarget& target, const wxDataFormat& format);

// The drop effect a target answers for the Windows key state (MK_SHIFT 4, MK_CONTROL 8) and the
// effects the source allows: Ctrl+Shift links, Ctrl copies, otherwise move, then copy, then link, as
// far as each is allowed; none when nothing is.
uint32_t KxOmWin32ChooseEffect(uint64_t keyState, uint32_t allowed);

// The drop target of a window that owns it: it matches the formats the source offers against the
// owner's, in the owner's order, chooses the effect from the keys, and hands the dropped bytes to the
// owner. The owner lists its formats, answers the interface queries and takes the drops; Register
// sets the target on the owner's window, and the target leaves it when it goes. The toolkit gives a
// drag's bytes only at the drop: with inspect data set, AcceptData sees them there, before OnDrop,
// and its false makes the drop none.
class KxOmWin32DropTarget {
public:
    virtual int32_t QueryInterface(KxOmWin32Interface iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual ~KxOmWin32DropTarget();
    virtual const wxDataFormat* GetFormat(int32_t index) = 0;
    virtual int32_t GetFormatCount() = 0;
    // The effect of a drag of that format at the point (client pixels) with the key state; *effect
    // holds the allowed effects on entry. The answer is the drop's context, handed to OnDrop.
    virtual void* ChooseEffect(const wxDataFormat& format, uint64_t keyState, int32_t x, int32_t y,
                               uint32_t* effect);
    // The dropped bytes of the chosen format, with their size; the answer is the drop's result.
    virtual int32_t OnDrop(const wxDataFormat& /*format*/, void* /*context*/, const void* /*bytes*/,
                           size_t /*size*/, uint32_t /*effect*/) {
        return eKxOmOk;
    }
    virtual bool AcceptData(const wxDataFormat& /*format*/, const void* /*bytes*/, size_t /*size*/) {
        return true;
    }

    // The accepted formats, asked of the owner on the first call; null entries are left out.
    int32_t CollectFormats();
    const wxDataFormat* GetCollectedFormat(int32_t index) const;
    int32_t GetCollectedCount() const { return m_formatCount < 0 ? 0 : m_formatCount; }

    // Sets the target on the window (replacing the window's own); a target with no formats is not
    // set. The window may go first: the target then has none.
    void Register(wxWindow* window);
    wxWindow* GetRegisteredWindow() const;

    // The common step of entering and moving: the first of the owner's formats the source offers
    // (offered(format) true), the effect chosen for it from *effect (the allowed effects on entry),
    // and the chosen index; none leaves the effect none and no index.
    void Evaluate(bool (*offered)(const void* source, const wxDataFormat& format), const void* source,
                  uint64_t keyState, int32_t x, int32_t y, uint32_t* effect, void** context);
    int32_t GetChosenIndex() const { return m_chosen; }
    bool IsEntering() const { return m_entering != 0; }

    uint8_t inspectData = 0;

private:
    class Site;
    friend class Site;
    static constexpr int32_t kMaxFormats = 8;
    void Leave();

    Site* m_site = nullptr;
    void* m_context = nullptr;
    const wxDataFormat* m_formats[kMaxFormats] = {};
    int32_t m_formatCount = -1;
    int32_t m_chosen = -1;
    uint8_t m_entering = 0;
};

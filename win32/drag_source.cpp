/*
 * Runs drags in both directions on top of wx. On the source side, Arm records a press,
 * ShouldStartDrag tests later moves against it, and DoDrag runs the drag modally. On the target
 * side, Register puts a Site on the window, and its callbacks go through Evaluate, which picks one
 * of the owner's formats. That choice, m_chosen, also steers which format DropData announces, and
 * so which bytes wx fetches for OnData. Site and target point at each other, and whichever is
 * destroyed first clears the other's pointer.
 */
#include "win32/drag_source.h"

#include <wx/dnd.h>
#include <wx/settings.h>

#include <cstdlib>
#include <vector>

#include "win32/data_object.h"
#include "win32/drag_drop_data.h"
#include "win32/nav_wnd.h"

namespace {

// wx answers -1 for a metric the platform does not supply; used as it is, it would make every
// distance count as a drag.
int32_t Threshold(wxSystemMetric metric) {
    const int value = wxSystemSettings::GetMetric(metric);
    return value < 0 ? 4 : int32_t(value);
}

// Hands wx's feedback question to the source's feedback slot; wx draws its own cursors when the
// answer is the default one.
class FeedbackDropSource : public wxDropSource {
public:
    FeedbackDropSource(wxDataObject& data, wxWindow* window, KxOmWin32DragSource* source)
        : wxDropSource(data, window), m_source(source) {}
    bool GiveFeedback(wxDragResult effect) override {
        const uint32_t bits = effect == wxDragCopy   ? eKxOmEffectCopy
                              : effect == wxDragMove ? eKxOmEffectMove
                              : effect == wxDragLink ? eKxOmEffectLink
                                                     : eKxOmEffectNone;
        // Any answer other than the default, eKxOmOk included, tells wx that the source has set
        // the cursor itself.
        return m_source->GiveFeedback(bits) != eKxOmUseDefaultCursors;
    }

private:
    KxOmWin32DragSource* m_source;
};

// A wxDragResult names a single effect, so with several bits set move wins over copy and copy over
// link: 3 (copy and move) gives wxDragMove.
wxDragResult ResultOf(uint32_t effect) {
    if (effect & eKxOmEffectMove) return wxDragMove;
    if (effect & eKxOmEffectCopy) return wxDragCopy;
    if (effect & eKxOmEffectLink) return wxDragLink;
    return wxDragNone;
}

uint32_t EffectOf(wxDragResult result) {
    switch (result) {
        case wxDragCopy:
            return eKxOmEffectCopy;
        case wxDragMove:
            return eKxOmEffectMove;
        case wxDragLink:
            return eKxOmEffectLink;
        // A cancelled or failed drag also ends here, so DoDrag's caller sees it as a drag without
        // effect.
        default:
            return eKxOmEffectNone;
    }
}

}  // namespace

int32_t KxOmWin32DragThresholdX() {
    return Threshold(wxSYS_DRAG_X);
}

int32_t KxOmWin32DragThresholdY() {
    return Threshold(wxSYS_DRAG_Y);
}

bool KxOmWin32LeavesDragRect(int32_t dx, int32_t dy) {
    // One axis is enough, and the threshold itself is already outside: with 4 on both axes (4, 0)
    // leaves the rectangle and (3, 3) does not.
    return std::abs(dx) >= KxOmWin32DragThresholdX() || std::abs(dy) >= KxOmWin32DragThresholdY();
}

int32_t KxOmWin32DragSource::QueryContinueDrag(int32_t escapePressed, uint32_t keyState) {
    // Escape is tested first, so it cancels even when the same call reports the buttons up.
    if (escapePressed) return eKxOmDragCancel;
    if (!(keyState & (eMouseKeyLeft | eMouseKeyRight))) return eKxOmDragDrop;
    return eKxOmOk;
}

int32_t KxOmWin32DragSource::GiveFeedback(uint32_t effect) {
    return GetFeedbackAnswer(effect);
}

KxOmWin32DragSource::~KxOmWin32DragSource() = default;

void KxOmWin32DragSource::Arm(uint64_t keyState, int32_t x, int32_t y) {
    armed = 1;
    pressKeyState = keyState;
    pressX = x;
    pressY = y;
}

// A false answer leaves the source armed, so later moves are tested against the same press. With
// thresholds of 4 and a press at (100, 100), a move to (103, 103) answers false, (104, 100)
// answers true, and the move after that is false until Arm is called again.
bool KxOmWin32DragSource::ShouldStartDrag(uint64_t keyState, int32_t x, int32_t y) {
    if (!enabled || !armed) return false;
    if (!(keyState & eMouseKeyLeft) || !(pressKeyState & eMouseKeyLeft)) return false;
    if (!KxOmWin32LeavesDragRect(x - pressX, y - pressY)) return false;
    armed = 0;
    return true;
}

uint32_t KxOmWin32DragSource::DoDrag(uintptr_t wParam, intptr_t lParam) {
    wxDataObject* data = CreateDragData(wParam, lParam);
    if (!data) return eKxOmEffectNone;
    RememberDragData(data);
    uint32_t effect = eKxOmEffectNone;
    {
        // The drop source refers to the data object, so this block ends its life before the data
        // is deleted.
        FeedbackDropSource source(*data, m_dragWindow, this);
        effect = EffectOf(source.DoDragDrop(wxDrag_AllowMove));
    }
    // The owner has to let go of its pointer before the object behind it is deleted.
    RememberDragData(nullptr);
    delete data;
    return effect;
}

// A key rule whose effect is not allowed falls through to the next: Ctrl+Shift with copy and move
// allowed (3) gives copy, and Ctrl with only move allowed (2) gives move.
uint32_t KxOmWin32ChooseEffect(uint64_t keyState, uint32_t allowed) {
    const bool control = keyState & eMouseKeyControl, shift = keyState & eMouseKeyShift;
    if (control && shift && (allowed & eKxOmEffectLink)) return eKxOmEffectLink;
    if (control && (allowed & eKxOmEffectCopy)) return eKxOmEffectCopy;
    if (allowed & eKxOmEffectMove) return eKxOmEffectMove;
    if (allowed & eKxOmEffectCopy) return eKxOmEffectCopy;
    if (allowed & eKxOmEffectLink) return eKxOmEffectLink;
    return eKxOmEffectNone;
}

namespace {

// What a drop brings: the bytes of one of the owner's formats. While a format is chosen it answers
// for that one alone, so that the toolkit asks the source for it and not for the source's first.
class DropData : public wxDataObject {
public:
    explicit DropData(const KxOmWin32DropTarget* target) : m_target(target) {}
    wxDataFormat GetPreferredFormat(Direction) const override {
        const wxDataFormat* format = Format(0);
        return format ? *format : wxDataFormat();
    }
    size_t GetFormatCount(Direction) const override {
        return m_target->GetChosenIndex() >= 0 ? 1 : size_t(m_target->GetCollectedCount());
    }
    void GetAllFormats(wxDataFormat* formats, Direction direction) const override {
        const size_t count = GetFormatCount(direction);
        for (size_t i = 0; i < count; ++i)
            if (const wxDataFormat* format = Format(int32_t(i))) formats[i] = *format;
    }
    // This object only receives data, so the two calls that would read from it have nothing to
    // give.
    size_t GetDataSize(const wxDataFormat&) const override { return 0; }
    bool GetDataHere(const wxDataFormat&, void*) const override { return false; }
    bool SetData(const wxDataFormat& format, size_t length, const void* buffer) override {
        received = format;
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        // A null buffer counts as empty whatever length says.
        data.assign(bytes, bytes + (bytes ? length : 0));
        return true;
    }

    wxDataFormat received;
    std::vector<uint8_t> data;

private:
    // While a format is chosen, the index is ignored; this must agree with GetFormatCount, which
    // then answers 1.
    const wxDataFormat* Format(int32_t i) const {
        const int32_t chosen = m_target->GetChosenIndex();
        return m_target->GetCollectedFormat(chosen >= 0 ? chosen : i);
    }
    const KxOmWin32DropTarget* m_target;
};

// The pointer must have been converted to wxDropTarget before it became void, since the cast back
// cannot adjust it; Site::Evaluate does so.
bool Offered(const void* site, const wxDataFormat& format) {
    return KxOmWin32DragOffers(*static_cast<const wxDropTarget*>(site), format);
}

uint64_t HeldKeys() {
    return KxOmMouseKeyState(wxGetMouseState());
}

}  // namespace

// The toolkit's target on the owner's window; the window owns and deletes it.
class KxOmWin32DropTarget::Site : public wxDropTarget {
public:
    Site(KxOmWin32DropTarget* owner, wxWindow* window)
        : wxDropTarget(new DropData(owner)), owner(owner), window(window) {}
    ~Site() override {
        // The window went first: the owner forgets the Site and can be registered again. The owner
        // is null when the target's own destructor caused the deletion.
        if (owner) owner->m_site = nullptr;
    }
    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult) override {
        // Set before Evaluate, so that an owner's ChooseEffect can tell entering from moving
        // through IsEntering.
        owner->m_entering = 1;
        return Evaluate(x, y);
    }
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult) override {
        owner->m_entering = 0;
        return Evaluate(x, y);
    }
    void OnLeave() override { owner->Leave(); }
    // The drop is taken when a format is chosen at its point; its bytes come to OnData.
    bool OnDrop(wxCoord x, wxCoord y) override {
        owner->m_entering = 0;
        owner->Leave();
        Evaluate(x, y);
        // Effect and context are kept apart from the running state, because OnData calls Leave,
        // which clears the context, before the owner gets the drop.
        m_dropEffect = m_effect;
        m_dropContext = owner->m_context;
        return owner->m_chosen >= 0 && m_dropEffect != eKxOmEffectNone;
    }
    wxDragResult OnData(wxCoord, wxCoord, wxDragResult) override {
        // Fetched before Leave resets the chosen index; the pointer itself stays usable
        // afterwards.
        const wxDataFormat* format = owner->GetCollectedFormat(owner->m_chosen);
        auto* data = static_cast<DropData*>(GetDataObject());
        data->data.clear();
        // GetData makes wx call DropData::SetData, which records the format that arrived; bytes of
        // a format other than the chosen one are not taken.
        const bool got = format && GetData() && data->received == *format;
        owner->Leave();
        if (!got) return wxDragNone;
        // Bytes of the built-in format come from any client: only exactly its 8 bytes are a drop.
        const wxDataFormat* builtIn = KxOmWin32DragDropData::GetFormat();
        if (builtIn && *format == *builtIn &&
            !KxOmWin32BuiltInDataObject().SetData(data->data.size(), data->data.data()))
            return wxDragNone;
        if (owner->inspectData && !owner->AcceptData(*format, data->data.data(), data->data.size()))
            return wxDragNone;
        owner->OnDrop(*format, m_dropContext, data->data.data(), data->data.size(), m_dropEffect);
        return ResultOf(m_dropEffect);
    }

    KxOmWin32DropTarget* owner;
    wxWindow* window;

private:
    wxDragResult Evaluate(wxCoord x, wxCoord y) {
        // m_effect carries the allowed effects into the owner's Evaluate and the single chosen
        // effect out of it.
        m_effect = KxOmWin32DragAllowedEffects(*this);
        owner->Evaluate(&Offered, static_cast<const wxDropTarget*>(this), HeldKeys(), x, y, &m_effect,
                        &owner->m_context);
        return ResultOf(m_effect);
    }
    uint32_t m_effect = eKxOmEffectNone;
    uint32_t m_dropEffect = eKxOmEffectNone;
    void* m_dropContext = nullptr;
};

KxOmWin32DropTarget::~KxOmWin32DropTarget() {
    if (!m_site) return;
    // SetDropTarget deletes the Site, so its owner pointer is cleared first to keep its destructor
    // from writing into this object, and the window is read while the Site still exists.
    m_site->owner = nullptr;
    wxWindow* window = m_site->window;
    m_site = nullptr;
    window->SetDropTarget(nullptr);
}

void* KxOmWin32DropTarget::ChooseEffect(const wxDataFormat&, uint64_t keyState, int32_t, int32_t,
                                        uint32_t* effect) {
    *effect = KxOmWin32ChooseEffect(keyState, *effect);
    return nullptr;
}

int32_t KxOmWin32DropTarget::CollectFormats() {
    // -1 means not asked yet, so an owner that lists no formats is not asked again either.
    // Collected indexes can differ from the owner's: with three formats of which the second is
    // null, the third gets index 1. At most kMaxFormats pointers are kept, not copies, so the
    // formats must outlive their use here.
    if (m_formatCount >= 0) return m_formatCount;
    m_formatCount = 0;
    const int32_t count = GetFormatCount();
    for (int32_t i = 0; i < count && m_formatCount < kMaxFormats; ++i)
        if (const wxDataFormat* format = GetFormat(i)) m_formats[m_formatCount++] = format;
    return m_formatCount;
}

const wxDataFormat* KxOmWin32DropTarget::GetCollectedFormat(int32_t index) const {
    // Callers may pass m_chosen unchecked: -1 gives null, as does every index before the formats
    // are collected.
    return index >= 0 && index < m_formatCount ? m_formats[index] : nullptr;
}

void KxOmWin32DropTarget::Register(wxWindow* window) {
    // A target that already sits on a window ignores further calls.
    if (!window || m_site || CollectFormats() == 0) return;
    m_site = new Site(this, window);
    window->SetDropTarget(m_site);
}

wxWindow* KxOmWin32DropTarget::GetRegisteredWindow() const {
    return m_site ? m_site->window : nullptr;
}

void KxOmWin32DropTarget::Evaluate(bool (*offered)(const void*, const wxDataFormat&), const void* source,
                                   uint64_t keyState, int32_t x, int32_t y, uint32_t* effect,
                                   void** context) {
    *context = nullptr;
    m_chosen = -1;
    const int32_t count = CollectFormats();
    int32_t found = -1;
    // The owner's order decides: if it lists a then b and the source offers b then a, index 0 (a)
    // is found.
    for (int32_t i = 0; i < count && found < 0; ++i)
        if (offered(source, *m_formats[i])) found = i;
    if (found < 0) {
        *effect = eKxOmEffectNone;
        return;
    }
    *context = ChooseEffect(*m_formats[found], keyState, x, y, effect);
    // An owner can refuse by setting the effect to none; no later format is tried then, and OnDrop
    // turns the drop down.
    if (*effect != eKxOmEffectNone) m_chosen = found;
}

// Forgets the current drag only; the collected formats and the registration stay for the next one.
void KxOmWin32DropTarget::Leave() {
    m_entering = 0;
    m_context = nullptr;
    m_chosen = -1;
}

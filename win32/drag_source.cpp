#include "win32/drag_source.h"

#include <wx/dnd.h>
#include <wx/settings.h>

#include <cstdlib>

#include "win32/nav_wnd.h"

namespace {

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
        return m_source->GiveFeedback(bits) != eKxOmUseDefaultCursors;
    }

private:
    KxOmWin32DragSource* m_source;
};

uint32_t EffectOf(wxDragResult result) {
    switch (result) {
        case wxDragCopy:
            return eKxOmEffectCopy;
        case wxDragMove:
            return eKxOmEffectMove;
        case wxDragLink:
            return eKxOmEffectLink;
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
    return std::abs(dx) >= KxOmWin32DragThresholdX() || std::abs(dy) >= KxOmWin32DragThresholdY();
}

int32_t KxOmWin32DragSource::QueryContinueDrag(int32_t escapePressed, uint32_t keyState) {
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
        FeedbackDropSource source(*data, m_dragWindow, this);
        effect = EffectOf(source.DoDragDrop(wxDrag_AllowMove));
    }
    RememberDragData(nullptr);
    delete data;
    return effect;
}

KxOmWin32DropTarget::~KxOmWin32DropTarget() = default;

int32_t KxOmWin32DropTarget::CollectFormats() {
    if (m_formatCount >= 0) return m_formatCount;
    m_formatCount = 0;
    const int32_t count = GetFormatCount();
    for (int32_t i = 0; i < count && m_formatCount < kMaxFormats; ++i)
        if (const wxDataFormat* format = GetFormat(i)) m_formats[m_formatCount++] = format;
    return m_formatCount;
}

const wxDataFormat* KxOmWin32DropTarget::GetCollectedFormat(int32_t index) const {
    return index >= 0 && index < m_formatCount ? m_formats[index] : nullptr;
}

// The input handler interface and the handler vectors with their dispatch rule.
#include "kernel/input_handler.h"

#include "runtime/component.h"
#include "runtime/error.h"

namespace {

// Init, Term and IsInitialised all work on this one record, so the count covers the whole library
// and not a single handler.
KxUComponent g_input_handler_component;

// The base AcceptsMode refuses this one view mode, so a handler that doesn't override the test
// gets no mode-filtered event in it.
constexpr int32_t kRefusedMode = 5;

// The position in the table is the cursor id, so the order must follow the Cursor enum: id 2 reads
// the walk entry and id 11 reads "default". The size is fixed by kCursorCount; a row left out
// would shift the later names and leave a null at the end without a compile error.
const char* const kCursorNames[KxOpInputEnum::kCursorCount] = {
    nullptr,
    nullptr,
    "Core_eCURSOR_WALK",
    "Core_eCURSOR_FLY",
    "Core_eCURSOR_ORBIT",
    "Core_eCURSOR_SWIVEL",
    "Core_eCURSOR_EXAMINE",
    "Core_eCURSOR_PAN",
    "Core_eCURSOR_ZOOM",
    "Core_eCURSOR_TURNTABLE",
    "Core_eCURSOR_FOCUS",
    "default",
    "Core_eCURSOR_ZOOM_BOX",
    "Core_eCURSOR_MEASURE",
    "Core_eCURSOR_HYPERHAND",
    "Core_eCURSOR_PAN_WORLD",
    "Core_eCURSOR_ROLL",
    "Core_eCURSOR_STOP",
    "Core_eCURSOR_MEASURE_EDGE",
    "Core_eCURSOR_MEASURE_VERTEX",
    "Core_eCURSOR_REDLINE",
    "Core_eCURSOR_ERASE",
    "Core_eCURSOR_MINI_WHEEL",
    "Core_eCURSOR_MARKUP_SELECTION",
    "Core_eCURSOR_MARKUP_SNAPPING",
    "Core_eCURSOR_MARKUP_ERASER",
    "Core_eCURSOR_MARKUP_QUICK_PICK",
    "Core_eCURSOR_MARKUP_BUCKET",
    "Core_eCURSOR_MARKUP_AUTO_POLY",
    "Core_eCURSOR_ZONE_DRAG_LINE",
};

}  // namespace

const char* KxOpInputEnum::GetCursorName(int32_t id) {
    // The range test comes first because ids arrive as plain integers: -1 and 30 answer null
    // without reading the table, while 0 and 1 reach its two null entries.
    return id >= 0 && id < kCursorCount ? kCursorNames[id] : nullptr;
}

// Error reporting is brought up only when KxUComponent::Init answers true; the count in the record
// goes up with each call, so each Init needs its own Term.
void KxOpInputHandler::Init() {
    if (!KxUComponent::Init(&g_input_handler_component, "KxOpInputHandler")) return;
    KxUError::Init();
}

// Mirrors Init: error reporting goes down only when KxUComponent::Term answers true.
void KxOpInputHandler::Term() {
    if (!KxUComponent::Term(&g_input_handler_component)) return;
    KxUError::Term();
}

// Answers the count itself and not just 0 or 1: two calls of Init without a Term give 2.
int32_t KxOpInputHandler::IsInitialised() {
    return g_input_handler_component.initCount;
}

// First asks this before each mode-filtered event. AnyBusy and BroadcastNotice don't ask it, so a
// handler can still hear from them in a mode it refuses.
bool KxOpInputHandler::AcceptsMode(int32_t viewMode) {
    return viewMode != kRefusedMode;
}

bool KxOpInputHandler::IsBusy(KxOpKernelToolViewer*) {
    return false;
}

// The base event operations, from here to OnMouseWheel, answer 0 for "not consumed", so the walk
// goes on to the next handler. A derived handler overrides just the events it wants.
int32_t KxOpInputHandler::OnMouseMove(KxOpKernelToolViewer*, uint32_t, int32_t, int32_t, double) {
    return 0;
}

int32_t KxOpInputHandler::OnButtonDown(KxOpKernelToolViewer*, uint32_t, uint32_t, int32_t, int32_t, double) {
    return 0;
}

int32_t KxOpInputHandler::OnMouseDrag(KxOpKernelToolViewer*, uint32_t, uint32_t, int32_t, int32_t, double) {
    return 0;
}

int32_t KxOpInputHandler::OnButtonUp(KxOpKernelToolViewer*, uint32_t, uint32_t, int32_t, int32_t, double) {
    return 0;
}

int32_t KxOpInputHandler::OnMouseLeave(KxOpKernelToolViewer*, double) {
    return 0;
}

int32_t KxOpInputHandler::OnKeyDown(KxOpKernelToolViewer*, uint32_t, uint32_t, double) {
    return 0;
}

int32_t KxOpInputHandler::OnKeyModifiers(KxOpKernelToolViewer*, uint32_t, double) {
    return 0;
}

int32_t KxOpInputHandler::OnKeyUp(KxOpKernelToolViewer*, uint32_t, uint32_t, double) {
    return 0;
}

int32_t KxOpInputHandler::OnModifierDown(KxOpKernelToolViewer*, uint32_t, double) {
    return 0;
}

int32_t KxOpInputHandler::OnModifierUp(KxOpKernelToolViewer*, uint32_t, double) {
    return 0;
}

int32_t KxOpInputHandler::OnMouseWheel(KxOpKernelToolViewer*, uint32_t, int32_t, int32_t, int32_t, double,
                                       double) {
    return 0;
}

// eCursorNone is 0, which the walk takes as no answer. A handler that wants to stop the search
// without naming a cursor has to answer eCursorKeep.
int32_t KxOpInputHandler::GetCursor(KxOpKernelToolViewer*, uint32_t) {
    return eCursorNone;
}

// Zero means no answer here too, so a handler can't report a real value of 0: the walk would pass
// it over and ask the next one.
int32_t KxOpInputHandler::QueryValue(KxOpKernelToolViewer*, int32_t) {
    return 0;
}

int32_t KxOpInputHandler::QueryValue3(KxOpKernelToolViewer*, int32_t, int32_t, int32_t) {
    return 0;
}

// Leaves the text untouched, since null already tells FindTooltip to go on.
void* KxOpInputHandler::GetTooltip(KxOpKernelToolViewer*, int32_t, int32_t, KxUString*) {
    return nullptr;
}

bool KxOpInputHandler::OnNotice(void*, void*, void*, void*, void*) {
    return false;
}

// One dispatch level: removals wait for the outermost level, which then closes the gaps.
class KxOpInputHandlerVector::Walk {
public:
    // Counting up on entry makes Remove empty slots instead of erasing them for as long as any
    // walk is on the stack.
    explicit Walk(KxOpInputHandlerVector* vector) : m_vector(vector) { ++vector->m_depth; }
    ~Walk() {
        // The count goes down on every exit, including the early return of an answer. With two
        // nested walks the inner one takes it from 2 to 1 and leaves the gaps alone, because the
        // outer one still holds an index into the vector.
        if (--m_vector->m_depth == 0 && m_vector->m_hasGaps) m_vector->CloseGaps();
    }
    // A copy would count down a second time for one count up, and gaps could then close under a
    // running walk.
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

private:
    KxOpInputHandlerVector* m_vector;
};

// The single walk behind the dispatches, the tooltip search, the busy test and the notices; they
// differ only in what ask does and whether the mode counts. Result must have an empty value that
// tests false, as 0, false and null do.
template <typename Result, typename Ask>
Result KxOpInputHandlerVector::First(int32_t viewMode, bool anyMode, Ask ask) {
    Walk walk(this);
    // The length is read at every step: handlers added during the walk are offered the event too,
    // and a removed one leaves a null slot until the walk is over.
    for (int32_t i = 0; i < GetLength(); ++i) {
        // The slot is read afresh by index, because a handler may add to or remove from the vector
        // during its call. The pointer isn't used again after ask returns, so a handler may remove
        // and delete itself inside its own event.
        KxOpInputHandler* handler = (*this)[i];
        // The null test has to come first: a slot emptied during the walk has no object left to
        // ask for its mode.
        if (!handler || (!anyMode && !handler->AcceptsMode(viewMode))) continue;
        if (Result answer = ask(handler)) return answer;
    }
    // Nobody answered, or the vector is empty: 0, false or null, according to Result.
    return Result();
}

// Packs the live handlers to the front in their old order: a, null, null, d becomes a, d with kept
// at 2, and Resize drops the tail. The write position never passes the read position, so no
// handler is overwritten before it has been moved.
void KxOpInputHandlerVector::CloseGaps() {
    int32_t kept = 0;
    for (int32_t i = 0; i < GetLength(); ++i)
        if (KxOpInputHandler* handler = (*this)[i]) (*this)[kept++] = handler;
    Resize(kept);
    m_hasGaps = false;
}

void KxOpInputHandlerVector::Remove(KxOpInputHandler* handler) {
    // A null argument is turned away before the search, as during a walk it could match a slot
    // that an earlier removal emptied.
    const int32_t at = handler ? IndexOf(handler) : -1;
    if (at < 0) return;
    // With no walk running there is no index to upset, so the slot can go at once.
    if (m_depth == 0) {
        EraseAt(at);
        return;
    }
    (*this)[at] = nullptr;
    // Erasing here would shift the later handlers down: removing b from a, b, c while the walk
    // stands at 1 would put c at 1, and the step to 2 would miss it. The flag makes the outermost
    // walk close the gap.
    m_hasGaps = true;
}

int32_t KxOpInputHandlerVector::DispatchMouseMove(KxOpKernelToolViewer* viewer, int32_t viewMode,
                                                  uint32_t flags, int32_t x, int32_t y, double time) {
    return First<int32_t>(viewMode, false, [&](KxOpInputHandler* h) {
        // Any non-zero answer is folded to 1, so callers see just 1 or 0 whatever number the
        // handler chose. The other event dispatches do the same.
        return h->OnMouseMove(viewer, flags, x, y, time) ? 1 : 0;
    });
}

int32_t KxOpInputHandlerVector::DispatchButtonDown(KxOpKernelToolViewer* viewer, int32_t viewMode,
                                                   uint32_t flags, uint32_t button, int32_t x, int32_t y,
                                                   double time) {
    return First<int32_t>(viewMode, false, [&](KxOpInputHandler* h) {
        return h->OnButtonDown(viewer, flags, button, x, y, time) ? 1 : 0;
    });
}

int32_t KxOpInputHandlerVector::DispatchMouseDrag(KxOpKernelToolViewer* viewer, int32_t viewMode,
                                                  uint32_t flags, uint32_t button, int32_t x, int32_t y,
                                                  double time) {
    return First<int32_t>(viewMode, false, [&](KxOpInputHandler* h) {
        return h->OnMouseDrag(viewer, flags, button, x, y, time) ? 1 : 0;
    });
}

int32_t KxOpInputHandlerVector::DispatchButtonUp(KxOpKernelToolViewer* viewer, int32_t viewMode,
                                                 uint32_t flags, uint32_t button, int32_t x, int32_t y,
                                                 double time) {
    return First<int32_t>(viewMode, false, [&](KxOpInputHandler* h) {
        return h->OnButtonUp(viewer, flags, button, x, y, time) ? 1 : 0;
    });
}

int32_t KxOpInputHandlerVector::DispatchMouseLeave(KxOpKernelToolViewer* viewer, int32_t viewMode,
                                                   double time) {
    return First<int32_t>(viewMode, false,
                          [&](KxOpInputHandler* h) { return h->OnMouseLeave(viewer, time) ? 1 : 0; });
}

int32_t KxOpInputHandlerVector::DispatchKeyDown(KxOpKernelToolViewer* viewer, int32_t viewMode,
                                                uint32_t flags, uint32_t key, double time) {
    return First<int32_t>(
        viewMode, false, [&](KxOpInputHandler* h) { return h->OnKeyDown(viewer, flags, key, time) ? 1 : 0; });
}

int32_t KxOpInputHandlerVector::DispatchKeyModifiers(KxOpKernelToolViewer* viewer, int32_t viewMode,
                                                     uint32_t flags, double time) {
    return First<int32_t>(
        viewMode, false, [&](KxOpInputHandler* h) { return h->OnKeyModifiers(viewer, flags, time) ? 1 : 0; });
}

int32_t KxOpInputHandlerVector::DispatchKeyUp(KxOpKernelToolViewer* viewer, int32_t viewMode, uint32_t flags,
                                              uint32_t key, double time) {
    return First<int32_t>(viewMode, false,
                          [&](KxOpInputHandler* h) { return h->OnKeyUp(viewer, flags, key, time) ? 1 : 0; });
}

// This one and DispatchModifierUp are virtual, so a derived vector can put its own rule in place
// of the walk. They pass the single modifier that changed, where the key dispatches pass flags.
int32_t KxOpInputHandlerVector::DispatchModifierDown(KxOpKernelToolViewer* viewer, int32_t viewMode,
                                                     uint32_t modifier, double time) {
    return First<int32_t>(viewMode, false, [&](KxOpInputHandler* h) {
        return h->OnModifierDown(viewer, modifier, time) ? 1 : 0;
    });
}

int32_t KxOpInputHandlerVector::DispatchModifierUp(KxOpKernelToolViewer* viewer, int32_t viewMode,
                                                   uint32_t modifier, double time) {
    return First<int32_t>(viewMode, false, [&](KxOpInputHandler* h) {
        return h->OnModifierUp(viewer, modifier, time) ? 1 : 0;
    });
}

int32_t KxOpInputHandlerVector::DispatchMouseWheel(KxOpKernelToolViewer* viewer, int32_t viewMode,
                                                   uint32_t flags, int32_t x, int32_t y, int32_t wheel,
                                                   double delta, double time) {
    return First<int32_t>(viewMode, false, [&](KxOpInputHandler* h) {
        // The delta goes before the time; both are doubles, so swapping them would still compile.
        return h->OnMouseWheel(viewer, flags, x, y, wheel, delta, time) ? 1 : 0;
    });
}

int32_t KxOpInputHandlerVector::DispatchCursor(KxOpKernelToolViewer* viewer, int32_t viewMode,
                                               uint32_t flags) {
    // The answer is passed on unfolded because the caller needs the id itself. eCursorKeep is 1,
    // so it ends the walk like a real cursor does.
    return First<int32_t>(viewMode, false, [&](KxOpInputHandler* h) { return h->GetCursor(viewer, flags); });
}

int32_t KxOpInputHandlerVector::DispatchQueryValue(KxOpKernelToolViewer* viewer, int32_t viewMode,
                                                   int32_t value) {
    return First<int32_t>(viewMode, false, [&](KxOpInputHandler* h) { return h->QueryValue(viewer, value); });
}

int32_t KxOpInputHandlerVector::DispatchQueryValue3(KxOpKernelToolViewer* viewer, int32_t viewMode, int32_t a,
                                                    int32_t b, int32_t c) {
    return First<int32_t>(viewMode, false,
                          [&](KxOpInputHandler* h) { return h->QueryValue3(viewer, a, b, c); });
}

void* KxOpInputHandlerVector::FindTooltip(KxOpKernelToolViewer* viewer, int32_t viewMode, int32_t x,
                                          int32_t y, KxUString* out, KxOpInputHandler** handler) {
    return First<void*>(viewMode, false, [&](KxOpInputHandler* h) {
        void* item = h->GetTooltip(viewer, x, y, out);
        // Written only when an item was found; after a null result the caller's variable still
        // holds what it had before.
        if (item && handler) *handler = h;
        return item;
    });
}

bool KxOpInputHandlerVector::AnyBusy(KxOpKernelToolViewer* viewer) {
    // The mode 0 is a placeholder, as anyMode keeps it from being looked at. The walk stops at the
    // first busy handler.
    return First<bool>(0, true, [&](KxOpInputHandler* h) { return h->IsBusy(viewer); });
}

bool KxOpInputHandlerVector::BroadcastNotice(void* a, void* b, void* c, void* d, void* e) {
    bool any = false;
    First<bool>(0, true, [&](KxOpInputHandler* h) {
        // The call stands left of the || on purpose: with any first, a true answer would
        // short-circuit and the later handlers would never get the notice.
        any = h->OnNotice(a, b, c, d, e) || any;
        // Answering false keeps First going to the end, so the result has to be gathered in any
        // instead.
        return false;
    });
    return any;
}

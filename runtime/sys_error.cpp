// Error dispatch: global, per-component and per-id handler slots, the fixed handler chain, and
// the routines that end the process. Slots are written under the KxUSysError lock and read
// without it, so handlers run on the raising thread without contention.
#include "runtime/sys_error.h"

#include "runtime/sys_error_internal.h"
#include "runtime/sys_process.h"

namespace kx_sys_error {

// The error component's own registry record; its initCount is what Init and Term count.
KxUComponent g_record;

}  // namespace kx_sys_error

using namespace kx_sys_error;

namespace {

// GlobalSeveritySlot accepts this index too, so SetHandler with severity 6 and no component also
// sets the pre-hook.
constexpr int32_t kPreHookIndex = 6;

// The global per-severity table has seven entries; index 6 is the pre-hook.
KxUErrorHandler g_globalHandlers[7];
KxUErrorHandler g_defaultHandler;
KxUDefaultErrorFunction g_defaultFunction;
void* g_defaultData;
KxUAbortHook g_abortHook;
KxUExitHook g_exitHook;
KxUTerminateHook g_terminateHook;

// Adapts the handler signature to the user's default function, dropping the error's data pointer.
// Without a function it answers 0, which counts as unanswered.
int32_t ForwardToDefaultFunction(int32_t severity, KxUComponent* component, int32_t id, void*,
                                 const char16_t* message) {
    KxUDefaultErrorFunction f = g_defaultFunction;
    return f ? f(severity, component, id, message, g_defaultData) : 0;
}

KxUErrorHandler* GlobalSeveritySlot(int32_t severity) {
    return severity >= 0 && severity <= kPreHookIndex ? &g_globalHandlers[severity] : nullptr;
}

// Components have slots for severities 0 to 5 only, without a pre-hook of their own.
KxUErrorHandler* ComponentSeveritySlot(KxUComponent* component, int32_t severity) {
    return severity >= 0 && severity <= 5 ? &component->severityHandlers[severity] : nullptr;
}

// Without a component the catch-all is the global default handler, so the result is never null.
KxUErrorHandler* CatchAllSlot(KxUComponent* component) {
    return component ? &component->catchAllHandler : &g_defaultHandler;
}

// The slot of (severity, component), ignoring ids: steps 4-5 of the chain use it.
KxUErrorHandler* SeveritySlot(int32_t severity, KxUComponent* component) {
    if (severity == -1) return CatchAllSlot(component);
    return component ? ComponentSeveritySlot(component, severity) : GlobalSeveritySlot(severity);
}

// Returns the address of the pointer that leads to the node, not the node, so a removal needs only
// one write. When no node has the id, the link returned is the one holding the null at the list's
// end.
KxUErrorIdNode** FindIdLink(KxUComponent* component, int32_t id) {
    KxUErrorIdNode** link = &component->idHandlers;
    while (*link && (*link)->id != id) link = &(*link)->next;
    return link;
}

// Ids count only with a component and a real severity; otherwise the severity slot is chosen. An
// id has one handler for all severities. A null result with a link set means that a node can be
// added; a null result with a null link means that the severity has no slot.
KxUErrorHandler* SlotFor(int32_t severity, KxUComponent* component, int32_t id, KxUErrorIdNode*** linkOut) {
    if (linkOut) *linkOut = nullptr;
    if (severity == -1 || !component || id == -1) return SeveritySlot(severity, component);
    KxUErrorIdNode** link = FindIdLink(component, id);
    if (!*link) {
        if (linkOut) *linkOut = &component->idHandlers;
        return nullptr;
    }
    if (linkOut) *linkOut = link;
    return &(*link)->handler;
}

KxUErrorHandler HandlerIn(const KxUErrorHandler* slot) {
    return slot ? *slot : nullptr;
}

// An answer of 0 means not handled, so Dispatch goes on to the next slot. A missing handler counts
// the same.
bool Ask(KxUErrorHandler handler, int32_t severity, KxUComponent* component, int32_t id, void* data,
         const char16_t* message, int32_t* answer) {
    if (!handler) return false;
    *answer = handler(severity, component, id, data, message);
    return *answer != 0;
}

}  // namespace

// Calls nest: only the first sets things up, and later ones just raise the count and keep the
// installed handlers.
void KxUSysError::Init() {
    ++g_registrationDepth;
    if (g_record.initCount != 0) {
        ++g_record.initCount;
        --g_registrationDepth;
        return;
    }
    Append(&g_record, "KxUSysError");
    g_record.initCount = 1;
    // Handlers and hooks set before the first Init are dropped here, so install them after it.
    for (KxUErrorHandler& h : g_globalHandlers) h = nullptr;
    g_defaultHandler = nullptr;
    g_defaultFunction = nullptr;
    g_defaultData = nullptr;
    g_abortHook = nullptr;
    g_exitHook = nullptr;
    g_terminateHook = nullptr;
    ResetCrashSettings();
    g_locking = true;
    if (g_traceComponents) {
        Log("Init: ");
        Log("KxUSysError");
    }
    --g_registrationDepth;
}

// Returns true only for the call that brings the count to 0; an earlier or surplus call returns
// false.
int32_t KxUSysError::Term() {
    if (g_record.initCount == 0) return false;
    if (--g_record.initCount > 0) return false;
    if (g_traceComponents) {
        Log("Term: ");
        Log("KxUSysError");
    }
    KxUComponent::ClearHandlers(&g_record);
    // The own record leaves the list before the loop, so the report names only other components
    // that are still registered.
    Unlink(&g_record);
    for (KxUComponent* c = g_head; c; c = c->next) {
        LogProblem("*** Component ");
        LogProblem(c->name);
        LogProblem("still initialised\n");
        KxUComponent::ClearHandlers(c);
    }
    g_head = nullptr;
    g_tail = nullptr;
    g_locking = false;
    return true;
}

int32_t KxUSysError::IsInitialised() {
    return g_record.initCount;
}

void KxUSysError::SetTraceComponents(int32_t on) {
    g_traceComponents = on;
}

int32_t KxUSysError::GetTraceComponents() {
    return g_traceComponents;
}

// Debug messages start at a reduced level: without id and data they try two steps, otherwise only
// the first. Other severities get the whole chain.
int32_t KxUSysError::Raise(int32_t severity, KxUComponent* component, int32_t id, void* data,
                           const char16_t* message) {
    int32_t level = 0;
    if (severity == eDEBUG) level = (id == -1 && !data) ? 4 : 5;
    return Dispatch(severity, component, id, data, level, message);
}

// Asks from the most specific slot to the most general and stops at the first nonzero answer. The
// level cuts the chain from its far end: 5 asks the id slot only, 4 adds the severity slot, 3 the
// catch-all, 2 the global severity slot, and 1 or less the default handler. With id -1 the first
// two steps use the same slot, so a handler answering 0 is called again.
int32_t KxUSysError::Dispatch(int32_t severity, KxUComponent* component, int32_t id, void* data,
                              int32_t level, const char16_t* message) {
    int32_t answer = 0;
    // The pre-hook sees each error at any level, and its answer is ignored.
    if (KxUErrorHandler pre = g_globalHandlers[kPreHookIndex]) pre(severity, component, id, data, message);
    if (level <= 5) {
        if (Ask(HandlerIn(SlotFor(severity, component, id, nullptr)), severity, component, id, data, message,
                &answer))
            return answer;
        if (level <= 4) {
            if (Ask(HandlerIn(SeveritySlot(severity, component)), severity, component, id, data, message,
                    &answer))
                return answer;
            // Severity 5 stops at the severity slot: neither a catch-all nor a global handler
            // hears of it through this chain when a component raised it.
            if (level <= 3 && severity != 5) {
                if (Ask(*CatchAllSlot(component), severity, component, id, data, message, &answer))
                    return answer;
                if (level <= 2) {
                    KxUErrorHandler* global =
                        severity == -1 ? &g_defaultHandler : GlobalSeveritySlot(severity);
                    if (Ask(HandlerIn(global), severity, component, id, data, message, &answer))
                        return answer;
                    if (level <= 1 && Ask(g_defaultHandler, severity, component, id, data, message, &answer))
                        return answer;
                }
            }
        }
    }
    // Unanswered warnings, debug messages and severity 5 are harmless; any other value, including
    // -1, ends the process.
    if (severity == eWARNING || severity == eDEBUG || severity == 5) return 0;
    Abort();
    return 0;
}

// The guard spans lookup and insertion, so two callers cannot both add a node for one id. A
// severity without a slot is ignored silently. A null handler clears the slot but keeps an id's
// node.
void KxUSysError::SetHandler(KxUErrorHandler handler, int32_t severity, KxUComponent* component, int32_t id) {
    Guard guard;
    KxUErrorIdNode** link = nullptr;
    KxUErrorHandler* slot = SlotFor(severity, component, id, &link);
    if (!slot && link) {
        // No node for this id yet: a new one goes to the head of the component's list.
        KxUErrorIdNode* node = new KxUErrorIdNode{component->idHandlers, id, nullptr};
        component->idHandlers = node;
        slot = &node->handler;
    }
    if (slot) *slot = handler;
}

// For an id the node itself is deleted, so a slot address obtained earlier from GetHandlerSlot is
// no longer valid. Fixed slots are only cleared. The old handler is read before either happens.
KxUErrorHandler KxUSysError::RemoveHandler(int32_t severity, KxUComponent* component, int32_t id) {
    Guard guard;
    KxUErrorIdNode** link = nullptr;
    KxUErrorHandler* slot = SlotFor(severity, component, id, &link);
    if (!slot) return nullptr;
    KxUErrorHandler old = *slot;
    if (link) {
        KxUErrorIdNode* node = *link;
        *link = node->next;
        delete node;
    } else {
        *slot = nullptr;
    }
    return old;
}

// Looks at the exact slot only: null for an id does not mean that the chain has no handler for it.
KxUErrorHandler KxUSysError::GetHandler(int32_t severity, KxUComponent* component, int32_t id) {
    return HandlerIn(SlotFor(severity, component, id, nullptr));
}

KxUErrorHandler* KxUSysError::GetHandlerSlot(int32_t severity, KxUComponent* component, int32_t id,
                                             KxUErrorIdNode*** link) {
    return SlotFor(severity, component, id, link);
}

void KxUSysError::SetPreHook(KxUErrorHandler handler) {
    g_globalHandlers[kPreHookIndex] = handler;
}

// Takes over the slot that SetHandler uses for severity -1 without a component, replacing any
// handler there. A null function leaves errors unanswered.
void KxUSysError::SetDefaultHandler(KxUDefaultErrorFunction function, void* userData) {
    Guard guard;
    g_defaultFunction = function;
    g_defaultData = userData;
    g_defaultHandler = ForwardToDefaultFunction;
}

KxUDefaultErrorFunction KxUSysError::GetDefaultHandlerFunction() {
    return g_defaultFunction;
}

void* KxUSysError::GetDefaultHandlerData() {
    return g_defaultData;
}

// The hook or debugger gets its turn before the state is dumped. With crash handling on, the
// process leaves with code 4 after the dump attempt; otherwise AbortProcess ends it.
void KxUSysError::Abort() {
    Break();
    if (!IsCrashHandlingOn()) KxUSysProcess::AbortProcess();
    WriteCurrentDump();
    Exit(4);
}

// An abort hook replaces the debugger break, and execution continues after the hook returns.
void KxUSysError::Break() {
    if (KxUAbortHook hook = g_abortHook) {
        hook();
    } else if (KxUSysProcess::IsDebuggerAttached()) {
        KxUSysProcess::DebuggerBreak();
    }
}

// Exceptions from the hook are swallowed so that ExitProcess is still reached; a hook cannot
// cancel the exit by throwing.
void KxUSysError::Exit(int32_t code) {
    if (KxUExitHook hook = g_exitHook) {
        try {
            hook(code);
        } catch (...) {
        }
    }
    KxUSysProcess::ExitProcess(code);
}

// Both hooks run, the terminate hook first and then the exit hook through Exit, with the same
// code.
void KxUSysError::TerminateWithHook(int32_t code, uintptr_t a, uintptr_t b, uintptr_t c) {
    if (KxUTerminateHook hook = g_terminateHook) {
        try {
            hook(code, a, b, c);
        } catch (...) {
        }
    }
    Exit(code);
}

void KxUSysError::SetAbortHook(KxUAbortHook hook) {
    g_abortHook = hook;
}

void KxUSysError::SetExitHook(KxUExitHook hook) {
    g_exitHook = hook;
}

void KxUSysError::SetTerminateHook(KxUTerminateHook hook) {
    g_terminateHook = hook;
}

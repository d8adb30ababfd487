// The global component list: counted registration of engine modules. The list and its switches
// belong to the error component; see sys_error.cpp for its own record and the shutdown report.
#include "runtime/component.h"

#include <cstring>

#include "runtime/sys_error.h"
#include "runtime/sys_error_internal.h"

namespace kx_sys_error {

KxUComponent* g_head;
KxUComponent* g_tail;
// While this is non-zero, Init skips both the trace and the search for a duplicate name, but still
// links the record.
int32_t g_registrationDepth;
int32_t g_traceComponents;
bool g_locking;
KxUSysSlimLock g_lock;

// Adds at the tail, which keeps the list in order of first initialisation. The name is stored as a
// pointer, not copied, so the text must live as long as the record is registered.
void Append(KxUComponent* record, const char* name) {
    record->name = name;
    record->next = nullptr;
    record->previous = g_tail;
    if (g_tail) {
        g_tail->next = record;
    } else {
        g_head = record;
    }
    g_tail = record;
}

void Unlink(KxUComponent* record) {
    // A record left over from an earlier shutdown report still carries links into a list that
    // no longer exists; only neighbours that still point back at it are touched.
    if (g_head == record) {
        // The neighbour's back link is handled by the second half below. With A, B in the list,
        // removing A makes B the head here, and B.previous then takes A's null previous.
        g_head = record->next;
    } else if (record->previous && record->previous->next == record) {
        record->previous->next = record->next;
    }
    if (g_tail == record) {
        g_tail = record->previous;
    } else if (record->next && record->next->previous == record) {
        record->next->previous = record->previous;
    }
    record->next = nullptr;
    record->previous = nullptr;
}

}  // namespace kx_sys_error

using namespace kx_sys_error;

int32_t KxUComponent::Init(KxUComponent* record, const char* name) {
    // A repeated Init only counts; the name passed with it is ignored and the first one stays.
    if (record->initCount != 0) {
        ++record->initCount;
        return false;
    }
    if (g_registrationDepth == 0) {
        if (g_traceComponents) {
            KxUSysError::Log("Init: ");
            KxUSysError::Log(name);
        }
        // Searched before Append, since afterwards the record would find itself.
        if (Find(name)) {
            // When a handler answers the error, control returns and the second record is linked as
            // well, so two records can share a name.
            KxUSysError::Dispatch(eERROR, record, -1, nullptr, 0, u"Component with name already registered.");
        }
    }
    Append(record, name);
    record->initCount = 1;
    return true;
}

int32_t KxUComponent::Term(KxUComponent* record) {
    if (record->initCount == 0) return false;
    if (--record->initCount > 0) return false;
    if (g_traceComponents) {
        KxUSysError::Log("Term: ");
        KxUSysError::Log(record->name);
    }
    // Frees the per-id handler nodes, so a later Init of the same record starts without handlers.
    ClearHandlers(record);
    Unlink(record);
    return true;
}

// Searches from the head, so of two records with one name the earlier registered is returned.
KxUComponent* KxUComponent::Find(const char* name) {
    Guard guard;
    for (KxUComponent* c = g_head; c; c = c->next) {
        if (HasName(c, name)) return c;
    }
    return nullptr;
}

// A null name equals only another null name; strcmp is reached with two real strings.
bool KxUComponent::HasName(const KxUComponent* record, const char* name) {
    if (!record->name || !name) return record->name == name;
    return std::strcmp(record->name, name) == 0;
}

KxUComponent* KxUComponent::GetFirst() {
    return g_head;
}

KxUComponent* KxUComponent::GetLast() {
    return g_tail;
}

void KxUComponent::ClearHandlers(KxUComponent* record) {
    record->catchAllHandler = nullptr;
    for (KxUErrorHandler& h : record->severityHandlers) h = nullptr;
    KxUErrorIdNode* node = record->idHandlers;
    // Detached before the loop, so the record does not point at nodes being freed.
    record->idHandlers = nullptr;
    while (node) {
        KxUErrorIdNode* next = node->next;
        delete node;
        node = next;
    }
}

namespace {

// Constant-initialised, so that entries defined in any translation unit find it during static
// initialisation.
KxUComponentEntry* g_entries = nullptr;

}  // namespace

// Puts the entry at the front, so of two entries with the same name the one constructed last is
// found.
KxUComponentEntry::KxUComponentEntry(const char* name, Step init, Step term)
    : m_name(name), m_init(init), m_term(term), m_next(g_entries) {
    g_entries = this;
}

KxUComponentEntry::~KxUComponentEntry() {
    // Walks the links rather than the entries, so removing the first entry needs no separate case:
    // slot is then g_entries itself.
    for (KxUComponentEntry** slot = &g_entries; *slot; slot = &(*slot)->m_next) {
        if (*slot == this) {
            *slot = m_next;
            break;
        }
    }
}

const KxUComponentEntry* KxUComponentEntry::Find(const char* name) {
    if (!name) return nullptr;
    for (const KxUComponentEntry* e = g_entries; e; e = e->m_next) {
        if (std::strcmp(e->m_name, name) == 0) return e;
    }
    return nullptr;
}

// The 1 says that the step was called, not that it set anything up; calls are not counted here.
int32_t KxUComponentEntry::InitNamed(const char* name) {
    const KxUComponentEntry* entry = Find(name);
    if (!entry) return eUnknownName;
    entry->m_init();
    return 1;
}

int32_t KxUComponentEntry::TermNamed(const char* name) {
    const KxUComponentEntry* entry = Find(name);
    if (!entry) return eUnknownName;
    entry->m_term();
    return 1;
}

// The process-wide element class registry and the operations on a document's element table. The
// registry is a vector of records whose free slots are reused, so indices stay small and stable.
#include "kernel/element.h"

#include <new>

#include "kernel/element_item_path.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/string.h"
#include "scene/base.h"

namespace {

KxUComponent g_element_component;
// Null before Init and after Term, which the registry functions test for. An entry is null while
// its slot is free.
KxUPtrVector<KxOpElementClass>* g_element_registry;

}  // namespace

// The setup below runs only when the component's Init answers true, so repeated calls do not
// replace a registry in use. The registry comes last, after the vector support it is built on.
void KxOpElement::Init() {
    if (!KxUComponent::Init(&g_element_component, "KxOpElement")) return;
    KxUError::Init();
    KxUVector::Init();
    KxOaSceneBase::Initialise();
    KxOpElementItemPath::Init();
    g_element_registry = new KxUPtrVector<KxOpElementClass>;
}

// Undoes Init in exactly the reverse order, so the registry is gone before the vector support is
// shut down.
void KxOpElement::Term() {
    if (!KxUComponent::Term(&g_element_component)) return;
    delete g_element_registry;
    g_element_registry = nullptr;
    KxOpElementItemPath::Term();
    KxOaSceneBase::Terminate();
    KxUVector::Term();
    KxUError::Term();
}

int32_t KxOpElement::IsInitialised() {
    return g_element_component.initCount;
}

void KxOpElement::PrepareMerge(KxOpElement*, KxOpElementTableContext*) {}

void KxOpElement::FinishMerge(KxOpElement*, void*, int32_t) {}

// Appending falls back on the merge hooks, so a class that overrides only those handles both
// cases; FinishAppend does the same.
void KxOpElement::PrepareAppend(KxOpElement* target, KxOpElementTableContext* context) {
    PrepareMerge(target, context);
}

void KxOpElement::FinishAppend(KxOpElement* source, void* data, int32_t mode) {
    FinishMerge(source, data, mode);
}

void KxOpElement::ReplaceFrom(KxOpElement* source, void*) {
    CopyFrom(*source);
}

void KxOpElement::OnItemRenamed(const KxOpElementItemPath&, const char16_t*) {}

void KxOpElement::OnItemIdChanged(const KxUGuid&, const KxUGuid&) {}

void KxOpElement::BeginWrite(KxOpElementWriteContext&) {}

void KxOpElement::EndWrite(KxOpElementWriteContext&) {}

void KxOpElement::AfterSave() {}

bool KxOpElement::EndRead(KxOpElementReadContext&) {
    return true;
}

uint32_t KxOpElement::GetMemoryUsage() {
    return 0;
}

void KxOpElement::ApplyModelAction(KxOpModelAction&) {}

KxOpElementCopy* KxOpElement::CreateCopy() {
    return nullptr;
}

int32_t KxOpElement::SaveToCopy(KxOpElementCopy&, KxOaNode*) {
    return 0;
}

int32_t KxOpElement::ApplyCopy(KxOpElementCopy&, KxOaNode*, int32_t) {
    return 0;
}

void KxOpElement::OnUndoCleared() {}

void KxOpElement::OnRedoCleared() {}

// The record owns its own copies of both names, which Unregister frees. Answers null when the
// registry does not exist.
KxOpElementClass* KxOpElementClass::Register(const char* name, const char16_t* userName, int32_t flags,
                                             KxOpElementFactory create, uint32_t notifyBit,
                                             int32_t notifyKind) {
    if (!g_element_registry) return nullptr;
    void* block = KxUMemory::Alloc(sizeof(KxOpElementClass), 8, 0);
    KxOpElementClass* record = new (block)
        KxOpElementClass{KxUStrDup(name),    KxUWcsDup(userName), flags, -1, create, notifyBit, notifyKind, 0,
                         eCurrentFileVersion};
    const int32_t count = g_element_registry->GetLength();
    // Takes the first free slot, and grows the vector only when there is none. With classes at 0,
    // 1 and 2 and the one at 1 unregistered, the next class gets index 1, while 0 and 2 keep
    // theirs.
    int32_t slot = 0;
    while (slot < count && (*g_element_registry)[slot]) ++slot;
    if (slot == count) {
        g_element_registry->PushBack(record);
    } else {
        (*g_element_registry)[slot] = record;
    }
    record->index = slot;
    return record;
}

void KxOpElementClass::Unregister(KxOpElementClass* record) {
    if (!record) return;
    // The slot is cleared only if it still holds this very record, so a stale index cannot knock
    // out another class.
    if (g_element_registry && record->index >= 0 && record->index < g_element_registry->GetLength() &&
        (*g_element_registry)[record->index] == record) {
        (*g_element_registry)[record->index] = nullptr;
    }
    record->index = -1;
    KxUStrFree(record->name);
    KxUWcsFree(record->userName);
    // The record was built by placement new in a raw block, so it is destroyed by hand and the
    // block given back with the size and alignment it was allocated with.
    record->~KxOpElementClass();
    KxUMemory::Free(record, sizeof(KxOpElementClass), 8);
}

// Answers null for a free slot as well as for an index out of range, so callers have to check even
// indices below GetCount.
KxOpElementClass* KxOpElementClass::Get(int32_t index) {
    if (!g_element_registry || index < 0 || index >= g_element_registry->GetLength()) return nullptr;
    return (*g_element_registry)[index];
}

// Counts slots, free ones included: it is the bound for walking the indices, not the number of
// classes registered.
int32_t KxOpElementClass::GetCount() {
    return g_element_registry ? g_element_registry->GetLength() : 0;
}

int32_t KxOpElementClass::FindIndex(const char* name) {
    if (!name) return -1;
    const int32_t count = GetCount();
    for (int32_t i = 0; i < count; ++i) {
        const KxOpElementClass* record = (*g_element_registry)[i];
        if (record && record->name && KxUStrCompare(record->name, name) == 0) return i;
    }
    return -1;
}

KxOpElement* KxOpElementClass::CreateElement(int32_t index) {
    KxOpElementClass* record = Get(index);
    return record && record->create ? record->create() : nullptr;
}

// This and the next two have the form of a class set's defaultBit callback, which Update calls for
// each newly covered index. They ignore the data pointer, and a free slot answers 0.
int32_t KxOpElementClass::DefaultUndoBit(int32_t index, void*) {
    const KxOpElementClass* record = Get(index);
    return record && IsUndoOnByDefault(record->flags);
}

int32_t KxOpElementClass::DefaultDocumentBit(int32_t index, void*) {
    const KxOpElementClass* record = Get(index);
    return record && IsDocumentSaveOnByDefault(record->flags);
}

int32_t KxOpElementClass::DefaultFileSetBit(int32_t index, void*) {
    const KxOpElementClass* record = Get(index);
    return record && IsFileSetSaveOnByDefault(record->flags);
}

void KxOpElementClass::SetVersions(KxOpElementClass* record, int32_t minVersion, int32_t maxVersion) {
    if (!record) return;
    record->minVersion = minVersion;
    record->maxVersion = maxVersion;
}

void KxOpElementClass::SetUserName(int32_t index, const char16_t* userName) {
    if (KxOpElementClass* record = Get(index)) KxUWcsAssign(&record->userName, userName);
}

// Only an element can make its copy object, so one is created for that single call and deleted
// again. The copy must therefore not refer to the element that made it.
KxOpElementCopy* KxOpElementClass::CreateEmptyCopy(KxOpElementClass* record) {
    if (!record || !(record->flags & eMakesCopies) || !record->create) return nullptr;
    KxOpElement* element = record->create();
    if (!element) return nullptr;
    KxOpElementCopy* copy = element->CreateCopy();
    delete element;
    return copy;
}

void KxOpElementClass::SetNotSaved(KxOpElementClass* record) {
    if (record) record->flags |= eNotSaved;
}

void KxOpElementClass::ClearNotSaved(KxOpElementClass* record) {
    if (record) record->flags &= ~int32_t(eNotSaved);
}

// A null record counts as not saved.
bool KxOpElementClass::IsSaved(const KxOpElementClass* record) {
    return record && !(record->flags & eNotSaved);
}

KxOpElementClassSet::KxOpElementClassSet(const KxOpElementClassSet& other)
    : words(other.words), covered(other.covered), defaultBit(other.defaultBit), data(other.data) {}

KxOpElementClassSet& KxOpElementClassSet::operator=(const KxOpElementClassSet& other) {
    if (this == &other) return *this;
    words.Assign(other.words);
    covered = other.covered;
    defaultBit = other.defaultBit;
    data = other.data;
    return *this;
}

// Brings the set up to the registry's present slot count. Only indices from covered onward get
// their default, so bits set by hand for earlier classes survive.
void KxOpElementClassSet::Update() {
    const int32_t count = KxOpElementClass::GetCount();
    if (covered == count) return;
    // 40 classes need 40 / 32 + 1 = 2 words; an exact 32 also gives 2, one of them spare. The
    // words must exist before the loop below, because Set ignores an index beyond them.
    const int32_t needed = count / 32 + 1;
    if (words.GetLength() < needed) words.Resize(needed);
    if (defaultBit) {
        for (int32_t i = covered; i < count; ++i) Set(i, defaultBit(i, data) != 0);
    }
    covered = count;
}

bool KxOpElementClassSet::Test(int32_t index) const {
    if (index < 0 || index / 32 >= words.GetLength()) return false;
    // Index 37 is bit 5 of word 1. The cast makes the shift unsigned, so bit 31 does not spread as
    // a sign.
    return (uint32_t(words[index / 32]) >> (index % 32)) & 1u;
}

// Never grows the set: an index beyond the words is dropped silently, so a newly registered class
// needs Update first.
void KxOpElementClassSet::Set(int32_t index, bool on) {
    if (index < 0 || index / 32 >= words.GetLength()) return;
    const uint32_t bit = 1u << (index % 32);
    uint32_t word = uint32_t(words[index / 32]);
    word = on ? word | bit : word & ~bit;
    words[index / 32] = int32_t(word);
}

bool KxOpElementClassSet::IsEmpty() {
    Update();
    for (int32_t i = 0; i < words.GetLength(); ++i)
        if (words[i]) return false;
    return true;
}

// Updating first gives new classes their default before it is flipped. Flipping whole words also
// sets bits past the last class, which would make IsEmpty answer false, so the tail is cleared.
void KxOpElementClassSet::Invert() {
    Update();
    for (int32_t i = 0; i < words.GetLength(); ++i) words[i] = ~words[i];
    ClearTail();
}

void KxOpElementClassSet::ClearTail() {
    for (int32_t i = 0; i < words.GetLength(); ++i) {
        const int32_t first = i * 32;
        if (first >= covered) {
            words[i] = 0;
        } else if (covered - first < 32) {
            // With 40 covered, word 1 starts at 32 and keeps its low 8 bits, mask 0xFF. The test
            // for less than 32 leaves full words alone and avoids a shift by 32, which is
            // undefined.
            words[i] = int32_t(uint32_t(words[i]) & ((1u << (covered - first)) - 1u));
        }
    }
}

// Updates both sets, which is why the other one is not const. Words the other set lacks count as
// zero.
void KxOpElementClassSet::AndWith(KxOpElementClassSet& other) {
    Update();
    other.Update();
    for (int32_t i = 0; i < words.GetLength(); ++i)
        words[i] &= i < other.words.GetLength() ? other.words[i] : 0;
}

void KxOpElementClassSet::OrWith(KxOpElementClassSet& other) {
    Update();
    other.Update();
    for (int32_t i = 0; i < words.GetLength() && i < other.words.GetLength(); ++i) words[i] |= other.words[i];
}

// Copies the bits and the covered count but not the callback or its data, so a combined set does
// not take over the default rule of its first operand.
KxOpElementClassSet KxOpElementClassSet::WordsOf(KxOpElementClassSet& set) {
    set.Update();
    KxOpElementClassSet result;
    result.words = set.words;
    result.covered = set.covered;
    return result;
}

// The work is done on a copy, so neither operand changes beyond being brought up to date.
KxOpElementClassSet KxOpElementClassSet::And(KxOpElementClassSet& a, KxOpElementClassSet& b) {
    KxOpElementClassSet result = WordsOf(a);
    result.AndWith(b);
    return result;
}

KxOpElementClassSet KxOpElementClassSet::Or(KxOpElementClassSet& a, KxOpElementClassSet& b) {
    KxOpElementClassSet result = WordsOf(a);
    result.OrWith(b);
    return result;
}

// Overwrites each covered bit, whatever it was. One shared flag is enough: mask 3 selects a class
// whose flags are 1. Free slots end up off.
void KxOpElementClassSet::SetFromFlags(int32_t mask) {
    Update();
    for (int32_t i = 0; i < covered; ++i) {
        const KxOpElementClass* record = KxOpElementClass::Get(i);
        Set(i, record && (record->flags & mask) != 0);
    }
}

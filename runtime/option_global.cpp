// The component "KxUOption": the current and default option trees, the loaded set layered over
// them, and the options lock that every global operation holds for its whole duration. Before
// the component is initialised the trees do not exist and every operation answers as for an
// absent option.
#include "runtime/option_global.h"

#include <atomic>

#include "runtime/component.h"
#include "runtime/memory.h"
#include "runtime/name.h"
#include "runtime/option_validator.h"
#include "runtime/registry.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "runtime/sys_sync.h"

namespace {

KxUComponent g_option_global_component;
// A thread may enter this lock again while it holds it, and the code needs that: DefineGlobalSet
// keeps it while PrepareDefaultCopy enters it once more.
KxUCriticalSection g_option_lock;
// Init creates the current and default trees together and Term clears them together. A non-null
// g_current therefore also vouches for g_default, and many functions below test only the first.
// Each pointer holds one counted reference.
KxUExOptionSet* g_current = nullptr;
KxUExOptionSet* g_default = nullptr;
// Null until a set is handed to SetGlobalLoaded. It is kept after being applied, so that options
// defined later can still pick up their loaded values.
KxUExOptionSet* g_loaded = nullptr;
// Atomic because it is read and written without the options lock.
std::atomic<bool> g_defining{false};

// The current tree takes a loaded set with the extra bit 0x1, which the default tree is not given.
constexpr uint32_t kLoadedOverCurrent = 0x1 | 0x4;
constexpr uint32_t kLoadedOverDefault = 0x4;
constexpr uint32_t kResetFlags = 0x2 | 0x4;

// Declared at the top of an operation, it leaves the lock on every return path, after the return
// value has been computed. It cannot be copied, since a copy would leave the lock a second time.
class Locked {
public:
    Locked() { KxUCriticalSectionEnter(&g_option_lock); }
    ~Locked() { KxUCriticalSectionLeave(&g_option_lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// A set handed over that no tree took: freed when the caller held no reference.
void Drop(KxUOptionSet* set) {
    // Counting up first makes both cases work: an unowned set goes from 0 to 1 and is freed on the
    // way back, while one with 2 references goes to 3 and returns to 2.
    set->AddRef();
    set->Release();
}

void Drop(KxUOptionValidator* validator) {
    // Validators are optional in a definition, so null is an ordinary value here. The set overload
    // has no such test; its callers pass only existing sets.
    if (!validator) return;
    validator->AddRef();
    validator->Release();
}

// The set at path, creating the sets along it; null when a word cannot be created.
KxUOptionSet* MakeSetPath(KxUExOptionSet* root, const char* path) {
    if (KxUOptionSet* set = root->FindSubSet(path)) return set;
    KxUString8 below, leaf;
    below.Assign(path);
    // ResolveForDefine creates the sets above the last word of a path, so a dummy last word turns
    // the whole path into sets. "a.b" becomes "a.b.x" and the answer is the set "a.b"; no option
    // "x" is added here.
    below.Append(".x");
    return root->ResolveForDefine(below.GetData(), &leaf);
}

KxUOption* NewRecord(const char* leaf, int32_t level, uint32_t flags, const char* className) {
    KxUOption* option = new KxUOption();
    option->SetName(leaf);
    option->level = level;
    option->flags = flags;
    option->SetClass(className);
    // A new record counts as a default until DefineGlobalValue finds a loaded value for it.
    option->tag = kKxUOptionDefault;
    return option;
}

// Finds an existing option without creating anything. The result is null when the path names no
// option or when its set is not a KxUExOptionSet, so callers test the returned option before they
// use holder or index.
KxUOption* ResolvedOption(KxUExOptionSet* root, const char* path, KxUExOptionSet** holder, int32_t* index) {
    KxUOptionSet* set = root->Resolve(path, index);
    *holder = *index >= 0 ? dynamic_cast<KxUExOptionSet*>(set) : nullptr;
    return *holder ? (*holder)->GetOption(*index) : nullptr;
}

}  // namespace

void KxUOption::Init() {
    // Only the call for which the component reports a start goes on; the others must not build a
    // second pair of trees.
    if (!KxUComponent::Init(&g_option_global_component, "KxUOption")) return;
    KxUMemory::Init();
    KxURegistry::Init();
    KxUResource::Init();
    // The lock has to exist before the next line enters it.
    KxUCriticalSectionInit(&g_option_lock);
    Locked locked;
    g_current = new KxUExOptionSet();
    // A new set starts uncounted. This reference is the one that Term releases.
    g_current->AddRef();
    g_default = new KxUExOptionSet();
    g_default->AddRef();
    g_loaded = nullptr;
}

void KxUOption::Term() {
    if (!KxUComponent::Term(&g_option_global_component)) return;
    {
        // The inner block ends before the critical section is deleted, so the lock has been left
        // by then.
        Locked locked;
        g_current->Release();
        g_default->Release();
        if (g_loaded) g_loaded->Release();
        // With null pointers, later calls answer as they did before Init.
        g_current = g_default = g_loaded = nullptr;
    }
    KxUCriticalSectionDelete(&g_option_lock);
    // Components end in the reverse order of Init, with memory last because the others may still
    // free blocks.
    KxUResource::Term();
    KxURegistry::Term();
    KxUMemory::Terminate();
}

int32_t KxUOption::IsInitialised() {
    return g_option_global_component.initCount;
}

// Lets a caller keep the trees unchanged over several calls, for instance while it uses a pointer
// from the functions that do not lock. Each call needs its UnlockGlobal; locking operations may be
// called in between, since the lock nests.
void KxUOptionSet::LockGlobal() {
    KxUCriticalSectionEnter(&g_option_lock);
}

void KxUOptionSet::UnlockGlobal() {
    KxUCriticalSectionLeave(&g_option_lock);
}

// The flag is only stored and reported here; the definitions below do not consult it.
bool KxUOptionSet::IsDefiningOptions() {
    return g_defining.load();
}

void KxUOptionSet::SetDefiningOptions(bool on) {
    g_defining.store(on);
}

// ---- definitions

void KxUOptionSet::DefineGlobalValue(const char* path, const KxUData& def, int32_t level, uint32_t flags,
                                     const char* className, KxUOptionValidator* validator) {
    // Puts a record into the current tree and a copy into the default tree. The typed DefineGlobal
    // functions all end here, so their rules for loaded values and for the validator are the ones
    // below.
    Locked locked;
    KxUString8 leaf, defaultLeaf;
    // Null covers two cases, no component and a path that cannot be defined. Nothing will take the
    // validator then, so it is dropped.
    KxUExOptionSet* current = g_current ? g_current->ResolveForDefine(path, &leaf) : nullptr;
    if (!current) {
        Drop(validator);
        return;
    }
    KxUExOptionSet* defaults = g_default->ResolveForDefine(path, &defaultLeaf);
    KxUOption* record = NewRecord(leaf.GetData(), level, flags, className);
    record->value.Assign(def);
    if (g_loaded) {
        int32_t index;
        KxUOptionSet* set = g_loaded->Resolve(path, &index);
        KxUData loaded;
        // A loaded value wins only if it was found, has the type of the definition and differs
        // from def. With def 5 and a loaded 8 of the same type, the current option becomes 8 and
        // takes the loaded option's tag; a loaded 5 changes nothing and the record stays tagged as
        // default.
        if (index >= 0 && !set->GetValue(index, &loaded) && loaded.GetType() == def.GetType() &&
            !loaded.Equals(def)) {
            record->value.Assign(loaded);
            record->tag = set->GetOptionTag(index);
        }
    }
    record->SetValidator(validator);
    current->AddOption(record);
    // The current tree has its option by now, so a path that the default tree refuses loses only
    // the default.
    if (!defaults) return;
    KxUOption* copy = KxUOption::CopyConstruct(*record);
    // Without the default bit the record has taken a value from the loaded set, so the copy goes
    // back to def and to the default tag. In the example above the default tree keeps 5 while the
    // current one has 8.
    if (!(copy->tag & kKxUOptionDefault)) {
        copy->tag = kKxUOptionDefault;
        copy->value.Assign(def);
    }
    defaults->AddOption(copy);
}

// Like the typed variants after it, this only wraps the value in a KxUData. The choice of variant
// still matters, because a loaded value of another type is passed over.
void KxUOptionSet::DefineGlobalBool(const char* path, bool def, int32_t level, uint32_t flags,
                                    const char* className, KxUOptionValidator* validator) {
    KxUData data;
    data.SetBool(def ? 1 : 0);
    DefineGlobalValue(path, data, level, flags, className, validator);
}

void KxUOptionSet::DefineGlobalInt32(const char* path, int32_t def, int32_t level, uint32_t flags,
                                     const char* className, KxUOptionValidator* validator) {
    KxUData data;
    data.SetInt32(def);
    DefineGlobalValue(path, data, level, flags, className, validator);
}

void KxUOptionSet::DefineGlobalDouble(const char* path, double def, int32_t level, uint32_t flags,
                                      const char* className, KxUOptionValidator* validator) {
    KxUData data;
    // The real, linear and angle variants all store a double and differ only in the kind given
    // here.
    data.SetDouble(def, KxUData::eReal);
    DefineGlobalValue(path, data, level, flags, className, validator);
}

void KxUOptionSet::DefineGlobalLinear(const char* path, double def, int32_t level, uint32_t flags,
                                      const char* className, KxUOptionValidator* validator) {
    KxUData data;
    data.SetDouble(def, KxUData::eLinear);
    DefineGlobalValue(path, data, level, flags, className, validator);
}

void KxUOptionSet::DefineGlobalAngle(const char* path, double def, int32_t level, uint32_t flags,
                                     const char* className, KxUOptionValidator* validator) {
    KxUData data;
    data.SetDouble(def, KxUData::eAngle);
    DefineGlobalValue(path, data, level, flags, className, validator);
}

void KxUOptionSet::DefineGlobalTime(const char* path, int64_t def, int32_t level, uint32_t flags,
                                    const char* className, KxUOptionValidator* validator) {
    KxUData data;
    data.SetTime(def);
    DefineGlobalValue(path, data, level, flags, className, validator);
}

void KxUOptionSet::DefineGlobalName(const char* path, KxUName* def, int32_t level, uint32_t flags,
                                    const char* className, KxUOptionValidator* validator) {
    KxUData data;
    data.SetName(def);
    DefineGlobalValue(path, data, level, flags, className, validator);
}

void KxUOptionSet::DefineGlobalWString(const char* path, const char16_t* def, int32_t level, uint32_t flags,
                                       const char* className, KxUOptionValidator* validator) {
    KxUData data;
    data.SetWString(def);
    DefineGlobalValue(path, data, level, flags, className, validator);
}

// The answer is the value in force, not def: a loaded true wins over a def of false. Before Init
// the definition is dropped and the answer is false whatever def says. The lock is taken once for
// each step, so another thread may change the option in between.
bool KxUOptionSet::DefineAndGetBool(const char* path, bool def, int32_t level, uint32_t flags,
                                    const char* className, KxUOptionValidator* validator) {
    DefineGlobalBool(path, def, level, flags, className, validator);
    return GetGlobalBool(path);
}

// With def 5 and a loaded 8 this returns 8.
int32_t KxUOptionSet::DefineAndGetInt32(const char* path, int32_t def, int32_t level, uint32_t flags,
                                        const char* className, KxUOptionValidator* validator) {
    DefineGlobalInt32(path, def, level, flags, className, validator);
    return GetGlobalInt32(path);
}

double KxUOptionSet::DefineAndGetDouble(const char* path, double def, int32_t level, uint32_t flags,
                                        const char* className, KxUOptionValidator* validator) {
    DefineGlobalDouble(path, def, level, flags, className, validator);
    return GetGlobalDouble(path);
}

// Splits a template into its two versions: templateSet itself is changed in place and becomes the
// current one, while the returned copy is the default one. The copy is uncounted, so the caller
// has to attach it or drop it.
KxUExOptionSet* KxUExOptionSet::PrepareDefaultCopy(const char* path, KxUExOptionSet* templateSet) {
    Locked locked;
    // Marked before copying, so that the copy carries the marks as well. Arrays are left unmarked.
    if (!templateSet->IsArray()) templateSet->MarkDefaults(true);
    // The copy has to be taken before loaded values go into templateSet, or they would end up
    // among the defaults.
    KxUExOptionSet* copy = templateSet->Copy(0);
    KxUOptionSet* loaded = g_loaded ? g_loaded->FindSubSet(path) : nullptr;
    auto* extended = dynamic_cast<KxUExOptionSet*>(loaded);
    // The loaded root itself is refused as an answer, since the whole loaded tree would otherwise
    // be laid over this one set.
    if (extended && extended != g_loaded) {
        templateSet->ApplySet(extended, kLoadedOverCurrent);
        // The copy gets only what CopyDefaults extracts from the loaded set. That temporary set is
        // counted just long enough to be applied, and the Release then frees it.
        KxUExOptionSet* defaults = extended->CopyDefaults();
        defaults->AddRef();
        copy->ApplySet(defaults, kLoadedOverDefault);
        defaults->Release();
    }
    return copy;
}

void KxUOptionSet::DefineGlobalSet(const char* path, KxUExOptionSet* templateSet, int32_t level,
                                   uint32_t flags, const char* className) {
    if (!templateSet) return;
    // Same course as DefineGlobalValue, but for a whole set: templateSet goes into the current
    // tree and a separate copy into the default tree, so later changes to one do not reach the
    // other.
    Locked locked;
    KxUString8 leaf, defaultLeaf;
    KxUExOptionSet* current = g_current ? g_current->ResolveForDefine(path, &leaf) : nullptr;
    if (!current) {
        Drop(templateSet);
        return;
    }
    KxUExOptionSet* defaults = g_default->ResolveForDefine(path, &defaultLeaf);
    // Needed even when the default tree refuses the path, because the call also lays the loaded
    // values over templateSet.
    KxUExOptionSet* copy = KxUExOptionSet::PrepareDefaultCopy(path, templateSet);
    if (defaults) {
        KxUOption* record = NewRecord(defaultLeaf.GetData(), level, flags, className);
        record->SetSubSet(copy);
        defaults->AddOption(record);
    } else {
        // No tree takes this copy, so it is freed; the current tree still gets its set below.
        Drop(copy);
    }
    KxUOption* record = NewRecord(leaf.GetData(), level, flags, className);
    record->SetSubSet(templateSet);
    current->AddOption(record);
}

void KxUOptionSet::SetGlobalSetFlags(const char* path, uint32_t flags) {
    Locked locked;
    if (!g_current) return;
    // Missing sets are created in both trees, which keeps their shapes alike, but only the current
    // set receives the flags. They are added to those already there, so this call cannot clear
    // one.
    KxUOptionSet* current = MakeSetPath(g_current, path);
    MakeSetPath(g_default, path);
    if (auto* extended = dynamic_cast<KxUExOptionSet*>(current))
        extended->SetFlags(extended->GetFlags() | flags);
}

void KxUOptionSet::ReplaceGlobalSubSet(const char* path, KxUExOptionSet* set) {
    if (!set) return;
    Locked locked;
    // Held for the whole call: the set stays alive whichever option takes it, and if none does,
    // the Release at the end frees it unless the caller holds a reference.
    set->AddRef();
    KxUExOptionSet *currentSet = nullptr, *defaultSet = nullptr;
    int32_t currentIndex = -1, defaultIndex = -1;
    // Nothing is created here, unlike in DefineGlobalSet. A tree in which the path names no option
    // is left as it is.
    KxUOption* current = g_current ? ResolvedOption(g_current, path, &currentSet, &currentIndex) : nullptr;
    KxUOption* defaults = g_default ? ResolvedOption(g_default, path, &defaultSet, &defaultIndex) : nullptr;
    if (defaults) {
        // Done before the set enters the current tree, since this call still lays loaded values
        // over it.
        KxUExOptionSet* copy = KxUExOptionSet::PrepareDefaultCopy(path, set);
        // The old set may live on through other references, so it is cut from its parent before
        // the option lets go of it.
        if (defaults->subSet) defaults->subSet->SetParent(nullptr);
        defaults->SetSubSet(copy);
        // The exchange was made on the option directly, past the set that holds it, so the holder
        // is brought up to date afterwards.
        defaultSet->Readopt();
    }
    if (current) {
        if (current->subSet) current->subSet->SetParent(nullptr);
        current->SetSubSet(set);
        currentSet->Readopt();
    }
    set->Release();
}

void KxUOptionSet::RemoveGlobalOption(const char* path) {
    Locked locked;
    for (KxUExOptionSet* root : {g_current, g_default}) {
        if (!root) continue;
        KxUExOptionSet* holder;
        int32_t index;
        // The path is resolved in each tree separately, because the same option may have a
        // different index in each.
        if (ResolvedOption(root, path, &holder, &index)) holder->RemoveOptionAt(index);
    }
}

void KxUOptionSet::ResetGlobalOption(const char* path) {
    Locked locked;
    if (!g_current) return;
    int32_t currentIndex, defaultIndex;
    KxUOptionSet* current = g_current->Resolve(path, &currentIndex);
    KxUOptionSet* defaults = g_default->Resolve(path, &defaultIndex);
    // A reset needs the option in both trees. One that is missing from either is left alone, not
    // created or removed.
    if (currentIndex < 0 || defaultIndex < 0) return;
    KxUExOptionSet::CopyOptionFrom(current, currentIndex, defaults, defaultIndex, kResetFlags, false);
}

// ---- reads and writes of the current tree

bool KxUOptionSet::GetGlobalBool(const char* path) {
    Locked locked;
    // An absent option reads as false, and as 0 or null in the getters below. A caller that must
    // tell absent from false uses the TryGet form.
    return g_current && g_current->GetBool(path);
}

int32_t KxUOptionSet::GetGlobalInt32(const char* path) {
    Locked locked;
    return g_current ? g_current->GetInt32(path) : 0;
}

double KxUOptionSet::GetGlobalDouble(const char* path) {
    Locked locked;
    return g_current ? g_current->GetDouble(path) : 0.0;
}

double KxUOptionSet::GetGlobalLinear(const char* path) {
    Locked locked;
    return g_current ? g_current->GetLinear(path) : 0.0;
}

double KxUOptionSet::GetGlobalAngle(const char* path) {
    Locked locked;
    return g_current ? g_current->GetAngle(path) : 0.0;
}

int64_t KxUOptionSet::GetGlobalTime(const char* path) {
    Locked locked;
    return g_current ? g_current->GetTime(path) : 0;
}

KxUName* KxUOptionSet::GetGlobalName(const char* path) {
    Locked locked;
    return g_current ? g_current->GetName(path) : nullptr;
}

bool KxUOptionSet::GetGlobalWString(const char* path, KxUString* out) {
    Locked locked;
    return g_current && g_current->GetWString(path, out);
}

bool KxUOptionSet::GetGlobalValue(const char* path, KxUData* value) {
    Locked locked;
    return g_current && g_current->GetValueAtPath(path, value);
}

bool KxUOptionSet::TryGetGlobalBool(const char* path, bool* out) {
    Locked locked;
    // Before Init the tree is not asked at all, so the result is false and out keeps its old
    // content.
    return g_current && g_current->TryGetBool(path, out);
}

bool KxUOptionSet::TryGetGlobalInt32(const char* path, int32_t* out) {
    Locked locked;
    return g_current && g_current->TryGetInt32(path, out);
}

bool KxUOptionSet::TryGetGlobalDouble(const char* path, double* out) {
    Locked locked;
    return g_current && g_current->TryGetDouble(path, out);
}

bool KxUOptionSet::TryGetGlobalLinear(const char* path, double* out) {
    Locked locked;
    return g_current && g_current->TryGetLinear(path, out);
}

bool KxUOptionSet::TryGetGlobalAngle(const char* path, double* out) {
    Locked locked;
    return g_current && g_current->TryGetAngle(path, out);
}

bool KxUOptionSet::TryGetGlobalTime(const char* path, int64_t* out) {
    Locked locked;
    return g_current && g_current->TryGetTime(path, out);
}

bool KxUOptionSet::TryGetGlobalName(const char* path, KxUName** out) {
    Locked locked;
    return g_current && g_current->TryGetName(path, out);
}

bool KxUOptionSet::TryGetGlobalWString(const char* path, KxUString* out) {
    Locked locked;
    // The same call as in GetGlobalWString, which already reports whether there was a string.
    return g_current && g_current->GetWString(path, out);
}

bool KxUOptionSet::TryGetGlobalValue(const char* path, KxUData* value) {
    Locked locked;
    return g_current && g_current->TryGetValue(path, value);
}

bool KxUOptionSet::SetGlobalBool(const char* path, bool value) {
    Locked locked;
    // Writes go to the current tree only. The default tree keeps its value, which is what
    // ResetGlobalOption copies back.
    return g_current && g_current->SetBool(path, value);
}

bool KxUOptionSet::SetGlobalInt32(const char* path, int32_t value) {
    Locked locked;
    return g_current && g_current->SetInt32(path, value);
}

bool KxUOptionSet::SetGlobalDouble(const char* path, double value) {
    Locked locked;
    return g_current && g_current->SetDouble(path, value);
}

bool KxUOptionSet::SetGlobalLinear(const char* path, double value) {
    Locked locked;
    return g_current && g_current->SetLinear(path, value);
}

bool KxUOptionSet::SetGlobalAngle(const char* path, double value) {
    Locked locked;
    return g_current && g_current->SetAngle(path, value);
}

bool KxUOptionSet::SetGlobalTime(const char* path, int64_t value) {
    Locked locked;
    return g_current && g_current->SetTime(path, value);
}

bool KxUOptionSet::SetGlobalName(const char* path, KxUName* value) {
    Locked locked;
    return g_current && g_current->SetName(path, value);
}

bool KxUOptionSet::SetGlobalWString(const char* path, const char16_t* value) {
    Locked locked;
    return g_current && g_current->SetWString(path, value);
}

bool KxUOptionSet::SetGlobalValue(const char* path, const KxUData& value) {
    Locked locked;
    return g_current && g_current->SetValueAtPath(path, value);
}

bool KxUOptionSet::SetGlobalSetText(const char* path, const char* text) {
    Locked locked;
    // A dynamic_cast of null gives null, so the one test below covers a missing component, an
    // unknown path and a set of another class.
    auto* set = g_current ? dynamic_cast<KxUExOptionSet*>(g_current->FindSubSet(path)) : nullptr;
    if (!set) return false;
    set->SetText(text);
    // True means that the set was found; it says nothing about how SetText got on with the text.
    return true;
}

void KxUOptionSet::SetGlobalLoaded(KxUExOptionSet* set) {
    if (!set) return;
    Locked locked;
    if (!g_current) {
        Drop(set);
        return;
    }
    // Counted up before the old set is released, so that handing over the same set again does not
    // free it in between.
    set->AddRef();
    if (g_loaded) g_loaded->Release();
    g_loaded = set;
    // Options that exist already take the loaded values now; those defined later look them up in
    // g_loaded.
    g_current->ApplySet(set, kLoadedOverCurrent);
    // The default tree receives only the defaults drawn from the loaded set, so its ordinary
    // values stay out of it.
    KxUExOptionSet* defaults = set->CopyDefaults();
    defaults->AddRef();
    g_default->ApplySet(defaults, kLoadedOverDefault);
    defaults->Release();
}

// Takes no lock and adds no reference. A caller that goes on using the set should hold LockGlobal,
// or another thread's SetGlobalLoaded may release it.
KxUExOptionSet* KxUOptionSet::GetGlobalLoaded() {
    return g_loaded;
}

void KxUOptionSet::RefreshGlobalNames() {
    Locked locked;
    for (KxUExOptionSet* root : {g_loaded, g_current, g_default}) {
        // Tested one by one, because the loaded set can be missing while the two trees exist.
        if (root) root->RefreshNames();
    }
}

// ---- without locking

KxUExOptionSet* KxUOptionSet::GetGlobalSet() {
    // This function and those after it leave locking to the caller, who brackets the call and the
    // use of its result with LockGlobal and UnlockGlobal.
    return g_current;
}

KxUExOptionSet* KxUOptionSet::GetGlobalDefaultSet() {
    return g_default;
}

KxUOptionSet* KxUOptionSet::FindGlobalSubSet(const char* path) {
    return g_current ? g_current->FindSubSet(path) : nullptr;
}

KxUOptionSet* KxUOptionSet::FindGlobalDefaultSubSet(const char* path) {
    return g_default ? g_default->FindSubSet(path) : nullptr;
}

KxUOptionSet* KxUOptionSet::ResolveGlobal(const char* path, int32_t* index) {
    // Before Init the index is set to -1, so callers can test it the same way as for a path that
    // names no option.
    if (g_current) return g_current->Resolve(path, index);
    *index = -1;
    return nullptr;
}

KxUOptionSet* KxUOptionSet::ResolveGlobalDefault(const char* path, int32_t* index) {
    if (g_default) return g_default->Resolve(path, index);
    *index = -1;
    return nullptr;
}

bool KxUOptionSet::IsGlobalDefined(const char* path) {
    // Starts at -1 so that a missing tree gives false. The default tree is asked, not the current
    // one, so an option that exists only in the current tree does not count as defined.
    int32_t index = -1;
    if (g_default) g_default->Resolve(path, &index);
    return index >= 0;
}

// Page-out under memory pressure: the registered objects, the observers, the memory limits and
// the passes. No lock: all of it belongs to the user-interface thread.
#include "runtime/page_out.h"

#include <algorithm>
#include <vector>

#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/page_out_internal.h"
#include "runtime/string.h"
#include "runtime/sys_info.h"
#include "runtime/sys_memory.h"
#include "runtime/vector.h"

namespace {

constexpr uint64_t kMiB = 0x100000;
constexpr uint64_t kSmallPhysical = 0x8000000;    // 128 MiB
constexpr uint64_t kPhysicalReserve = 0x4000000;  // 64 MiB
constexpr double kZoneFactor = 0.9;
constexpr double kTargetFactor = 0.8;
// Bands of the hard limit start 10 and 20 MiB below it, those of the allocation limit 5 and 10
// MiB, unless the factor puts them higher.
constexpr uint64_t kZoneOffset = 0xa00000;
constexpr uint64_t kTargetOffset = 0x1400000;
constexpr uint64_t kAllocZoneOffset = 0x500000;
constexpr uint64_t kAllocTargetOffset = 0xa00000;
// Upper bound on the rounds through the objects; the round's number is passed to each PageOut
// call.
constexpr int32_t kPasses = 10;
// Emptied entries are closed up once they are this many and at least half the list.
constexpr int32_t kCompactAt = 64;

KxUComponent g_page_out_component;

// Holds inputs and the values derived from them. hard comes from regionRecovery, hardOverride or
// the smaller of physicalLimit and usable; zone and target follow hard, and allocZone and
// allocTarget follow alloc. After a change to an input, ComputeLimits or ComputeAllocBands must
// run, or the derived values are out of date.
struct Limits {
    uint64_t physical;
    uint64_t virtualSize;
    uint64_t physicalLimit;
    uint64_t usable;
    uint64_t hardOverride;
    uint64_t regionRecovery;
    uint64_t hard;
    double zoneFactor;
    uint64_t zoneOffset;
    double targetFactor;
    uint64_t targetOffset;
    uint64_t zone;
    uint64_t target;
    uint64_t alloc;
    double allocZoneFactor;
    uint64_t allocZoneOffset;
    double allocTargetFactor;
    uint64_t allocTargetOffset;
    uint64_t allocZone;
    uint64_t allocTarget;
};

// Zeroed by Init and Term except for the test pointer. The pointers are null outside that span,
// and many functions take a null list as the sign that page-out is not running.
struct State {
    Limits limits;
    double physicalFraction;  // 0: the default rule
    bool allocExplicit;
    // Set when alloc has been moved to the allocated total. Until it is cleared, ComputeLimits
    // leaves alloc where it is.
    bool allocRaised;
    // The allocated total at the last measurement made by HardLimitExceeded; 0 forces one at the
    // next call.
    uint64_t lastAllocated;
    // Not 0 while objects are being asked. A page-out started meanwhile returns at once, and the
    // list is not closed up by Unregister.
    int32_t busy;
    bool outOfMemory;
    int32_t stressTest;
    int32_t recoverRegion;
    KxUString* directory;
    KxUString* failureNote;
    KxUVoidPtrVector* objects;
    // Null entries in objects, left by Unregister until CompactList removes them.
    int32_t emptied;
    KxUVoidPtrVector* observers;
    KxUPageOutProgressHardMemoryLimit* hardPolicy;
    KxUPageOutProgressAllocMemoryLimit* allocPolicy;
    KxUPageOutProgressStressTest* stressPolicy;
    KxUPageOutRecoverMallocRegion* recoverPolicy;
    // The objects a running page-out still asks, in list order; done and unregistered ones are null.
    std::vector<void*>* asked;
    // Not owned. While set, it supplies usage, allocated total, usable and physical memory in
    // place of the system.
    KxUPageOutTestMemory* test;
    uint64_t usageMeasures;
};

State g;

uint64_t Usage() {
    ++g.usageMeasures;
    if (!g.test) return KxUSysMemory::GetProcessPrivateBytes();
    ++g.test->usageReads;
    return g.test->usage;
}

uint64_t Allocated() {
    return g.test ? g.test->allocated : KxUMemory::GetTotalAllocated();
}

uint64_t Usable() {
    return g.test ? g.test->usable : KxUSysMemory::GetUsableMemory();
}

// Takes the higher of the two candidates, so large limits keep a fixed gap and small ones a share.
// With 0.9 and 10 MiB, a limit of 1000 MiB gives 990 rather than 900, and 100 MiB gives 90 both
// ways. Under the offset only the factor counts, as the unsigned subtraction would wrap: 4 MiB
// gives 3.6.
uint64_t Band(uint64_t limit, double factor, uint64_t offset) {
    const uint64_t scaled = uint64_t(double(limit) * factor);
    return limit < offset ? scaled : std::max(scaled, limit - offset);
}

// Both ends are excluded; 0, 1 and NaN all give the fallback.
double FactorOr(double factor, double fallback) {
    return factor > 0.0 && factor < 1.0 ? factor : fallback;
}

void ReadMachine() {
    Limits& l = g.limits;
    if (g.test) {
        l.physical = g.test->physical;
    } else {
        l.physical = KxUSysMemory::GetTotalPhysical();
        const uint64_t cap = kx_page_out::ReadControlGroupLimit();
        // A control group limit can only lower the figure, and 0 stands for no limit.
        if (cap != 0 && cap < l.physical) l.physical = cap;
    }
    l.virtualSize = KxUSysMemory::GetTotalVirtual();
}

void ComputePhysicalLimit() {
    Limits& l = g.limits;
    if (g.physicalFraction > 0.0) {
        l.physicalLimit = uint64_t(double(l.physical) * g.physicalFraction);
    } else {
        // The two rules meet at 128 MiB, where half and the total less 64 MiB are both 64. The
        // small case also keeps the subtraction from wrapping.
        l.physicalLimit = l.physical < kSmallPhysical ? l.physical / 2 : l.physical - kPhysicalReserve;
    }
}

void ComputeAllocBands() {
    Limits& l = g.limits;
    l.allocZone = Band(l.alloc, l.allocZoneFactor, l.allocZoneOffset);
    l.allocTarget = Band(l.alloc, l.allocTargetFactor, l.allocTargetOffset);
}

// The hard limit, its bands, and the automatic allocation limit unless page-out lowered it.
void ComputeLimits() {
    Limits& l = g.limits;
    // A limit learned from region recovery goes before one set by hand, and that one before the
    // machine's own.
    if (l.regionRecovery != 0) {
        l.hard = l.regionRecovery;
    } else if (l.hardOverride != 0) {
        l.hard = l.hardOverride;
    } else {
        l.hard = std::min(l.physicalLimit, l.usable);
    }
    l.zone = Band(l.hard, l.zoneFactor, l.zoneOffset);
    l.target = Band(l.hard, l.targetFactor, l.targetOffset);
    // The automatic allocation limit sits at the hard limit's zone: 90 MiB for a hard limit of
    // 100. One set by hand or lowered by page-out stays, and only its bands are worked out again.
    if (!g.allocExplicit && !g.allocRaised) l.alloc = l.zone;
    ComputeAllocBands();
}

// From here on any growth of the allocated total reaches the limit. PageOutMemory compares with
// >=, so the very call that lowers the limit already finds it reached.
void LowerAllocLimitToAllocated() {
    g.limits.alloc = Allocated();
    ComputeAllocBands();
    g.allocRaised = true;
}

// Measures usage and moves the automatic allocation limit with it; the hard-limit policy when
// usage is above the hard limit, else none.
KxUPageOutProgress* ChoosePolicy() {
    // With a limit set by hand usage is not measured at all, and the hard limit plays no part.
    if (g.allocExplicit) return nullptr;
    const uint64_t usage = Usage();
    const Limits& l = g.limits;
    // Only a fall below the target restores the automatic limit. Between target and zone nothing
    // moves, which keeps the limit from flipping to and fro. For a hard limit of 100 MiB, usage of
    // 70 restores 90, 85 changes nothing, 95 lowers the limit once and 105 calls for the hard
    // policy.
    if (usage < l.target) {
        g.limits.alloc = l.zone;
        ComputeAllocBands();
        g.allocRaised = false;
        return nullptr;
    }
    // Tested before the zone, so above the hard limit the allocation limit is lowered only after a
    // page-out has succeeded.
    if (usage > l.hard) return g.hardPolicy;
    if (usage > l.zone && !g.allocRaised) LowerAllocLimitToAllocated();
    return nullptr;
}

// Measures again only once the allocated total has moved by more than the alloc zone offset;
// true when that measurement finds usage above the hard limit.
bool HardLimitExceeded(uint64_t allocated) {
    const uint64_t moved =
        allocated > g.lastAllocated ? allocated - g.lastAllocated : g.lastAllocated - allocated;
    // Saves measuring on small changes. With the default of 5 MiB, after a measurement at 200 a
    // total of 204 is not looked into, while 206 or 194 is.
    if (g.lastAllocated != 0 && moved <= g.limits.allocZoneOffset) return false;
    if (ChoosePolicy() == g.hardPolicy) {
        // Keeps the next call from taking the shortcut, so usage is measured again while it may
        // still be above the limit.
        g.lastAllocated = 0;
        return true;
    }
    g.lastAllocated = allocated;
    return false;
}

KxUPageOut* ObjectAt(int32_t index) {
    return static_cast<KxUPageOut*>((*g.objects)[index]);
}

KxUPageOutObserver* ObserverAt(int32_t index) {
    return static_cast<KxUPageOutObserver*>((*g.observers)[index]);
}

void TellAfter(int32_t result) {
    // The length is read in each round, because an observer may change the list from within the
    // call.
    for (int32_t i = 0; i < g.observers->GetLength(); ++i) ObserverAt(i)->AfterPageOut(result);
}

}  // namespace

// The list closes up in order; each object learns its new entry.
void KxUPageOut::CompactList() {
    if (g.emptied == 0) return;
    KxUVoidPtrVector& objects = *g.objects;
    int32_t kept = 0;
    // kept never passes i, so an entry is overwritten only after it has been read. A, null, B
    // becomes A, B, with B's slot going from 2 to 1.
    for (int32_t i = 0; i < objects.GetLength(); ++i) {
        KxUPageOut* object = static_cast<KxUPageOut*>(objects[i]);
        if (!object) continue;
        object->m_slot = kept;
        objects[kept++] = object;
    }
    objects.Resize(kept);
    g.emptied = 0;
}

KxUPageOutProgress::~KxUPageOutProgress() = default;

// Skips the measurement when nothing was freed. Success means usage under the zone, not just under
// the hard limit: for 100 MiB page-out goes on until usage is below 90.
int32_t KxUPageOutProgressHardMemoryLimit::Check(int32_t freed) {
    if (!freed) return 0;
    return Usage() < g.limits.zone;
}

// Compares allocated bytes with the target, well below the limit that set the page-out off, so
// that it does not start again at once. A limit of 60 MiB is satisfied below 50.
int32_t KxUPageOutProgressAllocMemoryLimit::Check(int32_t) {
    return Allocated() < g.limits.allocTarget;
}

// Never satisfied, so the objects are asked until all have finished or the passes run out.
int32_t KxUPageOutProgressStressTest::Check(int32_t) {
    return 0;
}

// The policy object is reused from one page-out to the next, so what it remembers is cleared here.
// The wrapped policy may be null.
void KxUPageOutRecoverMallocRegion::Aim(KxUPageOutProgress* policy) {
    inner = policy;
    triggered = 0;
    satisfied = 0;
}

int32_t KxUPageOutRecoverMallocRegion::Check(int32_t freed) {
    // Tried at each check until a region could be reserved, then not again in this page-out.
    if (!triggered && KxUMemory::ReserveSpareMallocRegion()) {
        triggered = 1;
        const uint64_t usage = Usage();
        // Usage at that moment becomes the new hard limit if it is lower. It takes effect when the
        // limits are next computed, which PageOutMemory sees to on success.
        if (usage < g.limits.hard) g.limits.regionRecovery = usage;
    }
    if (!triggered) return 0;
    // With no wrapped policy the reserved region is enough; otherwise that policy has to be
    // satisfied too.
    if (!inner) return 1;
    if (inner->satisfied == 0) inner->satisfied = inner->Check(freed);
    return inner->satisfied;
}

KxUPageOutObserver::~KxUPageOutObserver() = default;

void KxUPageOutObserver::OnRefresh() {}

KxUPageOut::~KxUPageOut() = default;

void KxUPageOut::Init() {
    if (!KxUComponent::Init(&g_page_out_component, "KxUPage")) return;
    KxUError::Init();
    KxUString::Init();
    KxUSysMemory::Init();
    KxUSysInfo::Init();
    // SetTestMemory may come before Init, so its pointer is carried across the reset.
    KxUPageOutTestMemory* test = g.test;
    g = State{};
    g.test = test;
    Limits& l = g.limits;
    ReadMachine();
    ComputePhysicalLimit();
    l.zoneFactor = kZoneFactor;
    l.zoneOffset = kZoneOffset;
    l.targetFactor = kTargetFactor;
    l.targetOffset = kTargetOffset;
    l.allocZoneFactor = kZoneFactor;
    l.allocZoneOffset = kAllocZoneOffset;
    l.allocTargetFactor = kTargetFactor;
    l.allocTargetOffset = kAllocTargetOffset;
    g.directory = new KxUString;
    g.failureNote = new KxUString;
    g.objects = new KxUVoidPtrVector;
    g.observers = new KxUVoidPtrVector;
    g.hardPolicy = new KxUPageOutProgressHardMemoryLimit;
    g.allocPolicy = new KxUPageOutProgressAllocMemoryLimit;
    g.stressPolicy = new KxUPageOutProgressStressTest;
    g.recoverPolicy = new KxUPageOutRecoverMallocRegion;
    g.asked = new std::vector<void*>;
    // Has to follow the creation of the object list, without which it returns at once, and the
    // setting of the factors, from which the bands are computed.
    RecomputeLimits();
    ComputeAllocBands();
}

void KxUPageOut::Term() {
    if (!KxUComponent::Term(&g_page_out_component)) return;
    // Objects still registered outlive the list; they must not find themselves in a later one.
    for (int32_t i = 0; i < g.objects->GetLength(); ++i) {
        if (KxUPageOut* object = ObjectAt(i)) object->m_slot = -1;
    }
    delete g.asked;
    delete g.recoverPolicy;
    delete g.stressPolicy;
    delete g.allocPolicy;
    delete g.hardPolicy;
    delete g.observers;
    delete g.objects;
    delete g.failureNote;
    delete g.directory;
    // Carried across the reset as in Init; whoever set the pointer also clears it.
    KxUPageOutTestMemory* test = g.test;
    g = State{};
    g.test = test;
    KxUSysInfo::Term();
    KxUSysMemory::Term();
    KxUString::Term();
    KxUError::Term();
}

int32_t KxUPageOut::IsInitialised() {
    return g_page_out_component.initCount;
}

// Null, a second registration and a call outside Init and Term are ignored. The slot is the length
// before the object is appended, which is the index it gets.
void KxUPageOut::Register(KxUPageOut* object) {
    if (!object || !g.objects || IsRegistered(object)) return;
    object->m_slot = g.objects->GetLength();
    g.objects->PushBack(object);
}

void KxUPageOut::Unregister(KxUPageOut* object) {
    // The entry is emptied rather than erased, so the slots of all other objects stay right.
    if (!object || !g.objects || !IsRegistered(object)) return;
    (*g.objects)[object->m_slot] = nullptr;
    // A running page-out works on a copy with the same indexes. Emptying the entry there too lets
    // an object unregister, and even be deleted, in the middle of it. Objects registered since the
    // start have slots past the copy's end, hence the size test.
    if (g.busy != 0 && size_t(object->m_slot) < g.asked->size()) (*g.asked)[size_t(object->m_slot)] = nullptr;
    object->m_slot = -1;
    ++g.emptied;
    // Waiting for half the list spreads the cost of closing up: 64 emptied entries are enough in a
    // list of 100, but a list of 200 waits for 100.
    if (g.busy == 0 && g.emptied >= kCompactAt && g.emptied * 2 >= g.objects->GetLength()) {
        CompactList();
    }
}

bool KxUPageOut::IsRegistered(const KxUPageOut* object) {
    if (!object || !g.objects) return false;
    const int32_t slot = object->m_slot;
    // The slot is only believed when the list holds this very object there, which makes the test
    // quick and unaffected by a stale slot.
    return slot >= 0 && slot < g.objects->GetLength() && (*g.objects)[slot] == object;
}

int32_t KxUPageOut::GetRegisteredCount() {
    return g.objects ? g.objects->GetLength() : 0;
}

void KxUPageOut::RegisterObserver(KxUPageOutObserver* observer) {
    if (observer && g.observers) g.observers->PushBack(observer);
}

void KxUPageOut::UnregisterObserver(KxUPageOutObserver* observer) {
    if (!g.observers) return;
    // Removes one entry per call. Since RegisterObserver does not look for duplicates, an observer
    // added twice has to be removed twice.
    const int32_t index = g.observers->IndexOf(observer);
    if (index >= 0) g.observers->EraseAt(index);
}

bool KxUPageOut::IsOutOfMemory() {
    return g.outOfMemory;
}

// Makes PageOutMemory return 2 at once until ClearOutOfMemory is called or the state is reset.
void KxUPageOut::SetOutOfMemory() {
    g.outOfMemory = true;
}

void KxUPageOut::ClearOutOfMemory() {
    g.outOfMemory = false;
}

void KxUPageOut::SetStressTest(int32_t on) {
    g.stressTest = on;
}

int32_t KxUPageOut::IsStressTest() {
    return g.stressTest;
}

void KxUPageOut::SetRecoverMallocRegion(int32_t on) {
    g.recoverRegion = on;
}

int32_t KxUPageOut::IsRecoverMallocRegion() {
    return g.recoverRegion;
}

void KxUPageOut::SetPageFileDirectory(const char16_t* directory) {
    if (g.directory) g.directory->Assign(directory);
}

const char16_t* KxUPageOut::GetPageFileDirectory() {
    return g.directory && g.directory->GetData() ? g.directory->GetData() : u"";
}

void KxUPageOut::ClearPageFileDirectory() {
    if (g.directory) g.directory->SetEmpty();
}

void KxUPageOut::SetFailureNote(const char16_t* name) {
    if (g.failureNote) g.failureNote->Assign(name);
}

const char16_t* KxUPageOut::GetFailureNote() {
    return g.failureNote && g.failureNote->GetData() ? g.failureNote->GetData() : u"";
}

void KxUPageOut::ClearFailureNote() {
    if (g.failureNote) g.failureNote->SetEmpty();
}

void KxUPageOut::SetHardLimit(uint64_t bytes) {
    g.limits.hardOverride = bytes;
    g.limits.usable = Usable();
    ComputeLimits();
}

void KxUPageOut::SetPhysicalLimitFraction(double fraction) {
    // Values outside the range, NaN included, become 0, which selects the default rule in
    // ComputePhysicalLimit. Here 1 is allowed, unlike for the band factors.
    g.physicalFraction = fraction > 0.0 && fraction <= 1.0 ? fraction : 0.0;
    ComputePhysicalLimit();
    g.limits.usable = Usable();
    ComputeLimits();
}

void KxUPageOut::SetZoneFactor(double factor) {
    g.limits.zoneFactor = FactorOr(factor, kZoneFactor);
    ComputeLimits();
}

void KxUPageOut::SetTargetFactor(double factor) {
    g.limits.targetFactor = FactorOr(factor, kTargetFactor);
    ComputeLimits();
}

void KxUPageOut::SetAllocZoneFactor(double factor) {
    g.limits.allocZoneFactor = FactorOr(factor, kZoneFactor);
    ComputeAllocBands();
}

void KxUPageOut::SetAllocTargetFactor(double factor) {
    g.limits.allocTargetFactor = FactorOr(factor, kTargetFactor);
    ComputeAllocBands();
}

void KxUPageOut::SetZoneOffset(uint64_t bytes) {
    g.limits.zoneOffset = bytes ? bytes : kZoneOffset;
    ComputeLimits();
}

void KxUPageOut::SetTargetOffset(uint64_t bytes) {
    g.limits.targetOffset = bytes ? bytes : kTargetOffset;
    ComputeLimits();
}

void KxUPageOut::SetAllocZoneOffset(uint64_t bytes) {
    g.limits.allocZoneOffset = bytes ? bytes : kAllocZoneOffset;
    ComputeAllocBands();
}

void KxUPageOut::SetAllocTargetOffset(uint64_t bytes) {
    g.limits.allocTargetOffset = bytes ? bytes : kAllocTargetOffset;
    ComputeAllocBands();
}

void KxUPageOut::SetAllocLimit(uint64_t bytes) {
    // A limit set by hand stands until 0 is passed. That also forgets any lowering by page-out, so
    // ComputeLimits puts the limit back at the zone.
    if (bytes != 0) {
        g.allocExplicit = true;
        g.limits.alloc = bytes;
        ComputeAllocBands();
        return;
    }
    g.allocExplicit = false;
    g.allocRaised = false;
    g.limits.usable = Usable();
    ComputeLimits();
}

void KxUPageOut::RecomputeLimits() {
    if (!g.objects) return;
    g.limits.usable = Usable();
    // Observers are told before the limits are computed, so settings they change in OnRefresh are
    // taken into account.
    Refresh();
    ComputeLimits();
}

uint64_t KxUPageOut::GetPhysicalMemory() {
    return g.limits.physical;
}

uint64_t KxUPageOut::GetPhysicalMemoryMB() {
    return g.limits.physical / kMiB;
}

uint64_t KxUPageOut::GetVirtualMemory() {
    return g.limits.virtualSize;
}

uint64_t KxUPageOut::GetVirtualMemoryMB() {
    return g.limits.virtualSize / kMiB;
}

uint64_t KxUPageOut::GetPhysicalLimit() {
    return g.limits.physicalLimit;
}

uint64_t KxUPageOut::GetUsableMemory() {
    return g.limits.usable;
}

uint64_t KxUPageOut::GetHardLimitOverride() {
    return g.limits.hardOverride;
}

uint64_t KxUPageOut::GetRegionRecoveryLimit() {
    return g.limits.regionRecovery;
}

uint64_t KxUPageOut::GetHardLimit() {
    return g.limits.hard;
}

uint64_t KxUPageOut::GetDefaultHardLimit() {
    return std::min(g.limits.physicalLimit, g.limits.usable);
}

bool KxUPageOut::IsHardLimitAutomatic() {
    return g.limits.hardOverride == 0;
}

double KxUPageOut::GetZoneFactor() {
    return g.limits.zoneFactor;
}

double KxUPageOut::GetTargetFactor() {
    return g.limits.targetFactor;
}

double KxUPageOut::GetAllocZoneFactor() {
    return g.limits.allocZoneFactor;
}

double KxUPageOut::GetAllocTargetFactor() {
    return g.limits.allocTargetFactor;
}

uint64_t KxUPageOut::GetZoneOffset() {
    return g.limits.zoneOffset;
}

uint64_t KxUPageOut::GetTargetOffset() {
    return g.limits.targetOffset;
}

uint64_t KxUPageOut::GetAllocZoneOffset() {
    return g.limits.allocZoneOffset;
}

uint64_t KxUPageOut::GetAllocTargetOffset() {
    return g.limits.allocTargetOffset;
}

uint64_t KxUPageOut::GetZone() {
    return g.limits.zone;
}

uint64_t KxUPageOut::GetTarget() {
    return g.limits.target;
}

uint64_t KxUPageOut::GetAllocLimit() {
    return g.limits.alloc;
}

bool KxUPageOut::IsAllocLimitExplicit() {
    return g.allocExplicit;
}

bool KxUPageOut::IsAllocLimitRaised() {
    return g.allocRaised;
}

uint64_t KxUPageOut::GetAllocZone() {
    return g.limits.allocZone;
}

uint64_t KxUPageOut::GetAllocTarget() {
    return g.limits.allocTarget;
}

uint64_t KxUPageOut::GetProcessUsage() {
    return Usage();
}

uint64_t KxUPageOut::GetUsageMeasureCount() {
    return g.usageMeasures;
}

bool KxUPageOut::IsLimitedByUsableMemory() {
    const Limits& l = g.limits;
    return l.hardOverride != 0 ? l.usable < l.hardOverride : l.usable < l.physicalLimit;
}

void KxUPageOut::Refresh() {
    if (!g.observers) return;
    for (int32_t i = 0; i < g.observers->GetLength(); ++i) ObserverAt(i)->OnRefresh();
}

uint64_t KxUPageOut::WalkHeaps() {
    return KxUSysMemory::WalkHeaps();
}

// Returns 0 when nothing was to be done or a page-out is already running, 1 on success, 2 when
// memory could not be freed, or an observer's veto.
int32_t KxUPageOut::PageOutMemory(int32_t a, int32_t b, KxUPageOutProgress* progress) {
    if (!g.objects || g.busy != 0) return 0;
    // Comes before ChoosePolicy, so nothing is measured and no observer is told while the state
    // lasts.
    if (g.outOfMemory) return 2;

    // Called even under a stress test, because it also moves the allocation limit. The stress
    // policy goes first, then the hard limit, then the allocation limit once reached, and last the
    // caller's own progress, which may be null.
    KxUPageOutProgress* chosen = ChoosePolicy();
    if (g.stressTest) chosen = g.stressPolicy;
    if (!chosen) chosen = Allocated() >= g.limits.alloc ? g.allocPolicy : progress;
    KxUPageOutProgress* policy = chosen;
    // Wraps whatever was chosen, even nothing, so a page-out runs for the region's sake alone.
    if (g.recoverRegion) {
        g.recoverPolicy->Aim(chosen);
        policy = g.recoverPolicy;
    }
    if (!policy) {
        TellAfter(0);
        return 0;
    }

    int32_t veto = 0;
    // Every observer is asked, also after a veto, and the last answer other than 0 counts: 2, 0, 1
    // gives 1.
    for (int32_t i = 0; i < g.observers->GetLength(); ++i) {
        if (const int32_t answer = ObserverAt(i)->BeforePageOut()) veto = answer;
    }
    if (veto != 0) {
        if (veto == 2) g.outOfMemory = true;
        TellAfter(veto);
        return veto;
    }

    ++g.busy;
    policy->satisfied = 0;
    // Objects registered from now on wait for the next page-out.
    const int32_t count = g.objects->GetLength();
    // Indexes match those of the list, which Unregister relies on. Nothing resizes the copy during
    // the passes, so the pointer to its data stays good.
    g.asked->assign(g.objects->Begin(), g.objects->Begin() + count);
    void** const asked = g.asked->data();
    bool satisfied = false;
    for (int32_t pass = 0; pass < kPasses && !satisfied; ++pass) {
        bool anyLeft = false;
        for (int32_t i = 0; i < count; ++i) {
            KxUPageOut* object = static_cast<KxUPageOut*>(asked[i]);
            if (!object) continue;
            const int32_t finished = object->PageOut(a, b, 0, pass, policy);
            // A finished object is not asked again in later passes; one that returned 0 gets
            // another turn with a higher pass number.
            if (finished != 0) asked[i] = nullptr;
            anyLeft |= finished == 0;
            // Set by the object through the policy's Check. The remaining objects are then spared.
            if (policy->satisfied != 0) [[unlikely]] {
                satisfied = true;
                break;
            }
        }
        // With every object finished or gone, further passes could free nothing.
        if (!anyLeft) break;
    }
    g.asked->clear();
    if (satisfied) {
        // Pins the allocation limit to what is left, so renewed growth shows up in the allocated
        // total. With 45 MiB before and 20 given back it becomes 25.
        if (chosen == g.hardPolicy && !g.allocExplicit) LowerAllocLimitToAllocated();
        if (g.recoverRegion) {
            // Region recovery is done once per request. Recomputing then puts the limit noted by
            // its Check into force.
            g.recoverRegion = 0;
            RecomputeLimits();
        }
        CompactList();
        // Dropped before the observers are told, so a page-out that one of them starts is not
        // turned away as nested.
        --g.busy;
        TellAfter(1);
        return 1;
    }
    CompactList();
    --g.busy;
    // The stress policy cannot be satisfied, so running through the passes counts as success.
    if (g.stressTest) {
        TellAfter(1);
        return 1;
    }
    // Failing one of the module's own limits stops later page-outs; failing the caller's progress
    // only gives 2 for this call.
    if (chosen != progress) g.outOfMemory = true;
    TellAfter(2);
    Refresh();
    return 2;
}

int32_t KxUPageOut::PageOutIfOverLimit() {
    if (!g.objects) return 0;
    // Skips the measuring. PageOutMemory runs the stress test, or returns 0 when one is already
    // under way.
    if (g.stressTest || g.busy != 0) return PageOutMemory(0, 0, nullptr);
    const uint64_t allocated = Allocated();
    // The order matters: HardLimitExceeded may move the allocation limit, which the second
    // comparison must see.
    const bool over = HardLimitExceeded(allocated) || allocated > g.limits.alloc;
    return over ? PageOutMemory(0, 0, nullptr) : 0;
}

bool KxUPageOut::IsAboveThreshold(int32_t kind) {
    if (!g.objects || kind < 0 || kind > 2) return false;
    const uint64_t allocated = Allocated();
    if (HardLimitExceeded(allocated)) return true;
    const Limits& l = g.limits;
    // Kinds 0, 1 and 2 stand for ever higher marks. With a limit of 90 MiB and default bands they
    // are 80, 85 and 90, so a total of 83 is above the first only.
    const uint64_t threshold = kind == 0 ? l.allocTarget : kind == 1 ? l.allocZone : l.alloc;
    return allocated > threshold;
}

bool KxUPageOut::IsBusy() {
    return g.busy != 0;
}

bool KxUPageOut::IsMemoryLow(int32_t kind) {
    // Memory counts as low for the whole of a page-out, whatever the figures say.
    if (g.stressTest || g.busy != 0) return true;
    return IsAboveThreshold(kind);
}

// True means that memory is low, as in IsMemoryLow; nothing is paged out here.
bool KxUPageOut::EnsureMemoryFor(int32_t kind) {
    return IsMemoryLow(kind);
}

void KxUPageOut::SetTestMemory(KxUPageOutTestMemory* memory) {
    // Only the pointer is kept, so the figures must outlive their use, and changes to usage or
    // allocated show at once. Before Init nothing more happens; afterwards the limits are worked
    // out anew.
    g.test = memory;
    if (!g.objects) return;
    ReadMachine();
    ComputePhysicalLimit();
    g.limits.usable = Usable();
    ComputeLimits();
}

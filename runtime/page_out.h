#pragma once
#include "runtime/api.h"

// A policy that a page-out consults after each unit of memory an object frees. The object stores
// Check's answer in satisfied and stops once it is non-zero. Objects that would wait for
// outstanding work before they free memory wait only while the wait flag is set.
class KX_API KxUPageOutProgress {
public:
    virtual ~KxUPageOutProgress();
    virtual int32_t Check(int32_t freed) = 0;  // non-zero: enough has been freed

    int32_t satisfied = 0;
    int32_t wait = 0;
};

// Satisfied once something was freed and usage is below the zone.
class KX_API KxUPageOutProgressHardMemoryLimit : public KxUPageOutProgress {
public:
    KxUPageOutProgressHardMemoryLimit() { wait = 1; }
    int32_t Check(int32_t freed) override;
};

// Satisfied once the allocated total is below the alloc target.
class KX_API KxUPageOutProgressAllocMemoryLimit : public KxUPageOutProgress {
public:
    KxUPageOutProgressAllocMemoryLimit() { wait = 1; }
    int32_t Check(int32_t freed) override;
};

// Never satisfied, so that every object is asked at every pass.
class KX_API KxUPageOutProgressStressTest : public KxUPageOutProgress {
public:
    KxUPageOutProgressStressTest() { wait = 1; }
    int32_t Check(int32_t freed) override;
};

// Wraps the policy of a page-out in region-recovery mode: first gets the memory manager's spare
// malloc region reserved again (noting the usage then as the region recovery limit while it is
// below the hard limit), then answers as the wrapped policy does (1 without one).
class KX_API KxUPageOutRecoverMallocRegion : public KxUPageOutProgress {
public:
    KxUPageOutRecoverMallocRegion() { wait = 1; }
    int32_t Check(int32_t freed) override;
    void Aim(KxUPageOutProgress* policy);  // starts afresh, untriggered

    KxUPageOutProgress* inner = nullptr;
    int32_t triggered = 0;
};

// Told about every page-out; the document kernel is one.
class KX_API KxUPageOutObserver {
public:
    virtual ~KxUPageOutObserver();
    virtual int32_t BeforePageOut() = 0;  // non-zero: the page-out returns it and pages nothing
    virtual void AfterPageOut(int32_t result) = 0;
    virtual void OnRefresh();  // the limits are about to be recomputed
};

// For tests only: the measures a page-out reads in place of the system's. Every read of the usage
// counts one in usageReads.
struct KxUPageOutTestMemory {
    uint64_t usage;
    uint64_t physical;
    uint64_t usable;
    uint64_t allocated;
    uint32_t usageReads;
};

// An object holding memory it can drop or spill; registered while it lives. Component "KxUPage"
// keeps the registered objects, the observers and the memory limits, and pages out pass by pass
// until a policy is satisfied. Everything here belongs to one thread (the user-interface thread).
//
// Usage is the process's private memory (resident anonymous plus swapped), measured against the
// hard limit; allocated is the memory manager's total, measured against the allocation limit. The
// physical memory is the machine's, lowered to the process's control-group limit when that is smaller.
class KX_API KxUPageOut {
public:
    KxUPageOut() = default;
    KxUPageOut(const KxUPageOut&) {}
    KxUPageOut& operator=(const KxUPageOut&) { return *this; }
    virtual ~KxUPageOut();
    // Non-zero: nothing more to give in any later pass of this page-out; zero: asked again later,
    // or stopped because the progress was satisfied.
    virtual int32_t PageOut(int32_t a, int32_t b, int32_t reserved, int32_t pass,
                            KxUPageOutProgress* progress) = 0;

    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // Unregistering during a page-out only empties the object's entry; the list closes up, in
    // order, when the page-out ends. Registering an object twice, or unregistering one that is
    // not registered, does nothing.
    static void Register(KxUPageOut* object);
    static void Unregister(KxUPageOut* object);
    static bool IsRegistered(const KxUPageOut* object);
    static int32_t GetRegisteredCount();  // entries in the list, emptied ones included
    static void RegisterObserver(KxUPageOutObserver* observer);
    static void UnregisterObserver(KxUPageOutObserver* observer);

    static bool IsOutOfMemory();
    static void SetOutOfMemory();
    static void ClearOutOfMemory();
    static void SetStressTest(int32_t on);
    static int32_t IsStressTest();
    static void SetRecoverMallocRegion(int32_t on);
    static int32_t IsRecoverMallocRegion();
    static void SetPageFileDirectory(const char16_t* directory);
    static const char16_t* GetPageFileDirectory();  // empty: the caller's default
    static void ClearPageFileDirectory();
    // The name of the operation that last found data missing that it had to write or page in; a
    // save that ends with a note set has lost data. Empty while none is noted.
    static void SetFailureNote(const char16_t* name);
    static const char16_t* GetFailureNote();
    static void ClearFailureNote();

    // Limits: each setter recomputes what depends on it. Factors outside (0, 1) and offsets of 0
    // set the defaults.
    static void SetHardLimit(uint64_t bytes);               // 0: automatic
    static void SetPhysicalLimitFraction(double fraction);  // outside (0, 1]: the default rule
    static void SetZoneFactor(double factor);
    static void SetTargetFactor(double factor);
    static void SetAllocZoneFactor(double factor);
    static void SetAllocTargetFactor(double factor);
    static void SetZoneOffset(uint64_t bytes);
    static void SetTargetOffset(uint64_t bytes);
    static void SetAllocZoneOffset(uint64_t bytes);
    static void SetAllocTargetOffset(uint64_t bytes);
    static void SetAllocLimit(uint64_t bytes);  // 0: automatic (the zone)
    static void RecomputeLimits();              // observers get OnRefresh first

    static uint64_t GetPhysicalMemory();
    static uint64_t GetPhysicalMemoryMB();
    static uint64_t GetVirtualMemory();
    static uint64_t GetVirtualMemoryMB();
    static uint64_t GetPhysicalLimit();
    static uint64_t GetUsableMemory();
    static uint64_t GetHardLimitOverride();
    static uint64_t GetRegionRecoveryLimit();
    static uint64_t GetHardLimit();
    static uint64_t GetDefaultHardLimit();  // min(physical limit, usable memory)
    static bool IsHardLimitAutomatic();
    static double GetZoneFactor();
    static double GetTargetFactor();
    static double GetAllocZoneFactor();
    static double GetAllocTargetFactor();
    static uint64_t GetZoneOffset();
    static uint64_t GetTargetOffset();
    static uint64_t GetAllocZoneOffset();
    static uint64_t GetAllocTargetOffset();
    static uint64_t GetZone();
    static uint64_t GetTarget();
    static uint64_t GetAllocLimit();
    static bool IsAllocLimitExplicit();
    static bool IsAllocLimitRaised();
    static uint64_t GetAllocZone();
    static uint64_t GetAllocTarget();
    static uint64_t GetProcessUsage();
    static uint64_t GetUsageMeasureCount();  // usage measurements since Init, GetProcessUsage's too
    static bool IsLimitedByUsableMemory();

    static void Refresh();        // OnRefresh to every observer
    static uint64_t WalkHeaps();  // the number of heap entries visited

    // 0 nothing paged (no policy, or a page-out already runs), 1 satisfied, 2 not satisfied or
    // out of memory. A and b go to the objects unchanged.
    static int32_t PageOutMemory(int32_t a, int32_t b, KxUPageOutProgress* progress);
    static int32_t PageOutIfOverLimit();  // 0 when no limit is exceeded
    // Kind 0: allocated above the alloc target, 1 above the alloc zone, 2 above the allocation
    // limit; also true when a new measurement finds usage above the hard limit.
    static bool IsAboveThreshold(int32_t kind);
    static bool IsMemoryLow(int32_t kind);  // and always in stress-test mode and during a page-out
    // Whether memory should be made for work of the kind: IsMemoryLow under the name the
    // document's idle step asks it by. It only tests.
    static bool EnsureMemoryFor(int32_t kind);
    static bool IsBusy();  // a page-out is running

    // For tests only: none gives the system's measures back. Physical memory is read at once.
    static void SetTestMemory(KxUPageOutTestMemory* memory);

private:
    static void CompactList();

    int32_t m_slot = -1;  // the entry in the page-out list, while registered
};

/*
 * Stores the memory options and passes a changed limit on to the memory manager. SetValue lets the
 * base class store the value, fills in the megabytes if they were never set when automatic mode
 * goes off, then gives LimitOf's byte count to KxUPageOut. The two indices found in the
 * constructor tell SetValue and IsOptionDisabled which option a call concerns.
 */
#include "kernel/memory_options.h"

#include "runtime/data.h"
#include "runtime/page_out.h"

namespace {

constexpr int32_t kUnsetMegabytes = -1;

}  // namespace

KxOpMemoryOptionSet::KxOpMemoryOptionSet() {
    SetFlags(1);
    DefineBool("auto_limit", true, 0, 0, nullptr, nullptr);
    m_autoLimitIndex = FindOption("auto_limit");
    DefineInt32("mem_limit", 0, 1, 0, "megabytes", nullptr);
    DefineInt32("mem_limit_in_megabytes", kUnsetMegabytes, 0, 0, "megabytes_in_megs", nullptr);
    m_megabytesIndex = FindOption("mem_limit_in_megabytes");
    DefineDouble("zone_factor", 0, 1, 0, nullptr, nullptr);
    DefineInt32("zone_offset", 0, 1, 0, nullptr, nullptr);
    DefineDouble("target_factor", 0, 1, 0, nullptr, nullptr);
    DefineInt32("target_offset", 0, 1, 0, nullptr, nullptr);
    DefineInt32("alloc_limit", 0, 1, 0, nullptr, nullptr);
    DefineDouble("alloc_zone_factor", 0, 1, 0, nullptr, nullptr);
    DefineInt32("alloc_zone_offset", 0, 1, 0, nullptr, nullptr);
    DefineDouble("alloc_target_factor", 0, 1, 0, nullptr, nullptr);
    DefineInt32("alloc_target_offset", 0, 1, 0, nullptr, nullptr);
}

int32_t KxOpMemoryOptionSet::GetAutomaticMegabytes() {
    const uint64_t megabytes = KxUPageOut::GetDefaultHardLimit() >> 20;
    // Capped before the narrowing cast, since a 64-bit limit can hold more megabytes than int32_t
    // can.
    return megabytes > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(megabytes);
}

uint64_t KxOpMemoryOptionSet::LimitOf(KxUExOptionSet* set) {
    if (!set || set->GetBool("auto_limit")) return 0;
    const int32_t megabytes = set->GetInt32("mem_limit_in_megabytes");
    // Only -1 falls through to the byte count; -5, for instance, returns 0. Widening before the
    // shift keeps 5000 megabytes from overflowing 32 bits.
    if (megabytes != kUnsetMegabytes) return megabytes < 0 ? 0 : uint64_t(megabytes) << 20;
    const int32_t bytes = set->GetInt32("mem_limit");
    if (bytes < 0) return 0;
    // Storing the converted count makes the next call return from the megabytes branch: 268435456
    // bytes become 256. A negative byte count has already returned, so it leaves the megabytes
    // unset.
    set->SetInt32("mem_limit_in_megabytes", bytes >> 20);
    return uint64_t(bytes);
}

bool KxOpMemoryOptionSet::IsOptionDisabled(int32_t index, void* context) {
    if (index != m_megabytesIndex || !GetBool("auto_limit")) return false;
    if (context) static_cast<KxUData*>(context)->SetInt32(GetAutomaticMegabytes());
    return true;
}

bool KxOpMemoryOptionSet::SetValue(int32_t index, const KxUData& value, KxUString* errorText) {
    if (!KxUExOptionSet::SetValue(index, value, errorText)) return false;
    if (index != m_autoLimitIndex && index != m_megabytesIndex) return true;
    // A manual limit starts where the automatic one stood.
    if (index == m_autoLimitIndex && !GetBool("auto_limit") &&
        (GetOptionTag(m_megabytesIndex) & kKxUOptionDefault)) {
        // Only megabytes still tagged as default are filled in, and this must precede LimitOf,
        // which would otherwise see -1 and turn to mem_limit.
        KxUData megabytes;
        megabytes.SetInt32(GetAutomaticMegabytes());
        SetValueAt(m_megabytesIndex, megabytes, nullptr);
    }
    KxUPageOut::SetHardLimit(LimitOf(this));
    return true;
}

#pragma once
#include <cstdint>

#include "runtime/option_set.h"

// The group "model.performance.memory": the engine's memory limit (automatic, or a megabyte count
// that replaces the older byte count "mem_limit") and the memory manager's tunings. Setting
// "auto_limit" or "mem_limit_in_megabytes" configures the memory manager's hard limit at once.
class KX_API KxOpMemoryOptionSet : public KxUExOptionSet {
public:
    KxOpMemoryOptionSet();  // the options with their defaults, set flags 1

    // The megabyte option is disabled while the limit is automatic; the shown value (a KxUData*
    // context) is then the automatic limit in megabytes. Reading it configures nothing.
    bool IsOptionDisabled(int32_t index, void* context) override;
    bool SetValue(int32_t index, const KxUData& value, KxUString* errorText) override;

    // The limit a memory set configures: 0 (automatic) when auto_limit is on; else the megabytes
    // as bytes; else, while the megabytes are unset (-1), the byte count of mem_limit, whose
    // megabytes then take over. Negative counts read as automatic.
    static uint64_t LimitOf(KxUExOptionSet* set);
    // What the memory manager chooses by itself, in megabytes.
    static int32_t GetAutomaticMegabytes();

private:
    int32_t m_autoLimitIndex = -1;
    int32_t m_megabytesIndex = -1;
};

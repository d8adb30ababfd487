#pragma once
#include <cstdint>
#include <vector>

#include "runtime/crash_dump.h"

// Collects a dump in memory; CopyMemory reads this process's memory directly.
class KxTestMemoryDumpOutput final : public KxUDumpOutput {
public:
    bool Write(const void* data, size_t size) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return true;
    }
    bool CopyMemory(uint64_t address, size_t size) override {
        return Write(reinterpret_cast<const void*>(address), size);
    }
    std::vector<uint8_t> bytes;
};

#pragma once
#include "runtime/api.h"

// The minidump layout, written and read by our own code: a 32-byte header ("MDMP", version 0xA793),
// a directory of 12-byte entries, then the streams. All values are little-endian. The writer
// allocates nothing and calls nothing but its output, so a signal handler may use it.

constexpr uint32_t kKxUDumpThreadList = 3;
constexpr uint32_t kKxUDumpMemoryList = 5;
constexpr uint32_t kKxUDumpException = 6;
constexpr uint32_t kKxUDumpSystemInfo = 7;
constexpr uint32_t kKxUDumpFirstLogPart = 0x10000;
constexpr uint32_t kKxUDumpPlatformLinux = 0x8201;
constexpr uint32_t kKxUDumpContextSize = 1232;  // the x86-64 register record

// The machine as the system-information stream describes it; prepared once, before any crash.
struct KxUDumpSystem {
    uint16_t architecture;  // 9: x86-64
    uint8_t processors;
    uint32_t major, minor, build;
    uint32_t platform;
    char16_t servicePack[256];  // zero-terminated
};

// Registers of the dumped thread, general ones in the order rax rcx rdx rbx rsp rbp rsi rdi r8-r15.
struct KxUDumpRegisters {
    uint64_t general[16];
    uint64_t rip;
    uint32_t eflags;
    uint32_t mxcsr;
    uint16_t cs, fs, gs;
    bool hasFloat;
    uint8_t floatSave[512];  // the fxsave image
};

struct KxUDumpRange {
    uint64_t base;
    uint32_t size;
};

struct KxUDumpText {
    const char* data;
    size_t size;
};

// Everything one dump holds; the memory itself is copied by the output.
struct KxUDumpContent {
    uint64_t flags;  // the dump type
    uint32_t timeStamp;
    const KxUDumpSystem* system;
    uint32_t threadId;
    uint32_t signal;
    uint64_t faultAddress;
    const KxUDumpRegisters* registers;
    KxUDumpRange stack;
    const KxUDumpRange* ranges;  // the memory list; none when rangeCount is 0
    size_t rangeCount;
    const KxUDumpText* userTexts;  // user streams 0x10000, 0x10001, ... by position
    size_t userTextCount;
};

// Where a dump goes, strictly in sequence. CopyMemory writes zeros for bytes it cannot read.
class KxUDumpOutput {
public:
    virtual bool Write(const void* data, size_t size) = 0;
    virtual bool CopyMemory(uint64_t address, size_t size) = 0;

protected:
    ~KxUDumpOutput() = default;
};

KX_API bool KxUWriteDump(const KxUDumpContent& content, KxUDumpOutput& output);

// A dump held in memory, checked as it is read: nothing outside the bytes is ever touched.
class KX_API KxUDumpReader {
public:
    // false for a short file, a wrong signature or a directory reaching past the end.
    bool Open(const uint8_t* bytes, size_t size);
    // The first stream of the type; false when absent or reaching past the end.
    bool FindStream(uint32_t type, const uint8_t** data, uint32_t* size) const;
    bool HasStream(uint32_t type) const;
    // Bounds-checked read of a 32-bit little-endian value at an offset of the file.
    bool Read32(uint64_t offset, uint32_t* value) const;
    const uint8_t* Bytes() const { return m_bytes; }
    size_t Size() const { return m_size; }

private:
    const uint8_t* m_bytes = nullptr;
    size_t m_size = 0;
    uint32_t m_streamCount = 0;
    uint32_t m_directory = 0;
};

// The operating-system description and the log parts of a dump, each passed to the callback;
// true when log part 1 was passed. A system-information stream that is absent or not 56 bytes
// gives false with nothing passed.
KX_API bool KxUPrintDumpLog(const uint8_t* bytes, size_t size, void (*callback)(const char* text, void* user),
                            void* userData);

// Our minidump writer and reader. The writer lays the whole file out first (every offset is known
// before the first byte goes out), then writes it front to back through small stack buffers, so it
// needs no allocation and works inside a signal handler. The reader checks every offset and size
// against the file before it looks at the bytes.
#include "runtime/crash_dump.h"

#include <cstdarg>
#include <cstring>

#include "runtime/format.h"

namespace {

// Put32 stores the low byte first, so this value reaches the file as 4D 44 4D 50, the letters in
// reading order.
constexpr uint32_t kSignature = 0x504D444D;  // "MDMP"
constexpr uint32_t kVersion = 0xA793;
constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kEntrySize = 12;
constexpr uint32_t kSystemSize = 56;
constexpr uint32_t kExceptionSize = 168;
// A 4-byte count and a single 48-byte thread record: the writer describes the failing thread
// alone.
constexpr uint32_t kThreadListSize = 4 + 48;
constexpr uint32_t kDescriptorSize = 16;
// Tied to WriteHeader, whose buffer has room for 7 directory entries: three fixed streams, the
// memory list and these three texts. Raising it means enlarging that buffer.
constexpr size_t kMostUserTexts = 3;
constexpr uint32_t kContextFlags = 0x100000 | 0x1 | 0x2 | 0x4;  // x86-64: control, integer, segments
constexpr uint32_t kFloatFlag = 0x8;

// The Put and Get helpers go byte by byte, so the file is little-endian on any host and the
// pointer needs no alignment.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Stopping at 255 keeps the scan inside the 256-unit array even without a terminator, and bounds
// the text that WriteSystem puts into its fixed buffer.
size_t UnitCount(const char16_t* text) {
    size_t n = 0;
    while (n < 255 && text[n]) ++n;
    return n;
}

// Where each part of the file starts; every offset must fit the 32-bit fields.
struct Layout {
    uint32_t streamCount;
    // Kept in 64 bits so that large ranges add up without wrapping at 4 GiB; KxUWriteDump compares
    // end with the 32-bit limit afterwards.
    uint64_t system, servicePack, exception, threads, context, memoryList, stack, ranges, end;
    size_t servicePackUnits;
    size_t userTexts;
};

// Adds up the parts in exactly the order KxUWriteDump sends them. A part that is moved, added or
// resized here must change in the matching Write function too, or the stored offsets point at the
// wrong bytes.
Layout Plan(const KxUDumpContent& c) {
    Layout l{};
    l.userTexts = c.userTextCount < kMostUserTexts ? c.userTextCount : kMostUserTexts;
    l.servicePackUnits = UnitCount(c.system->servicePack);
    l.streamCount = uint32_t(3 + (c.rangeCount ? 1 : 0) + l.userTexts);
    l.system = kHeaderSize + uint64_t(l.streamCount) * kEntrySize;
    l.servicePack = l.system + kSystemSize;
    // Length field, units and a 2-byte terminator, rounded up to a multiple of 4. With three
    // streams the system record is at 68 and the text at 124; five units give 124 + 4 + 10 + 2 =
    // 140, already aligned, while six give 142, which becomes 144.
    l.exception = (l.servicePack + 4 + 2 * l.servicePackUnits + 2 + 3) & ~uint64_t(3);
    l.threads = l.exception + kExceptionSize;
    l.context = l.threads + kThreadListSize;
    l.memoryList = l.context + kKxUDumpContextSize;
    // Without ranges the list takes no space at all, not even its count, so the stack bytes start
    // where the list would have been.
    l.stack = l.memoryList + (c.rangeCount ? 4 + uint64_t(c.rangeCount) * kDescriptorSize : 0);
    l.ranges = l.stack + c.stack.size;
    l.end = l.ranges;
    for (size_t i = 0; i < c.rangeCount; ++i) l.end += c.ranges[i].size;
    for (size_t i = 0; i < l.userTexts; ++i) l.end += c.userTexts[i].size;
    return l;
}

bool WriteHeader(const KxUDumpContent& c, const Layout& l, KxUDumpOutput& out) {
    // Seven entries are the most that can occur: 3 fixed, 1 memory list, 3 texts. Header fields
    // that are not set below stay zero.
    uint8_t b[kHeaderSize + 7 * kEntrySize] = {};
    Put32(b, kSignature);
    Put32(b + 4, kVersion);
    Put32(b + 8, l.streamCount);
    Put32(b + 12, kHeaderSize);
    Put32(b + 20, c.timeStamp);
    Put64(b + 24, c.flags);
    uint8_t* e = b + kHeaderSize;
    // Appends one directory entry and moves e on. The narrowing to 32 bits relies on KxUWriteDump
    // having checked the layout's end first.
    auto entry = [&e](uint32_t type, uint64_t size, uint64_t rva) {
        Put32(e, type);
        Put32(e + 4, uint32_t(size));
        Put32(e + 8, uint32_t(rva));
        e += kEntrySize;
    };
    entry(kKxUDumpSystemInfo, kSystemSize, l.system);
    entry(kKxUDumpException, kExceptionSize, l.exception);
    entry(kKxUDumpThreadList, kThreadListSize, l.threads);
    if (c.rangeCount) entry(kKxUDumpMemoryList, 4 + c.rangeCount * kDescriptorSize, l.memoryList);
    // The layout holds no offset for the texts, so their start is found by going back from the
    // end. With texts of 100 and 50 bytes and an end of 2000, they start at 1850 and 1950.
    uint64_t text = l.end;
    for (size_t i = 0; i < l.userTexts; ++i) text -= c.userTexts[i].size;
    for (size_t i = 0; i < l.userTexts; ++i) {
        entry(kKxUDumpFirstLogPart + uint32_t(i), c.userTexts[i].size, text);
        text += c.userTexts[i].size;
    }
    // Sends just the entries in use, since Plan puts the system record directly behind the last
    // one.
    return out.Write(b, size_t(e - b));
}

bool WriteSystem(const KxUDumpContent& c, const Layout& l, KxUDumpOutput& out) {
    // Large enough for the fixed record, the length field, 255 units, the terminator and the
    // padding. The zero fill supplies the last two.
    uint8_t b[kSystemSize + 4 + 2 * 256 + 4] = {};
    const KxUDumpSystem& s = *c.system;
    Put16(b, s.architecture);
    b[6] = s.processors;
    Put32(b + 8, s.major);
    Put32(b + 12, s.minor);
    Put32(b + 16, s.build);
    Put32(b + 20, s.platform);
    Put32(b + 24, uint32_t(l.servicePack));
    uint8_t* p = b + kSystemSize;
    // The length is in bytes and leaves out the terminator, as ServicePack expects when reading it
    // back.
    Put32(p, uint32_t(2 * l.servicePackUnits));
    for (size_t i = 0; i < l.servicePackUnits; ++i) Put16(p + 4 + 2 * i, uint16_t(s.servicePack[i]));
    // Writing up to the exception offset includes the alignment padding, which keeps the output in
    // step with the plan.
    return out.Write(b, size_t(l.exception - l.system));
}

// Fills two neighbouring streams in one buffer: the exception record and, from t on, the thread
// list. Both carry the same thread id and point to the same register record at l.context, so the
// registers are stored once.
bool WriteException(const KxUDumpContent& c, const Layout& l, KxUDumpOutput& out) {
    uint8_t b[kExceptionSize + kThreadListSize] = {};
    Put32(b, c.threadId);
    Put32(b + 8, c.signal);
    Put64(b + 24, c.faultAddress);
    Put32(b + 160, kKxUDumpContextSize);
    Put32(b + 164, uint32_t(l.context));
    uint8_t* t = b + kExceptionSize;
    Put32(t, 1);
    Put32(t + 4, c.threadId);
    // The thread record begins after the count, at t + 4. Its last 24 bytes locate the stack
    // (address, size, file offset) and the register record (size, file offset).
    Put64(t + 28, c.stack.base);
    Put32(t + 36, c.stack.size);
    Put32(t + 40, uint32_t(l.stack));
    Put32(t + 44, kKxUDumpContextSize);
    Put32(t + 48, uint32_t(l.context));
    return out.Write(b, sizeof b);
}

bool WriteContext(const KxUDumpRegisters& r, KxUDumpOutput& out) {
    uint8_t b[kKxUDumpContextSize] = {};
    // The flags tell a reader which register groups are valid. Without a floating-point image its
    // area stays zero, and leaving out the flag keeps those zeros from passing for real values.
    Put32(b + 0x30, kContextFlags | (r.hasFloat ? kFloatFlag : 0));
    Put32(b + 0x34, r.mxcsr);
    Put16(b + 0x38, r.cs);
    Put16(b + 0x3E, r.fs);
    Put16(b + 0x40, r.gs);
    Put32(b + 0x44, r.eflags);
    // The order of general matches the record: rax lands at 0x78, rsp (index 4) at 0x98 and r15 at
    // 0xF0, right before rip.
    for (int i = 0; i < 16; ++i) Put64(b + 0x78 + 8 * i, r.general[i]);
    Put64(b + 0xF8, r.rip);
    if (r.hasFloat) std::memcpy(b + 0x100, r.floatSave, sizeof r.floatSave);
    return out.Write(b, sizeof b);
}

bool WriteMemoryList(const KxUDumpContent& c, const Layout& l, KxUDumpOutput& out) {
    // Plan and WriteHeader leave the list out under the same condition; a zero count written here
    // would shift everything after it by 4 bytes.
    if (!c.rangeCount) return true;
    uint8_t count[4];
    Put32(count, uint32_t(c.rangeCount));
    if (!out.Write(count, 4)) return false;
    // The offsets assume that KxUWriteDump copies the ranges back to back in this order. If the
    // first starts at 10000 and has 4096 bytes, the second is listed at 14096.
    uint64_t rva = l.ranges;
    for (size_t i = 0; i < c.rangeCount; ++i) {
        uint8_t d[kDescriptorSize];
        Put64(d, c.ranges[i].base);
        Put32(d + 8, c.ranges[i].size);
        Put32(d + 12, uint32_t(rva));
        if (!out.Write(d, sizeof d)) return false;
        rva += c.ranges[i].size;
    }
    return true;
}

}  // namespace

// Returns false as soon as one output call fails, and whatever was written before stays in the
// output.
bool KxUWriteDump(const KxUDumpContent& c, KxUDumpOutput& out) {
    const Layout l = Plan(c);
    // Checked before the first write, so a dump that is too large for 32-bit offsets produces no
    // output at all.
    if (l.end > UINT32_MAX) return false;
    if (!WriteHeader(c, l, out) || !WriteSystem(c, l, out) || !WriteException(c, l, out) ||
        !WriteContext(*c.registers, out) || !WriteMemoryList(c, l, out))
        return false;
    // CopyMemory has to deliver exactly the size asked for, because the directory and the
    // descriptors already hold the offsets of all that follows.
    if (c.stack.size && !out.CopyMemory(c.stack.base, c.stack.size)) return false;
    for (size_t i = 0; i < c.rangeCount; ++i) {
        if (!out.CopyMemory(c.ranges[i].base, c.ranges[i].size)) return false;
    }
    // Uses the capped count from the plan: a fourth text is dropped without an error.
    for (size_t i = 0; i < l.userTexts; ++i) {
        if (!out.Write(c.userTexts[i].data, c.userTexts[i].size)) return false;
    }
    return true;
}

namespace {

// Whether length bytes at offset lie within size bytes; compared so that no sum can wrap.
bool Within(uint64_t offset, uint64_t length, uint64_t size) {
    // The subtraction runs only once offset <= size is known, so it cannot go below zero. Offset
    // 90 with length 20 in 100 bytes fails, as 10 < 20.
    return offset <= size && size - offset >= length;
}

}  // namespace

// Does the range checks that FindStream relies on. The bytes are not copied, so the caller must
// keep them alive as long as the reader is used. The version field is not compared.
bool KxUDumpReader::Open(const uint8_t* bytes, size_t size) {
    m_bytes = nullptr;
    m_size = 0;
    if (!bytes || size < kHeaderSize || Get32(bytes) != kSignature) return false;
    const uint32_t count = Get32(bytes + 8);
    const uint32_t directory = Get32(bytes + 12);
    // The product needs 64 bits: a count of 0x15555556 times 12 would wrap to 8 in 32 bits and
    // pass as a tiny directory.
    if (!Within(directory, uint64_t(count) * kEntrySize, size)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = bytes + directory + uint64_t(i) * kEntrySize;
        // One entry that reaches past the end refuses the whole file, even if nobody would ask for
        // that stream.
        if (!Within(Get32(e + 8), Get32(e + 4), size)) return false;
    }
    m_bytes = bytes;
    m_size = size;
    m_streamCount = count;
    m_directory = directory;
    return true;
}

// Hands out a pointer into the opened bytes, not a copy. On false both outputs are left as they
// were; on true the size may still be 0.
bool KxUDumpReader::FindStream(uint32_t type, const uint8_t** data, uint32_t* size) const {
    for (uint32_t i = 0; i < m_streamCount; ++i) {
        const uint8_t* e = m_bytes + m_directory + uint64_t(i) * kEntrySize;
        if (Get32(e) != type) continue;
        *size = Get32(e + 4);
        *data = m_bytes + Get32(e + 8);
        return true;
    }
    return false;
}

bool KxUDumpReader::HasStream(uint32_t type) const {
    const uint8_t* data;
    uint32_t size;
    return FindStream(type, &data, &size);
}

bool KxUDumpReader::Read32(uint64_t offset, uint32_t* value) const {
    if (!Within(offset, 4, m_size)) return false;
    *value = Get32(m_bytes + offset);
    return true;
}

namespace {

using PrintCallback = void (*)(const char* text, void* user);

// Formats through the 1024-byte buffer the reader prints with; longer texts are cut.
void Print(PrintCallback callback, void* user, const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    KxUSysVsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    callback(buffer, user);
}

// The service-pack text in UTF-8, cut to the 512-byte buffer; empty when it lies outside the file.
void ServicePack(const KxUDumpReader& r, uint32_t rva, char (&out)[512]) {
    // Set first, so that the early return leaves a valid empty string.
    out[0] = 0;
    uint32_t bytes = 0;
    // The length must be readable before the text's extent can be tested. The offset counts from
    // the start of the file, not of the stream.
    if (!r.Read32(rva, &bytes) || !Within(uint64_t(rva) + 4, bytes, r.Size())) return;
    char16_t units[256];
    // Halving drops an odd last byte, and the cap leaves room for the terminator: 600 bytes are
    // 300 units, of which 255 are kept.
    size_t n = bytes / 2 < 255 ? bytes / 2 : 255;
    for (size_t i = 0; i < n; ++i) units[i] = char16_t(Get16(r.Bytes() + rva + 4 + 2 * i));
    units[n] = 0;
    KxUSysSnprintf(out, sizeof out, "%ls", units);
}

void PrintSystemName(PrintCallback cb, void* user, uint32_t platform, uint32_t major, uint32_t minor) {
    if (platform == kKxUDumpPlatformLinux) {
        Print(cb, user, "Linux %d.%d", int32_t(major), int32_t(minor));
    } else if (platform == 1) {
        if (major != 4) {
            Print(cb, user, "Windows 9X %d.%d", int32_t(major), int32_t(minor));
        } else if (minor == 0) {
            Print(cb, user, "Windows 95");
        } else if (minor == 10) {
            Print(cb, user, "Windows 98");
        } else if (minor == 90) {
            Print(cb, user, "Windows ME");
        } else {
            Print(cb, user, "Windows 9X 4.%d", int32_t(minor));
        }
    } else if (platform == 2) {
        if (major == 4) {
            Print(cb, user, "Windows NT 4.%d", int32_t(minor));
        } else if (major == 5) {
            static const char* const kNames[] = {"Windows 2000", "Windows XP", "Windows Server 2003"};
            // The test keeps the index inside the three names; a higher minor prints no name, and
            // PrintSystem carries on with the service pack.
            if (minor < 3) Print(cb, user, "%s", kNames[minor]);
        } else {
            Print(cb, user, "Windows NT version %d.%d", int32_t(major), int32_t(minor));
        }
    } else {
        Print(cb, user, "Unknown OS platform %d, version %d.%d", int32_t(platform), int32_t(major),
              int32_t(minor));
    }
}

// Reads at fixed offsets without checks of its own; KxUPrintDumpLog has made sure that the record
// is exactly 56 bytes.
void PrintSystem(const KxUDumpReader& r, const uint8_t* s, PrintCallback cb, void* user) {
    const uint32_t major = Get32(s + 8);
    const uint32_t minor = Get32(s + 12);
    const uint32_t build = Get32(s + 16);
    const uint32_t platform = Get32(s + 20);
    const uint16_t suite = Get16(s + 28);
    PrintSystemName(cb, user, platform, major, minor);
    char servicePack[512];
    ServicePack(r, Get32(s + 24), servicePack);
    // On platform 1 the upper half of the build number repeats the version, so just the low 16
    // bits are shown: 0x040A08AE prints as 2222.
    Print(cb, user, " %hs (build %d)\n", servicePack, int32_t(platform == 1 ? build & 0xFFFF : build));
    struct Suite {
        uint16_t bit;
        const char* text;
    };
    static const Suite kSuites[] = {
        {0x4, "    Back Office\n"},
        {0x400, "    Web Edition\n"},
        {0x80, "    Datacenter Edition\n"},
        {0x2, "    Enterprise Edition\n"},
        {0x200, "    Home Edition\n"},
        {0x1, "    Small Business Server\n"},
        {0x20, "    Small Business Server (Restricted License)\n"},
        {0x10, "    Terminal Services\n"},
    };
    // Each bit that is set gives a line, in table order. A suite of 0x12 with minor 1 prints
    // Enterprise Edition, then Terminal Services.
    for (const Suite& entry : kSuites) {
        if (!(suite & entry.bit)) continue;
        const bool advanced = entry.bit == 0x2 && minor == 0;
        Print(cb, user, "%s", advanced ? "    Advanced Server\n" : entry.text);
    }
}

// Number 1 maps to stream 0x10000, 2 to 0x10001 and so on. The result is true only when the text
// itself was passed on; an empty or unterminated part still prints its heading and a notice.
bool PrintPart(const KxUDumpReader& r, int32_t number, PrintCallback cb, void* user) {
    const uint8_t* data;
    uint32_t size;
    if (!r.FindStream(kKxUDumpFirstLogPart + uint32_t(number - 1), &data, &size)) return false;
    Print(cb, user, "\n\nLog Part %d\n", number);
    if (size == 0) {
        Print(cb, user, "Empty log\n");
        return false;
    }
    // The callback gets a bare pointer and no length, so without a final zero it would read on
    // past the stream.
    if (data[size - 1] != 0) {
        Print(cb, user, "Log length %d is not NULL terminated\n", int32_t(size));
        return false;
    }
    // Bypasses Print, whose 1024-byte buffer would cut a long log.
    cb(reinterpret_cast<const char*>(data), user);
    return true;
}

}  // namespace

bool KxUPrintDumpLog(const uint8_t* bytes, size_t size, PrintCallback callback, void* userData) {
    KxUDumpReader r;
    if (!r.Open(bytes, size)) return false;
    const uint8_t* system;
    uint32_t systemSize;
    if (!r.FindStream(kKxUDumpSystemInfo, &system, &systemSize) || systemSize != kSystemSize) return false;
    PrintSystem(r, system, callback, userData);
    if (!PrintPart(r, 1, callback, userData)) return false;
    // Part 3 is tried only if part 2 was passed. Neither affects the result, which depends on part
    // 1.
    if (PrintPart(r, 2, callback, userData)) PrintPart(r, 3, callback, userData);
    return true;
}

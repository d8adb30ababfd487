// Memory services over mmap and /proc. A reservation is one read-write, never-reserved-in-swap
// anonymous mapping: committing only records intent and decommitting drops the pages with
// madvise, so a reservation stays a single kernel mapping whatever its arena does with it.
// Release needs the size munmap wants: a side table keeps it, in memory mapped for the purpose so
// that it never allocates through the engine allocator it serves.
// Giving pages back and taking them again costs a page fault per page, which arenas that empty
// and refill a page or region would pay over and over; so the last few decommitted page ranges and
// released reservations (16 MiB at most) are kept as they are and given back only when they are
// pushed out. A commit takes a kept page range back, a reservation of the same size a kept one.
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/single_threaded.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/sys_lock.h"
#include "runtime/sys_memory.h"

namespace {

// The user address space of x86-64 with four-level page tables.
constexpr uint64_t kAddressSpaceEnd = uint64_t(1) << 47;
constexpr uint64_t kDefaultFragmentationRange = uint64_t(64) << 30;
constexpr size_t kMaxFragmentChunks = 16384;

std::atomic<bool> g_failReservations;
std::atomic<uint64_t> g_giveBackCalls;

#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;
#endif

// Open-addressing table from reservation start to its size; 0 marks an empty slot, 1 a removed one.
// Every table and list here is used under g_address_space_lock.
class ReservationTable {
public:
    struct Entry {
        uintptr_t address;
        uint64_t size;
        bool fresh;  // newly mapped, none of it resident until touched or prefaulted
        uint64_t tag;
    };

    bool Insert(uintptr_t address, uint64_t size, bool fresh) {
        if ((m_used + 1) * 2 > m_capacity && !Grow()) return false;
        Entry* e = Probe(address, true);
        if (e->address == 0) ++m_used;
        *e = {address, size, fresh, 0};
        ++m_live;
        return true;
    }

    Entry* Find(uintptr_t address) {
        if (m_capacity == 0 || address <= kRemoved) return nullptr;
        Entry* e = Probe(address, false);
        return e->address == address ? e : nullptr;
    }

    bool Remove(uintptr_t address, uint64_t* size) {
        if (m_capacity == 0 || address <= kRemoved) return false;
        Entry* e = Probe(address, false);
        if (e->address != address) return false;
        *size = e->size;
        e->address = kRemoved;
        --m_live;
        return true;
    }

    // Copies the live entries into a mapping with room for extra more, which the caller unmaps.
    Entry* Copy(size_t extra, size_t* count, size_t* mappedBytes) {
        *count = 0;
        *mappedBytes = (m_live + extra) * sizeof(Entry);
        void* p = mmap(nullptr, *mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        Entry* out = static_cast<Entry*>(p);
        for (size_t i = 0; i < m_capacity; ++i) {
            if (m_entries[i].address > kRemoved) out[(*count)++] = m_entries[i];
        }
        return out;
    }

private:
    static constexpr uintptr_t kRemoved = 1;

    size_t Index(uintptr_t address) const {
        return size_t(((address >> 16) * 0x9E3779B97F4A7C15ull) >> 20) & (m_capacity - 1);
    }

    // The slot of address, or for an insertion the first reusable slot on its probe path.
    Entry* Probe(uintptr_t address, bool forInsert) {
        Entry* reusable = nullptr;
        for (size_t i = Index(address);; i = (i + 1) & (m_capacity - 1)) {
            Entry* e = &m_entries[i];
            if (e->address == address) return e;
            if (e->address == 0) return forInsert && reusable ? reusable : e;
            if (e->address == kRemoved && !reusable) reusable = e;
        }
    }

    bool Grow() {
        size_t capacity = m_capacity ? m_capacity : 2048;
        while (m_live * 4 + 4 > capacity) capacity *= 2;
        void* p = mmap(nullptr, capacity * sizeof(Entry), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        if (p == MAP_FAILED) return false;
        Entry* old = m_entries;
        const size_t oldCapacity = m_capacity;
        m_entries = static_cast<Entry*>(p);
        m_capacity = capacity;
        m_used = m_live;
        for (size_t i = 0; i < oldCapacity; ++i) {
            if (old[i].address > kRemoved) *Probe(old[i].address, true) = old[i];
        }
        if (old) munmap(old, oldCapacity * sizeof(Entry));
        return true;
    }

    Entry* m_entries = nullptr;
    size_t m_capacity = 0;
    size_t m_used = 0;  // live and removed slots
    size_t m_live = 0;
};

// Page ranges and reservations given up but not yet given back, oldest first, in a ring whose
// dead slots have size 0.
class KeptRanges {
public:
    static constexpr size_t kSlots = 1024;
    struct Range {
        uintptr_t address;
        uint64_t size;
        bool reservation;
    };

    // Keeps a range; over either limit, the oldest half goes back first.
    void Keep(uintptr_t address, uint64_t size, bool reservation) {
        if (size > kMaxBytes) {
            GiveBack({address, size, reservation});
            return;
        }
        if (m_span == kSlots || m_bytes + size > kMaxBytes)
            PushOut(std::min(kMaxBytes / 2, kMaxBytes - size), kSlots / 2);
        m_ranges[(m_head + m_span) % kSlots] = {address, size, reservation};
        ++m_span;
        m_bytes += size;
    }

    // Forgets the kept page ranges inside [address, address + size); they are in use again.
    void Reclaim(uintptr_t address, uint64_t size) {
        ForEachLive([&](Range& r) {
            if (!r.reservation && r.address < address + size && address < r.address + r.size) Drop(r);
        });
    }

    // A kept reservation of exactly size on a multiple of alignment, taken out of the ring.
    uintptr_t TakeReservation(uint64_t size, uint64_t alignment) {
        uintptr_t found = 0;
        ForEachLive([&](Range& r) {
            if (!found && r.reservation && r.size == size && r.address % alignment == 0) {
                found = r.address;
                Drop(r);
            }
        });
        return found;
    }

    void GiveBackAll() { PushOut(0, 0); }

    template <typename Visit>
    void ForEachReservation(Visit visit) {
        ForEachLive([&](Range& r) {
            if (r.reservation) visit(r);
        });
    }

private:
    static constexpr uint64_t kMaxBytes = uint64_t(16) << 20;

    template <typename Visit>
    void ForEachLive(Visit visit) {
        const size_t head = m_head, span = m_span;
        for (size_t k = 0; k < span; ++k) {
            Range& r = m_ranges[(head + k) % kSlots];
            if (r.size) visit(r);
        }
    }

    // Dead slots at the head are skipped at once, so the head is always live while any is.
    void Drop(Range& r) {
        m_bytes -= r.size;
        r.size = 0;
        while (m_span && m_ranges[m_head].size == 0) {
            m_head = (m_head + 1) % kSlots;
            --m_span;
        }
    }

    static void GiveBack(const Range& r) {
        void* address = reinterpret_cast<void*>(r.address);
        if (r.reservation) {
            munmap(address, r.size);
        } else {
            madvise(address, r.size, MADV_DONTNEED);
        }
        g_giveBackCalls.fetch_add(1, std::memory_order_relaxed);
    }

    // Gives back the oldest ranges until at most bytes and slots are left. Each call back costs a
    // flush of every processor's address translations, far more than the work itself, so the
    // ranges go back sorted and neighbours of one kind in one call: arenas empty their pages and
    // regions in runs, and the system places new reservations next to each other. A run goes back
    // whole with the younger kept ranges it takes in: left behind, each would split it and cost a
    // call of its own later, where a teardown would give back its memory in one run.
    void PushOut(uint64_t bytes, size_t slots) {
        struct Candidate {
            Range* slot;
            bool due;
        };
        Candidate all[kSlots];
        size_t count = 0;
        ForEachLive([&](Range& r) { all[count++] = {&r, false}; });
        // The oldest first, as many as dropping them one by one from the head would take: the ring
        // then starts at the next live one.
        uint64_t left = m_bytes;
        size_t span = m_span;
        for (size_t i = 0; i < count && (left > bytes || span > slots); ++i) {
            all[i].due = true;
            left -= all[i].slot->size;
            span = i + 1 < count ? m_span - SlotsFromHead(all[i + 1].slot) : 0;
        }
        std::sort(all, all + count,
                  [](const Candidate& a, const Candidate& b) { return a.slot->address < b.slot->address; });
        for (size_t i = 0; i < count;) {
            Range run = *all[i].slot;
            bool due = all[i].due;
            size_t end = i + 1;
            for (; end < count && all[end].slot->reservation == run.reservation &&
                   all[end].slot->address == run.address + run.size;
                 ++end) {
                run.size += all[end].slot->size;
                due = due || all[end].due;
            }
            if (due) {
                GiveBack(run);
                for (size_t k = i; k < end; ++k) Drop(*all[k].slot);
            }
            i = end;
        }
    }

    size_t SlotsFromHead(const Range* slot) const {
        return (size_t(slot - m_ranges) + kSlots - m_head) % kSlots;
    }

    Range m_ranges[kSlots];
    size_t m_head = 0, m_span = 0;  // the ring runs from m_head for m_span slots
    uint64_t m_bytes = 0;
};

KxUSysSlimLock g_address_space_lock;
ReservationTable g_reservations;
KeptRanges g_kept;

void* g_fragmentChunks[kMaxFragmentChunks];
size_t g_fragmentChunkCount;
uint64_t g_fragmentationRange = kDefaultFragmentationRange;

// One line of /proc/self/maps.
struct Mapping {
    uint64_t start;
    uint64_t end;
    bool readable, writable, executable, shared;
    uint64_t inode;
    const char* path;  // zero-terminated, empty for anonymous memory
};

uint64_t ParseHex(const char*& p) {
    uint64_t v = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            v = v * 16 + uint64_t(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            v = v * 16 + uint64_t(c - 'a' + 10);
        } else {
            return v;
        }
    }
}

uint64_t ParseDecimal(const char*& p) {
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + uint64_t(*p - '0');
    return v;
}

const char* SkipBlanks(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

const char* SkipField(const char* p) {
    while (*p && *p != ' ' && *p != '\t') ++p;
    return SkipBlanks(p);
}

bool ParseMapping(char* line, Mapping* m) {
    const char* p = line;
    m->start = ParseHex(p);
    if (*p++ != '-') return false;
    m->end = ParseHex(p);
    p = SkipBlanks(p);
    if (std::strlen(p) < 4) return false;
    m->readable = p[0] == 'r';
    m->writable = p[1] == 'w';
    m->executable = p[2] == 'x';
    m->shared = p[3] == 's';
    p = SkipField(p);  // permissions
    p = SkipField(p);  // offset
    p = SkipField(p);  // device
    m->inode = ParseDecimal(p);
    m->path = SkipBlanks(p);
    return true;
}

// Calls visit(const Mapping&) for every mapping in address order, reading with a stack buffer so
// that nothing is allocated; stops early when visit returns false.
template <typename Visit>
void ForEachMapping(Visit visit) {
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buffer[8192];
    size_t filled = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer + filled, sizeof buffer - 1 - filled);
        if (n < 0) break;
        filled += size_t(n);
        buffer[filled] = 0;
        char* lineStart = buffer;
        bool stop = false;
        while (char* newline = std::strchr(lineStart, '\n')) {
            *newline = 0;
            Mapping m;
            if (ParseMapping(lineStart, &m) && !visit(m)) {
                stop = true;
                break;
            }
            lineStart = newline + 1;
        }
        const size_t rest = filled - size_t(lineStart - buffer);
        if (stop || n == 0 || rest == sizeof buffer - 1) break;
        std::memmove(buffer, lineStart, rest);
        filled = rest;
    }
    close(fd);
}

bool IsAnonymous(const Mapping& m) {
    return m.inode == 0 && (m.path[0] == 0 || (m.path[0] == '[' && std::strcmp(m.path, "[vdso]") != 0 &&
                                               std::strcmp(m.path, "[vvar]") != 0));
}

// ELF files start with 0x7F 'E' 'L' 'F'; one answer is kept for the run of lines of the same file.
bool IsElfImage(const Mapping& m) {
    if (std::strcmp(m.path, "[vdso]") == 0) return true;
    if (m.path[0] != '/') return false;
    static thread_local char lastPath[512];
    static thread_local bool lastAnswer;
    if (std::strncmp(lastPath, m.path, sizeof lastPath) == 0) return lastAnswer;
    std::strncpy(lastPath, m.path, sizeof lastPath - 1);
    lastAnswer = false;
    const int fd = open(m.path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char magic[4];
        lastAnswer = read(fd, magic, 4) == 4 && std::memcmp(magic,
                                                            "\x7F"
                                                            "ELF",
                                                            4) == 0;
        close(fd);
    }
    return lastAnswer;
}

uint64_t ReadStatusKiB(const char* text, const char* key) {
    const char* p = std::strstr(text, key);
    if (!p) return 0;
    p = SkipBlanks(p + std::strlen(key));
    return ParseDecimal(p) * 1024;
}

}  // namespace

uint64_t KxUSysMemory::QuerySystemPageSize() {
    return uint64_t(sysconf(_SC_PAGESIZE));
}

void* KxUSysMemory::MapReservation(uint64_t size, uint64_t alignment) {
    if (size == 0 || g_failReservations.load(std::memory_order_relaxed)) return nullptr;
    const uint64_t page = GetPageSize();
    size = (size + page - 1) & ~(page - 1);
    KxUSysSlimLockScope scope(g_address_space_lock);
    if (uintptr_t kept = g_kept.TakeReservation(size, alignment)) {
        if (g_reservations.Insert(kept, size, false)) return reinterpret_cast<void*>(kept);
        munmap(reinterpret_cast<void*>(kept), size);
        return nullptr;
    }
    // Room to spare so that an aligned start fits, then the head and tail are given back.
    const uint64_t length = size + alignment - page;
    void* raw =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = uintptr_t(raw);
    const uintptr_t aligned = (start + alignment - 1) / alignment * alignment;
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t tail = aligned + size;
    if (start + length > tail) munmap(reinterpret_cast<void*>(tail), start + length - tail);
    if (!g_reservations.Insert(aligned, size, true)) {
        munmap(reinterpret_cast<void*>(aligned), size);
        return nullptr;
    }
    return reinterpret_cast<void*>(aligned);
}

bool KxUSysMemory::Commit(void* address, uint64_t size) {
    if (!address || !size) return false;
    KxUSysSlimLockScope scope(g_address_space_lock);
    g_kept.Reclaim(uintptr_t(address), size);
    return true;
}

bool KxUSysMemory::Decommit(void* address, uint64_t size) {
    if (!address || !size) return false;
    KxUSysSlimLockScope scope(g_address_space_lock);
    g_kept.Keep(uintptr_t(address), size, false);
    return true;
}

bool KxUSysMemory::Release(void* address) {
    uint64_t size = 0;
    KxUSysSlimLockScope scope(g_address_space_lock);
    if (!g_reservations.Remove(uintptr_t(address), &size)) return false;
    g_kept.Reclaim(uintptr_t(address), size);
    g_kept.Keep(uintptr_t(address), size, true);
    return true;
}

bool KxUSysMemory::Prefault(void* reservation, void* address, uint64_t size) {
    {
        KxUSysSlimLockScope scope(g_address_space_lock);
        const ReservationTable::Entry* e = g_reservations.Find(uintptr_t(reservation));
        if (!e || !e->fresh) return false;
    }
    // Linux 5.14 and later; older kernels refuse it and the pages fault in as they are touched.
    return madvise(address, size, kPopulateWrite) == 0;
}

bool KxUSysMemory::SetTag(void* reservation, uint64_t tag) {
    KxUSysSlimLockScope scope(g_address_space_lock);
    ReservationTable::Entry* e = g_reservations.Find(uintptr_t(reservation));
    if (!e) return false;
    e->tag = tag;
    return true;
}

uint64_t KxUSysMemory::GetTag(const void* address) {
    KxUSysSlimLockScope scope(g_address_space_lock);
    const ReservationTable::Entry* e = g_reservations.Find(uintptr_t(address));
    return e ? e->tag : 0;
}

void KxUSysMemory::GiveBackKeptMemory() {
    KxUSysSlimLockScope scope(g_address_space_lock);
    g_kept.GiveBackAll();
}

uint64_t KxUSysMemory::GetGiveBackCallCount() {
    return g_giveBackCalls.load(std::memory_order_relaxed);
}

void KxUSysMemory::SetFailReservationsForTesting(bool on) {
    g_failReservations.store(on, std::memory_order_relaxed);
}

uint64_t KxUSysMemory::GetTotalPhysical() {
    struct sysinfo info;
    if (sysinfo(&info) != 0) return 0;
    return uint64_t(info.totalram) * info.mem_unit;
}

uint64_t KxUSysMemory::GetTotalVirtual() {
    return kAddressSpaceEnd;
}

// Page files measure usage before every page-in, so the files it is read from stay open and are
// read afresh from their start: the open costs twice the read. A descriptor names the process
// that opened it, so a forked child drops the parent's and opens its own. A fork holds the
// measurement's lock, so the child never inherits it taken by a thread it does not have.
namespace {

struct ProcFile {
    const char* path;
    int fd;
};

ProcFile g_status = {"/proc/self/status", -1};
ProcFile g_statm = {"/proc/self/statm", -1};
pid_t g_procOwner = 0;
KxUSysSlimLock g_procLock;

void ForgetParentProcFiles() {
    for (ProcFile* file : {&g_status, &g_statm}) {
        if (file->fd >= 0) close(file->fd);
        file->fd = -1;
    }
}

void HoldProcFilesForFork() {
    g_procLock.Lock();
}

void ReleaseProcFilesAfterFork() {
    g_procLock.Unlock();
}

void TakeOverProcFilesInChild() {
    ForgetParentProcFiles();
    g_procLock.Unlock();
}

// The file's text from its start, terminated; false when it cannot be opened.
bool ReadProcFile(ProcFile* file, char* text, size_t size) {
    if (file->fd < 0) file->fd = open(file->path, O_RDONLY | O_CLOEXEC);
    if (file->fd < 0) return false;
    size_t filled = 0;
    while (filled < size - 1) {
        const size_t room = size - 1 - filled;
        const ssize_t n = pread(file->fd, text + filled, room, off_t(filled));
        if (n <= 0) break;
        filled += size_t(n);
        // A proc file hands its whole text to a read with room for it, so a shorter read is its
        // end: asking again would have the kernel write the whole text anew.
        if (size_t(n) < room) break;
    }
    text[filled] = 0;
    return true;
}

// Whether the system has swap, asked again once a second at most (the coarse clock is read
// without a system call; asking the system costs as much as a measurement). Under the
// measurement's lock.
bool SystemHasSwap() {
    static int64_t askedAt = -1;
    static bool has = true;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    if (int64_t(now.tv_sec) != askedAt) {
        askedAt = int64_t(now.tv_sec);
        struct sysinfo info;
        has = sysinfo(&info) != 0 || info.totalswap != 0;
    }
    return has;
}

}  // namespace

// Anonymous resident memory and what is swapped out. While the system has no swap the second is
// 0 and the first is statm's resident count less its shared count: that one line costs the kernel
// a fraction of the status text.
uint64_t KxUSysMemory::GetProcessPrivateBytes() {
    // Without the handlers (no memory for them) every measurement asks who is measuring.
    static const bool told =
        pthread_atfork(&HoldProcFilesForFork, &ReleaseProcFilesAfterFork, &TakeOverProcFilesInChild) == 0;
    char text[8192];
    {
        KxUSysSlimLockScope scope(g_procLock);
        const bool swap = SystemHasSwap();
        if (!told && g_procOwner != getpid()) {
            ForgetParentProcFiles();
            g_procOwner = getpid();
        }
        if (!ReadProcFile(swap ? &g_status : &g_statm, text, sizeof text)) return 0;
        if (swap) return ReadStatusKiB(text, "RssAnon:") + ReadStatusKiB(text, "VmSwap:");
    }
    const char* p = SkipField(SkipBlanks(text));
    const uint64_t resident = ParseDecimal(p);
    p = SkipBlanks(p);
    const uint64_t shared = ParseDecimal(p);
    return resident > shared ? (resident - shared) * GetPageSize() : 0;
}

uint64_t KxUSysMemory::GetGuiObjectCount() {
    return 0;
}

uint64_t KxUSysMemory::GetAddressSpaceStats(uint64_t* privateBytes, uint64_t* mapped, uint64_t* image,
                                            uint64_t* reserved, uint64_t* free, uint64_t* largestFree) {
    *privateBytes = *mapped = *image = *reserved = *free = *largestFree = 0;
    // The engine's own reservations, kept ones included, sorted by address.
    size_t ownCount = 0, ownBytes = 0;
    ReservationTable::Entry* own;
    {
        KxUSysSlimLockScope scope(g_address_space_lock);
        own = g_reservations.Copy(KeptRanges::kSlots, &ownCount, &ownBytes);
        if (own)
            g_kept.ForEachReservation([&](const KeptRanges::Range& r) {
                own[ownCount++] = {r.address, r.size, false, 0};
            });
    }
    if (own) {
        std::sort(own, own + ownCount, [](const auto& a, const auto& b) { return a.address < b.address; });
    }
    size_t next = 0;
    uint64_t position = 0;
    auto addFree = [&](uint64_t gap) {
        *free += gap;
        *largestFree = std::max(*largestFree, gap);
    };
    ForEachMapping([&](const Mapping& m) {
        if (m.start >= kAddressSpaceEnd) return false;
        if (m.start > position) addFree(m.start - position);
        position = m.end;
        const uint64_t size = m.end - m.start;
        if (!IsAnonymous(m) || m.shared) {
            (IsElfImage(m) ? *image : *mapped) += size;
        } else if (!m.readable && !m.writable && !m.executable) {
            *reserved += size;
        } else {
            // The kernel may merge the engine's reservations with neighbouring anonymous memory.
            uint64_t ours = 0;
            while (next < ownCount && own[next].address + own[next].size <= m.start) ++next;
            for (size_t i = next; i < ownCount && own[i].address < m.end; ++i) {
                const uint64_t from = std::max<uint64_t>(own[i].address, m.start);
                const uint64_t to = std::min<uint64_t>(own[i].address + own[i].size, m.end);
                if (to > from) ours += to - from;
            }
            *reserved += ours;
            *privateBytes += size - ours;
        }
        return true;
    });
    if (position < kAddressSpaceEnd) addFree(kAddressSpaceEnd - position);
    if (own) munmap(own, ownBytes);
    return *privateBytes + *mapped + *image + *reserved + *free;
}

uint64_t KxUSysMemory::WalkAddressSpace() {
    uint64_t regions = 0;
    ForEachMapping([&](const Mapping&) {
        ++regions;
        return true;
    });
    return regions;
}

// The C runtime here offers neither a heap walk nor a heap validation.
uint64_t KxUSysMemory::WalkHeaps() {
    return 0;
}

bool KxUSysMemory::ValidateHeaps() {
    return true;
}

size_t KxUSysMemory::GetBlockSize(void* block) {
    return malloc_usable_size(block);
}

const char* KxUSysMemory::GetSingleThreadedFlag() {
    return &__libc_single_threaded;
}

bool KxUSysMemory::GetSwitch(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] && std::strcmp(value, "0") != 0;
}

void KxUSysMemory::SetFragmentationRange(uint64_t bytes) {
    g_fragmentationRange = bytes;
}

uint64_t KxUSysMemory::FragmentAddressSpace(uint64_t gap) {
    const uint64_t granularity = GetAllocationGranularity();
    gap &= ~(granularity - 1);
    // The free ranges are collected first: placing chunks changes the list being read.
    constexpr size_t kMaxRanges = 512;
    uint64_t starts[kMaxRanges], ends[kMaxRanges];
    size_t ranges = 0;
    uint64_t position = 0, budget = g_fragmentationRange;
    auto addRange = [&](uint64_t from, uint64_t to) {
        from = (from + granularity - 1) & ~(granularity - 1);
        if (to <= from || to - from <= gap || budget == 0 || ranges == kMaxRanges) return;
        to = std::min(to, from + budget);
        budget -= to - from;
        starts[ranges] = from;
        ends[ranges++] = to;
    };
    ForEachMapping([&](const Mapping& m) {
        if (m.start >= kAddressSpaceEnd) return false;
        if (m.start > position) addRange(position, m.start);
        position = m.end;
        return budget > 0 && ranges < kMaxRanges;
    });
    if (position < kAddressSpaceEnd) addRange(position, kAddressSpaceEnd);
    uint64_t placed = 0;
    for (size_t r = 0; r < ranges; ++r) {
        for (uint64_t at = starts[r] + gap; at < ends[r] && g_fragmentChunkCount < kMaxFragmentChunks;
             at += gap + granularity) {
            // MAP_FIXED would silently replace whatever was mapped there meanwhile.
            void* p = mmap(reinterpret_cast<void*>(at), granularity, PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
            if (p != MAP_FAILED && uintptr_t(p) != at) {
                munmap(p, granularity);
                p = MAP_FAILED;
            }
            g_fragmentChunks[g_fragmentChunkCount++] = p == MAP_FAILED ? nullptr : p;
            if (p != MAP_FAILED) ++placed;
        }
    }
    return placed;
}

bool KxUSysMemory::ReleaseFragmentation() {
    if (g_fragmentChunkCount == 0) return false;
    const uint64_t granularity = GetAllocationGranularity();
    for (size_t i = 0; i < g_fragmentChunkCount; ++i) {
        if (g_fragmentChunks[i]) munmap(g_fragmentChunks[i], granularity);
    }
    g_fragmentChunkCount = 0;
    return true;
}

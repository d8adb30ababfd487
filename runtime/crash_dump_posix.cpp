// Crash handling on POSIX: signal actions for the fatal signals on an alternate stack and a
// terminate handler lead to one dump path, which writes our minidump of the failing thread. The
// path runs inside signal handlers, so it only makes system calls and uses static storage; the
// machine description and the file name in UTF-8 are prepared when the handlers are installed.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "runtime/crash_dump.h"
#include "runtime/format.h"
#include "runtime/string.h"
#include "runtime/sys_error.h"
#include "runtime/sys_error_internal.h"
#include "runtime/sys_os_path.h"

using namespace kx_sys_error;

namespace {

constexpr size_t kPathUnits = 260;
// SIGABRT must stay last: kAbortIndex names its place, and the loops that stop at kAbortIndex
// cover the other four. g_previous uses the same indexes.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kSignalCount = 5;
constexpr size_t kAbortIndex = 4;
constexpr size_t kMostRanges = 4096;
constexpr uint64_t kStackBytes = 256 * 1024;
// The x86-64 calling convention on POSIX lets a function use 128 bytes below the stack pointer
// without moving it, so the saved stack starts that much lower.
constexpr uint64_t kRedZone = 128;
// A range's size is a 32-bit field, so CollectRanges splits larger mappings into pieces of 1 GiB.
constexpr uint32_t kLargestRange = 1u << 30;
constexpr int32_t kFullMemory = 0x2;

char16_t g_dumpPath[kPathUnits];
// One UTF-16 unit becomes at most 3 bytes of UTF-8, so the longest path fits with its terminator.
char g_dumpPath8[kPathUnits * 3 + 1];
int32_t g_dumpType;
int32_t g_carryLog = 1;
KxUPreDumpCallback g_preDump;
KxUPostDumpCallback g_postDump;
KxUMemoryRangeCallback g_memoryRanges;

// The actions found at installation, by index in kCrashSignals. PassOn and the removal of the
// handlers put them back.
struct sigaction g_previous[kSignalCount];
bool g_installed;       // the handlers that emptying the path removes again
bool g_abortInstalled;  // the abort signal's handler, which stays once installed
std::terminate_handler g_previousTerminate;

KxUDumpSystem g_system;
bool g_systemReady;
// Static because the dump path must not allocate, and 4096 entries are too much to ask of a signal
// stack.
KxUDumpRange g_ranges[kMostRanges];
// Id of the thread that is writing a dump, 0 when there is none. It also guards the static buffers
// of the dump path.
std::atomic<pid_t> g_dumpingThread;

// Copies the path, cut to 259 units, with its system form (UTF-8, "/" for "\\") for open() inside
// the signal handler. Nothing here allocates, so crash handling can be installed before any Init.
void SetPath(const char16_t* path) {
    // A null path takes no turn of the loop and leaves an empty string, which is the state
    // IsCrashHandlingOn reports as off.
    size_t n = 0;
    while (path && path[n] && n < kPathUnits - 1) {
        g_dumpPath[n] = path[n];
        ++n;
    }
    g_dumpPath[n] = 0;
    // If the conversion fails, the system form becomes empty, and the open() in WriteDumpFile then
    // fails instead of using half a name.
    if (!KxUSysSnprintf(g_dumpPath8, sizeof g_dumpPath8, "%ls", g_dumpPath)) g_dumpPath8[0] = 0;
    // Replacing single bytes cannot damage a longer character, since UTF-8 uses no ASCII values
    // inside multi-byte sequences.
    for (char* p = g_dumpPath8; *p; ++p) {
        if (*p == '\\') *p = '/';
    }
}

// Fills g_system once, outside any signal handler; later calls return at once. The zeroed utsname
// means that a failed uname gives empty texts and version 0.0.0.
void PrepareSystem() {
    if (g_systemReady) return;
    utsname u{};
    uname(&u);
    unsigned version[3] = {};
    const char* p = u.release;
    // Reads up to three numbers and stops at the first one not followed by a dot:
    // "5.15.0-91-generic" gives 5, 15, 0 and "6.1-rc3" gives 6, 1, 0.
    for (unsigned& part : version) {
        while (*p >= '0' && *p <= '9') part = part * 10 + unsigned(*p++ - '0');
        if (*p != '.') break;
        ++p;
    }
#if defined(__x86_64__)
    g_system.architecture = 9;
#else
    g_system.architecture = 0xFFFF;
#endif
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // The field is one byte wide, so larger counts become 255, and an error result of -1 becomes
    // 1.
    g_system.processors = uint8_t(processors > 255 ? 255 : processors < 1 ? 1 : processors);
    g_system.major = version[0];
    g_system.minor = version[1];
    g_system.build = version[2];
    g_system.platform = kKxUDumpPlatformLinux;
    KxUSysSnwprintf(g_system.servicePack, 256, u"%hs %hs %hs %hs", u.sysname, u.release, u.version,
                    u.machine);
    g_systemReady = true;
}

// The dump file, written through raw system calls: memory is read by the kernel, so an unreadable
// page becomes zeros instead of a second fault, and no sanitizer interceptor inspects it.
class FileOutput final : public KxUDumpOutput {
public:
    explicit FileOutput(int fd) : m_fd(fd) {}
    // A single write may take fewer bytes than asked, so the loop goes on with the rest. A result
    // of 0 counts as failure, or the loop could spin forever.
    bool Write(const void* data, size_t size) override {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            long n = syscall(SYS_write, m_fd, p, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            size -= size_t(n);
        }
        return true;
    }
    bool CopyMemory(uint64_t address, size_t size) override {
        static const char kZeros[4096] = {};
        while (size > 0) {
            // Each chunk ends at a 4096-byte boundary, so an unreadable page costs its own bytes
            // and not those of its neighbours. From 0x1F00 the first chunk is 256 bytes, and whole
            // pages follow.
            size_t chunk = 4096 - size_t(address % 4096);
            if (chunk > size) chunk = size;
            long n = syscall(SYS_write, m_fd, reinterpret_cast<const void*>(address), chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EFAULT) {
                if (!Write(kZeros, chunk)) return false;
                // Zeros count as copied bytes, so the loop moves past the bad page and the total
                // length stays exact.
                n = long(chunk);
            }
            if (n <= 0) return false;
            address += uint64_t(n);
            size -= size_t(n);
        }
        return true;
    }

private:
    // Not closed here; WriteDumpFile opens and closes it.
    int m_fd;
};

// Moves p past the digits and leaves it on the first other character, so the caller can go on from
// there. Capital letters end the number; the maps file uses small ones.
uint64_t ParseHex(const char*& p, const char* end) {
    uint64_t v = 0;
    for (; p < end; ++p) {
        char c = *p;
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) break;
        v = v * 16 + uint64_t(d);
    }
    return v;
}

// Calls visit(start, end, readablePrivate) for each mapping of the process, read line by line.
template <typename Visit>
void ForEachMapping(Visit visit) {
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    // Without the file no mapping is visited, so StackOf returns an empty range.
    if (fd < 0) return;
    // Static to spare the signal stack. It has one user at a time because g_dumpingThread admits
    // one dump, and a visitor must not start another walk.
    static char buffer[16384];
    size_t have = 0;
    for (;;) {
        ssize_t n = read(fd, buffer + have, sizeof buffer - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += size_t(n);
        size_t line = 0;
        for (size_t i = 0; i < have; ++i) {
            if (buffer[i] != '\n') continue;
            const char* p = buffer + line;
            const char* end = buffer + i;
            uint64_t start = ParseHex(p, end);
            if (p < end && *p == '-') ++p;
            uint64_t stop = ParseHex(p, end);
            // After the second number p stands on the blank before the permissions. In " r-xp",
            // p[1] is the read flag and p[4] tells private from shared.
            bool readablePrivate = end - p > 4 && p[1] == 'r' && p[4] == 'p';
            visit(start, stop, readablePrivate);
            line = i + 1;
        }
        // Otherwise the next read would have no room, return 0 and end the walk early.
        if (line == 0 && have == sizeof buffer) line = have;  // a line longer than the buffer is skipped
        // An unfinished last line moves to the front, and the next read completes it.
        std::memmove(buffer, buffer + line, have - line);
        have -= line;
    }
    close(fd);
}

KxUDumpRange StackOf(uint64_t sp) {
    // Rounded down to 16 bytes below the red zone: 0x7ffe1238 - 0x80 is 0x7ffe11b8, which gives
    // 0x7ffe11b0.
    uint64_t base = sp > kRedZone ? (sp - kRedZone) & ~uint64_t(15) : 0;
    uint64_t end = 0;
    ForEachMapping([&](uint64_t start, uint64_t stop, bool) {
        if (sp >= start && sp < stop) end = stop;
    });
    // If no mapping holds sp, end is still 0 and the result is empty; KxUWriteDump then copies no
    // stack.
    if (end <= base) return {};
    uint64_t size = end - base < kStackBytes ? end - base : kStackBytes;
    return {base, uint32_t(size)};
}

// Fills g_ranges and returns how many entries are in use; whatever comes after 4096 is left out.
// Full memory takes precedence over the callback, which is then not asked.
size_t CollectRanges() {
    size_t count = 0;
    if (g_dumpType & kFullMemory) {
        ForEachMapping([&](uint64_t start, uint64_t stop, bool readablePrivate) {
            // A mapping of 2.5 GiB becomes pieces of 1, 1 and 0.5 GiB. Shared or unreadable
            // mappings fail the condition at once and add nothing.
            for (uint64_t at = start; readablePrivate && at < stop && count < kMostRanges;) {
                uint64_t size = stop - at < kLargestRange ? stop - at : kLargestRange;
                g_ranges[count++] = {at, uint32_t(size)};
                at += size;
            }
        });
    } else if (KxUMemoryRangeCallback more = g_memoryRanges) {
        // The callback is asked again until it returns false, and it sees its previous answer in
        // both variables. It may run inside a signal handler, so the limits of the dump path hold
        // for it too.
        uint64_t base = 0;
        uint32_t size = 0;
        while (count < kMostRanges && more(&base, &size)) g_ranges[count++] = {base, size};
    }
    return count;
}

void ReadRegisters(const ucontext_t* uc, KxUDumpRegisters* r) {
    std::memset(r, 0, sizeof *r);
#if defined(__x86_64__)
    const greg_t* g = uc->uc_mcontext.gregs;
    // This is the order KxUDumpRegisters promises; WriteContext and the use of general[4] as the
    // stack pointer depend on it.
    const int order[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                           REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
    for (int i = 0; i < 16; ++i) r->general[i] = uint64_t(g[order[i]]);
    r->rip = uint64_t(g[REG_RIP]);
    r->eflags = uint32_t(g[REG_EFL]);
    // Three 16-bit selectors share this value, lowest first cs, gs, fs: 0x002b000000000033 gives
    // cs 0x33 and zero for the other two.
    const uint64_t segments = uint64_t(g[REG_CSGSFS]);
    r->cs = uint16_t(segments);
    r->gs = uint16_t(segments >> 16);
    r->fs = uint16_t(segments >> 32);
    // The pointer may be null; hasFloat then stays false and WriteContext does not set the
    // floating-point flag.
    if (uc->uc_mcontext.fpregs) {
        static_assert(sizeof(*uc->uc_mcontext.fpregs) == sizeof r->floatSave);
        std::memcpy(r->floatSave, uc->uc_mcontext.fpregs, sizeof r->floatSave);
        r->mxcsr = uc->uc_mcontext.fpregs->mxcsr;
        r->hasFloat = true;
    }
#else
    (void)uc;
#endif
}

bool WriteDumpFile(int32_t signal, const siginfo_t* info, const ucontext_t* uc) {
    // A dump carries the process's memory: only its user may read it, also when it replaces an
    // older dump.
    int fd = open(g_dumpPath8, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The mode given to open() applies only to a file it creates; an existing one would keep its
    // wider permissions.
    fchmod(fd, 0600);
    // Static to keep the signal stack small; the single dump at a time makes that possible.
    static KxUDumpRegisters registers;
    ReadRegisters(uc, &registers);
    LogSpan parts[3];
    KxUDumpText texts[3];
    size_t textCount = 0;
    if (g_carryLog) {
        textCount = LogPartsForDump(parts);
        // Takes over pointer and size without copying, so the log memory must stay in place until
        // KxUWriteDump returns. The position decides the stream number.
        for (size_t i = 0; i < textCount; ++i) texts[i] = {parts[i].data, parts[i].size};
    }
    KxUDumpContent content{};
    // Going through uint32_t keeps a negative type from filling the upper half of the 64-bit flags
    // with ones.
    content.flags = uint32_t(g_dumpType);
    content.timeStamp = uint32_t(time(nullptr));
    content.system = &g_system;
    content.threadId = uint32_t(syscall(SYS_gettid));
    content.signal = uint32_t(signal);
    // Only a fault the kernel reports carries an address; a sent signal holds the sender there.
    const bool fault = info && info->si_code > 0 && signal != SIGABRT;
    content.faultAddress = fault ? reinterpret_cast<uint64_t>(info->si_addr) : registers.rip;
    content.registers = &registers;
    content.stack = StackOf(registers.general[4]);
    content.ranges = g_ranges;
    content.rangeCount = CollectRanges();
    content.userTexts = texts;
    content.userTextCount = textCount;
    FileOutput output(fd);
    bool written = KxUWriteDump(content, output);
    // close comes first so that it runs even after a failed write, and its own error also makes
    // the dump count as not written.
    return close(fd) == 0 && written;
}

size_t SignalIndex(int signal) {
    for (size_t i = 0; i < kSignalCount; ++i) {
        if (kCrashSignals[i] == signal) return i;
    }
    return kSignalCount;
}

// Without a dump the signal goes to the action that was there before ours, as if we were not here.
void PassOn(int signal) {
    size_t i = SignalIndex(signal);
    // Inside the handler the signal is blocked, so the raised one waits until the handler returns
    // and then meets the restored action.
    if (i < kSignalCount) sigaction(signal, &g_previous[i], nullptr);
    raise(signal);
}

// PassOn runs when handling is off or WriteMiniDump came back without a dump. The first case
// matters for SIGABRT, whose handler stays installed after the path is emptied.
void OnCrashSignal(int signal, siginfo_t* info, void* context) {
    if (KxUSysError::IsCrashHandlingOn()) KxUSysError::WriteMiniDump(signal, info, context);
    PassOn(signal);
}

void OnTerminate() {
    if (KxUSysError::IsCrashHandlingOn()) KxUSysError::WriteMiniDump(SIGABRT, nullptr, nullptr);
    // The abort that follows must not try a second dump.
    sigaction(SIGABRT, &g_previous[kAbortIndex], nullptr);
    // The final abort covers both a missing previous handler and one that returns.
    if (g_previousTerminate) g_previousTerminate();
    std::abort();
}

// Must run once per signal until the old action is restored. A second call would save our own
// handler in g_previous, and PassOn would lead back to it; g_installed and g_abortInstalled
// prevent that.
void Install(size_t i) {
    struct sigaction action {};
    action.sa_sigaction = OnCrashSignal;
    // SA_ONSTACK lets the handler run after a stack overflow, when the normal stack has no room
    // left. SA_SIGINFO delivers the fault address and the registers.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(kCrashSignals[i], &action, &g_previous[i]);
}

bool DefaultPreDump(const char16_t*) {
    return true;
}

void DefaultPostDump(const char16_t*) {
    KxUSysError::Exit(4);
}

// What WriteDump changes for one dump and puts back. The memory-range callback is absent because
// WriteDump leaves it in force.
struct Settings {
    char16_t path[kPathUnits];
    int32_t carryLog;
    int32_t dumpType;
    KxUPreDumpCallback preDump;
    KxUPostDumpCallback postDump;
};

}  // namespace

namespace kx_sys_error {

void ResetCrashSettings() {
    g_carryLog = 1;
}

void WriteCurrentDump() {
    ucontext_t uc;
    getcontext(&uc);
    // There is no siginfo, so WriteDumpFile records the instruction pointer as the fault address.
    KxUSysError::WriteMiniDump(SIGABRT, nullptr, &uc);
}

}  // namespace kx_sys_error

void KxUSysError::InstallCrashHandlers(const char16_t* dumpPath, int32_t carryLog, int32_t dumpType,
                                       KxUPreDumpCallback preDump, KxUPostDumpCallback postDump,
                                       KxUMemoryRangeCallback memoryRanges) {
    Guard guard;
    g_dumpType = dumpType;
    g_carryLog = carryLog;
    g_preDump = preDump;
    g_postDump = postDump;
    g_memoryRanges = memoryRanges;
    if (dumpPath && dumpPath[0]) {
        // The machine description and the alternate stack come before the handlers, which use
        // both.
        PrepareSystem();
        EnsureAltStack();
        if (!g_installed) {
            for (size_t i = 0; i < kAbortIndex; ++i) Install(i);
            g_previousTerminate = std::set_terminate(OnTerminate);
            g_installed = true;
        }
        if (!g_abortInstalled) {
            Install(kAbortIndex);
            g_abortInstalled = true;
        }
        // Set last on a first installation: until the path is there, IsCrashHandlingOn is false
        // and a signal is simply passed on.
        SetPath(dumpPath);
        return;
    }
    // Emptying the path first turns dumps off before the actions are taken down one by one.
    SetPath(nullptr);
    if (g_installed) {
        for (size_t i = 0; i < kAbortIndex; ++i) sigaction(kCrashSignals[i], &g_previous[i], nullptr);
        std::set_terminate(g_previousTerminate);
        g_installed = false;
    }
}

void KxUSysError::InstallDefaultCrashHandlers(const char16_t* dumpPath) {
    // Type 0 lacks the full-memory bit and there is no range callback, so such a dump has no
    // memory list, just the stack.
    InstallCrashHandlers(dumpPath, 1, 0, DefaultPreDump, DefaultPostDump, nullptr);
}

bool KxUSysError::IsCrashHandlingOn() {
    return g_dumpPath[0] != 0;
}

const char16_t* KxUSysError::GetDumpPath() {
    return g_dumpPath;
}

int32_t KxUSysError::WriteMiniDump(int32_t signal, void* info, void* context) {
    Break();
    const pid_t self = pid_t(syscall(SYS_gettid));
    // One dump at a time; a second fault on the dumping thread itself gives up.
    pid_t idle = 0;
    while (!g_dumpingThread.compare_exchange_weak(idle, self)) {
        if (idle == self) return 0;
        // A failed exchange stores the id it found in idle. It must be 0 again, or the next try
        // would replace the other thread's id and let two dumps run together.
        idle = 0;
        timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    // Declared outside the block because context may point to it until the dump is written.
    ucontext_t here;
    if (!context) {
        getcontext(&here);
        context = &here;
    }
    KxUPreDumpCallback preDump = g_preDump;
    bool written =
        (!preDump || preDump(g_dumpPath)) &&
        WriteDumpFile(signal, static_cast<const siginfo_t*>(info), static_cast<ucontext_t*>(context));
    // Released before the post-dump callback, so a crash in there is not mistaken for a fault
    // within the dump.
    g_dumpingThread.store(0);
    if (!written) return 0;
    if (KxUPostDumpCallback postDump = g_postDump) postDump(g_dumpPath);
    Exit(4);
}

void KxUSysError::WriteDump(const char16_t* dumpPath, int32_t carryLog, int32_t dumpType) {
    Settings saved;
    {
        // This guard ends with the block, so it is not held while the dump is being written; a
        // second one covers the restoring.
        Guard guard;
        std::memcpy(saved.path, g_dumpPath, sizeof saved.path);
        saved.carryLog = g_carryLog;
        saved.dumpType = g_dumpType;
        saved.preDump = g_preDump;
        saved.postDump = g_postDump;
        PrepareSystem();
        SetPath(dumpPath);
        g_carryLog = carryLog;
        g_dumpType = dumpType;
        // With null callbacks WriteMiniDump goes ahead without asking and reports to nobody.
        g_preDump = nullptr;
        g_postDump = nullptr;
    }
    ucontext_t uc;
    getcontext(&uc);
    WriteMiniDump(0, nullptr, &uc);
    Guard guard;
    // Rebuilds the system form as well; an empty saved path turns crash handling off again.
    SetPath(saved.path);
    g_carryLog = saved.carryLog;
    g_dumpType = saved.dumpType;
    g_preDump = saved.preDump;
    g_postDump = saved.postDump;
}

bool KxUSysError::ReadDumpLog(const char16_t* dumpPath, KxULogPartCallback callback, void* userData) {
    Guard guard;
    KxUString8 path8;
    if (!KxUSysToOsPath(dumpPath, &path8)) return false;
    int fd = open(path8.GetData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    void* map = MAP_FAILED;
    // An empty file cannot be mapped, so map keeps its failure value and the function returns
    // false.
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
        map = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    }
    // The mapping outlives the descriptor, so closing here covers the failure path as well.
    close(fd);
    if (map == MAP_FAILED) return false;
    // Log parts reach the callback as pointers into the mapping, so it must copy what it wants to
    // keep beyond munmap.
    bool read = KxUPrintDumpLog(static_cast<const uint8_t*>(map), size_t(info.st_size), callback, userData);
    munmap(map, size_t(info.st_size));
    return read;
}

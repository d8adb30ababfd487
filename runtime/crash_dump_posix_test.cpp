/*
 * Crashes child processes on purpose and checks from the parent what they leave behind: the exit
 * code, the output and the dump on disk. A test builds its path strings first, then forks a child
 * that installs crash handlers and faults, aborts or raises an error, and the parent reads the
 * dump back through the helpers at the top. Exit code 4 means the crash path ended the child,
 * while codes such as 7, 8 and 9 come from the tests' own _exit calls. A child inherits the
 * globals as they stand at the fork, and what it changes later stays in the child.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/crash_dump.h"
#include "runtime/error.h"
#include "runtime/string.h"
#include "testing/child_process.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace crash_dump_posix_test {

namespace {

// A null GetData is turned into an empty string, since building a u16string from null is
// undefined.
std::u16string Wide(const std::string& text) {
    KxUString wide;
    KxUString::FromUtf8(text.c_str(), -1, &wide);
    return wide.GetData() ? std::u16string(wide.GetData()) : std::u16string();
}

// A missing file gives an empty vector: the stream fails to open and the begin iterator equals the
// end one at once.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0;
}

// Lists the stream types in directory order. The directory is taken to start right behind the
// 32-byte header, with 12 bytes per entry and the type first, so entry 2 is read at 56. A dump
// that does not open gives an empty list.
std::vector<uint32_t> StreamTypes(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> types;
    KxUDumpReader reader;
    if (!reader.Open(bytes.data(), bytes.size())) return types;
    uint32_t count = 0;
    reader.Read32(8, &count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t type = 0;
        reader.Read32(32 + 12 * uint64_t(i), &type);
        types.push_back(type);
    }
    return types;
}

// An absent stream differs from an empty one here. The 8 characters of "(absent)" also end before
// offset 8, so Field32 reads a signal of 0 from it and the comparison with a real signal fails.
std::string Stream(const std::vector<uint8_t>& bytes, uint32_t type) {
    KxUDumpReader reader;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!reader.Open(bytes.data(), bytes.size()) || !reader.FindStream(type, &data, &size)) return "(absent)";
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A field that would run past the end reads as 0. The copy through memcpy is needed because string
// data has no promised alignment for a uint32_t.
uint32_t Field32(const std::string& stream, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= stream.size()) std::memcpy(&v, stream.data() + at, 4);
    return v;
}

// Gathers one element per callback call, so tests can check how the text is split. The texts and
// the result are independent: a dump without a log still yields its system description with a
// false result.
std::vector<std::string> ReadLog(const std::string& path, bool* result) {
    std::vector<std::string> texts;
    std::u16string wide = Wide(path);
    *result = KxUSysError::ReadDumpLog(
        wide.c_str(),
        [](const char* text, void* out) { static_cast<std::vector<std::string>*>(out)->emplace_back(text); },
        &texts);
    return texts;
}

// What a real access fault touches: null, or under the undefined-behaviour sanitizer (which reports
// a null store before it faults) a page without access rights, made before any child is forked.
#if defined(KX_SANITIZE)
int* const g_faultTarget =
    static_cast<int*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
#else
int* const g_faultTarget = nullptr;
#endif

void Fault() {
    // The outer volatile hides the pointer's value from the optimizer, which could otherwise see a
    // null store as undefined and drop it. The inner one keeps the store itself.
    volatile int* volatile target = g_faultTarget;
    *target = 1;
}

void Throw() {
    throw std::runtime_error("escaped");
}

// Nothing may catch it on the way out, not even the test framework around the child.
void ThrowUncaught() noexcept {
    // An exception that reaches the noexcept boundary calls std::terminate, which aborts by
    // default. That is why the case table expects SIGABRT for it.
    Throw();
}

// The runtime is up for the paths' strings, in this process and in its children.
class CrashDump : public ::testing::Test {
protected:
    std::string Path() const { return m_dir.File("crash.dmp"); }
    std::u16string WidePath() const { return Wide(Path()); }
    // Declared before m_dir, so the runtime is up before the directory is made and goes down after
    // it is removed.
    const KxTestRuntimeScope m_runtime;
    KxTestTempDir m_dir;
};

TEST_F(CrashDump, FatalConditionsWriteADumpAndExitWith4) {
    struct Case {
        const char* name;
        void (*crash)();
        uint32_t signal;
        bool atFaultAddress;
    };
    // An access fault must report the address it touched. The two aborting cases have no such
    // address, so the dump is expected to carry the instruction pointer in its place.
    const Case cases[] = {
        {"access fault", Fault, SIGSEGV, true},
        {"abort", [] { std::abort(); }, SIGABRT, false},
        {"uncaught exception", ThrowUncaught, SIGABRT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a dump left by the previous case could satisfy the checks of a case that
        // wrote none.
        unlink(Path().c_str());
        std::u16string path = WidePath();
        KxTestChildResult r = KxTestRunInChild([&] {
            KxUSysError::Init();
            KxUSysError::ClearLog();
            KxUSysError::InstallDefaultCrashHandlers(path.c_str());
            KxUSysError::Log("hello\n");
            c.crash();
            // Reached when the crash returns, so a missing crash shows up as 9 and not as 4. _exit
            // also skips the exit handlers inherited from the test process.
            _exit(9);
        });
        EXPECT_TRUE(r.exited) << "signal " << r.signal;
        EXPECT_EQ(r.exitCode, 4) << r.output;
        std::vector<uint8_t> bytes = ReadBytes(Path());
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MDMP");
        // In order: system information, exception, thread list and the first log part. No memory
        // list (5) appears because no range callback is installed.
        EXPECT_EQ(StreamTypes(bytes), (std::vector<uint32_t>{7, 6, 3, 0x10000}));
        // Fields used from this stream: thread id at 0, signal at 8, fault address at 24 and, at
        // 164, the position of the register context counted from the start of the file.
        const std::string exception = Stream(bytes, 6);
        EXPECT_EQ(Field32(exception, 8), c.signal);
        EXPECT_NE(Field32(exception, 0), 0u) << "thread id";
        uint64_t address = 0;
        uint64_t rip = 0;
        const uint32_t context = Field32(exception, 164);
        // Must come before the copy of rip, which reads 8 bytes at 0xF8 into the context and so
        // ends exactly at 0x100.
        ASSERT_LE(context + 0x100u, bytes.size());
        std::memcpy(&address, exception.data() + 24, 8);
        std::memcpy(&rip, bytes.data() + context + 0xF8, 8);
        EXPECT_NE(rip, 0u);
        if (c.atFaultAddress) {
            EXPECT_EQ(address, reinterpret_cast<uint64_t>(g_faultTarget)) << "the address the fault touched";
        } else {
            EXPECT_EQ(address, rip) << "no fault address: the instruction pointer";
        }
        // The count is at 0 and the first entry starts at 4. Its stack size lies 32 bytes further
        // in, at 36.
        const std::string threads = Stream(bytes, 3);
        EXPECT_EQ(Field32(threads, 0), 1u);
        EXPECT_GT(Field32(threads, 36), 0u) << "the thread's stack is carried";

        bool result = false;
        std::vector<std::string> texts = ReadLog(Path(), &result);
        EXPECT_TRUE(result);
        // Two texts describe the system, then each log part adds a heading and its content. The
        // first two are matched by fragments because kernel version and build depend on the
        // machine.
        ASSERT_GE(texts.size(), 4u);
        EXPECT_EQ(texts[0].compare(0, 6, "Linux "), 0) << texts[0];
        EXPECT_NE(texts[1].find("(build "), std::string::npos) << texts[1];
        EXPECT_EQ(texts[2], "\n\nLog Part 1\n");
        EXPECT_NE(texts[3].find("hello\n"), std::string::npos) << texts[3];
    }
}

// Volatile, so the compiler cannot work out the depth. At 512 bytes or more per frame, 1 << 30
// levels would need at least 512 GiB, far beyond an ordinary stack.
volatile int g_depthLimit = 1 << 30;
int Recurse(int depth) {
    volatile char frame[512];
    frame[0] = char(depth);
    // Adding frame[0] after the inner call returns keeps this from being a tail call, which could
    // be turned into a loop that never grows the stack.
    return depth < g_depthLimit ? Recurse(depth + 1) + frame[0] : 0;
}

TEST_F(CrashDump, OtherThreadsAndStackOverflowsAreDumpedToo) {
    std::u16string path = WidePath();
    KxTestChildResult thread = KxTestRunInChild([&] {
        KxUSysError::InstallDefaultCrashHandlers(path.c_str());
        // The join is not expected to return: the handler runs on the faulting thread and ends the
        // whole process with 4.
        std::thread([] { Fault(); }).join();
        _exit(9);
    });
    EXPECT_EQ(thread.exitCode, 4);
    const std::string exception = Stream(ReadBytes(Path()), 6);
    EXPECT_EQ(Field32(exception, 8), uint32_t(SIGSEGV));
    EXPECT_NE(Field32(exception, 0), 0u);

    // The first child left a dump with the same signal, so it has to go before the overflow is
    // checked.
    unlink(Path().c_str());
    KxTestChildResult overflow = KxTestRunInChild([&] {
        KxUSysError::InstallDefaultCrashHandlers(path.c_str());
        // Using the result keeps the recursion from being discarded. Both possible codes differ
        // from 4, so a recursion that ends normally fails the test.
        _exit(Recurse(0) == 0 ? 9 : 10);
    });
    EXPECT_EQ(overflow.exitCode, 4) << "the handler runs on its own stack";
    EXPECT_EQ(Field32(Stream(ReadBytes(Path()), 6), 8), uint32_t(SIGSEGV));
}

TEST_F(CrashDump, AnEmptyLogIsCarriedAsEmptyLog) {
    std::u16string path = WidePath();
    for (char16_t& c : path) {
        if (c == u'/') c = u'\\';  // a path written the other system's way still resolves
    }
    KxTestChildResult r = KxTestRunInChild([&] {
        KxUSysError::ClearLog();
        KxUSysError::InstallDefaultCrashHandlers(path.c_str());
        std::abort();
    });
    EXPECT_EQ(r.exitCode, 4);
    // The length is given because the stream includes the terminating zero: 10 characters and the
    // zero make 11. A plain literal would stop at that zero.
    EXPECT_EQ(Stream(ReadBytes(Path()), 0x10000), std::string("Empty Log\n\0", 11));
}

// What Veto returns, and it reads the opposite way to its name: false stops the dump, true lets it
// go ahead. Tests set it inside the child, so the parent's copy does not change.
bool g_veto;
// Runs inside the crash handler, hence write, which is async-signal-safe and has no buffer that
// _exit would lose. The text lets the parent see whether and when the callback ran.
bool Veto(const char16_t*) {
    (void)!write(1, "asked\n", 6);
    return g_veto;
}
void Announce(const char16_t*) {
    (void)!write(1, "written\n", 8);
}

TEST_F(CrashDump, APreDumpVetoStopsCrashAndAbortDumps) {
    std::u16string path = WidePath();
    KxTestChildResult crash = KxTestRunInChild([&] {
        g_veto = false;
        // The arguments after the path are the carry-log switch, the dump type, the callback
        // before the dump, the callback after it and the one that supplies memory ranges.
        KxUSysError::InstallCrashHandlers(path.c_str(), 1, 0, Veto, Announce, nullptr);
        Fault();
        _exit(9);
    });
#if defined(KX_SANITIZE)
    EXPECT_NE(crash.exitCode, 4) << "the sanitizer's own handler, the previous action, took the signal";
    EXPECT_EQ(crash.output.compare(0, 6, "asked\n"), 0) << crash.output;
#else
    // Once the dump is refused, the signal goes on to the default action and kills the child, so
    // it has no exit code.
    EXPECT_FALSE(crash.exited);
    EXPECT_EQ(crash.signal, SIGSEGV) << "the previous action took the signal";
    EXPECT_EQ(crash.output, "asked\n");
#endif
    EXPECT_FALSE(Exists(Path()));

    KxTestChildResult aborted = KxTestRunInChild([&] {
        g_veto = false;
        KxUSysError::Init();
        KxUSysError::InstallCrashHandlers(path.c_str(), 1, 0, Veto, Announce, nullptr);
        // An error that nobody handles ends in the abort path. A refused dump still exits with 4
        // there, unlike the fault above, so the missing file and the output are what prove the
        // veto.
        KxUSysError::Raise(eERROR, nullptr, -1, nullptr, u"nobody answers");
        _exit(9);
    });
    EXPECT_TRUE(aborted.exited);
    EXPECT_EQ(aborted.exitCode, 4);
    EXPECT_EQ(aborted.output, "asked\n");
    EXPECT_FALSE(Exists(Path()));

    KxTestChildResult allowed = KxTestRunInChild([&] {
        g_veto = true;
        KxUSysError::InstallCrashHandlers(path.c_str(), 0, 0, Veto, Announce, nullptr);
        Fault();
    });
    EXPECT_EQ(allowed.exitCode, 4) << "the dump path exits after the post-dump callback";
    EXPECT_EQ(allowed.output, "asked\nwritten\n");
    std::vector<uint8_t> bytes = ReadBytes(Path());
    EXPECT_EQ(StreamTypes(bytes), (std::vector<uint32_t>{7, 6, 3})) << "carry-log off";
    bool result = true;
    // Two texts are the system description. The result starts as true so that the call itself has
    // to make it false, there being no first log part.
    EXPECT_EQ(ReadLog(Path(), &result).size(), 2u);
    EXPECT_FALSE(result);
}

TEST_F(CrashDump, InitSwitchesCarryingTheLogBackOn) {
    std::u16string path = WidePath();
    KxTestChildResult r = KxTestRunInChild([&] {
        // A carry-log value of 0 would leave stream 0x10000 out. Init has to come after this call
        // for its presence in the dump to show that Init turned the switch on again.
        KxUSysError::InstallCrashHandlers(path.c_str(), 0, 0, nullptr, nullptr, nullptr);
        KxUString::Term();
        KxUSysError::Init();
        KxUSysError::ClearLog();
        KxUSysError::Log("carried\n");
        std::abort();
    });
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(Stream(ReadBytes(Path()), 0x10000), std::string("carried\n\0", 9));
}

TEST_F(CrashDump, AbortWritesADumpWhenAPathIsSet) {
    std::u16string path = WidePath();
    KxTestChildResult r = KxTestRunInChild([&] {
        KxUSysError::Init();
        KxUSysError::InstallDefaultCrashHandlers(path.c_str());
        // The hook logs from within the abort path, so that path must not hold anything Log waits
        // for when it calls the hook.
        KxUSysError::SetAbortHook([] { KxUSysError::Log("abort hook\n"); });
        KxUSysError::Raise(eASSERT, nullptr, -1, nullptr, u"nobody answers");
        _exit(9);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 4);
    std::string log = Stream(ReadBytes(Path()), 0x10000);
    EXPECT_NE(log.find("abort hook\n"), std::string::npos) << "the hook logs without a hang";
}

// A dump carries memory of the process: only its user may read it, also where an older dump of
// wider mode stood.
TEST_F(CrashDump, DumpsAreReadableByTheirUserAlone) {
    for (bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing a 0644 file" : "new file");
        unlink(Path().c_str());
        if (replacing) {
            std::ofstream(Path()) << "older";
            // The mode is set explicitly because the umask may have narrowed the one the file was
            // created with. Opening an existing file for writing keeps its mode, so the dump
            // writer has to do more than pass 0600 on creation.
            ASSERT_EQ(chmod(Path().c_str(), 0644), 0);
        }
        // The child inherits this mask. With nothing masked out, 0600 has to come from the dump
        // writer itself, where a strict umask could hide a wider mode.
        const mode_t mask = umask(0);
        std::u16string path = WidePath();
        KxTestChildResult r = KxTestRunInChild([&] {
            KxUSysError::Init();
            KxUSysError::InstallDefaultCrashHandlers(path.c_str());
            std::abort();
        });
        umask(mask);
        EXPECT_EQ(r.exitCode, 4);
        struct stat s {};
        ASSERT_EQ(stat(Path().c_str(), &s), 0);
        EXPECT_EQ(s.st_mode & 0777, 0600u);
        EXPECT_FALSE(StreamTypes(ReadBytes(Path())).empty());
    }
}

TEST_F(CrashDump, WriteDumpIgnoresTheInstalledCallbacks) {
    std::u16string installed = Wide(m_dir.File("installed.dmp"));
    std::u16string path = WidePath();
    KxTestChildResult r = KxTestRunInChild([&] {
        // If WriteDump asked Veto, this value would stop the dump and "asked" would appear in the
        // output.
        g_veto = false;
        KxUSysError::Init();
        KxUSysError::InstallCrashHandlers(installed.c_str(), 1, 0, Veto, Announce, nullptr);
        KxUSysError::SetAbortHook([] { KxUSysError::Log("hook logs\n"); });
        // Called outright, with no crash, and still ends the process with 4 once the dump is
        // written. The line below is reached if it returns.
        KxUSysError::WriteDump(path.c_str(), 1, 0);
        _exit(9);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.output, "") << "neither callback ran";
    std::vector<uint8_t> bytes = ReadBytes(Path());
    EXPECT_EQ(StreamTypes(bytes), (std::vector<uint32_t>{7, 6, 3, 0x10000}));
    EXPECT_NE(Stream(bytes, 0x10000).find("hook logs\n"), std::string::npos);
    EXPECT_FALSE(Exists(m_dir.File("installed.dmp")));
}

TEST_F(CrashDump, WriteDumpReturnsWhenTheFileCannotBeMadeAndRestoresTheSettings) {
    std::u16string installed = WidePath();
    // The directory "missing" is never created, so the file cannot be opened and WriteDump has to
    // return.
    std::u16string unreachable = Wide(m_dir.File("missing/crash.dmp"));
    KxTestChildResult r = KxTestRunInChild([&] {
        g_veto = true;
        KxUSysError::Init();
        KxUSysError::InstallCrashHandlers(installed.c_str(), 1, 0, Veto, Announce, nullptr);
        KxUSysError::WriteDump(unreachable.c_str(), 0, 0);
        if (std::u16string(KxUSysError::GetDumpPath()) != installed) _exit(7);
        (void)!write(1, "returned\n", 9);
        // The path check above covers one setting. This fault covers the callbacks too: Veto and
        // Announce run again and the dump lands at the installed path.
        Fault();
    });
    EXPECT_EQ(r.output, "returned\nasked\nwritten\n") << "the installed settings are back";
    EXPECT_TRUE(Exists(Path()));
}

const char kMarked[] = "memory the host wants in the dump";
// Asked repeatedly until it returns false. The first call sees a count of 0 and supplies the
// range, the second sees 1 and ends the list. The child starts with the parent's count, so the
// parent must not call it.
bool OneRange(uint64_t* base, uint32_t* size) {
    static int calls;
    if (calls++) return false;
    *base = reinterpret_cast<uint64_t>(kMarked);
    *size = sizeof kMarked;
    return true;
}

// The memory list's data for the range holding address, or empty.
std::string MemoryAt(const std::vector<uint8_t>& bytes, uint64_t address, size_t size) {
    // A count at 0, then 16-byte entries from 4 on: base address in 8 bytes, length in 4, file
    // position in 4.
    const std::string list = Stream(bytes, 5);
    const uint32_t count = Field32(list, 0);
    // The bound on the list size stops a count that promises more entries than exist. An absent
    // stream gives a senseless count, but its 8 characters are short of the 20 bytes the first
    // entry needs, so the loop does not start.
    for (uint32_t i = 0; i < count && 4 + 16 * size_t(i + 1) <= list.size(); ++i) {
        uint64_t base;
        std::memcpy(&base, list.data() + 4 + 16 * i, 8);
        const uint32_t length = Field32(list, 4 + 16 * i + 8);
        const uint32_t rva = Field32(list, 4 + 16 * i + 12);
        if (address >= base && address + size <= base + length && rva + length <= bytes.size()) {
            // With a range based at 1000 and stored at file position 500, address 1010 is found at
            // 510.
            return std::string(reinterpret_cast<const char*>(bytes.data()) + rva + (address - base), size);
        }
    }
    return "";
}

TEST_F(CrashDump, CarriesTheHostsMemoryRanges) {
    std::u16string path = WidePath();
    KxTestChildResult r = KxTestRunInChild([&] {
        KxUSysError::InstallCrashHandlers(
            path.c_str(), 1, 0, nullptr, [](const char16_t*) { _exit(4); }, OneRange);
        Fault();
    });
    EXPECT_EQ(r.exitCode, 4);
    std::vector<uint8_t> bytes = ReadBytes(Path());
    EXPECT_EQ(StreamTypes(bytes), (std::vector<uint32_t>{7, 6, 3, 5, 0x10000}));
    // The parent can use its own address of kMarked because a forked child has the same memory
    // layout.
    EXPECT_EQ(MemoryAt(bytes, reinterpret_cast<uint64_t>(kMarked), sizeof kMarked),
              std::string(kMarked, sizeof kMarked));
}

#if !defined(KX_SANITIZE)  // the sanitizers' shadow memory is terabytes of private mappings
// Filled by the child after the fork, so finding the text proves that the dump holds the child's
// live memory.
char g_written[64];
// Exit code 8 gives away a call: with dump type 2 the mappings are found without asking the host.
bool NeverAsked(uint64_t*, uint32_t*) {
    _exit(8);
}

TEST_F(CrashDump, FullMemoryCarriesEveryReadablePrivateMapping) {
    std::u16string path = WidePath();
    KxTestChildResult r = KxTestRunInChild([&] {
        std::strcpy(g_written, "written before the crash");
        KxUSysError::InstallCrashHandlers(
            path.c_str(), 1, 2, nullptr, [](const char16_t*) { _exit(4); }, NeverAsked);
        Fault();
    });
    EXPECT_EQ(r.exitCode, 4) << "the range callback is not asked";
    std::vector<uint8_t> bytes = ReadBytes(Path());
    // The 24 characters are compared without the terminating zero.
    EXPECT_EQ(MemoryAt(bytes, reinterpret_cast<uint64_t>(g_written), 24), "written before the crash");
    uint64_t flags = 0;
    std::memcpy(&flags, bytes.data() + 24, 8);
    EXPECT_EQ(flags, 2u) << "the dump type is the header's flags";
}
#endif

TEST_F(CrashDump, InvokeCallbackDumpsAFaultWhenAPathIsSet) {
    std::u16string path = WidePath();
    KxTestChildResult r = KxTestRunInChild([&] {
        KxUSysError::InstallCrashHandlers(path.c_str(), 1, 0, nullptr, nullptr, nullptr);
        // The fault happens inside a callback run by the runtime, and must still reach the dump
        // writer and not be swallowed there.
        KxUSysInvokeCallback([](void*) { Fault(); }, nullptr);
        _exit(9);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(Field32(Stream(ReadBytes(Path()), 6), 8), uint32_t(SIGSEGV));
}

// Stands for a handler the host had before installing. Its output and exit code 7 tell it apart
// from the dump path.
void Mine(int) {
    (void)!write(1, "mine\n", 5);
    _exit(7);
}

TEST_F(CrashDump, EmptyingThePathRestoresThePreviousHandlersButTheAbortOne) {
    std::u16string path = WidePath();
    KxTestChildResult fault = KxTestRunInChild([&] {
        signal(SIGSEGV, Mine);
        KxUSysError::InstallDefaultCrashHandlers(path.c_str());
        // The second installation must not record the first one's handler as the previous action,
        // or emptying the path would bring that back and not Mine.
        KxUSysError::InstallDefaultCrashHandlers(path.c_str());
        KxUSysError::InstallCrashHandlers(u"", 1, 0, nullptr, nullptr, nullptr);
        if (KxUSysError::IsCrashHandlingOn() || KxUSysError::GetDumpPath()[0]) _exit(8);
        Fault();
    });
    EXPECT_EQ(fault.exitCode, 7);
    EXPECT_EQ(fault.output, "mine\n");

    KxTestChildResult aborted = KxTestRunInChild([&] {
        signal(SIGABRT, Mine);
        KxUSysError::InstallDefaultCrashHandlers(path.c_str());
        // A null path counts as an empty one. The abort handler stays in place here and passes the
        // signal on to Mine.
        KxUSysError::InstallCrashHandlers(nullptr, 1, 0, nullptr, nullptr, nullptr);
        std::abort();
    });
    EXPECT_EQ(aborted.exitCode, 7) << "without a path the abort signal goes on to the previous action";
    EXPECT_FALSE(Exists(Path()));
}

// Installing needs nothing initialised, so a host can install crash handling first of all.
TEST(KxUSysErrorCrash, KeepsAtMost259CharactersOfThePath) {
    KxTestChildResult r = KxTestRunInChild([] {
        std::u16string path(300, u'a');
        KxUSysError::InstallDefaultCrashHandlers(path.c_str());
        // The comparison is made in the child, where the path was stored, and comes back as an
        // exit code.
        _exit(std::u16string(KxUSysError::GetDumpPath()) == path.substr(0, 259) ? 0 : 8);
    });
    EXPECT_EQ(r.exitCode, 0);
}

TEST_F(CrashDump, ReadDumpLogRejectsMissingEmptyAndForeignFiles) {
    // The first is never created, the second has no bytes, and the third has 47, enough for the
    // 32-byte header, so it has to be refused for its content.
    const std::string names[] = {"absent.dmp", "empty.dmp", "text.dmp"};
    { std::ofstream(m_dir.File("empty.dmp")); }
    { std::ofstream(m_dir.File("text.dmp")) << "not a dump at all, but long enough for a header"; }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        bool result = true;
        EXPECT_TRUE(ReadLog(m_dir.File(name), &result).empty());
        EXPECT_FALSE(result);
    }
}

}  // namespace

}  // namespace crash_dump_posix_test

/*
 * Checks what the in-memory log holds after known writes: numbered lines of fixed size are logged,
 * then the stored parts are compared byte for byte. The fixture empties the log before and after a
 * test, so the expected sizes can be worked out from an empty first buffer. One test sets a
 * handler that records the warning a too long text raises. The last one starts the runtime itself
 * in a child process and reports through the exit code.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "runtime/error.h"
#include "testing/child_process.h"
#include "testing/log_capture.h"
#include "testing/runtime_scope.h"

namespace sys_error_log_test {

namespace {

// 1,024 bytes: the number, a filler and a line feed, so every line is told apart.
std::string Line(int n) {
    // Six digits, a space and the zero take 8 of the 16 bytes.
    char head[16];
    std::snprintf(head, sizeof head, "%06d ", n);
    std::string line(head);
    // Filler up to 1,023 bytes; the line feed makes it 1,024, so 512 lines would be exactly one
    // buffer.
    line.append(1023 - line.size(), char('a' + n % 26));
    line += '\n';
    return line;
}

std::string Lines(int first, int last) {
    std::string text;
    for (int n = first; n <= last; ++n) text += Line(n);
    return text;
}

void LogLines(int count) {
    for (int n = 1; n <= count; ++n) KxUSysError::Log(Line(n).c_str());
}

// The member is built before SetUp and destroyed after TearDown, so both clears run while it
// exists. ClearLog takes no lock, so a test must join its threads before it ends.
class InMemoryLog : public ::testing::Test {
protected:
    void SetUp() override { KxUSysError::ClearLog(); }
    void TearDown() override { KxUSysError::ClearLog(); }
    const KxTestRuntimeScope m_runtime;
};

TEST_F(InMemoryLog, KeepsTheBeginningAndTheNewestEnd) {
    LogLines(600);
    std::vector<std::string> parts = KxTestLogParts();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].size(), 523264u);
    EXPECT_EQ(parts[0], Lines(1, 511));
    EXPECT_EQ(parts[1].size(), 91136u);
    EXPECT_EQ(parts[1], Lines(512, 600));

    KxUSysError::ClearLog();
    LogLines(1100);
    parts = KxTestLogParts();
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0], Lines(1, 511));
    EXPECT_EQ(parts[1], ".\n.\n.\n.\n.\n");
    EXPECT_EQ(parts[2].size(), 443391u);
    EXPECT_EQ(parts[2], Lines(590, 1022).substr(1)) << "line 590 lost its first byte to the zero";
    EXPECT_EQ(parts[3].size(), 79872u);
    EXPECT_EQ(parts[3], Lines(1023, 1100));

    KxUSysError::ClearLog();
    EXPECT_TRUE(KxTestLogParts().empty());
    KxUSysError::Log(nullptr);
    KxUSysError::Log("|");
    EXPECT_EQ(KxTestLogParts(), std::vector<std::string>{"(null)|"});
}

TEST_F(InMemoryLog, TextsAreStoredExactlyAndJoined) {
    KxUSysError::Log("a");
    KxUSysError::Log("");
    KxUSysError::Log("b\nc");
    EXPECT_EQ(KxTestLogParts(), std::vector<std::string>{"ab\nc"}) << "no line break is added";
}

TEST_F(InMemoryLog, LinesOfConcurrentThreadsStayWhole) {
    std::vector<std::thread> threads;
    for (char id : {'a', 'b', 'c', 'd'}) {
        threads.emplace_back([id] {
            const std::string line = std::string(99, id) + "\n";
            for (int i = 0; i < 1000; ++i) KxUSysError::Log(line.c_str());
        });
    }
    for (std::thread& t : threads) t.join();
    std::string text;
    for (const std::string& part : KxTestLogParts()) {
        if (part != ".\n.\n.\n.\n.\n") text += part;
    }
    // 4 x 1,000 x 100 = 400,000 bytes fit the first buffer, so no line is overwritten and the
    // length stays a multiple of 100.
    ASSERT_EQ(text.size() % 100, 0u);
    for (size_t at = 0; at < text.size(); at += 100) {
        ASSERT_EQ(text.substr(at, 99), std::string(99, text[at])) << "at " << at;
        ASSERT_EQ(text[at + 99], '\n');
    }
}

int32_t g_warnings;
std::string g_warning;
std::string g_warningComponent;
int32_t g_warningId;
int32_t CountWarning(int32_t severity, KxUComponent* component, int32_t id, void*, const char16_t* message) {
    if (severity != eWARNING) return 0;
    ++g_warnings;
    KxUString8 text;
    KxUString8::FromWideUtf8(message, &text, true);
    // A std::string cannot be assigned a null pointer, so absent text becomes the empty string.
    g_warning = text.GetData() ? text.GetData() : "";
    g_warningComponent = component && component->name ? component->name : "";
    g_warningId = id;
    return 1;
}

TEST_F(InMemoryLog, ATooLongTextIsStoredInPiecesAndWarnsOnce) {
    // Multi-byte characters across the cut: a piece must never end inside one.
    std::string text;
    while (text.size() < 0x80000 - 3) text += "\xE2\x82\xAC";
    text.append(0x80000 - text.size(), 'z');
    // One byte more than the largest piece, 0x7FFFF: the first piece fills the first buffer up to
    // its zero, and the remaining byte opens the second.
    ASSERT_EQ(text.size(), 0x80000u);
    g_warnings = 0;
    KxUSysError::SetHandler(CountWarning, eWARNING, nullptr, -1);
    KxUSysError::Log(text.c_str());
    KxUSysError::RemoveHandler(eWARNING, nullptr, -1);
    EXPECT_EQ(g_warnings, 1);
    EXPECT_EQ(g_warning, "Too long to log");
    EXPECT_EQ(g_warningComponent, "KxUSysError");
    EXPECT_EQ(g_warningId, -1);

    EXPECT_EQ(KxTestLogText(), text) << "both pieces are kept, in order";
    std::vector<std::string> parts = KxTestLogParts();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_LE(parts[0].size(), 0x7FFFFu);
    EXPECT_NE(static_cast<unsigned char>(parts[1][0]) & 0xC0, 0x80) << "cut on a character boundary";
}

TEST(KxUSysErrorLog, UnansweredTooLongTextReturnsAndLongDebugPrintsGoOn) {
    KxTestChildResult r = KxTestRunInChild([] {
        KxUSysError::Init();
        std::string text(0x80000, 'x');
        KxUSysError::Log(text.c_str());
        KxUError::Init();
        std::string big(600 * 1024, 'y');
        KxUDebugPrintf("%s!", big.c_str());
        KxUError::RaiseF(eWARNING, nullptr, "%s", big.c_str());
        std::string last = KxTestLogParts().back();
        // Code 8 tells a wrong ending of the newest part from a crash or a hang-up inside the
        // calls above.
        _exit(last.size() > 2 && last.substr(last.size() - 2) == "\"\n" ? 0 : 8);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace

}  // namespace sys_error_log_test

// The in-memory log: two 512 KiB buffers. The first keeps the beginning of the run; once it is
// full the second is used as a ring, so a crash dump carries both the start and the newest end.
// Each buffer holds one zero-terminated text: every write overwrites the previous zero.
#include <cstring>

#include "runtime/sys_error.h"
#include "runtime/sys_error_internal.h"

using namespace kx_sys_error;

namespace {

constexpr size_t kBufferSize = 0x80000;
// Longer texts are stored in pieces that always fit a buffer, cut on UTF-8 character boundaries.
constexpr size_t kLargestPiece = kBufferSize - 1;
constexpr char kSeparator[] = ".\n.\n.\n.\n.\n";
constexpr char kEmptyLog[] = "Empty Log\n";

char g_first[kBufferSize];
char g_second[kBufferSize];
char* g_current = g_first;
char* g_position = g_first;
char* g_firstEnd;          // set once, when writing moves to the second buffer
char* g_previousRoundEnd;  // set each time the second buffer starts over

size_t PieceLength(const char* text, size_t length) {
    if (length <= kLargestPiece) return length;
    size_t cut = kLargestPiece;
    // Step back over continuation bytes; a run of more than three is not UTF-8, so cut anyway.
    for (size_t back = 0; back < 4; ++back) {
        if ((static_cast<unsigned char>(text[cut - back]) & 0xC0) != 0x80) return cut - back;
    }
    return cut;
}

void Store(const char* text, size_t length) {
    if (length >= size_t(g_current + kBufferSize - g_position)) {
        if (g_current == g_first) {
            g_firstEnd = g_position;
            g_current = g_second;
        } else {
            g_previousRoundEnd = g_position;
        }
        g_position = g_current;
    }
    std::memcpy(g_position, text, length);
    g_position[length] = 0;
    g_position += length;
}

}  // namespace

namespace kx_sys_error {

void ForEachLogPartLocked(KxULogPartCallback callback, void* userData) {
    if (g_current == g_first) {
        if (g_position != g_first) callback(g_first, userData);
        return;
    }
    callback(g_first, userData);
    if (g_previousRoundEnd) {
        callback(kSeparator, userData);
        if (g_position + 1 < g_previousRoundEnd) callback(g_position + 1, userData);
    }
    if (g_position != g_second) callback(g_second, userData);
}

size_t LogPartsForDump(LogSpan parts[3]) {
    char* position = g_position;
    if (g_current == g_first) {
        if (position == g_first) {
            parts[0] = {kEmptyLog, sizeof kEmptyLog};
        } else {
            parts[0] = {g_first, size_t(position - g_first) + 1};
        }
        return 1;
    }
    size_t count = 0;
    parts[count++] = {g_first, size_t(g_firstEnd - g_first) + 1};
    if (g_previousRoundEnd && position + 1 < g_previousRoundEnd) {
        parts[count++] = {position + 1, size_t(g_previousRoundEnd - position)};
    }
    if (position != g_second) parts[count++] = {g_second, size_t(position - g_second) + 1};
    return count;
}

}  // namespace kx_sys_error

namespace {

void Write(const char* text, bool problem) {
    if (!text) text = "(null)";
    const size_t length = std::strlen(text);
    {
        Guard guard;
        const char* rest = text;
        size_t left = length;
        do {
            size_t piece = PieceLength(rest, left);
            Store(rest, piece);
            rest += piece;
            left -= piece;
        } while (left > 0);
        WriteConsole(text, length, problem);
        WriteLogFile(text, length);
    }
    // Raised outside the lock: the pre-hook and handlers log, and the lock is not recursive.
    if (length >= kBufferSize) KxUSysError::Raise(eWARNING, &g_record, -1, nullptr, u"Too long to log");
}

}  // namespace

void KxUSysError::Log(const char* text) {
    Write(text, false);
}

void KxUSysError::LogProblem(const char* text) {
    Write(text, true);
}

void KxUSysError::ForEachLogPart(KxULogPartCallback callback, void* userData) {
    Guard guard;
    ForEachLogPartLocked(callback, userData);
}

void KxUSysError::ClearLog() {
    g_current = g_first;
    g_position = g_first;
    g_firstEnd = nullptr;
    g_previousRoundEnd = nullptr;
    g_first[0] = 0;
}

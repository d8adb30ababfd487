// The log-file sink: an unbuffered stream at the file name, or at "<directory>/<run name>.txt".
// Opening it replays the in-memory log first, so the file always starts with the run's beginning.
#include <cstdio>
#include <cstring>

#include "runtime/format.h"
#include "runtime/sys_error.h"
#include "runtime/sys_error_internal.h"
#include "runtime/sys_file.h"

using namespace kx_sys_error;

namespace {

char16_t* g_directory;
char16_t* g_fileName;
int32_t g_fileOn;
FILE* g_file;

char16_t* HeapCopy(const char16_t* text) {
    if (!text) return nullptr;
    size_t length = 0;
    while (text[length]) ++length;
    char16_t* copy = new char16_t[length + 1];
    std::memcpy(copy, text, (length + 1) * sizeof(char16_t));
    return copy;
}

void Replace(char16_t*& stored, const char16_t* text) {
    const bool wasOn = g_fileOn != 0;
    if (wasOn) KxUSysError::EnableLogFile(false);
    delete[] stored;
    stored = HeapCopy(text);
    if (wasOn) KxUSysError::EnableLogFile(true);
}

void WritePartToFile(const char* part, void*) {
    std::fputs(part, g_file);
}

FILE* OpenTarget() {
    char16_t joined[2048];
    const char16_t* path = g_fileName;
    if (!path && g_directory) {
        char16_t name[1024];
        KxUSysError::MakeRunName(name);
        if (!KxUSysSnwprintf(joined, 2048, u"%ls/%ls.txt", g_directory, name)) return nullptr;
        path = joined;
    }
    // Write access, created or emptied, text mode, shared with others, readable and writable.
    return path ? KxUSysFile::Open(path, 1, 1, 2, 3, 0, 0x180) : nullptr;
}

}  // namespace

namespace kx_sys_error {

void WriteLogFile(const char* text, size_t length) {
    if (g_file) std::fwrite(text, 1, length, g_file);
}

}  // namespace kx_sys_error

void KxUSysError::SetLogDirectory(const char16_t* dir) {
    Replace(g_directory, dir);
}

void KxUSysError::SetLogFileName(const char16_t* path) {
    Replace(g_fileName, path);
}

const char16_t* KxUSysError::GetLogDirectory() {
    return g_directory;
}

const char16_t* KxUSysError::GetLogFileName() {
    return g_fileName;
}

void KxUSysError::EnableLogFile(int32_t on) {
    Guard guard;
    if ((g_fileOn != 0) == (on != 0)) return;
    if (g_fileOn && g_file) {
        KxUSysFile::Close(g_file);
        g_file = nullptr;
    }
    g_fileOn = on;
    if (!on) return;
    FILE* file = OpenTarget();
    if (!file) {
        g_fileOn = 0;
        return;
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    g_file = file;
    ForEachLogPartLocked(WritePartToFile, nullptr);
}

int32_t KxUSysError::IsLogFileEnabled() {
    return g_fileOn;
}

// The file database element's file-set read over an object stream of the input's bytes (first byte:
// bit 0 typed values). A database read without error becomes the element's local file in a
// temporary default folder; it is then prepared for undo (the quick check over outside pages), its
// schema listed, written again and read back to the same bytes. The element's release removes the
// file, so every input starts in an empty folder.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "kernel/element_context.h"
#include "kernel/file_database_element.h"
#include "runtime/embedded_file.h"
#include "runtime/sys_file.h"
#include "storage/sqlite_connection.h"
#include "storage/stream_buffer.h"

namespace {

std::u16string g_folder;

std::string Contents(const char16_t* path) {
    KxUString8 name;
    KxUString8::FromWideUtf8(path, &name, true);
    std::string bytes;
    if (FILE* file = name.GetData() ? std::fopen(name.GetData(), "rb") : nullptr) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
        std::fclose(file);
    }
    return bytes;
}

// Reads a file-set record of the element from bytes; the stream's error, or -1 when it did not begin.
int32_t ReadFileSet(const uint8_t* bytes, size_t length, int32_t typed, KxOpFileDatabaseElement& element) {
    // Binary windows must be 8-byte aligned, as a sink's own buffers are.
    std::vector<uint64_t> words((length + 7) / 8);
    if (length) std::memcpy(words.data(), bytes, length);
    KxUStreamBuffer sink;
    sink.SetBuffer(words.data(), length, 1);
    KxUReadStream r(&sink);
    r.typed = typed;
    if (!r.Begin(false, false)) return -1;
    {
        KxOpElementReadContext context(&r, KxOpElementRWContext::ePurposeFileSet, nullptr, nullptr, nullptr);
        element.Read(context, 0);
    }
    const int32_t error = r.error;
    r.End(true);
    return error;
}

// Written again without a connection, the record must read back to the same file.
void CheckWrittenAgain(KxOpFileDatabaseElement& element, int32_t typed) {
    KxUStreamBuffer sink;
    {
        KxUWriteStream w(&sink);
        w.typed = typed;
        if (!w.Begin(false, false)) return;
        KxOpElementWriteContext context(&w, KxOpElementRWContext::ePurposeFileSet, nullptr, nullptr, nullptr);
        element.Write(context, 0);
        context.AttachStream(nullptr);
        w.End();
        if (w.error) return;
    }
    KxOpFileDatabaseElement again;
    if (ReadFileSet(sink.GetData(), sink.GetLength(), typed, again) != 0 || !again.database ||
        Contents(again.database->GetLocalPath()) != Contents(element.database->GetLocalPath()))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        KxFuzzSetUp();
        KxOpFileDatabaseElement::Init();
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/file_database_fuzz.XXXXXX";
        if (!mkdtemp(folder.data())) std::abort();
        KxUString wide;
        KxUString::FromUtf8(folder.c_str(), -1, &wide);
        KxUSysFile::SetDefaultDirectory(wide.GetData());
        g_folder = std::u16string(wide.GetData()) + u"/";
        return true;
    }();
    (void)ready;
    KxFuzzInput input(data, size);
    const int32_t typed = input.Byte() & 1;
    KxOpFileDatabaseElement element;
    const int32_t error = ReadFileSet(input.Rest(), input.RestSize(), typed, element);
    if (error < 0) return 0;
    if (error) {
        if (element.database) std::abort();  // a failed read keeps no file
        return 0;
    }
    if (!element.database) return 0;
    const std::u16string path = element.database->GetLocalPath();
    if (path.compare(0, g_folder.size(), g_folder) != 0 ||
        path.find(u'/', g_folder.size()) != std::u16string::npos)
        std::abort();
    CheckWrittenAgain(element, typed);
    element.PrepareUndo();
    if (element.connection) {
        sqlite3_exec(element.connection->GetHandle(), "SELECT name, sql FROM sqlite_master", nullptr, nullptr,
                     nullptr);
    }
    return 0;
}

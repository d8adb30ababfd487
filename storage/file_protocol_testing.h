/*
 * Gives storage tests text and file helpers and a protocol that serves a byte string from memory.
 * A test sets the public flags to choose the protocol's answers, runs the code under test and then
 * reads the counters to see which calls arrived. Contexts and connections are addresses of the
 * object's own members, so a close with a foreign pointer is refused and not counted.
 */
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/string.h"

#include "storage/file_info.h"
#include "storage/file_protocol.h"

// Null data is mapped to an empty text, because a std::u16string cannot be built from a null
// pointer.
inline std::u16string KxTestWide(const std::string& text) {
    KxUString wide;
    KxUString::FromUtf8(text.c_str(), -1, &wide);
    return wide.GetData() ? wide.GetData() : u"";
}

inline std::u16string KxTestText(const KxUString& text) {
    return text.GetData() ? text.GetData() : u"";
}

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string KxTestLoadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the bytes
// can be read back at once. Existing content is replaced.
inline void KxTestWriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A protocol of in-memory bytes under a test scheme, with adjustable answers and counted calls.
class KxTestMemoryProtocol : public KxUFileProtocol {
public:
    // The counter behind deletions is borrowed and has to outlive the protocol.
    explicit KxTestMemoryProtocol(std::string bytes = {}, int* deletions = nullptr)
        : bytes(std::move(bytes)), m_deletions(deletions) {}
    ~KxTestMemoryProtocol() override {
        if (m_deletions) ++*m_deletions;
    }

    bool CanDownloadWhole() override { return false; }
    bool CanStream() override { return canStream; }
    bool HasSystemDownloadCache() override { return false; }
    bool IsRemoteURL(const char16_t*) override { return remoteUrl; }
    bool IsRemote() override { return true; }
    // With giveSize off the call still succeeds but leaves the size unset, which differs from a
    // failure through infoSucceeds.
    bool GetFileInfo(const char16_t*, KxUFileInfo* info) override {
        ++infoCalls;
        if (!infoSucceeds) return false;
        if (giveSize && info) info->SetSize(bytes.size());
        return true;
    }
    bool DownloadToFile(const char16_t*, const char16_t*, KxUProgress*) override { return false; }
    bool DownloadToCacheFile(const char16_t*, KxUProgress*, KxUString*) override { return false; }
    bool QueryFlagA() override { return false; }
    void* Open(const char16_t*, bool write) override {
        ++opens;
        lastWriteFlag = write;
        return &m_context;
    }
    // Testing the offset first keeps the subtraction from wrapping. With 12 bytes, offset 10 and
    // length 3 fail because only 2 remain, while offset 12 and length 0 succeed. Refused reads are
    // counted too.
    bool ReadRange(void*, void*, void*, uint64_t offset, uint32_t length, void* buffer) override {
        ++reads;
        if (offset > bytes.size() || bytes.size() - offset < length) return false;
        bytes.copy(static_cast<char*>(buffer), length, offset);
        return true;
    }
    bool WriteRange(void*, uint64_t, uint32_t, const void*) override { return false; }
    bool Close(void* context) override {
        if (context == &m_context) ++closes;
        return context == &m_context;
    }
    void* OpenConnection(void* context) override {
        if (context != &m_context) return nullptr;
        ++connectionsOpened;
        return &m_connection;
    }
    bool CloseConnection(void* connection) override {
        if (connection == &m_connection) ++connectionsClosed;
        return connection == &m_connection;
    }
    bool RebaseReference(const char16_t* oldDocument, const char16_t* reference, const char16_t* newDocument,
                         KxUString* out) override {
        return DefaultRebaseReference(oldDocument, reference, newDocument, out);
    }
    bool ResolveRelative(const char16_t* base, const char16_t* relative, KxUString* out) override {
        return DefaultResolveRelative(base, relative, out);
    }

    std::string bytes;
    bool canStream = true;
    bool remoteUrl = false;
    bool infoSucceeds = true;
    bool giveSize = true;
    int infoCalls = 0, opens = 0, reads = 0, closes = 0, connectionsOpened = 0, connectionsClosed = 0;
    // Starts as true, so finding false shows that Open was called for reading.
    bool lastWriteFlag = true;

private:
    int* m_deletions;
    // Only the addresses of these two serve as handles; their values are not used.
    int m_context = 0;
    int m_connection = 0;
};

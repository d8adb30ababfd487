/*
 * Serves "file" URLs from the local file system. Init creates the one protocol object and
 * registers it, and Term undoes that. A URL goes through LocalPathOf to a path for GetFileInfo or
 * Open; the stream that Open returns is the context ReadRange, WriteRange and Close then take.
 * Each transfer carries its own absolute offset, so callers never depend on the stream's current
 * position.
 */
#include "storage/local_file_protocol.h"

#include <cstdio>

#include "runtime/component.h"
#include "runtime/sys_file.h"
#include "runtime/url.h"
#include "storage/file_info.h"

namespace {

KxUComponent g_local_file_protocol_component;
KxULocalFileProtocol* g_local_protocol = nullptr;

// The URL's local path, still escaped as the text gave it.
bool LocalPathOf(const char16_t* url, KxUString* path) {
    const KxUUrl parsed(url);
    return parsed.IsValid() && parsed.GetLocalPath(path, false);
}

// Holds the lock for a scope, so that a failed seek releases it just as a completed transfer does.
class StreamLock {
public:
    explicit StreamLock(KxULock& lock) : m_lock(lock) { KxUSRWLockAcquire(&m_lock); }
    ~StreamLock() { KxUSRWLockRelease(&m_lock); }
    StreamLock(const StreamLock&) = delete;
    StreamLock& operator=(const StreamLock&) = delete;

private:
    KxULock& m_lock;
};

}  // namespace

void KxULocalFileProtocol::Init() {
    if (!KxUComponent::Init(&g_local_file_protocol_component, "KxUHttpLocalProtocol")) return;
    KxUFileProtocolRegistry::Init();
    g_local_protocol = new KxULocalFileProtocol();
    KxUFileProtocolRegistry* registry = KxUFileProtocolRegistry::Get();
    registry->Register(u"file", g_local_protocol);
    registry->SetDefault(u"file");
}

void KxULocalFileProtocol::Term() {
    if (!KxUComponent::Term(&g_local_file_protocol_component)) return;
    // The registry must let go of the protocol before it is deleted, and its own Term comes last
    // because Unregister still needs it.
    KxUFileProtocolRegistry::Get()->Unregister(u"file");
    delete g_local_protocol;
    g_local_protocol = nullptr;
    KxUFileProtocolRegistry::Term();
}

int32_t KxULocalFileProtocol::IsInitialised() {
    return g_local_file_protocol_component.initCount;
}

bool KxULocalFileProtocol::GetFileInfo(const char16_t* url, KxUFileInfo* info) {
    KxUString path;
    int64_t time = 0;
    uint64_t size = 0;
    if (!LocalPathOf(url, &path) || !KxUSysFile::GetSizeAndTime(path.GetData(), &time, &size)) return false;
    // A null info makes the call a bare test of whether size and time can be had.
    if (info) {
        info->SetModificationTime(uint64_t(time));
        info->SetSize(size);
    }
    return true;
}

void* KxULocalFileProtocol::Open(const char16_t* url, bool write) {
    KxUString path;
    if (!LocalPathOf(url, &path)) return nullptr;
    return KxUSysFile::Open(path.GetData(), write ? 1 : 0, write ? 2 : 3, 1, 3, 0, 0x180);
}

// A short read counts as failure although the buffer may already hold some bytes: 4 bytes asked
// for at offset 8 of a 10-byte file give false.
bool KxULocalFileProtocol::ReadRange(void* context, void*, void*, uint64_t offset, uint32_t length,
                                     void* buffer) {
    FILE* stream = static_cast<FILE*>(context);
    if (!stream) return false;
    StreamLock hold(m_lock);
    return KxUSysFile::Seek(stream, int64_t(offset), true) &&
           KxUSysFile::Read(buffer, length, 1, length, stream) == length;
}

bool KxULocalFileProtocol::WriteRange(void* context, uint64_t offset, uint32_t length, const void* data) {
    FILE* stream = static_cast<FILE*>(context);
    if (!stream) return false;
    StreamLock hold(m_lock);
    return KxUSysFile::Seek(stream, int64_t(offset), true) &&
           KxUSysFile::WriteBytes(data, length, stream) == length;
}

bool KxULocalFileProtocol::Close(void* context) {
    return context && KxUSysFile::Close(static_cast<FILE*>(context));
}

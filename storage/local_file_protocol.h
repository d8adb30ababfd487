#pragma once
#include "runtime/lock.h"
#include "storage/file_protocol.h"

// The protocol of "file" URLs and, as the default, of plain paths. Its context is a stdio stream;
// the seek-and-transfer pairs of all its streams are serialised by one lock.
class KX_API KxULocalFileProtocol : public KxUFileProtocol {
public:
    // Component "KxUHttpLocalProtocol": registers the protocol under "file" and as the default.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    bool CanDownloadWhole() override { return false; }
    bool CanStream() override { return true; }
    bool HasSystemDownloadCache() override { return false; }
    bool IsRemote() override { return false; }
    // Size and modification time; no revision id or permissions.
    bool GetFileInfo(const char16_t* url, KxUFileInfo* info) override;
    bool DownloadToFile(const char16_t*, const char16_t*, KxUProgress*) override { return false; }
    bool DownloadToCacheFile(const char16_t*, KxUProgress*, KxUString*) override { return false; }
    bool QueryFlagA() override { return false; }
    // For writing a missing file is created and an existing one is never truncated.
    void* Open(const char16_t* url, bool write) override;
    bool ReadRange(void* context, void* connection, void* request, uint64_t offset, uint32_t length,
                   void* buffer) override;
    bool WriteRange(void* context, uint64_t offset, uint32_t length, const void* data) override;
    bool Close(void* context) override;
    bool RebaseReference(const char16_t* oldDocument, const char16_t* reference, const char16_t* newDocument,
                         KxUString* out) override {
        return DefaultRebaseReference(oldDocument, reference, newDocument, out);
    }
    bool ResolveRelative(const char16_t* base, const char16_t* relative, KxUString* out) override {
        return DefaultResolveRelative(base, relative, out);
    }

private:
    KxULock m_lock;
};

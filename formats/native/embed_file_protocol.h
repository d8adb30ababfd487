#pragma once
#include "storage/file_protocol.h"

// The protocol of the "zor" scheme: files embedded in documents ("zor:///" document "#" name),
// seen by the URL layer as remote files that are made local whole through the file resolver.
// Nothing is streamed: Open gives no context and ranges are never read.
class KX_API KxOpEmbedFileProtocol : public KxUFileProtocol {
public:
    bool CanDownloadWhole() override { return true; }
    bool CanStream() override { return false; }
    bool HasSystemDownloadCache() override { return true; }
    bool IsRemote() override { return true; }
    // The size and the holding document's time of the embedded file, found without extracting
    // it when the document stores it raw.
    bool GetFileInfo(const char16_t* url, KxUFileInfo* info) override;
    bool DownloadToFile(const char16_t* url, const char16_t* localPath, KxUProgress* progress) override;
    // The extracted file: the progress is the resolver's when it is a kernel progress.
    bool DownloadToCacheFile(const char16_t* url, KxUProgress* progress, KxUString* path) override;
    bool QueryFlagA() override { return false; }
    void* Open(const char16_t*, bool) override { return nullptr; }
    bool ReadRange(void*, void*, void*, uint64_t, uint32_t, void*) override { return false; }
    bool WriteRange(void*, uint64_t, uint32_t, const void*) override { return false; }
    bool Close(void*) override { return false; }
    bool RebaseReference(const char16_t* oldDocument, const char16_t* reference, const char16_t* newDocument,
                         KxUString* out) override {
        return DefaultRebaseReference(oldDocument, reference, newDocument, out);
    }
    bool ResolveRelative(const char16_t* base, const char16_t* relative, KxUString* out) override {
        return DefaultResolveRelative(base, relative, out);
    }
};

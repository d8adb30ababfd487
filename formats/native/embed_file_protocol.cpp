// The "zor" protocol answers through the file resolver. Only embedded addresses are resolved
// here: any other "zor:" text would come back to this protocol as a remote URL.
#include "formats/native/embed_file_protocol.h"

#include "formats/native/file_resolver.h"
#include "kernel/progress.h"
#include "kernel/state.h"
#include "runtime/sys_file.h"
#include "storage/file_info.h"

namespace {

bool IsEmbeddedAddress(const char16_t* url) {
    return KxOpFileResolver::ClassifyPath(url) == KxOpFileResolver::eKindEmbedded;
}

// The embedded file as a local file, as the URL layer asks for it.
bool MakeLocal(const char16_t* url, KxUProgress* progress, KxUString* path) {
    if (!IsEmbeddedAddress(url)) return false;
    KxOpFileResolveRequest request;
    request.progress = dynamic_cast<KxOpProgress*>(progress);
    request.state = KxOpState::GetCurrent();
    return KxOpFileResolver::Resolve(&request, url, path, nullptr) == 0;
}

}  // namespace

bool KxOpEmbedFileProtocol::GetFileInfo(const char16_t* url, KxUFileInfo* info) {
    if (!IsEmbeddedAddress(url)) return false;
    KxOpFileResolveRequest request;
    request.state = KxOpState::GetCurrent();
    KxOpFileResolveInfo record;
    if (KxOpFileResolver::ResolveNoOverride(&request, url, &record, nullptr) != 0) return false;
    if (info) *info = record.info;
    return true;
}

bool KxOpEmbedFileProtocol::DownloadToFile(const char16_t* url, const char16_t* localPath,
                                           KxUProgress* progress) {
    KxUString local;
    return MakeLocal(url, progress, &local) && KxUSysFile::CopyFile(local.GetData(), localPath, false);
}

bool KxOpEmbedFileProtocol::DownloadToCacheFile(const char16_t* url, KxUProgress* progress, KxUString* path) {
    KxUString local;
    if (!MakeLocal(url, progress, &local)) return false;
    if (path) path->Swap(local);
    return true;
}

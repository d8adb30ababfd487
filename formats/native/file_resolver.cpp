// The file resolver: the component, a resolution's entry points (the override callback, else the
// strategies and then the notify callback), the kinds of paths, and the callbacks themselves.
#include "formats/native/file_resolver.h"

#include "formats/native/embed_file_protocol.h"
#include "formats/native/file_resolver_internal.h"
#include "runtime/component.h"
#include "runtime/url.h"
#include "storage/chunk_stream.h"
#include "storage/file_protocol.h"
#include "storage/file_url.h"

namespace {

// Resolve lets an installed override callback answer alone. Otherwise it and ResolveNoOverride
// pack their outputs into a KxOpFileResolveOutput and meet in ResolveOutput, which runs the
// strategies and then reports the result. ClassifyPath sorts text into the kinds that the embedded
// protocol and the strategies branch on. The callbacks and the global registry are process-wide
// state, and Init must succeed before the "zor" scheme is known to the URL layer.
KxUComponent g_component;

KxOpEmbedFileProtocol* g_protocol = nullptr;

kx_resolver::Callback<KxOpFileNotifyCallback> g_notify;
kx_resolver::Callback<KxOpFileOverrideCallback> g_override;

// The resolved path comes from resolvedPath, else from the file info; resolvedCopy is not
// consulted. An output the caller did not ask for reaches the callback as null, and failed results
// are reported too.
void Notify(const KxOpFileResolveRequest* request, const char16_t* path, const KxOpFileResolveOutput& out,
            int32_t result) {
    if (!g_notify.function) return;
    const char16_t* resolved = out.resolvedPath ? out.resolvedPath->GetData() : nullptr;
    if (!resolved && out.fileInfo) resolved = out.fileInfo->path.GetData();
    const char16_t* found = out.foundPath ? out.foundPath->GetData() : nullptr;
    g_notify.function(request, path, resolved, found, result, g_notify.context);
}

}  // namespace

KxOpFileResolverRegistry* kx_resolver::g_registry = nullptr;

kx_resolver::Callback<KxOpFilePreResolveCallback> kx_resolver::g_preResolve;
kx_resolver::Callback<KxOpFileFallbackCallback> kx_resolver::g_fallback;

void KxOpFileResolver::Init() {
    if (!KxUComponent::Init(&g_component, "KxOpFileResolver")) return;
    KxUFileURL::Init();
    KxUChunkStream::Init();
    g_protocol = new KxOpEmbedFileProtocol;
    // A refused registration leaves g_protocol null, so Term will not unregister a "zor" entry
    // that belongs to someone else.
    if (!KxUFileProtocolRegistry::Get()->Register(u"zor", g_protocol)) {
        delete g_protocol;
        g_protocol = nullptr;
    }
    kx_resolver::g_registry = new KxOpFileResolverRegistry;
}

void KxOpFileResolver::Term() {
    if (!KxUComponent::Term(&g_component)) return;
    // Teardown reverses Init: the registry goes first, deleting its extracted files while the
    // layers below are still up.
    delete kx_resolver::g_registry;
    kx_resolver::g_registry = nullptr;
    if (g_protocol) {
        // Unregistering comes before the delete, or the protocol registry would keep a dangling
        // pointer.
        KxUFileProtocolRegistry::Get()->Unregister(u"zor");
        delete g_protocol;
        g_protocol = nullptr;
    }
    KxUChunkStream::Term();
    KxUFileURL::Terminate();
}

int32_t KxOpFileResolver::IsInitialised() {
    return g_component.initCount;
}

int32_t KxOpFileResolver::Resolve(const KxOpFileResolveRequest* request, const char16_t* path,
                                  KxUString* resolved, KxUString* found) {
    KxOpFileResolveOutput out;
    out.resolvedPath = resolved;
    if (g_override.function) {
        // The override's answer is final, so neither the strategies nor the notify callback run.
        // It gets no foundPath; on result 0 the resolved path is copied into found instead, and
        // without a resolved string found stays untouched.
        const int32_t result = g_override.function(request, path, &out, g_override.context);
        if (result == 0 && found && resolved) found->Assign(resolved->GetData());
        return result;
    }
    out.foundPath = found;
    return ResolveOutput(request, path, &out);
}

// Asking for file info without a path lets a raw embedded file be answered as its document's path
// plus an offset, with no extraction.
int32_t KxOpFileResolver::ResolveNoOverride(const KxOpFileResolveRequest* request, const char16_t* path,
                                            KxOpFileResolveInfo* fileInfo, KxUString* found) {
    KxOpFileResolveOutput out;
    out.fileInfo = fileInfo;
    out.foundPath = found;
    return ResolveOutput(request, path, &out);
}

int32_t KxOpFileResolver::ResolveOutput(const KxOpFileResolveRequest* request, const char16_t* path,
                                        KxOpFileResolveOutput* output) {
    const KxOpFileResolveRequest defaults;
    if (!request) request = &defaults;
    KxOpFileResolveOutput none;
    if (!output) output = &none;
    const int32_t result = kx_resolver::RunStrategies(request, path, output);
    Notify(request, path, *output, result);
    return result;
}

int32_t KxOpFileResolver::ClassifyPath(const char16_t* path) {
    if (kx_resolver::IsEmpty(path)) return eKindEmpty;
    // This test must precede the scheme lookup: "zor" is registered as a remote protocol, so an
    // embedded address would otherwise be classed as eKindRemote.
    if (KxUWcsStartsWith(path, kx_resolver::kEmbeddedPrefix)) return eKindEmbedded;
    // Drive and network paths stored on the other platform are absolute, not URLs.
    if (KxUSysFile::IsAbsolutePath(path)) return eKindAbsolute;
    const KxUUrl url(path);
    if (!url.IsValid()) return eKindOther;
    KxUFileProtocol* protocol = KxUFileProtocolRegistry::Get()->FindByScheme(url.GetScheme());
    if (!protocol) return eKindOther;
    if (protocol->IsRemote()) return eKindRemote;
    KxUString local;
    url.GetLocalPath(&local);
    // A scheme that is not remote is judged by the local path its URL yields, not by the scheme
    // itself.
    return KxUSysFile::IsAbsolutePath(local.GetData()) ? eKindAbsolute : eKindRelative;
}

void KxOpFileResolver::SetPreResolveCallback(KxOpFilePreResolveCallback callback, void* context) {
    kx_resolver::g_preResolve = {callback, context};
}

void KxOpFileResolver::GetPreResolveCallback(KxOpFilePreResolveCallback* callback, void** context) {
    if (callback) *callback = kx_resolver::g_preResolve.function;
    if (context) *context = kx_resolver::g_preResolve.context;
}

void KxOpFileResolver::SetFallbackCallback(KxOpFileFallbackCallback callback, void* context) {
    kx_resolver::g_fallback = {callback, context};
}

void KxOpFileResolver::GetFallbackCallback(KxOpFileFallbackCallback* callback, void** context) {
    if (callback) *callback = kx_resolver::g_fallback.function;
    if (context) *context = kx_resolver::g_fallback.context;
}

// A null callback turns notification off, as Notify then returns at once.
void KxOpFileResolver::SetNotifyCallback(KxOpFileNotifyCallback callback, void* context) {
    g_notify = {callback, context};
}

void KxOpFileResolver::GetNotifyCallback(KxOpFileNotifyCallback* callback, void** context) {
    if (callback) *callback = g_notify.function;
    if (context) *context = g_notify.context;
}

// A null callback makes Resolve use the strategies again.
void KxOpFileResolver::SetOverrideCallback(KxOpFileOverrideCallback callback, void* context) {
    g_override = {callback, context};
}

void KxOpFileResolver::GetOverrideCallback(KxOpFileOverrideCallback* callback, void** context) {
    if (callback) *callback = g_override.function;
    if (context) *context = g_override.context;
}

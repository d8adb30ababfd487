// The callbacks as an object for scripting hosts: installed and restored one by one, forwarded
// through plain functions whose context is the object.
#include "formats/native/file_resolver.h"

namespace {

// The forwarding functions of the scripting object: the context is the object.
bool ForwardPreResolve(const KxOpFileResolveRequest* request, const char16_t* path, KxUString* outPath,
                       KxUString* outFound, int32_t* result, void* context) {
    // The context is the pointer that InstallPreResolve passed, so the object has to live for as
    // long as the callback is installed.
    return static_cast<KxOpSwigFileResolveCB*>(context)->PreResolve(request, path, outPath, outFound, result);
}

int32_t ForwardFallback(const KxOpFileResolveRequest* request, const char16_t* path, KxUString* outPath,
                        void* context) {
    return static_cast<KxOpSwigFileResolveCB*>(context)->Fallback(request, path, outPath);
}

void ForwardNotify(const KxOpFileResolveRequest* request, const char16_t* path, const char16_t* resolved,
                   const char16_t* found, int32_t result, void* context) {
    static_cast<KxOpSwigFileResolveCB*>(context)->Notify(request, path, resolved, found, result);
}

}  // namespace

KxOpSwigFileResolveCB::~KxOpSwigFileResolveCB() {
    // Restoring here keeps the resolver from calling a forwarder with a destroyed object.
    // Callbacks that were not installed are left alone.
    RestoreFallback();
    RestorePreResolve();
    RestoreNotify();
}

int32_t KxOpSwigFileResolveCB::Fallback(const KxOpFileResolveRequest*, const char16_t*, KxUString*) {
    // Any answer but 0 ends the resolution with that code, so outPath is not read. As it is not 2
    // either, a remembered alias is kept.
    return 3;
}

bool KxOpSwigFileResolveCB::PreResolve(const KxOpFileResolveRequest*, const char16_t*, KxUString*, KxUString*,
                                       int32_t*) {
    // False makes RunStrategies go on with its own strategies and ignore the outputs.
    return false;
}

void KxOpSwigFileResolveCB::Notify(const KxOpFileResolveRequest*, const char16_t*, const char16_t*,
                                   const char16_t*, int32_t) {}

void KxOpSwigFileResolveCB::InstallPreResolve() {
    // A second installation would save this object's own forwarder as the previous callback, and
    // restoring would then put it back.
    if (m_preResolveInstalled) return;
    KxOpFileResolver::GetPreResolveCallback(&m_savedPreResolve, &m_savedPreResolveContext);
    KxOpFileResolver::SetPreResolveCallback(ForwardPreResolve, this);
    m_preResolveInstalled = true;
}

void KxOpSwigFileResolveCB::InstallFallback() {
    if (m_fallbackInstalled) return;
    // The previous function and context have to be read before the next call replaces them.
    KxOpFileResolver::GetFallbackCallback(&m_savedFallback, &m_savedFallbackContext);
    KxOpFileResolver::SetFallbackCallback(ForwardFallback, this);
    m_fallbackInstalled = true;
}

void KxOpSwigFileResolveCB::InstallNotify() {
    if (m_notifyInstalled) return;
    KxOpFileResolver::GetNotifyCallback(&m_savedNotify, &m_savedNotifyContext);
    KxOpFileResolver::SetNotifyCallback(ForwardNotify, this);
    m_notifyInstalled = true;
}

void KxOpSwigFileResolveCB::RestorePreResolve() {
    if (!m_preResolveInstalled) return;
    // This puts back what was set at installation, whatever has been set since. Objects stacked on
    // one callback therefore have to be restored in reverse order: with A installed before B, B
    // goes first.
    KxOpFileResolver::SetPreResolveCallback(m_savedPreResolve, m_savedPreResolveContext);
    m_savedPreResolve = nullptr;
    m_savedPreResolveContext = nullptr;
    m_preResolveInstalled = false;
}

void KxOpSwigFileResolveCB::RestoreFallback() {
    // Without this test, a restore with no installation would set a null callback over one that
    // somebody else had set.
    if (!m_fallbackInstalled) return;
    KxOpFileResolver::SetFallbackCallback(m_savedFallback, m_savedFallbackContext);
    m_savedFallback = nullptr;
    m_savedFallbackContext = nullptr;
    m_fallbackInstalled = false;
}

void KxOpSwigFileResolveCB::RestoreNotify() {
    if (!m_notifyInstalled) return;
    KxOpFileResolver::SetNotifyCallback(m_savedNotify, m_savedNotifyContext);
    m_savedNotify = nullptr;
    m_savedNotifyContext = nullptr;
    // Clearing the flag lets the object be installed again, when it saves the then current
    // callback anew.
    m_notifyInstalled = false;
}

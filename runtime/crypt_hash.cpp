// SHA-1 and SHA-256 over OpenSSL's libcrypto. The provider context is the pair of fetched digest
// algorithms, fetched once by the first Init; hash objects hold one digest context each.
#include "runtime/crypt_hash.h"

#include <openssl/evp.h>

#include "runtime/sys_error.h"

// Both pointers come from EVP_MD_fetch, so each is owed one EVP_MD_free. Once Init returns they
// are either both set or both null.
struct KxUSysCryptProvider {
    EVP_MD* sha1;
    EVP_MD* sha256;
};

namespace {

KxUComponent g_crypt_hash_component;
KxUSysCryptProvider g_provider;
bool g_haveProvider;

EVP_MD_CTX* Context(void* hash) {
    return static_cast<EVP_MD_CTX*>(hash);
}

}  // namespace

KxUSysCryptHashHandle::~KxUSysCryptHashHandle() = default;

KxUSysCryptHashWinBase::~KxUSysCryptHashWinBase() {
    if (m_hash) EVP_MD_CTX_free(Context(m_hash));
}

// Refuses a second call, since overwriting m_hash would leak the first context. m_hash is set only
// after the digest has been started, so the other methods can take a non-null m_hash to mean
// ready.
bool KxUSysCryptHashWinBase::CreateFor(const void* digest) {
    if (!digest || m_hash) return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context) return false;
    if (EVP_DigestInit_ex(context, static_cast<const EVP_MD*>(digest), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        return false;
    }
    m_hash = context;
    return true;
}

bool KxUSysCryptHashWinBase::HashData(const void* bytes, int32_t length) {
    // The sign is checked before the cast to size_t, where -1 would become a huge length. A null
    // pointer passes only with length 0.
    if (!m_hash || length < 0 || (!bytes && length > 0)) return false;
    return EVP_DigestUpdate(Context(m_hash), bytes, size_t(length)) == 1;
}

bool KxUSysCryptHashWinBase::GetHashValue(void* buffer, int32_t bufferSize) {
    // EVP_DigestFinal_ex is not told the buffer's size and writes the whole digest, so 19 bytes
    // for SHA-1's 20 must be refused here. The refusal comes before finalising, so a later call
    // with a larger buffer can still succeed.
    if (!m_hash || !buffer || bufferSize < GetHashSize()) return false;
    unsigned int written = 0;
    return EVP_DigestFinal_ex(Context(m_hash), static_cast<unsigned char*>(buffer), &written) == 1;
}

void* KxUSysCryptHashWinBase::GetHandle() {
    return m_hash;
}

bool KxUSysCryptHashSHA1::Create(const KxUSysCryptProvider* provider) {
    return provider && CreateFor(provider->sha1);
}

bool KxUSysCryptHashSHA256::Create(const KxUSysCryptProvider* provider) {
    return provider && CreateFor(provider->sha256);
}

void KxUSysCryptHash::Init() {
    if (!KxUComponent::Init(&g_crypt_hash_component, "KxUSysCryptHash")) return;
    KxUSysError::Init();
    g_provider.sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    g_provider.sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    g_haveProvider = g_provider.sha1 && g_provider.sha256;
    // One algorithm without the other counts as failure. The fetched one is released, and
    // EVP_MD_free ignores the null one.
    if (!g_haveProvider) {
        EVP_MD_free(g_provider.sha1);
        EVP_MD_free(g_provider.sha256);
        g_provider = {};
    }
}

void KxUSysCryptHash::Term() {
    if (!KxUComponent::Term(&g_crypt_hash_component)) return;
    if (g_haveProvider) {
        EVP_MD_free(g_provider.sha1);
        EVP_MD_free(g_provider.sha256);
        g_provider = {};
        g_haveProvider = false;
    }
    KxUSysError::Term();
}

int32_t KxUSysCryptHash::IsInitialised() {
    return g_crypt_hash_component.initCount;
}

const KxUSysCryptProvider* KxUSysCryptHash::GetProvider() {
    return g_haveProvider ? &g_provider : nullptr;
}

KxUSysCryptHashHandle* KxUSysCryptHash::New(int32_t kind, const KxUSysCryptProvider* provider) {
    KxUSysCryptHashHandle* hash = nullptr;
    if (kind == 0) {
        hash = new KxUSysCryptHashSHA1;
    } else if (kind == 1) {
        hash = new KxUSysCryptHashSHA256;
    } else {
        return nullptr;
    }
    // Create fails for a null provider, which is how NewDefault returns null when GetProvider has
    // nothing to give.
    if (!hash->Create(provider)) {
        delete hash;
        return nullptr;
    }
    return hash;
}

KxUSysCryptHashHandle* KxUSysCryptHash::NewDefault(int32_t kind) {
    return New(kind, GetProvider());
}

bool KxUSysCryptHash::Finish(KxUSysCryptHashHandle* hash, void* buffer, int32_t bufferSize) {
    if (!hash) return false;
    // The result is taken first because the object is gone afterwards. A buffer that is too small
    // therefore loses the digest here, unlike with a direct GetHashValue call.
    bool read = hash->GetHashValue(buffer, bufferSize);
    delete hash;
    return read;
}

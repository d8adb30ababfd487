#pragma once
#include "runtime/api.h"

struct KxUSysCryptProvider;

// One digest being computed: create it from the provider, feed bytes, read the value once.
// Every failure is a false (or null) result; nothing is raised or logged.
class KX_API KxUSysCryptHashHandle {
public:
    virtual ~KxUSysCryptHashHandle();
    virtual bool Create(const KxUSysCryptProvider* provider) = 0;
    virtual bool HashData(const void* bytes, int32_t length) = 0;     // false for a negative length
    virtual bool GetHashValue(void* buffer, int32_t bufferSize) = 0;  // false when smaller than the digest
    virtual int32_t GetHashSize() = 0;
    virtual int32_t GetKind() = 0;  // 0 SHA-1, 1 SHA-256
    virtual void* GetHandle() = 0;  // the library's digest context
};

// The shared body over a libcrypto digest context (none until Create succeeded).
class KX_API KxUSysCryptHashWinBase : public KxUSysCryptHashHandle {
public:
    ~KxUSysCryptHashWinBase() override;
    bool HashData(const void* bytes, int32_t length) override;
    bool GetHashValue(void* buffer, int32_t bufferSize) override;
    void* GetHandle() override;

protected:
    bool CreateFor(const void* digest);

    void* m_hash = nullptr;
};

class KX_API KxUSysCryptHashSHA1 final : public KxUSysCryptHashWinBase {
public:
    bool Create(const KxUSysCryptProvider* provider) override;
    int32_t GetHashSize() override { return 20; }
    int32_t GetKind() override { return 0; }
};

class KX_API KxUSysCryptHashSHA256 final : public KxUSysCryptHashWinBase {
public:
    bool Create(const KxUSysCryptProvider* provider) override;
    int32_t GetHashSize() override { return 32; }
    int32_t GetKind() override { return 1; }
};

// The process's provider context (the fetched digest algorithms) and the hash factory.
class KX_API KxUSysCryptHash {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static const KxUSysCryptProvider* GetProvider();  // none before Init or when fetching failed

    static KxUSysCryptHashHandle* New(int32_t kind, const KxUSysCryptProvider* provider);
    static KxUSysCryptHashHandle* NewDefault(int32_t kind);
    // Reads the digest and deletes the object in every case.
    static bool Finish(KxUSysCryptHashHandle* hash, void* buffer, int32_t bufferSize);
};

#pragma once
#include "runtime/api.h"

class KxUWeakReferenceTarget;

// What a target and its weak references share: it outlives the target while references count it,
// and dies with its last reference. Allocated through KxUMemory and freed with its size.
struct KX_API KxUWeakRefProxy {
    KxUWeakReferenceTarget* target;  // null once the target has died
    int32_t count;                   // the weak references holding this proxy

    // Counts down; the last release makes a living target forget the proxy and frees it.
    void Release();
};

// Base of objects that may be pointed at weakly. The proxy is made on the first weak reference;
// the destructor invalidates it so that the references read a null target. Once the last reference
// has gone, a shared spent proxy stands in its place, so that the target still knows it was
// referenced without growing beyond one pointer.
class KX_API KxUWeakReferenceTarget {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxUWeakReferenceTarget() = default;
    // A copy is a new object: the weak references of the original do not reach it.
    KxUWeakReferenceTarget(const KxUWeakReferenceTarget&) : m_proxy(nullptr) {}
    KxUWeakReferenceTarget& operator=(const KxUWeakReferenceTarget&) { return *this; }
    ~KxUWeakReferenceTarget() { Invalidate(); }

    KxUWeakRefProxy* GetProxy();      // created when missing, not counted
    KxUWeakRefProxy* AcquireProxy();  // created when missing, counted up by one
    int32_t GetWeakCount() const { return m_proxy ? m_proxy->count : 0; }
    // Whether a proxy was ever made for this target; unlike the proxy, it survives the last
    // reference (until Invalidate).
    bool WasEverReferenced() const { return m_proxy != nullptr; }
    // The proxy stays alive, with a null target, for the references that still hold it.
    void Invalidate();

private:
    KxUWeakRefProxy* m_proxy = nullptr;

    friend struct KxUWeakRefProxy;
};

// A reference that does not keep its target alive; GetTarget() is null for an empty reference and
// for one whose target has died.
class KX_API KxUWeakRef {
public:
    KxUWeakRef() = default;
    explicit KxUWeakRef(KxUWeakReferenceTarget* target) { Bind(target); }
    KxUWeakRef(const KxUWeakRef& source) { Copy(source); }
    KxUWeakRef& operator=(const KxUWeakRef& source) {
        Assign(source);
        return *this;
    }
    ~KxUWeakRef() { Reset(); }

    // Bind and Copy fill an empty reference; AssignTarget and Assign replace what it holds, counting
    // the new proxy up before the old one is released.
    void Bind(KxUWeakReferenceTarget* target);
    void AssignTarget(KxUWeakReferenceTarget* target);
    void Copy(const KxUWeakRef& source);
    void Assign(const KxUWeakRef& source);
    void Reset();

    KxUWeakRefProxy* GetProxy() const { return m_proxy; }
    KxUWeakReferenceTarget* GetTarget() const { return m_proxy ? m_proxy->target : nullptr; }

private:
    KxUWeakRefProxy* m_proxy = nullptr;
};

// Weak references meet their target only in the shared proxy; nothing here is thread-safe.
#include "runtime/weak_ref.h"

#include "runtime/component.h"
#include "runtime/memory.h"

namespace {

KxUComponent g_weak_ref_component;
// Never counted and never freed: it only marks a target whose references have all gone.
KxUWeakRefProxy g_weak_ref_spent = {nullptr, 0};

}  // namespace

void KxUWeakReferenceTarget::Init() {
    if (!KxUComponent::Init(&g_weak_ref_component, "KxUWeakReferenceTarget")) return;
    KxUMemory::Init();
}

void KxUWeakReferenceTarget::Term() {
    if (!KxUComponent::Term(&g_weak_ref_component)) return;
    KxUMemory::Terminate();
}

int32_t KxUWeakReferenceTarget::IsInitialised() {
    return g_weak_ref_component.initCount;
}

void KxUWeakRefProxy::Release() {
    if (--count > 0) return;
    if (target) target->m_proxy = &g_weak_ref_spent;
    KxUMemory::Free(this, sizeof(KxUWeakRefProxy), 1);
}

KxUWeakRefProxy* KxUWeakReferenceTarget::GetProxy() {
    if (!m_proxy || m_proxy == &g_weak_ref_spent) {
        m_proxy = static_cast<KxUWeakRefProxy*>(KxUMemory::Alloc(sizeof(KxUWeakRefProxy), 1, 0));
        if (!m_proxy) return nullptr;
        m_proxy->target = this;
        m_proxy->count = 0;
    }
    return m_proxy;
}

KxUWeakRefProxy* KxUWeakReferenceTarget::AcquireProxy() {
    KxUWeakRefProxy* proxy = GetProxy();
    if (proxy) ++proxy->count;
    return proxy;
}

void KxUWeakReferenceTarget::Invalidate() {
    if (!m_proxy) return;
    if (m_proxy == &g_weak_ref_spent) {
        m_proxy = nullptr;
        return;
    }
    // A proxy that no reference counts (made by GetProxy alone) would otherwise never be freed.
    if (m_proxy->count <= 0)
        KxUMemory::Free(m_proxy, sizeof(KxUWeakRefProxy), 1);
    else
        m_proxy->target = nullptr;
    m_proxy = nullptr;
}

void KxUWeakRef::Bind(KxUWeakReferenceTarget* target) {
    m_proxy = target ? target->AcquireProxy() : nullptr;
}

void KxUWeakRef::AssignTarget(KxUWeakReferenceTarget* target) {
    KxUWeakRefProxy* old = m_proxy;
    Bind(target);
    if (old) old->Release();
}

void KxUWeakRef::Copy(const KxUWeakRef& source) {
    m_proxy = source.m_proxy;
    if (m_proxy) ++m_proxy->count;
}

void KxUWeakRef::Assign(const KxUWeakRef& source) {
    KxUWeakRefProxy* old = m_proxy;
    Copy(source);
    if (old) old->Release();
}

void KxUWeakRef::Reset() {
    if (m_proxy) m_proxy->Release();
    m_proxy = nullptr;
}

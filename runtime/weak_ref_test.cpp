/*
 * Exercises weak references, their targets and the counted proxy between them, in each order of
 * dying. The scopes inside the tests decide whether the target or the reference goes first, and
 * the fixture keeps the component up until all locals are gone. Allocated bytes tell whether a
 * proxy was freed: a proxy is a block from the memory manager, while the mark that replaces it is
 * a static object and costs nothing.
 */
#include "runtime/weak_ref.h"

#include <gtest/gtest.h>

#include "runtime/memory.h"

namespace weak_ref_test {

namespace {

class WeakRefs : public ::testing::Test {
protected:
    void SetUp() override { KxUWeakReferenceTarget::Init(); }
    void TearDown() override { KxUWeakReferenceTarget::Term(); }
};

struct Element : KxUWeakReferenceTarget {
    int32_t value = 7;
};

TEST_F(WeakRefs, LayoutIsOnePointer) {
    static_assert(sizeof(KxUWeakReferenceTarget) == sizeof(void*));
    static_assert(sizeof(KxUWeakRef) == sizeof(void*));
    EXPECT_EQ(KxUWeakReferenceTarget::IsInitialised(), 1);
    EXPECT_GE(KxUMemory::IsInitialised(), 1);
}

TEST_F(WeakRefs, AReferenceOutlivesItsTarget) {
    const uint64_t start = KxUMemory::GetAllocatedBytes();
    KxUWeakRef ref;
    // Stays readable after the target's scope, because ref still counts the proxy until its Reset.
    KxUWeakRefProxy* proxy;
    {
        Element target;
        EXPECT_EQ(target.GetWeakCount(), 0);
        ref.Bind(&target);
        proxy = ref.GetProxy();
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->target, &target);
        EXPECT_EQ(target.GetWeakCount(), 1);
        EXPECT_EQ(static_cast<Element*>(ref.GetTarget())->value, 7);
    }
    EXPECT_EQ(ref.GetProxy(), proxy);
    EXPECT_EQ(proxy->target, nullptr);
    EXPECT_EQ(ref.GetTarget(), nullptr);
    EXPECT_EQ(proxy->count, 1);
    // The count falls to zero with a null target, so Release has no target to update and just
    // frees the proxy.
    ref.Reset();
    EXPECT_EQ(ref.GetProxy(), nullptr);
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), start);
}

TEST_F(WeakRefs, TheLastResetOfALivingTargetDropsItsProxy) {
    Element target;
    KxUWeakRef a(&target);
    KxUWeakRef b(a);
    EXPECT_EQ(b.GetProxy(), a.GetProxy());
    EXPECT_EQ(target.GetWeakCount(), 2);
    a.Reset();
    EXPECT_EQ(target.GetWeakCount(), 1);
    const uint64_t held = KxUMemory::GetAllocatedBytes();
    b.Reset();
    EXPECT_EQ(target.GetWeakCount(), 0);
    EXPECT_LT(KxUMemory::GetAllocatedBytes(), held);  // the proxy is gone

    // The target now holds the spent mark, which GetProxy treats like a missing proxy: binding
    // allocates a fresh one.
    KxUWeakRef c;
    c.Bind(&target);
    ASSERT_NE(c.GetProxy(), nullptr);
    EXPECT_EQ(c.GetProxy()->count, 1);
    EXPECT_EQ(c.GetTarget(), &target);
}

TEST_F(WeakRefs, ReassignmentCountsTheNewProxyBeforeReleasingTheOld) {
    Element first, second;
    KxUWeakRef ref(&first);
    ref.AssignTarget(&second);
    EXPECT_EQ(first.GetWeakCount(), 0);
    EXPECT_EQ(second.GetWeakCount(), 1);
    ref.AssignTarget(&second);  // the same target: its only reference must not free the proxy
    // Acquiring first takes the count from 1 to 2, and releasing the old proxy, the same one,
    // brings it back to 1. The other order would free it in between.
    EXPECT_EQ(second.GetWeakCount(), 1);
    EXPECT_EQ(ref.GetTarget(), &second);

    KxUWeakRef other(&first);
    other.Assign(ref);
    EXPECT_EQ(first.GetWeakCount(), 0);
    EXPECT_EQ(second.GetWeakCount(), 2);
    KxUWeakRef& alias = other;  // self-assignment through a reference, as a caller may reach it
    other = alias;
    // Copy raises the count to 3 before Release lowers it to 2 again.
    EXPECT_EQ(second.GetWeakCount(), 2);
    ref.AssignTarget(nullptr);
    EXPECT_EQ(ref.GetProxy(), nullptr);
    EXPECT_EQ(second.GetWeakCount(), 1);
}

TEST_F(WeakRefs, ProxiesOnDemand) {
    Element target;
    KxUWeakRefProxy* proxy = target.GetProxy();
    EXPECT_EQ(proxy->count, 0);
    EXPECT_EQ(target.GetProxy(), proxy);
    EXPECT_EQ(target.AcquireProxy(), proxy);
    EXPECT_EQ(target.GetWeakCount(), 1);
    // Gives back the count from AcquireProxy by hand. It was the only one, so the proxy is freed
    // here and the pointer must not be used again.
    proxy->Release();
    EXPECT_EQ(target.GetWeakCount(), 0);

    Element copy(target);
    KxUWeakRef ref(&target);
    EXPECT_EQ(copy.GetWeakCount(), 0);
    KxUWeakRef none(nullptr);
    // Read after ref has made its proxy, so only the block made in the scope below can change the
    // total.
    const uint64_t before = KxUMemory::GetAllocatedBytes();
    {
        Element unreferenced;
        unreferenced.GetProxy();  // freed on invalidation: no reference will ever release it
        unreferenced.Invalidate();
        EXPECT_EQ(unreferenced.GetWeakCount(), 0);
    }
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), before);
    EXPECT_EQ(none.GetProxy(), nullptr);
}

TEST_F(WeakRefs, TheMarkOfAReferencedTargetOutlivesItsProxy) {
    const uint64_t start = KxUMemory::GetAllocatedBytes();
    Element target;
    EXPECT_FALSE(target.WasEverReferenced());
    {
        KxUWeakRef ref(&target);
        EXPECT_TRUE(target.WasEverReferenced());
    }
    // The zero is read from the shared mark's own count, not from a null proxy.
    EXPECT_EQ(target.GetWeakCount(), 0);
    EXPECT_TRUE(target.WasEverReferenced());
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), start);
    // A new reference gets a proxy of its own that reaches the target.
    KxUWeakRef again(&target);
    EXPECT_EQ(again.GetTarget(), &target);
    EXPECT_EQ(target.GetWeakCount(), 1);
    again.Reset();
    // A copy is a new object that nobody has referenced; invalidation clears the mark.
    Element copy(target);
    EXPECT_FALSE(copy.WasEverReferenced());
    // The target holds only the mark again, so this clears the pointer and frees nothing.
    target.Invalidate();
    EXPECT_FALSE(target.WasEverReferenced());
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), start);
}

}  // namespace

}  // namespace weak_ref_test

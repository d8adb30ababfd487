/*
 * Checks the counted lifetime, memory accounting, names, copy context and component start and stop
 * of the scene base classes. Holder, a scene object with children, and Runner, a run-time object,
 * raise g_deleted in their destructors, so the tests can see deletions. The fixture starts the
 * components and registers both classes anew around each of its tests; the component test does
 * without it, because it has to begin with nothing started.
 */
#include "scene/base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry/plot_cache.h"
#include "graphics/graphics_db.h"
#include "runtime/memory.h"
#include "runtime/name.h"
#include "scene/type_registry.h"

namespace base_test {

namespace {

int g_deleted = 0;

// Holds up to two children and counts them as memory it reaches.
class Holder : public KxOaSceneBase {
public:
    static int32_t s_type;
    static KxOaBase* Create() { return new Holder; }

    ~Holder() override {
        // One release per filled slot, matching the AddRef in Hold, also when both slots hold the
        // same child.
        for (KxOaBase* child : children) {
            if (child) KxOaBase::Release(child);
        }
        ++g_deleted;
    }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(Holder); }
    // Leaves out the holder's own size, which KxOaAccumulateMemoryUsage adds after this call.
    uint64_t GetMemoryUsage(KxUDict* visited, int32_t typeFilter, uint32_t flags) const override {
        uint64_t usage = 0;
        for (KxOaBase* child : children) {
            if (child) usage += KxOaAccumulateMemoryUsage(child, visited, typeFilter, flags);
        }
        return usage;
    }
    void ClearFlags() override {}
    void Hold(int index, KxOaBase* child) {
        child->AddRef();
        children[index] = child;
    }

    KxOaBase* children[2] = {};
};
int32_t Holder::s_type = 0;

// A run-time object of another size, so that the mixed objects use two size classes.
class Runner : public KxOaRunBase {
public:
    static int32_t s_type;
    ~Runner() override { ++g_deleted; }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(Runner); }
    double payload[5] = {};
};
int32_t Runner::s_type = 0;

class KxOaBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOaSceneBase::Initialise();
        KxOaRunBase::Initialise();
        KxUName::Init();
        // The parent types are filled in by the Initialise calls above, so registration has to
        // follow them; TearDown goes backwards.
        KxOaRegisterClass(&Holder::s_type, "TestHolder", KxOaSceneBase::GetClassType(), Holder::Create);
        KxOaRegisterClass(&Runner::s_type, "TestRunner", KxOaRunBase::GetClassType(), nullptr);
        g_deleted = 0;
    }
    void TearDown() override {
        KxOaUnregisterClass(&Runner::s_type);
        KxOaUnregisterClass(&Holder::s_type);
        KxUName::Term();
        KxOaRunBase::Terminate();
        KxOaSceneBase::Terminate();
    }
};

TEST_F(KxOaBaseTest, ReleaseDeletesAtTheLastReference) {
    KxOaBase::Release(new Holder);
    EXPECT_EQ(g_deleted, 1);

    auto* held = new Holder;
    held->AddRef();
    held->AddRef();
    EXPECT_EQ(KxOaBase::Release(held), 1u);
    EXPECT_EQ(held->GetRefCount(), 1u);
    EXPECT_EQ(g_deleted, 1);
    KxOaBase::DropFloating(held);  // held once: survives
    EXPECT_EQ(held->GetRefCount(), 1u);
    EXPECT_EQ(KxOaBase::Release(held), 0u);
    EXPECT_EQ(g_deleted, 2);

    KxOaBase::DropFloating(new Runner);
    EXPECT_EQ(g_deleted, 3);
}

TEST_F(KxOaBaseTest, MixedObjectsGiveTheirMemoryBack) {
    const uint64_t before = KxUMemory::GetAllocatedBytes();
    std::vector<KxOaBase*> objects;
    objects.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        // Multiples of 3 from 0 to 9999 make 3334 runners; the other 6666 objects are holders.
        KxOaBase* object = i % 3 ? static_cast<KxOaBase*>(new Holder) : new Runner;
        object->AddRef();
        objects.push_back(object);
    }
    EXPECT_GT(KxUMemory::GetAllocatedBytes(), before);
    for (KxOaBase* object : objects) KxOaBase::Release(object);
    EXPECT_EQ(g_deleted, 10000);
    // The vector is still alive here, so equality also relies on its storage not counting in
    // KxUMemory.
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), before);
}

TEST_F(KxOaBaseTest, MemoryUsageCountsSharedObjectsOnce) {
    auto* root = new Holder;
    auto* shared = new Runner;
    root->Hold(0, shared);
    root->Hold(1, shared);
    // The second slot reaches the runner when it is already in the visited dictionary and adds 0.
    EXPECT_EQ(KxOaGetMemoryUsage(root, 0, 0), sizeof(Holder) + sizeof(Runner));
    // Filtered by kind, only the run-time object's size counts.
    EXPECT_EQ(KxOaGetMemoryUsage(root, KxOaRunBase::GetClassType(), 0), sizeof(Runner));
    // One dictionary serves all three calls: the runner is charged to the first, so the root then
    // adds its own size alone, and asking again adds nothing.
    KxUDict visited;
    EXPECT_EQ(KxOaAccumulateMemoryUsage(shared, &visited, 0, 0), sizeof(Runner));
    EXPECT_EQ(KxOaAccumulateMemoryUsage(root, &visited, 0, 0), sizeof(Holder));
    EXPECT_EQ(KxOaAccumulateMemoryUsage(root, &visited, 0, 0), 0u);
    // The root has count 0 and is deleted; its destructor releases the runner twice, from 2 to
    // deletion, which makes two deletions.
    KxOaBase::DropFloating(root);
    EXPECT_EQ(g_deleted, 2);
}

TEST_F(KxOaBaseTest, NamesOfSceneObjects) {
    Holder object;
    EXPECT_STREQ(object.GetTypeName(), "TestHolder");
    KxUString text;
    object.GetClassUserName(&text);
    EXPECT_EQ(KxUWcsCompare(text.GetData(), u"TestHolder"), 0);

    KxUName* name = KxUName::Create(u"Pump", "plant.pump", nullptr);
    object.SetClassUserName(name);
    object.SetClassUserName(name);
    // The name starts uncounted, and the second call with the same name returns early, so there is
    // one reference.
    EXPECT_EQ(name->GetRefCount(), 1);
    EXPECT_STREQ(object.GetTypeName(), "plant.pump");
    KxUString user;
    object.GetClassUserName(&user);
    EXPECT_EQ(KxUWcsCompare(user.GetData(), u"Pump"), 0);
    object.SetUserName(u"P-101");
    KxUString own;
    object.GetUserName(&own);
    EXPECT_EQ(KxUWcsCompare(own.GetData(), u"P-101"), 0);

    KxOaCopyContext context;
    Holder target;
    object.CopyNamesTo(&context, &target);
    EXPECT_EQ(KxUWcsCompare(target.UserName().GetData(), u"P-101"), 0);
    ASSERT_NE(target.GetClassName(), nullptr);
    EXPECT_NE(target.GetClassName(), name);  // interned in the copy's own table
    EXPECT_STREQ(target.GetTypeName(), "plant.pump");
    EXPECT_EQ(KxOaSceneBase::IsInitialised(), 1);
    object.SetClassUserName(nullptr);
    target.SetClassUserName(nullptr);
}

TEST_F(KxOaBaseTest, CopyContextHoldsBothSides) {
    auto* source = new Holder;
    source->AddRef();
    {
        KxOaCopyContext context;
        KxOaSceneBase* clone = source->Clone(&context);
        // Holder has no Clone of its own, so the default hands back the source itself without
        // counting it.
        EXPECT_EQ(clone, source);
        auto* copy = new Holder;
        context.AddCopy(source, copy);
        EXPECT_EQ(context.FindCopy(source), copy);
        EXPECT_EQ(context.FindCopy(copy), nullptr);
        // One reference from the test and one from the pair; replacing the copy below does not add
        // another.
        EXPECT_EQ(source->GetRefCount(), 2u);
        auto* replacement = new Holder;
        context.AddCopy(source, replacement);  // the first copy is released
        EXPECT_EQ(g_deleted, 1);
        EXPECT_EQ(context.FindCopy(source), replacement);
    }
    // Leaving the scope dropped the last reference to the replacement and the context's hold on
    // the source.
    EXPECT_EQ(g_deleted, 2);
    EXPECT_EQ(source->GetRefCount(), 1u);
    KxOaBase::Release(source);
    EXPECT_EQ(g_deleted, 3);
}

// The base component brings up what the scene classes stand on and takes it down at its last stop.
TEST(KxOaBaseComponent, StartsAndStopsTheComponentsBelow) {
    // The count must start at 0, otherwise the last Terminate below would leave the layers
    // running.
    ASSERT_EQ(KxOaBase::IsInitialised(), 0);
    KxOaBase::Initialise();
    KxOaBase::Initialise();
    EXPECT_EQ(KxPlCacheManager::IsInitialised(), 1);
    EXPECT_EQ(KxOglDB::IsInitialised(), 1);
    EXPECT_EQ(KxOaGetTypeName(1), std::string("KxOaBase"));
    // The graphics classes the database starts are stream types of the scene format.
    const int32_t coordinates = KxOaGetStreamFormat()->FindClass("KxOglCoordSet3f");
    EXPECT_EQ(coordinates, 60);
    // Graphics classes are registered with scene type 0, so the stream type leads to no scene
    // class.
    EXPECT_EQ(KxOaStreamTypeToType(coordinates), 0);
    // Takes the count from 2 to 1, so everything below stays up.
    KxOaBase::Terminate();
    EXPECT_EQ(KxPlCacheManager::IsInitialised(), 1);
    KxOaBase::Terminate();
    EXPECT_EQ(KxPlCacheManager::IsInitialised(), 0);
    EXPECT_EQ(KxOglDB::IsInitialised(), 0);
    EXPECT_EQ(KxOaGetStreamFormat(), nullptr);
}

}  // namespace

}  // namespace base_test

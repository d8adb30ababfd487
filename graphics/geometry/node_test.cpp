/*
 * Checks the type table, reference counts, memory accounting and stream references of KxOglNode
 * through two small node classes, one concrete and one abstract. The fixture registers both before
 * a test and unregisters them after it, so a test that changes the registrations must leave one of
 * each behind. Stream tests write into a memory buffer, end the writer and then read the same
 * buffer back. Class-wide switches alter what the concrete node stores or make its read fail, and
 * a deletion counter shows whether a node was freed, and how often.
 */
#include "graphics/geometry/node.h"

#include <gtest/gtest.h>

#include "graphics/geometry/attribute_sets.h"
#include "graphics/graphics_testing.h"
#include "runtime/dict.h"
#include "runtime/memory.h"
#include "runtime/vector.h"

namespace node_test {

namespace {

// Counts destroyed probes, including those on the stack. Stack probes die at the end of the test
// body, after its expectations, so they don't disturb the expected numbers.
int g_deleted = 0;

// A node of the tests: a value, an optional child it holds, and a switch that fails its read.
class Probe : public KxOglNode {
public:
    static int32_t s_type;
    // Class-wide because the stream creates the probe itself: a test has no instance to configure
    // before Read runs.
    static bool s_failRead;
    static int32_t s_referenceType;  // when set, the stored form ends with a reference of that type

    // Gives back the count taken by Hold. A child set directly, without a count, must be cleared
    // before the probe dies.
    ~Probe() override {
        if (child) KxOglNode::Release(child);
        ++g_deleted;
    }
    int32_t GetType() const override { return s_type; }
    // The cast is unchecked and relies on KxOglNode::IsEqual comparing the types first.
    bool IsEqualTo(const KxOglNode* other) const override {
        return static_cast<const Probe*>(other)->value == value;
    }
    size_t GetSize() const override { return sizeof(Probe); }
    // Passes the same visited dictionary on, so a child shared by several probes is counted once.
    // The probe's own size is left out here, since GetSize reports it.
    uint64_t GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const override {
        return child ? KxOglNode::AddMemoryUsage(child, visited, filterType, flags) : 0;
    }
    // The trailing reference depends on s_referenceType, so the switch must have the same value
    // while writing and while reading, or Read would stop short of the stored data or run past it.
    void Write(KxUWriteStream* stream) override {
        stream->WriteInt32Value(value);
        if (s_referenceType) KxOglNode::WriteTyped(stream, child);
    }
    // The value is consumed before the error is set, so the failure arises in a partly read
    // object. The reference is expected to be refused, and child therefore stays null.
    void Read(KxUReadStream* stream) override {
        value = stream->ReadInt32();
        if (s_failRead) stream->SetError(16);
        if (s_referenceType) {
            EXPECT_EQ(KxOglNode::ReadTyped(stream, s_referenceType), nullptr);
        }
    }
    // The legacy form stores the value negated, which tells the two forms apart: 7 is stored as -7
    // and only ReadLegacy turns it back into 7.
    void WriteLegacy(KxUWriteStream* stream) override { stream->WriteInt32Value(-value); }
    void ReadLegacy(KxUReadStream* stream) override { value = -stream->ReadInt32(); }
    // Takes a count that the destructor releases. A previous child is not released, so call it
    // once per probe.
    void Hold(KxOglNode* node) {
        node->AddRef();
        child = node;
    }

    int32_t value = 0;
    KxOglNode* child = nullptr;
};
int32_t Probe::s_type = 0;
bool Probe::s_failRead = false;
int32_t Probe::s_referenceType = 0;

// An abstract type: registered without a create function.
class Shape : public KxOglNode {
public:
    static int32_t s_type;
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode*) const override { return true; }
};
int32_t Shape::s_type = 0;

class KxOglNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These statics outlive the fixture object, so each test has to start by resetting them.
        g_deleted = 0;
        Probe::s_failRead = false;
        Probe::s_referenceType = 0;
        KxOglNode::RegisterType(&Shape::s_type, "TestGraphicsShape", KxOglNode::GetClassType(), nullptr,
                                nullptr, nullptr);
        KxOglNode::RegisterType(&Probe::s_type, "TestGraphicsProbe", KxOglNode::GetClassType(),
                                KxOglNode::WriteAdapter, KxOglCreateNode<Probe>, KxOglNode::ReadAdapter);
    }
    void TearDown() override {
        // Takes back one registration only; a count of 2 left by a test would keep the type alive
        // beyond it.
        KxOglNode::UnregisterType(&Probe::s_type);
        KxOglNode::UnregisterType(&Shape::s_type);
    }

    // Writes through write, then reads through read, over the scene format.
    template <typename Write, typename Read>
    void RoundTrip(Write write, Read read) {
        // Declared outside the writer's block because the reader uses it after the writer is gone.
        // A failed ASSERT here or in a callback leaves only that function, and the calling test
        // goes on.
        KxUStreamBuffer sink;
        {
            KxUWriteStream writer(&sink);
            graphics_test::BeginWrite(writer, 449, nullptr, &m_tag);
            write(writer);
            ASSERT_EQ(writer.error, 0);
            writer.End();
        }
        KxUReadStream reader(&sink);
        graphics_test::BeginRead(reader, nullptr);
        read(reader);
        reader.End(false);
    }

    // As a member it is constructed before SetUp registers the types and destroyed after TearDown
    // unregisters them.
    graphics_test::EngineScope m_engine;
    KxUString8 m_tag;
};

TEST_F(KxOglNodeTest, RegistersTypesOnceAndKeepsTheirIds) {
    EXPECT_EQ(KxOglNode::GetClassType(), 1);
    EXPECT_STREQ(KxOglNode::GetTypeName(1), "KxOglNode");
    EXPECT_EQ(KxOglNode::GetTypeName(0), nullptr);
    EXPECT_EQ(KxOglNode::GetParentType(0), 0);
    EXPECT_EQ(KxOglNode::GetParentType(-3), 0);
    EXPECT_EQ(KxOglNode::GetParentType(1), 0);
    EXPECT_EQ(KxOglNode::GetParentType(Probe::s_type), 1);
    EXPECT_TRUE(KxOglNode::IsAbstractType(Shape::s_type));
    EXPECT_FALSE(KxOglNode::IsAbstractType(Probe::s_type));
    // A refused type carries stream id -1, so looking up -1 must not find a type.
    EXPECT_EQ(KxOglNode::GetTypeForStreamId(-1), 0);
    EXPECT_EQ(KxOglNode::GetTypeForStreamId(1 << 20), 0);

    const int32_t id = Probe::s_type;
    const int32_t streamId = KxOglNode::GetStreamId(id);
    // The second registration raises the count to 2. The first unregistering below leaves 1 and
    // the type stays; the second reaches 0 and the stream id no longer leads to it.
    KxOglNode::RegisterType(&Probe::s_type, "TestGraphicsProbe", KxOglNode::GetClassType(),
                            KxOglNode::WriteAdapter, KxOglCreateNode<Probe>, KxOglNode::ReadAdapter);
    EXPECT_EQ(Probe::s_type, id);
    EXPECT_EQ(KxOglNode::GetRegistrationCount(id), 2);
    EXPECT_EQ(KxOglNode::GetStreamId(id), streamId);
    KxOglNode::UnregisterType(&Probe::s_type);
    EXPECT_TRUE(KxOglNode::IsRegisteredType(id));
    EXPECT_EQ(KxOglNode::GetTypeForStreamId(streamId), id);
    KxOglNode::UnregisterType(&Probe::s_type);
    EXPECT_FALSE(KxOglNode::IsRegisteredType(id));
    EXPECT_EQ(KxOglNode::GetTypeForStreamId(streamId), 0);
    // Registered again through the same variable: the old id comes back.
    KxOglNode::RegisterType(&Probe::s_type, "TestGraphicsProbe", KxOglNode::GetClassType(),
                            KxOglNode::WriteAdapter, KxOglCreateNode<Probe>, KxOglNode::ReadAdapter);
    EXPECT_EQ(Probe::s_type, id);
    EXPECT_EQ(KxOglNode::GetTypeForStreamId(KxOglNode::GetStreamId(id)), id);
}

TEST_F(KxOglNodeTest, ListsDerivedTypes) {
    KxUIntVector out;
    KxOglNode::ListDerivedTypes(KxOglNormalSet::GetClassType(), false, &out);
    ASSERT_EQ(out.GetLength(), 2);
    EXPECT_EQ(out[0], KxOglNormalSet3f::GetClassType());
    EXPECT_EQ(out[1], KxOglNormalSet3s::GetClassType());
    // ListDerivedTypes appends, so the two earlier entries have to go first.
    out.Resize(0);
    // KxOglNormalSet has no stream id itself, which empties the list although KxOglNormalSet3f
    // below it can be written.
    KxOglNode::ListDerivedTypes(KxOglNormalSet::GetClassType(), true, &out);
    EXPECT_EQ(out.GetLength(), 0);
    KxOglNode::ListDerivedTypes(0, false, &out);
    KxOglNode::ListDerivedTypes(1 << 20, false, &out);
    EXPECT_EQ(out.GetLength(), 0);
    EXPECT_TRUE(KxOglNode::IsTypeDerivedFrom(KxOglColorSet4ub::GetClassType(), KxOglNode::GetClassType()));
    EXPECT_TRUE(
        KxOglNode::IsTypeDerivedFrom(KxOglColorSet4ub::GetClassType(), KxOglColorSet::GetClassType()));
    EXPECT_FALSE(
        KxOglNode::IsTypeDerivedFrom(KxOglColorSet4ub::GetClassType(), KxOglNormalSet::GetClassType()));
}

TEST_F(KxOglNodeTest, CountsMemoryOncePerNode) {
    KxOglCoordSet3f* points = new KxOglCoordSet3f;
    points->points.Resize(KxOglElement::kFloat3, 10);
    EXPECT_EQ(KxOglNode::GetMemoryUsage(points, 0, 0), 152u);
    EXPECT_EQ(KxOglNode::GetMemoryUsage(points, KxOglNormalSet::GetClassType(), 0), 0u);
    EXPECT_EQ(KxOglNode::GetMemoryUsage(points, KxOglCoordSet::GetClassType(), 0), 152u);
    Probe* outer = new Probe;
    Probe* inner = new Probe;
    inner->Hold(points);
    outer->Hold(inner);
    Probe* twice = new Probe;
    twice->Hold(points);
    // A count for the test itself, which keeps inner alive when outer is deleted.
    inner->AddRef();
    KxUDict visited;
    // The walk reaches outer, inner and points: two probes plus 152 bytes. The next call shares
    // the dictionary, finds points already visited and adds only the size of twice.
    EXPECT_EQ(KxOglNode::AddMemoryUsage(outer, &visited, 0, 0), 2 * sizeof(Probe) + 152);
    EXPECT_EQ(KxOglNode::AddMemoryUsage(twice, &visited, 0, 0), sizeof(Probe));
    // The filter leaves out the probes' sizes but not the walk through them, so points is still
    // found two levels down.
    EXPECT_EQ(KxOglNode::GetMemoryUsage(outer, KxOglCoordSet::GetClassType(), 0), 152u);
    // Deleting twice lowers points from 2 to 1. Deleting outer lowers inner from 2 to 1, giving
    // two deletions. The last release deletes inner, which in turn frees points.
    KxOglNode::Release(twice);
    KxOglNode::Release(outer);
    EXPECT_EQ(g_deleted, 2);
    KxOglNode::Release(inner);
    EXPECT_EQ(g_deleted, 3);
}

TEST_F(KxOglNodeTest, ComparesOnlyNodesOfOneType) {
    Probe a;
    Probe b;
    KxOglCoordSet3f c;
    EXPECT_TRUE(KxOglNode::IsEqual(&a, &b));
    b.value = 2;
    EXPECT_FALSE(KxOglNode::IsEqual(&a, &b));
    EXPECT_FALSE(KxOglNode::IsEqual(&a, &c));
}

TEST_F(KxOglNodeTest, ReleasesByCount) {
    Probe* held = new Probe;
    held->AddRef();
    held->AddRef();
    // The count is 2 here, so this call changes nothing; the next Release brings it to 1 and the
    // one after that deletes.
    KxOglNode::ReleaseIfUnreferenced(held);
    KxOglNode::Release(held);
    EXPECT_EQ(g_deleted, 0);
    EXPECT_EQ(held->GetRefCount(), 1);
    KxOglNode::Release(held);
    EXPECT_EQ(g_deleted, 1);
    KxOglNode::ReleaseIfUnreferenced(new Probe);
    EXPECT_EQ(g_deleted, 2);
}

TEST_F(KxOglNodeTest, WritesAndReadsTypedReferences) {
    Probe* probe = new Probe;
    probe->value = 42;
    probe->AddRef();
    Shape abstract;
    RoundTrip(
        [&](KxUWriteStream& w) {
            KxOglNode::WriteTyped(&w, probe);
            // The same node again becomes a reference to the object already written, so the reader
            // must return the same pointer for both.
            KxOglNode::WriteTyped(&w, probe);
            KxOglNode::WriteTyped(&w, nullptr);
        },
        [&](KxUReadStream& r) {
            KxOglNode* first = KxOglNode::ReadTyped(&r, Probe::s_type);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(static_cast<Probe*>(first)->value, 42);
            EXPECT_EQ(KxOglNode::ReadNode(&r), first);
            EXPECT_EQ(KxOglNode::ReadNode(&r), nullptr);
            EXPECT_EQ(r.error, 0);
            // Reading adds no count for the caller, so the node is still at 0 and has to be freed
            // here.
            KxOglNode::ReleaseIfUnreferenced(first);
        });
    KxOglNode::Release(probe);

    KxUStreamBuffer sink;
    KxUWriteStream writer(&sink);
    graphics_test::BeginWrite(writer, 449, nullptr, &m_tag);
    KxOglNode::WriteTyped(&writer, &abstract);
    EXPECT_EQ(writer.error, 19);
    // The refusal comes before the stream records the object, so no object number exists for it.
    EXPECT_EQ(writer.FindObject(static_cast<KxOglNode*>(&abstract)), 0);
    writer.End();
    // Without a legacy form there is no legacy stream type to write under.
    KxUWriteStream legacy(&sink);
    graphics_test::BeginWrite(legacy, 449, nullptr, &m_tag);
    KxOglNode::WriteTypedLegacy(&legacy, &abstract, Probe::s_type);
    EXPECT_EQ(legacy.error, 19);
    legacy.End();
}

TEST_F(KxOglNodeTest, WritesTheLegacyFormUnderItsOwnStreamType) {
    KxOglNode::RegisterLegacyStream(Probe::s_type, "TestGraphicsProbeOld", KxOglCreateNode<Probe>);
    const int32_t legacy = KxOglNode::GetLegacyStreamId(Probe::s_type);
    ASSERT_GT(legacy, 0);
    // Both stream ids lead to the same type, which is why ReadTyped below accepts the legacy form
    // as a Probe.
    EXPECT_EQ(KxOglNode::GetTypeForStreamId(legacy), Probe::s_type);
    Probe probe;
    probe.value = 7;
    RoundTrip([&](KxUWriteStream& w) { KxOglNode::WriteTypedLegacy(&w, &probe, Probe::s_type); },
              [&](KxUReadStream& r) {
                  KxOglNode* node = KxOglNode::ReadTyped(&r, Probe::s_type);
                  ASSERT_NE(node, nullptr);
                  EXPECT_EQ(static_cast<Probe*>(node)->value, 7);
                  KxOglNode::ReleaseIfUnreferenced(node);
              });
}

TEST_F(KxOglNodeTest, ReadingTheWrongKindGives24AndFreesTheNode) {
    KxOglNormalSet3f normals;
    normals.normals.Resize(KxOglElement::kFloat3, 4);
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        graphics_test::BeginWrite(writer, 449, nullptr, &m_tag);
        KxOglNode::WriteTyped(&writer, &normals);
        writer.End();
    }
    // Taken once the writer is gone, while normals and sink stay alive on both sides of the
    // comparison, so a difference can only come from reading.
    const uint64_t before = KxUMemory::GetAllocatedBytes();
    {
        KxUReadStream reader(&sink);
        graphics_test::BeginRead(reader, nullptr);
        EXPECT_EQ(KxOglNode::ReadTyped(&reader, KxOglCoordSet::GetClassType()), nullptr);
        EXPECT_EQ(reader.error, 24);
        reader.End(false);
    }
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), before);
}

TEST_F(KxOglNodeTest, ANodeWhoseReadFailedIsDropped) {
    Probe probe;
    RoundTrip([&](KxUWriteStream& w) { KxOglNode::WriteTyped(&w, &probe); },
              [&](KxUReadStream& r) {
                  // Switched on after writing; only Read looks at it. The single deletion is the
                  // copy made by the reader, as the stack probe is still alive.
                  Probe::s_failRead = true;
                  EXPECT_EQ(KxOglNode::ReadNode(&r), nullptr);
                  EXPECT_EQ(r.error, 16);
                  EXPECT_EQ(g_deleted, 1);
              });
}

// A node of the wrong type that the reference did not define is left to its reader: here the node
// being read itself, whose read then fails once and frees it once.
TEST_F(KxOglNodeTest, ABackReferenceOfTheWrongTypeIsLeftToItsReader) {
    Probe probe;
    probe.child = &probe;  // not counted: written as a back reference to itself
    // Set before RoundTrip because Write needs it to store the reference. On reading, that
    // reference yields the unfinished Probe, which is no Shape: the inner ReadTyped gives 24
    // without freeing it, and the outer ReadNode drops it, so g_deleted is 1 and not 2.
    Probe::s_referenceType = Shape::s_type;
    RoundTrip([&](KxUWriteStream& w) { KxOglNode::WriteTyped(&w, &probe); },
              [&](KxUReadStream& r) {
                  EXPECT_EQ(KxOglNode::ReadNode(&r), nullptr);
                  EXPECT_EQ(r.error, 24);
                  EXPECT_EQ(g_deleted, 1);
              });
    // Otherwise the destructor would release the probe itself while it is being destroyed, and it
    // lives on the stack.
    probe.child = nullptr;
}

TEST_F(KxOglNodeTest, ANodeOfATypeGoneSinceGives24) {
    Probe probe;
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        graphics_test::BeginWrite(writer, 449, nullptr, &m_tag);
        KxOglNode::WriteTyped(&writer, &probe);
        writer.End();
    }
    // Done between writing and reading, so the stored stream type no longer belongs to a
    // registered node type.
    KxOglNode::UnregisterType(&Probe::s_type);
    KxUReadStream reader(&sink);
    graphics_test::BeginRead(reader, nullptr);
    EXPECT_EQ(KxOglNode::ReadNode(&reader), nullptr);
    EXPECT_EQ(reader.error, 24);
    reader.End(false);
    // Restores the registration that TearDown takes back.
    KxOglNode::RegisterType(&Probe::s_type, "TestGraphicsProbe", KxOglNode::GetClassType(),
                            KxOglNode::WriteAdapter, KxOglCreateNode<Probe>, KxOglNode::ReadAdapter);
}

}  // namespace

}  // namespace node_test

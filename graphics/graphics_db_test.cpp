/*
 * Exercises the graphics database over the real scene stream format: starting and stopping its
 * component, attaching it to streams, storing node references, and holding nodes and page files.
 * Each test but one builds an EngineScope, which starts the scene and graphics components and ends
 * them again, so the tests do not lean on one another. The ownership tests keep a reference of
 * their own to each object, so its count can still be read after the database has let go. The
 * index mode tests write into a memory buffer and read the values back in exactly the order they
 * were written.
 */
#include "graphics/graphics_db.h"

#include <gtest/gtest.h>

#include "graphics/geometry/attribute_sets.h"
#include "graphics/geometry/external_geometry.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/node.h"
#include "graphics/geometry/paging_testing.h"
#include "graphics/graphics_testing.h"
#include "runtime/component.h"
#include "scene/stream_context.h"
#include "storage/stream_buffer.h"

namespace graphics_db_test {

namespace {

// A concrete node of the test, registered after the database component started.
class Probe : public KxOglNode {
public:
    // Filled in through its address by RegisterType. A test that registers the probe also
    // unregisters it before its scope ends, since the next one registers it afresh.
    static int32_t s_type;
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode*) const override { return true; }
    size_t GetSize() const override { return sizeof(Probe); }
};
int32_t Probe::s_type = 0;

TEST(KxOglDB, StartsTheNodeRegistryWithTheScenesStreamTypes) {
    // Holds only if whatever ran earlier in this process ended each start with a matching Term.
    EXPECT_EQ(KxOglDB::IsInitialised(), 0);
    {
        graphics_test::EngineScope engine;
        // At least one, not exactly one: other modules may start the same component, and each
        // start may add to the count.
        EXPECT_GE(KxOglDB::IsInitialised(), 1);
        EXPECT_GE(KxOglNode::IsInitialised(), 1);
        EXPECT_NE(KxUComponent::Find("KxOglDB"), nullptr);
        KxOglNode::RegisterType(&Probe::s_type, "TestGraphicsProbe", KxOglNode::GetClassType(),
                                KxOglNode::WriteAdapter, KxOglCreateNode<Probe>, KxOglNode::ReadAdapter);
        // A positive id shows that the register hook was called and that the scene's format
        // accepted the type.
        const int32_t streamId = KxOglNode::GetStreamId(Probe::s_type);
        ASSERT_GT(streamId, 0);
        EXPECT_STREQ(KxOaGetStreamFormat()->GetClass(streamId)->name, "TestGraphicsProbe");
        EXPECT_EQ(KxOglNode::GetTypeForStreamId(streamId), Probe::s_type);
        KxOglNode::UnregisterType(&Probe::s_type);
        // After unregistering, the class may be gone from the end of the list or remain as an
        // entry without a name; both come out as null here. The count is checked first so that
        // GetClass is not asked for an id past the end.
        EXPECT_EQ(KxOaGetStreamFormat()->GetClassCount() > streamId
                      ? KxOaGetStreamFormat()->GetClass(streamId)->name
                      : nullptr,
                  nullptr);
    }
    // Back to zero once the scope has closed, so the starts made by Init were all matched by Term.
    EXPECT_EQ(KxOglDB::IsInitialised(), 0);
    EXPECT_EQ(KxOglNode::IsInitialised(), 0);
    EXPECT_EQ(KxUComponent::Find("KxOglDB"), nullptr);
}

// Starts the node registry alone, so no hooks are set and a type cannot become a stream type.
TEST(KxOglDB, WithoutTheComponentTypesWithCreateFunctionsAreRefused) {
    KxOglNode::Init();
    KxOglNode::RegisterType(&Probe::s_type, "TestGraphicsProbe", KxOglNode::GetClassType(),
                            KxOglNode::WriteAdapter, KxOglCreateNode<Probe>, KxOglNode::ReadAdapter);
    // The type gets no stream id and counts as abstract although a create function was passed. It
    // is still a registered type, which is why it has to be unregistered below.
    EXPECT_EQ(KxOglNode::GetStreamId(Probe::s_type), -1);
    EXPECT_TRUE(KxOglNode::IsAbstractType(Probe::s_type));
    KxOglNode::UnregisterType(&Probe::s_type);
    EXPECT_FALSE(KxOglNode::IsRegisteredType(Probe::s_type));
    KxOglNode::Term();
}

TEST(KxOglDB, AttachesToBothStreamsBesideTheSceneContext) {
    graphics_test::EngineScope engine;
    KxOglDB database;
    EXPECT_EQ(database.paging, 0);
    KxOaStreamContext scene;
    KxUStreamBuffer sink;
    KxUWriteStream writer(&sink);
    KxUReadStream reader(&sink);
    EXPECT_EQ(KxOglDB::Get(writer), nullptr);
    // The two attachments are made in opposite order on the writer and the reader, so if either
    // overwrote the other's user word, one of the checks below would fail.
    KxOaStreamContext::Attach(writer, &scene);
    KxOglDB::Attach(writer, &database);
    KxOglDB::Attach(reader, &database);
    KxOaStreamContext::Attach(reader, &scene);
    EXPECT_EQ(KxOglDB::Get(writer), &database);
    EXPECT_EQ(KxOglDB::Get(reader), &database);
    EXPECT_EQ(KxOaStreamContext::Get(writer), &scene);
    EXPECT_EQ(KxOaStreamContext::Get(reader), &scene);
    // Detaching clears the database's word on this one stream; the scene context beside it must
    // survive.
    KxOglDB::Attach(writer, nullptr);
    EXPECT_EQ(KxOglDB::Get(writer), nullptr);
    EXPECT_EQ(KxOaStreamContext::Get(writer), &scene);
    KxOaStreamContext::Attach(writer, nullptr);
    KxOaStreamContext::Attach(reader, nullptr);
}

}  // namespace

namespace {

// The stream holds, in order, the node in full, its index, the index of null, and the table. The
// reading half takes them in that same order.
TEST(KxOglDB, StoresNodeReferencesByIndexInIndexMode) {
    graphics_test::EngineScope engine;
    KxUString8 tag;
    KxOglDB written;
    EXPECT_EQ(written.indexMode, 0);
    EXPECT_EQ(written.compression.flags, 0u);
    KxOglCoordSet3f* points = new KxOglCoordSet3f;
    points->AddRef();
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        graphics_test::BeginWrite(writer, 449, &written, &tag);
        written.WriteIndexTable(&writer);  // outside index mode: nothing
        written.WriteNodeRef(&writer, points);
        written.indexMode = 1;
        // The table is still empty at this point, so the reference itself enters the node and gets
        // index 0.
        written.WriteNodeRef(&writer, points);
        written.WriteNodeRef(&writer, nullptr);
        written.WriteIndexTable(&writer);
        // WriteIndexTable switches the mode off while it writes and must leave it on again.
        EXPECT_EQ(written.indexMode, 1);
        EXPECT_EQ(writer.error, 0);
        writer.End();
    }
    KxOglDB read;
    KxUReadStream reader(&sink);
    graphics_test::BeginRead(reader, &read);
    KxOglNode* direct = read.ReadNodeRef(&reader);
    ASSERT_NE(direct, nullptr);
    // ReadNodeRef does not count the node for its caller, so the test takes its own reference to
    // keep it past the end of the stream.
    direct->AddRef();
    read.indexMode = 1;
    // Read as plain integers, because the table that would resolve them comes later in the stream.
    EXPECT_EQ(reader.ReadInt32(), 0);
    EXPECT_EQ(reader.ReadInt32(), -1);
    read.sharedNodes.Read(&reader);
    EXPECT_EQ(reader.error, 0);
    reader.End(false);
    ASSERT_EQ(read.sharedNodes.GetCount(), 1);
    // The table wrote the node in full once more: a USE of the node written directly.
    EXPECT_EQ(read.sharedNodes.Get(0), direct);
    KxOglNode::Release(direct);
    KxOglNode::Release(points);
}

TEST(KxOglDB, DictionariesHoldTheirNodesUntilCleared) {
    graphics_test::EngineScope engine;
    KxOglNode::RegisterType(&Probe::s_type, "TestGraphicsProbe", KxOglNode::GetClassType(),
                            KxOglNode::WriteAdapter, KxOglCreateNode<Probe>, KxOglNode::ReadAdapter);
    Probe* source = new Probe;
    Probe* converted = new Probe;
    Probe* replacement = new Probe;
    Probe* named = new Probe;
    // With one reference held here for each probe, a count of 1 below means that the database
    // holds nothing and 2 that it holds one reference.
    source->AddRef();
    converted->AddRef();
    replacement->AddRef();
    named->AddRef();
    {
        KxOglDB database;
        EXPECT_EQ(database.FindSharedNode(source), nullptr);
        EXPECT_EQ(database.FindNamedNode(u"a"), nullptr);
        database.AddSharedNode(source, converted);
        EXPECT_EQ(database.FindSharedNode(source), converted);
        EXPECT_EQ(source->GetRefCount(), 2);
        EXPECT_EQ(converted->GetRefCount(), 2);
        // A known key keeps its one reference and lets its old value go.
        database.AddSharedNode(source, replacement);
        EXPECT_EQ(source->GetRefCount(), 2);
        EXPECT_EQ(converted->GetRefCount(), 1);
        EXPECT_EQ(replacement->GetRefCount(), 2);

        database.AddNamedNode(u"Asset library identifier: a", named);
        EXPECT_EQ(named->GetRefCount(), 2);
        EXPECT_EQ(database.FindNamedNode(u"Asset library identifier: a"), named);
        // Names match by exact case: only the first letter differs from the stored one.
        EXPECT_EQ(database.FindNamedNode(u"asset library identifier: a"), nullptr);
        database.Clear();
        EXPECT_EQ(database.FindSharedNode(source), nullptr);
        EXPECT_EQ(database.FindNamedNode(u"Asset library identifier: a"), nullptr);
        EXPECT_EQ(source->GetRefCount(), 1);
        EXPECT_EQ(replacement->GetRefCount(), 1);
        EXPECT_EQ(named->GetRefCount(), 1);
        // A node that is its own key is counted as key and as value, which with the test's
        // reference makes 3. Clear has to give both back.
        database.AddSharedNode(source, source);
        database.AddNamedNode(u"n", named);
        EXPECT_EQ(source->GetRefCount(), 3);
    }
    // The destructor released them.
    EXPECT_EQ(source->GetRefCount(), 1);
    EXPECT_EQ(named->GetRefCount(), 1);
    KxOglNode::Release(source);
    KxOglNode::Release(converted);
    KxOglNode::Release(replacement);
    KxOglNode::Release(named);
    // The probes are released first and their type is taken away afterwards.
    KxOglNode::UnregisterType(&Probe::s_type);
}

// A component can be found by name only while it is started, so this shows that Init reached these
// modules.
TEST(KxOglDB, BringsUpTheAppearanceAndAssetTypes) {
    graphics_test::EngineScope engine;
    for (const char* name : {"KxOglContext", "KxOglJsonLustreAsset"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(KxUComponent::Find(name), nullptr);
    }
}

TEST(KxOglDB, StartsTheGeometryModulesAndStopsThemInReverse) {
    {
        graphics_test::EngineScope engine;
        // KxOglGeometry and KxOglCoordSet have no call of their own in KxOglDB::Init; they must be
        // started by the families that build on them.
        for (const char* name : {"KxOglExternalGeometry", "KxOglGeometry", "KxOglCoordSet", "KxOglArray"}) {
            SCOPED_TRACE(name);
            EXPECT_NE(KxUComponent::Find(name), nullptr);
        }
        // Being started is not enough for storage: these types must also have come through the
        // register hook and received a stream id.
        EXPECT_GT(KxOglNode::GetStreamId(KxOglExternalGeometry::GetClassType()), 0);
        EXPECT_GT(KxOglNode::GetStreamId(KxOglGeomRef::GetClassType()), 0);
        EXPECT_GT(KxOglNode::GetStreamId(KxOglCacheVertexData::GetClassType()), 0);
    }
    EXPECT_EQ(KxUComponent::Find("KxOglExternalGeometry"), nullptr);
    EXPECT_EQ(KxUComponent::Find("KxOglGeometry"), nullptr);
}

TEST(KxOglDB, HoldsItsPageFileUntilReplacedOrDestroyed) {
    graphics_test::EngineScope engine;
    auto* first = new graphics_test::RecordingPageFile;
    auto* second = new graphics_test::RecordingPageFile;
    first->AddReference();
    second->AddReference();
    {
        KxOglDB database;
        EXPECT_EQ(database.GetPageFile(), nullptr);
        database.SetPageFile(first);
        // Setting the file already held must not count it again: 2 is the test's reference plus
        // one from the database.
        database.SetPageFile(first);
        EXPECT_EQ(first->GetReferenceCount(), 2);
        // The swap gives back the reference to the first file and takes one on the second.
        database.SetPageFile(second);
        EXPECT_EQ(first->GetReferenceCount(), 1);
        EXPECT_EQ(database.GetPageFile(), second);
        EXPECT_EQ(second->GetReferenceCount(), 2);
    }
    // The destructor let go of the file still set.
    EXPECT_EQ(second->GetReferenceCount(), 1);
    first->Release();
    second->Release();
}

TEST(KxOglDB, IndexModeReferencesComeBackAsTheTablesNodes) {
    graphics_test::EngineScope engine;
    KxUString8 tag;
    KxOglDB written;
    written.indexMode = 1;
    auto* a = new KxOglCoordSet3f;
    auto* b = new KxOglCoordSet3f;
    a->AddRef();
    b->AddRef();
    // Two points set b apart from the otherwise identical a, so the reading half can tell which
    // node an index led to.
    b->points.Resize(KxOglElement::kFloat3, 2);
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        graphics_test::BeginWrite(writer, 449, &written, &tag);
        // b is seen first and gets 0, a gets 1, and the second b repeats 0.
        written.WriteNodeRef(&writer, b);
        written.WriteNodeRef(&writer, a);
        written.WriteNodeRef(&writer, b);
        writer.WriteInt32Value(5);  // an index outside the table
        written.WriteIndexTable(&writer);
        EXPECT_EQ(writer.error, 0);
        writer.End();
    }
    KxOglDB read;
    KxUReadStream reader(&sink);
    graphics_test::BeginRead(reader, &read);
    // Values in a braced list are evaluated from left to right, so the four reads follow the
    // stream order.
    const int32_t refs[4] = {reader.ReadInt32(), reader.ReadInt32(), reader.ReadInt32(), reader.ReadInt32()};
    EXPECT_EQ(refs[0], 0);
    EXPECT_EQ(refs[1], 1);
    EXPECT_EQ(refs[2], 0);
    read.sharedNodes.Read(&reader);
    EXPECT_EQ(reader.error, 0);
    reader.End(false);
    ASSERT_EQ(read.sharedNodes.GetCount(), 2);

    // Read back through the database in index mode, the indexes name the table's nodes.
    KxUStreamBuffer indexes;
    {
        KxUWriteStream writer(&indexes);
        // This second stream carries only integers, so it needs no database on the writing side.
        graphics_test::BeginWrite(writer, 449, nullptr, &tag);
        for (int32_t r : refs) writer.WriteInt32Value(r);
        // The index that a null node is written as.
        writer.WriteInt32Value(-1);
        writer.End();
    }
    // Switched on only now that the table is filled; ReadNodeRef looks the indexes up in it.
    read.indexMode = 1;
    KxUReadStream again(&indexes);
    graphics_test::BeginRead(again, &read);
    KxOglNode* first = read.ReadNodeRef(&again);
    EXPECT_EQ(first, read.sharedNodes.Get(0));
    EXPECT_EQ(static_cast<KxOglCoordSet3f*>(first)->points.GetCount(KxOglElement::kFloat3), 2);
    EXPECT_EQ(read.ReadNodeRef(&again), read.sharedNodes.Get(1));
    EXPECT_EQ(read.ReadNodeRef(&again), first);
    // The two last values, 5 and -1, name no entry in a table of two, and both read as null.
    EXPECT_EQ(read.ReadNodeRef(&again), nullptr);
    EXPECT_EQ(read.ReadNodeRef(&again), nullptr);
    again.End(false);
    KxOglNode::Release(a);
    KxOglNode::Release(b);
}

}  // namespace

}  // namespace graphics_db_test

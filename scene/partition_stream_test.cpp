#include "scene/partition_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scene/archive.h"
#include "scene/core_shape_testing.h"
#include "scene/graph_testing.h"
#include "scene/guid_attribute.h"
#include "scene/guid_store.h"
#include "scene/light.h"
#include "scene/name_attribute.h"
#include "scene/object_io.h"
#include "scene/partition_props.h"
#include "scene/partition_split_testing.h"
#include "scene/partition_testing.h"
#include "scene/property_attribute.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/chunk_file.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "testing/temp_dir.h"

namespace partition_stream_test {

using scene_test::GraphPassTest;
using scene_test::PreOrder;

// What a partition shows of itself after a read: its tree in pre-order with each link's node
// described, and every geometry occurrence's shapes.
struct Occurrence {
    int32_t type;
    std::u16string name;
    std::string guid;
    int32_t children;
    std::vector<uint32_t> shapeFlags;
    bool operator==(const Occurrence&) const = default;
};

std::string GuidText(const KxUGuid* guid) {
    return guid ? std::string(reinterpret_cast<const char*>(guid), sizeof(KxUGuid)) : std::string();
}

std::vector<Occurrence> Describe(KxOaPartition* partition) {
    std::vector<Occurrence> out;
    for (KxOaInstanceLink* link : PreOrder(partition->GetFirstLink())) {
        KxOaNode* node = link->node;
        Occurrence o{node->GetType(),
                     node->UserName().GetData() ? node->UserName().GetData() : u"",
                     GuidText(node->GetGuid()),
                     0,
                     {}};
        for (KxOaInstanceLink* child = link->firstChild; child; child = child->nextSibling) ++o.children;
        if (const KxOaGeometryLink* geometry = KxOaLinkAsGeometry(link))
            for (int32_t i = 0; i < geometry->shapes.GetLength(); ++i)
                o.shapeFlags.push_back(geometry->shapes.GetAt(i)->flags & 0xFFu);
        out.push_back(o);
    }
    return out;
}

// Every shape's level transforms, occurrence after occurrence.
std::vector<KxLTransform3f> LevelTransforms(KxOaPartition* partition) {
    std::vector<KxLTransform3f> out;
    for (KxOaLeafIterator leaves(partition->GetFirstLink()); leaves.current; leaves.Next())
        if (const KxOaGeometryLink* geometry = KxOaLinkAsGeometry(leaves.current))
            for (int32_t i = 0; i < geometry->shapes.GetLength(); ++i)
                for (int32_t level = 0; level <= 5; ++level) {
                    KxLTransform3f t;
                    geometry->shapes.GetAt(i)->GetLevelTransform(0, level, &t);
                    out.push_back(t);
                }
    return out;
}

// Every node's attributes at its first occurrence, in pre-order: type, user name and the text or
// property list it carries. Absent ones are paged in on the way.
std::vector<std::u16string> AttributesOf(KxOaPartition* partition) {
    std::vector<std::u16string> out;
    for (KxOaInstanceLink* link : PreOrder(partition->GetFirstLink())) {
        KxOaNode* node = link->node;
        if (node->GetFirstLink() != link) continue;
        for (int32_t i = 0; i < node->GetAttributeCount(); ++i) {
            KxOaAttribute* attribute = node->GetAttribute(i);
            std::u16string& text =
                out.emplace_back(std::u16string(1, char16_t(u'A' + attribute->GetType())) + u":");
            if (attribute->UserName().GetData()) text += attribute->UserName().GetData();
            if (KxOaTypeIsKindOf(attribute->GetType(), KxOaTextAttribute::GetClassType())) {
                const char16_t* value = static_cast<KxOaTextAttribute*>(attribute)->GetText();
                text += u"=" + std::u16string(value ? value : u"");
            } else if (KxOaTypeIsKindOf(attribute->GetType(), KxOaPropertyAttribute::GetClassType())) {
                KxUString list;
                static_cast<KxOaPropertyAttribute*>(attribute)->Properties().ToText(&list);
                text += u"=" + std::u16string(list.GetData() ? list.GetData() : u"");
            }
        }
    }
    return out;
}

bool CountPasses(int32_t count, void* data) {
    if (count == 0) ++*static_cast<int32_t*>(data);
    return true;
}

class PartitionStreamTest : public GraphPassTest {
protected:
    // The shared model with names, GUIDs, a light and the partition's own fields, built.
    void MakeFixture(uint32_t kind) {
        MakeModel();
        float at = 0;
        for (KxOglGeomRef* reference : {p1, p2, p3})
            reference->SetGeometry(scene_test::MakeTriangleStrip(at++, 0, 0));
        A1->SetUserName(u"first");
        S->SetUserName(u"shared");
        G->SetUserName(u"geometry");
        auto* label = static_cast<KxOaExNameAttribute*>(KxOaExNameAttribute::Create());
        label->SetUserName(u"Second bay");
        A2->AddAttribute(label);
        auto* data = new KxOaExPropertyAttribute(u"Pump data");
        data->Properties().AddWString(KxUName::Create(u"Tag", "KxTestTag", nullptr), u"P-101");
        data->Properties().AddInt32(KxUName::Create(u"Stages", "KxTestStages", nullptr), 3);
        G->AddAttribute(data);
        G->AddAttribute(new KxOaExTextAttribute(u"Note", u"checked"));
        const uint8_t tail[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        for (KxOaNode* node : {static_cast<KxOaNode*>(A1), static_cast<KxOaNode*>(G)}) {
            auto* attribute = static_cast<KxOaGuidAttribute*>(KxOaGuidAttribute::Create());
            KxUGuid guid;
            guid.FromFields(node == G ? 7u : 9u, 1, 2, tail);
            attribute->SetGuid(guid);
            node->AddAttribute(attribute);
        }
        P->AddLight(static_cast<KxOaLight*>(KxOaDistantLight::Create()));
        const double settings[3] = {0.25, 0.5, 0.75};
        P->SetLightSettings(settings);
        P->SetLinearUnit(3);
        P->upDirection = {0, 0, 1};
        P->frontDirection = {0, 1, 0};
        P->referenceDirection = {1, 0, 0};
        P->SetSorted("de_DE");
        P->SetFilename(u"plant.kx");
        const double extent[4] = {-1, -2, 3, 4};
        P->SetPlanExtent(extent);
        P->SetKind(kind, nullptr);
        ASSERT_EQ(P->BuildHierarchy(0, nullptr, nullptr), 1);
    }

    static void Write(KxUStreamBuffer* sink, KxOaPartition* partition, int32_t version) {
        KxOaArchive archive(sink, nullptr, nullptr);
        ASSERT_TRUE(archive.SetWriteVersion(version));
        EXPECT_TRUE(archive.WritePartition(partition));
        EXPECT_EQ(archive.GetWriteStream().error, 0);
    }
    KxOaPartition* Read(KxUStreamBuffer* sink, int32_t* error = nullptr) {
        KxOaArchive archive(sink, nullptr, nullptr);
        KxOaSceneBase* read = archive.ReadPartition();
        if (error) *error = archive.GetReadStream().error;
        return read ? Hold(static_cast<KxOaPartition*>(read)) : nullptr;
    }
    // Through bare streams without a header, for versions no archive tag names.
    KxOaPartition* RoundTripHeaderless(KxOaPartition* partition, int32_t version, int32_t* error) {
        KxOaStreamContext writeContext;
        KxOaStreamContext readContext;
        KxUStreamBuffer sink;
        {
            KxUWriteStream writer(&sink);
            writer.SetSchema(KxOaGetStreamFormat());
            writer.schemaVersion = version;
            KxOaStreamContext::Attach(writer, &writeContext);
            KxOaStreamContext::SetPartition(&writeContext, partition);
            EXPECT_TRUE(writer.Begin(false, false));
            EXPECT_TRUE(KxOaWriteObject(&writer, partition));
            EXPECT_TRUE(writer.End());
        }
        KxUReadStream reader(&sink);
        reader.knownSchemas.PushBack(KxOaGetStreamFormat());
        KxOaStreamContext::Attach(reader, &readContext);
        reader.SetSchema(KxOaGetStreamFormat());
        reader.schemaVersion = version;
        EXPECT_TRUE(reader.Begin(false, false));
        KxOaBase* read = KxOaReadObjectOfKind(&reader, KxOaPartition::GetClassType());
        if (read) Hold(read);
        *error = reader.error;
        reader.End(true);
        return static_cast<KxOaPartition*>(read);
    }

    void ExpectRoundTrip(uint32_t kind) {
        MakeFixture(kind);
        const std::vector<Occurrence> written = Describe(P);
        const std::vector<KxLTransform3f> placed = LevelTransforms(P);
        const std::vector<std::u16string> attributes = AttributesOf(P);
        ASSERT_EQ(placed.size(), 6u * 6u);
        KxUStreamBuffer sink;
        Write(&sink, P, kKxOaStreamVersion);
        int32_t error = -1;
        KxOaPartition* read = Read(&sink, &error);
        ASSERT_NE(read, nullptr) << error;
        EXPECT_EQ(read->GetKind(), kind);
        EXPECT_EQ(AttributesOf(read), attributes);
        ExpectSameAsFixture(read, written, placed, kKxOaStreamVersion);
    }

    // What a partition written at version keeps of the fixture: graph, names, GUIDs (stored from
    // 215), shapes on the same occurrences with the same level transforms, the hierarchy attached
    // and the record fields (all of them stored from 230).
    static void ExpectSameAsFixture(KxOaPartition* read, const std::vector<Occurrence>& written,
                                    const std::vector<KxLTransform3f>& placed, int32_t version) {
        EXPECT_EQ(Describe(read), written);
        const std::vector<KxLTransform3f> back = LevelTransforms(read);
        ASSERT_EQ(back.size(), placed.size());
        for (size_t i = 0; i < back.size(); ++i)
            EXPECT_LT(scene_test::TransformDistance(back[i], placed[i]), 1e-12) << i;
        ASSERT_NE(read->GetHierarchy(), nullptr);
        EXPECT_TRUE(read->Fragments().IsEmpty());
        if (version >= 215) {
            ASSERT_NE(read->GetGuidStore(), nullptr);
            EXPECT_EQ(read->GetGuidStore()->GetCount(), 2u);
        }
        int32_t passes = 0;
        EXPECT_EQ(read->BuildHierarchy(1, CountPasses, &passes), 1);
        EXPECT_EQ(passes, 0);
        // The shared group is one node under both occurrences.
        const std::vector<KxOaInstanceLink*> links = PreOrder(read->GetFirstLink());
        ASSERT_GE(links.size(), 5u);
        ASSERT_EQ(links.size(), 7u);
        EXPECT_EQ(links[2]->node, links[5]->node);
        EXPECT_NE(links[1]->node, links[4]->node);
        // The partition's own fields.
        ASSERT_EQ(read->Lights().GetLength(), 1);
        EXPECT_EQ(read->GetLightSettings()[1], 0.5);
        EXPECT_EQ(read->GetLinearUnit(), 3u);
        EXPECT_EQ(read->GetCreatorVersion(), KxOaPartition::kCreatorVersion);
        if (version < 230) return;
        EXPECT_EQ(read->upDirection.z, 1.0);
        EXPECT_EQ(read->frontDirection.y, 1.0);
        EXPECT_EQ(read->referenceDirection.x, 1.0);
        EXPECT_EQ(read->GetSortFlag(), 1u);
        EXPECT_STREQ(read->GetSortLocale().GetData(), "de_DE");
        EXPECT_EQ(KxUWcsCompare(read->GetSourceFilename().GetData(), u"plant.kx"), 0);
        double extent[4];
        read->GetPlanExtent(extent);
        EXPECT_EQ(extent[0], -1.0);
        EXPECT_EQ(extent[3], 4.0);
    }
};

TEST_F(PartitionStreamTest, ArchiveCarriesADynamicPartitionWhole) {
    ExpectRoundTrip(2);
}

TEST_F(PartitionStreamTest, ArchiveCarriesAStaticPartitionWhole) {
    ExpectRoundTrip(1);
}

// Older forms carry the same shapes on the same occurrences; the kind is 1 below 77 and the
// GUIDs, which the nodes name by store index from 215, are lost below it as those readers know.
TEST_F(PartitionStreamTest, OlderVersionsCarryTheSameShapesOnTheSameOccurrences) {
    for (int32_t version : {421, 230, 215, 109, 88, 77, 76, 53, 45, 37, 36, 32, 31, 30, 29, 28}) {
        SCOPED_TRACE(version);
        MakeFixture(2);
        std::vector<Occurrence> written = Describe(P);
        const std::vector<KxLTransform3f> placed = LevelTransforms(P);
        KxUStreamBuffer sink;
        Write(&sink, P, version);
        int32_t error = -1;
        KxOaPartition* read = Read(&sink, &error);
        ASSERT_NE(read, nullptr) << error;
        EXPECT_EQ(read->GetKind(), version < 77 ? 1u : 2u);
        std::vector<Occurrence> back = Describe(read);
        if (version < 215)
            for (Occurrence& o : written) o.guid.clear();
        EXPECT_EQ(back, written);
        const std::vector<KxLTransform3f> levels = LevelTransforms(read);
        ASSERT_EQ(levels.size(), placed.size());
        for (size_t i = 0; i < levels.size(); ++i)
            EXPECT_LT(scene_test::TransformDistance(levels[i], placed[i]), 1e-12) << i;
        EXPECT_NE(read->GetHierarchy(), nullptr);
        EXPECT_EQ(read->GetCreatorVersion(), KxOaPartition::kCreatorVersion);
    }
}

TEST_F(PartitionStreamTest, PlanExtentIsStoredFrom230) {
    for (int32_t version : {229, 230}) {
        SCOPED_TRACE(version);
        MakeFixture(2);
        KxUStreamBuffer sink;
        Write(&sink, P, version);
        KxOaPartition* read = Read(&sink);
        ASSERT_NE(read, nullptr);
        double extent[4];
        read->GetPlanExtent(extent);
        // Without a stored extent it comes from the model's box.
        EXPECT_EQ(extent[0] == -1.0 && extent[3] == 4.0, version >= 230);
    }
}

// A 2D sheet keeps its plot mode, its hierarchy being that of its plot shapes.
TEST_F(PartitionStreamTest, APlotModeTravelsWithThePartition) {
    MakeFixture(2);
    KxOaPartition::ApplyPlotMode(P, 1);
    ASSERT_EQ(P->BuildHierarchy(0, nullptr, nullptr), 1);
    KxUStreamBuffer sink;
    Write(&sink, P, kKxOaStreamVersion);
    int32_t error = -1;
    KxOaPartition* read = Read(&sink, &error);
    EXPECT_EQ(error, 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetPlotMode(), 1u);
}

// A partition without an instance tree says so from 30; a reader of 29 builds one regardless.
TEST_F(PartitionStreamTest, TreeWordFrom30DecidesWhetherTheReaderBuildsTheTree) {
    struct Case {
        int32_t version;
        bool tree;
    };
    for (const Case& c : {Case{449, false}, Case{30, false}, Case{29, true}}) {
        SCOPED_TRACE(c.version);
        KxOaPartition* partition = Hold(new KxOaPartition(2));
        partition->AddChild(new KxOaExGroup);
        KxUStreamBuffer sink;
        Write(&sink, partition, c.version);
        KxOaPartition* read = Read(&sink);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetChildCount(), 1);
        EXPECT_EQ(read->GetFirstLink() != nullptr, c.tree);
        // No shapes were stored: the fragments are not complete and there is no hierarchy.
        EXPECT_FALSE(read->AreFragmentsComplete());
        EXPECT_EQ(read->GetHierarchy(), nullptr);
    }
}

TEST_F(PartitionStreamTest, NestedPartitionTravelsInGroupForm) {
    MakeFixture(2);
    auto* inner = new KxOaPartition(1);
    inner->AddChild(new KxOaExGroup);
    inner->SetLinearUnit(5);
    P->AddChild(inner);
    KxUStreamBuffer sink;
    Write(&sink, P, kKxOaStreamVersion);
    int32_t error = -1;
    KxOaPartition* read = Read(&sink, &error);
    ASSERT_NE(read, nullptr) << error;
    ASSERT_EQ(read->GetChildCount(), 3);
    KxOaNode* child = read->GetChild(2);
    ASSERT_TRUE(child->IsPartition());
    auto* nested = static_cast<KxOaPartition*>(child);
    EXPECT_EQ(nested->GetChildCount(), 1);
    EXPECT_EQ(nested->GetKind(), 1u);
    EXPECT_EQ(nested->GetLinearUnit(), 5u);
}

// Every cut of a stored partition ends in an error or in a partition, with nothing kept from the
// failed reads (the memory count of the fixture sees every leak).
TEST_F(PartitionStreamTest, CutStreamsFailCleanly) {
    MakeFixture(2);
    KxUStreamBuffer whole;
    {
        KxOaArchive archive(&whole, nullptr, nullptr);
        archive.SetCompressed(false);
        ASSERT_TRUE(archive.WritePartition(P));
    }
    const int32_t length = int32_t(whole.GetLength());
    int32_t failed = 0;
    for (int32_t cut = 0; cut < length; cut += 7) {
        KxUStreamBuffer sink;
        sink.SetBuffer(whole.GetData(), size_t(cut), 1);
        int32_t error = 0;
        if (!Read(&sink, &error)) ++failed;
    }
    EXPECT_GT(failed, length / 7 - 2);
}

// The oldest streams: the names travel in the record up to 21, the creator fields from 3; a
// version-2 stream reads with creator version 2, no creator text, and its component data name
// attributes become text attributes.
TEST_F(PartitionStreamTest, OldestStreamsKeepNamesAndUpgradeComponentData) {
    for (int32_t version : {21, 3, 2}) {
        SCOPED_TRACE(version);
        KxOaPartition* partition = Hold(new KxOaPartition(1));
        partition->SetUserName(u"Plant");
        partition->SetCreatorText("writer");
        auto* group = new KxOaExGroup;
        auto* data = static_cast<KxOaExNameAttribute*>(KxOaExNameAttribute::Create());
        data->SetUserName(u"Pump 7");
        KxUName* kind = KxUName::Create(u"KxOpPDSAttribute", "pds", nullptr);
        data->SetClassUserName(kind);
        group->AddAttribute(data);
        partition->AddChild(group);
        int32_t error = -1;
        KxOaPartition* read = RoundTripHeaderless(partition, version, &error);
        ASSERT_NE(read, nullptr) << error;
        EXPECT_EQ(KxUWcsCompare(read->UserName().GetData(), u"Plant"), 0);
        EXPECT_STREQ(read->GetTypeName(), "KxOaPartition");
        EXPECT_EQ(read->GetCreatorVersion(), version < 3 ? 2u : KxOaPartition::kCreatorVersion);
        EXPECT_STREQ(read->GetCreatorText().GetData() ? read->GetCreatorText().GetData() : "",
                     version < 3 ? "" : "writer");
        ASSERT_EQ(read->GetChildCount(), 1);
        KxOaNode* child = read->GetChild(0);
        ASSERT_EQ(child->GetAttributeCount(), 1);
        KxOaAttribute* attribute = child->GetAttribute(0);
        if (version < 3) {
            ASSERT_EQ(attribute->GetType(), KxOaExTextAttribute::GetClassType());
            EXPECT_EQ(KxUWcsCompare(static_cast<KxOaTextAttribute*>(attribute)->GetText(), u"Pump 7"), 0);
            ASSERT_NE(attribute->GetClassName(), nullptr);
            EXPECT_STREQ(attribute->GetClassName()->GetInternalName(), "KxOpDgnPDSAttrib");
            EXPECT_EQ(KxUWcsCompare(attribute->GetClassName()->GetUserName(), u"Component Data"), 0);
        } else {
            EXPECT_EQ(attribute->GetType(), KxOaExNameAttribute::GetClassType());
        }
    }
}

// A kind beyond the three the viewer knows ends the record: the fields after it keep their reset
// values, and the read fails.
TEST_F(PartitionStreamTest, AKindAbove2Gives16) {
    for (uint32_t kind : {2u, 3u}) {
        SCOPED_TRACE(kind);
        KxOaPartition* partition = Hold(new KxOaPartition(kind));
        partition->AddChild(new KxOaExGroup);
        partition->SetLinearUnit(4);
        int32_t error = -1;
        KxOaPartition* read = RoundTripHeaderless(partition, kKxOaStreamVersion, &error);
        EXPECT_EQ(error, kind > 2 ? 16 : 0);
        if (kind <= 2) {
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->GetLinearUnit(), 4u);
        }
    }
}

// Shared groups multiply occurrences: a few dozen groups, each holding the next twice, would give
// an instance tree of billions of links. Such a graph fails the read with 16 before any is made.
TEST_F(PartitionStreamTest, AGraphWhoseTreeWouldExplodeGives16) {
    struct Case {
        int32_t doublings;
        int32_t version;
        int32_t error;
    };
    for (const Case& c : {Case{10, 28, 0}, Case{40, 28, 16}, Case{40, 29, 16}}) {
        SCOPED_TRACE(testing::Message() << c.doublings << " doublings at " << c.version);
        KxOaPartition* partition = Hold(new KxOaPartition(1));
        KxOaNode* below = new KxOaExGeometry;
        for (int32_t i = 0; i < c.doublings; ++i) {
            auto* group = new KxOaExGroup;
            group->AddChild(below);
            group->AddChild(below);
            below = group;
        }
        partition->AddChild(below);
        int32_t error = -1;
        KxOaPartition* read = RoundTripHeaderless(partition, c.version, &error);
        EXPECT_EQ(error, c.error);
        if (c.error == 0) {
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(PreOrder(read->GetFirstLink()).size(), size_t(2) << c.doublings);
        }
    }
}

// A group that holds itself (a stream may say so) would give an endless tree.
TEST_F(PartitionStreamTest, AGraphWithACycleGives16) {
    KxOaPartition* partition = Hold(new KxOaPartition(1));
    auto* group = new KxOaExGroup;
    group->AddChild(new KxOaExGeometry);
    partition->AddChild(group);
    group->AddChild(group);
    int32_t error = -1;
    RoundTripHeaderless(partition, 29, &error);
    group->RemoveChild(1);
    EXPECT_EQ(error, 16);
}

// The native file set's form: the partition, its props chunk, the logical hierarchy, the
// fragments, the spatial hierarchy and the GUID store, each a chunk, read back in file order.
class PartitionSplitTest : public PartitionStreamTest {
protected:
    void SetUp() override {
        PartitionStreamTest::SetUp();
        KxUChunkStream::Init();
        m_allocated = KxUMemory::GetAllocatedBytes();
    }
    void TearDown() override {
        KxUChunkStream::Term();
        PartitionStreamTest::TearDown();
    }
    bool WriteSplit(KxOaPartition* partition, int32_t version, bool props,
                    std::vector<int32_t>* counts = nullptr) {
        FILE* file = fopen(Path().c_str(), "w+b");
        if (!file) return false;
        scene_test::SplitPartitionWriter writer(version);
        const bool written = writer.Write(file, partition, props);
        if (counts) *counts = writer.counts;
        fclose(file);
        return written;
    }
    std::string Path() const { return m_dir.File("model.split"); }

    const KxTestTempDir m_dir;
};

TEST_F(PartitionSplitTest, SplitChunksCarryThePartitionInTheirOrder) {
    struct Case {
        int32_t version;
        bool paged;  // the props chunk's counts travel from 43
        bool guids;  // the GUID store has a chunk above 214
    };
    for (const Case& c : {Case{kKxOaStreamVersion, true, true}, Case{215, true, true}, Case{214, true, false},
                          Case{43, true, false}, Case{42, false, false}, Case{36, false, false},
                          Case{31, false, false}, Case{28, false, false}}) {
        SCOPED_TRACE(c.version);
        MakeFixture(2);
        std::vector<Occurrence> written = Describe(P);
        if (!c.guids)
            for (Occurrence& o : written) o.guid.clear();
        const std::vector<KxLTransform3f> placed = LevelTransforms(P);
        const std::vector<std::u16string> attributes = AttributesOf(P);
        std::vector<int32_t> counts;
        ASSERT_TRUE(WriteSplit(P, c.version, true, &counts));
        EXPECT_EQ(counts, std::vector<int32_t>{3});  // the name, property and text attributes

        FILE* file = fopen(Path().c_str(), "rb");
        ASSERT_NE(file, nullptr);
        {
            KxUChunkFileHandle handle(file);
            scene_test::SplitPartitionReader reader(&handle);
            KxOaPartition* read = reader.ReadPartition();
            ASSERT_NE(read, nullptr) << reader.error;
            std::vector<std::string> order = {"Partition", "KxOaPartitionProps", "LogicalHierarchy",
                                              "Fragments", "SpatialHierarchy"};
            if (c.guids) order.push_back("GuidStore");
            EXPECT_EQ(reader.order, order);
            EXPECT_EQ(read->GetKind(), c.version < 77 ? 1u : 2u);
            ExpectSameAsFixture(read, written, placed, c.version);
            // The props chunk holds the pageable attributes from 43; they come back on first use.
            EXPECT_EQ(read->GetPagingRecord(), c.paged ? reader.props : nullptr);
            EXPECT_EQ(read->IsFullyLoaded(), !c.paged);
            EXPECT_EQ(AttributesOf(read), attributes);
            EXPECT_TRUE(read->IsFullyLoaded());
            if (c.paged) {
                EXPECT_EQ(read->PageOutProps(), 1);
                EXPECT_FALSE(read->IsFullyLoaded());
                EXPECT_EQ(AttributesOf(read), attributes);
            }
        }
        fclose(file);
    }
}

// Counts for more sub-chunks than the props chunk lists (here: its index not read, so it lists
// none) fail the logical hierarchy with 16 and attach no paging record.
TEST_F(PartitionSplitTest, CountsBeyondThePropsChunkFailTheLogicalHierarchy) {
    MakeFixture(2);
    ASSERT_TRUE(WriteSplit(P, kKxOaStreamVersion, true));
    FILE* file = fopen(Path().c_str(), "rb");
    ASSERT_NE(file, nullptr);
    {
        KxUChunkFileHandle handle(file);
        scene_test::SplitPartitionReader reader(&handle);
        ASSERT_TRUE(reader.Open());
        ASSERT_TRUE(reader.GetChunk(reader.FindChunk("Partition"))->Read(nullptr, 0.0, 1.0));
        ASSERT_NE(reader.partition, nullptr);
        reader.props = static_cast<KxOaPartitionPropsReadChunkImpl*>(
            reader.GetChunk(reader.FindChunk(scene_test::kSplitPropsChunk)));
        reader.GetChunk(reader.FindChunk("LogicalHierarchy"))->Read(nullptr, 0.0, 1.0);
        EXPECT_EQ(reader.error, 16);
        EXPECT_EQ(reader.partition->GetPagingRecord(), nullptr);
        EXPECT_EQ(reader.partition->GetChildCount(), 0);
    }
    fclose(file);
}

}  // namespace partition_stream_test

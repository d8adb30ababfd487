#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "formats/native/zav_stream_testing.h"
#include "formats/native/zor_chunks.h"
#include "formats/native/zor_read_stream.h"
#include "formats/native/zor_testing.h"
#include "formats/native/zor_write_stream.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/scene_zav.h"
#include "formats/scenes/sheet_info.h"
#include "formats/scenes/zor_plugin.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "formats/scenes/zor_stream_holder.h"
#include "graphics/geometry/attribute_sets.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/tri_strip_set.h"
#include "kernel/file_database_element.h"
#include "kernel/file_database_element_testing.h"
#include "kernel/file_info.h"
#include "kernel/geom_index_table.h"
#include "kernel/global_props_testing.h"
#include "kernel/progress.h"
#include "kernel/safe_replace_testing.h"
#include "runtime/page_out.h"
#include "runtime/sys_file.h"
#include "scene/archive.h"
#include "scene/core_shape.h"
#include "scene/partition.h"
#include "scene/property_attribute.h"
#include "scene/publish_attribute.h"
#include "scene/stream_context.h"
#include "storage/chunk_file.h"
#include "storage/sqlite_connection.h"
#include "testing/child_process.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "viewer/visitor.h"

namespace zor_save_test {

namespace {

namespace fs = std::filesystem;

using file_database_testing::Rows;
using file_database_testing::Sql;
using zor_plugin_testing::ChunkBodies;
using zor_plugin_testing::Save;
using zor_plugin_testing::Sheets;
using zor_plugin_testing::Wide;

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every geometry reference of a hierarchy, in visiting order.
class ReferenceList : public KxOcVisitor {
public:
    void VisitShape(KxOcShape* shape) override {
        if (KxOglGeomRef* reference = static_cast<KxOaCoreShape*>(shape)->geometryRef)
            references.push_back(reference);
    }
    static std::vector<KxOglGeomRef*> Of(KxOaPartition* partition) {
        ReferenceList list;
        if (partition && partition->GetHierarchy()) partition->GetHierarchy()->Accept(&list, 0, nullptr);
        return list.references;
    }
    std::vector<KxOglGeomRef*> references;
};

// Every geometry piece's reference of the model tree below group, in tree order.
void PieceReferences(KxOaGroup* group, std::vector<KxOglGeomRef*>* out) {
    for (int32_t i = 0; i < group->GetChildCount(); ++i) {
        KxOaNode* child = group->GetChild(i);
        for (int32_t k = 0; k < child->GetAttributeCount(); ++k) {
            KxOaAttribute* attribute = child->GetAttribute(k);
            if (!attribute || attribute->GetType() != KxOaExGeometryAttribute::GetClassType()) continue;
            KxOaGeometryPiece* piece = static_cast<KxOaExGeometryAttribute*>(attribute)->GetItem();
            if (piece && piece->geometryRef) out->push_back(piece->geometryRef);
        }
        if (child->IsGroup()) PieceReferences(static_cast<KxOaGroup*>(child), out);
    }
}

// A saved document opened as the kernel opens one: the plug-in the registry finds for the path
// loads the sheet (none: the active one) into a scene of its own.
class Reopened {
public:
    Reopened(const std::string& path, const char16_t* sheetId) {
        const std::u16string file(path.begin(), path.end());
        const std::u16string request = sheetId ? file + u"\n" + sheetId : file;
        KxOpPlugin* plugin = KxOpPluginRegistry::FindFilePlugin(file.c_str(), 1);
        auto* scenes = dynamic_cast<KxOpScenePlugin*>(plugin);
        if (!scenes) return;
        m_scene.reset(static_cast<KxOpSceneZav*>(scenes->NewScene(nullptr)));
        m_result = scenes->LoadScene(m_scene.get(), request.c_str(), nullptr);
    }

    bool Ok() const { return m_scene && m_result == 0; }
    uint32_t Result() const { return m_result; }
    KxOpSceneZav* Scene() const { return m_scene.get(); }

private:
    std::unique_ptr<KxOpSceneZav> m_scene;
    uint32_t m_result = 1024;
};

// A saved document opened whole as the kernel opens one: the file info and the file elements
// through the plug-in the registry finds for the path, then a scene for each of its sheets.
class ReopenedDocument {
public:
    explicit ReopenedDocument(const std::string& path) {
        const std::u16string file(path.begin(), path.end());
        auto* plugin =
            dynamic_cast<KxOpScenePropsPlugin*>(KxOpPluginRegistry::FindFilePlugin(file.c_str(), 1));
        if (!plugin) return;
        infoResult = plugin->ReadFileInfo(&info, &files, file.c_str(), nullptr);
        for (int32_t i = 0; KxOpSheetInfo* sheet = info.SheetAt(i); ++i)
            sheets.push_back(std::make_unique<Reopened>(path, sheet->id.GetData()));
    }

    KxOpFileInfo info;
    KxOpElementList files;
    std::vector<std::unique_ptr<Reopened>> sheets;
    uint32_t infoResult = 1024;
};

// Every property group of the hierarchy's nodes, in visiting order.
void PropertyGroups(KxOaGroup* group, std::vector<const KxOaPropertyAttribute*>* out) {
    for (int32_t i = 0; i < group->GetChildCount(); ++i) {
        KxOaNode* child = group->GetChild(i);
        if (child->IsGroup()) PropertyGroups(static_cast<KxOaGroup*>(child), out);
        for (int32_t k = 0; k < child->GetAttributeCount(); ++k) {
            KxOaAttribute* attribute = child->GetAttribute(k);
            if (attribute && attribute->GetType() == KxOaExPropertyAttribute::GetClassType())
                out->push_back(static_cast<const KxOaPropertyAttribute*>(attribute));
        }
    }
}

// The two partitions' property groups compare equal, node by node; one group on each node.
void ExpectEqualProperties(KxOaPartition* expected, KxOaPartition* actual, size_t nodes) {
    std::vector<const KxOaPropertyAttribute*> a, b;
    PropertyGroups(expected, &a);
    PropertyGroups(actual, &b);
    ASSERT_EQ(a.size(), nodes);
    ASSERT_EQ(b.size(), nodes);
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_TRUE(KxOaPropertyAttribute::Equals(*a[i], *b[i])) << "group " << i;
}

KxOpFileDatabaseElement* DatabaseOf(KxOpElementList& files, bool create = false) {
    const int32_t index = KxOpFileDatabaseElement::GetClass()->index;
    return static_cast<KxOpFileDatabaseElement*>(create
                                                     ? KxOpElementTable::GetOrCreate(&files.elements, index)
                                                     : KxOpElementTable::Get(&files.elements, index));
}

std::vector<std::u16string> NodeNames(KxOaGroup* group) {
    std::vector<std::u16string> names;
    for (int32_t i = 0; i < group->GetChildCount(); ++i) {
        KxOaNode* child = group->GetChild(i);
        if (child->IsGroup()) {
            const std::vector<std::u16string> below = NodeNames(static_cast<KxOaGroup*>(child));
            names.insert(names.end(), below.begin(), below.end());
        } else {
            names.push_back(child->UserName().GetData() ? child->UserName().GetData() : u"");
        }
    }
    return names;
}

// An element that refers to an outside file, as a texture reference does: the path goes into the
// stream's external-reference table as it is written.
KxOpElementClass* g_referenceClass = nullptr;

class ReferenceElement : public KxOpElement {
public:
    KxOpElementClass* GetElementClass() override { return g_referenceClass; }
    KxOpElement* CreateNew() override { return new ReferenceElement; }
    void CopyFrom(const KxOpElement& other) override {
        path.Assign(static_cast<const ReferenceElement&>(other).path.GetData());
    }
    void Write(KxOpElementWriteContext& context, int32_t) override {
        KxUWriteStream* stream = context.GetStream();
        if (KxOaStreamContext* scene = KxOaStreamContext::Get(*stream))
            scene->xrefs.AddPath(path.GetData(), 2, nullptr);
        stream->WriteWideString(path.GetData());
    }
    void Read(KxOpElementReadContext& context, int32_t) override {
        context.GetStream()->ReadWideString(path);
    }

    KxUString path;
};

KxOpElement* CreateReferenceElement() {
    return new ReferenceElement;
}

// One strip of count points spread over the box (0, 0, 0)-(span, span, span) by a fixed
// sequence, with unit normals and texture coordinates in 0..1 when asked.
KxOglTriStripSet* Strip(int32_t count, uint32_t seed, bool attributes) {
    auto* set = new KxOglTriStripSet;
    auto* points = new KxOglCoordSet3f;
    points->points.Resize(KxOglElement::kFloat3, count);
    uint32_t state = seed * 2654435761u + 1u;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    };
    for (int32_t i = 0; i < count; ++i) {
        const float x = 9 * next();
        const float y = 9 * next();
        points->points.SetFloat3(i, x, y, 9 * next());
    }
    set->SetCoordSet(points);
    if (attributes) {
        auto* normals = new KxOglNormalSet3f;
        normals->normals.Resize(KxOglElement::kFloat3, count);
        auto* coords = new KxOglTexCoordSet2f;
        coords->coords.Resize(KxOglElement::kFloat2, count);
        for (int32_t i = 0; i < count; ++i) {
            const float a = 6.2831853f * next();
            normals->normals.SetFloat3(i, std::cos(a), std::sin(a), 0);
            const float u = 0.03f + 1.91f * next();
            coords->coords.SetFloat2(i, u, -0.7f + 0.37f * next());
        }
        set->SetNormalSet(normals);
        set->SetTexCoordSet(coords);
    }
    set->stripLengths.Resize(KxOglElement::kUInt16, 1);
    set->stripLengths.UShorts()[0] = uint16_t(count);
    return set;
}

// Gives each geometry reference of the partition's hierarchy a strip of its own.
void GiveStrips(KxOaPartition* partition, int32_t count, bool attributes) {
    uint32_t seed = 1;
    for (KxOglGeomRef* reference : ReferenceList::Of(partition))
        reference->SetGeometry(Strip(count, seed++, attributes));
}

// The bytes of every array of every geometry of the hierarchy, as they decode, in visiting order.
std::string DecodedGeometry(KxOaPartition* partition) {
    std::string bytes;
    const auto add = [&bytes](const KxOglArray& array) {
        bytes.append(reinterpret_cast<const char*>(array.Bytes()), size_t(array.GetByteSize()));
        bytes.push_back('|');
    };
    for (KxOglGeomRef* reference : ReferenceList::Of(partition)) {
        auto* strip = dynamic_cast<KxOglTriStripSet*>(reference->GetGeometry(0));
        if (!strip) return "a geometry did not decode";
        if (auto* points = dynamic_cast<KxOglCoordSet3f*>(strip->GetCoordSet())) add(points->points);
        if (auto* normals = dynamic_cast<KxOglNormalSet3f*>(strip->GetNormalSet())) add(normals->normals);
        if (auto* normals = dynamic_cast<KxOglNormalSet3s*>(strip->GetNormalSet())) add(normals->normals);
        if (auto* coords = dynamic_cast<KxOglTexCoordSet2f*>(strip->GetTexCoordSet())) add(coords->coords);
        bytes.push_back('#');
    }
    return bytes;
}

// Cancels at its first report.
class CancellingProgress : public KxOpSimpleProgress {
public:
    bool OnProgress(double, double) override { return false; }
};

zav_testing::ZavElement* TestElement(KxOpElementList& list, bool create = false) {
    KxOpElementVector* elements = &list.elements;
    const int32_t index = zav_testing::g_documentClass->index;
    return static_cast<zav_testing::ZavElement*>(create ? KxOpElementTable::GetOrCreate(elements, index)
                                                        : KxOpElementTable::Get(elements, index));
}

// The document plug-in, its registry and the option groups, and scenes of the fixture's model
// saved through the plug-in as the kernel saves: BeginSave, one SaveScene per sheet, EndSave.
class KxOpZorSaveTest : public zor_plugin_testing::PluginFixture {
protected:
    void SetUp() override {
        PluginFixture::SetUp();
        g_referenceClass =
            KxOpElementClass::Register("KxTestReferenceElement", nullptr, KxOpElementClass::eSavedInDocuments,
                                       CreateReferenceElement, 0, 3);
        KxUPageOut::ClearFailureNote();
    }
    void TearDown() override {
        KxOpElementClass::Unregister(g_referenceClass);
        g_referenceClass = nullptr;
        KxUPageOut::ClearFailureNote();
        PluginFixture::TearDown();
    }

    // A scene of the fixture's model with a test element.
    std::unique_ptr<KxOpSceneZav> Scene(const zor_testing::Model& model = {}) {
        auto scene = std::make_unique<KxOpSceneZav>();
        zor_testing::FillScene(scene.get(), model);
        zav_testing::ZavElement* element = TestElement(*scene, true);
        element->number = 7;
        element->label.Assign(u"door");
        return scene;
    }

    // 24 strips of 4,000 points: over a megabyte of geometry.
    std::unique_ptr<KxOpSceneZav> BigScene() {
        zor_testing::Model model;
        model.nodes = 24;
        model.geometries = 24;
        std::unique_ptr<KxOpSceneZav> scene = Scene(model);
        GiveStrips(scene->GetPartition(), 4000, false);
        return scene;
    }

    std::vector<int32_t> SaveOne(KxOpSceneZav* scene, const std::string& path,
                                 KxOpZorPlugin* plugin = nullptr) {
        KxOpFileInfo info;
        Sheets(&info, path, 1);
        return Save(plugin ? plugin : m_plugin, {scene}, path, &info);
    }
};

}  // namespace

// The main road of a save: a document of two sheets and a file database written through the
// plug-in as the kernel writes it, reopened and compared field by field, and the reopened document
// saved again to the same chunk bodies.
TEST_F(KxOpZorSaveTest, ARoundTripKeepsEveryField) {
    zor_testing::Model big;
    big.nodes = 1000;
    big.propertyEvery = 1;
    zor_testing::Model small;
    small.propertyEvery = 1;
    std::unique_ptr<KxOpSceneZav> first = Scene(big);
    std::unique_ptr<KxOpSceneZav> second = Scene(small);
    KxOpElementList files;
    KxOpFileDatabaseElement* database = DatabaseOf(files, true);
    database->PrepareUndo();
    ASSERT_NE(database->connection, nullptr);
    ASSERT_EQ(Sql(database->connection,
                  "CREATE TABLE rooms(id INTEGER PRIMARY KEY, name TEXT, area REAL, plan BLOB);"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 300) "
                  "INSERT INTO rooms SELECT i, 'Room ' || i, i * 1.5, zeroblob(i * 11) FROM n"),
              SQLITE_OK);
    const std::string query = "SELECT id, name, area, length(plan) FROM rooms ORDER BY id";
    const std::string rows = Rows(database->connection, query);
    database->CloseDatabase();
    const std::string path = m_temp.File("round.zor");
    KxOpFileInfo info;
    Sheets(&info, path, 2);
    EXPECT_EQ(Save(m_plugin, {first.get(), second.get()}, path, &info, nullptr, &files),
              (std::vector<int32_t>{0, 0, 0, 0}));
    // Only the scene of the last sheet is bound to the file written.
    EXPECT_EQ(first->GetStreamHolder(), nullptr);
    ASSERT_NE(second->GetStreamHolder(), nullptr);
    ASSERT_NE(second->GetGeometryPageFile(), nullptr);
    EXPECT_EQ(second->GetWritePageFile(), nullptr);

    const std::map<std::string, std::string> bodies = ChunkBodies(path);
    for (const char* name :
         {"S1\\KxOpZorPartition", "S1\\KxOpZorGeometry", "S1\\KxOpZorSharedNodes", "S1\\KxOaPartitionProps",
          "S1\\KxOpZorLogicalHierarchy", "S1\\KxOpZorFragments", "S1\\KxOpZorSpatialHierarchy",
          "S1\\KxOpGuidStore", "S1\\KxOpZorStats", "S1\\KxOpZavScenePropsChunk", "S2\\KxOpZorPartition",
          "KxOpZavFileInfoChunk", "KxOpFileDatabaseElementZOR"})
        EXPECT_EQ(bodies.count(name), 1u) << name;
    {
        ReopenedDocument back(path);
        ASSERT_EQ(back.infoResult, 0u);
        ASSERT_EQ(back.sheets.size(), 2u);
        for (const std::unique_ptr<Reopened>& sheet : back.sheets)
            ASSERT_TRUE(sheet->Ok()) << sheet->Result();
        KxOpSceneZav* one = back.sheets[0]->Scene();
        KxOaPartition* partition = one->GetPartition();
        ASSERT_NE(partition, nullptr);
        const std::vector<std::u16string> names = NodeNames(partition);
        ASSERT_EQ(names.size(), 1000u);
        EXPECT_EQ(names[0], u"Node 0");
        EXPECT_EQ(names[999], u"Node 999");
        ExpectEqualProperties(first->GetPartition(), partition, 1000);
        ExpectEqualProperties(second->GetPartition(), back.sheets[1]->Scene()->GetPartition(), 12);
        const std::vector<KxOglGeomRef*> references = ReferenceList::Of(partition);
        ASSERT_EQ(references.size(), 1000u);
        // Nodes that share a geometry share its page, one sub-chunk of three.
        std::set<uint32_t> pages;
        for (KxOglGeomRef* reference : references) pages.insert(reference->GetPageIndex());
        EXPECT_EQ(pages, (std::set<uint32_t>{1, 2, 3}));
        EXPECT_EQ(one->GetGeometryPageFile()->GetEntryCount(), 3);
        EXPECT_NE(references.front()->GetGeometry(0), nullptr);
        EXPECT_NE(references.back()->GetGeometry(0), nullptr);
        ASSERT_NE(partition->GetGuidStore(), nullptr);
        EXPECT_EQ(partition->GetGuidStore()->GetCount(), 3u);
        EXPECT_EQ(std::u16string(one->GetStatistics()), u"Nodes: 12");
        EXPECT_EQ(one->compression.flags, first->compression.flags);
        ASSERT_NE(TestElement(*one), nullptr);
        EXPECT_EQ(TestElement(*one)->number, 7);
        EXPECT_EQ(std::u16string(TestElement(*one)->label.GetData()), u"door");
        KxOpFileDatabaseElement* read = DatabaseOf(back.files);
        ASSERT_NE(read, nullptr);
        KxUSQLiteConnection* connection = read->OpenDatabase();
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(Rows(connection, query), rows);
        read->CloseDatabase();

        // The reopened document, saved again, writes the same chunks.
        const std::string again = m_temp.File("again.zor");
        EXPECT_EQ(Save(m_plugin, {one, back.sheets[1]->Scene()}, again, &back.info, nullptr, &back.files),
                  (std::vector<int32_t>{0, 0, 0, 0}));
        const std::map<std::string, std::string> resaved = ChunkBodies(again);
        std::set<std::string> namesBefore, namesAfter;
        for (const auto& entry : bodies) namesBefore.insert(entry.first);
        for (const auto& entry : resaved) namesAfter.insert(entry.first);
        EXPECT_EQ(namesAfter, namesBefore);
        for (const auto& [name, body] : bodies) {
            const auto found = resaved.find(name);
            if (found == resaved.end()) continue;
            EXPECT_TRUE(found->second == body)
                << name << ": " << body.size() << " then " << found->second.size();
        }
    }
    // Three geometries shared by a thousand nodes: three pages, each named by its nodes.
    const std::vector<KxOglGeomRef*> kept = ReferenceList::Of(second->GetPartition());
    ASSERT_EQ(kept.size(), 12u);
    std::set<uint32_t> keptPages;
    for (KxOglGeomRef* reference : kept) {
        EXPECT_EQ(reference->GetPageFile(), second->GetGeometryPageFile());
        keptPages.insert(reference->GetPageIndex());
    }
    EXPECT_EQ(keptPages, (std::set<uint32_t>{1, 2, 3}));
    EXPECT_EQ(second->GetGeometryPageFile()->GetEntryCount(), 3);

    // The kept scene pages from the file written; saved on its own, its chunks come out the same.
    EXPECT_EQ(SaveOne(second.get(), m_temp.File("kept.zor")), (std::vector<int32_t>{0, 0, 0}));
    const std::map<std::string, std::string> alone = ChunkBodies(m_temp.File("kept.zor"));
    EXPECT_EQ(alone.at("S1\\KxOpZorGeometry"), bodies.at("S2\\KxOpZorGeometry"));
    EXPECT_EQ(alone.at("S1\\KxOpZorPartition"), bodies.at("S2\\KxOpZorPartition"));
}

// What each version holds: the prefix and the file level from 220, the GUID store from 215,
// shared nodes from 96, the model's pieces from 28, the geometry chunk from 25; at 24 the
// partition chunk carries the whole model.
TEST_F(KxOpZorSaveTest, EachVersionWritesWhatItHolds) {
    struct Case {
        int32_t version;
        const char* prefix;
        bool fileLevel, guidStore, sharedNodes, pieces, geometry;
    };
    const Case cases[] = {
        {448, "S1\\", true, true, true, true, true}, {220, "S1\\", true, true, true, true, true},
        {219, "", false, true, true, true, true},    {96, "", false, false, true, true, true},
        {95, "", false, false, false, true, true},   {25, "", false, false, false, false, true},
        {24, "", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::unique_ptr<KxOpZorPlugin> plugin(KxOpZorPlugin::CreateTemporary(c.version));
        std::unique_ptr<KxOpSceneZav> scene = Scene();
        const std::string path = m_temp.File("v" + std::to_string(c.version) + ".zor");
        ASSERT_EQ(SaveOne(scene.get(), path, plugin.get()), (std::vector<int32_t>{0, 0, 0}));
        const std::map<std::string, std::string> bodies = ChunkBodies(path);
        const std::string prefix = c.prefix;
        EXPECT_EQ(bodies.count(prefix + "KxOpZorPartition"), 1u);
        EXPECT_EQ(bodies.count(prefix + "KxOpZorGeometryCompress"), 1u);
        EXPECT_EQ(bodies.count(prefix + "KxOpZavScenePropsChunk"), 1u);
        EXPECT_EQ(bodies.count("KxOpZavFileInfoChunk"), c.fileLevel ? 1u : 0u);
        EXPECT_EQ(bodies.count(prefix + "KxOpGuidStore"), c.guidStore ? 1u : 0u);
        EXPECT_EQ(bodies.count(prefix + "KxOpZorSharedNodes"), c.sharedNodes ? 1u : 0u);
        EXPECT_EQ(bodies.count(prefix + "KxOpZorGeometry"), c.geometry ? 1u : 0u);
        for (const char* piece :
             {"KxOaPartitionProps", "KxOpZorLogicalHierarchy", "KxOpZorFragments", "KxOpZorSpatialHierarchy"})
            EXPECT_EQ(bodies.count(prefix + piece), c.pieces ? 1u : 0u) << piece;
        Reopened back(path, c.fileLevel ? u"S1" : nullptr);
        ASSERT_TRUE(back.Ok());
        ASSERT_NE(back.Scene()->GetPartition(), nullptr);
        EXPECT_EQ(NodeNames(back.Scene()->GetPartition()).size(), 12u);
        for (KxOglGeomRef* reference : ReferenceList::Of(back.Scene()->GetPartition()))
            EXPECT_NE(reference->GetGeometry(0), nullptr);
    }
}

// Saved next to names that exist: the working file takes a fresh name and leaves them alone.
TEST_F(KxOpZorSaveTest, PassesOverNamesThatExistAndLinks) {
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "link at target~" : "file at target~");
        const KxTestTempDir dir;
        const std::string path = dir.File("m.zor");
        std::ofstream(path) << "old";
        const std::string victim = dir.File("victim");
        std::ofstream(victim) << "precious";
        if (link) {
            ASSERT_EQ(symlink(victim.c_str(), (path + "~").c_str()), 0);
        } else {
            std::ofstream(path + "~") << "someone else's";
        }
        std::unique_ptr<KxOpSceneZav> scene = Scene();
        EXPECT_EQ(SaveOne(scene.get(), path), (std::vector<int32_t>{0, 0, 0}));
        EXPECT_EQ(ChunkBodies(path).count("S1\\KxOpZorPartition"), 1u);
        EXPECT_EQ(Bytes(victim), "precious");
        EXPECT_EQ(fs::is_symlink(path + "~"), link);
        if (!link) {
            EXPECT_EQ(Bytes(path + "~"), "someone else's");
        }
        EXPECT_FALSE(fs::exists(path + "~~"));
    }
}

TEST_F(KxOpZorSaveTest, AReadOnlyTargetIsNotOpened) {
    const std::string path = m_temp.File("ro.zor");
    std::ofstream(path) << "read only";
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    std::unique_ptr<KxOpSceneZav> scene = Scene();
    EXPECT_EQ(SaveOne(scene.get(), path), std::vector<int32_t>{1});
    EXPECT_EQ(Bytes(path), "read only");
    EXPECT_FALSE(fs::exists(path + "~"));
}

// A target that cannot be replaced (a folder with contents took its place before the end): the
// save gives 1, the working file goes, and the scene keeps paging from the file it had.
TEST_F(KxOpZorSaveTest, AFailedReplaceKeepsTheSceneOnItsOldFile) {
    std::unique_ptr<KxOpSceneZav> scene = Scene();
    const std::string old = m_temp.File("old.zor");
    ASSERT_EQ(SaveOne(scene.get(), old), (std::vector<int32_t>{0, 0, 0}));
    KxOglGeomPageFile* pages = scene->GetGeometryPageFile();
    ASSERT_NE(pages, nullptr);
    const std::string other = m_temp.File("other.zor");
    KxOpFileInfo info;
    Sheets(&info, other, 1);
    void* writer = nullptr;
    ASSERT_EQ(m_plugin->BeginSave(&info, nullptr, Wide(other).c_str(), nullptr, &writer, nullptr), 0);
    ASSERT_EQ(m_plugin->SaveScene(writer, scene.get(), u"S1", nullptr), 0);
    fs::create_directory(other);
    std::ofstream(other + "/inside") << "x";
    EXPECT_EQ(m_plugin->EndSave(writer, 0, Wide(other).c_str(), nullptr), 1);
    EXPECT_FALSE(fs::exists(other + "~"));
    EXPECT_EQ(Bytes(other + "/inside"), "x");
    EXPECT_EQ(scene->GetGeometryPageFile(), pages);
    EXPECT_NE(scene->GetURL(), nullptr);
    for (KxOglGeomRef* reference : ReferenceList::Of(scene->GetPartition())) {
        EXPECT_EQ(reference->GetPageFile(), pages);
        reference->PageOutGeometry();
        EXPECT_NE(reference->GetGeometry(0), nullptr);
    }
}

// Saved over the very file it pages from, the scene is bound to the new file: geometry paged out
// comes back from it, and so do the properties.
TEST_F(KxOpZorSaveTest, SavingOverItsOwnFileSwitchesTheScene) {
    std::unique_ptr<KxOpSceneZav> scene = Scene();
    const std::string path = m_temp.File("own.zor");
    ASSERT_EQ(SaveOne(scene.get(), path), (std::vector<int32_t>{0, 0, 0}));
    const std::string before = Bytes(path);
    scene->SetStatistics(u"Nodes: twelve");
    // What a render device keeps on the references was made for the old file's geometry.
    const int32_t deviceData = KxOglCacheDeviceGeomData::GetClassType();
    for (KxOglGeomRef* reference : ReferenceList::Of(scene->GetPartition()))
        reference->SetCacheNode(new KxOglCacheDeviceGeomData, deviceData);
    ASSERT_EQ(SaveOne(scene.get(), path), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_NE(Bytes(path), before);
    for (KxOglGeomRef* reference : ReferenceList::Of(scene->GetPartition()))
        EXPECT_EQ(reference->GetCacheList(), nullptr);
    ASSERT_NE(scene->GetStreamHolder(), nullptr);
    EXPECT_EQ(std::u16string(scene->GetStreamHolder()->path.GetData()), Wide(path));
    auto* pages = static_cast<KxOpGeomChunkPageFile*>(scene->GetGeometryPageFile());
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->GetHolder(), scene->GetStreamHolder());
    for (KxOglGeomRef* reference : ReferenceList::Of(scene->GetPartition()))
        EXPECT_EQ(reference->GetPageFile(), pages);
    // Every page reads from the new file.
    ASSERT_EQ(pages->GetEntryCount(), 3);
    for (int32_t page = 1; page <= 3; ++page) {
        int32_t status = -1;
        auto* geometry = static_cast<KxOglNode*>(pages->LoadItem(page, 0, &status));
        EXPECT_EQ(status, 0);
        ASSERT_NE(geometry, nullptr);
        KxOglNode::Release(geometry);
    }
    KxOaPartition* partition = scene->GetPartition();
    ASSERT_NE(partition->GetPagingRecord(), nullptr);
    EXPECT_EQ(partition->PageOutProps(), 1);
    EXPECT_EQ(partition->PageInAll(), 1);
    EXPECT_EQ(NodeNames(partition).size(), 12u);
    EXPECT_EQ(NodeNames(partition)[11], u"Node 11");
}

// From its scene's first chunk until the save ends, however it ends, a partition is marked as
// being saved; the scene of a sheet that is not the last, or of a copy, loses the mark as soon as
// its chunks are written.
TEST_F(KxOpZorSaveTest, APartitionIsBeingSavedUntilTheSaveEnds) {
    struct Case {
        const char* name;
        int32_t given;     // the result the kernel hands to the end
        bool copy;         // a published copy
        bool blockTarget;  // a folder with contents takes the target's place before the end
        int32_t result;
    };
    for (const Case& c : {Case{"written", 0, false, false, 0}, Case{"failed", 2, false, false, 2},
                          Case{"copy", 0, true, false, 0}, Case{"blocked", 0, false, true, 1}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KxOpSceneZav> scene = Scene();
        KxOaPartition* partition = scene->GetPartition();
        std::unique_ptr<KxOpZorEmbed> embed;
        if (c.copy) {
            embed = std::make_unique<KxOpZorEmbed>(nullptr, new KxOaExPublishAttribute);
            m_plugin->SetPublishing(embed.get());
        }
        const std::string path = m_temp.File(std::string(c.name) + ".zor");
        KxOpFileInfo info;
        Sheets(&info, path, 1);
        void* writer = nullptr;
        ASSERT_EQ(m_plugin->BeginSave(&info, nullptr, Wide(path).c_str(), nullptr, &writer, nullptr), 0);
        EXPECT_FALSE(partition->IsBeingSaved());
        EXPECT_EQ(m_plugin->SaveScene(writer, scene.get(), u"S1", nullptr), 0);
        EXPECT_EQ(partition->IsBeingSaved(), !c.copy);
        if (c.blockTarget) {
            fs::create_directory(path);
            std::ofstream(path + "/inside") << "x";
        }
        EXPECT_EQ(m_plugin->EndSave(writer, c.given, Wide(path).c_str(), nullptr), c.result);
        EXPECT_FALSE(partition->IsBeingSaved());
        m_plugin->SetPublishing(nullptr);
    }
    std::unique_ptr<KxOpSceneZav> first = Scene(), second = Scene();
    const std::string path = m_temp.File("two.zor");
    KxOpFileInfo info;
    Sheets(&info, path, 2);
    void* writer = nullptr;
    ASSERT_EQ(m_plugin->BeginSave(&info, nullptr, Wide(path).c_str(), nullptr, &writer, nullptr), 0);
    EXPECT_EQ(m_plugin->SaveScene(writer, first.get(), u"S1", nullptr), 0);
    EXPECT_FALSE(first->GetPartition()->IsBeingSaved());
    EXPECT_EQ(m_plugin->SaveScene(writer, second.get(), u"S2", nullptr), 0);
    EXPECT_TRUE(second->GetPartition()->IsBeingSaved());
    EXPECT_EQ(m_plugin->EndSave(writer, 0, Wide(path).c_str(), nullptr), 0);
    EXPECT_FALSE(second->GetPartition()->IsBeingSaved());
}

// The model tree's geometry pieces are found without paging a property in.
TEST_F(KxOpZorSaveTest, RenumberingTheModelTreePagesNoPropertyIn) {
    zor_testing::Model model;
    model.propertyEvery = 1;
    std::unique_ptr<KxOpSceneZav> scene = Scene(model);
    ASSERT_EQ(SaveOne(scene.get(), m_temp.File("props.zor")), (std::vector<int32_t>{0, 0, 0}));
    KxOaPartition* partition = scene->GetPartition();
    ASSERT_EQ(partition->PageOutProps(), 1);
    ASSERT_FALSE(partition->IsFullyLoaded());
    KxOpGeomIndexTable table;
    KxOpZorGeometryWriteChunkVisitor renumber(KxOpZorGeometryWriteChunkVisitor::eRenumber, &table,
                                              scene->GetGeometryPageFile());
    renumber.RenumberModelTree(partition);
    EXPECT_FALSE(partition->IsFullyLoaded());
    EXPECT_EQ(partition->PageInAll(), 1);
    EXPECT_TRUE(partition->IsFullyLoaded());
}

// A 2D sheet's hierarchy holds only plot shapes: the geometry of its model tree is written all
// the same, each shared geometry once, and the document reads back with every piece's geometry.
TEST_F(KxOpZorSaveTest, ASheetKeepsItsModelTreeGeometry) {
    zor_testing::Model model;
    model.plotMode = 1;
    std::unique_ptr<KxOpSceneZav> scene = Scene(model);
    std::vector<KxOglGeomRef*> saved;
    PieceReferences(scene->GetPartition(), &saved);
    ASSERT_EQ(saved.size(), 12u);
    EXPECT_TRUE(ReferenceList::Of(scene->GetPartition()).empty());
    const std::string path = m_temp.File("sheet.zor");
    ASSERT_EQ(SaveOne(scene.get(), path), (std::vector<int32_t>{0, 0, 0}));
    KxOglGeomPageFile* pages = scene->GetGeometryPageFile();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->GetEntryCount(), 3);
    for (size_t i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(saved[i]->GetPageFile(), pages);
        EXPECT_EQ(saved[i]->GetPageIndex(), uint32_t(i % 3 + 1));
    }

    Reopened reopened(path, nullptr);
    ASSERT_TRUE(reopened.Ok()) << reopened.Result();
    KxOaPartition* partition = reopened.Scene()->GetPartition();
    ASSERT_NE(partition, nullptr);
    EXPECT_EQ(partition->GetPlotMode(), 1u);
    std::vector<KxOglGeomRef*> read;
    PieceReferences(partition, &read);
    ASSERT_EQ(read.size(), saved.size());
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i]->GetPageIndex(), uint32_t(i % 3 + 1));
        KxOglGeometry* expected = saved[i]->PeekGeometry();
        ASSERT_NE(expected, nullptr);
        KxOglGeometry* geometry = read[i]->AcquireGeometry();
        ASSERT_NE(geometry, nullptr);
        EXPECT_EQ(geometry->GetType(), expected->GetType());
        EXPECT_EQ(geometry->GetPrimitiveCount(), expected->GetPrimitiveCount());
        read[i]->ReleaseGeometry(geometry);
    }
}

// A 2D sheet's save that fails gives the model tree's pieces their old pages back.
TEST_F(KxOpZorSaveTest, AFailedSheetSaveKeepsThePiecesPages) {
    zor_testing::Model model;
    model.plotMode = 1;
    std::unique_ptr<KxOpSceneZav> scene = Scene(model);
    const std::string path = m_temp.File("sheet.zor");
    ASSERT_EQ(SaveOne(scene.get(), path), (std::vector<int32_t>{0, 0, 0}));
    KxOglGeomPageFile* pages = scene->GetGeometryPageFile();
    std::vector<KxOglGeomRef*> references;
    PieceReferences(scene->GetPartition(), &references);
    ASSERT_EQ(references.size(), 12u);
    references[0]->SetGeometry(nullptr);
    references[0]->SetPageSource(nullptr);
    references[0]->SetPageIndex(0);
    EXPECT_EQ(SaveOne(scene.get(), path), (std::vector<int32_t>{0, 0, 5}));
    EXPECT_EQ(scene->GetGeometryPageFile(), pages);
    for (size_t i = 1; i < references.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(references[i]->GetPageFile(), pages);
        EXPECT_EQ(references[i]->GetPageIndex(), uint32_t(i % 3 + 1));
    }
    EXPECT_EQ(references[0]->GetPageFile(), nullptr);
    EXPECT_EQ(references[0]->GetPageIndex(), 0u);
}

// A reference that holds neither geometry nor a page to read it from: the save is incomplete,
// gives 5, leaves the target as it was and gives every reference its old page back.
TEST_F(KxOpZorSaveTest, MissingGeometryRevertsTheSave) {
    std::unique_ptr<KxOpSceneZav> scene = Scene();
    const std::string path = m_temp.File("old.zor");
    ASSERT_EQ(SaveOne(scene.get(), path), (std::vector<int32_t>{0, 0, 0}));
    const std::string before = Bytes(path);
    KxOglGeomPageFile* pages = scene->GetGeometryPageFile();
    std::vector<KxOglGeomRef*> references = ReferenceList::Of(scene->GetPartition());
    std::vector<uint32_t> oldPages;
    for (KxOglGeomRef* reference : references) oldPages.push_back(reference->GetPageIndex());
    references[0]->SetGeometry(nullptr);
    references[0]->SetPageSource(nullptr);
    references[0]->SetPageIndex(0);
    oldPages[0] = 0;
    EXPECT_EQ(SaveOne(scene.get(), path), (std::vector<int32_t>{0, 0, 5}));
    // The note the save made is told by its result and gone once it ends.
    ASSERT_NE(KxUPageOut::GetFailureNote(), nullptr);
    EXPECT_EQ(std::u16string(KxUPageOut::GetFailureNote()), u"");
    EXPECT_EQ(Bytes(path), before);
    EXPECT_FALSE(fs::exists(path + "~"));
    EXPECT_EQ(scene->GetGeometryPageFile(), pages);
    EXPECT_EQ(scene->GetWritePageFile(), nullptr);
    for (size_t i = 0; i < references.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(references[i]->GetPageFile(), i == 0 ? nullptr : pages);
        EXPECT_EQ(references[i]->GetPageIndex(), oldPages[i]);
    }
}

// A published copy leaves the scene bound to its own file.
TEST_F(KxOpZorSaveTest, APublishedCopyLeavesTheSceneOnItsFile) {
    std::unique_ptr<KxOpSceneZav> scene = Scene();
    const std::string path = m_temp.File("own.zor");
    ASSERT_EQ(SaveOne(scene.get(), path), (std::vector<int32_t>{0, 0, 0}));
    KxOglGeomPageFile* pages = scene->GetGeometryPageFile();
    auto* publish = new KxOaExPublishAttribute;
    KxOpZorEmbed embed(nullptr, publish);
    m_plugin->SetPublishing(&embed);
    const std::string copy = m_temp.File("copy.zor");
    EXPECT_EQ(SaveOne(scene.get(), copy), (std::vector<int32_t>{0, 0, 0}));
    m_plugin->SetPublishing(nullptr);
    EXPECT_EQ(ChunkBodies(copy).count("KxOpZorPublish"), 1u);
    EXPECT_EQ(std::u16string(scene->GetStreamHolder()->path.GetData()), Wide(path));
    EXPECT_EQ(scene->GetGeometryPageFile(), pages);
    for (KxOglGeomRef* reference : ReferenceList::Of(scene->GetPartition()))
        EXPECT_EQ(reference->GetPageFile(), pages);
}

TEST_F(KxOpZorSaveTest, RefusesWhatADocumentCannotHold) {
    std::unique_ptr<KxOpSceneZav> scene = Scene();
    const std::string path = m_temp.File("one.zor");
    KxOpFileInfo info;
    Sheets(&info, path, 1);
    void* writer = nullptr;
    ASSERT_EQ(m_plugin->BeginSave(&info, nullptr, Wide(path).c_str(), nullptr, &writer, nullptr), 0);
    EXPECT_EQ(m_plugin->SaveScene(writer, scene.get(), u"S1", nullptr), 0);
    EXPECT_TRUE(KxOpZorPlugin::WriterKeepsScene(writer));
    EXPECT_EQ(m_plugin->SaveScene(writer, scene.get(), u"S1", nullptr), 3);
    KxOpScene plain("KxOpScene");
    EXPECT_EQ(m_plugin->SaveScene(writer, &plain, u"S1", nullptr), 3);
    // The refusal is the writer's last result: the document is not committed.
    EXPECT_EQ(m_plugin->EndSave(writer, 0, Wide(path).c_str(), nullptr), 3);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path + "~"));

    std::unique_ptr<KxOpZorPlugin> old(KxOpZorPlugin::CreateTemporary(219));
    const std::string two = m_temp.File("two.zor");
    KxOpFileInfo sheets;
    Sheets(&sheets, two, 2);
    EXPECT_EQ(Save(old.get(), {scene.get(), scene.get()}, two, &sheets), std::vector<int32_t>{3});
    EXPECT_FALSE(fs::exists(two));
    EXPECT_FALSE(fs::exists(two + "~"));
}

// Publishing: stripped properties write no property chunk; a password enciphers the partition
// chunk under its UTF-8 form, with the terminating zero from version 71.
TEST_F(KxOpZorSaveTest, PublishingStripsPropertiesAndEnciphersThePartition) {
    std::unique_ptr<KxOpSceneZav> scene = Scene();
    {
        auto* publish = new KxOaExPublishAttribute;
        publish->SetPublishFlags(publish->GetPublishFlags() | 0x400);
        KxOpZorEmbed embed(nullptr, publish);
        m_plugin->SetPublishing(&embed);
        const std::string path = m_temp.File("stripped.zor");
        EXPECT_EQ(SaveOne(scene.get(), path), (std::vector<int32_t>{0, 0, 0}));
        m_plugin->SetPublishing(nullptr);
        const std::map<std::string, std::string> bodies = ChunkBodies(path);
        EXPECT_EQ(bodies.count("S1\\KxOaPartitionProps"), 0u);
        EXPECT_EQ(bodies.count("S1\\KxOpZorLogicalHierarchy"), 1u);
    }
    struct Case {
        int32_t version;
        int32_t keyEncoding;
    };
    for (const Case c : {Case{70, 0}, Case{71, 1}}) {
        SCOPED_TRACE(c.version);
        auto* publish = new KxOaExPublishAttribute;
        publish->SetPublishFlags(publish->GetPublishFlags() | KxOaExPublishAttribute::kPasswordProtected);
        publish->SetOpenPassword(u"s\u00e9same");
        KxOpZorEmbed embed(nullptr, publish);
        std::unique_ptr<KxOpZorPlugin> plugin(KxOpZorPlugin::CreateTemporary(c.version));
        plugin->SetPublishing(&embed);
        const std::string path = m_temp.File("secret" + std::to_string(c.version) + ".zor");
        EXPECT_EQ(SaveOne(scene.get(), path, plugin.get()), (std::vector<int32_t>{0, 0, 0}));
        EXPECT_EQ(Bytes(path).find("s\xc3\xa9same"), std::string::npos);
        for (const int32_t encoding : {0, 1}) {
            FILE* file = std::fopen(path.c_str(), "rb");
            ASSERT_NE(file, nullptr);
            {
                KxUChunkFileHandle handle(file);
                KxOpZorDocumentScene read("kxodpscene");
                zor_testing::Reader reader(Wide(path).c_str(), &handle, &read);
                ASSERT_TRUE(reader.Open());
                KxUReadChunk* chunk = reader.Find(KxOpZorChunkNames::kPartition);
                ASSERT_NE(chunk, nullptr);
                EXPECT_FALSE(chunk->Read(nullptr, 0, 1));  // no key
                chunk->keyText.Assign("s\xc3\xa9same");
                chunk->keyEncoding = encoding;
                EXPECT_EQ(chunk->Read(nullptr, 0, 1), encoding == c.keyEncoding);
            }
            std::fclose(file);
        }
    }
}

// Embedding: with flag 0x100 an external file the document refers to goes into a "zor:" chunk,
// and its reference names the chunk in the document itself.
TEST_F(KxOpZorSaveTest, PublishingEmbedsExternalFiles) {
    const std::string texture = m_temp.File("wood.png");
    std::ofstream(texture, std::ios::binary) << std::string(70000, 'w') << "end";
    std::unique_ptr<KxOpSceneZav> scene = Scene();
    auto* reference = static_cast<ReferenceElement*>(
        KxOpElementTable::GetOrCreate(&scene->elements, g_referenceClass->index));
    reference->path.Assign(Wide(texture).c_str());
    auto* publish = new KxOaExPublishAttribute;
    publish->SetPublishFlags(publish->GetPublishFlags() | 0x100);
    KxOpZorEmbed embed(nullptr, publish);
    m_plugin->SetPublishing(&embed);
    const std::string path = m_temp.File("published.zor");
    EXPECT_EQ(SaveOne(scene.get(), path), (std::vector<int32_t>{0, 0, 0}));
    m_plugin->SetPublishing(nullptr);
    const std::map<std::string, std::string> bodies = ChunkBodies(path);
    ASSERT_EQ(bodies.count("zor:wood.png"), 1u);
    KxOpFileResolveRequest request;
    request.referenceFile.Assign(Wide(path).c_str());
    request.flags = KxOpFileResolveRequest::eRelative;
    KxUString resolved;
    ASSERT_EQ(KxOpFileResolver::Resolve(&request, u"zor:///.#wood.png", &resolved, nullptr), 0);
    KxUString8 local;
    KxUString8::FromWideUtf8(resolved.GetData(), &local, true);
    EXPECT_EQ(Bytes(local.GetData()), Bytes(texture));
    KxOpFileResolver::ClearGlobalRegistry();
}

// A save killed at any of its file-system steps leaves the old document byte for byte or the
// whole new one, and nothing that the next save would not pass over.
TEST_F(KxOpZorSaveTest, AKilledSaveLeavesTheOldOrTheNewDocument) {
    const KxTestScopedEnv memory("TMPDIR", fs::is_directory("/dev/shm") ? "/dev/shm" : getenv("TMPDIR"));
    std::unique_ptr<KxOpSceneZav> scene = Scene();
    safe_replace_testing::StepSeam full;
    std::string old;
    {
        const KxTestTempDir dir;
        std::unique_ptr<KxOpSceneZav> first = Scene();
        ASSERT_EQ(SaveOne(first.get(), dir.File("old.zor")), (std::vector<int32_t>{0, 0, 0}));
        old = Bytes(dir.File("old.zor"));
        const safe_replace_testing::SeamScope counting(&full);
        ASSERT_EQ(SaveOne(Scene().get(), dir.File("count.zor")), (std::vector<int32_t>{0, 0, 0}));
    }
    ASSERT_GT(full.counts[KxOpSafeReplace::eWrite], 1);
    scene->SetStatistics(u"new");
    safe_replace_testing::ForEveryStepCall(full.counts, [&](bool withOld, int step, int k) {
        // Every call of the other steps, and writes at both ends and in the middle: the replace's
        // own test dies at every write of a plain payload, and a child process costs much under
        // the sanitizers.
        const int n = full.counts[step];
        if (step == KxOpSafeReplace::eWrite && k > 2 && k < n - 1 && k != n / 2) return;
        SCOPED_TRACE(testing::Message() << "old " << withOld << " step " << step << " call " << k);
        const KxTestTempDir dir;
        const std::string target = dir.File("doc.zor");
        if (withOld) std::ofstream(target, std::ios::binary) << old;
        const KxTestChildResult child =
            safe_replace_testing::KillAt(step, k, [&] { SaveOne(scene.get(), target); });
        ASSERT_EQ(child.signal, SIGKILL) << child.output;
        const bool renamed = step == KxOpSafeReplace::eSyncFolder;
        EXPECT_EQ(fs::exists(target), withOld || renamed);
        if (renamed) {
            Reopened back(target, u"S1");
            ASSERT_TRUE(back.Ok());
            EXPECT_EQ(std::u16string(back.Scene()->GetStatistics()), u"new");
        } else if (withOld) {
            EXPECT_EQ(Bytes(target), old);
        }
        // The next save's working file takes a name of its own beside what the dead one left.
        std::vector<std::string> left;
        for (const fs::directory_entry& e : fs::directory_iterator(dir.Path())) left.push_back(e.path());
        KxOpSafeReplace next;
        ASSERT_EQ(next.Begin(Wide(target).c_str()), 1);
        KxUString8 working;
        KxUString8::FromWideUtf8(next.GetWorkingPath().GetData(), &working, true);
        EXPECT_EQ(std::find(left.begin(), left.end(), std::string(working.GetData())), left.end());
        EXPECT_EQ(next.End(false), 1);
    });
}

// Below the document's size a file size limit makes the save a write error (2): the target keeps
// its bytes and no working file stays.
TEST_F(KxOpZorSaveTest, AFileSizeLimitGivesAWriteError) {
    std::unique_ptr<KxOpSceneZav> scene = Scene();
    const std::string target = m_temp.File("limited.zor");
    ASSERT_EQ(SaveOne(scene.get(), target), (std::vector<int32_t>{0, 0, 0}));
    const std::string before = Bytes(target);
    const KxTestChildResult child = KxTestRunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8192, 8192};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        zor_testing::Model big;
        big.nodes = 1000;
        std::unique_ptr<KxOpSceneZav> other = Scene(big);
        const std::vector<int32_t> results = SaveOne(other.get(), target);
        _exit(results.size() == 3 && results.back() == 2 ? 0 : 4);
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_EQ(Bytes(target), before);
    EXPECT_FALSE(fs::exists(target + "~"));
}

// A disk that fills while the geometry chunk is written (a file size limit stands in for it) is a
// write error, not missing data: the save answers 2 and leaves no page-out failure note, the old
// document (when there is one) keeps its bytes, nothing stays beside it, and the same scene then
// saves where there is room.
TEST_F(KxOpZorSaveTest, ADiskFullInTheGeometryIsAWriteError) {
    for (const bool withOld : {true, false}) {
        SCOPED_TRACE(withOld ? "over an old document" : "no old document");
        const KxTestTempDir full;
        const KxTestTempDir roomy;
        const std::string target = full.File("doc.zor");
        std::string before;
        if (withOld) {
            ASSERT_EQ(SaveOne(Scene().get(), target), (std::vector<int32_t>{0, 0, 0}));
            before = Bytes(target);
        }
        KxTestExpectInChild([&] {
            signal(SIGXFSZ, SIG_IGN);
            std::unique_ptr<KxOpSceneZav> scene = BigScene();
            const rlimit small{256 * 1024, 256 * 1024};
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            EXPECT_EQ(SaveOne(scene.get(), target), (std::vector<int32_t>{0, 2, 2}));
            EXPECT_EQ(std::u16string(KxUPageOut::GetFailureNote()), u"");
            EXPECT_EQ(scene->GetWritePageFile(), nullptr);
            for (KxOglGeomRef* reference : ReferenceList::Of(scene->GetPartition()))
                EXPECT_EQ(reference->GetPageFile(), nullptr);
        });
        EXPECT_EQ(Bytes(target), before);
        std::vector<std::string> left;
        for (const fs::directory_entry& e : fs::directory_iterator(full.Path())) left.push_back(e.path());
        EXPECT_EQ(left, withOld ? std::vector<std::string>{target} : std::vector<std::string>{});
        // Where there is room the same document saves (here, as a child cannot bind a scene to
        // the file it saved: the file layer's workers stay in the parent).
        std::unique_ptr<KxOpSceneZav> scene = BigScene();
        const std::string elsewhere = roomy.File("doc.zor");
        EXPECT_EQ(SaveOne(scene.get(), elsewhere), (std::vector<int32_t>{0, 0, 0}));
        Reopened back(elsewhere, u"S1");
        ASSERT_TRUE(back.Ok()) << back.Result();
        EXPECT_EQ(DecodedGeometry(back.Scene()->GetPartition()), DecodedGeometry(scene->GetPartition()));
    }
}

// Saved through a symbolic link, the document goes to the file the link names: the link stays a
// link and the file opens with the new contents. A link that leads nowhere is a write error and
// creates nothing.
TEST_F(KxOpZorSaveTest, ASaveThroughALinkReplacesTheFileItNames) {
    fs::create_directory(m_temp.File("real"));
    fs::create_directory(m_temp.File("links"));
    const std::string real = m_temp.File("real/doc.zor");
    const std::string link = m_temp.File("links/doc.zor");
    std::unique_ptr<KxOpSceneZav> scene = Scene();
    ASSERT_EQ(SaveOne(scene.get(), real), (std::vector<int32_t>{0, 0, 0}));
    ASSERT_EQ(symlink("../real/doc.zor", link.c_str()), 0);
    scene->SetStatistics(u"through the link");
    EXPECT_EQ(SaveOne(scene.get(), link), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "../real/doc.zor");
    {
        Reopened back(real, u"S1");
        ASSERT_TRUE(back.Ok()) << back.Result();
        EXPECT_EQ(std::u16string(back.Scene()->GetStatistics()), u"through the link");
    }
    // The scene now pages from the new file, so it saves again.
    scene->SetStatistics(u"once more");
    EXPECT_EQ(SaveOne(scene.get(), link), (std::vector<int32_t>{0, 0, 0}));
    {
        Reopened back(link, u"S1");
        ASSERT_TRUE(back.Ok()) << back.Result();
        EXPECT_EQ(std::u16string(back.Scene()->GetStatistics()), u"once more");
        EXPECT_FALSE(DecodedGeometry(back.Scene()->GetPartition()).empty());
    }
    std::vector<std::string> names;
    for (const char* folder : {"real", "links"})
        for (const fs::directory_entry& e : fs::directory_iterator(m_temp.File(folder)))
            names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"doc.zor", "doc.zor"}));

    const std::string dangling = m_temp.File("links/gone.zor");
    ASSERT_EQ(symlink("../real/gone.zor", dangling.c_str()), 0);
    EXPECT_EQ(SaveOne(Scene().get(), dangling), (std::vector<int32_t>{2}));
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_FALSE(fs::exists(m_temp.File("real/gone.zor")));
    EXPECT_FALSE(fs::exists(m_temp.File("real/gone.zor~")));
    EXPECT_FALSE(fs::exists(dangling + "~"));
}

// With the default quantised texture coordinates, a document opened and saved unchanged decodes
// to the very values it was opened with: from the first save on, every generation decodes alike
// and the second and third are the same bytes.
TEST_F(KxOpZorSaveTest, AnUnchangedDocumentSavesToTheSameValues) {
    zor_testing::Model model;
    model.nodes = 8;
    model.geometries = 8;
    std::unique_ptr<KxOpSceneZav> original = Scene(model);
    GiveStrips(original->GetPartition(), 3000, true);
    std::string path = m_temp.File("gen0.zor");
    ASSERT_EQ(SaveOne(original.get(), path), (std::vector<int32_t>{0, 0, 0}));
    std::vector<std::string> decoded;
    std::vector<std::string> files;
    std::vector<std::map<std::string, std::string>> chunks;
    for (int32_t generation = 1; generation <= 3; ++generation) {
        SCOPED_TRACE(generation);
        Reopened opened(path, u"S1");
        ASSERT_TRUE(opened.Ok()) << opened.Result();
        path = m_temp.File("gen" + std::to_string(generation) + ".zor");
        ASSERT_EQ(SaveOne(opened.Scene(), path), (std::vector<int32_t>{0, 0, 0}));
        Reopened saved(path, u"S1");
        ASSERT_TRUE(saved.Ok()) << saved.Result();
        decoded.push_back(DecodedGeometry(saved.Scene()->GetPartition()));
        files.push_back(Bytes(path));
        // The file information names the document it was saved from; everything else is alike.
        std::map<std::string, std::string> bodies = ChunkBodies(path);
        bodies.erase("KxOpZavFileInfoChunk");
        chunks.push_back(bodies);
    }
    // Coordinates, short normals and texture coordinates of every point.
    EXPECT_GT(decoded[0].size(), 8u * 3000u * 26u);
    EXPECT_TRUE(decoded[1] == decoded[0]);
    EXPECT_TRUE(decoded[2] == decoded[0]);
    EXPECT_GT(chunks[1].size(), 10u);
    EXPECT_TRUE(chunks[2] == chunks[1]);
    EXPECT_EQ(files[2].size(), files[1].size());
}

// A save the progress cancels gives 5 and leaves everything as it was.
TEST_F(KxOpZorSaveTest, ACancelledSaveKeepsTheOldState) {
    std::unique_ptr<KxOpSceneZav> scene = Scene();
    const std::string path = m_temp.File("kept.zor");
    ASSERT_EQ(SaveOne(scene.get(), path), (std::vector<int32_t>{0, 0, 0}));
    const std::string before = Bytes(path);
    KxOglGeomPageFile* pages = scene->GetGeometryPageFile();
    KxOpFileInfo info;
    Sheets(&info, path, 1);
    CancellingProgress progress;
    const std::vector<int32_t> results = Save(m_plugin, {scene.get()}, path, &info, &progress);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back(), 5);
    EXPECT_EQ(Bytes(path), before);
    EXPECT_FALSE(fs::exists(path + "~"));
    EXPECT_EQ(scene->GetGeometryPageFile(), pages);
    for (KxOglGeomRef* reference : ReferenceList::Of(scene->GetPartition()))
        EXPECT_EQ(reference->GetPageFile(), pages);
}

// A file to embed that is gone by the time it is written fails the save: nothing is replaced.
TEST_F(KxOpZorSaveTest, AVanishedFileToEmbedFailsTheSave) {
    std::unique_ptr<KxOpSceneZav> scene = Scene();
    auto* reference = static_cast<ReferenceElement*>(
        KxOpElementTable::GetOrCreate(&scene->elements, g_referenceClass->index));
    reference->path.Assign(Wide(m_temp.File("gone.png")).c_str());
    auto* publish = new KxOaExPublishAttribute;
    publish->SetPublishFlags(publish->GetPublishFlags() | 0x100);
    KxOpZorEmbed embed(nullptr, publish);
    m_plugin->SetPublishing(&embed);
    const std::string path = m_temp.File("published.zor");
    EXPECT_EQ(SaveOne(scene.get(), path), (std::vector<int32_t>{0, 0, 2}));
    m_plugin->SetPublishing(nullptr);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path + "~"));
}

}  // namespace zor_save_test

#include "scene/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "math/box.h"
#include "math/rotation.h"
#include "math/transform.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/material_attribute.h"
#include "scene/name_stream.h"
#include "scene/node.h"
#include "scene/scene_stream_testing.h"
#include "scene/transform_attribute.h"

namespace {

// A leaf with a box of its own, standing for geometry.
class BoxNode : public KxOaNode {
public:
    explicit BoxNode(const KxLBox3f& box) : m_box(box) {}
    size_t GetSize() const override { return sizeof(BoxNode); }
    void GetBoundingBox(KxLBox3f* out, uint32_t) override { *out = m_box; }

private:
    KxLBox3f m_box;
};

// What a crafted "KxOaPath" body holds: a count and the objects that follow it.
struct CraftedBody {
    int32_t count;
    std::vector<KxOaBase*> objects;
};

bool WriteCraftedBody(KxUWriteStream* stream, int32_t, void* object) {
    auto* body = static_cast<CraftedBody*>(object);
    stream->WriteInt32Value(body->count);
    for (KxOaBase* entry : body->objects) KxOaWriteObject(stream, entry);
    return true;
}

class KxOaPathTest : public KxOaSceneStreamTest {
protected:
    void SetUp() override {
        KxOaName::Initialise();
        KxOaGroup::Initialise();
        KxOaTransform::Initialise();
        KxOaMaterial::Initialise();
        KxOaBasePath::Init();
        MakeContexts();
    }
    void TearDown() override {
        DropContexts();
        for (KxOaBase* object : m_held) KxOaBase::Release(object);
        KxOaBasePath::Term();
        KxOaMaterial::Terminate();
        KxOaTransform::Terminate();
        KxOaGroup::Terminate();
        KxOaName::Terminate();
    }

    template <typename Node>
    Node* Hold(Node* node) {
        node->AddRef();
        m_held.push_back(node);
        return node;
    }
    KxOaExGroup* Group(const char16_t* name = nullptr) {
        auto* group = Hold(new KxOaExGroup);
        if (name) group->SetUserName(name);
        return group;
    }
    static void Fill(KxOaPath* path, std::initializer_list<KxOaNode*> nodes) {
        path->Clear();
        for (KxOaNode* node : nodes) path->Append(node);
    }

    // The body writer of the path stream type swapped for one that writes body as it stands.
    void WriteCrafted(KxUStreamBuffer& sink, CraftedBody* body) {
        KxUStreamClass* entry = KxOaGetStreamFormat()->GetClass(KxOaBasePath::GetStreamType());
        const KxUStreamWriteFunction own = entry->write;
        entry->write = WriteCraftedBody;
        KxUWriteStream writer(&sink);
        BeginWrite(writer, kKxOaStreamVersion);
        writer.WriteObjectRef(body, KxOaBasePath::GetStreamType(), nullptr);
        EXPECT_TRUE(writer.End());
        m_write->Clear();
        entry->write = own;
    }

    std::vector<KxOaBase*> m_held;
};

TEST_F(KxOaPathTest, ValueOperations) {
    KxOaExGroup* a = Group();
    KxOaExGroup* b = Group();
    KxOaExGroup* c = Group();
    KxOaPath abc;
    Fill(&abc, {a, b, c});
    KxOaPath copy(2);
    copy.Assign(abc);
    EXPECT_TRUE(copy.Equals(abc));
    copy.Assign(copy);
    EXPECT_EQ(copy.GetLength(), 3);

    KxOaPath ab;
    Fill(&ab, {a, b});
    KxOaPath acb;
    Fill(&acb, {a, c, b});
    KxOaPath empty;
    EXPECT_FALSE(ab.Equals(abc));
    EXPECT_FALSE(acb.Equals(abc));
    EXPECT_TRUE(empty.Equals(KxOaPath()));
    EXPECT_TRUE(ab.IsPrefixOf(abc));
    EXPECT_TRUE(abc.IsPrefixOf(abc));
    EXPECT_TRUE(empty.IsPrefixOf(abc));
    EXPECT_FALSE(abc.IsPrefixOf(ab));
    EXPECT_FALSE(acb.IsPrefixOf(abc));
    KxOaPath ac;
    Fill(&ac, {a, c});
    EXPECT_FALSE(ac.IsPrefixOf(abc));

    KxOaPath range;
    Fill(&range, {c, c, c, c});
    range.CopyRange(abc, 1, 0);
    ASSERT_EQ(range.GetLength(), 2);
    EXPECT_EQ(range.GetAt(0), b);
    EXPECT_EQ(range.GetAt(1), c);
    range.CopyRange(abc, 0, 2);
    EXPECT_TRUE(range.Equals(ab));
    range.CopyRange(abc, 2, 9);
    ASSERT_EQ(range.GetLength(), 1);
    EXPECT_EQ(range.GetAt(0), c);
    KxOaPath self;
    Fill(&self, {a, b, c});
    self.CopyRange(self, 1, 2);
    ASSERT_EQ(self.GetLength(), 1);
    EXPECT_EQ(self.GetAt(0), b);

    copy.Truncate(1);
    ASSERT_EQ(copy.GetLength(), 1);
    EXPECT_EQ(copy.GetLast(), a);
    copy.Truncate(5);
    EXPECT_EQ(copy.GetLength(), 1);
    copy.Truncate(0);
    EXPECT_TRUE(copy.IsEmpty());
}

TEST_F(KxOaPathTest, ComponentRegistersThePathStreamType) {
    const int32_t type = KxOaBasePath::GetStreamType();
    EXPECT_NE(type, 0);
    EXPECT_STREQ(KxOaGetStreamFormat()->GetClass(type)->name, "KxOaPath");
    EXPECT_EQ(KxOaBasePath::IsInitialised(), 1);
    KxOaBasePath::Init();
    EXPECT_EQ(KxOaBasePath::IsInitialised(), 2);
    KxOaBasePath::Term();
    EXPECT_EQ(KxOaBasePath::GetStreamType(), type);
}

// The site is written first; the paths after it hold back references to its nodes, and a path
// written twice reads back as one object.
TEST_F(KxOaPathTest, PathAfterItsNodesReadsBackReferences) {
    for (const bool text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        KxOaExGroup* site = Group(u"site");
        KxOaExGroup* unit = Group(u"unit");
        KxOaExGroup* pump = Group(u"pump");
        unit->AddChild(pump);
        site->AddChild(unit);
        KxOaPath full;
        Fill(&full, {site, unit, pump});
        KxOaPath empty;
        KxUStreamBuffer sink;
        {
            KxUWriteStream writer(&sink);
            BeginWrite(writer, kKxOaStreamVersion, text);
            EXPECT_TRUE(KxOaWriteObject(&writer, site));
            EXPECT_TRUE(KxOaWritePathObject(&writer, &full));
            EXPECT_TRUE(KxOaWritePathObject(&writer, &empty));
            EXPECT_TRUE(KxOaWritePathObject(&writer, &full));
            EXPECT_TRUE(KxOaWritePathObject(&writer, nullptr));
            EXPECT_TRUE(writer.End());
            m_write->Clear();
        }
        KxUReadStream reader(&sink);
        BeginRead(reader);
        auto* readSite = static_cast<KxOaGroup*>(KxOaReadObject(&reader));
        ASSERT_NE(readSite, nullptr);
        Hold(readSite);
        KxOaPath* first = KxOaReadPathObject(&reader);
        KxOaPath* none = KxOaReadPathObject(&reader);
        KxOaPath* again = KxOaReadPathObject(&reader);
        EXPECT_EQ(KxOaReadPathObject(&reader), nullptr);
        EXPECT_EQ(reader.error, 0);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(again, first);
        EXPECT_TRUE(none->IsEmpty());
        ASSERT_EQ(first->GetLength(), 3);
        EXPECT_EQ(first->GetAt(0), readSite);
        auto* readUnit = static_cast<KxOaGroup*>(readSite->GetChild(0));
        EXPECT_EQ(first->GetAt(1), readUnit);
        EXPECT_EQ(first->GetAt(2), readUnit->GetChild(0));
        EXPECT_EQ(readUnit->GetRefCount(), 1u);  // the path does not count its nodes
        EXPECT_TRUE(reader.End(true));
        m_read->Clear();
    }
}

// A path may define its nodes; nobody holds them then but whoever keeps them after the read.
TEST_F(KxOaPathTest, PathDefiningItsNodes) {
    KxOaExGroup* top = Group(u"top");
    KxOaExGroup* leaf = Group(u"leaf");
    top->AddChild(leaf);
    KxOaPath path;
    Fill(&path, {top, leaf, top});
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 214);
        EXPECT_TRUE(KxOaWritePathObject(&writer, &path));
        EXPECT_TRUE(writer.End());
        m_write->Clear();
    }
    KxUReadStream reader(&sink);
    BeginRead(reader);
    KxOaPath* read = KxOaReadPathObject(&reader);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(reader.error, 0);
    ASSERT_EQ(read->GetLength(), 3);
    EXPECT_EQ(read->GetAt(2), read->GetAt(0));
    auto* readTop = static_cast<KxOaGroup*>(Hold(read->GetAt(0)));
    EXPECT_EQ(readTop->GetChild(0), read->GetAt(1));
    EXPECT_EQ(KxUWcsCompare(readTop->UserName().GetData(), u"top"), 0);
    EXPECT_TRUE(reader.End(true));
    m_read->Clear();
}

// Bad bodies leave an empty path and error 16; the objects the body defined are freed with it (the
// leak checker sees any that is not).
TEST_F(KxOaPathTest, BadBodiesGiveAnEmptyPath) {
    auto* material = static_cast<KxOaExMaterial*>(KxOaExMaterialCreate());
    Hold(material);
    KxOaExGroup* node = Group(u"node");
    KxOaExGroup* holder = Group(u"holder");
    holder->AddChild(Group(u"child"));
    struct Case {
        const char* name;
        CraftedBody body;
        int32_t error;  // 0: the stream's own error for data that ends early
    };
    const Case cases[] = {
        {"negative count", {-1, {}}, 16},
        {"a material after a node", {3, {node, material, holder}}, 16},
        {"a material first", {1, {material}}, 16},
        {"a null reference", {2, {holder, nullptr}}, 16},
        {"fewer objects than counted", {3, {node, holder}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CraftedBody body = c.body;
        KxUStreamBuffer sink;
        WriteCrafted(sink, &body);
        KxUReadStream reader(&sink);
        BeginRead(reader);
        KxOaPath* path = KxOaReadPathObject(&reader);
        if (c.error) {
            EXPECT_EQ(reader.error, c.error);
        } else {
            EXPECT_NE(reader.error, 0);
        }
        EXPECT_EQ(path, nullptr);
        reader.End(true);
        m_read->Clear();
    }
}

// The body read straight into a path: the failure empties the path the caller holds.
TEST_F(KxOaPathTest, ReadEmptiesThePathOnFailure) {
    auto* material = static_cast<KxOaExMaterial*>(KxOaExMaterialCreate());
    Hold(material);
    KxOaExGroup* node = Group(u"node");
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, kKxOaStreamVersion);
        writer.WriteInt32Value(2);
        KxOaWriteObject(&writer, node);
        KxOaWriteObject(&writer, material);
        EXPECT_TRUE(writer.End());
        m_write->Clear();
    }
    KxOaPath path;
    Fill(&path, {node});
    KxUReadStream reader(&sink);
    BeginRead(reader);
    path.Read(&reader);
    EXPECT_EQ(reader.error, 16);
    EXPECT_TRUE(path.IsEmpty());
    reader.End(true);
    m_read->Clear();
}

TEST_F(KxOaPathTest, ReadPathObjectRefusesOtherObjects) {
    KxOaExGroup* node = Group(u"node");
    KxUStreamBuffer sink;
    WriteOne(sink, node, kKxOaStreamVersion);
    KxUReadStream reader(&sink);
    BeginRead(reader);
    EXPECT_EQ(KxOaReadPathObject(&reader), nullptr);
    EXPECT_EQ(reader.error, 24);
    reader.End(true);
    m_read->Clear();
}

TEST_F(KxOaPathTest, WriteNodeListWritesCountAndReferences) {
    KxOaExGroup* a = Group(u"a");
    KxUPtrVector<KxOaNode> nodes;
    nodes.PushBack(a);
    nodes.PushBack(nullptr);
    nodes.PushBack(a);
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, kKxOaStreamVersion);
        EXPECT_TRUE(KxOaWriteNodeList(nodes, &writer));
        EXPECT_TRUE(writer.End());
        m_write->Clear();
    }
    KxUReadStream reader(&sink);
    BeginRead(reader);
    EXPECT_EQ(reader.ReadCount(), 3);
    KxOaBase* first = KxOaReadObject(&reader);
    ASSERT_NE(first, nullptr);
    Hold(first);
    EXPECT_EQ(KxOaReadObject(&reader), nullptr);
    EXPECT_EQ(KxOaReadObject(&reader), first);
    EXPECT_EQ(reader.error, 0);
    reader.End(true);
    m_read->Clear();
}

TEST_F(KxOaPathTest, BoxesAndTransforms) {
    KxOaPath empty;
    KxLBox3f box;
    KxOaPathComputeBoundingBox(empty, &box);
    EXPECT_EQ(box.min.x, 1.0);
    EXPECT_EQ(box.min.y, 1.0);
    EXPECT_EQ(box.min.z, 1.0);
    EXPECT_EQ(box.max.x, 0.0);
    EXPECT_EQ(box.max.y, 0.0);
    EXPECT_EQ(box.max.z, 0.0);

    const KxLBox3f own = {{0, 0, 0}, {1, 2, 3}};
    BoxNode* leaf = Hold(new BoxNode(own));
    KxOaExGroup* top = Group();
    KxOaExGroup* middle = Group();
    KxOaPath path;
    Fill(&path, {top, middle, leaf});
    KxOaPathComputeBoundingBox(path, &box);
    EXPECT_EQ(box.min.x, 0.0);
    EXPECT_EQ(box.max.y, 2.0);
    EXPECT_EQ(box.max.z, 3.0);
    KxLTransform3f transform;
    KxOaPathComputeTransform(path, &transform, 0, path.GetLength());
    EXPECT_EQ(transform.traits, 0u);

    // Deepest first: the leaf's translation, then the middle's, then the top's quarter turn.
    leaf->AddAttribute(new KxOaExTrans({0, 0, 10}));
    middle->AddAttribute(new KxOaExTrans({1, 0, 0}));
    KxLRotation quarter;
    const KxLVec3f z = {0, 0, 1};
    KxLRotationSetAxisAngle(&quarter, &z, M_PI / 2);
    top->AddAttribute(new KxOaExTransRot({0, 0, 0}, quarter));
    KxOaPathComputeTransform(path, &transform, 0, path.GetLength());
    const KxLVec3f origin = {0, 0, 0};
    KxLVec3f moved;
    KxLTransform3f::TransformPoint(&moved, &origin, &transform);
    EXPECT_NEAR(moved.x, 0.0, 1e-12);
    EXPECT_NEAR(moved.y, 1.0, 1e-12);
    EXPECT_NEAR(moved.z, 10.0, 1e-12);
    KxOaPathComputeTransform(path, &transform, 1, 2);
    KxLTransform3f::TransformPoint(&moved, &origin, &transform);
    EXPECT_EQ(moved.x, 1.0);
    EXPECT_EQ(moved.z, 0.0);

    KxOaPathComputeBoundingBox(path, &box);
    EXPECT_NEAR(box.min.x, -2.0, 1e-12);
    EXPECT_NEAR(box.max.x, 0.0, 1e-12);
    EXPECT_NEAR(box.min.y, 1.0, 1e-12);
    EXPECT_NEAR(box.max.y, 2.0, 1e-12);
    EXPECT_NEAR(box.min.z, 10.0, 1e-12);
    EXPECT_NEAR(box.max.z, 13.0, 1e-12);
}

TEST_F(KxOaPathTest, FindAttributeByTypeNameInEitherDirection) {
    KxOaExGroup* top = Group();
    KxOaExGroup* middle = Group();
    KxOaExGroup* leaf = Group();
    auto* high = new KxOaExTrans({1, 0, 0});
    auto* low = new KxOaExTrans({2, 0, 0});
    top->AddAttribute(high);
    leaf->AddAttribute(low);
    KxOaPath path;
    Fill(&path, {top, middle, leaf});
    KxOaNode* node = nullptr;
    EXPECT_EQ(KxOaPathFindAttributeByTypeName(path, "KxOaExTrans", true, &node), high);
    EXPECT_EQ(node, top);
    EXPECT_EQ(KxOaPathFindAttributeByTypeName(path, "KxOaExTrans", false, &node), low);
    EXPECT_EQ(node, leaf);
    EXPECT_EQ(KxOaPathFindAttributeByTypeName(path, "KxOaExTransRot", true, &node), nullptr);
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(KxOaPathFindAttributeByTypeName(path, "kxoaextrans", false, &node), nullptr);
}

}  // namespace

/*
 * Checks node paths, that is lists of scene nodes from an ancestor down to a descendant, as plain
 * values, in streams and against the instance links of a partition. The first fixture starts the
 * types and the stream contexts, keeps a counted reference to the objects its tests make, and
 * writes scenes or deliberately wrong path bodies to a buffer to read them back. The second
 * fixture builds partitions whose links form a tree over shared nodes, and compares the link found
 * for a path with the one found by walking the links directly. A path does not count its nodes, so
 * in both fixtures something else has to hold them while a path is in use. Each SetUp call that
 * starts a type is matched in TearDown, in reverse order and after the objects are released.
 */
#include "scene/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "math/box.h"
#include "math/rotation.h"
#include "math/transform.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/guid_store.h"
#include "scene/instance_link.h"
#include "scene/material_attribute.h"
#include "scene/name_stream.h"
#include "scene/node.h"
#include "scene/partition.h"
#include "scene/scene_stream_testing.h"
#include "scene/transform_attribute.h"
#include "storage/guid.h"

namespace path_test {

namespace {

// A leaf with a box of its own, standing for geometry.
class BoxNode : public KxOaNode {
public:
    explicit BoxNode(const KxLBox3f& box) : m_box(box) {}
    size_t GetSize() const override { return sizeof(BoxNode); }
    // The second argument is ignored, so the box is the same for every caller and the expected
    // results can be worked out by hand.
    void GetBoundingBox(KxLBox3f* out, uint32_t) override { *out = m_box; }

private:
    KxLBox3f m_box;
};

// What a crafted "KxOaPath" body holds: a count and the objects that follow it.
struct CraftedBody {
    // Written as it stands and never compared with the number of objects, so it can be negative or
    // larger than what follows.
    int32_t count;
    std::vector<KxOaBase*> objects;
};

// Has the signature of a stream class's write function, so it can take the place of the path
// type's own writer. A null entry is passed on and becomes a null reference in the stream.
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
        // The contexts go first, then the held references, and the types end last, so objects are
        // released while their types are still initialised.
        DropContexts();
        for (KxOaBase* object : m_held) KxOaBase::Release(object);
        KxOaBasePath::Term();
        KxOaMaterial::Terminate();
        KxOaTransform::Terminate();
        KxOaGroup::Terminate();
        KxOaName::Terminate();
    }

    // Takes one reference that TearDown gives back, and returns the node so the call can wrap a
    // new expression. Holding the same object twice is fine, since each call adds its own entry
    // and its own count.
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
    // Clears first, so a path that already has nodes can be filled again. The nodes must be held
    // elsewhere, as the path adds no count.
    static void Fill(KxOaPath* path, std::initializer_list<KxOaNode*> nodes) {
        path->Clear();
        for (KxOaNode* node : nodes) path->Append(node);
    }

    // The body writer of the path stream type swapped for one that writes body as it stands.
    void WriteCrafted(KxUStreamBuffer& sink, CraftedBody* body) {
        // This entry belongs to the stream format shared by later writes and tests, so the swapped
        // function must be put back before returning.
        KxUStreamClass* entry = KxOaGetStreamFormat()->GetClass(KxOaBasePath::GetStreamType());
        const KxUStreamWriteFunction own = entry->write;
        entry->write = WriteCraftedBody;
        KxUWriteStream writer(&sink);
        BeginWrite(writer, kKxOaStreamVersion);
        // Passing the path stream type makes the stream treat the crafted body as a path object
        // and call the swapped writer on it.
        writer.WriteObjectRef(body, KxOaBasePath::GetStreamType(), nullptr);
        // EXPECT and not ASSERT: a fatal failure would return here and leave the crafted writer
        // installed.
        EXPECT_TRUE(writer.End());
        m_write->Clear();
        entry->write = own;
    }

    // One counted reference per entry, released in the order they were taken.
    std::vector<KxOaBase*> m_held;
};

TEST_F(KxOaPathTest, ValueOperations) {
    KxOaExGroup* a = Group();
    KxOaExGroup* b = Group();
    KxOaExGroup* c = Group();
    KxOaPath abc;
    Fill(&abc, {a, b, c});
    // Built with 2 and then given three nodes: the constructor argument does not limit the length.
    KxOaPath copy(2);
    copy.Assign(abc);
    EXPECT_TRUE(copy.Equals(abc));
    // Assigning a path to itself must not clear the source before it is copied.
    copy.Assign(copy);
    EXPECT_EQ(copy.GetLength(), 3);

    KxOaPath ab;
    Fill(&ab, {a, b});
    // Same nodes and same length as abc in another order, so only a comparison position by
    // position tells them apart.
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
    // Both nodes occur in abc in this order, but position 1 holds c instead of b, so a subsequence
    // does not pass for a prefix.
    KxOaPath ac;
    Fill(&ac, {a, c});
    EXPECT_FALSE(ac.IsPrefixOf(abc));

    KxOaPath range;
    // Four old entries, more than any range copied below, so a leftover would show in the length.
    Fill(&range, {c, c, c, c});
    // The arguments are a first index and an end index that is not included, where an end of 0
    // means up to the last node: 1, 0 on three nodes copies b and c.
    range.CopyRange(abc, 1, 0);
    ASSERT_EQ(range.GetLength(), 2);
    EXPECT_EQ(range.GetAt(0), b);
    EXPECT_EQ(range.GetAt(1), c);
    range.CopyRange(abc, 0, 2);
    EXPECT_TRUE(range.Equals(ab));
    // An end past the length is cut to it: 2, 9 on three nodes copies index 2 alone.
    range.CopyRange(abc, 2, 9);
    ASSERT_EQ(range.GetLength(), 1);
    EXPECT_EQ(range.GetAt(0), c);
    KxOaPath self;
    Fill(&self, {a, b, c});
    // Source and target are the same path, so the node at index 1 has to move to index 0 before
    // the rest is dropped. As the end is not included, 1, 2 leaves only b.
    self.CopyRange(self, 1, 2);
    ASSERT_EQ(self.GetLength(), 1);
    EXPECT_EQ(self.GetAt(0), b);

    copy.Truncate(1);
    ASSERT_EQ(copy.GetLength(), 1);
    EXPECT_EQ(copy.GetLast(), a);
    // Truncate only shortens: a length above the present one changes nothing.
    copy.Truncate(5);
    EXPECT_EQ(copy.GetLength(), 1);
    copy.Truncate(0);
    EXPECT_TRUE(copy.IsEmpty());
}

TEST_F(KxOaPathTest, ComponentRegistersThePathStreamType) {
    const int32_t type = KxOaBasePath::GetStreamType();
    EXPECT_NE(type, 0);
    EXPECT_STREQ(KxOaGetStreamFormat()->GetClass(type)->name, "KxOaPath");
    // The one count comes from SetUp.
    EXPECT_EQ(KxOaBasePath::IsInitialised(), 1);
    // Init and Term are counted. The second Init raises the count to 2 and the Term after it
    // brings it back to 1, so the stream type stays registered with the same number until TearDown
    // ends it.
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
            // Writing the site also defines unit and pump beneath it, which is why the paths that
            // follow can refer to them.
            EXPECT_TRUE(KxOaWriteObject(&writer, site));
            EXPECT_TRUE(KxOaWritePathObject(&writer, &full));
            EXPECT_TRUE(KxOaWritePathObject(&writer, &empty));
            EXPECT_TRUE(KxOaWritePathObject(&writer, &full));
            // A null path is valid data: it reads back as null with no error, unlike the empty
            // path, which reads back as an object of length 0.
            EXPECT_TRUE(KxOaWritePathObject(&writer, nullptr));
            EXPECT_TRUE(writer.End());
            m_write->Clear();
        }
        KxUReadStream reader(&sink);
        BeginRead(reader);
        auto* readSite = static_cast<KxOaGroup*>(KxOaReadObject(&reader));
        ASSERT_NE(readSite, nullptr);
        // The reference is taken as soon as the site is read; unit and pump then live through
        // their parents, and the paths' node pointers stay valid.
        Hold(readSite);
        KxOaPath* first = KxOaReadPathObject(&reader);
        KxOaPath* none = KxOaReadPathObject(&reader);
        KxOaPath* again = KxOaReadPathObject(&reader);
        EXPECT_EQ(KxOaReadPathObject(&reader), nullptr);
        EXPECT_EQ(reader.error, 0);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(none, nullptr);
        // The second write of the same path was a reference to the first, so the reader hands back
        // the same pointer.
        EXPECT_EQ(again, first);
        EXPECT_TRUE(none->IsEmpty());
        ASSERT_EQ(first->GetLength(), 3);
        EXPECT_EQ(first->GetAt(0), readSite);
        auto* readUnit = static_cast<KxOaGroup*>(readSite->GetChild(0));
        EXPECT_EQ(first->GetAt(1), readUnit);
        EXPECT_EQ(first->GetAt(2), readUnit->GetChild(0));
        // The single count is the site's, which has unit as its child.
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
    // No node was written before this path, so its body carries the definitions. The third entry
    // repeats top and comes back as a reference to the first.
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
    // Holding top is enough for both nodes, because leaf is its child. It is done before the read
    // is ended and the context cleared.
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
    // With a child below it, the holder makes a refused body contain nested objects too, not just
    // single ones.
    holder->AddChild(Group(u"child"));
    // The body to write and the error its read must end with.
    struct Case {
        const char* name;
        CraftedBody body;
        int32_t error;  // 0: the stream's own error for data that ends early
    };
    // A body is refused for a count below zero, for an entry that is not a node, wherever it
    // stands, and for a null entry. In the second case the material stops the read with holder
    // still unread behind it. In the last, the count of 3 asks for one object more than the two
    // written.
    const Case cases[] = {
        {"negative count", {-1, {}}, 16},
        {"a material after a node", {3, {node, material, holder}}, 16},
        {"a material first", {1, {material}}, 16},
        {"a null reference", {2, {holder, nullptr}}, 16},
        {"fewer objects than counted", {3, {node, holder}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are const, while the writer takes a pointer it may change, so each round works
        // on a copy.
        CraftedBody body = c.body;
        KxUStreamBuffer sink;
        WriteCrafted(sink, &body);
        KxUReadStream reader(&sink);
        BeginRead(reader);
        KxOaPath* path = KxOaReadPathObject(&reader);
        if (c.error) {
            EXPECT_EQ(reader.error, c.error);
        } else {
            // Only the fact of an error is checked, since the code comes from the stream and not
            // from the path.
            EXPECT_NE(reader.error, 0);
        }
        EXPECT_EQ(path, nullptr);
        // The result of End is not checked, because the read has already failed.
        reader.End(true);
        m_read->Clear();
    }
}

// A group of the body that fails after taking a node of the body lets it go again: the path holds
// its nodes while it reads, so the node survives until the path lets it go (no use after free).
TEST_F(KxOaPathTest, NodeReleasedByAFailingGroupOfTheBody) {
    KxOaExGroup* node = Group(u"node");
    KxOaExGroup* loop = Group(u"loop");
    // A group that is its own child is what makes the read of around fail.
    loop->AddChild(loop);
    KxOaExGroup* around = Group(u"around");
    // The order matters: node is added before loop, so around has already taken node when its
    // second child fails.
    around->AddChild(node);
    around->AddChild(loop);
    // With node first in the body, the path has it before around is read, and around's child is a
    // reference back to it.
    CraftedBody body = {2, {node, around}};
    KxUStreamBuffer sink;
    WriteCrafted(sink, &body);
    // The group holds a reference to itself through this child. Unless it is removed, the count
    // never reaches zero in TearDown and the group leaks.
    loop->RemoveChild(0);
    KxUReadStream reader(&sink);
    BeginRead(reader);
    EXPECT_EQ(KxOaReadPathObject(&reader), nullptr);
    EXPECT_EQ(reader.error, 16);
    reader.End(true);
    m_read->Clear();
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
        // Count and objects are written bare, with no path object around them, because Read starts
        // directly at the body.
        writer.WriteInt32Value(2);
        KxOaWriteObject(&writer, node);
        KxOaWriteObject(&writer, material);
        EXPECT_TRUE(writer.End());
        m_write->Clear();
    }
    KxOaPath path;
    // The path starts out with a node, so finding it empty afterwards shows that the failed read
    // cleared it.
    Fill(&path, {node});
    KxUReadStream reader(&sink);
    BeginRead(reader);
    path.Read(&reader);
    EXPECT_EQ(reader.error, 16);
    EXPECT_TRUE(path.IsEmpty());
    reader.End(true);
    m_read->Clear();
}

// A group is a well-formed object of the wrong type for a path. It gives error 24, not the 16 of a
// bad path body.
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
    // Null entries are counted and written like the others, so the list reads back with count 3.
    // In a path body the same null is an error.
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
    // Held at once, since the third entry must come back as this same object.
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
    // An empty path gives an inverted box with each minimum at 1 and each maximum at 0, so min
    // greater than max marks a box with nothing in it.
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
    // No node has a transform attribute yet, so the result carries no traits.
    EXPECT_EQ(transform.traits, 0u);

    // Deepest first: the leaf's translation, then the middle's, then the top's quarter turn.
    leaf->AddAttribute(new KxOaExTrans({0, 0, 10}));
    middle->AddAttribute(new KxOaExTrans({1, 0, 0}));
    KxLRotation quarter;
    const KxLVec3f z = {0, 0, 1};
    // A quarter turn about z takes the x axis to the y axis, that is (x, y) to (-y, x).
    KxLRotationSetAxisAngle(&quarter, &z, M_PI / 2);
    top->AddAttribute(new KxOaExTransRot({0, 0, 0}, quarter));
    // The origin goes to (0, 0, 10) by the leaf, to (1, 0, 10) by the middle and to (0, 1, 10) by
    // the top. In the opposite order the turn would leave the point on the x axis, at (1, 0, 10).
    KxOaPathComputeTransform(path, &transform, 0, path.GetLength());
    const KxLVec3f origin = {0, 0, 0};
    KxLVec3f moved;
    KxLTransform3f::TransformPoint(&moved, &origin, &transform);
    EXPECT_NEAR(moved.x, 0.0, 1e-12);
    EXPECT_NEAR(moved.y, 1.0, 1e-12);
    EXPECT_NEAR(moved.z, 10.0, 1e-12);
    // The end index is not included, so 1, 2 takes the middle node alone: x moves by 1, and z
    // stays 0 because the leaf's translation is left out.
    KxOaPathComputeTransform(path, &transform, 1, 2);
    KxLTransform3f::TransformPoint(&moved, &origin, &transform);
    EXPECT_EQ(moved.x, 1.0);
    EXPECT_EQ(moved.z, 0.0);

    // The leaf's box spans x 0 to 1, y 0 to 2 and z 0 to 3. The translations make that x 1 to 2
    // and z 10 to 13, and the turn then gives x from -2 to 0 and y from 1 to 2.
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
    // With true the search starts at the first node of the path, with false at the last, so the
    // two attributes of one type tell the directions apart.
    EXPECT_EQ(KxOaPathFindAttributeByTypeName(path, "KxOaExTrans", true, &node), high);
    EXPECT_EQ(node, top);
    EXPECT_EQ(KxOaPathFindAttributeByTypeName(path, "KxOaExTrans", false, &node), low);
    EXPECT_EQ(node, leaf);
    // The name has to match in full, so KxOaExTrans does not answer for KxOaExTransRot. On failure
    // the node, still leaf from the call before, is set to null.
    EXPECT_EQ(KxOaPathFindAttributeByTypeName(path, "KxOaExTransRot", true, &node), nullptr);
    EXPECT_EQ(node, nullptr);
    // The comparison is case-sensitive.
    EXPECT_EQ(KxOaPathFindAttributeByTypeName(path, "kxoaextrans", false, &node), nullptr);
}

// Instance trees as partitions build them, over nodes the partitions hold; the partition itself is
// held once, as by its owner.
class KxOaPathLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        KxOaTransform::Initialise();
        KxOaBasePath::Init();
    }
    void TearDown() override {
        // The partitions hold their nodes through the child lists, so this one release each also
        // frees the trees built by the tests.
        for (KxOaPartition* partition : m_partitions) KxOaBase::Release(partition);
        KxOaBasePath::Term();
        KxOaTransform::Terminate();
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }

    // The new group comes back without a reference of its own. It must be added to a parent, which
    // then keeps it alive.
    static KxOaExGroup* MakeGroup(std::initializer_list<KxOaNode*> children) {
        auto* group = new KxOaExGroup;
        for (KxOaNode* child : children) group->AddChild(child);
        return group;
    }
    KxOaPartition* Build(std::initializer_list<KxOaNode*> children) {
        auto* partition = new KxOaPartition(2u);
        partition->AddRef();
        m_partitions.push_back(partition);
        for (KxOaNode* child : children) partition->AddChild(child);
        // The links are built from the children present at this moment, so the tree must be
        // complete before this call.
        partition->BuildInstanceLinks(nullptr, partition, false);
        return partition;
    }
    static KxOaInstanceLink* LinkUnder(KxOaNode* node, const KxOaNode* parent) {
        // Goes through the occurrences of node and returns the first whose parent link stands for
        // parent. The root link has no parent and is passed over; if parent itself occurs several
        // times, only one of the matching links is returned.
        for (KxOaInstanceLink* link = node->GetFirstLink(); link; link = link->nextInstance)
            if (link->parent && link->parent->node == parent) return link;
        return nullptr;
    }
    static KxOaPath Path(std::initializer_list<KxOaNode*> nodes) {
        KxOaPath path;
        for (KxOaNode* node : nodes) path.Append(node);
        return path;
    }
    // Counts how often the node occurs in the instance tree, not how many parents it has: a shared
    // ancestor multiplies the occurrences.
    static int32_t CountLinks(const KxOaNode* node) {
        int32_t count = 0;
        for (KxOaInstanceLink* link = node->GetFirstLink(); link; link = link->nextInstance) ++count;
        return count;
    }

    std::vector<KxOaPartition*> m_partitions;
};

// A partition over levels of nodes: each group holds distinct nodes of the next level, chosen at
// random, and every node has a parent; the last level's nodes are geometry.
struct DagShape {
    const char* name;
    std::vector<int32_t> widths;  // nodes per level below the partition
    // Cut to the width of the next level if larger. A group can end up with more children than
    // this when it also takes in nodes that nobody picked.
    int32_t fanout;               // children of each group
    // Fixes the graph for a given standard library; std::shuffle and the distribution may give
    // different results in another one.
    uint32_t seed;
};

// Makes the nodes level by level, joins each level to the next, and builds the links last, when no
// more children are added. The partition is appended to owned with one reference that the caller
// has to release.
KxOaPartition* BuildDag(const DagShape& shape, std::vector<KxOaPartition*>* owned) {
    std::mt19937 random(shape.seed);
    std::vector<std::vector<KxOaNode*>> levels;
    for (size_t level = 0; level < shape.widths.size(); ++level) {
        const bool last = level + 1 == shape.widths.size();
        std::vector<KxOaNode*> nodes;
        for (int32_t i = 0; i < shape.widths[level]; ++i)
            nodes.push_back(last ? static_cast<KxOaNode*>(new KxOaExGeometry) : new KxOaExGroup);
        levels.push_back(nodes);
    }
    for (size_t level = 0; level + 1 < levels.size(); ++level) {
        std::vector<KxOaNode*>& below = levels[level + 1];
        std::vector<bool> placed(below.size(), false);
        for (KxOaNode* node : levels[level]) {
            // Shuffling the indices and taking the first few gives each group distinct children,
            // which separate random draws would not.
            std::vector<size_t> order(below.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::shuffle(order.begin(), order.end(), random);
            const size_t take = std::min(order.size(), size_t(shape.fanout));
            for (size_t i = 0; i < take; ++i) {
                static_cast<KxOaGroup*>(node)->AddChild(below[order[i]]);
                placed[order[i]] = true;
            }
        }
        // Nodes that no group picked get a random parent, or they would be in no tree and nobody
        // would free them. In "wide and sparse", 6 groups with 2 children each reach at most 12 of
        // the 30 nodes below, so at least 18 are placed here.
        for (size_t i = 0; i < below.size(); ++i) {
            if (placed[i]) continue;
            std::uniform_int_distribution<size_t> pick(0, levels[level].size() - 1);
            static_cast<KxOaGroup*>(levels[level][pick(random)])->AddChild(below[i]);
        }
    }
    auto* partition = new KxOaPartition(2u);
    partition->AddRef();
    owned->push_back(partition);
    for (KxOaNode* node : levels[0]) partition->AddChild(node);
    partition->BuildInstanceLinks(nullptr, partition, false);
    return partition;
}

// Every link is named by its node path, whether the estimate walks down from the root or tries the
// occurrences of the last node; the shapes make sure both happen.
TEST_F(KxOaPathLinkTest, GeneratedDagsResolveEveryLink) {
    const DagShape shapes[] = {
        {"deeply shared", {4, 4, 4, 3}, 3, 7u},
        {"wide and sparse", {40, 6, 30}, 2, 11u},
        {"one wide group", {60, 3}, 1, 5u},
        {"random mix", {5, 9, 7, 12, 4}, 3, 23u},
    };
    int32_t walksInAll = 0;
    int32_t scansInAll = 0;
    for (const DagShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        KxOaPartition* partition = BuildDag(shape, &m_partitions);
        // The links do not count the partition, so the only reference is the fixture's and one
        // release frees it.
        ASSERT_EQ(partition->GetRefCount(), 1u);
        int32_t links = 0;
        int32_t walks = 0;
        int32_t scans = 0;
        KxOaPath path;
        for (KxOaLinkIterator it(partition->GetFirstLink()); it.current; it.Next()) {
            ++links;
            KxOaLinkGetNodePath(it.current, &path, nullptr);
            // The depth counts nodes, the root included, so it equals the length of a path that
            // starts at the root.
            ASSERT_EQ(path.GetLength(), KxOaLinkGetDepth(it.current));
            EXPECT_TRUE(KxOaLinkMatchesPath(it.current, path));
            ASSERT_EQ(KxOaPathFindLink(path), it.current);
            EXPECT_EQ(KxOaPathFindLinkOnChain(path, it.current), it.current);
            // Only nodes that occur at least twice are counted, since a single occurrence leaves
            // nothing to choose between.
            if (it.current->node->GetFirstLink()->nextInstance) {
                if (KxOaPathPrefersDownwardWalk(path)) {
                    ++walks;
                } else {
                    ++scans;
                }
            }
        }
        EXPECT_GT(links, 1);
        // The first letter of the shape's name picks the check, so renaming a shape can change or
        // drop it. "random mix" has none of its own and counts only towards the totals.
        if (shape.name[0] == 'd') {
            EXPECT_GT(walks, 0);
        } else if (shape.name[0] == 'w' || shape.name[0] == 'o') {
            EXPECT_GT(scans, 0);
        }
        walksInAll += walks;
        scansInAll += scans;
    }
    EXPECT_GT(walksInAll, 0);
    EXPECT_GT(scansInAll, 0);
}

// Partition over A, B and C; A and B share G, which holds the geometry X and, when wide, ten more
// children, so that its child count outweighs the sharing and the occurrences of X are tried.
TEST_F(KxOaPathLinkTest, ShortAndPartialPaths) {
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "occurrences tried" : "walk down");
        auto* x = new KxOaExGeometry;
        KxOaExGroup* g = MakeGroup({x});
        if (wide)
            for (int32_t i = 0; i < 10; ++i) g->AddChild(new KxOaExGeometry);
        KxOaExGroup* a = MakeGroup({g});
        KxOaExGroup* b = MakeGroup({g});
        auto* c = new KxOaExGeometry;
        KxOaPartition* root = Build({a, b, c});
        ASSERT_EQ(CountLinks(x), 2);
        // The path leaves open which of the two occurrences of X is meant, so no link is returned,
        // whichever way the search goes.
        const KxOaPath firstTwice = Path({g, x});
        EXPECT_EQ(KxOaPathPrefersDownwardWalk(firstTwice), !wide);
        EXPECT_EQ(KxOaPathFindLink(firstTwice), nullptr);

        // A path may leave out the partition and begin at one of its children, as C does here. X
        // and G lie deeper, and a path beginning at them finds nothing.
        EXPECT_EQ(KxOaPathFindLink(Path({c})), c->GetFirstLink());
        EXPECT_EQ(KxOaPathFindLink(Path({x})), nullptr);
        EXPECT_EQ(KxOaPathFindLink(Path({g})), nullptr);
        EXPECT_EQ(KxOaPathFindLink(KxOaPath()), nullptr);
        EXPECT_EQ(KxOaPathFindLink(Path({root})), root->GetFirstLink());

        KxOaInstanceLink* xUnderA = nullptr;
        KxOaInstanceLink* xUnderB = nullptr;
        // Both occurrences of X have G as parent, so only the grandparent tells them apart.
        for (KxOaInstanceLink* link = x->GetFirstLink(); link; link = link->nextInstance)
            (link->parent->parent->node == a ? xUnderA : xUnderB) = link;
        ASSERT_NE(xUnderA, nullptr);
        EXPECT_EQ(KxOaPathFindLink(Path({a, g, x})), xUnderA);
        ASSERT_NE(xUnderB, nullptr);
        EXPECT_EQ(KxOaPathFindLink(Path({b, g, x})), xUnderB);
        EXPECT_EQ(KxOaPathFindLink(Path({root, b, g, x})), xUnderB);
        // Each node must be a direct child of the one before. This path skips G, and the ones
        // below go through a node without children, run upwards or repeat A.
        EXPECT_EQ(KxOaPathFindLink(Path({root, b, x})), nullptr);
        EXPECT_EQ(KxOaPathFindLink(Path({root, c, x})), nullptr);
        EXPECT_EQ(KxOaPathFindLink(Path({c, root})), nullptr);
        EXPECT_EQ(KxOaPathFindLink(Path({a, a, g, x})), nullptr);
    }
}

// The estimate is 32-bit unsigned arithmetic that wraps: counts of 65,536 on two path nodes make
// the product 2^32, that is 0, so the occurrences are tried; the answer is the same.
TEST_F(KxOaPathLinkTest, EstimateWrapsInThirtyTwoBits) {
    auto* x = new KxOaExGeometry;
    KxOaExGroup* g = MakeGroup({x});
    KxOaExGroup* a = MakeGroup({g});
    KxOaExGroup* b = MakeGroup({g});
    KxOaPartition* root = Build({a, b});
    const KxOaPath path = Path({root, a, g, x});
    // The expected link is found by going through the links, without the path search under test.
    KxOaInstanceLink* answer = KxOaLinkFindChild(LinkUnder(g, a), x);
    EXPECT_TRUE(KxOaPathPrefersDownwardWalk(path));
    // The estimate reads the reference counts, so they are raised by hand. No one owns these extra
    // references: the loops below take them back to 1 for a, held by the partition, and 2 for g,
    // held by a and b. Left in place, they would keep both nodes alive after TearDown.
    for (uint32_t i = a->GetRefCount(); i < 65536u; ++i) a->AddRef();
    for (uint32_t i = g->GetRefCount(); i < 65536u; ++i) g->AddRef();
    EXPECT_FALSE(KxOaPathPrefersDownwardWalk(path));
    EXPECT_EQ(KxOaPathFindLink(path), answer);
    while (a->GetRefCount() > 1) a->ReleaseWithoutDelete();
    while (g->GetRefCount() > 2) g->ReleaseWithoutDelete();
    EXPECT_TRUE(KxOaPathPrefersDownwardWalk(path));
}

TEST_F(KxOaPathLinkTest, DownwardWalkChainAndGeometry) {
    auto* x = new KxOaExGeometry;
    KxOaExGroup* g = MakeGroup({x});
    KxOaExGroup* a = MakeGroup({g});
    KxOaExGroup* b = MakeGroup({g});
    KxOaPartition* root = Build({a, b});
    KxOaInstanceLink* gUnderA = LinkUnder(g, a);
    KxOaInstanceLink* xUnderA = KxOaLinkFindChild(gUnderA, x);
    ASSERT_NE(xUnderA, nullptr);

    // Starts at a value that no call below returns, to show that it is written.
    int32_t matched = 7;
    // matched receives the index of the last node that was found, so a full match of four nodes
    // gives 3.
    EXPECT_EQ(KxOaPathFindLinkDownward(Path({root, a, g, x}), &matched), xUnderA);
    EXPECT_EQ(matched, 3);
    // x is not a child of a, so the walk stops there and returns the link reached so far, with
    // index 1. A result that is not null is therefore no proof of a full match; matched must be
    // compared with the path length.
    EXPECT_EQ(KxOaPathFindLinkDownward(Path({root, a, x, g}), &matched), a->GetFirstLink());
    EXPECT_EQ(matched, 1);
    EXPECT_EQ(KxOaPathFindLinkDownward(Path({g, x}), &matched), nullptr);
    EXPECT_EQ(matched, -1);
    EXPECT_EQ(KxOaPathFindLinkDownward(KxOaPath(), &matched), nullptr);

    // The search goes up from the given link to the path's last node and then compares the
    // parents, so a link below the end of the path still leads to gUnderA.
    EXPECT_EQ(KxOaPathFindLinkOnChain(Path({a, g}), xUnderA), gUnderA);
    EXPECT_EQ(KxOaPathFindLinkOnChain(Path({root, a, g}), xUnderA), gUnderA);
    // The first occurrence of g above the link is the only candidate tried.
    EXPECT_EQ(KxOaPathFindLinkOnChain(Path({b, g}), xUnderA), nullptr);
    // The chain runs from the link towards the root. x is below gUnderA and so is not on it.
    EXPECT_EQ(KxOaPathFindLinkOnChain(Path({a, x}), gUnderA), nullptr);

    EXPECT_EQ(KxOaPathFindGeometryLink(Path({a, g, x})), xUnderA);
    // The path does lead to a link, but its last node is a group and not geometry.
    EXPECT_EQ(KxOaPathFindGeometryLink(Path({a, g})), nullptr);
    EXPECT_EQ(KxOaPathFindGeometryLink(KxOaPath()), nullptr);
}

TEST_F(KxOaPathLinkTest, NodePathsAndMatches) {
    auto* x = new KxOaExGeometry;
    KxOaExGroup* g = MakeGroup({x});
    KxOaExGroup* a = MakeGroup({g});
    KxOaPartition* root = Build({a});
    KxOaInstanceLink* link = x->GetFirstLink();
    KxOaPath path;
    KxOaLinkGetNodePath(link, &path, nullptr);
    EXPECT_TRUE(path.Equals(Path({root, a, g, x})));
    // The third argument is the node the path starts at, itself included; null stands for the
    // root.
    KxOaLinkGetNodePath(link, &path, a);
    EXPECT_TRUE(path.Equals(Path({a, g, x})));
    KxOaLinkGetNodePath(link, &path, x);
    EXPECT_TRUE(path.Equals(Path({x})));
    auto* stranger = new KxOaExGroup;
    stranger->AddRef();
    // A start node that is not above the link is ignored, and the path begins at the root.
    KxOaLinkGetNodePath(link, &path, stranger);
    EXPECT_TRUE(path.Equals(Path({root, a, g, x})));
    KxOaBase::Release(stranger);
    KxOaLinkGetNodePath(root->GetFirstLink(), &path, nullptr);
    EXPECT_TRUE(path.Equals(Path({root})));

    struct Case {
        const char* name;
        KxOaPath path;
        bool matches;
        bool tail;
    };
    // Both checks look for the last occurrence of the link's node in the path and compare upwards
    // from there to the root. The tail check lets more nodes follow, so root, a, g, x, g passes it
    // but not the full one. In root, a, g, x, a, x the last x has a before it where the link has
    // g, so both fail.
    const Case cases[] = {
        {"whole", Path({root, a, g, x}), true, true},
        {"not from the root", Path({a, g, x}), false, false},
        {"followed by more", Path({root, a, g, x, g}), false, true},
        {"node absent", Path({root, a, g}), false, false},
        {"last occurrence decides", Path({root, a, g, x, a, x}), false, false},
        {"empty", Path({}), false, false},
        {"a wrong parent", Path({root, g, g, x}), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KxOaLinkMatchesPath(link, c.path), c.matches);
        EXPECT_EQ(KxOaLinkMatchesPathTail(link, c.path), c.tail);
    }
}

// The guids made here differ only in the last byte of Data4, so the letter alone tells them apart.
KxUGuid Letter(char letter) {
    KxUGuid guid;
    guid.Data1 = 0x0A0B0C0D;
    guid.Data4[7] = uint8_t(letter);
    return guid;
}

TEST_F(KxOaPathLinkTest, GuidDepthCountsStepsUp) {
    auto* x = new KxOaExGeometry;
    KxOaExGroup* g = MakeGroup({x});
    KxOaExGroup* a = MakeGroup({g});
    KxOaPartition* root = Build({a});
    auto* store = new KxOaGuidStore;
    store->Add(Letter('A'));
    store->Add(Letter('G'));
    // Sorting may move entries, so the indices given to the nodes below are looked up only
    // afterwards.
    store->Sort();
    root->SetGuidStore(store);
    a->SetStoreIndex(store->IndexOf(Letter('A')));
    g->SetStoreIndex(store->IndexOf(Letter('G')));
    // Steps up from this link: x is 0, g is 1, a is 2 and the root is 3.
    KxOaInstanceLink* link = x->GetFirstLink();
    EXPECT_EQ(KxOaLinkFindGuidDepth(Letter('G'), link, 0), 1);
    EXPECT_EQ(KxOaLinkFindGuidDepth(Letter('A'), link, 0), 2);
    // The last argument is the step where the search begins, and that step is included. The result
    // still counts from the link, so A stays at 2.
    EXPECT_EQ(KxOaLinkFindGuidDepth(Letter('A'), link, 2), 2);
    // G is at step 1, below the starting step of 2, so it is not seen.
    EXPECT_EQ(KxOaLinkFindGuidDepth(Letter('G'), link, 2), -1);
    EXPECT_EQ(KxOaLinkFindGuidDepth(Letter('Q'), link, 0), -1);
    // Starting above the root, which is step 3, gives -1 like a guid that is not found.
    EXPECT_EQ(KxOaLinkFindGuidDepth(Letter('A'), link, 4), -1);
}

}  // namespace

}  // namespace path_test

/*
 * Checks path dictionaries against small scene graphs whose nodes have one-letter names, so that a
 * whole entry tree can be compared as one string such as R(A(B C) D). The shared fixture keeps the
 * nodes alive in a holder and roots one dictionary at the partition R; the tests add paths, remove
 * or fold them and compare the text again. For the raw stream form, a model's top node is written
 * first and the tree after it in the same stream, so the tree that is read names the newly read
 * nodes. A second fixture writes hand-made records instead of a real tree, to feed the reader
 * wrong objects, false child counts and very deep chains.
 */
#include "scene/path_dict.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "math/box.h"
#include "runtime/memory.h"
#include "scene/box_node_testing.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/material_attribute.h"
#include "scene/model_holder_testing.h"
#include "scene/name_stream.h"
#include "scene/node.h"
#include "scene/partition.h"
#include "scene/scene_stream_testing.h"
#include "scene/transform_attribute.h"

namespace path_dict_test {

namespace {

using BoxNode = KxOaTestBoxNode;

// The entry tree as text: each entry's node name, children in brackets.
std::string Shape(const KxOaPathDictNode* entry) {
    // An empty tree has its own text, so two empty dictionaries compare equal and differ from a
    // lone root, which gives its name.
    if (!entry) return "-";
    std::string text;
    for (const char16_t* c = entry->node->UserName().GetData(); c && *c; ++c) text += char(*c);
    if (entry->IsLeaf()) return text;
    text += "(";
    // Children are listed in stored order, so a comparison also fails when the right entries stand
    // in the wrong positions.
    for (int32_t i = 0; i < entry->GetChildCount(); ++i) {
        if (i) text += " ";
        text += Shape(entry->GetChild(i));
        // Each comparison by text also checks the parent links on the way. EXPECT is used because
        // ASSERT returns without a value and does not compile in a function that returns a string.
        EXPECT_EQ(entry->GetChild(i)->parent, entry);
    }
    return text + ")";
}

}  // namespace

// Entries hold uncounted node pointers, so nodes made in a test go through Hold, Group or Box and
// stay with the holder until TearDown.
class KxOaPathDictTest : public KxOaSceneStreamTest {
protected:
    // The class set-up comes before the first node is made, and TearDown undoes these steps in
    // exactly the reverse order. A new step here needs its counterpart at the mirrored place
    // there.
    void SetUp() override {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        KxOaTransform::Initialise();
        KxOaMaterial::Initialise();
        KxOaBasePath::Init();
        MakeContexts();
        m_root = m_model.HoldPartition(new KxOaPartition(1));
        m_root->SetUserName(u"R");
        m_dict.SetRootNode(m_root);
    }
    void TearDown() override {
        // The entries go before the holder drops the nodes they point to. Leaving this to the
        // destructors would turn the order round: members are destroyed in reverse order of
        // declaration, so m_model would go before m_dict.
        m_dict.Clear();
        DropContexts();
        m_model.Drop();
        KxOaBasePath::Term();
        KxOaMaterial::Terminate();
        KxOaTransform::Terminate();
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }

    template <typename Node>
    Node* Hold(Node* node) {
        return m_model.Hold(node);
    }
    KxOaExGroup* Group(const char16_t* name, KxOaGroup* parent) {
        auto* group = Hold(new KxOaExGroup);
        group->SetUserName(name);
        // A null parent leaves the group outside the tree of R, either as a node without an
        // occurrence or as the top of a separate model to be streamed.
        if (parent) parent->AddChild(group);
        return group;
    }
    BoxNode* Box(const char16_t* name, KxOaGroup* parent, const KxLBox3f& box) {
        auto* node = Hold(new BoxNode(box));
        node->SetUserName(name);
        parent->AddChild(node);
        return node;
    }
    static KxOaPath Path(std::initializer_list<KxOaNode*> nodes) {
        KxOaPath path;
        for (KxOaNode* node : nodes) path.Append(node);
        return path;
    }
    // Needed before a test goes from nodes to their occurrences, as with AddNode or GetFirstLink.
    // Tests that spell out their paths do without it.
    void Link() { m_root->BuildInstanceLinks(nullptr, m_root, false); }

    // A stream of the model's top node, so that what write adds refers back to its nodes.
    template <typename Write>
    void WriteAfterModel(KxUStreamBuffer& sink, KxOaNode* model, Write write) {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, kKxOaStreamVersion);
        KxOaWriteObject(&writer, model);
        write(writer);
        EXPECT_TRUE(writer.End());
        // The write context belongs to the fixture and is used again for the next stream of the
        // same test, so it is cleared after each one.
        m_write->Clear();
    }
    // The model's top node read back (held), then read with it; answers the stream's error.
    template <typename Read>
    int32_t ReadAfterModel(KxUStreamBuffer& sink, Read read) {
        KxUReadStream reader(&sink);
        BeginRead(reader);
        auto* model = static_cast<KxOaNode*>(KxOaReadObject(&reader));
        EXPECT_NE(model, nullptr);
        if (model) {
            // The dictionaries filled by the callback live longer than the reader and do not count
            // their nodes, so the holder has to take the model before the callback runs.
            Hold(model);
            read(reader, model);
        }
        // Taken before End, so the result is the error as the callback left it.
        const int32_t error = reader.error;
        reader.End(true);
        m_read->Clear();
        return error;
    }

    KxOaPartition* m_root = nullptr;
    KxOaPathDict m_dict;
    KxOaTestModelHolder m_model;
};

TEST_F(KxOaPathDictTest, LookupTellsInnerLeafBelowLeafAndAbsent) {
    KxOaExGroup* a = Group(u"A", m_root);
    KxOaExGroup* b = Group(u"B", a);
    KxOaExGroup* c = Group(u"C", a);
    KxOaExGroup* x = Group(u"X", a);
    KxOaExGroup* stray = Group(u"S", nullptr);

    KxOaPathDictNode* entry = nullptr;
    EXPECT_EQ(m_dict.Lookup(Path({m_root}), &entry), KxOaPathDict::kAbsent);  // empty dictionary
    // With A as a leaf, the entry stands for all that lies below it: the path R A X gives
    // kBelowLeaf and hands back the entry of A.
    KxOaPathDictNode* aEntry = m_dict.Insert(Path({m_root, a}), false);
    ASSERT_NE(aEntry, nullptr);
    EXPECT_EQ(aEntry->node, a);
    EXPECT_EQ(m_dict.Lookup(Path({m_root, a}), &entry), KxOaPathDict::kLeaf);
    EXPECT_EQ(entry, aEntry);
    EXPECT_EQ(m_dict.Lookup(Path({m_root, a, x}), &entry), KxOaPathDict::kBelowLeaf);
    EXPECT_EQ(entry, aEntry);

    // Adding a path below a leaf turns that leaf into an inner entry and so narrows what is
    // covered. Paths below A gave kBelowLeaf before; now R A C gives kAbsent, because A has an
    // entry for B alone.
    KxOaPathDictNode* bEntry = m_dict.Insert(Path({m_root, a, b}), false);
    EXPECT_EQ(bEntry->parent, aEntry);
    EXPECT_EQ(m_dict.Insert(Path({m_root, a, b}), false), bEntry);  // already there
    struct Case {
        const char* name;
        KxOaPath path;
        int32_t code;
    };
    // Lookup compares the path with the entries and not with the scene graph: X is no child of B,
    // yet R A B X still counts as below the leaf B.
    const Case cases[] = {
        {"inner", Path({m_root, a}), KxOaPathDict::kInner},
        {"leaf", Path({m_root, a, b}), KxOaPathDict::kLeaf},
        {"no matching child", Path({m_root, a, c}), KxOaPathDict::kAbsent},
        {"below the leaf", Path({m_root, a, b, x}), KxOaPathDict::kBelowLeaf},
        {"root", Path({m_root}), KxOaPathDict::kInner},
        {"empty path", Path({}), KxOaPathDict::kAbsent},
        {"another first node", Path({a, b}), KxOaPathDict::kAbsent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_dict.Lookup(c.path, &entry), c.code);
    }
    // Refused paths give null and leave the tree as it was, which the text at the end confirms.
    EXPECT_EQ(m_dict.Insert(Path({stray, a}), false), nullptr);
    EXPECT_EQ(m_dict.Insert(Path({}), false), nullptr);
    EXPECT_EQ(Shape(m_dict.GetRootEntry()), "R(A(B))");
}

TEST_F(KxOaPathDictTest, DeletingMovesTheLastSiblingAndClimbs) {
    KxOaExGroup* a = Group(u"A", m_root);
    KxOaExGroup* b = Group(u"B", m_root);
    KxOaExGroup* c = Group(u"C", m_root);
    KxOaExGroup* d = Group(u"D", c);
    KxOaExGroup* e = Group(u"E", d);
    for (KxOaNode* n : {static_cast<KxOaNode*>(a), static_cast<KxOaNode*>(b)})
        m_dict.AddPath(Path({m_root, n}));
    m_dict.AddPath(Path({m_root, c, d, e}));
    EXPECT_EQ(Shape(m_dict.GetRootEntry()), "R(A B C(D(E)))");

    // The 0 returned for a removed leaf is the same value as kInner, which is also what an inner
    // path gives when nothing is removed. The code alone does not tell the two apart, so the tree
    // text has to.
    EXPECT_EQ(m_dict.RemovePath(Path({m_root, b}), false), KxOaPathDict::kInner);
    EXPECT_EQ(Shape(m_dict.GetRootEntry()), "R(A C(D(E)))");
    EXPECT_EQ(m_dict.RemovePath(Path({m_root, c, d}), false), KxOaPathDict::kInner);  // inner: kept
    EXPECT_EQ(m_dict.RemovePath(Path({m_root, b}), false), KxOaPathDict::kAbsent);
    // Climbing takes C and D with E, as neither holds anything else.
    EXPECT_EQ(m_dict.RemovePath(Path({m_root, c, d, e}), true), KxOaPathDict::kInner);
    EXPECT_EQ(Shape(m_dict.GetRootEntry()), "R(A)");
    m_dict.AddPath(Path({m_root, c, d, e}));
    // Without climbing, D stays and becomes a leaf. The dictionary then stands for everything
    // below D, where before it covered E alone.
    m_dict.RemovePath(Path({m_root, c, d, e}), false);
    EXPECT_EQ(Shape(m_dict.GetRootEntry()), "R(A C(D))");

    // A node entered twice is removed wherever it stands; removing the root empties the dictionary.
    m_dict.AddPath(Path({m_root, a, d}));
    // Before this call the tree is R(A(D) C(D)). The path R A D was accepted although D is no
    // child of A in the graph, since adding a path checks just its first node. Both entries go,
    // and A and C are left as leaves.
    m_dict.RemoveNode(d, false);
    EXPECT_EQ(Shape(m_dict.GetRootEntry()), "R(A C)");
    m_dict.RemoveNode(m_root, false);
    EXPECT_TRUE(m_dict.IsEmpty());
}

TEST_F(KxOaPathDictTest, GroupsFoldOnlyWithCollapse) {
    KxOaExGroup* a = Group(u"A", m_root);
    KxOaExGroup* g = Group(u"G", a);
    KxOaExGroup* x = Group(u"X", g);
    KxOaExGroup* y = Group(u"Y", g);
    KxOaExGroup* other = Group(u"O", m_root);

    m_dict.Insert(Path({m_root, a, g, x}), false);
    m_dict.Insert(Path({m_root, a, g, y}), false);
    EXPECT_EQ(Shape(m_dict.GetRootEntry()), "R(A(G(X Y)))");
    KxOaPathDict folding;
    folding.SetRootNode(m_root);
    KxOaPathDictNode* first = folding.Insert(Path({m_root, a, g, x}), true);
    EXPECT_EQ(first->node, x);  // G has another child: nothing folds yet
    // The second child completes G, and A, which holds only G, folds in turn.
    KxOaPathDictNode* folded = folding.Insert(Path({m_root, a, g, y}), true);
    // Folding frees the entries below A, so Insert returns the entry that now covers the path
    // instead of one for Y. The pointer in first is dangling from here on.
    EXPECT_EQ(folded->node, a);
    EXPECT_EQ(Shape(folding.GetRootEntry()), "R(A)");

    // Folding everything at once goes bottom up; the root stays inner while O is missing.
    m_dict.CollapseAll();
    EXPECT_EQ(Shape(m_dict.GetRootEntry()), "R(A)");
    m_dict.AddPath(Path({m_root, other}));
    m_dict.CollapseAll();
    EXPECT_EQ(Shape(m_dict.GetRootEntry()), "R");

    // A leaf node that is no group never folds its parent's entry alone, and a missing child blocks.
    KxOaPathDict partial;
    partial.SetRootNode(m_root);
    partial.Insert(Path({m_root, a, g, x}), false);
    // The two GetChild calls lead from R over A to G, which has an entry for 1 of its 2 children.
    // False means that the entry is still inner after the call.
    EXPECT_FALSE(partial.GetRootEntry()->GetChild(0)->GetChild(0)->Collapse(false));
    EXPECT_FALSE(partial.GetRootEntry()->Collapse(true));
    EXPECT_EQ(Shape(partial.GetRootEntry()), "R(A(G(X)))");  // G still misses Y, so nothing above folds
}

TEST_F(KxOaPathDictTest, IteratorsWalkEntriesAndLeavesInPreOrder) {
    KxOaExGroup* a = Group(u"A", m_root);
    KxOaExGroup* b = Group(u"B", a);
    KxOaExGroup* c = Group(u"C", a);
    KxOaExGroup* d = Group(u"D", m_root);
    m_dict.AddPath(Path({m_root, a, b}));
    m_dict.AddPath(Path({m_root, a, c}));
    m_dict.AddPath(Path({m_root, d}));

    auto text = [](const KxOaPath& path) {
        std::string out;
        for (int32_t i = 0; i < path.GetLength(); ++i) out += char(path.GetAt(i)->UserName().GetData()[0]);
        return out;
    };
    std::vector<std::string> all;
    KxOaPathDictIterator it;
    for (it.BeginAll(m_dict); it.current; it.Next()) {
        all.push_back(text(it.path));
        // The iterator has to keep its path in step with the current entry. Going from RAC to RD,
        // two nodes come off the end before one is added.
        EXPECT_EQ(it.path.GetLast(), it.current->node);
    }
    EXPECT_EQ(all, (std::vector<std::string>{"R", "RA", "RAB", "RAC", "RD"}));
    std::vector<std::string> leaves;
    // The iterator has just run to its end and is started again as it is, so beginning a walk must
    // reset both the path and the positions.
    for (it.BeginLeaves(m_dict); it.current; it.NextLeaf()) leaves.push_back(text(it.path));
    EXPECT_EQ(leaves, (std::vector<std::string>{"RAB", "RAC", "RD"}));

    KxOaPathDict empty;
    it.BeginLeaves(empty);
    EXPECT_EQ(it.current, nullptr);
    KxOaPathDict copy;
    copy.SetRootNode(m_root);
    // AddAll passes on leaf paths, here RAB, RAC and RD, and the shared prefixes join up again on
    // insertion. The root node must be set beforehand, or the paths would be refused.
    copy.AddAll(m_dict);
    EXPECT_EQ(Shape(copy.GetRootEntry()), "R(A(B C) D)");
    // The clone belongs to the caller and not to the dictionary, so it is freed by hand below;
    // Free also clears the pointer it is given.
    KxOaPathDictNode* clone = m_dict.CloneTree();
    EXPECT_EQ(Shape(clone), "R(A(B C) D)");
    EXPECT_NE(clone, m_dict.GetRootEntry());
    KxOaPathDictNode::Free(&clone);
    EXPECT_EQ(clone, nullptr);
    KxOaPath path;
    m_dict.GetRootEntry()->GetChild(0)->GetChild(1)->GetPath(&path);
    EXPECT_EQ(text(path), "RAC");
}

TEST_F(KxOaPathDictTest, NodesEnterEveryOccurrenceAndContainmentLooksBelowLeaves) {
    KxOaExGroup* a = Group(u"A", m_root);
    KxOaExGroup* b = Group(u"B", m_root);
    KxOaExGroup* shared = Group(u"S", a);
    // The second parent gives S, and the box below it, two occurrences: R A S and R B S.
    b->AddChild(shared);
    BoxNode* leaf = Box(u"L", shared, {{0, 0, 0}, {1, 1, 1}});
    b->AddAttribute(new KxOaExTrans({10, 0, 0}));
    KxOaExGroup* outside = Group(u"O", nullptr);
    Link();

    EXPECT_TRUE(m_dict.AddNode(m_root));
    EXPECT_EQ(Shape(m_dict.GetRootEntry()), "R");
    // Clear drops the entries but keeps the root node, so AddNode works again without another
    // SetRootNode.
    m_dict.Clear();
    EXPECT_FALSE(m_dict.AddNode(outside));  // no occurrence
    EXPECT_TRUE(m_dict.AddNode(shared));
    EXPECT_EQ(Shape(m_dict.GetRootEntry()), "R(A(S) B(S))");
    EXPECT_TRUE(m_dict.HasEntryForNode(shared));
    EXPECT_FALSE(m_dict.HasEntryForNode(leaf));
    EXPECT_TRUE(m_dict.ContainsNode(leaf));  // below the leaf entries' group
    EXPECT_FALSE(m_dict.ContainsNode(outside));
    KxLBox3f box;
    m_dict.ComputeBoundingBox(&box);
    // L spans 0 to 1 in x. Through A it stays there, through B it is moved by 10 to 10 to 11, and
    // the union runs from 0 to 11.
    EXPECT_EQ(box.min.x, 0);
    EXPECT_EQ(box.max.x, 11);

    KxOaPathDict links;
    links.SetRootNode(m_root);
    EXPECT_EQ(links.AddLink(nullptr), nullptr);
    // A link names a single occurrence, so this adds one path to L, whereas AddNode would add
    // both.
    KxOaPathDictNode* entry = links.AddLink(leaf->GetFirstLink());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->node, leaf);
    EXPECT_FALSE(links.ContainsNode(outside));
    KxOaPathDict none;
    EXPECT_FALSE(none.ContainsNode(leaf));
    // The box still holds the result from above, so an empty dictionary must overwrite it and not
    // just leave it alone.
    none.ComputeBoundingBox(&box);
    EXPECT_TRUE(KxLBox3fIsEmpty(&box));
}

// The model travels in the same stream, so the entries hold back references to its nodes.
TEST_F(KxOaPathDictTest, RawFormRoundTripsTheTree) {
    KxOaExGroup* model = Group(u"M", nullptr);
    KxOaExGroup* a = Group(u"A", model);
    KxOaExGroup* b = Group(u"B", a);
    KxOaExGroup* c = Group(u"C", a);
    KxOaExGroup* d = Group(u"D", model);
    m_dict.SetRootNode(model);
    m_dict.AddPath(Path({model, a, b}));
    m_dict.AddPath(Path({model, a, c}));
    m_dict.AddPath(Path({model, d}));
    KxOaPathDict empty;
    // The empty dictionary takes the same route: the path added before reading has to disappear,
    // and both sides then give "-".
    for (const KxOaPathDict* source : {&m_dict, &empty}) {
        KxUStreamBuffer sink;
        WriteAfterModel(sink, model, [&](KxUWriteStream& writer) { source->WriteTree(&writer); });
        KxOaPathDict read;
        const int32_t error = ReadAfterModel(sink, [&](KxUReadStream& reader, KxOaNode* root) {
            read.SetRootNode(root);
            read.AddPath(Path({root}));  // replaced by what is read
            read.ReadTree(&reader);
            if (!read.IsEmpty()) {
                // The entry must point to the model just read from this stream and not to the one
                // that was written; the names alone would not show the difference.
                EXPECT_EQ(read.GetRootEntry()->node, root);
            }
        });
        EXPECT_EQ(error, 0);
        EXPECT_EQ(Shape(read.GetRootEntry()), Shape(source->GetRootEntry()));
    }
}

// Crafted raw trees: each record an object and a child count, after the model's root node.
struct RawRecord {
    // May be null or something other than a node, which a real entry tree would not contain.
    KxOaBase* object;
    // Written as given, without regard to how many records follow, so it can be negative or far
    // too large.
    int32_t count;
};

// Its records take the place of a tree written by WriteTree, which could not produce the broken
// forms needed here.
class KxOaPathDictRawTest : public KxOaPathDictTest {
protected:
    void SetUp() override {
        KxOaPathDictTest::SetUp();
        m_model = Group(u"M", nullptr);
    }

    // The dictionary read from the records with the stream's error; the read's memory growth
    // goes to grown.
    int32_t ReadRecords(const std::vector<RawRecord>& records, KxOaPathDict* read, uint64_t* grown) {
        KxUStreamBuffer sink;
        WriteAfterModel(sink, m_model, [&](KxUWriteStream& writer) {
            // The same layout as WriteTree: a bool word of 1 for a tree that is present, then an
            // object reference and a child count per entry in pre-order.
            writer.WriteBoolWord(1);
            for (const RawRecord& record : records) {
                KxOaWriteObject(&writer, record.object);
                writer.WriteInt32Value(record.count);
            }
        });
        return ReadAfterModel(sink, [&](KxUReadStream& reader, KxOaNode* model) {
            read->SetRootNode(model);
            const uint64_t before = KxUMemory::GetTotalAllocated();
            read->ReadTree(&reader);
            const uint64_t after = KxUMemory::GetTotalAllocated();
            // The values are unsigned, so a drop in the total is reported as 0 instead of wrapping
            // round to a huge growth.
            if (grown) *grown = after > before ? after - before : 0;
        });
    }

    // Hides the holder of the same name in the base fixture. Hold and Group are base members and
    // still use the holder, while code in this fixture and its tests sees the group M.
    KxOaExGroup* m_model = nullptr;
};

TEST_F(KxOaPathDictRawTest, BadObjectsEndTheirEntry) {
    KxOaExGroup* a = Group(u"A", m_model);
    auto* material = Hold(new KxOaExMaterial);
    struct Case {
        const char* name;
        KxOaBase* object;
    };
    const Case cases[] = {{"a material", material}, {"null", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOaPathDict read;
        // A is a good entry and has been taken by the time the bad object is met. The dictionary
        // must still end empty rather than keep the part that was read.
        EXPECT_EQ(ReadRecords({{m_model, 2}, {a, 0}, {c.object, 0}}, &read, nullptr), 16);
        EXPECT_TRUE(read.IsEmpty());
    }
    KxOaPathDict negative;
    EXPECT_EQ(ReadRecords({{m_model, -1}}, &negative, nullptr), 16);
    EXPECT_TRUE(negative.IsEmpty());
}

// An object read before the tree that the reader lets go must read as null when the tree names it
// again: the tree ends with 16, never reaching the freed object. The crafted stream, and the one
// fuzzing found (a material at version 448, whose reading asks for its converters).
TEST_F(KxOaPathDictRawTest, AnObjectLetGoBeforeTheTreeReadsAsNullInIt) {
    auto* material = Hold(new KxOaExMaterial);
    KxUStreamBuffer crafted;
    {
        // Written without WriteAfterModel, because the material itself must be the first object in
        // the stream, to be let go before the tree names it again.
        KxUWriteStream writer(&crafted);
        BeginWrite(writer, kKxOaStreamVersion);
        KxOaWriteObject(&writer, material);
        writer.WriteBoolWord(1);
        KxOaWriteObject(&writer, material);
        writer.WriteInt32Value(0);
        ASSERT_TRUE(writer.End());
        m_write->Clear();
    }
    std::ifstream seed(std::string(KX_FUZZ_CORPUS_DIR) + "/path_dict/reproducer-dropped-object-named-again",
                       std::ios::binary);
    const std::string found((std::istreambuf_iterator<char>(seed)), std::istreambuf_iterator<char>());
    // Also stops the test when the file cannot be opened, since the string is then empty.
    ASSERT_EQ(found.size(), 292u);
    // Binary windows must be 8-byte aligned, as a sink's own buffers are; the flag byte goes.
    std::vector<uint64_t> words((found.size() - 1 + 7) / 8);
    // Of the 292 bytes 291 remain, and (291 + 7) / 8 gives 37 words, or 296 bytes, enough for the
    // copy.
    std::memcpy(words.data(), found.data() + 1, found.size() - 1);
    KxUStreamBuffer fuzzed;
    fuzzed.SetBuffer(words.data(), found.size() - 1, 1);
    for (KxUStreamBuffer* sink : {&crafted, &fuzzed}) {
        SCOPED_TRACE(sink == &crafted ? "crafted" : "found by fuzzing");
        KxUReadStream reader(sink);
        BeginRead(reader);
        // Asked for before the read, while the next number is still the one this object will get.
        // Afterwards it would belong to a later object.
        const int32_t number = reader.NextObjectNumber();
        KxOaBase* object = KxOaReadObject(&reader);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetType(), KxOaExMaterial::GetClassType());
        KxOaDropUnclaimed(&reader, number, object, KxOaGetStreamTypeOf(object->GetType()));
        KxOaPathDict read;
        read.SetRootNode(m_model);
        read.ReadTree(&reader);
        EXPECT_EQ(reader.error, 16);
        EXPECT_TRUE(read.IsEmpty());
        reader.End(true);
        m_read->Clear();
    }
}

// A chain at the nesting limit reads; one entry more, or a chain a hundred times deeper, ends with
// 16 before the excess is read, and freeing or folding what came needs no deep stack.
TEST_F(KxOaPathDictRawTest, NestingBeyondTheLimitIsRefused) {
    KxOaExGroup* a = Group(u"A", m_model);
    struct Case {
        int32_t depth;
        int32_t error;
    };
    for (const Case& c : {Case{1000, 0}, Case{1001, 16}, Case{100000, 16}}) {
        SCOPED_TRACE(c.depth);
        std::vector<RawRecord> records{{m_model, 1}};
        // The depth counts the root entry. For 1000, the root record is followed by levels 1 to
        // 999, each naming A; levels up to 998 announce one child and level 999 announces none.
        // Naming the same node again and again is enough, as the limit concerns entries.
        for (int32_t level = 1; level < c.depth; ++level) records.push_back({a, level + 1 < c.depth ? 1 : 0});
        KxOaPathDict read;
        EXPECT_EQ(ReadRecords(records, &read, nullptr), c.error);
        EXPECT_EQ(read.IsEmpty(), c.error != 0);
        if (read.IsEmpty()) continue;
        int32_t depth = 0;
        KxOaPathDictIterator it;
        // A chain has one leaf, so the length of its path, root included, is the depth of the
        // tree.
        for (it.BeginLeaves(read); it.current; it.NextLeaf()) depth = it.path.GetLength();
        EXPECT_EQ(depth, c.depth);
        // Cloning, freeing and folding are run for their walks over 1000 nested entries; their
        // results are not compared.
        KxOaPathDictNode* clone = read.CloneTree();
        KxOaPathDictNode::Free(&clone);
        read.CollapseAll();
    }
}

TEST_F(KxOaPathDictRawTest, HugeChildCountsReserveLittle) {
    KxOaExGroup* a = Group(u"A", m_model);
    KxOaPathDict read;
    uint64_t grown = 0;
    // The root claims 2147483647 children, but three follow. Space must grow with the entries that
    // arrive: reserving one 8-byte pointer per claimed child would ask for about 16 GiB.
    const int32_t error = ReadRecords({{m_model, 0x7FFFFFFF}, {a, 0}, {a, 0}, {a, 0}}, &read, &grown);
    EXPECT_NE(error, 0);  // the data ends before the count does
    EXPECT_LT(grown, 65536u);
    EXPECT_TRUE(read.IsEmpty());
}

}  // namespace path_dict_test

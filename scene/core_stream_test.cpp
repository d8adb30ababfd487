/*
 * Checks that hierarchies written by KxOaCoreStream read back alike, and that bad ones are refused
 * with nothing left allocated. The bytes come from a hierarchy built over a grid or put together
 * in the test, or from words laid down by hand. WriteStream numbers the shapes by position, and
 * ReadStream resolves those numbers against a partition's fragments. Describe then flattens the
 * hierarchies on both sides into lists of Entry that can be compared. A shape that already has a
 * parent is refused on reading, so a test calls KeepTreeAside(1) on the partition before it reads,
 * and deletes what it read before it looks at the shapes again.
 */
#include "scene/core_stream.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <vector>

#include "runtime/component.h"
#include "runtime/dict.h"
#include "scene/core_stream_testing.h"
#include "scene/graph_testing.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "viewer/culling_hierarchy.h"
#include "viewer/dynamic_group.h"

namespace core_stream_test {

using scene_test::GraphPassTest;

// One node of a hierarchy in pre-order: its kind (G static group, L static leaf, S single leaf,
// D dynamic group, s shape), depth, the number of its shape and what it shows.
struct Entry {
    char kind;
    int32_t depth;
    // Stays -1 for each node that is not a shape.
    int32_t shape;
    KxLBox3f box;
    uint32_t count;
    uint32_t kinds;
    double weight;
    uint32_t display;
};

// Bounds and weight are compared exactly, without a tolerance, so a summary that only comes close
// after reading counts as a difference.
bool operator==(const Entry& a, const Entry& b) {
    return a.kind == b.kind && a.depth == b.depth && a.shape == b.shape && a.box.min.x == b.box.min.x &&
           a.box.min.y == b.box.min.y && a.box.min.z == b.box.min.z && a.box.max.x == b.box.max.x &&
           a.box.max.y == b.box.max.y && a.box.max.z == b.box.max.z && a.count == b.count &&
           a.kinds == b.kinds && a.weight == b.weight && a.display == b.display;
}

// Used by the test framework to print a failed comparison. It leaves out z, the kind bits and the
// display flags, so two entries can print alike and still differ.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << e.kind << e.depth << "#" << e.shape << " n" << e.count << " w" << e.weight << " ["
               << e.box.min.x << "," << e.box.min.y << " " << e.box.max.x << "," << e.box.max.y << "]";
}

// The flags that Describe compares. Bits outside this mask, such as pending changes, may differ
// between the written and the read hierarchy without failing a test.
constexpr uint32_t kDisplay = KxOcBaseTraversable::eHidden | KxOcBaseTraversable::eDrawFirst |
                              KxOcBaseTraversable::eIgnoreClip | KxOcBaseTraversable::eUnpickable;

// The hierarchy in pre-order; asStatic describes dynamic groups and single leaves as the static
// kinds the old form stores them as.
void Describe(KxOcBaseTraversable* node, const std::map<const KxOcBaseTraversable*, int32_t>& numbers,
              bool asStatic, int32_t depth, std::vector<Entry>* out) {
    Entry e{};
    e.depth = depth;
    e.shape = -1;
    node->GetNodeBounds(&e.box);
    e.count = node->primitiveCount;
    e.kinds = node->GetKindBits();
    e.weight = node->priorityScale;
    e.display = node->flags & kDisplay;
    if (node->IsShape()) {
        e.kind = 's';
        // at() throws for a shape that is not in the map, so an empty map will do only for a
        // hierarchy without shapes.
        e.shape = numbers.at(node);
        out->push_back(e);
        return;
    }
    // The two dynamic kinds are picked out by type first; only what remains is split into leaf and
    // group by IsLeafLevel. With asStatic a dynamic group over a single leaf gives G, L in place
    // of D, S.
    if (dynamic_cast<KxOcDynamicGroup*>(node)) {
        e.kind = asStatic ? 'G' : 'D';
    } else if (dynamic_cast<KxOcSingleLeaf*>(node)) {
        e.kind = asStatic ? 'L' : 'S';
    } else {
        e.kind = node->IsLeafLevel() ? 'L' : 'G';
    }
    out->push_back(e);
    KxOcBaseTraversable** children = nullptr;
    // The cast relies on the return above: a node that gets here is not a shape.
    const int32_t count = static_cast<KxOcTraversable*>(node)->GetChildren(&children);
    // One call deep for each level, so the deepest hierarchy a test describes sets the stack this
    // needs.
    for (int32_t i = 0; i < count; ++i) Describe(children[i], numbers, asStatic, depth + 1, out);
}

// The words of a hand-made tagged hierarchy: tags (kind-11 words), counts and shape numbers.
struct Word {
    enum Form { kTag, kCount, kIndex } form;
    // Wide enough for both a full uint32_t tag or number and a negative count: Count(-1) stays -1
    // until it is written as an int32_t.
    int64_t value;
};
// The tags the tests use are 0 for no node, 1 shape, 2 static leaf, 3 static group, 4 single leaf
// and 5 dynamic group. After 1 and 4 comes a shape number, after 2, 3 and 5 a child count and then
// the children. So {Tag(2), Count(1), Tag(1), Index(3)} is a static leaf holding shape 3.
Word Tag(uint32_t tag) {
    return {Word::kTag, tag};
}
Word Count(int32_t count) {
    return {Word::kCount, count};
}
Word Index(uint32_t index) {
    return {Word::kIndex, index};
}

class CoreStreamTest : public GraphPassTest {
protected:
    // What write puts in a stream of the version, the shapes numbered by their position; the
    // stream's error.
    template <typename Write>
    static int32_t WriteStream(KxUStreamBuffer& sink, int32_t version,
                               const std::vector<KxOaCoreShape*>& numbered, Write write) {
        // The context and the tag are declared ahead of the writer, which is given pointers to
        // both, so they are destroyed after it.
        KxOaStreamContext context;
        for (size_t i = 0; i < numbered.size(); ++i)
            KxOaStreamContext::AddObjectIndex(&context, numbered[i], int32_t(i));
        KxUString8 tag;
        KxOaGetStreamFormatName(version, &tag);
        KxUWriteStream writer(&sink);
        writer.SetSchema(KxOaGetStreamFormat());
        // Set after SetSchema, so that the version asked for is the one that stands when Begin
        // runs.
        writer.schemaVersion = version;
        writer.schemaName = tag.GetData();
        KxOaStreamContext::Attach(writer, &context);
        EXPECT_TRUE(writer.Begin(tag.GetLength() > 0, false));
        write(writer);
        // Taken before End, so the result tells how write itself fared.
        const int32_t error = writer.error;
        writer.End();
        return error;
    }
    static void WriteWords(KxUStreamBuffer& sink, int32_t version, const std::vector<Word>& words) {
        // No shapes are numbered here: an Index word goes out as a bare number, which lets a test
        // name a shape that does not exist.
        WriteStream(sink, version, {}, [&](KxUWriteStream& writer) {
            for (const Word& w : words) {
                if (w.form == Word::kTag) writer.WriteKind11Word(uint32_t(w.value));
                if (w.form == Word::kCount) writer.WriteInt32Value(int32_t(w.value));
                if (w.form == Word::kIndex) writer.WriteUInt32(uint32_t(w.value));
            }
        });
    }
    // The hierarchy of sink against the fragments of partition; the caller owns it.
    static KxOcBaseTraversable* ReadStream(KxUStreamBuffer& sink, int32_t version, KxOaPartition* partition,
                                           int32_t* error) {
        KxOaStreamContext context;
        context.partition = partition;
        KxUString8 tag;
        KxOaGetStreamFormatName(version, &tag);
        KxUReadStream reader(&sink);
        reader.knownSchemas.PushBack(KxOaGetStreamFormat());
        KxOaStreamContext::Attach(reader, &context);
        // A version whose format name is empty is begun without a tag, so the reader is given the
        // schema and version by hand, matching what WriteStream set.
        if (tag.GetLength() == 0) {
            reader.SetSchema(KxOaGetStreamFormat());
            reader.schemaVersion = version;
        }
        EXPECT_TRUE(reader.Begin(tag.GetLength() > 0, false));
        KxOcBaseTraversable* read = KxOaCoreStream::ReadHierarchy(&reader);
        *error = reader.error;
        // The error has been copied by now, so what End does cannot change what the caller sees.
        reader.End(true);
        return read;
    }

    static std::vector<KxOaCoreShape*> Fragments(const KxOaPartition* partition) {
        std::vector<KxOaCoreShape*> shapes;
        for (int32_t i = 0; i < partition->Fragments().GetLength(); ++i)
            shapes.push_back(partition->Fragments().GetAt(i));
        return shapes;
    }
    // The shared model's six shapes as pinned fragments of P, in leaf order.
    void MakeFragments() {
        MakeModel();
        ASSERT_EQ(P->BuildHierarchy(0, nullptr, nullptr), 1);
        P->KeepTreeAside(1);
        // Six fragments make Index(0) to Index(5) valid and Index(6) the first number out of
        // range, which the refusal cases count on.
        ASSERT_EQ(P->Fragments().GetLength(), 6);
    }
    void ExpectFragmentsFree(const KxOcBaseTraversable* held = nullptr) const {
        for (KxOaCoreShape* shape : Fragments(P)) {
            // A shape that the test itself keeps in a group still has its parent, so it is left
            // out.
            if (shape == held) continue;
            EXPECT_EQ(shape->parent, nullptr);
            EXPECT_EQ(shape->flags & KxOcBaseTraversable::eSharedParents, 0u);
        }
    }
    // Reads words at the version and expects the error, nothing left made.
    void ExpectRefused(const std::vector<Word>& words, int32_t error, int32_t version = 449,
                       const KxOcBaseTraversable* held = nullptr) {
        KxUStreamBuffer sink;
        WriteWords(sink, version, words);
        // Counted once the sink is filled and again while it is still alive, so its bytes cancel
        // out and a difference can only come from the reading.
        const uint64_t before = KxUMemory::GetAllocatedBytes();
        int32_t got = 0;
        KxOcBaseTraversable* read = ReadStream(sink, version, P, &got);
        EXPECT_EQ(read, nullptr);
        // An error of 0 here means that any failure will do, not that success is expected.
        if (error) {
            EXPECT_EQ(got, error);
        } else {
            EXPECT_NE(got, 0);
        }
        EXPECT_EQ(KxUMemory::GetAllocatedBytes(), before);
        ExpectFragmentsFree(held);
    }
};

TEST_F(CoreStreamTest, BuiltHierarchiesReadBackAsWritten) {
    struct Case {
        uint32_t kind;
        int32_t version;
        bool dynamicForm;
    };
    // Dynamic kinds are stored from version 77 on, so 77 and 76 stand on the two sides of that
    // step. The last case puts a dynamic hierarchy through WriteHierarchyOld, which has to store
    // it as static even at 449.
    const Case cases[] = {{1, 449, false}, {1, 77, false}, {1, 28, false}, {0, 449, false},
                          {2, 449, true},  {2, 77, true},  {2, 76, true},  {2, 449, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "kind " << c.kind << " at " << c.version << (c.dynamicForm ? " dynamic" : ""));
        scene_test::CoreStreamGrid grid(c.kind, 300);
        ASSERT_EQ(grid.built, 1);
        KxOaPartition* partition = grid.partition;
        const std::vector<KxOaCoreShape*>& numbered = grid.shapes;
        ASSERT_EQ(numbered.size(), 300u);
        std::map<const KxOcBaseTraversable*, int32_t> numbers;
        for (size_t i = 0; i < numbered.size(); ++i) numbers[numbered[i]] = int32_t(i);
        KxOcTraversable* root = partition->GetHierarchy();
        // Kind 2 in the dynamic form at 77 is expected back as D and S nodes; at 76, or in the old
        // form, the same hierarchy is expected back as G and L.
        const bool storedDynamic = c.dynamicForm && c.version >= 77;
        std::vector<Entry> written;
        // The tree is described and written while the partition still holds it; root is not used
        // after KeepTreeAside.
        Describe(root, numbers, !storedDynamic, 0, &written);
        KxUStreamBuffer sink;
        EXPECT_EQ(WriteStream(sink, c.version, numbered,
                              [&](KxUWriteStream& writer) {
                                  if (c.dynamicForm) {
                                      KxOaCoreStream::WriteHierarchy(&writer, root);
                                  } else {
                                      KxOaCoreStream::WriteHierarchyOld(&writer, root);
                                  }
                              }),
                  0);

        // Reading resolves numbers against the fragments, which list the shapes in leaf order.
        partition->KeepTreeAside(1);
        // Writing numbers the shapes by their place in grid.shapes, reading by their place in the
        // fragments. Were the two orders different, the hierarchy would read back with its shapes
        // swapped.
        ASSERT_EQ(Fragments(partition), numbered);
        int32_t error = -1;
        KxOcBaseTraversable* read = ReadStream(sink, c.version, partition, &error);
        EXPECT_EQ(error, 0);
        ASSERT_NE(read, nullptr);
        std::vector<Entry> back;
        // The read side is described as it stands, so a dynamic node where a static one was stored
        // shows up as a difference.
        Describe(read, numbers, false, 0, &back);
        EXPECT_EQ(back, written);
        // With 300 shapes under one lone leaf there would be 301 entries, so more than that proves
        // there was nesting to compare.
        EXPECT_GT(written.size(), 301u);
        if (storedDynamic) {
            EXPECT_TRUE(KxOcDynamicGroup::IsWellFormed(static_cast<KxOcDynamicGroup*>(read)));
        }
        // Deleting the hierarchy must let go of the shapes without freeing them: they are looked
        // at right after.
        delete read;
        for (KxOaCoreShape* shape : numbered) EXPECT_EQ(shape->parent, nullptr);
    }
}

TEST_F(CoreStreamTest, WritingAShapeWithoutANumberFails) {
    scene_test::CoreStreamGrid grid(1, 20);
    KxOaPartition* partition = grid.partition;
    std::vector<KxOaCoreShape*> numbered = grid.shapes;
    // Leaves the last of the 20 shapes without a number while the hierarchy still holds it. The
    // list is a copy, so the grid keeps its own complete.
    numbered.pop_back();
    for (int32_t version : {449, 28}) {
        KxUStreamBuffer sink;
        EXPECT_EQ(WriteStream(sink, version, numbered,
                              [&](KxUWriteStream& writer) {
                                  KxOaCoreStream::WriteHierarchyOld(&writer, partition->GetHierarchy());
                              }),
                  16);
    }
    KxUStreamBuffer sink;
    // A null shape has no number either and ends in the same error.
    EXPECT_EQ(WriteStream(sink, 449, {},
                          [&](KxUWriteStream& writer) { KxOaCoreStream::WriteShapeIndex(&writer, nullptr); }),
              16);
}

TEST_F(CoreStreamTest, NoHierarchyReadsBackAsNone) {
    MakeFragments();
    for (int32_t version : {449, 27}) {
        KxUStreamBuffer sink;
        EXPECT_EQ(
            WriteStream(sink, version, {},
                        [](KxUWriteStream& writer) { KxOaCoreStream::WriteHierarchy(&writer, nullptr); }),
            0);
        int32_t error = -1;
        // Null is the right answer here and comes with error 0, so a caller can tell an absent
        // hierarchy from a refused one only by the error.
        EXPECT_EQ(ReadStream(sink, version, P, &error), nullptr);
        EXPECT_EQ(error, 0);
    }
}

TEST_F(CoreStreamTest, GroupsDirectShapeReadsBackInALeafOfItsOwn) {
    MakeFragments();
    KxOaCoreShape* shape = P->Fragments().GetAt(2);
    shape->primitiveCount = 7;
    shape->priorityScale = 0.25;
    shape->SetKindBits(0x5);
    // The display and pending bits are cleared first, so what the model left on the shape cannot
    // slip into the values expected below.
    shape->flags = (shape->flags & ~(kDisplay | KxOcBaseTraversable::eDirtyMask)) |
                   KxOcBaseTraversable::eHidden | KxOcBaseTraversable::eDrawFirst | 0x100u;
    KxLBox3f box;
    shape->GetBounds(&box);
    KxUStreamBuffer sink;
    // A group whose one child is shape 2, with no leaf tag between them; reading has to put a
    // static leaf there.
    WriteWords(sink, 449, {Tag(3), Count(1), Tag(1), Index(2)});
    int32_t error = -1;
    auto* group = dynamic_cast<KxOcStaticGroup*>(ReadStream(sink, 449, P, &error));
    EXPECT_EQ(error, 0);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->childCount, 1);
    auto* leaf = dynamic_cast<KxOcStaticLeaf*>(group->children[0]);
    ASSERT_NE(leaf, nullptr);
    ASSERT_EQ(leaf->childCount, 1);
    EXPECT_EQ(leaf->children[0], shape);
    EXPECT_EQ(shape->GetSingleParent(), leaf);
    // With one child at each level the summaries have nothing to combine, so leaf and group must
    // both repeat the shape's own values.
    for (const KxOcTraversable* node :
         {static_cast<KxOcTraversable*>(leaf), static_cast<KxOcTraversable*>(group)}) {
        scene_test::ExpectBox(node->bounds, box.min, box.max);
        EXPECT_EQ(node->primitiveCount, 7u);
        EXPECT_EQ(node->priorityScale, 0.25);
        EXPECT_EQ(node->GetKindBits(), 0x5u);
        EXPECT_EQ(node->flags & kDisplay, KxOcBaseTraversable::eHidden | KxOcBaseTraversable::eDrawFirst);
    }
    // The leaf takes the shape's pending transform change; its group sees the box change it means.
    EXPECT_EQ(leaf->GetDirtyWord(), 0x100u);
    EXPECT_EQ(group->GetDirtyWord(), 0x101u);
    // The group frees the leaf made for it, and the leaf releases the shape, which the next check
    // confirms.
    delete group;
    ExpectFragmentsFree();
}

TEST_F(CoreStreamTest, SummaryFollowsTheChildren) {
    MakeFragments();
    auto* empty = new KxOcStaticGroup;
    KxOaCoreStream::Summarise(empty);
    EXPECT_GT(empty->bounds.min.x, empty->bounds.max.x);
    // An empty box is stored with its minimum above its maximum, 1 over 0, not as a point at the
    // origin.
    EXPECT_EQ(empty->bounds.min.x, 1.0);
    EXPECT_EQ(empty->bounds.max.x, 0.0);
    EXPECT_EQ(empty->primitiveCount, 0u);
    // The largest finite double. The weight of a group is the smallest among its children, so
    // starting here lets the first child's weight take over.
    EXPECT_EQ(empty->priorityScale, 1.7976931348623157e308);
    EXPECT_EQ(empty->GetDirtyWord(), 0u);
    delete empty;

    // Hidden and unpickable only when every child is; draw-first and unclipped when any is. The
    // children's node changes pass on, with the summary parts they touch.
    struct Child {
        uint32_t flags;
        double weight;
        uint32_t count;
    };
    // Bits from 16 up are the kind bits, and 0x8000 and 0x2000 are pending changes. All three
    // children are hidden, but only the first is unpickable, only the second ignores clipping and
    // only the third draws first, so each rule has a child that decides it.
    const Child children[] = {
        {KxOcBaseTraversable::eHidden | KxOcBaseTraversable::eUnpickable | (0x2u << 16), 3.0, 4},
        {KxOcBaseTraversable::eHidden | KxOcBaseTraversable::eIgnoreClip | 0x8000u, 0.5, 5},
        {KxOcBaseTraversable::eHidden | KxOcBaseTraversable::eDrawFirst | (0x8u << 16) | 0x2000u, 2.0, 6}};
    std::vector<Word> words = {Tag(2), Count(3)};
    // Starts as the same inverted box that a group without children gets, to be extended by each
    // shape's bounds.
    KxLBox3f expected = {{1, 1, 1}, {0, 0, 0}};
    for (int32_t i = 0; i < 3; ++i) {
        KxOaCoreShape* shape = P->Fragments().GetAt(i);
        // Kind bits are cleared along with the others, so the union checked below comes from the
        // table alone.
        shape->flags =
            (shape->flags & ~(kDisplay | KxOcBaseTraversable::eKindMask | KxOcBaseTraversable::eDirtyMask)) |
            children[i].flags;
        shape->priorityScale = children[i].weight;
        shape->primitiveCount = children[i].count;
        KxLBox3f box;
        shape->GetBounds(&box);
        KxLBox3fExtendByBox(&expected, &box);
        words.push_back(Tag(1));
        words.push_back(Index(uint32_t(i)));
    }
    KxUStreamBuffer sink;
    WriteWords(sink, 449, words);
    int32_t error = -1;
    auto* leaf = dynamic_cast<KxOcStaticLeaf*>(ReadStream(sink, 449, P, &error));
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(error, 0);
    scene_test::ExpectBox(leaf->bounds, expected.min, expected.max);
    // The counts add up, 4 + 5 + 6 = 15, while the weight is the least of 3.0, 0.5 and 2.0.
    EXPECT_EQ(leaf->primitiveCount, 15u);
    EXPECT_EQ(leaf->priorityScale, 0.5);
    // The union of the children's kind bits, 0x2 and 0x8; the second child brings none.
    EXPECT_EQ(leaf->GetKindBits(), 0xAu);
    EXPECT_EQ(leaf->flags & kDisplay, KxOcBaseTraversable::eHidden | KxOcBaseTraversable::eDrawFirst |
                                          KxOcBaseTraversable::eIgnoreClip);
    // 0x8000 and 0x2000 are the second and third child's own bits passed up; the rest mark the
    // parts of the summary that those changes touch.
    EXPECT_EQ(leaf->GetDirtyWord(), 0x8000u | 0x2000u | 0x8u | 0x10u | 0x40u | 0x80u | 0x2u);
    delete leaf;
}

TEST_F(CoreStreamTest, SingleLeavesComeUpToDateAtOnce) {
    MakeFragments();
    KxUStreamBuffer sink;
    // A single leaf has no count: its shape number follows the tag directly.
    WriteWords(sink, 449, {Tag(5), Count(2), Tag(4), Index(0), Tag(4), Index(1)});
    int32_t error = -1;
    auto* group = dynamic_cast<KxOcDynamicGroup*>(ReadStream(sink, 449, P, &error));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(group->childCount, 2);
    for (int32_t i = 0; i < 2; ++i) {
        auto* leaf = dynamic_cast<KxOcSingleLeaf*>(group->children[i]);
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf->child, P->Fragments().GetAt(i));
        // Nothing may stay pending after reading, and the bounds below must already be the
        // shape's, without an update in between.
        EXPECT_EQ(leaf->GetDirtyWord(), 0u);
        KxLBox3f box;
        leaf->child->GetNodeBounds(&box);
        scene_test::ExpectBox(leaf->bounds, box.min, box.max);
    }
    EXPECT_EQ(group->GetDirtyWord(), 0u);
    delete group;
    ExpectFragmentsFree();
}

TEST_F(CoreStreamTest, BadHierarchiesAreRefusedAndFreed) {
    MakeFragments();
    struct Case {
        const char* name;
        std::vector<Word> words;
        int32_t version;
    };
    // Some lists stop at the word that is wrong: {Tag(5), Count(8)} has no children after it, so
    // the count alone has to bring error 16. The last two run at 76, where tags 4 and 5 are not
    // accepted yet.
    const Case cases[] = {
        {"a dynamic group of eight", {Tag(5), Count(8)}, 449},
        {"a negative child count", {Tag(3), Count(-1)}, 449},
        {"a shape twice in one leaf", {Tag(2), Count(2), Tag(1), Index(0), Tag(1), Index(0)}, 449},
        {"a shape in two leaves",
         {Tag(3), Count(2), Tag(2), Count(1), Tag(1), Index(3), Tag(2), Count(1), Tag(1), Index(3)},
         449},
        {"a shape in a single leaf and a leaf",
         {Tag(5), Count(2), Tag(4), Index(1), Tag(2), Count(1), Tag(1), Index(1)},
         449},
        {"a shape in two single leaves", {Tag(5), Count(2), Tag(4), Index(1), Tag(4), Index(1)}, 449},
        {"a shape number past the fragments", {Tag(2), Count(1), Tag(1), Index(6)}, 449},
        {"a static group below a dynamic group", {Tag(5), Count(1), Tag(3), Count(0)}, 449},
        {"a dynamic group below a static group", {Tag(3), Count(1), Tag(5), Count(0)}, 449},
        {"a shape straight below a dynamic group", {Tag(5), Count(1), Tag(1), Index(0)}, 449},
        {"a group in a leaf", {Tag(2), Count(1), Tag(3), Count(0)}, 449},
        {"a missing child", {Tag(3), Count(2), Tag(2), Count(1), Tag(1), Index(0), Tag(0)}, 449},
        {"a missing dynamic child", {Tag(5), Count(2), Tag(4), Index(0), Tag(0)}, 449},
        {"an unknown tag", {Tag(3), Count(1), Tag(6)}, 449},
        {"a later failure after good siblings",
         {Tag(3), Count(3), Tag(2), Count(2), Tag(1), Index(0), Tag(1), Index(1), Tag(4), Index(2), Tag(9)},
         449},
        {"a dynamic tree of leaves and groups side by side",
         {Tag(5), Count(2), Tag(4), Index(0), Tag(5), Count(1), Tag(4), Index(1)},
         449},
        {"an empty dynamic group below the root", {Tag(5), Count(1), Tag(5), Count(0)}, 449},
        {"a single leaf before 77", {Tag(4), Index(0)}, 76},
        {"a dynamic group before 77", {Tag(5), Count(0)}, 76},
    };
    // The cases share the same fragments, so one that left a shape in a group would spoil those
    // after it; ExpectRefused checks for that each time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefused(c.words, 16, c.version);
    }
    // The count claims more children than the bytes hold: the reading ends at the end of the data.
    ExpectRefused({Tag(3), Count(0x7FFFFFFF), Tag(2), Count(1), Tag(1), Index(0), Tag(2), Count(0)}, 0);
}

TEST_F(CoreStreamTest, AShapeAlreadyInAGroupIsRefused) {
    MakeFragments();
    KxOcBaseTraversable* held = P->Fragments().GetAt(4);
    // Gives the shape a parent before anything is read.
    auto* holder = new KxOcStaticLeaf(&held, 1);
    ExpectRefused({Tag(2), Count(1), Tag(1), Index(4)}, 16, 449, held);
    // The same shape again by way of a single leaf, since both kinds of leaf have to notice the
    // existing parent.
    ExpectRefused({Tag(5), Count(1), Tag(4), Index(4)}, 16, 449, held);
    // The refused readings must not have taken the shape out of its group. This is checked before
    // the holder, which the test owns, is deleted.
    EXPECT_EQ(held->GetSingleParent(), holder);
    delete holder;
}

TEST_F(CoreStreamTest, NestingIsBoundedWithoutRecursingPastTheBound) {
    MakeFragments();
    struct Case {
        uint32_t tag;
        int32_t levels;
        bool good;
    };
    // 4096 levels is the most that reads and 4097 the first refused. At 100000 a reader that went
    // all the way down before checking would risk running out of stack. A leaf in a leaf is
    // refused whatever the depth.
    for (const Case& c : {Case{3, 4096, true}, Case{3, 4097, false}, Case{3, 100000, false},
                          Case{5, 4097, false}, Case{2, 2, false}}) {
        SCOPED_TRACE(::testing::Message() << c.tag << " x " << c.levels);
        std::vector<Word> words;
        for (int32_t i = 0; i < c.levels; ++i) {
            words.push_back(Tag(c.tag));
            // Every level holds the next one and the last is empty: three levels of tag 3 give the
            // words 3, 1, 3, 1, 3, 0.
            words.push_back(Count(i + 1 < c.levels ? 1 : 0));
        }
        if (!c.good) {
            ExpectRefused(words, 16);
            continue;
        }
        KxUStreamBuffer sink;
        WriteWords(sink, 449, words);
        int32_t error = -1;
        KxOcBaseTraversable* read = ReadStream(sink, 449, P, &error);
        EXPECT_EQ(error, 0);
        int32_t depth = 0;
        // Follows the first child in a loop instead of recursing, counting one for each node until
        // a group has no children.
        for (KxOcBaseTraversable* node = read; node; ++depth) {
            KxOcBaseTraversable** children = nullptr;
            node = static_cast<KxOcTraversable*>(node)->GetChildren(&children) ? children[0] : nullptr;
        }
        EXPECT_EQ(depth, c.levels);
        delete read;
    }
}

// Stands in for the core shapes' own stream type while it lives: shapes write no data of their
// own, and reading makes them, in the order of their definitions, from the list given. The
// format's entry is put back as it was.
class OldFormShapes {
public:
    explicit OldFormShapes(std::vector<KxOaCoreShape*> made) : m_entry(FormatEntry()), m_saved(*m_entry) {
        // The list is static because the stream entry takes plain functions, and a lambda that
        // captured the object could not become one. Two of these objects alive at once would
        // therefore share one list.
        s_made = std::move(made);
        s_next = 0;
        m_entry->write = [](KxUWriteStream*, int32_t, void*) { return true; };
        m_entry->create = [](KxUReadStream*, int32_t type, int32_t, int32_t* created) -> void* {
            *created = type;
            // Past the end of the list no shape is made, so a reading that asks for more than were
            // given gets null.
            return s_next < s_made.size() ? s_made[s_next++] : nullptr;
        };
        m_entry->read = [](KxUReadStream*, int32_t, void*) { return true; };
        m_entry->parent = -1;
    }
    // Runs at the end of the scope even when a failed ASSERT leaves the test early, so later tests
    // find the real functions in the entry.
    ~OldFormShapes() {
        m_entry->write = m_saved.write;
        m_entry->create = m_saved.create;
        m_entry->read = m_saved.read;
        m_entry->parent = m_saved.parent;
    }
    // A copy would put the entry back while the first object still relies on it.
    OldFormShapes(const OldFormShapes&) = delete;
    OldFormShapes& operator=(const OldFormShapes&) = delete;

private:
    // Holds just the fields that the constructor replaces; the others in the entry are not
    // touched.
    struct Saved {
        KxUStreamWriteFunction write;
        KxUStreamCreateFunction create;
        KxUStreamReadFunction read;
        int32_t parent;
        explicit Saved(const KxUStreamClass& entry)
            : write(entry.write), create(entry.create), read(entry.read), parent(entry.parent) {}
    };
    static KxUStreamClass* FormatEntry() {
        // The constructor reads through this pointer at once, so the type has to be registered
        // before an object of this class is made.
        return KxOaGetStreamFormat()->GetClass(KxOaCoreStream::kCoreShapeStreamType);
    }

    static inline std::vector<KxOaCoreShape*> s_made;
    static inline size_t s_next = 0;
    // Must stay declared before m_saved: members are initialised in the order of declaration, and
    // m_saved copies from *m_entry.
    KxUStreamClass* m_entry;
    Saved m_saved;
};

TEST_F(CoreStreamTest, OldFormReadsBuiltHierarchiesWithTheirShapesByReference) {
    for (uint32_t kind : {1u, 2u}) {
        SCOPED_TRACE(kind);
        scene_test::CoreStreamGrid grid(kind, 300);
        KxOaPartition* partition = grid.partition;
        const std::vector<KxOaCoreShape*>& numbered = grid.shapes;
        std::map<const KxOcBaseTraversable*, int32_t> numbers;
        for (size_t i = 0; i < numbered.size(); ++i) numbers[numbered[i]] = int32_t(i);
        std::vector<Entry> written;
        Describe(partition->GetHierarchy(), numbers, true, 0, &written);
        std::vector<KxOaCoreShape*> defined;
        // Shapes are defined in the stream as the hierarchy is walked, so the pre-order list gives
        // the order in which create has to hand them out.
        for (const Entry& e : written)
            if (e.kind == 's') defined.push_back(numbered[size_t(e.shape)]);
        ASSERT_EQ(defined.size(), 300u);
        KxUStreamBuffer sink;
        {
            // Nothing is created while writing, so the list can be empty. The scope ends the
            // replacement before the reading sets up its own.
            OldFormShapes shapes({});
            EXPECT_EQ(WriteStream(sink, 27, {},
                                  [&](KxUWriteStream& writer) {
                                      KxOaCoreStream::WriteHierarchyOld(&writer, partition->GetHierarchy());
                                  }),
                      0);
        }
        partition->KeepTreeAside(1);
        KxOcBaseTraversable* read = nullptr;
        int32_t error = -1;
        {
            OldFormShapes shapes(defined);
            read = ReadStream(sink, 27, partition, &error);
        }
        EXPECT_EQ(error, 0);
        ASSERT_NE(read, nullptr);
        std::vector<Entry> back;
        Describe(read, numbers, false, 0, &back);
        EXPECT_EQ(back, written);
        delete read;
    }
}

TEST_F(CoreStreamTest, OldFormRefusesAShapeReferencedAgain) {
    MakeFragments();
    KxOaCoreShape* shape = P->Fragments().GetAt(0);
    auto* group = new KxOcStaticGroup;
    group->ResizeChildren(2);
    for (int32_t i = 0; i < 2; ++i) {
        auto* leaf = new KxOcStaticLeaf;
        leaf->ResizeChildren(1);
        // Put straight into the array, which leaves the shape's parent unset; that way the same
        // shape can sit in both leaves.
        leaf->children[0] = shape;
        group->children[i] = leaf;
    }
    KxUStreamBuffer sink;
    {
        OldFormShapes shapes({});
        EXPECT_EQ(
            WriteStream(sink, 27, {},
                        [&](KxUWriteStream& writer) { KxOaCoreStream::WriteHierarchyOld(&writer, group); }),
            0);
    }
    // The leaves never became the shape's parents, so they are emptied first and deleting the
    // group cannot reach the shape.
    for (int32_t i = 0; i < 2; ++i) static_cast<KxOcStaticBase*>(group->children[i])->children[0] = nullptr;
    delete group;
    const uint64_t before = KxUMemory::GetAllocatedBytes();
    int32_t error = -1;
    {
        // One shape is enough: the stream defines it once, and the second leaf only refers back to
        // it.
        OldFormShapes shapes({shape});
        EXPECT_EQ(ReadStream(sink, 27, P, &error), nullptr);
    }
    EXPECT_EQ(error, 16);
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), before);
    ExpectFragmentsFree();
}

// The old form refers to children by object references; a reference back to a group still being
// read would make a cycle.
TEST_F(CoreStreamTest, OldFormRefusesReferencesBackIntoTheGroupsBeingRead) {
    MakeFragments();
    for (int32_t depth : {1, 3}) {
        SCOPED_TRACE(depth);
        std::vector<KxOcStaticBase*> chain;
        for (int32_t i = 0; i < depth; ++i) {
            chain.push_back(new KxOcStaticGroup);
            chain.back()->ResizeChildren(1);
            if (i > 0) chain[size_t(i) - 1]->children[0] = chain.back();
        }
        // Closes the ring. At depth 1 the group is its own child; at depth 3 the chain runs 0, 1,
        // 2 and back to 0.
        chain.back()->children[0] = chain.front();
        KxUStreamBuffer sink;
        EXPECT_EQ(WriteStream(sink, 27, {},
                              [&](KxUWriteStream& writer) {
                                  KxOaCoreStream::WriteHierarchyOld(&writer, chain.front());
                              }),
                  0);
        // A group deletes its children, so each link is cut before its group is freed; otherwise
        // the ring would be freed more than once.
        for (KxOcStaticBase* group : chain) {
            group->children[0] = nullptr;
            delete group;
        }
        const uint64_t before = KxUMemory::GetAllocatedBytes();
        int32_t error = -1;
        EXPECT_EQ(ReadStream(sink, 27, P, &error), nullptr);
        EXPECT_EQ(error, 16);
        EXPECT_EQ(KxUMemory::GetAllocatedBytes(), before);
    }
}

TEST_F(CoreStreamTest, OldFormNestingIsBounded) {
    MakeFragments();
    for (int32_t levels : {40, 4097}) {
        SCOPED_TRACE(levels);
        // Groups down to a leaf at the bottom.
        KxOcBaseTraversable* chain = new KxOcStaticLeaf;
        chain->MarkDirty(255);
        // The constructor reads the old chain through the pointer before the new group is assigned
        // to it. For 40 levels this puts 39 groups above the leaf.
        for (int32_t i = 1; i < levels; ++i) chain = new KxOcStaticGroup(&chain, 1);
        // Brings the summaries up to date from the leaf upwards, since they are compared with
        // those that reading works out afresh.
        chain->Update(chain->flags);
        KxUStreamBuffer sink;
        EXPECT_EQ(
            WriteStream(sink, 27, {},
                        [&](KxUWriteStream& writer) { KxOaCoreStream::WriteHierarchyOld(&writer, chain); }),
            0);
        std::vector<Entry> written;
        // There are no shapes in this chain, so the empty map is never looked up.
        Describe(chain, {}, false, 0, &written);
        delete chain;
        const uint64_t before = KxUMemory::GetAllocatedBytes();
        int32_t error = -1;
        KxOcBaseTraversable* read = ReadStream(sink, 27, P, &error);
        // 40 has to lie within the bound and 4097 past it for both branches to run.
        if (levels <= KxOaCoreStream::kMaxNestedGroups) {
            EXPECT_EQ(error, 0);
            ASSERT_NE(read, nullptr);
            std::vector<Entry> back;
            Describe(read, {}, false, 0, &back);
            EXPECT_EQ(back, written);
            // Freed before the count at the end, so that the good and the refused reading can
            // share one check.
            delete read;
        } else {
            EXPECT_EQ(read, nullptr);
            EXPECT_EQ(error, 16);
        }
        EXPECT_EQ(KxUMemory::GetAllocatedBytes(), before);
    }
}

TEST_F(CoreStreamTest, MemoryCountsGroupsByTheirSizeOrByTheirChildren) {
    MakeFragments();
    KxOcBaseTraversable* shapes[2] = {P->Fragments().GetAt(0), P->Fragments().GetAt(1)};
    KxOcBaseTraversable* leaf = new KxOcStaticLeaf(shapes, 2);
    auto* group = new KxOcStaticGroup(&leaf, 1);
    auto* single = new KxOcSingleLeaf(P->Fragments().GetAt(2));
    auto* dynamic = new KxOcDynamicGroup;
    dynamic->AddChild(single, 255);
    struct Case {
        int32_t category;
        uint32_t flags;
    };
    for (const Case& c : {Case{0, 0}, Case{-1, 0}, Case{-2, 0}, Case{-2, 4}, Case{-3, 0}, Case{-8, 4}}) {
        SCOPED_TRACE(::testing::Message() << c.category << "/" << c.flags);
        // Categories from -2 up include the groups' own bytes; below that, as with -3 and -8, only
        // the shapes are counted.
        const bool own = c.category >= -2;
        // Each total has a dict of its own, so what one call notes there cannot change the result
        // of another.
        KxUDict shapeDict;
        uint64_t shapeBytes = 0;
        for (int32_t i = 0; i < 2; ++i)
            shapeBytes += P->Fragments().GetAt(i)->GetMemoryUsage(&shapeDict, c.category, c.flags);
        // With flag 4 a group counts 4 bytes plus 4 for each child: 8 for the group of one and 12
        // for the leaf of two, 20 in all. Without it, each counts its object size plus 8 for each
        // child pointer, hence 8 and 16.
        const uint64_t groups =
            (c.flags & 4) ? (4 + 4) + (4 * 2 + 4) : sizeof(KxOcStaticGroup) + 8 + sizeof(KxOcStaticLeaf) + 16;
        KxUDict dict;
        EXPECT_EQ(KxOaCoreStream::GetMemoryUsage(group, &dict, c.category, c.flags),
                  shapeBytes + (own ? groups : 0));

        KxUDict singleDict;
        const uint64_t singleShape =
            P->Fragments().GetAt(2)->GetMemoryUsage(&singleDict, c.category, c.flags);
        // The dynamic group and the single leaf hold one child each, so flag 4 gives 8 bytes
        // twice.
        const uint64_t dynamicOwn =
            (c.flags & 4) ? (4 + 4) * 2 : sizeof(KxOcDynamicGroup) + 8 + sizeof(KxOcSingleLeaf) + 8;
        KxUDict dynamicDict;
        EXPECT_EQ(KxOaCoreStream::GetMemoryUsage(dynamic, &dynamicDict, c.category, c.flags),
                  singleShape + (own ? dynamicOwn : 0));
    }
    KxUDict none;
    EXPECT_EQ(KxOaCoreStream::GetMemoryUsage(nullptr, &none, 0, 0), 0u);
    // Each group takes its leaf with it, while the shapes stay with the partition.
    delete group;
    delete dynamic;
}

TEST_F(CoreStreamTest, PartitionCountsItsHierarchyBelowTypeFilterOne) {
    scene_test::CoreStreamGrid grid(1, 30);
    KxOaPartition* partition = grid.partition;
    for (int32_t filter : {0, -2, KxOaPartition::GetClassType()}) {
        SCOPED_TRACE(filter);
        KxUDict expectedDict;
        // The qualified name calls the base class's version directly, which gives the partition's
        // size without its hierarchy.
        uint64_t expected = partition->KxOaGroup::GetMemoryUsage(&expectedDict, filter, 0);
        // Carries on with the dict from the base call, because the single call on the partition
        // below also has just one for both parts.
        const uint64_t hierarchy =
            KxOaCoreStream::GetMemoryUsage(partition->GetHierarchy(), &expectedDict, filter, 0);
        // For a filter of 1 or more the hierarchy is still measured here but must not show up in
        // the partition's total.
        if (filter < 1) {
            EXPECT_GT(hierarchy, 0u);
            expected += hierarchy;
        }
        KxUDict dict;
        EXPECT_EQ(partition->GetMemoryUsage(&dict, filter, 0), expected);
    }
}

TEST(CoreStreamComponent, RegistersBothStaticKindsUnderTheirFixedIds) {
    // This test has no fixture, so it starts the base and the stream component itself and ends
    // them in the reverse order.
    KxOaBase::Initialise();
    KxOaCoreStream::Initialise();
    KxUStreamSchema* format = KxOaGetStreamFormat();
    EXPECT_STREQ(format->GetClass(KxOaCoreStream::kGroupStreamType)->name, "KxOa_KxOcStaticGroup");
    EXPECT_STREQ(format->GetClass(KxOaCoreStream::kLeafStreamType)->name, "KxOa_KxOcStaticLeaf");
    EXPECT_EQ(format->GetClass(KxOaCoreStream::kGroupStreamType)->create, &KxOaCoreStream::CreateGroup);
    EXPECT_EQ(format->GetClass(KxOaCoreStream::kLeafStreamType)->read, &KxOaCoreStream::ReadChildren);
    EXPECT_NE(KxUComponent::Find("KxOcStaticBase"), nullptr);
    KxOaCoreStream::Terminate();
    // The entries stay in the format after Terminate, but their functions are cleared; the format
    // is looked at while KxOaBase is still up.
    EXPECT_EQ(format->GetClass(KxOaCoreStream::kGroupStreamType)->write, nullptr);
    EXPECT_EQ(format->GetClass(KxOaCoreStream::kLeafStreamType)->write, nullptr);
    EXPECT_EQ(KxOaCoreStream::IsInitialised(), 0);
    KxOaBase::Terminate();
}

}  // namespace core_stream_test

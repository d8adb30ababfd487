/*
 * Tests a selection as an ordered list of instance links: adding, comparing and filtering, its two
 * stream forms, and how an observer keeps it free of links that have gone. The fixture sets up the
 * selection and group code around each test. The stream tests write into a memory buffer and read
 * back from it, with the path table handled before the list on both sides, and then try damaged
 * input. The observer tests build small models in a counted container, remove or invalidate parts
 * of them and compare the links left.
 */
#include "selection/selection.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "kernel/model_action.h"
#include "scene/group.h"
#include "scene/partition.h"
#include "scene/path_dict.h"
#include "scene/path_fit.h"
#include "scene/path_index_table.h"
#include "selection/selection_testing.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

namespace selection_test {

namespace {

using selection_testing::GroupModel;
using selection_testing::LinkTree;

class KxOpSelectionTest : public ::testing::Test {
protected:
    // The selection code is set up before the groups, and the destructor takes them down in the
    // reverse order.
    KxOpSelectionTest() {
        KxOpSelection::Init();
        KxOaGroup::Initialise();
    }
    ~KxOpSelectionTest() override {
        KxOaGroup::Terminate();
        KxOpSelection::Term();
    }

    // The parent with the children added, in order.
    template <typename T>
    static T* Over(T* parent, std::initializer_list<KxOaNode*> children) {
        for (KxOaNode* child : children) parent->AddChild(child);
        return parent;
    }
    // A held container over the models, with its instance links built.
    static KxOaPartition* Container(std::initializer_list<KxOaNode*> models) {
        // The links that GetFirstLink returns come from BuildInstanceLinks, so the models must
        // already be in the container when it runs. The caller owns the count added here and ends
        // with a Release.
        auto* container = Over(new KxOaPartition(KxOaPartition::kContainer), models);
        container->AddRef();
        container->BuildInstanceLinks(nullptr, container, false);
        return container;
    }
    // A snapshot in list order, with repeats and nulls kept, so a comparison checks order and
    // count as well as membership.
    static std::vector<KxOaInstanceLink*> Paths(const KxOpSelection& selection) {
        return std::vector<KxOaInstanceLink*>(selection.Begin(), selection.End());
    }
};

// Rejects one link.
class RejectOne : public KxOpModelAction {
public:
    explicit RejectOne(KxOaInstanceLink* rejected) : KxOpModelAction(eFilter), m_rejected(rejected) {}
    // Returning false is what makes FilterByAction drop the link.
    bool Accept(KxOaInstanceLink* link) override { return link != m_rejected; }

private:
    KxOaInstanceLink* m_rejected;
};

}  // namespace

TEST_F(KxOpSelectionTest, AddsKeepInsertionOrderAndRefuseRepeatsUnlessAllowed) {
    LinkTree tree;
    KxOpSelection selection;
    EXPECT_EQ(selection.GetFirst(), nullptr);
    selection.AddPath(tree.b);
    selection.AddPath(tree.a);
    // The repeated b and the null are both ignored, which leaves b, a.
    selection.AddPath(tree.b);
    selection.AddPath(nullptr);
    EXPECT_EQ(Paths(selection), (std::vector<KxOaInstanceLink*>{tree.b, tree.a}));
    // With repeats allowed the list becomes b, a, b.
    selection.AddPath(tree.b, true);
    EXPECT_EQ(selection.GetCount(), 3);

    KxOpSelection other;
    other.AddPath(tree.a1);
    other.AddPath(tree.a);
    KxUPtrVector<KxOaInstanceLink> more;
    // Of a2, null, a2 only the first a2 gets in: the batch checks against links added earlier in
    // the same call as well as those already held.
    more.PushBack(tree.a2);
    more.PushBack(nullptr);
    more.PushBack(tree.a2);
    other.AddPaths(more);
    EXPECT_EQ(Paths(other), (std::vector<KxOaInstanceLink*>{tree.a1, tree.a, tree.a2}));
    other.AddPaths(other);
    EXPECT_EQ(other.GetCount(), 3) << "its own paths are all present already";
    // The selection is both source and target here. The three paths it had at the start are added
    // once, giving 6, so the call must not keep reading the entries it appends.
    other.AddPaths(other, true);
    EXPECT_EQ(other.GetCount(), 6);

    // Only the first of the two b entries goes: b, a, b becomes a, b.
    EXPECT_TRUE(selection.RemovePath(tree.b));
    EXPECT_EQ(Paths(selection), (std::vector<KxOaInstanceLink*>{tree.a, tree.b}));
    // A link that isn't in the list gives false.
    EXPECT_FALSE(selection.RemovePath(tree.root));
    selection.Clear();
    EXPECT_TRUE(selection.IsEmpty());
}

TEST_F(KxOpSelectionTest, EqualityCountsOrderAndCopiesTakeThePathsOnly) {
    LinkTree tree;
    KxOpSelection ab;
    ab.AddPath(tree.a);
    ab.AddPath(tree.b);
    KxOpSelection ba;
    ba.AddPath(tree.b);
    ba.AddPath(tree.a);
    EXPECT_FALSE(ab == ba);
    KxOpSelection copy(ab);
    EXPECT_TRUE(copy == ab);
    ba.Assign(ab);
    EXPECT_TRUE(ba.IsEqual(ab));
    // Adding to the copy must leave the source at two paths, as each selection has its own list.
    copy.AddPath(tree.root);
    EXPECT_EQ(ab.GetCount(), 2);

    KxOpSelection repeats;
    repeats.AddPath(tree.a, true);
    repeats.AddPath(tree.a, true);
    // Assign replaces a, b, root with a, a; the repeat survives although a plain AddPath would
    // refuse it.
    copy.Assign(repeats);
    EXPECT_EQ(copy.GetCount(), 2) << "Assign takes the list as it comes";
    // After the swap copy holds a, b and ab holds a, a, so both counts are 2 and only the paths
    // tell the lists apart.
    copy.Swap(ab);
    EXPECT_EQ(Paths(copy), (std::vector<KxOaInstanceLink*>{tree.a, tree.b}));
    EXPECT_EQ(ab.GetCount(), 2);
}

// Contains also accepts a link below a selected one, while IsSelected wants the link itself in the
// list. With a selected, its child a2 is contained but not selected, and neither holds for the
// parent.
TEST_F(KxOpSelectionTest, ASelectedLinkStandsForItsSubtree) {
    LinkTree tree;
    KxOpSelection selection;
    selection.AddPath(tree.a);
    EXPECT_TRUE(selection.Contains(tree.a));
    EXPECT_TRUE(selection.Contains(tree.a2));
    EXPECT_FALSE(selection.Contains(tree.root));
    EXPECT_FALSE(selection.Contains(tree.b));
    EXPECT_TRUE(selection.IsSelected(tree.a));
    EXPECT_FALSE(selection.IsSelected(tree.a2));

    // Starts as a real box so that the checks show it was overwritten. The empty box has its min
    // at 1 above its max at 0, and is not a box of zero size.
    KxLBox3f box{{5, 5, 5}, {6, 6, 6}};
    selection.ComputeBoundingBox(&box, 0);
    EXPECT_TRUE(KxLBox3fIsEmpty(&box)) << "no shapes below";
    EXPECT_EQ(box.min.x, 1);
    EXPECT_EQ(box.max.z, 0);
}

TEST_F(KxOpSelectionTest, AFilterActionDropsTheRejectedLinks) {
    LinkTree tree;
    KxOpSelection selection;
    selection.AddPath(tree.a1);
    selection.AddPath(tree.b);
    selection.AddPath(tree.a2);
    // The rejected link sits between the two others, so the result also shows that the survivors
    // keep their order.
    RejectOne action(tree.b);
    selection.FilterByAction(action);
    EXPECT_EQ(Paths(selection), (std::vector<KxOaInstanceLink*>{tree.a1, tree.a2}));
}

TEST_F(KxOpSelectionTest, TheIndexedFormRoundTripsThroughAPathTable) {
    LinkTree tree;
    KxOpSelection selection;
    selection.AddPath(tree.b);
    selection.AddPath(tree.a1);
    KxUPtrVector<KxOaInstanceLink> withNull;
    withNull.PushBack(nullptr);
    KxOpSelection nulls;
    // Allowing repeats does not allow nulls.
    nulls.AddPaths(withNull, true);
    EXPECT_EQ(nulls.GetCount(), 0) << "adds skip null";

    KxUStreamBuffer buffer;
    KxOaPathIndexTable written;
    {
        KxUWriteStream writer(&buffer);
        ASSERT_TRUE(writer.Begin(false, false));
        // Writer and reader must agree on the version; the reader sets the same number for both
        // its schema and its data.
        writer.schemaVersion = 449;
        written.SetPartition(tree.root);
        // Numbering comes before the lists, because WriteIndexed and FindNumber need a number for
        // each link. The reader likewise collects the table before it reads a list.
        written.NumberAll(&writer);
        selection.WriteIndexed(writer, written);
        writer.WriteInt32Value(3);  // a hand-made list: none, past the table, a2
        writer.WriteUInt32(KxOaPathIndexTable::kNone);
        writer.WriteUInt32(99);
        writer.WriteUInt32(uint32_t(written.FindNumber(tree.a2)));
        ASSERT_TRUE(writer.End());
    }
    KxUReadStream reader(&buffer);
    ASSERT_TRUE(reader.Begin(false, false));
    reader.schemaVersion = reader.dataVersion = 449;
    KxOaPathIndexTable read;
    read.SetPartition(tree.root);
    read.CollectAll(&reader);
    KxOpSelection back;
    // Put in beforehand to show that ReadIndexed replaces the old contents and does not append to
    // them.
    back.AddPath(tree.root);
    back.ReadIndexed(reader, read);
    EXPECT_EQ(Paths(back), Paths(selection));
    // Goes on in the stream with the hand-made list. The "none" number comes back as a null entry,
    // which adding would have skipped, 99 is dropped without an error, and a2 is found, so three
    // numbers give two entries.
    back.ReadIndexed(reader, read);
    EXPECT_EQ(reader.error, 0);
    EXPECT_EQ(Paths(back), (std::vector<KxOaInstanceLink*>{nullptr, tree.a2}));
}

TEST_F(KxOpSelectionTest, BadIndexedInputEndsWithTheStreamError) {
    LinkTree tree;
    KxOaPathIndexTable table;
    table.SetPartition(tree.root);
    struct Case {
        const char* name;
        std::vector<uint32_t> words;  // a count, then numbers
        // Zero does not stand for success: it means that no particular code is expected, and the
        // check below then asks for any error if words were written.
        int32_t error;
        int32_t count;
    };
    // 0xFFFFFFFF reads as the count -1 and is refused with nothing kept. A count of 1000000 over
    // three numbers gives three links and then an error when the data runs out. With no words at
    // all, only the empty result is checked.
    const Case cases[] = {
        {"negative count", {0xFFFFFFFFu}, 16, 0},
        {"count beyond the data", {1000000, 0, 1, 2}, 0, 3},
        {"nothing at all", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUStreamBuffer buffer;
        {
            KxUWriteStream writer(&buffer);
            ASSERT_TRUE(writer.Begin(false, false));
            writer.schemaVersion = 449;
            // The table's part goes in first, so that the words that follow sit where ReadIndexed
            // expects its count.
            table.NumberAll(&writer);
            for (uint32_t word : c.words) writer.WriteUInt32(word);
            ASSERT_TRUE(writer.End());
        }
        KxUReadStream reader(&buffer);
        ASSERT_TRUE(reader.Begin(false, false));
        reader.schemaVersion = reader.dataVersion = 449;
        table.CollectAll(&reader);
        KxOpSelection selection;
        selection.ReadIndexed(reader, table);
        if (c.error) {
            EXPECT_EQ(reader.error, c.error);
        } else if (!c.words.empty()) {
            EXPECT_NE(reader.error, 0) << "the data ends before the count";
        }
        EXPECT_EQ(selection.GetCount(), c.count);
    }

    KxUStreamBuffer buffer;
    KxUWriteStream writer(&buffer);
    ASSERT_TRUE(writer.Begin(false, false));
    KxOaPathIndexTable empty;
    KxOpSelection unknown;
    unknown.AddPath(tree.a);
    // The table was given no partition, so it has no number for a, and the failure is reported on
    // the writer.
    unknown.WriteIndexed(writer, empty);
    EXPECT_EQ(writer.error, 16) << "a link the table cannot number";
}

TEST_F(KxOpSelectionTest, WatchedPartitionsTakeFreedPathsOutOfTheSelection) {
    // A partition over group g (children c and d) and group h; the container above it holds it.
    auto* c = new KxOaExGroup;
    auto* d = new KxOaExGroup;
    auto* g = Over(new KxOaExGroup, {c, d});
    auto* h = new KxOaExGroup;
    auto* model = Over(new KxOaPartition(2), {g, h});
    KxOaPartition* container = Container({model});
    KxOaInstanceLink* gLink = g->GetFirstLink();
    KxOaInstanceLink* cLink = c->GetFirstLink();
    KxOaInstanceLink* hLink = h->GetFirstLink();
    ASSERT_TRUE(gLink && cLink && hLink);

    KxOpSelection selection;
    selection.AddPath(cLink);
    // c was added before the observer was enabled, so enabling it has to start watches for paths
    // already in the list; h and g then test the adds that follow.
    selection.EnableObserver(true);
    EXPECT_TRUE(selection.IsWatching(model));
    EXPECT_TRUE(selection.IsWatching(container)) << "the container frees the links of a child it lets go";
    selection.AddPath(hLink);
    selection.AddPath(gLink);
    // Copying takes the paths but not the observer, so a copy has to enable its own.
    const KxOpSelection copy(selection);
    EXPECT_FALSE(copy.HasObserver());

    // Removing g frees its occurrence and everything below it: c and g go, h stays.
    g->AddRef();
    // Child 0 is g. The extra count taken above keeps the node itself alive until the Release, so
    // what is tested is the loss of its links and not the deletion of the group.
    model->RemoveChild(0);
    EXPECT_EQ(Paths(selection), (std::vector<KxOaInstanceLink*>{hLink}));
    KxOaBase::Release(g);

    // With no paths left there is nothing to watch, so clearing ends the watch on the model as
    // well.
    selection.Clear();
    EXPECT_FALSE(selection.IsWatching(model));
    selection.AddPath(hLink);
    EXPECT_TRUE(selection.IsWatching(model)) << "an observer left detached is used again";
    // Invalidating the hierarchy without removing a child must also empty the selection, since the
    // links do not outlast it.
    container->InvalidateHierarchy();
    model->InvalidateHierarchy();
    EXPECT_TRUE(selection.IsEmpty());
    KxOaBase::Release(container);
    EXPECT_FALSE(selection.IsWatching(model));
}

namespace {

// The path-list form of the selection at stream version 449, through a table of its paths when
// asked; Read gives it back below the model's partition.
class ListForm {
public:
    // Only a reference to the model is kept, so the model must outlive the form.
    ListForm(const GroupModel& model, bool table) : m_model(model), m_table(table) {}

    void Write(const KxOpSelection& selection, bool useVersionMask) {
        KxUWriteStream writer(&buffer);
        ASSERT_TRUE(writer.Begin(false, false));
        writer.schemaVersion = 449;
        KxOaPathDict dict;
        if (m_table) {
            // The root and the selection's paths must be in the dictionary before it is written,
            // because the selection then refers to its paths through it.
            dict.SetRootNode(m_model.partition);
            selection.InsertIntoPathDict(&dict);
            dict.WriteIndexed(&writer,
                              useVersionMask ? KxOaPathFlagMaskForStream(&writer) : kKxOaPathChildIndex);
        }
        selection.Write(writer, useVersionMask, m_table ? &dict : nullptr);
        ASSERT_TRUE(writer.End());
    }
    // The stream's error after reading.
    int32_t Read(KxOpSelection* out) {
        KxUReadStream reader(&buffer);
        // -1 marks a stream that could not be opened, apart from the errors the reader itself
        // sets.
        if (!reader.Begin(false, false)) return -1;
        reader.schemaVersion = reader.dataVersion = 449;
        KxOaPathDict dict;
        // The table is read first, matching the order in Write; reading the selection first would
        // take the table's bytes for its list.
        if (m_table) dict.ReadIndexed(m_model.partition, &reader, 0);
        out->Read(reader, m_model.partition, m_table ? &dict : nullptr);
        return reader.error;
    }

    // Public so that a test can take the written bytes and load damaged ones in their place.
    KxUStreamBuffer buffer;

private:
    const GroupModel& m_model;
    bool m_table;
};

KxOpSelection Of(std::initializer_list<KxOaInstanceLink*> links) {
    KxOpSelection selection;
    // Repeats are allowed, so the selection holds exactly the links listed.
    for (KxOaInstanceLink* link : links) selection.AddPath(link, true);
    return selection;
}

}  // namespace

TEST_F(KxOpSelectionTest, ThePathListFormKeepsTheLinksAndTheirOrder) {
    GroupModel m;
    // Mixes links from different places in the model in no tree order, so a form that sorted them
    // would fail the comparison.
    const KxOpSelection selection = Of({m.c3, m.sB, m.x, m.root, m.sA, m.leaf});
    struct Case {
        const char* name;
        bool table;
        bool versionMask;
    };
    const Case cases[] = {{"identity paths with child indexes", false, false},
                          {"identity paths with the stream's flags", false, true},
                          {"through a path table", true, false},
                          {"through a path table with the stream's flags", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListForm form(m, c.table);
        form.Write(selection, c.versionMask);
        KxOpSelection back;
        // Shows that Read replaces what the selection held before.
        back.AddPath(m.G);
        EXPECT_EQ(form.Read(&back), 0);
        EXPECT_EQ(Paths(back), Paths(selection));
    }

    // c3 is gone when the paths are read back: its path alone is dropped.
    ListForm form(m, false);
    form.Write(Of({m.c1, m.c3, m.x, m.A}), true);
    // The child goes after writing and before reading, so c3's stored path leads nowhere. It is
    // skipped without a stream error, and the links around it still come back in order.
    static_cast<KxOaGroup*>(m.G->node)->RemoveChild(2);
    KxOpSelection back;
    EXPECT_EQ(form.Read(&back), 0);
    EXPECT_EQ(Paths(back), (std::vector<KxOaInstanceLink*>{m.c1, m.x, m.A}));
}

TEST_F(KxOpSelectionTest, BadListFormsEndWithTheStreamError) {
    GroupModel m;
    ListForm whole(m, false);
    whole.Write(Of({m.c1, m.x, m.A}), false);
    const std::vector<uint8_t> bytes(whole.buffer.GetData(),
                                     whole.buffer.GetData() + whole.buffer.GetLength());
    ListForm two(m, false);
    two.Write(Of({m.c1, m.x}), false);
    // A few bytes into the third path: the second form's bytes without its node count.
    const size_t third = two.buffer.GetLength() - 4 + 6;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool error;
        std::vector<KxOaInstanceLink*> kept;
    };
    // Both start as the good three-path form and have only the count in bytes 4 to 7 overwritten:
    // FF FF FF FF gives -1, and FF FF FF 7F gives 2147483647 in little-endian order.
    std::vector<uint8_t> negative = bytes;
    std::vector<uint8_t> huge = bytes;
    // The count follows the bool word.
    for (int i = 0; i < 4; ++i) {
        negative[size_t(4 + i)] = 0xFF;
        huge[size_t(4 + i)] = i == 3 ? 0x7F : 0xFF;
    }
    // Leaves the bool word, the count and 8 bytes of data, far less than the count asks for.
    huge.resize(16);
    const Case cases[] = {
        {"a negative count", negative, true, {}},
        {"2^31-1 paths over a few bytes", huge, true, {}},
        {"cut inside the last path",
         std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(third)),
         true,
         {m.c1, m.x}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListForm form(m, false);
        form.buffer.SetBuffer(c.bytes.data(), c.bytes.size(), 0);
        KxOpSelection back;
        const int32_t error = form.Read(&back);
        EXPECT_EQ(error != 0, c.error);
        // Paths read in full before the cut stay in the selection even though the stream ends in
        // error.
        EXPECT_EQ(Paths(back), c.kept);
    }
}

TEST_F(KxOpSelectionTest, BatchesAndObservingCopiesWatchWhatSingleAddsWatch) {
    // Two models in a container: the first with group g over c and d, the second with group h.
    auto* c = new KxOaExGroup;
    auto* d = new KxOaExGroup;
    auto* g = Over(new KxOaExGroup, {c, d});
    auto* h = new KxOaExGroup;
    auto* first = Over(new KxOaPartition(2), {g});
    auto* second = Over(new KxOaPartition(2), {h});
    KxOaPartition* container = Container({first, second});
    KxOaInstanceLink* cLink = c->GetFirstLink();
    KxOaInstanceLink* dLink = d->GetFirstLink();
    KxOaInstanceLink* hLink = h->GetFirstLink();
    ASSERT_TRUE(cLink && dLink && hLink);
    KxUPtrVector<KxOaInstanceLink> links;
    for (KxOaInstanceLink* link : {cLink, dLink, hLink}) links.PushBack(link);

    KxOpSelection batch;
    // These observers are on before any path arrives, so the watches have to come from the batch
    // add, the single adds or Assign.
    batch.EnableObserver(true);
    batch.AddPaths(links);
    KxOpSelection singles;
    singles.EnableObserver(true);
    for (KxOaInstanceLink* link : {cLink, dLink, hLink}) singles.AddPath(link);
    KxOpSelection copy;
    copy.EnableObserver(true);
    copy.Assign(batch);
    KxOpSelection unobserved;
    unobserved.AddPaths(links);
    KxOpSelection fromUnobserved;
    fromUnobserved.EnableObserver(true);
    // The source has no watches to take over, so they have to be worked out from the links alone.
    fromUnobserved.Assign(unobserved);
    for (const KxOpSelection* selection : {&batch, &singles, &copy, &fromUnobserved}) {
        EXPECT_TRUE(selection->IsWatching(first));
        // c and d lie in the first model and h in the second, so watching only the partition of
        // the first or the last link would fail here. The container above both is needed too.
        EXPECT_TRUE(selection->IsWatching(second));
        EXPECT_TRUE(selection->IsWatching(container));
    }
    EXPECT_FALSE(unobserved.IsWatching(first));

    // Removing g frees c and d: each observing selection keeps h alone.
    g->AddRef();
    // Removes g, the first model's only child, and with it the links of c and d. The selection
    // without an observer is left out of the check below, as nothing tells it of the loss.
    first->RemoveChild(0);
    for (const KxOpSelection* selection : {&batch, &singles, &copy, &fromUnobserved})
        EXPECT_EQ(Paths(*selection), (std::vector<KxOaInstanceLink*>{hLink}));
    KxOaBase::Release(g);
    // Gives back the count taken in Container, after the test's own hold on g has gone.
    KxOaBase::Release(container);
}

}  // namespace selection_test

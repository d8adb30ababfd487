/*
 * Checks that stored paths can be fitted back onto a model, and the dictionaries and identity
 * forms built on that. Two tests cover the plain value helpers; the others build small node trees
 * in memory, write paths into a stream buffer, and read them back against the same tree or a
 * changed one, comparing match states and the paths found. The fixture owns the nodes and the
 * stream contexts, and its helpers build the trees. Writing finishes, and the write context is
 * cleared, before a reader opens the buffer; the reading side is likewise ended and cleared before
 * the next round. Several tests write raw words by hand to reach counts, depths and references
 * that the writers would not produce.
 */
#include "scene/path_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runtime/memory.h"
#include "scene/box_node_testing.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/guid_store.h"
#include "scene/instance_link.h"
#include "scene/model_holder_testing.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/path_dict.h"
#include "scene/path_identity.h"
#include "scene/path_testing.h"
#include "scene/scene_stream_testing.h"

namespace path_fit_test {

namespace {

using BoxGeometry = KxOaTestBoxGeometry;

// Path text used in the expectations, such as "R/A/g1". A path that was not found comes back empty
// and compares equal to the empty string.
std::string Text(const KxOaPath& path) {
    return KxOaTestPathText(path);
}

}  // namespace

TEST(KxOaPathFitValues, FlagMaskFollowsTheStreamVersion) {
    struct Case {
        int32_t version;
        uint32_t mask;
    };
    // Each threshold is tried on both sides: 4 and 5 for the fragment keys, 304 and 305 for the
    // GUIDs. Going up, 0xDF gains 0x100 to give 0x1DF, then 0x200 to give 0x3DF. The own-box bit
    // 0x20 is in none of the three masks.
    for (const Case& c :
         {Case{4, 0xDF}, Case{5, 0x1DF}, Case{304, 0x1DF}, Case{305, 0x3DF}, Case{449, 0x3DF}}) {
        SCOPED_TRACE(c.version);
        // No buffer is needed, since the mask depends on the version set below and nothing is
        // written.
        KxUWriteStream stream(nullptr);
        stream.schemaVersion = c.version;
        EXPECT_EQ(KxOaPathFlagMaskForStream(&stream), c.mask);
    }
}

TEST(KxOaPathFitValues, BoxSimilarity) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        KxLBox3f a;
        KxLBox3f b;
        double similarity;
    };
    // The value is a ratio of summed extents. For "inside" the smaller sum is 1+1+1 = 3 and the
    // union's is 2+1+1 = 4, giving 0.75; for "apart" the union spans 3+1+1 = 5, giving 0.6. Two
    // equal points have zero extents on both sides and must still give 1, while points one unit
    // apart give 0/1 = 0.
    const Case cases[] = {
        {"equal", {{0, 0, 0}, {1, 2, 3}}, {{0, 0, 0}, {1, 2, 3}}, 1},
        {"inside", {{0, 0, 0}, {1, 1, 1}}, {{0, 0, 0}, {2, 1, 1}}, 0.75},
        {"apart", {{0, 0, 0}, {1, 1, 1}}, {{2, 0, 0}, {3, 1, 1}}, 0.6},
        {"equal points", {{1, 1, 1}, {1, 1, 1}}, {{1, 1, 1}, {1, 1, 1}}, 1},
        {"points apart", {{0, 0, 0}, {0, 0, 0}}, {{1, 0, 0}, {1, 0, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(KxOaBox3fSimilarity(c.a, c.b), c.similarity);
    }
    // The same box is passed twice, so taking the pair for equal boxes and answering 1 would fail
    // here: an undefined coordinate has to show in the result.
    const KxLBox3f bad{{nan, 0, 0}, {1, 1, 1}};
    EXPECT_TRUE(std::isnan(KxOaBox3fSimilarity(bad, bad)));
    // The two values bracket the tolerance: a shortfall of 1e-11 still counts as one, a shortfall
    // of 1e-9 does not.
    EXPECT_TRUE(KxOaPathFitIsNearOne(1 - 1e-11));
    EXPECT_FALSE(KxOaPathFitIsNearOne(1 - 1e-9));
}

// The model of the re-fitting cases: partition R over named groups A and B; below A the geometry
// nodes g1 and g2 (GUIDs 1 and 2 of the partition's store) and the empty group n1.
struct ModelOptions {
    bool unnamedFirst = false;  // an unnamed empty group first in R and in A
    bool renamed = false;       // g1 and g2 renamed
    bool moved = false;         // g1 and g2 under B
    bool guids = true;
};

// Fixture for the re-fitting tests. It starts the scene classes, keeps the nodes a test creates
// alive until the end, and offers builders for the usual model plus a complete write-and-read
// round through a path dictionary.
class KxOaPathFitTest : public KxOaSceneStreamTest {
protected:
    // The stream contexts are made last, once the classes they work with are initialised; TearDown
    // undoes the steps in the opposite order.
    void SetUp() override {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        KxOaExGeometry::Initialise();
        KxOaBasePath::Init();
        MakeContexts();
    }
    void TearDown() override {
        DropContexts();
        // The nodes go after the contexts but before the classes are terminated, so that no node
        // outlives the set-up of its class.
        m_model.Drop();
        KxOaBasePath::Term();
        KxOaExGeometry::Terminate();
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }

    template <typename Node>
    Node* Hold(Node* node) {
        return m_model.Hold(node);
    }
    // Hands the node to the model holder, names it and appends it to the parent. A null name
    // leaves it unnamed. Call order fixes the child indices, which the stored paths record, so
    // reordering calls changes what a test covers. The typed pointer is returned for further
    // set-up such as a store index or a box.
    template <typename Node>
    Node* Add(Node* node, const char16_t* name, KxOaGroup* parent) {
        Hold(node);
        if (name) node->SetUserName(name);
        parent->AddChild(node);
        return node;
    }
    // Roots made here share the name R, so path texts from a written model and a read model can be
    // compared directly. The partition has no instance links until Place is called.
    KxOaPartition* NewPartition() {
        KxOaPartition* partition = m_model.HoldPartition(new KxOaPartition(1));
        partition->SetUserName(u"R");
        return partition;
    }
    // Builds the instance links from the partition down, with no parent link. The tests call it
    // once the tree is complete; fits start from the root's first link, so a model has to be
    // placed before it is read against.
    void Place(KxOaPartition* partition) { partition->BuildInstanceLinks(nullptr, partition, false); }

    KxOaPartition* BuildModel(const ModelOptions& options) {
        KxOaPartition* r = NewPartition();
        if (options.guids) {
            // Two entries, one for each of the store indices 1 and 2 given to the geometry nodes
            // further down.
            KxOaTestGiveGuidStore(r, 2);
        }
        // Shifts the stored indices: A moves from child 0 to 1 of R, and with the second unnamed
        // group g1 moves from 0 to 1 and n1 from 2 to 3 below A. Prediction by index alone would
        // then pick the wrong child.
        if (options.unnamedFirst) Add(new KxOaExGroup, nullptr, r);
        KxOaExGroup* a = Add(new KxOaExGroup, u"A", r);
        KxOaExGroup* b = Add(new KxOaExGroup, u"B", r);
        if (options.unnamedFirst) Add(new KxOaExGroup, nullptr, a);
        // With moved set, A keeps only n1, whose index drops from 2 to 0, so that path is tested
        // against a changed index as well.
        KxOaGroup* home = options.moved ? b : a;
        // The two boxes differ in place and size, with extent sums of 3 and 1+2+1 = 4, so one node
        // cannot pass for the other by its box.
        auto* g1 = Add(new BoxGeometry({{0, 0, 0}, {1, 1, 1}}), options.renamed ? u"h1" : u"g1", home);
        auto* g2 = Add(new BoxGeometry({{5, 0, 0}, {6, 2, 1}}), options.renamed ? u"h2" : u"g2", home);
        if (options.guids) {
            // The store index ties a node to a GUID in the partition's store. Models built this
            // way agree on the GUIDs, which is what lets a renamed or moved node still be
            // recognised.
            g1->SetStoreIndex(1);
            g2->SetStoreIndex(2);
        }
        Add(new KxOaExGroup, u"n1", a);
        Place(r);
        return r;
    }
    static KxOaNode* Find(KxOaNode* from, const char* name) { return KxOaTestFindNode(from, name); }
    // Builds a path from the root by looking up each name from the node reached so far. The root
    // is not named in the list: {"A", "g1"} gives the three nodes R, A and g1.
    static KxOaPath PathTo(KxOaPartition* root, std::initializer_list<const char*> names) {
        KxOaPath path;
        path.Append(root);
        for (const char* name : names) path.Append(Find(path.GetLast(), name));
        return path;
    }

    // The leaf paths of names written with WriteIndexed at a version, then a path reference to
    // each; the reading side's states and paths by written number.
    struct Refit {
        // State returned for the dictionary as a whole. The initial -1 is not a match state, so a
        // value that was never filled in cannot pass a comparison.
        int32_t result = -1;
        int32_t error = -1;
        // One state for each leaf, in the order the leaves were given; paths runs parallel to it.
        std::vector<int32_t> states;
        std::vector<std::string> paths;
    };
    // Writes the leaves of one model and fits them onto another. A dictionary collects the paths
    // and is written first, followed by one reference per leaf; the reading side rebuilds the
    // dictionary against the model to read and resolves the references through it. Both models
    // must already be placed.
    Refit WriteAndRefit(KxOaPartition* written, const std::vector<std::vector<const char*>>& leaves,
                        uint32_t flags, int32_t version, KxOaPartition* read, int32_t readFlags) {
        KxOaPathDict dict;
        dict.SetRootNode(written);
        std::vector<KxOaPath> paths;
        for (const auto& names : leaves) {
            paths.emplace_back();
            KxOaPath& path = paths.back();
            path.Append(written);
            for (const char* name : names) path.Append(Find(path.GetLast(), name));
            dict.AddPath(path);
        }
        KxUStreamBuffer sink;
        {
            KxUWriteStream writer(&sink);
            BeginWrite(writer, version);
            // The index has to come before the references, because a reference is only a number
            // into it.
            dict.WriteIndexed(&writer, flags);
            for (const KxOaPath& path : paths) dict.WritePathRef(&writer, path);
            EXPECT_TRUE(writer.End());
            m_write->Clear();
        }
        Refit refit;
        KxUReadStream reader(&sink);
        BeginRead(reader);
        KxOaPathDict back;
        refit.result = back.ReadIndexed(read, &reader, readFlags);
        for (size_t i = 0; i < paths.size(); ++i) {
            KxOaPath path;
            // As many references are read as were written, in the same order, so position i here
            // belongs to leaf i. For a leaf that was not found, the path stays empty and the state
            // says so.
            refit.states.push_back(back.ReadPathRef(&reader, &path));
            refit.paths.push_back(Text(path));
        }
        // Taken before the reader is ended, so it reflects the dictionary and the references
        // alone.
        refit.error = reader.error;
        reader.End(true);
        m_read->Clear();
        return refit;
    }

    KxOaTestModelHolder m_model;
};

// Without a traversal hierarchy the GUID resolution comes before the plain descent; without GUIDs
// geometry is only approximate, as its fragment keys earn no bonus outside the box search.
TEST_F(KxOaPathFitTest, RefittingAChangedModel) {
    // Two geometry nodes with GUIDs and a plain group without one. The group is matched by its
    // name and position in each case, so its state stays 1 while the other two vary.
    const std::vector<std::vector<const char*>> leaves{{"A", "g1"}, {"A", "g2"}, {"A", "n1"}};
    struct Case {
        const char* name;
        ModelOptions model;
        uint32_t flags;
        int32_t version;
        std::vector<int32_t> states;
        std::vector<std::string> paths;
    };
    // The model options are, in order, unnamedFirst, renamed and moved. Flags 0x3DF ask for GUIDs
    // and 0x1DF do not. In the last case the flags still ask for them, but version 304 lies below
    // 305, so the bit is masked out; with name and parent both changed nothing is left to
    // recognise g1 and g2, and they end as 6.
    const Case cases[] = {
        {"rebuilt", {}, 0x3DF, 449, {3, 3, 1}, {"R/A/g1", "R/A/g2", "R/A/n1"}},
        {"rebuilt, no GUIDs written", {}, 0x1DF, 449, {4, 4, 1}, {"R/A/g1", "R/A/g2", "R/A/n1"}},
        {"unnamed groups inserted first", {true}, 0x1DF, 449, {4, 4, 1}, {"R/A/g1", "R/A/g2", "R/A/n1"}},
        {"renamed", {false, true}, 0x3DF, 449, {3, 3, 1}, {"R/A/h1", "R/A/h2", "R/A/n1"}},
        {"renamed and moved", {false, true, true}, 0x3DF, 449, {3, 3, 1}, {"R/B/h1", "R/B/h2", "R/A/n1"}},
        {"renamed and moved, written at 304", {false, true, true}, 0x3DF, 304, {6, 6, 1}, {"", "", "R/A/n1"}},
    };
    KxOaPartition* written = BuildModel({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reads against a fresh model, while the written one is shared and stays
        // unchanged.
        KxOaPartition* read = BuildModel(c.model);
        const Refit refit = WriteAndRefit(written, leaves, c.flags, c.version, read, 0);
        EXPECT_EQ(refit.error, 0);
        EXPECT_EQ(refit.states, c.states);
        EXPECT_EQ(refit.paths, c.paths);
    }
}

// The stored child index of X now lies past the end of G's children: the name finds it.
TEST_F(KxOaPathFitTest, MovedChildIsFoundByName) {
    KxOaPartition* before = NewPartition();
    KxOaExGroup* g = Add(new KxOaExGroup, u"G", before);
    Add(new KxOaExGroup, u"c0", g);
    Add(new KxOaExGroup, u"c1", g);
    // X is stored with child index 2. In the second model G has a single child, so that index has
    // no node behind it and X sits at 0.
    Add(new KxOaExGroup, u"X", g);
    Place(before);
    KxOaPartition* after = NewPartition();
    KxOaExGroup* g2 = Add(new KxOaExGroup, u"G", after);
    Add(new KxOaExGroup, u"X", g2);
    Place(after);
    const Refit refit = WriteAndRefit(before, {{"G", "X"}}, 0x1DF, 449, after, 0);
    EXPECT_EQ(refit.result, 1);
    EXPECT_EQ(refit.states, std::vector<int32_t>{1});
    EXPECT_EQ(refit.paths, std::vector<std::string>{"R/G/X"});
}

// R over two child partitions both named F, each with a GUID store and holding a group X (GUID 2 of
// that store when leafGuids); with guids the first carries file GUID 0xA, the second 0xB.
struct OwnGuidModel {
    KxOaPartition* root = nullptr;
    // Indexed by which file it is, not by child position: files[1] is the one given GUID 0xB, even
    // when the two are added in swapped order.
    KxOaPartition* files[2] = {};
};

// Adds models in which two partitions of the same name can be told apart only by GUID or position,
// and a writer for a single path through one of them.
class KxOaPathFitOwnGuidTest : public KxOaPathFitTest {
protected:
    // The options work independently: swapped reverses the order of the files, guids gives them
    // file GUIDs, rootStore gives R a store of its own, and leafGuids ties each X to entry 2 of
    // its file's store.
    OwnGuidModel Build(bool swapped, bool guids, bool rootStore, bool leafGuids) {
        OwnGuidModel model;
        model.root = NewPartition();
        if (rootStore) KxOaTestGiveGuidStore(model.root, 2);
        for (int32_t i = 0; i < 2; ++i) {
            // When swapped, the first pass builds file 1 and the second file 0, so file 1, with
            // GUID 0xA + 1 = 0xB, becomes child 0 of the root.
            const int32_t which = swapped ? 1 - i : i;
            KxOaPartition* file = m_model.HoldPartition(new KxOaPartition(1));
            file->SetUserName(u"F");
            if (guids) file->SetFileGuid(0, KxOaTestGuid(uint8_t(0xA + which)));
            KxOaTestGiveGuidStore(file, 2);
            model.root->AddChild(file);
            KxOaExGroup* x = Add(new KxOaExGroup, u"X", file);
            if (leafGuids) x->SetStoreIndex(2);
            model.files[which] = file;
        }
        Place(model.root);
        return model;
    }

    // The path [R, F, X] through the file given, written in the identity form at 449.
    void WritePath(const OwnGuidModel& model, int32_t file, uint32_t flags, KxUStreamBuffer* sink) {
        KxOaPath path;
        path.Append(model.root);
        path.Append(model.files[file]);
        // X is the only child of its file, so index 0 reaches it in both files.
        path.Append(model.files[file]->GetChild(0));
        KxUWriteStream writer(sink);
        BeginWrite(writer, 449);
        KxOaPathWriteIdentity(path, &writer, flags);
        EXPECT_TRUE(writer.End());
        m_write->Clear();
    }
};

// A partition names itself by its file GUID, and a sibling partition of the same name whose file
// GUID differs fails the comparison even where the stored child index points at it (X has no GUID,
// so the descent decides).
TEST_F(KxOaPathFitOwnGuidTest, PartitionsAreToldApartByTheirFileGuid) {
    const OwnGuidModel written = Build(false, true, false, false);
    KxOaPathFit writer;
    KxOaPathNodeIdentity identity;
    // Asks for the GUID alone. The return value holds the bits the node could supply, so 0x200
    // means one was found; the root below returns 0 for the same request.
    EXPECT_EQ(writer.GatherNodeIdentity(0x200, written.files[1], &identity), 0x200u);
    ASSERT_NE(identity.guid, nullptr);
    EXPECT_TRUE(identity.guid->Equals(KxOaTestGuid(0xB)));
    EXPECT_EQ(writer.GatherNodeIdentity(0x200, written.root, &identity), 0u);  // no file GUID, no own GUID

    KxUStreamBuffer sink;
    WritePath(written, 1, 0x3DF, &sink);
    // With the files swapped, the stored child index 1 now points at the file with GUID 0xA, while
    // the right one has moved to index 0.
    const OwnGuidModel read = Build(true, true, false, false);
    KxUReadStream reader(&sink);
    BeginRead(reader);
    KxOaPath found;
    EXPECT_EQ(KxOaPathReadIdentityCounted(&found, read.root, &reader), 1);
    reader.End(true);
    m_read->Clear();
    ASSERT_EQ(found.GetLength(), 3);
    // Compared by pointer, as both files are named F and a name would not show which one was
    // chosen.
    EXPECT_EQ(found.GetAt(1), read.files[1]);
}

// A root without a GUID store takes the GUIDs of the child partition the path enters by its file
// GUID; a root with a store, or a path entering no such partition, keeps the root's.
TEST_F(KxOaPathFitOwnGuidTest, GuidPartitionIsTheFileThePathEnters) {
    struct Case {
        bool rootStore;
        bool guids;
        int32_t expected;  // the file, or -1 for the root
    };
    // In turn: no root store and files with GUIDs, so file 1 is chosen; a root store, which keeps
    // the root in charge; and files without GUIDs, where no child partition can be recognised and
    // the root remains.
    for (const Case& c : {Case{false, true, 1}, Case{true, true, -1}, Case{false, false, -1}}) {
        const OwnGuidModel model = Build(false, c.guids, c.rootStore, true);
        KxUStreamBuffer sink;
        WritePath(model, 1, 0x3DF, &sink);
        KxUReadStream reader(&sink);
        BeginRead(reader);
        // The fit is driven by hand here to look at its levels. The order follows the stream: node
        // count, flags, boxes, then the entries.
        const int32_t count = reader.ReadInt32();
        ASSERT_EQ(count, 3);
        KxOaPathFit fit(model.root->GetFirstLink(), 0, reader.dataVersion, count);
        fit.ReadStreamFlags(&reader);
        fit.ReadBoxes(&reader);
        // Starts at 1 because level 0 stands for the root and has no entry of its own: a count of
        // 3 means two entries, F and X.
        for (int32_t i = 1; i < count; ++i) fit.ReadEntry(&reader);
        EXPECT_EQ(reader.error, 0);
        reader.End(true);
        m_read->Clear();
        KxOaNode* expected = c.expected < 0 ? static_cast<KxOaNode*>(model.root) : model.files[c.expected];
        EXPECT_EQ(fit.GetGuidPartition(), expected) << c.rootStore << c.guids;
        // X's GUID is the second of its file's store: found there, and in the root's own store.
        EXPECT_EQ(fit.GetLevel(2).guidIndex, c.expected < 0 && !c.rootStore ? 0u : 2u)
            << c.rootStore << c.guids;
    }
}

// Two siblings that pass the name tests and whose boxes differ equally from the stored one: the one
// at the stored index, tried first, stays, with state 5; flags bit 0 refuses it.
TEST_F(KxOaPathFitTest, EqualCandidatesAreAmbiguous) {
    KxOaPartition* before = NewPartition();
    KxOaExGroup* g = Add(new KxOaExGroup, u"G", before);
    Add(new KxOaTestBoxNode({{0, 0, 0}, {1, 1, 1}}), u"X", g);
    Place(before);
    KxOaPartition* after = NewPartition();
    KxOaExGroup* g2 = Add(new KxOaExGroup, u"G", after);
    // Against the stored unit box, this one scores 3/4 = 0.75. The next spans -1 to 1 along x and
    // also scores 3/4, so the scores tie exactly.
    auto* first = Add(new KxOaTestBoxNode({{0, 0, 0}, {2, 1, 1}}), u"X", g2);
    Add(new KxOaTestBoxNode({{-1, 0, 0}, {1, 1, 1}}), u"X", g2);
    Place(after);
    const Refit refit = WriteAndRefit(before, {{"G", "X"}}, 0x1DF, 449, after, 0);
    EXPECT_EQ(refit.result, 5);
    EXPECT_EQ(refit.states, std::vector<int32_t>{5});
    KxOaPath expected;
    expected.Append(after);
    expected.Append(g2);
    expected.Append(first);
    EXPECT_EQ(refit.paths, std::vector<std::string>{Text(expected)});
    // Same data and models, with only read flag bit 0 added: the tie now counts as not found.
    const Refit refused = WriteAndRefit(before, {{"G", "X"}}, 0x1DF, 449, after, 1);
    EXPECT_EQ(refused.states, std::vector<int32_t>{6});

    // A sibling whose box matches wins outright.
    first->SetBox({{0, 0, 0}, {1, 1, 1}});
    // The first X now scores 1 against 0.75 for its sibling. There is no tie left to refuse, so
    // the result is exact even with flag bit 0 set.
    const Refit exact = WriteAndRefit(before, {{"G", "X"}}, 0x1DF, 449, after, 1);
    EXPECT_EQ(exact.states, std::vector<int32_t>{1});
}

// Writes five records in a row and reads them back in the same order: a full path, a path of the
// root alone, an absent path, and two bare counts, 0 and -2. A reader that takes too much or too
// little from one record would upset the ones after it.
TEST_F(KxOaPathFitTest, SinglePathIdentityForm) {
    KxOaPartition* written = BuildModel({});
    // The unnamed groups put A at index 1 and n1 at index 3, where the stored indices are 0 and 2.
    KxOaPartition* read = BuildModel({true});
    const KxOaPath full = PathTo(written, {"A", "n1"});
    KxOaPath root;
    root.Append(written);
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        KxOaPathWriteIdentity(full, &writer, 0x3DF);
        KxOaPathWriteIdentity(root, &writer, 0x3DF);
        KxOaPathWriteIdentityOrNone(nullptr, &writer, 0x3DF);
        writer.WriteInt32Value(0);
        writer.WriteInt32Value(-2);
        EXPECT_TRUE(writer.End());
        m_write->Clear();
    }
    KxUReadStream reader(&sink);
    BeginRead(reader);
    KxOaPath path;
    // Starts out holding a node of the written model, to show that reading replaces the old
    // content instead of appending to it.
    path.Append(written);
    EXPECT_EQ(KxOaPathReadIdentityCounted(&path, read, &reader), 1);
    EXPECT_EQ(Text(path), "R/A/n1");
    EXPECT_EQ(path.GetAt(0), read);
    EXPECT_EQ(KxOaPathReadIdentityCounted(&path, read, &reader), 1);
    ASSERT_EQ(path.GetLength(), 1);
    EXPECT_EQ(path.GetAt(0), read);
    // An absent path gives state 0, unlike the count of 0 read next, which gives state 1; both
    // leave the path empty.
    EXPECT_EQ(KxOaPathReadIdentityOrNone(&path, read, &reader), 0);
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_EQ(KxOaPathReadIdentityOrNone(&path, read, &reader), 1);  // count 0
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_EQ(reader.error, 0);
    // The only record here that raises a stream error: a count of -2 gives not found and error 16.
    // The check just above shows the earlier records left the error at 0.
    EXPECT_EQ(KxOaPathReadIdentityOrNone(&path, read, &reader), 6);  // -2
    EXPECT_EQ(reader.error, 16);
    reader.End(true);
    m_read->Clear();
}

// A count of 2^31 - 1 over three entries, and fragment key counts below zero or far too large.
TEST_F(KxOaPathFitTest, IdentityCountsTheStreamCannotBack) {
    KxOaPartition* model = BuildModel({});
    const KxOaPath path = PathTo(model, {"A", "g1"});
    struct Case {
        const char* name;
        int32_t count;
        int32_t keys;  // fragment key count written for g1, or 0 for the writer's own entries
        uint32_t flags;
        int32_t error;
    };
    // With flags 0x1DF the entries have fields, so a huge count runs into the end of the stream.
    // With flags 0 an entry has no fields and the stream cannot run dry, so the count itself has
    // to be stopped, here with error 16. The negative key count is refused with the same code.
    const Case cases[] = {
        {"huge node count", 0x7FFFFFFF, 0, 0x1DF, 0},
        {"negative key count", 3, -1, 0x1DF, 16},
        {"huge key count", 3, 0x7FFFFFFF, 0x1DF, 0},
        {"huge count of entries without fields", 0x7FFFFFFF, 0, 0, 16},
        {"entries without fields at the nesting limit", 1001, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUStreamBuffer sink;
        {
            KxUWriteStream writer(&sink);
            BeginWrite(writer, 449);
            // The count is written by hand because it may disagree with the entries that follow;
            // flags, boxes and entries then come in the order the reader expects.
            writer.WriteInt32Value(c.count);
            const uint32_t flags = c.flags;
            KxOaPathFit fit;
            KxOaPathFit::WriteStreamFlags(&writer, flags);
            fit.WriteBoxes(&writer, flags, path);
            for (int32_t i = 1; i < path.GetLength(); ++i) {
                int32_t hint = 0;
                // Only the last entry, g1, is ever replaced by hand; the one for A comes from the
                // regular writer so that the reader reaches g1 in step.
                if (c.keys == 0 || i + 1 < path.GetLength()) {
                    fit.WriteEntry(&writer, flags, path.GetAt(i - 1), path.GetAt(i), &hint);
                    continue;
                }
                // 0x1DF without the id bit 0x8 and the name text bit 0x80 is 0x157. The fields
                // after this word have to match its bits, in this order, or the reader would take
                // the key count from the wrong place.
                writer.WriteKind12Word(0x157);  // g1 has no id and no name attribute
                writer.WriteInt32Value(0);      // child index
                writer.WriteInt32Value(KxOaGetStreamTypeOf(path.GetAt(i)->GetType()));
                writer.WriteWideString(u"ExGeometry");  // class user name
                writer.WriteWideString(u"g1");
                writer.WriteInt32Value(c.keys);
                // Three keys follow whatever count was claimed, so a count of 0x7FFFFFFF soon
                // meets the end of the data.
                for (int32_t k = 0; k < 3; ++k) writer.WriteUInt32(7);
            }
            EXPECT_TRUE(writer.End());
            m_write->Clear();
        }
        KxUReadStream reader(&sink);
        BeginRead(reader);
        const uint64_t before = KxUMemory::GetTotalAllocated();
        KxOaPath out;
        const int32_t state = KxOaPathReadIdentityCounted(&out, model, &reader);
        const uint64_t after = KxUMemory::GetTotalAllocated();
        // Less than 1 MiB may be added. Reserving room for 2^31 - 1 keys of 4 bytes up front would
        // take about 8 GiB. The comparison of the two totals keeps the unsigned difference from
        // wrapping when memory was released instead.
        EXPECT_LT(after > before ? after - before : 0, uint64_t(1) << 20);
        if (c.error) {
            EXPECT_EQ(reader.error, c.error);
        } else if (c.flags) {
            EXPECT_NE(reader.error, 0);  // the stream ends first
        }
        EXPECT_GE(state, 1);
        EXPECT_LE(state, 6);
        reader.End(true);
        m_read->Clear();
    }
}

// Three dictionaries (empty, root only, and three paths) go through one stream, followed by the
// different kinds of reference. They are read back in that order into the same dictionary object,
// so each read also has to replace what the one before left there.
TEST_F(KxOaPathFitTest, IndexedDictionaryRoundTrip) {
    KxOaPartition* model = BuildModel({});
    std::vector<KxOaPath> paths;
    paths.push_back(PathTo(model, {"A", "g1"}));
    paths.push_back(PathTo(model, {"A", "n1"}));
    paths.push_back(PathTo(model, {"B"}));
    KxOaPathDict empty;
    KxOaPathDict rootOnly;
    rootOnly.SetRootNode(model);
    rootOnly.AddNode(model);
    KxOaPathDict dict;
    dict.SetRootNode(model);
    for (const KxOaPath& path : paths) dict.AddPath(path);
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        empty.WriteIndexed(&writer, 0x3DF);
        rootOnly.WriteIndexed(&writer, 0x3DF);
        dict.WriteIndexed(&writer, 0x3DF);
        for (const KxOaPath& path : paths) dict.WritePathRef(&writer, path);
        dict.WritePathRefsOf(&writer, dict);
        // A hand-made reference list: the valid number of g1, then 99, which no entry has, then -1
        // to end the list.
        writer.WriteInt32Value(dict.FindNumber(paths[0]));
        writer.WriteInt32Value(99);
        writer.WriteInt32Value(-1);
        dict.WritePathRefOrNone(&writer, nullptr);
        dict.WriteLinkRef(&writer, paths[1].GetLast()->GetFirstLink());
        writer.WriteInt32Value(-5);
        EXPECT_TRUE(writer.End());
        m_write->Clear();
    }
    EXPECT_EQ(dict.FindNumber(PathTo(model, {"A"})), 1);  // pre-order: R 0, A 1, g1 2, n1 3, B 4
    EXPECT_EQ(dict.FindNumber(paths[2]), 4);

    KxUReadStream reader(&sink);
    BeginRead(reader);
    KxOaPathDict back;
    EXPECT_EQ(back.ReadIndexed(model, &reader, 0), 1);
    EXPECT_TRUE(back.IsEmpty());
    EXPECT_EQ(back.ReadIndexed(model, &reader, 0), 1);
    ASSERT_FALSE(back.IsEmpty());
    EXPECT_TRUE(back.GetRootEntry()->IsLeaf());
    EXPECT_EQ(back.GetEntry(0), back.GetRootEntry());
    EXPECT_EQ(back.GetState(0), 1);
    // The result for the whole dictionary is 3 although only g1 has that state; the other paths
    // are exact, as the loop below confirms.
    EXPECT_EQ(back.ReadIndexed(model, &reader, 0), 3);  // g1 by its GUID
    KxOaPath path;
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(back.ReadPathRef(&reader, &path), i == 0 ? 3 : 1);
        EXPECT_TRUE(path.Equals(paths[i]));
    }
    KxOaPathDict target;
    target.SetRootNode(model);
    EXPECT_EQ(back.ReadPathRefsInto(&reader, &target), 4);
    // The root has the children A and B; g1 and n1 both lie below A and add none here.
    EXPECT_EQ(target.GetRootEntry()->GetChildCount(), 2);
    EXPECT_EQ(back.ReadPathRefsInto(&reader, &target), 5);  // 99 lies past the end
    EXPECT_EQ(back.ReadPathRefOrNone(&reader, &path), 0);
    EXPECT_TRUE(path.IsEmpty());
    int32_t state = -1;
    EXPECT_EQ(back.ReadLinkRef(&reader, &state), paths[1].GetLast()->GetFirstLink());
    EXPECT_EQ(state, 1);
    // A reference out of range gives state 6 and an empty path, but the stream error stays 0: the
    // data was readable, it just names no entry.
    EXPECT_EQ(back.ReadPathRef(&reader, &path), 6);  // -5
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_EQ(reader.error, 0);
    reader.End(true);
    m_read->Clear();
}

// Entries freed by removal or folding leave the numbering: their numbers read as not found.
TEST_F(KxOaPathFitTest, RemovedEntriesLeaveTheNumbering) {
    KxOaPartition* model = BuildModel({});
    KxOaPathDict dict;
    dict.SetRootNode(model);
    dict.AddPath(PathTo(model, {"A", "n1"}));
    dict.AddPath(PathTo(model, {"B"}));
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        dict.WriteIndexed(&writer, 0x1DF);
        // Removed after writing, so the stream still holds all four entries while this dictionary
        // no longer numbers B. The number of n1 stays 2.
        dict.RemovePath(PathTo(model, {"B"}), false);
        EXPECT_EQ(dict.FindNumber(PathTo(model, {"B"})), -1);
        EXPECT_EQ(dict.FindNumber(PathTo(model, {"A", "n1"})), 2);
        EXPECT_TRUE(writer.End());
        m_write->Clear();
    }
    KxUReadStream reader(&sink);
    BeginRead(reader);
    KxOaPathDict back;
    EXPECT_EQ(back.ReadIndexed(model, &reader, 0), 1);
    ASSERT_EQ(back.GetEntryCount(), 4);  // R, A, n1, B
    KxOaPath path;
    EXPECT_TRUE(back.GetEntryPath(3, &path));
    back.RemovePath(path, false);
    EXPECT_EQ(back.GetEntry(3), nullptr);
    EXPECT_EQ(back.GetState(3), 6);
    EXPECT_FALSE(back.GetEntryPath(3, &path));
    // Removing A also takes n1 below it, so numbers 1 and 2 both become empty while the root keeps
    // number 0.
    back.RemoveNode(Find(model, "A"), false);
    EXPECT_EQ(back.GetEntry(1), nullptr);
    EXPECT_EQ(back.GetEntry(2), nullptr);
    EXPECT_EQ(back.GetEntry(0), back.GetRootEntry());
    // Numbers outside the range are answered like removed ones, with state 6 or a null entry.
    EXPECT_EQ(back.GetState(-1), 6);
    EXPECT_EQ(back.GetEntry(99), nullptr);
    reader.End(true);
    m_read->Clear();
}

// The node a list of references names most; ties keep the node seen first.
TEST_F(KxOaPathFitTest, NodeByPathReferences) {
    KxOaPartition* model = NewPartition();
    KxOaExGroup* a = Add(new KxOaExGroup, u"A", model);
    KxOaExGroup* b = Add(new KxOaExGroup, u"B", model);
    KxOaExGroup* shared = Add(new KxOaExGroup, u"S", a);
    // Added directly because the node is already held by the call above. S now occurs twice, once
    // below A and once below B.
    b->AddChild(shared);
    Place(model);
    KxOaPathDict dict;
    dict.SetRootNode(model);
    dict.AddNode(shared);
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        dict.WriteIndexed(&writer, 0x1DF);
        dict.WriteNodeRefs(&writer, shared);
        // Entries are numbered R 0, A 1, S 2, B 3, S 4, and -1 ends a list. The lists are
        // therefore A, B, S; then S, B; then an empty one, which yields no node and state 6.
        for (const int32_t n : {1, 3, 2, -1, 4, 3, -1, -1}) writer.WriteInt32Value(n);
        EXPECT_TRUE(writer.End());
        m_write->Clear();
    }
    KxUReadStream reader(&sink);
    BeginRead(reader);
    KxOaPathDict back;
    EXPECT_EQ(back.ReadIndexed(model, &reader, 0), 1);
    KxOaNode* node = nullptr;
    EXPECT_EQ(back.ReadNodeByPathRefs(&reader, &node), 4);  // both occurrences of S
    EXPECT_EQ(node, shared);
    EXPECT_EQ(back.ReadNodeByPathRefs(&reader, &node), 5);  // A, B and S once each: A, seen first
    EXPECT_EQ(node, a);
    EXPECT_EQ(back.ReadNodeByPathRefs(&reader, &node), 5);
    EXPECT_EQ(node, shared);
    EXPECT_EQ(back.ReadNodeByPathRefs(&reader, &node), 6);
    EXPECT_EQ(node, nullptr);
    // The lists are used up, so this call reads past the end of the data.
    EXPECT_EQ(back.ReadNodeByPathRefs(&reader, &node), 0);  // a stream error
    reader.End(true);
    m_read->Clear();
}

// Crafted path maps: a mode outside 0-2, a first record deeper than the levels read, a depth of
// -2^31, and a map cut after its first path.
TEST_F(KxOaPathFitTest, BadPathMapsEndWithSixteen) {
    KxOaPartition* model = BuildModel({});
    KxOaPathDict dict;
    dict.SetRootNode(model);
    dict.AddPath(PathTo(model, {"A", "n1"}));
    dict.AddPath(PathTo(model, {"B"}));
    KxUStreamBuffer whole;
    {
        KxUWriteStream writer(&whole);
        BeginWrite(writer, 449);
        dict.WriteEntries(&writer, 0x1DF);
        EXPECT_TRUE(writer.End());
        m_write->Clear();
    }
    struct Case {
        const char* name;
        std::vector<int32_t> words;  // after mode 2 and flag word 0, as int32 values
        uint32_t mode;
        int32_t error;
        int32_t result;
    };
    // Mode 7 is followed by nothing, so it must be refused on its own. The depths 5 and -2^31 come
    // as the first record, when only the start level exists; the second is also the one int32
    // value whose negation overflows.
    const Case cases[] = {
        {"mode 7", {}, 7, 16, 6},
        {"too deep", {5}, 2, 16, 6},
        {"depth -2^31", {std::numeric_limits<int32_t>::min()}, 2, 16, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUStreamBuffer sink;
        {
            KxUWriteStream writer(&sink);
            BeginWrite(writer, 449);
            writer.WriteKind11Word(c.mode);
            if (c.mode == 2) writer.WriteKind12Word(0);
            for (const int32_t word : c.words) writer.WriteInt32Value(word);
            EXPECT_TRUE(writer.End());
            m_write->Clear();
        }
        KxUReadStream reader(&sink);
        BeginRead(reader);
        KxOaPathDict back;
        KxUPtrVector<KxOaPathDictNode> entries;
        KxUIntVector states;
        EXPECT_EQ(back.ReadEntries(model, &reader, 2, &entries, &states), c.result);
        EXPECT_EQ(reader.error, c.error);
        EXPECT_TRUE(entries.IsEmpty());  // not even entry 0
        reader.End(true);
        m_read->Clear();
    }
    // Cut inside the second path: the first one stays recorded.
    for (size_t cut : {8u, 40u}) {
        SCOPED_TRACE(cut);
        KxUStreamBuffer part;
        // Offers all but the last 8 or 40 bytes of the complete map, which places the cut at two
        // different points of the second path.
        part.SetBuffer(whole.GetData(), whole.GetLength() - cut, 1);
        KxUReadStream reader(&part);
        BeginRead(reader);
        KxOaPathDict back;
        KxUPtrVector<KxOaPathDictNode> entries;
        KxUIntVector states;
        // The state is still 1 although the stream error is set: what was fitted before the cut
        // counts, and the error is reported separately.
        EXPECT_EQ(back.ReadEntries(model, &reader, 2, &entries, &states), 1);
        EXPECT_NE(reader.error, 0);
        // Entries are R 0, A 1 and n1 2, so three must exist before number 2 can be looked at.
        ASSERT_GE(entries.GetLength(), 3);
        KxOaPath path;
        entries.GetAt(2)->GetPath(&path);
        EXPECT_EQ(Text(path), "R/A/n1");
        EXPECT_EQ(states.GetAt(2), 1);
        reader.End(true);
        m_read->Clear();
    }
}

}  // namespace path_fit_test

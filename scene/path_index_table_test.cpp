/*
 * Drives a table of instance-link numbers through round trips: a small model is built, its links
 * are numbered or registered, references go to a memory buffer, and the buffer is read back
 * against the same or a changed model. The fixture's helpers start the stream, bind the table of
 * the write or read context to a partition, run the test's callback and clear the context again.
 * The callback on the reading side has to consume values in the order the writing side produced
 * them. Two models never share link objects, so results across models are compared as name paths
 * together with the match state.
 */
#include "scene/path_index_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "geometry/geometry_piece.h"
#include "graphics/geometry/geom_ref.h"
#include "scene/box_node_testing.h"
#include "scene/core_shape_testing.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/guid_store.h"
#include "scene/instance_link.h"
#include "scene/model_holder_testing.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "scene/path_fit.h"
#include "scene/path_testing.h"
#include "scene/scene_stream_testing.h"
#include "scene/transform_attribute.h"

namespace path_index_table_test {

namespace {

// The names from the top of the link's tree down to it; empty for null.
std::string Text(KxOaInstanceLink* link) {
    // An unmatched reference gives an empty string, which is how the expected path lists below
    // spell a link that was not found.
    if (!link) return {};
    KxOaPath path;
    KxOaLinkGetNodePath(link, &path, nullptr);
    return KxOaTestPathText(path);
}

// Keeps the order of the links, so a wrong numbering fails with two readable lists of paths
// instead of pointers.
std::vector<std::string> Texts(const std::vector<KxOaInstanceLink*>& links) {
    std::vector<std::string> texts;
    for (KxOaInstanceLink* link : links) texts.push_back(Text(link));
    return texts;
}

// Takes root itself first and then what the iterator reaches from it, parents before children. For
// the tree of BuildDag that gives nine links, one for each occurrence and not one for each node.
std::vector<KxOaInstanceLink*> PreOrder(KxOaInstanceLink* root) {
    std::vector<KxOaInstanceLink*> links;
    for (KxOaLinkIterator it(root); it.current; it.Next()) links.push_back(it.current);
    return links;
}

}  // namespace

// The options of the re-fitting model: partition R (kind 1, GUID store) over named groups A and B;
// below A the geometry nodes g1 and g2 (one piece each, GUIDs 1 and 2) and the empty group n1.
struct ModelOptions {
    // When false the links are placed without BuildHierarchy.
    bool hierarchy = true;
    // Moves later siblings up by one: A goes from child index 0 to 1, and g1 below A likewise, so
    // stored child indices no longer fit while names still do.
    bool unnamedFirst = false;  // an unnamed empty group first in R and in A
    // Store indices and checksums stay the same, so the nodes can still be recognised by something
    // other than their names.
    bool renamed = false;       // g1 and g2 become h1 and h2
    // The group n1 stays below A, so A still exists and keeps one of the children that were
    // written.
    bool moved = false;         // g1 and g2 under B, which is shifted away
};

// Holds what the tests build: nodes go to m_model and geometry references to m_references, and
// both are given up in TearDown. Tests therefore never release a node themselves, and links stay
// usable until the end of the test body.
class KxOaPathIndexTableTest : public KxOaSceneStreamTest {
protected:
    // The type set-up comes before MakeContexts, and TearDown takes it down in the opposite order.
    void SetUp() override {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        KxOaBasePath::Init();
        MakeContexts();
    }
    void TearDown() override {
        // The contexts go first because their tables keep plain pointers to links of the model,
        // which is dropped next.
        DropContexts();
        m_model.Drop();
        // The pieces in the geometry nodes were built on these references, so the fixture lets go
        // of its own only after the nodes are dropped.
        for (KxOglGeomRef* reference : m_references) KxOglNode::Release(reference);
        KxOaBasePath::Term();
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }

    // Holds the node before it is attached and hands it back with its own type, so calls can be
    // nested, as in adding x below a group made in the same expression. A null name leaves the
    // node unnamed.
    template <typename Node>
    Node* Add(Node* node, const char16_t* name, KxOaGroup* parent) {
        m_model.Hold(node);
        if (name) node->SetUserName(name);
        parent->AddChild(node);
        return node;
    }
    KxOaPartition* NewPartition(const char16_t* name, uint32_t kind = 1) {
        KxOaPartition* partition = m_model.HoldPartition(new KxOaPartition(kind));
        partition->SetUserName(name);
        return partition;
    }
    // Call it once the children are attached: GetFirstLink and LinkOf work on the links made here.
    // The link returned is the top of the partition's tree.
    static KxOaInstanceLink* Place(KxOaPartition* partition) {
        partition->BuildInstanceLinks(nullptr, partition, false);
        return partition->GetFirstLink();
    }
    static KxOaNode* Find(KxOaNode* from, const std::string& name) { return KxOaTestFindNode(from, name); }
    // The occurrence named by the names below the partition.
    static KxOaInstanceLink* LinkOf(KxOaPartition* root, std::initializer_list<const char*> names) {
        // Each name is looked up from the node found before it, and the finished node path then
        // selects one occurrence. With BuildDag, {"A1", "S"} and {"A2", "S"} meet the same node S
        // but give two different links.
        KxOaPath path;
        path.Append(root);
        for (const char* name : names) path.Append(Find(path.GetLast(), name));
        return KxOaPathFindLink(path);
    }

    // P over A1, A2 and S; A1 and A2 hold S too, so that S occurs three times; S holds X.
    KxOaPartition* BuildDag() {
        // Five nodes besides P would be a tree of names, but sharing S makes it nine links: P, A1
        // and A2, three of S and three of X. The child order A1, A2, S fixes the numbers that the
        // tests expect.
        KxOaPartition* p = NewPartition(u"P");
        KxOaExGroup* a1 = Add(new KxOaExGroup, u"A1", p);
        KxOaExGroup* a2 = Add(new KxOaExGroup, u"A2", p);
        KxOaExGroup* s = Add(new KxOaExGroup, u"S", a1);
        // Attaches the same node again instead of a copy; this is what makes one node have several
        // occurrences. Add already holds S, so it is not held a second time.
        a2->AddChild(s);
        p->AddChild(s);
        Add(new KxOaExGroup, u"X", s);
        Place(p);
        return p;
    }

    KxOaExGeometry* Geometry(const char16_t* name, KxOaGroup* parent, const KxLBox3f& box, uint32_t key) {
        // The reference takes its bounds as six floats, the low corner first and then the high
        // one.
        const float corners[6] = {float(box.min.x), float(box.min.y), float(box.min.z),
                                  float(box.max.x), float(box.max.y), float(box.max.z)};
        KxOglGeomRef* reference = scene_test::MakeReference(corners);
        // The key is set by hand so that pieces differ by more than their boxes: g1 gets 11 and g2
        // gets 22, whatever their names are.
        reference->checksum = key;
        // Remembered here for TearDown, which releases one reference for each call of this helper.
        m_references.push_back(reference);
        auto* carrier = new KxOaExGeometryAttribute;
        carrier->SetItem(new KxOaGeometryPiece(reference, 12, 0, 1));
        auto* node = Add(new KxOaExGeometry, name, parent);
        node->AddAttribute(carrier);
        return node;
    }
    KxOaPartition* BuildModel(const ModelOptions& options) {
        KxOaPartition* r = NewPartition(u"R");
        // Room for the two GUIDs that the geometry nodes refer to by store index 1 and 2 further
        // down.
        KxOaTestGiveGuidStore(r, 2);
        // Has to be added before A; appended afterwards it would leave A at child index 0 and
        // change nothing that a stored index could notice.
        if (options.unnamedFirst) Add(new KxOaExGroup, nullptr, r);
        KxOaExGroup* a = Add(new KxOaExGroup, u"A", r);
        KxOaExGroup* b = Add(new KxOaExGroup, u"B", r);
        if (options.moved) b->AddAttribute(new KxOaExTrans({20, 0, 0}));
        if (options.unnamedFirst) Add(new KxOaExGroup, nullptr, a);
        // Decides the parent of the two geometry nodes alone; n1 goes below A in either case.
        KxOaGroup* home = options.moved ? b : a;
        // The store index depends neither on the name nor on the parent. A renamed or moved h1
        // thus still carries the GUID that g1 had when the map was written.
        Geometry(options.renamed ? u"h1" : u"g1", home, {{0, 0, 0}, {1, 1, 1}}, 11)->SetStoreIndex(1);
        Geometry(options.renamed ? u"h2" : u"g2", home, {{5, 0, 0}, {6, 2, 1}}, 22)->SetStoreIndex(2);
        Add(new KxOaExGroup, u"n1", a);
        // Both branches leave instance links behind, which LinkOf needs. They differ in whether
        // the hierarchy is built as well, and the re-fitting test expects different states for the
        // two.
        if (options.hierarchy) {
            EXPECT_EQ(r->BuildHierarchy(0, nullptr, nullptr), 1);
        } else {
            Place(r);
        }
        return r;
    }

    // What a write stream at a version holds after write, as a buffer to read.
    template <typename Write>
    void Written(KxUStreamBuffer* sink, int32_t version, KxOaPartition* partition, Write write) {
        // For writes that must succeed: the error has to be 0 after the callback and End has to
        // return true. Use WriteError where a failure is expected.
        KxUWriteStream writer(sink);
        BeginWrite(writer, version);
        // Comes before the callback because a context has no table until a partition is first set,
        // and the table pointer is read from the context in the next statement.
        KxOaStreamContext::SetPartition(m_write, partition);
        write(&writer, m_write->pathIndexTable);
        EXPECT_EQ(writer.error, 0);
        EXPECT_TRUE(writer.End());
        // Unbinds and empties the table, so a second call in the same test starts with no links
        // left over from the first.
        m_write->Clear();
    }
    // Reads sink with the read context's table bound to partition; the stream's error.
    template <typename Read>
    int32_t ReadBack(KxUStreamBuffer* sink, KxOaPartition* partition, Read read) {
        // A new reader is made for each call, so one buffer can be read several times, for example
        // once word by word and once through the table.
        KxUReadStream reader(sink);
        BeginRead(reader);
        KxOaStreamContext::SetPartition(m_read, partition);
        read(&reader, m_read->pathIndexTable);
        // Taken before End and Clear, so it is the error the callback left behind and not one from
        // closing the stream.
        const int32_t error = reader.error;
        reader.End(true);
        m_read->Clear();
        return error;
    }
    // The stream error of writing through a table bound to partition.
    template <typename Write>
    int32_t WriteError(KxOaPartition* partition, Write write) {
        // The buffer is local and thrown away, since only the error matters here. No expectation
        // is placed on it, unlike in Written.
        KxUStreamBuffer sink;
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        KxOaStreamContext::SetPartition(m_write, partition);
        write(&writer, m_write->pathIndexTable);
        const int32_t error = writer.error;
        writer.End();
        m_write->Clear();
        return error;
    }

    // The links registered and written as a path map with a reference to each, read back against
    // another model: the state and the occurrence of each reference.
    struct Refit {
        // Parallel to paths and to the links passed in: index i holds the state of the reference
        // to links[i].
        std::vector<int32_t> states;
        std::vector<std::string> paths;
        // Replaced by the stream's error after reading; 0 is what a test expects of a good read,
        // so the start value cannot pass for one.
        int32_t error = -1;
    };
    Refit WriteAndRefit(KxOaPartition* written, const std::vector<KxOaInstanceLink*>& links, uint32_t flags,
                        int32_t version, KxOaPartition* read, uint32_t readFlags = 0) {
        KxUStreamBuffer sink;
        Written(&sink, version, written, [&](KxUWriteStream* writer, KxOaPathIndexTable* table) {
            // Two loops are needed: Write hands out the numbers, so all links have to be
            // registered before it and references can follow only after it.
            for (KxOaInstanceLink* link : links) table->RegisterLink(link);
            table->Write(writer, flags);
            for (KxOaInstanceLink* link : links) table->WriteNodeRef(writer, link);
        });
        Refit refit;
        refit.error = ReadBack(&sink, read, [&](KxUReadStream* reader, KxOaPathIndexTable* table) {
            // The map stands in front of the references in the stream, and the references can be
            // resolved only against the entries it leaves.
            table->Read(reader);
            for (size_t i = 0; i < links.size(); ++i) {
                // No expected state is -1, so a call that leaves the output untouched fails the
                // comparison.
                int32_t state = -1;
                refit.paths.push_back(Text(table->ReadLinkRefState(reader, readFlags, &state)));
                refit.states.push_back(state);
            }
        });
        return refit;
    }

    KxOaTestModelHolder m_model;
    std::vector<KxOglGeomRef*> m_references;
};

// Readers below 37 collected siblings last first, and below 37 the writer numbers them so.
TEST_F(KxOaPathIndexTableTest, NumberAllAndCollectAllAgreeAtEveryVersion) {
    KxOaPartition* p = BuildDag();
    const std::vector<KxOaInstanceLink*> tree = PreOrder(p->GetFirstLink());
    // An assertion rather than an expectation, because the order lists below have nine entries and
    // the rest makes no sense for another tree.
    ASSERT_EQ(tree.size(), 9u);
    struct Case {
        int32_t version;
        std::vector<std::string> order;
    };
    const std::vector<std::string> forward{"P",      "P/A1",     "P/A1/S", "P/A1/S/X", "P/A2",
                                           "P/A2/S", "P/A2/S/X", "P/S",    "P/S/X"};
    // Siblings are turned round at each level, but a parent still comes before its children: P/S
    // is 1 and P/S/X is 2, and P/A1 moves from 1 to 6.
    const std::vector<std::string> reversed{"P",        "P/S",  "P/S/X",  "P/A2",    "P/A2/S",
                                            "P/A2/S/X", "P/A1", "P/A1/S", "P/A1/S/X"};
    // Versions 37 and 36 sit on the two sides of the change in sibling order; 449 and 29 check
    // that it holds further away.
    for (const Case& c : {Case{449, forward}, Case{37, forward}, Case{36, reversed}, Case{29, reversed}}) {
        SCOPED_TRACE(c.version);
        // No buffer is attached: numbering and collecting need a stream just for its version,
        // which is set by hand in the next line.
        KxUWriteStream writer(nullptr);
        writer.schemaVersion = c.version;
        KxUReadStream reader(nullptr);
        // The reader keeps the version in another field than the writer; both must be equal or the
        // two tables would disagree on the order.
        reader.dataVersion = c.version;
        KxOaPathIndexTable written;
        written.SetPartition(p->GetFirstLink());
        written.NumberAll(&writer);
        KxOaPathIndexTable read;
        read.SetPartition(p->GetFirstLink());
        read.CollectAll(&reader);
        EXPECT_TRUE(written.IsComplete());
        EXPECT_TRUE(read.IsComplete());
        ASSERT_EQ(read.GetEntryCount(), 9);
        std::vector<KxOaInstanceLink*> collected;
        for (int32_t i = 0; i < read.GetEntryCount(); ++i) {
            int32_t state = -1;
            collected.push_back(read.GetEntry(i, &state));
            // A complete table keeps no separate states, so an entry that exists reports 1.
            EXPECT_EQ(state, 1);
        }
        EXPECT_EQ(Texts(collected), c.order);
        // Every link's number names it on the reading side.
        for (KxOaInstanceLink* link : tree) {
            // The tables are bound to the same tree, so the very same link must come back. P/A2,
            // for instance, is number 4 from version 37 on and number 3 below, on both sides.
            int32_t state = -1;
            EXPECT_EQ(read.GetEntry(written.FindNumber(link), &state), link) << Text(link);
        }
        int32_t state = -1;
        EXPECT_EQ(read.GetEntry(-1, &state), nullptr);
        EXPECT_EQ(state, 0);
        // Nine entries run from 0 to 8, so 9 is the first number outside. -1 is reserved for no
        // link and gives state 0, while -2 counts as unmatched and gives 6.
        EXPECT_EQ(read.GetEntry(9, &state), nullptr);
        EXPECT_EQ(state, 6);
        EXPECT_EQ(read.GetEntry(-2, &state), nullptr);
        EXPECT_EQ(state, 6);
    }
}

TEST_F(KxOaPathIndexTableTest, CompleteReferencesReadBackInARebuiltTree) {
    KxOaPartition* written = BuildDag();
    // The same shape built again: equal numbers must lead to the matching occurrences although no
    // node or link object is shared.
    KxOaPartition* read = BuildDag();
    KxOaInstanceLink* x1 = LinkOf(written, {"A1", "S", "X"});
    KxOaInstanceLink* s2 = LinkOf(written, {"A2", "S"});
    KxOaInstanceLink* x3 = LinkOf(written, {"S", "X"});
    KxOaPath toX3;
    KxOaLinkGetNodePath(x3, &toX3, nullptr);
    KxUStreamBuffer sink;
    Written(&sink, 449, written, [&](KxUWriteStream* writer, KxOaPathIndexTable* table) {
        table->NumberAll(writer);
        // This call and those after it fix the layout of the stream: one null, one link, a vector,
        // a node, a path. The raw reader and the read callback below rely on it.
        table->WriteNodeRef(writer, nullptr);
        table->WriteNodeRef(writer, s2);
        KxUPtrVector<KxOaInstanceLink> links;
        links.PushBack(x1);
        links.PushBack(nullptr);
        links.PushBack(x3);
        table->WriteNodeRefs(writer, links);
        // In complete mode a node is one number, that of its first occurrence, without a closing
        // kNone. A reader that went on to look for one would swallow the path reference that
        // follows.
        table->WriteNodeByLinks(writer, x1->node);
        table->WritePathRef(writer, toX3);
    });
    // A null reference is the word 0xFFFFFFFF.
    {
        KxUReadStream raw(&sink);
        BeginRead(raw);
        EXPECT_EQ(raw.ReadUInt32(), 0xFFFFFFFFu);
        raw.End(true);
    }
    const int32_t error = ReadBack(&sink, read, [&](KxUReadStream* reader, KxOaPathIndexTable* table) {
        table->CollectAll(reader);
        int32_t state = -1;
        EXPECT_EQ(table->ReadLinkRefState(reader, 0, &state), nullptr);
        EXPECT_EQ(state, 0);
        // Flags bit 0 makes no difference here, as it concerns state 5 and complete references
        // have state 1. The number read is 5: P, A1, A1/S, A1/S/X and A2 come before.
        EXPECT_EQ(Text(table->ReadLinkRefState(reader, 1, &state)), "P/A2/S");
        EXPECT_EQ(state, 1);
        KxUPtrVector<KxOaInstanceLink> links;
        // A null written into the vector is an entry of its own: the length stays 3 and the result
        // stays 1, because nothing was lost.
        EXPECT_EQ(table->ReadNodeRefs(reader, &links, 0), 1);
        ASSERT_EQ(links.GetLength(), 3);
        EXPECT_EQ(Text(links.GetAt(0)), "P/A1/S/X");
        EXPECT_EQ(links.GetAt(1), nullptr);
        EXPECT_EQ(Text(links.GetAt(2)), "P/S/X");
        KxOaNode* node = table->ReadNodeByLinks(reader);
        // The node belongs to the model being read and is not the one whose occurrence was
        // written.
        EXPECT_EQ(node, Find(read, "X"));
        EXPECT_EQ(Text(table->ReadNodeRef(reader, 0)), "P/S/X");
    });
    EXPECT_EQ(error, 0);
}

// Numbers past the links of a complete table are damage: error 16, and a vector read stops there.
TEST_F(KxOaPathIndexTableTest, CompleteNumbersPastTheLinksAreBadData) {
    KxOaPartition* p = BuildDag();
    KxUStreamBuffer sink;
    // Writes the vector by hand, a count and then the numbers, since the table itself would refuse
    // to write 9.
    Written(&sink, 449, p, [&](KxUWriteStream* writer, KxOaPathIndexTable*) {
        writer->WriteInt32Value(3);
        writer->WriteUInt32(2);
        writer->WriteUInt32(9);
        writer->WriteUInt32(1);
    });
    const int32_t error = ReadBack(&sink, p, [&](KxUReadStream* reader, KxOaPathIndexTable* table) {
        table->CollectAll(reader);
        KxUPtrVector<KxOaInstanceLink> links;
        // Number 2 is P/A1/S and is appended; 9 lies past the last link, 8, and ends the read
        // before the 1. One of three was found, hence 5 rather than 6.
        EXPECT_EQ(table->ReadNodeRefs(reader, &links, 0), 5);
        ASSERT_EQ(links.GetLength(), 1);
        EXPECT_EQ(Text(links.GetAt(0)), "P/A1/S");
    });
    EXPECT_EQ(error, 16);
    // The second value has the top bit set and is negative as a 32-bit signed number, so it checks
    // that the range test holds at both ends.
    for (uint32_t number : {9u, 0x80000000u}) {
        KxUStreamBuffer single;
        Written(&single, 449, p,
                [&](KxUWriteStream* writer, KxOaPathIndexTable*) { writer->WriteUInt32(number); });
        EXPECT_EQ(ReadBack(&single, p,
                           [&](KxUReadStream* reader, KxOaPathIndexTable* table) {
                               table->CollectAll(reader);
                               EXPECT_EQ(table->ReadNodeByLinks(reader), nullptr);
                           }),
                  16);
    }
}

TEST_F(KxOaPathIndexTableTest, WritersRefuseWhatTheTableCannotNumber) {
    KxOaPartition* p = BuildDag();
    KxOaPartition* other = BuildDag();
    KxOaInstanceLink* stranger = LinkOf(other, {"A1"});
    // Held but never attached or placed, so it has no instance link at all.
    auto* unlinked = m_model.Hold(new KxOaExGroup);
    // Starts at a real partition and then names a node that is no child of it, so no occurrence
    // corresponds to the path.
    KxOaPath nowhere;
    nowhere.Append(p);
    nowhere.Append(unlinked);
    // The writer is a plain function pointer, so the lambdas cannot capture; each gets all the
    // candidates as arguments and uses the one it needs.
    struct Case {
        const char* name;
        bool complete;
        void (*write)(KxUWriteStream*, KxOaPathIndexTable*, KxOaInstanceLink*, KxOaNode*, const KxOaPath&);
    };
    const Case cases[] = {
        {"unregistered link", true,
         [](KxUWriteStream* w, KxOaPathIndexTable* t, KxOaInstanceLink* l, KxOaNode*, const KxOaPath&) {
             t->WriteNodeRef(w, l);
         }},
        {"unregistered link in a vector", true,
         [](KxUWriteStream* w, KxOaPathIndexTable* t, KxOaInstanceLink* l, KxOaNode*, const KxOaPath&) {
             KxUPtrVector<KxOaInstanceLink> links;
             links.PushBack(l);
             t->WriteNodeRefs(w, links);
         }},
        {"node without links, complete", true,
         [](KxUWriteStream* w, KxOaPathIndexTable* t, KxOaInstanceLink*, KxOaNode* n, const KxOaPath&) {
             t->WriteNodeByLinks(w, n);
         }},
        {"node without links, path map", false,
         [](KxUWriteStream* w, KxOaPathIndexTable* t, KxOaInstanceLink*, KxOaNode* n, const KxOaPath&) {
             t->WriteNodeByLinks(w, n);
         }},
        {"path naming no link", true,
         [](KxUWriteStream* w, KxOaPathIndexTable* t, KxOaInstanceLink*, KxOaNode*, const KxOaPath& path) {
             t->WritePathRef(w, path);
         }},
        {"unregistered link, path map", false,
         [](KxUWriteStream* w, KxOaPathIndexTable* t, KxOaInstanceLink* l, KxOaNode*, const KxOaPath&) {
             t->WriteNodeRef(w, l);
         }},
    };
    KxOaInstanceLink* x = LinkOf(p, {"A1", "S", "X"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t error = WriteError(p, [&](KxUWriteStream* writer, KxOaPathIndexTable* table) {
            if (c.complete) {
                table->NumberAll(writer);
            } else {
                // In path-map mode the table must have written its map before references are
                // allowed. Registering x makes that map valid, so the refusal concerns the
                // candidate and not the table.
                table->RegisterLink(x);
                table->Write(writer, 0x44);
            }
            // Checks that the preparation went well, so the 16 expected below can come only from
            // the write under test.
            EXPECT_EQ(writer->error, 0);
            c.write(writer, table, stranger, unlinked, nowhere);
        });
        EXPECT_EQ(error, 16);
    }
}

// A link outside the root's tree is registered, but the map cannot name it: a reference to it is
// refused rather than written as the root's number.
TEST_F(KxOaPathIndexTableTest, LinksOutsideTheRootTreeKeepNoNumber) {
    KxOaPartition* p = BuildDag();
    KxOaPartition* other = BuildDag();
    KxOaInstanceLink* stranger = LinkOf(other, {"A2"});
    KxOaInstanceLink* x = LinkOf(p, {"A1", "S", "X"});
    EXPECT_EQ(WriteError(p,
                         [&](KxUWriteStream* writer, KxOaPathIndexTable* table) {
                             table->RegisterLink(x);
                             table->RegisterLink(stranger);
                             // Between registering and Write a link has the number 0 as a mere
                             // mark. Used as a reference at that stage it would look like the
                             // root.
                             EXPECT_EQ(table->FindNumber(stranger), 0);
                             table->Write(writer, 0x44);
                             EXPECT_EQ(writer->error, 0);
                             // Write turns the mark into -1 for a link it did not reach from the
                             // root, while x gets its place in the written order: P 0, A1 1, S 2,
                             // X 3.
                             EXPECT_EQ(table->FindNumber(stranger), -1);
                             EXPECT_EQ(table->FindNumber(x), 3);
                             table->WriteNodeRef(writer, stranger);
                         }),
              16);
    // Only links of another tree: the root has no registered child.
    EXPECT_EQ(WriteError(p,
                         [&](KxUWriteStream* writer, KxOaPathIndexTable* table) {
                             // The stranger brings in its own parents but none of them is the
                             // bound root, so Write has no child to start from and fails by
                             // itself, without any reference.
                             table->RegisterLink(stranger);
                             table->Write(writer, 0x44);
                         }),
              16);
}

TEST_F(KxOaPathIndexTableTest, RegisteringMarksTheLinkAndItsParents) {
    KxOaPartition* p = BuildDag();
    KxOaInstanceLink* x1 = LinkOf(p, {"A1", "S", "X"});
    KxOaInstanceLink* a1 = LinkOf(p, {"A1"});
    KxOaPathIndexTable table;
    // Null is ignored and must not choose a root; the next link registered still decides it.
    table.RegisterLink(nullptr);
    EXPECT_EQ(table.GetRootLink(), nullptr);
    // Without a root the top of the link's tree becomes the root.
    table.RegisterLink(x1);
    EXPECT_EQ(table.GetRootLink(), p->GetFirstLink());
    for (KxOaInstanceLink* link : PreOrder(p->GetFirstLink())) {
        // Just the chain P, A1, S, X is marked, four links. The other occurrences of S and X share
        // nodes with it but stay at -1.
        const bool marked = KxOaLinkIsAncestorOrSelf(link, x1);
        EXPECT_EQ(table.FindNumber(link), marked ? 0 : -1) << Text(link);
    }
    EXPECT_EQ(table.FindNumber(nullptr), -1);
    EXPECT_EQ(table.GetRegisteredCount(), 4);

    // A root inside the tree: the links above it stay out.
    table.Reset();
    table.SetPartition(a1);
    table.RegisterLink(x1);
    // A1, S and X: climbing stops at the bound root, so P is not added.
    EXPECT_EQ(table.GetRegisteredCount(), 3);
    EXPECT_EQ(table.FindNumber(p->GetFirstLink()), -1);
    EXPECT_EQ(table.FindNumber(a1), 0);

    // A node registers every occurrence; a path that names no link nothing.
    table.Reset();
    table.SetPartition(p->GetFirstLink());
    // The path begins at S instead of at the partition. S occurs three times, so the path singles
    // out no occurrence.
    KxOaPath shared;
    shared.Append(Find(p, "S"));
    table.RegisterPath(shared);
    EXPECT_EQ(table.GetRegisteredCount(), 0);
    table.RegisterNode(Find(p, "S"));
    EXPECT_EQ(table.GetRegisteredCount(), 6);  // P, A1, A2 and the three occurrences of S

    // Dictionaries keyed by links and by nodes.
    table.Reset();
    KxUDict links;
    // The pointer itself is the key and the value stays null, because the table takes its links
    // from the keys.
    links.AddInt(reinterpret_cast<uintptr_t>(a1), nullptr);
    KxUDict nodes;
    nodes.AddInt(reinterpret_cast<uintptr_t>(Find(p, "X")), nullptr);
    table.RegisterLinkKeys(links);
    // Reset left no root, so the top of the tree of A1 is taken and counted too: A1 and P.
    EXPECT_EQ(table.GetRegisteredCount(), 2);
    table.RegisterNodeKeys(nodes);
    // X occurs three times, and those three links with their parents make up the whole tree of
    // nine. Links already present are not counted twice.
    EXPECT_EQ(table.GetRegisteredCount(), 9);

    // Binding another root empties the table; binding the same keeps it.
    table.SetPartition(p->GetFirstLink());
    // Setting the root that is already bound has to leave the registrations alone, so binding a
    // context again does not lose them.
    EXPECT_EQ(table.GetRegisteredCount(), 9);
    table.SetPartition(a1);
    EXPECT_EQ(table.GetRegisteredCount(), 0);
    EXPECT_EQ(table.GetRootLink(), a1);
}

TEST_F(KxOaPathIndexTableTest, StreamContextMakesAndBindsTheTable) {
    KxOaPartition* p = BuildDag();
    KxOaStreamContext context;
    EXPECT_EQ(context.pathIndexTable, nullptr);
    KxOaStreamContext::SetPartition(&context, p);
    KxOaPathIndexTable* table = context.pathIndexTable;
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetRootLink(), p->GetFirstLink());
    // Puts something into the table first, so that the count of 0 after unbinding shows it was
    // emptied.
    table->RegisterLink(LinkOf(p, {"A2"}));
    KxOaStreamContext::SetPartition(&context, nullptr);
    // The table is emptied but not replaced, so a pointer to it taken earlier remains valid while
    // the context lives.
    EXPECT_EQ(context.pathIndexTable, table);
    EXPECT_EQ(table->GetRootLink(), nullptr);
    EXPECT_EQ(table->GetRegisteredCount(), 0);
    // A stand-in of the partition that is no node binds the table to nothing.
    KxOaStreamContext::SetPartition(&context, p);
    KxOaStreamContext::SetPartition(&context, m_model.Hold(new KxOaExTrans({1, 0, 0})));
    EXPECT_EQ(table->GetRootLink(), nullptr);
    KxOaStreamContext::SetPartition(&context, p);
    table->RegisterLink(LinkOf(p, {"A2"}));
    // The table is still looked at after this, so Clear must unbind it without destroying it.
    context.Clear();
    EXPECT_EQ(table->GetRootLink(), nullptr);
    EXPECT_EQ(table->GetRegisteredCount(), 0);
}

TEST_F(KxOaPathIndexTableTest, MapsWithoutEntries) {
    KxOaPartition* p = BuildDag();
    struct Case {
        const char* name;
        bool registerRoot;
        uint32_t mode;
        KxOaInstanceLink* entry;
        int32_t state;
    };
    // The modes are those of kNoLinks and kRootOnly. In both cases number 0 exists on reading;
    // what differs is whether it stands for nothing or for the root.
    const Case cases[] = {{"nothing registered", false, 0, nullptr, 0},
                          {"the root alone", true, 1, p->GetFirstLink(), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUStreamBuffer sink;
        Written(&sink, 449, p, [&](KxUWriteStream* writer, KxOaPathIndexTable* table) {
            if (c.registerRoot) table->RegisterLink(p->GetFirstLink());
            table->Write(writer, 0x3DF);
            // Written as a bare number, since with nothing registered there is no link that
            // WriteNodeRef could turn into 0.
            writer->WriteUInt32(0u);
        });
        EXPECT_EQ(ReadBack(&sink, p,
                           [&](KxUReadStream* reader, KxOaPathIndexTable*) {
                               // Reads the same bytes without the table: the mode word is directly
                               // followed by the reference, so these maps have no flags and no
                               // records.
                               EXPECT_EQ(reader->ReadKind11Word(), c.mode);
                               EXPECT_EQ(reader->ReadUInt32(), 0u);
                           }),
                  0);
        EXPECT_EQ(ReadBack(&sink, p,
                           [&](KxUReadStream* reader, KxOaPathIndexTable* table) {
                               table->Read(reader);
                               EXPECT_FALSE(table->IsComplete());
                               // One entry even for the empty map, so a reference of 0 reads as a
                               // null with state 0 and not as a lost link with state 6.
                               ASSERT_EQ(table->GetEntryCount(), 1);
                               int32_t state = -1;
                               EXPECT_EQ(table->GetEntry(0, &state), c.entry);
                               EXPECT_EQ(state, c.state);
                               EXPECT_EQ(table->ReadLinkRefState(reader, 0, &state), c.entry);
                               EXPECT_EQ(state, c.state);
                               EXPECT_EQ(table->GetEntry(-1, &state), nullptr);
                               EXPECT_EQ(state, 0);
                               EXPECT_EQ(table->GetEntry(1, &state), nullptr);
                               EXPECT_EQ(state, 6);
                           }),
                  0);
    }
}

// With only child indices and names stored, y cannot be found in a model that lost it.
TEST_F(KxOaPathIndexTableTest, ReadNodeRefsTellsHowMuchWasFound) {
    KxOaPartition* written = NewPartition(u"R");
    KxOaExGroup* a = Add(new KxOaExGroup, u"A", written);
    Add(new KxOaExGroup, u"x", a);
    Add(new KxOaExGroup, u"y", a);
    Place(written);
    KxOaPartition* read = NewPartition(u"R");
    Add(new KxOaExGroup, u"x", Add(new KxOaExGroup, u"A", read));
    Place(read);
    KxOaInstanceLink* x = LinkOf(written, {"A", "x"});
    KxOaInstanceLink* y = LinkOf(written, {"A", "y"});
    // Builds the vectors in place; a null in the list is pushed as it is and becomes kNone in the
    // stream.
    auto vector = [](std::initializer_list<KxOaInstanceLink*> links) {
        KxUPtrVector<KxOaInstanceLink> out;
        for (KxOaInstanceLink* link : links) out.PushBack(link);
        return out;
    };
    KxUStreamBuffer sink;
    Written(&sink, 449, written, [&](KxUWriteStream* writer, KxOaPathIndexTable* table) {
        table->RegisterLink(x);
        table->RegisterLink(y);
        table->Write(writer, 0x44);
        // The four vectors cover the results one by one: found with a null among them, nothing
        // found, partly found, and empty.
        table->WriteNodeRefs(writer, vector({x, nullptr}));
        table->WriteNodeRefs(writer, vector({y, y}));
        table->WriteNodeRefs(writer, vector({x, y}));
        table->WriteNodeRefs(writer, vector({}));
    });
    const int32_t error = ReadBack(&sink, read, [&](KxUReadStream* reader, KxOaPathIndexTable* table) {
        table->Read(reader);
        KxUPtrVector<KxOaInstanceLink> links;
        EXPECT_EQ(table->ReadNodeRefs(reader, &links, 0), 1);
        ASSERT_EQ(links.GetLength(), 2);
        EXPECT_EQ(Text(links.GetAt(0)), "R/A/x");
        EXPECT_EQ(links.GetAt(1), nullptr);
        // Both numbers name the lost y. The output was holding two links from the previous read,
        // so a length of 0 also shows that each read empties it first.
        EXPECT_EQ(table->ReadNodeRefs(reader, &links, 0), 6);
        EXPECT_EQ(links.GetLength(), 0);
        // x is found and y is left out, so the vector is shorter than the count written, and 5
        // tells the caller so.
        EXPECT_EQ(table->ReadNodeRefs(reader, &links, 0), 5);
        ASSERT_EQ(links.GetLength(), 1);
        EXPECT_EQ(Text(links.GetAt(0)), "R/A/x");
        // With no numbers none was lost, so an empty vector gives the lowest good result, 1, and
        // not 6.
        EXPECT_EQ(table->ReadNodeRefs(reader, &links, 0), 1);
        EXPECT_EQ(links.GetLength(), 0);
        // A stream that ends before the count.
        EXPECT_EQ(table->ReadNodeRefs(reader, &links, 0), 6);
    });
    EXPECT_NE(error, 0);
}

// Entries are numbered in write order, the order readers count them in; a numbered link keeps
// its number for references, and a group's children are written in sibling order with hints.
TEST_F(KxOaPathIndexTableTest, MapNumbersFollowTheWriteOrder) {
    KxOaPartition* p = BuildDag();
    KxOaInstanceLink* x1 = LinkOf(p, {"A1", "S", "X"});
    KxOaInstanceLink* s3 = LinkOf(p, {"S"});
    KxOaInstanceLink* a2 = LinkOf(p, {"A2"});
    KxUStreamBuffer sink;
    Written(&sink, 449, p, [&](KxUWriteStream* writer, KxOaPathIndexTable* table) {
        // Registered on purpose in another order than the tree's, to show that the numbers do not
        // follow the order of registration.
        table->RegisterLink(s3);
        table->RegisterLink(x1);
        table->RegisterLink(a2);
        table->Write(writer, 0x3DF);
        EXPECT_FALSE(table->IsComplete());
        EXPECT_EQ(table->FindNumber(p->GetFirstLink()), 0);
        EXPECT_EQ(table->FindNumber(x1->parent->parent), 1);
        EXPECT_EQ(table->FindNumber(x1->parent), 2);
        EXPECT_EQ(table->FindNumber(x1), 3);
        // Only registered links are counted. S and X below A2 were not registered, so A2 is 4 and
        // the last S follows directly with 5.
        EXPECT_EQ(table->FindNumber(a2), 4);
        EXPECT_EQ(table->FindNumber(s3), 5);
    });
    const int32_t error = ReadBack(&sink, p, [&](KxUReadStream* reader, KxOaPathIndexTable* table) {
        table->Read(reader);
        std::vector<KxOaInstanceLink*> entries;
        std::vector<int32_t> states;
        for (int32_t i = 0; i < table->GetEntryCount(); ++i) {
            int32_t state = -1;
            entries.push_back(table->GetEntry(i, &state));
            states.push_back(state);
        }
        // The position in this list is the number written, so both sides must count alike. The
        // model is unchanged, which is why each entry has state 1.
        EXPECT_EQ(Texts(entries),
                  (std::vector<std::string>{"P", "P/A1", "P/A1/S", "P/A1/S/X", "P/A2", "P/S"}));
        EXPECT_EQ(states, (std::vector<int32_t>{1, 1, 1, 1, 1, 1}));
    });
    EXPECT_EQ(error, 0);
}

TEST_F(KxOaPathIndexTableTest, NodeByLinksReadsBackTheNodeMostLinksName) {
    KxOaPartition* written = BuildDag();
    KxOaPartition* read = BuildDag();
    KxOaNode* s = Find(written, "S");
    KxUStreamBuffer sink;
    Written(&sink, 449, written, [&](KxUWriteStream* writer, KxOaPathIndexTable* table) {
        // Registers the three occurrences of S and with them A1, A2 and P, so the numbers of the
        // groups used below exist as well.
        table->RegisterNode(s);
        table->Write(writer, 0x1DF);
        // In path-map mode the node is written as three numbers and a closing kNone, so that the
        // reader can weigh whatever part of them it still finds.
        table->WriteNodeByLinks(writer, s);
        // Two numbers of X against one of A1: X wins; a tie keeps the node seen first.
        writer->WriteUInt32(uint32_t(table->FindNumber(LinkOf(written, {"A1"}))));
        // This list names A1 once and then S twice through two different occurrences. The votes
        // are counted by node, so S has two although no link repeats.
        writer->WriteUInt32(uint32_t(table->FindNumber(LinkOf(written, {"A2", "S"}))));
        writer->WriteUInt32(uint32_t(table->FindNumber(LinkOf(written, {"S"}))));
        writer->WriteUInt32(KxOaPathIndexTable::kNone);
        // One vote each for A2 and A1; A2 comes first and is kept.
        writer->WriteUInt32(uint32_t(table->FindNumber(LinkOf(written, {"A2"}))));
        writer->WriteUInt32(uint32_t(table->FindNumber(LinkOf(written, {"A1"}))));
        // The map has six entries, so 77 names nothing and gives no vote. The list ends without a
        // node and reads back as null, just like the empty list after it.
        writer->WriteUInt32(77);
        writer->WriteUInt32(KxOaPathIndexTable::kNone);
        writer->WriteUInt32(KxOaPathIndexTable::kNone);
    });
    const int32_t error = ReadBack(&sink, read, [&](KxUReadStream* reader, KxOaPathIndexTable* table) {
        table->Read(reader);
        EXPECT_EQ(table->ReadNodeByLinks(reader), Find(read, "S"));
        EXPECT_EQ(table->ReadNodeByLinks(reader), Find(read, "S"));
        EXPECT_EQ(table->ReadNodeByLinks(reader), Find(read, "A2"));
        EXPECT_EQ(table->ReadNodeByLinks(reader), nullptr);
        EXPECT_EQ(table->ReadNodeByLinks(reader), nullptr);  // the stream's end
    });
    EXPECT_NE(error, 0);
}

// In G two siblings pass the name tests and their boxes differ equally from the stored one: the
// one at the stored index stays, as an ambiguous match that flags bit 0 refuses. In H the children
// before Y went, so that its stored index lies past the end: its name finds it.
TEST_F(KxOaPathIndexTableTest, AmbiguousMatchesAndMovedChildren) {
    KxOaPartition* before = NewPartition(u"R");
    KxOaExGroup* g = Add(new KxOaExGroup, u"G", before);
    // This box is stored with the entry and is what the two candidates named X in the other model
    // are measured against.
    Add(new KxOaTestBoxNode({{0, 0, 0}, {1, 1, 1}}), u"X", g);
    KxOaExGroup* h = Add(new KxOaExGroup, u"H", before);
    Add(new KxOaExGroup, u"c0", h);
    Add(new KxOaExGroup, u"c1", h);
    Add(new KxOaExGroup, u"Y", h);
    Place(before);
    KxOaPartition* after = NewPartition(u"R");
    KxOaExGroup* g2 = Add(new KxOaExGroup, u"G", after);
    // Reaches one unit further at the high end of x, while the next one reaches one unit further
    // at the low end, so neither is closer to the stored box.
    Add(new KxOaTestBoxNode({{0, 0, 0}, {2, 1, 1}}), u"X", g2);
    Add(new KxOaTestBoxNode({{-1, 0, 0}, {1, 1, 1}}), u"X", g2);
    // Y was written with child index 2, but this group has a single child.
    Add(new KxOaExGroup, u"Y", Add(new KxOaExGroup, u"H", after));
    Place(after);
    const std::vector<KxOaInstanceLink*> links{LinkOf(before, {"G", "X"}), LinkOf(before, {"H", "Y"})};
    KxOaInstanceLink* first = after->GetFirstLink()->firstChild->firstChild;
    const Refit plain = WriteAndRefit(before, links, 0x1DF, 449, after);
    EXPECT_EQ(plain.error, 0);
    EXPECT_EQ(plain.states, (std::vector<int32_t>{5, 1}));
    EXPECT_EQ(plain.paths, (std::vector<std::string>{Text(first), "R/H/Y"}));
    // The same map read with flags bit 0 set: the state 5 becomes a null with state 6, while the
    // certain match of Y is untouched.
    const Refit refused = WriteAndRefit(before, links, 0x1DF, 449, after, 1);
    EXPECT_EQ(refused.states, (std::vector<int32_t>{6, 1}));
    EXPECT_EQ(refused.paths, (std::vector<std::string>{"", "R/H/Y"}));
}

TEST_F(KxOaPathIndexTableTest, BadMapsEndWithSixteen) {
    KxOaPartition* p = BuildDag();
    struct Case {
        const char* name;
        uint32_t mode;
        // The depth of each record in turn; the entries carry nothing else that matters to these
        // cases.
        std::vector<int32_t> depths;
    };
    const Case cases[] = {
        {"mode 7", 7, {}},
        {"a record deeper than the levels read", 2, {1, 3}},
        {"the lowest depth", 2, {INT_MIN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUStreamBuffer sink;
        Written(&sink, 449, p, [&](KxUWriteStream* writer, KxOaPathIndexTable*) {
            // The map is put together by hand, because Write does not produce such records: a
            // mode, the flags, the records, and a 0 as the end mark.
            writer->WriteKind11Word(c.mode);
            writer->WriteKind12Word(0x40);
            for (int32_t depth : c.depths) {
                // In the second case the depth goes from 1 straight to 3, which would leave a
                // level without an entry. INT_MIN is there because its negative does not fit in an
                // int32_t.
                writer->WriteInt32Value(depth);
                writer->WriteInt32Value(0);  // the entry: its child index alone
            }
            writer->WriteInt32Value(0);
        });
        const int32_t error = ReadBack(&sink, p, [&](KxUReadStream* reader, KxOaPathIndexTable* table) {
            table->Read(reader);
            // Holds also for the case whose first record was well formed: the error comes before
            // anything is recorded for it.
            EXPECT_EQ(table->GetEntryCount(), 0);
            int32_t state = -1;
            EXPECT_EQ(table->GetEntry(0, &state), nullptr);
            EXPECT_EQ(state, 6);
        });
        EXPECT_EQ(error, 16);
    }
}

// A map cut anywhere ends at the stream's error and keeps the entries recorded before the cut.
TEST_F(KxOaPathIndexTableTest, CutMapsKeepWhatWasRecorded) {
    KxOaPartition* p = BuildDag();
    KxOaInstanceLink* x1 = LinkOf(p, {"A1", "S", "X"});
    KxOaInstanceLink* s3 = LinkOf(p, {"S"});
    KxUStreamBuffer sink;
    Written(&sink, 449, p, [&](KxUWriteStream* writer, KxOaPathIndexTable* table) {
        table->RegisterLink(x1);
        table->RegisterLink(s3);
        table->Write(writer, 0x3DF);
    });
    // Gives the length of a stream without content, so that the loop can stop before a cut reaches
    // into the header.
    KxUStreamBuffer empty;
    Written(&empty, 449, p, [](KxUWriteStream*, KxOaPathIndexTable*) {});
    // Cuts that take the end marker and its padding (at most 8 bytes) and leave the header.
    size_t firstOnly = 0;
    size_t none = 0;
    // Starts at 9 to get past the end marker and its padding, so that each cut takes at least one
    // byte of the map itself.
    for (size_t cut = 9; cut <= sink.GetLength() - empty.GetLength(); ++cut) {
        SCOPED_TRACE(cut);
        KxUStreamBuffer part;
        part.SetBuffer(sink.GetData(), sink.GetLength() - cut, 1);
        KxOaInstanceLink* first = nullptr;
        KxOaInstanceLink* last = nullptr;
        const int32_t error = ReadBack(&part, p, [&](KxUReadStream* reader, KxOaPathIndexTable* table) {
            table->Read(reader);
            int32_t state = -1;
            // The written order is P 0, A1 1, S 2, X 3 and then the other S 4, so 3 and 4 are the
            // ends of the two paths.
            first = table->GetEntry(3, &state);
            last = table->GetEntry(4, &state);
        });
        EXPECT_NE(error, 0);
        // A cut may lose an entry but must not put another link under its number.
        EXPECT_TRUE(first == x1 || !first);
        EXPECT_TRUE(last == s3 || !last);
        // Counts the cuts where the first path survived and the second did not, and the next line
        // those where both went. Both counts must be above 0, or the loop would prove little.
        firstOnly += first && !last ? 1 : 0;
        none += !first && !last ? 1 : 0;
    }
    // Cuts inside the second path's record still hold the first path.
    EXPECT_GT(firstOnly, 0u);
    EXPECT_GT(none, 0u);
}

// Re-fitting a path map: (a) the same model; (b) the model built again without hierarchy (the GUID
// resolution before the plain descent, none when no GUIDs were written); (c) unnamed groups
// inserted first; (d) g1 and g2 renamed; (e) renamed and moved away, GUIDs kept; (f) as (e) from a
// stream of 304, which has no GUIDs. A is found by the second run in (b), (d) and (e), and by the
// partial matches of its children's paths in (f).
TEST_F(KxOaPathIndexTableTest, RefittingAPathMap) {
    KxOaPartition* written = BuildModel({});
    // A comes last and is the parent of the other three, so its own match can profit from what was
    // found for its children.
    const std::vector<KxOaInstanceLink*> links{LinkOf(written, {"A", "g1"}), LinkOf(written, {"A", "g2"}),
                                               LinkOf(written, {"A", "n1"}), LinkOf(written, {"A"})};
    struct Case {
        const char* name;
        KxOaPartition* read;
        uint32_t flags;
        int32_t version;
        std::vector<int32_t> states;
        std::vector<std::string> paths;
    };
    ModelOptions rebuilt;
    rebuilt.hierarchy = false;
    ModelOptions unnamed;
    unnamed.unnamedFirst = true;
    ModelOptions renamed;
    renamed.renamed = true;
    // Starts from the renamed options, so this model has both changes.
    ModelOptions moved = renamed;
    moved.moved = true;
    // Kept in a variable because two cases read against it, with and without GUIDs in the map.
    KxOaPartition* again = BuildModel(rebuilt);
    KxOaPartition* movedModel = BuildModel(moved);
    const std::vector<std::string> home{"R/A/g1", "R/A/g2", "R/A/n1", "R/A"};
    // The flags 0x1DF are 0x3DF without the bit 0x200, and the cases differ in the GUIDs: in (b),
    // g1 and g2 are found with state 3 when these are written and with state 4 otherwise. In (f)
    // the flags ask for them but version 304 cannot carry them, so the moved nodes are lost.
    const Case cases[] = {
        {"(a) the same model", written, 0x3DF, 449, {1, 1, 1, 1}, home},
        {"(b) built again", again, 0x3DF, 449, {3, 3, 1, 4}, home},
        {"(b) built again, no GUIDs written", again, 0x1DF, 449, {4, 4, 1, 4}, home},
        {"(c) unnamed groups first", BuildModel(unnamed), 0x3DF, 449, {1, 1, 1, 1}, home},
        {"(d) renamed", BuildModel(renamed), 0x3DF, 449, {2, 2, 1, 4}, {"R/A/h1", "R/A/h2", "R/A/n1", "R/A"}},
        {"(e) renamed and moved",
         movedModel,
         0x3DF,
         449,
         {3, 3, 1, 4},
         {"R/B/h1", "R/B/h2", "R/A/n1", "R/A"}},
        {"(f) renamed and moved, written at 304",
         movedModel,
         0x3DF,
         304,
         {6, 6, 1, 4},
         {"", "", "R/A/n1", "R/A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes the map anew for each case, as flags and version differ, but always from the same
        // unchanged model.
        const Refit refit = WriteAndRefit(written, links, c.flags, c.version, c.read);
        EXPECT_EQ(refit.error, 0);
        EXPECT_EQ(refit.states, c.states);
        EXPECT_EQ(refit.paths, c.paths);
    }
}

// A path whose end is lost still finds its parents by their GUIDs, when the map carries them.
TEST_F(KxOaPathIndexTableTest, LostPathsFindTheirParentsByGuid) {
    // Makes two models of one shape in which no name below R agrees. The group has store index 1
    // in both, so the GUID is what they have in common; the leaf is given no index.
    auto build = [this](const char16_t* group, const char16_t* leaf) {
        KxOaPartition* r = NewPartition(u"R");
        KxOaTestGiveGuidStore(r, 1);
        KxOaExGroup* p = Add(new KxOaExGroup, group, r);
        p->SetStoreIndex(1);
        Add(new KxOaExGroup, leaf, p);
        Place(r);
        return r;
    };
    KxOaPartition* written = build(u"P", u"leaf");
    KxOaPartition* read = build(u"Q", u"other");
    // The parent is asked for together with its leaf: the written path ends at the leaf, and P is
    // an entry on the way to it.
    const std::vector<KxOaInstanceLink*> links{LinkOf(written, {"P", "leaf"}), LinkOf(written, {"P"})};
    const Refit guids = WriteAndRefit(written, links, 0x3DF, 449, read);
    // The leaf stays lost with state 6, but P is found as Q through its GUID with state 3, so a
    // failed path does not drag its parents along.
    EXPECT_EQ(guids.states, (std::vector<int32_t>{6, 3}));
    EXPECT_EQ(guids.paths, (std::vector<std::string>{"", "R/Q"}));
    // Without the GUIDs the group has nothing left that matches, so both references come back
    // unmatched.
    const Refit names = WriteAndRefit(written, links, 0x1DF, 449, read);
    EXPECT_EQ(names.states, (std::vector<int32_t>{6, 6}));
}

}  // namespace path_index_table_test

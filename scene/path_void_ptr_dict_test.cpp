/*
 * Tests the value dictionary on a small model in which one node occurs twice, with an owner that
 * counts every release. Values are plain numbers dressed as pointers, so a test can tell which one
 * was freed, cloned or read back. The stream tests write a form into a buffer and read it against
 * the same, a rebuilt or a changed model, and crafted streams cover entries that cannot be placed.
 * The fixture starts the components, supplies the stream contexts and holds the models until the
 * end.
 */
#include "scene/path_void_ptr_dict.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/model_holder_testing.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/path_dict.h"
#include "scene/path_index_table.h"
#include "scene/scene_stream_testing.h"

namespace path_void_ptr_dict_test {

namespace {

// The result is only compared and converted back, never dereferenced. Zero would be a null value,
// which the dictionary does not pass to Release.
void* Value(uintptr_t n) {
    return reinterpret_cast<void*>(n);
}

// Values are small numbers; the owner counts what it frees and writes them as int32.
class CountingOwner : public KxOaPathVoidPtrDictOwner {
public:
    // Reading released[n] in a test adds a zero entry for n, so comparisons of the whole map have
    // to come before such reads.
    void Release(void* value) override { ++released[reinterpret_cast<uintptr_t>(value)]; }
    void WriteValue(KxUWriteStream* stream, void* value) override {
        stream->WriteInt32Value(int32_t(reinterpret_cast<uintptr_t>(value)));
    }
    void* ReadValue(KxUReadStream* stream) override { return Value(uintptr_t(stream->ReadInt32())); }
    bool IsFiltering(void*, void*, void*) override { return filtering; }
    // With accepted at 8 the values 7 and 5 pass and 8 does not; with 0 nothing passes.
    bool Accept(void*, void* value) override { return reinterpret_cast<uintptr_t>(value) < accepted; }
    // The offset makes a clone tell its source: 2 becomes 1002.
    void* Clone(void* value) override { return Value(reinterpret_cast<uintptr_t>(value) + 1000); }

    std::map<uintptr_t, int32_t> released;
    bool filtering = false;
    uintptr_t accepted = 0;
};

// Fields left null refuse no real link, so a test sets only the links it wants refused.
class NamedValidator : public KxOaPathValidator {
public:
    bool IsLinkValid(KxOaInstanceLink* link) override { return link != invalid && link != alsoInvalid; }
    KxOaInstanceLink* invalid = nullptr;
    KxOaInstanceLink* alsoInvalid = nullptr;
};

}  // namespace

class KxOaPathVoidPtrDictTest : public KxOaSceneStreamTest {
protected:
    // Components come up before the contexts. TearDown goes the other way and drops the model
    // while the partition and name components are still running.
    void SetUp() override {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        KxOaPathVoidPtrDict::Init();
        MakeContexts();
    }
    void TearDown() override {
        DropContexts();
        m_model.Drop();
        KxOaPathVoidPtrDict::Term();
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }
    // The holder gets the node before it is named or linked to a parent. The concrete type is
    // returned so that the caller can add children to it.
    template <typename Node>
    Node* Add(Node* node, const char16_t* name, KxOaGroup* parent) {
        m_model.Hold(node);
        node->SetUserName(name);
        if (parent) parent->AddChild(node);
        return node;
    }
    // R over A and B; S shared by A and B, X below A. shareA puts A below B as well, so that a
    // path starting at A names no single occurrence any more.
    KxOaPartition* BuildModel(bool shareA = false) {
        // Tests reach nodes by index, so the order of adding matters: R has A, B; A has S, X; B
        // has S.
        KxOaPartition* r = Add(m_model.HoldPartition(new KxOaPartition(1)), u"R", nullptr);
        KxOaExGroup* a = Add(new KxOaExGroup, u"A", r);
        KxOaExGroup* b = Add(new KxOaExGroup, u"B", r);
        KxOaExGroup* s = Add(new KxOaExGroup, u"S", a);
        b->AddChild(s);
        Add(new KxOaExGroup, u"X", a);
        // Added after S, so S stays B's first child. A and X now occur twice and S three times.
        if (shareA) b->AddChild(a);
        // Comes last, as the links are to cover every parent and child set up above.
        r->BuildInstanceLinks(nullptr, r, false);
        return r;
    }
    static KxOaNode* Child(KxOaNode* group, int32_t index) {
        return static_cast<KxOaGroup*>(group)->GetChild(index);
    }

    KxOaTestModelHolder m_model;
};

TEST_F(KxOaPathVoidPtrDictTest, ComponentStartsThePathStreamType) {
    EXPECT_EQ(KxOaPathVoidPtrDict::IsInitialised(), 1);
    // Other components started in SetUp may hold the base path too, so only a lower bound is
    // checked, while the dictionary itself was started exactly once.
    EXPECT_GE(KxOaBasePath::IsInitialised(), 1);
    EXPECT_NE(KxOaBasePath::GetStreamType(), 0);
}

// Follows single values through replacing, cloning, swapping, removing and forgetting, and checks
// after each step what the owner was asked to free.
TEST_F(KxOaPathVoidPtrDictTest, ValuesGoToTheOwnerOnce) {
    KxOaPartition* r = BuildModel();
    KxOaInstanceLink* a = Child(r, 0)->GetFirstLink();
    KxOaNode* s = Child(Child(r, 0), 0);
    CountingOwner owner;
    {
        KxOaPathVoidPtrDict dict(&owner);
        EXPECT_TRUE(dict.Set(a, Value(1)));
        EXPECT_FALSE(dict.Set(a, Value(2)));
        // Only the replaced 1 has been freed; 2 is still held.
        EXPECT_EQ(owner.released, (std::map<uintptr_t, int32_t>{{1, 1}}));
        EXPECT_FALSE(dict.Set(a, Value(2)));  // the same value again is kept, not freed
        EXPECT_EQ(owner.released[2], 0);
        EXPECT_TRUE(dict.SetNode(s, Value(3)));
        EXPECT_FALSE(dict.SetNode(s, Value(4)));
        EXPECT_EQ(owner.released[3], 1);
        EXPECT_EQ(dict.FindLink(a), Value(2));
        EXPECT_EQ(dict.FindNode(s), Value(4));

        // Starts without an owner, so the owner found afterwards can only have come from Assign.
        KxOaPathVoidPtrDict copy(nullptr);
        copy.Assign(dict);
        EXPECT_EQ(copy.GetOwner(), &owner);
        EXPECT_EQ(copy.FindLink(a), Value(1002));
        EXPECT_EQ(copy.FindNode(s), Value(1004));
        // Has neither owner nor values, so the swap must leave copy with exactly that.
        KxOaPathVoidPtrDict other(nullptr);
        other.Swap(copy);
        EXPECT_EQ(copy.GetOwner(), nullptr);
        EXPECT_TRUE(copy.GetLinkValues().IsEmpty());
        EXPECT_EQ(other.FindLink(a), Value(1002));
        EXPECT_TRUE(other.RemoveLink(a));
        // The first removal took the key, so the second finds nothing and 1002 is freed only once.
        EXPECT_FALSE(other.RemoveLink(a));
        EXPECT_EQ(owner.released[1002], 1);
        other.ReleaseAll(false);  // forgets without freeing
        // 1004 is not freed by the end of the scope either, since other no longer knows it.
        EXPECT_EQ(owner.released[1004], 0);
    }
    // The dictionary's end frees what it still holds.
    EXPECT_EQ(owner.released[2], 1);
    EXPECT_EQ(owner.released[4], 1);
}

// X occurs once and its only link is refused, so both its link entry and its node entry must go. S
// loses one of its two occurrences and keeps its node entry.
TEST_F(KxOaPathVoidPtrDictTest, ValidateDropsWhatNoLongerStands) {
    KxOaPartition* r = BuildModel();
    KxOaNode* a = Child(r, 0);
    KxOaNode* s = Child(a, 0);
    KxOaNode* x = Child(a, 1);
    CountingOwner owner;
    KxOaPathVoidPtrDict dict(&owner);
    dict.Set(a->GetFirstLink(), Value(1));
    dict.Set(x->GetFirstLink(), Value(2));
    dict.SetNode(s, Value(3));  // two occurrences
    dict.SetNode(x, Value(4));  // one
    NamedValidator validator;
    validator.invalid = x->GetFirstLink();
    // The first link is the one Validate tests first, so keeping S proves that the search goes on
    // to the next occurrence.
    validator.alsoInvalid = s->GetFirstLink();
    dict.Validate(&validator);
    EXPECT_EQ(dict.FindLink(a->GetFirstLink()), Value(1));
    EXPECT_EQ(dict.FindLink(x->GetFirstLink()), nullptr);
    EXPECT_EQ(dict.FindNode(s), Value(3));  // its other occurrence still stands
    EXPECT_EQ(dict.FindNode(x), nullptr);
    // Each dropped value was released once, and 1 and 3 were not touched.
    EXPECT_EQ(owner.released, (std::map<uintptr_t, int32_t>{{2, 1}, {4, 1}}));

    // The surviving keys are A's link and node S. S adds its path below B as well, although B
    // itself was never a key.
    KxOaPathDict keys;
    keys.SetRootNode(r);
    dict.AddKeysTo(&keys);
    EXPECT_TRUE(keys.HasEntryForNode(a));
    EXPECT_EQ(keys.GetRootEntry()->GetChildCount(), 2);  // A, and B for S's other occurrence
}

// The dictionary form after a path dictionary's WriteIndexed (paths from A), read against the same
// model, against one where A occurs twice so that no path from A names one occurrence, and as a
// crafted entry of kind 2.
TEST_F(KxOaPathVoidPtrDictTest, DictionaryFormRoundTrips) {
    KxOaPartition* r = BuildModel();
    KxOaNode* a = Child(r, 0);
    KxOaNode* s = Child(a, 0);
    KxOaNode* x = Child(a, 1);
    // Without an owner the stream holds keys alone, so writer and reader get an owner together or
    // not at all.
    for (const bool withOwner : {true, false}) {
        SCOPED_TRACE(withOwner ? "owner" : "no owner");
        CountingOwner owner;
        KxOaPathVoidPtrDict dict(withOwner ? &owner : nullptr);
        dict.Set(x->GetFirstLink(), Value(7));
        dict.SetNode(s, Value(8));
        KxOaPathDict paths;
        paths.SetRootNode(a);  // S's occurrence below B lies outside and is left out
        dict.AddKeysTo(&paths);
        KxUStreamBuffer sink;
        {
            KxUWriteStream writer(&sink);
            BeginWrite(writer, 449);
            // Goes first because it numbers the entries that WriteByDict refers to.
            paths.WriteIndexed(&writer, 0x1DF);
            dict.WriteByDict(&writer, paths);
            EXPECT_TRUE(writer.End());
            m_write->Clear();
        }
        // Built next to the first model, which stays alive in the holder, so both can be read from
        // the same buffer.
        KxOaPartition* shared = BuildModel(true);
        for (KxOaPartition* model : {r, shared}) {
            KxUReadStream reader(&sink);
            BeginRead(reader);
            KxOaPathDict readPaths;
            // The paths were written from A, so the read starts at the model's A and not at its
            // root.
            readPaths.ReadIndexed(Child(model, 0), &reader, 0);
            CountingOwner readOwner;
            KxOaPathVoidPtrDict read(withOwner ? &readOwner : nullptr);
            // The key is the partition, which the stream does not name, so 99 can vanish only
            // through the release at the start of the read.
            read.SetNode(model, Value(99));  // replaced by what is read
            read.ReadByDict(&reader, readPaths);
            EXPECT_EQ(reader.error, 0);
            KxOaNode* readA = Child(model, 0);
            KxOaNode* readS = Child(readA, 0);
            KxOaNode* readX = Child(readA, 1);
            EXPECT_EQ(read.FindNode(readS), withOwner ? Value(8) : nullptr);
            // Without an owner FindNode gives null whether or not the key is there, so the count
            // is what proves that S was found. One node key stands for all occurrences of S.
            EXPECT_TRUE(read.GetNodeValues().Count() == 1);
            if (model == r) {
                // In the unchanged model [A, X] still leads to one link.
                EXPECT_EQ(read.GetLinkValues().Count(), 1u);
                EXPECT_EQ(read.FindLink(readX->GetFirstLink()), withOwner ? Value(7) : nullptr);
            } else {
                // The fitted path [A, X] names no single occurrence now, and its value goes.
                EXPECT_TRUE(read.GetLinkValues().IsEmpty());
                EXPECT_EQ(readOwner.released[7], withOwner ? 1 : 0);
            }
            EXPECT_EQ(readOwner.released[99], withOwner ? 1 : 0);
            reader.End(true);
            m_read->Clear();
        }
    }

    // Announces two entries, the first of kind 2. The numbers after it would read as kind 0,
    // reference 0 and value 5 if the reader went on.
    CountingOwner owner;
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        writer.WriteInt32Value(2);
        writer.WriteInt32Value(2);  // no such kind
        writer.WriteInt32Value(0);
        writer.WriteInt32Value(0);
        writer.WriteInt32Value(5);
        EXPECT_TRUE(writer.End());
        m_write->Clear();
    }
    KxUReadStream reader(&sink);
    BeginRead(reader);
    KxOaPathDict none;
    KxOaPathVoidPtrDict read(&owner);
    read.ReadByDict(&reader, none);
    EXPECT_EQ(reader.error, 16);
    EXPECT_TRUE(read.GetLinkValues().IsEmpty());
    // Had the reader gone on, 5 would have been read and, with no path to place it, released.
    EXPECT_TRUE(owner.released.empty());  // the later entry was not read
    reader.End(true);
    m_read->Clear();
}

// The table form after the index table's Write: link and node keys with their values, read back in
// the model built again; without an owner only counts and keys; a filtering owner registers and
// writes only what it accepts.
TEST_F(KxOaPathVoidPtrDictTest, TableFormRoundTrips) {
    // The link values are 7 and 5 and the node value is 8, so a limit of 8 lets both links through
    // and stops the node.
    struct Case {
        const char* name;
        bool owner;
        bool filtering;
        uintptr_t accepted;
        std::vector<int32_t> counts;  // link and node entries written
    };
    const Case cases[] = {
        {"owner", true, false, 0, {2, 1}},
        {"no owner", false, false, 0, {2, 1}},
        {"filtering owner accepting links", true, true, 8, {2, 0}},
        {"filtering owner accepting nothing", true, true, 0, {0, 0}},
    };
    KxOaPartition* r = BuildModel();
    KxOaNode* a = Child(r, 0);
    KxOaNode* s = Child(a, 0);
    KxOaNode* x = Child(a, 1);
    // S has two links, and the one below B is looked up from B's link because the key must mean
    // that occurrence and no other.
    KxOaInstanceLink* sBelowB = KxOaLinkFindChild(Child(r, 1)->GetFirstLink(), s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingOwner owner;
        owner.filtering = c.filtering;
        owner.accepted = c.accepted;
        KxOaPathVoidPtrDict dict(c.owner ? &owner : nullptr);
        dict.Set(x->GetFirstLink(), Value(7));
        dict.Set(sBelowB, Value(5));
        dict.SetNode(s, Value(8));
        KxUStreamBuffer sink;
        {
            KxUWriteStream writer(&sink);
            BeginWrite(writer, 449);
            // The partition has to be known to the context before keys are registered and the
            // table is written.
            KxOaStreamContext::SetPartition(m_write, r);
            // Register, write the table, then write the values: the last step uses the numbers
            // that the first two settle.
            dict.RegisterKeys(m_write, m_write->pathIndexTable, nullptr);
            m_write->pathIndexTable->Write(&writer, 0x1DF);
            dict.WriteByTable(&writer, nullptr, nullptr);
            EXPECT_TRUE(writer.End());
            m_write->Clear();
        }
        // With everything refused the table is a single word saying that it has no links, and the
        // dictionary is two zero counts, one for links and one for nodes.
        if (c.filtering && !c.accepted) {
            KxUReadStream raw(&sink);
            BeginRead(raw);
            EXPECT_EQ(raw.ReadKind11Word(), KxOaPathIndexTable::kNoLinks);
            EXPECT_EQ(raw.ReadInt32(), 0);
            EXPECT_EQ(raw.ReadInt32(), 0);
            EXPECT_EQ(raw.error, 0);
            EXPECT_TRUE(raw.End(false));
        }
        // A second model has other addresses, so keys can be found again only by their place in
        // the structure.
        KxOaPartition* model = BuildModel();
        KxOaNode* readS = Child(Child(model, 0), 0);
        KxUReadStream reader(&sink);
        BeginRead(reader);
        KxOaStreamContext::SetPartition(m_read, model);
        KxOaPathIndexTable* table = m_read->pathIndexTable;
        // Must precede ReadByTable, which resolves its references through this table.
        table->Read(&reader);
        CountingOwner readOwner;
        KxOaPathVoidPtrDict read(c.owner ? &readOwner : nullptr);
        read.SetNode(model, Value(99));  // replaced by what is read
        read.ReadByTable(&reader);
        EXPECT_EQ(reader.error, 0);
        EXPECT_EQ(int32_t(read.GetLinkValues().Count()), c.counts[0]);
        EXPECT_EQ(int32_t(read.GetNodeValues().Count()), c.counts[1]);
        if (c.counts[0]) {
            KxOaInstanceLink* readX = Child(Child(model, 0), 1)->GetFirstLink();
            KxOaInstanceLink* readSBelowB = KxOaLinkFindChild(Child(model, 1)->GetFirstLink(), readS);
            // The slot shows that the key is present even without an owner, when FindLink returns
            // null either way.
            EXPECT_TRUE(read.GetLinkValues().FindIntSlot(reinterpret_cast<uintptr_t>(readX)));
            EXPECT_EQ(read.FindLink(readX), c.owner ? Value(7) : nullptr);
            EXPECT_TRUE(read.GetLinkValues().FindIntSlot(reinterpret_cast<uintptr_t>(readSBelowB)));
            EXPECT_EQ(read.FindLink(readSBelowB), c.owner ? Value(5) : nullptr);
        }
        if (c.counts[1]) {
            EXPECT_TRUE(read.GetNodeValues().FindIntSlot(reinterpret_cast<uintptr_t>(readS)));
            EXPECT_EQ(read.FindNode(readS), c.owner ? Value(8) : nullptr);
        }
        // 99 is released even when the stream brings no entries, because the old values go first.
        EXPECT_EQ(readOwner.released[99], c.owner ? 1 : 0);
        reader.End(true);
        m_read->Clear();
    }
}

// Numbers that name nothing drop their values; a stream without a table cannot carry the form.
TEST_F(KxOaPathVoidPtrDictTest, TableFormDropsWhatItCannotPlace) {
    // The stream is written by hand: one link entry with number 77 and value 3, then one node
    // entry with number 77, kNone and value 4. The table holds the root only, so 77 names nothing.
    KxOaPartition* r = BuildModel();
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        writer.WriteKind11Word(KxOaPathIndexTable::kRootOnly);
        writer.WriteInt32Value(1);
        writer.WriteUInt32(77u);
        writer.WriteInt32Value(3);
        writer.WriteInt32Value(1);
        writer.WriteUInt32(77u);
        writer.WriteUInt32(KxOaPathIndexTable::kNone);
        writer.WriteInt32Value(4);
        EXPECT_TRUE(writer.End());
        m_write->Clear();
    }
    CountingOwner owner;
    KxOaPathVoidPtrDict read(&owner);
    {
        KxUReadStream reader(&sink);
        BeginRead(reader);
        KxOaStreamContext::SetPartition(m_read, r);
        m_read->pathIndexTable->Read(&reader);
        read.ReadByTable(&reader);
        // A number without a match costs only its entry. The node entry is still reached and read
        // in step.
        EXPECT_EQ(reader.error, 0);
        reader.End(true);
        m_read->Clear();
    }
    EXPECT_TRUE(read.GetLinkValues().IsEmpty());
    EXPECT_TRUE(read.GetNodeValues().IsEmpty());
    // Both values were read although their keys were missing, and each was handed back once.
    EXPECT_EQ(owner.released, (std::map<uintptr_t, int32_t>{{3, 1}, {4, 1}}));

    // The fixture's own context has a path index table, so this writer is set up by hand with a
    // context that has none.
    KxOaStreamContext bare;
    KxUStreamBuffer other;
    KxUWriteStream writer(&other);
    writer.SetSchema(KxOaGetStreamFormat());
    writer.schemaVersion = 449;
    KxOaStreamContext::Attach(writer, &bare);
    ASSERT_TRUE(writer.Begin(false, false));
    // The dictionary is empty here and still reports the error, as the table is checked before any
    // count is written.
    read.WriteByTable(&writer, nullptr, nullptr);
    EXPECT_EQ(writer.error, 16);
    writer.End();
}

}  // namespace path_void_ptr_dict_test

/*
 * Checks that a partition's pageable attributes can be written to a chunk file, released from
 * memory and read back onto the same slots. The fixture builds a model, saves it to a temporary
 * file and reopens that through PropsReader, whose record is then attached to the partition. After
 * that, asking a node for an absent attribute pages in the sub-chunk that holds it. Partition and
 * record point at each other, so closing the reader also ends paging. A test must take the texts
 * it expects before it releases slots, and must drop node pointers that no longer belong to the
 * current model.
 */
#include "scene/partition_props.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/page_out.h"
#include "scene/geometry.h"
#include "scene/name_attribute.h"
#include "scene/object_io.h"
#include "scene/partition_testing.h"
#include "scene/type_registry.h"
#include "storage/chunk_file.h"
#include "storage/stream_buffer.h"
#include "storage/z_filter.h"
#include "testing/temp_dir.h"

namespace partition_props_test {

namespace {

constexpr char kPropsName[] = "KxOaPartitionProps";
constexpr char kCountsName[] = "TestPropsCounts";
// Gives both the stream's schemaVersion and the tag made from it in PrepareWrite, so that the two
// agree.
constexpr int32_t kVersion = 449;

std::u16string Repeated(char16_t c, size_t count) {
    return std::u16string(count, c);
}

// The cast is unchecked, so the caller must know that the slot holds a text attribute; the tests
// on damaged content rely on this for the "Load Failed" replacements too. A null text is turned
// into an empty one because a std::u16string cannot be built from a null pointer.
std::u16string TextOf(KxOaAttribute* attribute) {
    const char16_t* text = static_cast<KxOaTextAttribute*>(attribute)->GetText();
    return text ? text : u"";
}

std::u16string UserNameOf(KxOaAttribute* attribute) {
    const char16_t* text = attribute->UserName().GetData();
    return text ? text : u"";
}

// Stands in for the logical hierarchy piece: the counts behind the props chunk, as its writer
// has them or as given.
class CountsWriteChunk : public KxUWriteChunk {
public:
    // raw matters only when props is null. props is kept as a pointer and not read here, because
    // its counts do not exist until its own body has been written.
    CountsWriteChunk(KxUWriteChunkStream* owner, const KxOaPartitionPropsWriteChunk* props,
                     std::vector<int32_t> raw = {})
        : KxUWriteChunk(owner, kCountsName), m_props(props), m_raw(std::move(raw)) {}
    // With props set, this must run after the props chunk's body, which is why Save creates the
    // props chunk first.
    void WriteBody(KxUWriteStream& out) override {
        if (m_props) {
            KxOaPartition::WritePropsCounts(&out, *m_props);
            return;
        }
        // The layout is the number of counts, then the counts themselves: {1, 1, 1} goes out as 3,
        // 1, 1, 1. Nothing is checked, so negative or surplus counts reach the file as given.
        out.WriteInt32Value(int32_t(m_raw.size()));
        for (int32_t count : m_raw) out.WriteInt32Value(count);
    }

private:
    const KxOaPartitionPropsWriteChunk* m_props;
    std::vector<int32_t> m_raw;
};

// A props chunk of hand-picked objects in one sub-chunk: damaged content the writer never makes.
class RawPropsWriteChunk : public KxUMultiWriteChunk {
public:
    RawPropsWriteChunk(KxUWriteChunkStream* owner, std::vector<KxOaBase*> objects)
        : KxUMultiWriteChunk(owner, kPropsName), m_objects(std::move(objects)) {}
    // The stream passed in goes unused, since the content goes to the one that BeginSubChunk
    // returns. Objects are written whatever their kind, null included, which is how a sub-chunk
    // comes to hold something that is no attribute.
    void WriteBody(KxUWriteStream&) override {
        if (!Begin(0)) return;
        KxUWriteStream* out = BeginSubChunk();
        if (!out) return;
        for (KxOaBase* object : m_objects) KxOaWriteObject(out, object);
        EndSubChunk();
        End();
    }

private:
    std::vector<KxOaBase*> m_objects;
};

class PropsReader;

class CountsReadChunk : public KxUReadChunk {
public:
    using KxUReadChunk::KxUReadChunk;
    // Defined further down because it uses PropsReader's members, while PropsReader::CreateChunk
    // needs this class complete in order to create one.
    void ReadBody(KxUReadStream& in) override;
};

class PropsReader : public KxUReadChunkStream {
public:
    // The filter and the format are registered before Open, so that files saved with or without
    // compression can be read by the same reader.
    explicit PropsReader(KxUChunkFile* file) : KxUReadChunkStream(file) {
        stream.availableFilters.PushBack(&m_zip);
        stream.knownSchemas.PushBack(KxOaGetStreamFormat());
    }
    KxUReadChunk* CreateChunk(const char* name) override {
        if (std::strcmp(name, kPropsName) == 0) return KxOaPartition::CreatePropsReadChunk(this, name);
        if (std::strcmp(name, kCountsName) == 0) return new CountsReadChunk(this, name);
        return nullptr;
    }
    // Looks the record up by name at each call. The result belongs to this stream and is gone once
    // CloseReader has run; it is null when the file has no props chunk.
    KxOaPartitionPropsReadChunkImpl* Record() {
        const int32_t at = FindChunk(kPropsName);
        return at < 0 ? nullptr : static_cast<KxOaPartitionPropsReadChunkImpl*>(GetChunk(at));
    }

    KxOaPartition* target = nullptr;
    bool countsRead = false;
    // Starts at -1 so that a counts chunk that was not read differs from one read without error,
    // which leaves 0.
    int32_t countsError = -1;

private:
    KxUZFilter m_zip{65536};
};

// Attaches the record as a side effect: ReadPropsCounts receives the props record and, when it
// accepts the counts, makes it the partition's paging record. The error is copied out here because
// the stream is only at hand during the call.
void CountsReadChunk::ReadBody(KxUReadStream& in) {
    auto* reader = static_cast<PropsReader*>(owner);
    reader->countsRead = reader->target->ReadPropsCounts(&in, reader->Record());
    reader->countsError = in.error;
}

// Pages the partition's properties out whenever memory is paged out, as the document kernel does.
class PropsPageOut : public KxUPageOut {
public:
    // Returns 1 whatever the partition said; its own answer goes into answers, where a test can
    // see that a page-out was refused.
    int32_t PageOut(int32_t, int32_t, int32_t, int32_t, KxUPageOutProgress* progress) override {
        answers.push_back(partition->PageOutProps(progress));
        return 1;
    }
    KxOaPartition* partition = nullptr;
    std::vector<int32_t> answers;
};

// Stops once it has been asked stopAfter times.
class StoppingPolicy : public KxUPageOutProgress {
public:
    // The current call is counted before the comparison, so stopAfter 1 already stops at the first
    // question. asked is not reset between page-outs, so the limit runs across them.
    int32_t Check(int32_t freed) override {
        asked.push_back(freed);
        return int32_t(asked.size()) >= stopAfter ? 1 : 0;
    }
    int32_t stopAfter = 1;
    std::vector<int32_t> asked;
};

// A model: a group over geometry nodes, each with a text shared with its neighbour (two holders,
// never paged) and `props` text attributes of `bytes` characters each.
struct ModelShape {
    int32_t nodes;
    int32_t props;
    // Counts the repeated letter only. Model appends three more characters, so 30000 gives a text
    // of 30,003, all ASCII and thus one byte each in UTF-8.
    size_t bytes;
};

class PartitionProps : public scene_test::PartitionTest {
protected:
    void SetUp() override {
        scene_test::PartitionTest::SetUp();
        KxUChunkStream::Init();
        // The failure note and the list of page-out objects keep the room they once took.
        KxUPageOut::SetFailureNote(std::u16string(80, u'x').c_str());
        KxUPageOut::ClearFailureNote();
        PropsPageOut warmUp[4];
        for (PropsPageOut& object : warmUp) KxUPageOut::Register(&object);
        for (PropsPageOut& object : warmUp) KxUPageOut::Unregister(&object);
        // Taken last, so that the room kept by the warm-up above is already part of the baseline.
        m_allocated = KxUMemory::GetAllocatedBytes();
    }
    void TearDown() override {
        // The reader goes first, while the partition and the chunk stream library are still up,
        // because destroying its record reaches into the partition.
        CloseReader();
        m_tag.Assign(nullptr);
        KxUPageOut::ClearFailureNote();
        KxUPageOut::SetStressTest(0);
        KxUChunkStream::Term();
        scene_test::PartitionTest::TearDown();
    }

    // Slot 0 of a node is the shared text and slots 1 to props are the pageable ones, so the tests
    // look for a node's first property at index 1. With 3 nodes, nodes 0 and 1 share "sa", and
    // node 2 shares "sc" with the test.
    KxOaPartition* Model(const ModelShape& shape) {
        auto* group = new KxOaExGroup;
        KxOaPartition* partition = Partition({group});
        KxOaAttribute* shared = nullptr;
        for (int32_t n = 0; n < shape.nodes; ++n) {
            auto* node = new KxOaExGeometry;
            // The last node without a partner shares its text with the test.
            if (n % 2 == 0) {
                shared = new KxOaExTextAttribute(u"shared",
                                                 (u"s" + std::u16string(1, char16_t(u'a' + n))).c_str());
                if (n + 1 == shape.nodes) Hold(shared);
            }
            node->AddAttribute(shared);
            for (int32_t p = 0; p < shape.props; ++p) {
                // The letter depends on n + p, so node 0's property 1 and node 1's property 0 are
                // both filled with b. The suffixes #01 and #10 tell them apart, and a text that
                // lands on the wrong slot shows up in the comparison.
                std::u16string text = Repeated(char16_t(u'a' + (n + p) % 26), shape.bytes);
                text += u"#" + std::u16string(1, char16_t(u'0' + n % 10)) +
                        std::u16string(1, char16_t(u'0' + p % 10));
                node->AddAttribute(new KxOaExTextAttribute(u"prop", text.c_str()));
            }
            group->AddChild(node);
            m_nodes.push_back(node);
        }
        Build(partition);
        return partition;
    }

    // Every node's slot texts, in order.
    std::vector<std::vector<std::u16string>> Texts() {
        // Reads through GetAttribute, so it pages in whatever is absent when a record is attached.
        // Count absent slots or check loaded bits before calling it.
        std::vector<std::vector<std::u16string>> all;
        for (KxOaNode* node : m_nodes) {
            std::vector<std::u16string>& texts = all.emplace_back();
            for (int32_t i = 0; i < node->GetAttributeCount(); ++i)
                texts.push_back(TextOf(node->GetAttribute(i)));
        }
        return all;
    }

    // What the node reader leaves with the paging flag set: every pageable slot absent.
    void StripPageable() {
        // Entries are set to null rather than removed, so the slots keep their indexes. Do this
        // before the record is attached, as the slot table is built from the slots that are absent
        // at that time.
        for (KxOaNode* node : m_nodes)
            for (int32_t i = 0; i < node->GetAttributeCount(); ++i)
                if (KxOaAttributeIsPageable(node->GetAttribute(i))) node->SetAttributeEntry(i, nullptr);
    }

    int32_t AbsentCount() {
        // IsPagedOutAt only looks, unlike GetAttribute, so counting does not change what is
        // loaded.
        int32_t absent = 0;
        for (KxOaNode* node : m_nodes)
            for (int32_t i = 0; i < node->GetAttributeCount(); ++i) absent += node->IsPagedOutAt(i);
        return absent;
    }

    // Writes the props chunk and the counts behind it; with attach, the partition then pages
    // from the file just written, everything loaded.
    bool Save(KxOaPartition* partition, int32_t containerVersion = 7, bool compressed = false,
              bool attach = false) {
        // A reader left from an earlier save still has this path open and its record attached, so
        // it is closed before the file is truncated.
        CloseReader();
        FILE* file = fopen(Path().c_str(), "w+b");
        if (!file) return false;
        bool ok = false;
        {
            KxUChunkFileHandle handle(file);
            KxUZFilter zip(65536);
            KxUWriteChunkStream out(&handle);
            out.SetVersion(containerVersion);
            PrepareWrite(&out, compressed ? &zip : nullptr);
            ok = out.Open();
            // The props chunk has to come before the counts chunk, which takes its numbers from it
            // at write time. Both are built with the stream as owner and are not deleted here.
            KxOaPartitionPropsWriteChunk* props = partition->CreatePropsWriteChunk(&out, kPropsName);
            new CountsWriteChunk(&out, props);
            // WriteChunks stands first so that it runs even if Open failed, and the trailing ok
            // keeps that earlier failure in the result.
            ok = out.WriteChunks(nullptr) && out.Close() && ok;
            counts.assign(props->counts.Begin(), props->counts.End());
            // OpenReader opens the same path a second time while this handle is still open, so
            // buffered bytes must reach the file first.
            fflush(file);
            if (ok && attach) {
                OpenReader(partition, false);
                // Has to happen while out is in scope, since props hands over its counts and
                // written slots. The last argument marks the sub-chunks as loaded, which fits
                // because nothing was stripped.
                partition->AttachPropsReadChunk(props, m_reader->Record(), true);
            }
        }
        fclose(file);
        return ok;
    }

    // A props chunk of the objects given and counts behind it.
    bool SaveRaw(std::vector<KxOaBase*> objects, std::vector<int32_t> written) {
        // The objects all go into one sub-chunk and the counts are written as given, so the two
        // may disagree on purpose.
        CloseReader();
        FILE* file = fopen(Path().c_str(), "w+b");
        if (!file) return false;
        bool ok = false;
        {
            KxUChunkFileHandle handle(file);
            KxUWriteChunkStream out(&handle);
            out.SetVersion(7);
            PrepareWrite(&out, nullptr);
            ok = out.Open();
            new RawPropsWriteChunk(&out, std::move(objects));
            new CountsWriteChunk(&out, nullptr, std::move(written));
            ok = out.WriteChunks(nullptr) && out.Close() && ok;
        }
        fclose(file);
        return ok;
    }

    // Opens the file as the native reader does: the props chunk's index where it lies, then the
    // counts, which attach the record to partition (when readCounts).
    void OpenReader(KxOaPartition* partition, bool readCounts = true) {
        // A failed ASSERT returns from this helper only, and the calling test carries on. With
        // readCounts false no record is attached, and the test may attach it itself or leave the
        // partition without one.
        m_file = fopen(Path().c_str(), "rb");
        ASSERT_NE(m_file, nullptr);
        m_handle = std::make_unique<KxUChunkFileHandle>(m_file);
        m_reader = std::make_unique<PropsReader>(m_handle.get());
        m_reader->target = partition;
        ASSERT_TRUE(m_reader->Open());
        ASSERT_NE(m_reader->Record(), nullptr);
        ASSERT_TRUE(m_reader->Record()->EnsureHeader());
        // Bad counts fail the chunk's read as well.
        if (readCounts) m_reader->GetChunk(m_reader->FindChunk(kCountsName))->Read(nullptr, 0.0, 1.0);
    }

    void CloseReader() {
        // Reverse order of opening: the reader works on the handle and the handle on the FILE.
        // Calling it with nothing open does no harm, and Save, SaveRaw and TearDown depend on
        // that.
        m_reader.reset();
        m_handle.reset();
        if (m_file) fclose(m_file);
        m_file = nullptr;
    }

    void PrepareWrite(KxUWriteChunkStream* out, KxUZFilter* zip) {
        out->stream.SetSchema(KxOaGetStreamFormat());
        out->stream.schemaVersion = kVersion;
        // The tag is kept in a member because schemaName receives a pointer to its characters,
        // which must outlive this call.
        KxOaGetStreamFormatName(kVersion, &m_tag);
        out->stream.schemaName = m_tag.GetData();
        if (zip) out->stream.filters.PushBack(zip);
    }

    std::string Path() const { return m_dir.File("model.props"); }
    static std::u16string Note() {
        const char16_t* note = KxUPageOut::GetFailureNote();
        return note ? note : u"";
    }
    KxOaPartitionPropsReadChunkImpl* Record() { return m_reader->Record(); }
    std::vector<int32_t> LoadedBits() {
        std::vector<int32_t> bits;
        for (int32_t i = 0; i < Record()->loadedBits.GetCount(); ++i)
            bits.push_back(Record()->loadedBits.Test(i) != 0);
        return bits;
    }

    // Distinct text attributes held by the test.
    std::vector<KxOaBase*> Goods(int32_t count) {
        std::vector<KxOaBase*> goods;
        for (int32_t i = 0; i < count; ++i) goods.push_back(Hold(new KxOaExTextAttribute(u"prop", u"good")));
        return goods;
    }

    // Not owned; the tree holds the nodes. Clear it before building a second model in one test,
    // and erase an entry when its node is deleted.
    std::vector<KxOaNode*> m_nodes;
    std::vector<int32_t> counts;
    KxUString8 m_tag;
    const KxTestTempDir m_dir;
    FILE* m_file = nullptr;
    std::unique_ptr<KxUChunkFileHandle> m_handle;
    std::unique_ptr<PropsReader> m_reader;
};

// A sub-chunk closes at the end of the node that carries it past 65,536 bytes. Two nodes of 30,000
// give 60,000 and stay open, while a third makes 90,000 and closes it, hence 3, 3, 1 for seven
// nodes. Nodes of 120,000 bytes get a sub-chunk each. The compressed case repeats single letters,
// which shrink to very little, so its counts would differ if packed bytes were measured.
TEST_F(PartitionProps, SubChunksHoldAbout64KiBOfUncompressedBytesAndNeverSplitANode) {
    struct Case {
        const char* name;
        ModelShape shape;
        bool compressed;
        std::vector<int32_t> counts;
    };
    // 30,000 characters are about 30 KB in UTF-8: the third node of a sub-chunk passes 64 KiB.
    const Case cases[] = {
        {"under 64 KB", {20, 2, 100}, false, {40}},
        {"a node over 64 KB", {3, 3, 40000}, false, {3, 3, 3}},
        {"compressed bytes do not count", {7, 1, 30000}, true, {3, 3, 1}},
        {"no pageable attribute", {2, 0, 0}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_nodes.clear();
        KxOaPartition* partition = Model(c.shape);
        const auto before = Texts();
        ASSERT_TRUE(Save(partition, 7, c.compressed));
        EXPECT_EQ(counts, c.counts);
        OpenReader(partition, false);
        EXPECT_EQ(Record()->GetCount(), int32_t(c.counts.size()));
        EXPECT_EQ(Texts(), before);  // writing takes nothing away
    }
}

TEST_F(PartitionProps, BelowContainerVersion5TheOpenEndedSequenceFails) {
    KxOaPartition* partition = Model({2, 1, 10});
    EXPECT_FALSE(Save(partition, 4));
    EXPECT_TRUE(Save(partition, 5));
    EXPECT_EQ(counts, std::vector<int32_t>{2});
}

// Nine slots in sub-chunks of three: node 4 fills slot position 4, inside [3, 6), so sub-chunk 1
// is read and nodes 3 to 5 get their texts while the other six slots stay absent.
TEST_F(PartitionProps, OneAbsentAttributePagesInExactlyItsSubChunk) {
    KxOaPartition* partition = Model({9, 1, 30000});
    const auto before = Texts();
    ASSERT_TRUE(Save(partition));
    ASSERT_EQ(counts, (std::vector<int32_t>{3, 3, 3}));
    StripPageable();
    OpenReader(partition);
    ASSERT_TRUE(m_reader->countsRead);
    EXPECT_EQ(partition->GetPagingRecord(), Record());
    EXPECT_FALSE(partition->IsFullyLoaded());
    EXPECT_EQ(AbsentCount(), 9);

    // The fifth node's property lies in the second sub-chunk.
    EXPECT_EQ(TextOf(m_nodes[4]->GetAttribute(1)), before[4][1]);
    EXPECT_EQ(LoadedBits(), (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(AbsentCount(), 6);
    for (int32_t n = 3; n < 6; ++n) EXPECT_FALSE(m_nodes[size_t(n)]->IsPagedOutAt(1));

    EXPECT_EQ(partition->PageInAll(), 1);
    EXPECT_TRUE(partition->IsFullyLoaded());
    EXPECT_EQ(Texts(), before);
    EXPECT_EQ(Note(), u"");
}

TEST_F(PartitionProps, PageOutReleasesOnlyPageableAttributesAndPageInBringsThemBack) {
    KxOaPartition* partition = Model({9, 2, 12000});
    const auto before = Texts();
    ASSERT_TRUE(Save(partition, 7, false, true));
    EXPECT_TRUE(partition->IsFullyLoaded());
    EXPECT_EQ(Record()->loaded, 1);

    EXPECT_EQ(partition->PageOutProps(), 1);
    EXPECT_EQ(AbsentCount(), 18);
    for (KxOaNode* node : m_nodes) EXPECT_FALSE(node->IsPagedOutAt(0));  // two holders
    EXPECT_EQ(Record()->loaded, 0);
    // All paged out: nothing to do.
    EXPECT_EQ(partition->PageOutProps(), 1);

    EXPECT_EQ(partition->PageInAll(), 1);
    EXPECT_EQ(Texts(), before);
    EXPECT_EQ(Note(), u"");
}

// The policy is asked once, after the first sub-chunk has been released, so three of nine slots
// are gone and bits 1 and 2 remain. The loaded flag must stay set, or a later page-out would take
// the rest for already released.
TEST_F(PartitionProps, APolicyThatSaysStopEndsThePageOutWithTheLoadedFlagKept) {
    KxOaPartition* partition = Model({9, 1, 30000});
    ASSERT_TRUE(Save(partition, 7, false, true));
    StoppingPolicy policy;
    EXPECT_EQ(partition->PageOutProps(&policy), 0);
    EXPECT_EQ(policy.asked, std::vector<int32_t>{1});
    EXPECT_EQ(LoadedBits(), (std::vector<int32_t>{0, 1, 1}));
    EXPECT_EQ(Record()->loaded, 1);
    EXPECT_EQ(AbsentCount(), 3);
    // Already satisfied: nothing more is released.
    EXPECT_EQ(partition->PageOutProps(&policy), 0);
    EXPECT_EQ(AbsentCount(), 3);
    // The satisfied state persists in the policy until it is reset by hand. asked already has one
    // entry, so stopAfter is put far beyond the sub-chunks that are left.
    policy.satisfied = 0;
    policy.stopAfter = 100;
    EXPECT_EQ(partition->PageOutProps(&policy), 1);
    EXPECT_EQ(Record()->loaded, 0);
    EXPECT_EQ(AbsentCount(), 9);
}

TEST_F(PartitionProps, WithoutARecordNothingPages) {
    KxOaPartition* partition = Model({2, 1, 10});
    EXPECT_TRUE(partition->IsFullyLoaded());
    EXPECT_EQ(partition->PageOutProps(), 1);
    EXPECT_EQ(partition->PageInAll(), 1);
    m_nodes[0]->SetAttributeEntry(1, nullptr);
    EXPECT_TRUE(m_nodes[0]->GetAttribute(1) == KxOaNode::GetStandInAttribute());
}

// Objects ahead of the damaged one keep their values, and from it onward the sub-chunk's slots are
// filled with "Load Failed". Node 2 fails too, although its own object is good.
TEST_F(PartitionProps, ADamagedObjectBecomesLoadFailed) {
    struct Case {
        const char* name;
        bool nullObject;
    };
    for (const Case& c : {Case{"null", true}, Case{"another kind", false}}) {
        SCOPED_TRACE(c.name);
        KxUPageOut::ClearFailureNote();
        m_nodes.clear();
        KxOaPartition* partition = Model({3, 1, 5});
        std::vector<KxOaBase*> objects = Goods(3);
        objects[1] = c.nullObject ? nullptr : Hold(new KxOaExGroup);
        ASSERT_TRUE(SaveRaw(objects, {3}));
        StripPageable();
        OpenReader(partition);
        ASSERT_TRUE(m_reader->countsRead);
        EXPECT_EQ(TextOf(m_nodes[0]->GetAttribute(1)), u"good");
        for (KxOaNode* node : {m_nodes[1], m_nodes[2]}) {
            KxOaAttribute* failed = node->GetAttribute(1);
            EXPECT_EQ(TextOf(failed), u"Load Failed");
            EXPECT_EQ(UserNameOf(failed), u"Load Failed");
        }
        EXPECT_EQ(Note(), u"KxOaPartitionPropsReadChunk:End");
    }
}

TEST_F(PartitionProps, CountsBeyondTheTreeStopTheSlotListWhereTheLinksRunOut) {
    KxOaPartition* partition = Model({3, 1, 5});
    ASSERT_TRUE(SaveRaw(Goods(5), {5}));
    StripPageable();
    OpenReader(partition);
    ASSERT_TRUE(m_reader->countsRead);
    EXPECT_EQ(TextOf(m_nodes[2]->GetAttribute(1)), u"good");
    EXPECT_EQ(Record()->table.slots.size(), 3u);
    EXPECT_EQ(AbsentCount(), 0);
    EXPECT_EQ(Note(), u"KxOaPartitionPropsReadChunk:End");  // three placed of five
}

// The replaced counts 3, 2, 1 put node 5, at slot position 5, into sub-chunk 2, but the file has
// only sub-chunks 0 and 1. The failed opening must leave the bits clear and must not disturb node
// 4 in sub-chunk 1.
TEST_F(PartitionProps, AnUnopenableSubChunkLeavesItsSlotsAbsent) {
    KxOaPartition* partition = Model({6, 1, 30000});
    ASSERT_TRUE(Save(partition));
    ASSERT_EQ(counts, (std::vector<int32_t>{3, 3}));
    StripPageable();
    OpenReader(partition, false);
    // Counts for more sub-chunks than the chunk holds, as a record attached with another file's.
    Record()->counts.Resize(0);
    for (int32_t count : {3, 2, 1}) Record()->counts.PushBack(count);
    partition->AttachPropsReadChunk(nullptr, Record(), false);
    EXPECT_EQ(TextOf(m_nodes[5]->GetAttribute(1)), u"???");  // the stand-in: its sub-chunk cannot open
    EXPECT_EQ(Note(), u"KxOaPartitionPropsReadChunk:Begin");
    EXPECT_EQ(LoadedBits(), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_TRUE(m_nodes[4]->IsPagedOutAt(1));
}

// SaveRaw writes a single sub-chunk, so one count is the most that can be accepted. A rejected
// list must leave the partition without a record, not with a partly filled one.
TEST_F(PartitionProps, BadCountsGive16AndAttachNoRecord) {
    struct Case {
        const char* name;
        std::vector<int32_t> written;
        bool accepted;
    };
    const Case cases[] = {
        {"as written", {3}, true},
        {"more counts than sub-chunks", {1, 1, 1}, false},
        {"a negative count", {-2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_nodes.clear();
        KxOaPartition* partition = Model({3, 1, 5});
        ASSERT_TRUE(SaveRaw(Goods(3), c.written));
        OpenReader(partition);
        EXPECT_EQ(m_reader->countsRead, c.accepted);
        EXPECT_EQ(m_reader->countsError, c.accepted ? 0 : 16);
        EXPECT_EQ(partition->GetPagingRecord(), c.accepted ? Record() : nullptr);
    }
}

TEST_F(PartitionProps, ANegativeNumberOfCountsGives16) {
    KxOaPartition* partition = Model({1, 1, 5});
    ASSERT_TRUE(SaveRaw({}, {}));
    OpenReader(partition, false);
    // A stream holding only -1 as its count.
    KxUStreamBuffer buffer;
    {
        KxUWriteStream out(&buffer);
        ASSERT_TRUE(out.Begin(false, false));
        out.WriteInt32Value(-1);
        ASSERT_TRUE(out.End());
    }
    KxUReadStream reader(&buffer);
    ASSERT_TRUE(reader.Begin(false, false));
    EXPECT_FALSE(partition->ReadPropsCounts(&reader, Record()));
    EXPECT_EQ(reader.error, 16);
    EXPECT_EQ(partition->GetPagingRecord(), nullptr);
}

// Mend: the record keeps the slots each sub-chunk fills and follows them as nodes change.
TEST_F(PartitionProps, HoldersChangingAfterTheSaveKeepEveryPropertyOnItsSlot) {
    // Each node has about 60,000 bytes of properties, so two nodes share a sub-chunk and the edits
    // below touch all three of them.
    KxOaPartition* partition = Model({6, 2, 30000});
    ASSERT_TRUE(Save(partition, 7, false, true));
    // The inline attribute of nodes 0 and 1 loses its second holder; a paged one of node 2 gains
    // one on node 5; node 3 gets a new first slot and node 4 loses its first property.
    KxOaAttribute* inlined = m_nodes[0]->GetAttribute(0);
    m_nodes[1]->RemoveAttributeAt(0);
    EXPECT_TRUE(KxOaAttributeIsPageable(inlined));
    m_nodes[5]->AddAttribute(m_nodes[2]->GetAttribute(1));
    m_nodes[3]->InsertAttribute(0, new KxOaExTextAttribute(u"new", u"inserted"));
    m_nodes[4]->RemoveAttributeAt(1);
    // Taken after the edits, because the round trip has to restore the changed model and not the
    // saved one.
    const auto before = Texts();

    EXPECT_EQ(partition->PageOutProps(), 1);
    // Having a single holder is not enough for release. This text was shared when the file was
    // written, so it is not in the file and dropping it would lose it. The new attribute on node 3
    // is kept for the same reason.
    EXPECT_FALSE(m_nodes[0]->IsPagedOutAt(0));  // no sub-chunk holds it
    EXPECT_FALSE(m_nodes[2]->IsPagedOutAt(1));  // two holders now
    EXPECT_FALSE(m_nodes[3]->IsPagedOutAt(0));  // new, in no sub-chunk
    EXPECT_FALSE(m_nodes[3]->IsPagedOutAt(1));  // shared
    // Node 3's properties were saved from slots 1 and 2 and moved up by one with the insertion, so
    // the recorded slots must now say 2 and 3.
    EXPECT_TRUE(m_nodes[3]->IsPagedOutAt(2));
    EXPECT_TRUE(m_nodes[3]->IsPagedOutAt(3));
    EXPECT_EQ(partition->PageInAll(), 1);
    EXPECT_EQ(Texts(), before);
    EXPECT_EQ(Note(), u"");
}

TEST_F(PartitionProps, ANodeThatGoesIsForgotten) {
    KxOaPartition* partition = Model({6, 1, 30000});
    ASSERT_TRUE(Save(partition, 7, false, true));
    auto* group = static_cast<KxOaExGroup*>(partition->GetChild(0));
    // The deleted node's object is still stored between those of nodes 0 and 2. Its recorded slot
    // has to stay as a gap to be read past, or node 2 would receive node 1's text.
    group->RemoveChild(1);  // its last holder: the node is deleted
    m_nodes.erase(m_nodes.begin() + 1);
    const auto before = Texts();
    EXPECT_EQ(partition->PageOutProps(), 1);
    EXPECT_EQ(partition->PageInAll(), 1);
    EXPECT_EQ(Texts(), before);
}

// Mend: a page-in's own page-out reaches the properties of the model without releasing any.
TEST_F(PartitionProps, APageOutDuringAPageInReleasesNothing) {
    KxOaPartition* partition = Model({6, 1, 30000});
    const auto before = Texts();
    ASSERT_TRUE(Save(partition, 7, false, true));
    PropsPageOut pager;
    pager.partition = partition;
    KxUPageOut::Register(&pager);
    KxUPageOut::SetStressTest(1);
    ASSERT_EQ(partition->PageOutProps(), 1);
    // Stress mode makes the page-in call the registered page-outs, so PageOutProps is entered
    // again while a sub-chunk is being filled. It answers 0 and releases nothing, which keeps held
    // valid through the second page-in as well.
    KxOaAttribute* held = m_nodes[0]->GetAttribute(1);  // pages the first sub-chunk in
    EXPECT_EQ(pager.answers, std::vector<int32_t>{0});
    KxOaAttribute* other = m_nodes[5]->GetAttribute(1);  // and the second
    EXPECT_EQ(pager.answers, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(TextOf(held), before[0][1]);
    EXPECT_EQ(TextOf(other), before[5][1]);
    KxUPageOut::SetStressTest(0);
    // pager is a local object, so it has to leave the list before the test returns.
    KxUPageOut::Unregister(&pager);
    EXPECT_EQ(Texts(), before);
}

// Covers three ways the link ends: the record is destroyed, the record moves to another partition,
// and the partition is destroyed. In each, the side that remains must read null rather than keep a
// dangling pointer.
TEST_F(PartitionProps, DestroyingEitherSideClearsTheOther) {
    KxOaPartition* partition = Model({2, 1, 10});
    ASSERT_TRUE(Save(partition, 7, false, true));
    ASSERT_EQ(partition->GetPagingRecord(), Record());
    CloseReader();
    EXPECT_EQ(partition->GetPagingRecord(), nullptr);

    auto* other = new KxOaPartition(2);
    other->AddRef();
    ASSERT_TRUE(Save(partition, 7, false, true));
    other->AttachPropsReadChunk(nullptr, Record(), false);  // taken from the first partition
    EXPECT_EQ(partition->GetPagingRecord(), nullptr);
    EXPECT_EQ(Record()->partition, other);
    // Drops the only reference, taken by AddRef above, so the partition is destroyed while its
    // record lives on in the reader.
    KxOaBase::Release(other);
    EXPECT_EQ(Record()->partition, nullptr);
}

}  // namespace

}  // namespace partition_props_test

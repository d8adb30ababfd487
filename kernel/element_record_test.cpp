/*
 * Writes element records and serialized copies to memory or to a file, reads them back and
 * compares fields, errors and reference counts. Two helpers run a body inside a scene archive with
 * an element context on a given root, and the fixture supplies the classes, the node model and an
 * element with known values. Other cases put sizes, names and counts into the stream by hand to
 * reach the failure paths. Versions 449 and 32 lie on either side of the change at 33, so both
 * forms of the copy are covered.
 */
#include "kernel/element_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/element_testing.h"
#include "kernel/kernel.h"
#include "kernel/state_watcher.h"
#include "scene/object_io.h"
#include "storage/stream_buffer.h"
#include "storage/stream_file.h"
#include "testing/temp_dir.h"

namespace element_record_test {

namespace {

using element_testing::TestCopy;
using element_testing::TestElement;

using WriteBody = std::function<void(KxUWriteStream&)>;
using ReadBody = std::function<void(KxUReadStream&)>;

// A scene archive over a sink at a version, with an element context of purpose 5 on the scene root.
bool WriteArchive(KxUStreamSink* sink, int32_t version, KxOaNode* root, const WriteBody& body) {
    KxOaArchive archive(sink, nullptr, nullptr);
    // The version is set before BeginWrite, and it decides which form Write chooses inside the
    // body.
    if (!archive.SetWriteVersion(version) || !archive.BeginWrite(0)) return false;
    {
        // The context lives only around the body and is gone before EndWrite finishes the archive.
        // Its root is what the old form passes on to its inner stream.
        KxOpElementWriteContext context(&archive.GetWriteStream(), KxOpElementRWContext::ePurposeFileSet,
                                        nullptr, root, nullptr);
        body(archive.GetWriteStream());
    }
    return archive.EndWrite();
}

// The read's end result; the body sees the stream with its errors.
bool ReadArchive(KxUStreamSink* sink, KxOaNode* root, const ReadBody& body) {
    KxOaArchive archive(sink, nullptr, nullptr);
    // On this path the body never runs, so the callers' variables keep the values they were given
    // beforehand.
    if (!archive.BeginRead(0)) return false;
    {
        // The root given here decides which partition an old-form record can find, so a test can
        // choose a wrong one.
        KxOpElementReadContext context(&archive.GetReadStream(), KxOpElementRWContext::ePurposeFileSet,
                                       nullptr, root, nullptr);
        body(archive.GetReadStream());
    }
    return archive.EndRead(1);
}

class KxOpElementRecordTest : public ::testing::Test {
protected:
    KxOpElementRecordTest() {
        element.fields.number = 42;
        element.fields.value = 2.5;
        element.fields.label.Assign(u"North wing");
        // The node is held as a pointer, which makes it the field that depends on the scene root
        // when a copy is saved and applied.
        element.fields.node = model.a1;
    }
    void ExpectSameFields(const element_testing::Fields& fields) const {
        EXPECT_EQ(fields.number, 42);
        EXPECT_EQ(fields.value, 2.5);
        EXPECT_EQ(std::u16string(fields.label.GetData()), u"North wing");
        EXPECT_EQ(fields.node, model.a1) << "the node path resolves to the same node";
    }

    // Members are built in this order and destroyed in reverse, so g_copyClass is read for the
    // element only after classes has been constructed.
    element_testing::Classes classes;
    element_testing::Model model;
    TestElement element{&element_testing::g_copyClass};
};

TEST_F(KxOpElementRecordTest, BlockFraming) {
    struct Case {
        const char* name;
        std::vector<int32_t> sizes;  // each followed by that many bytes when positive
        int32_t error;
        int32_t blocks;
        uint32_t size;
    };
    // 4064 bytes is a full block. The first case gives 4064 + 4064 + 100 = 8228 bytes in three
    // blocks. A shorter block may only come last, -1 closes the list, and 0 closes it too, so the
    // 100 after it is not taken as a block.
    const Case cases[] = {
        {"full, full, short", {4064, 4064, 100, -1}, 0, 3, 8228},
        {"a short block before another", {100, 4064, -1}, 16, 0, 0},
        {"too large", {4065}, 16, 0, 0},
        {"below -1", {-2}, 16, 0, 0},
        {"0 ends the list", {0, 100}, 0, 0, 0},
        {"-1 alone", {-1}, 0, 0, 0},
    };
    // Large enough for the largest size in the cases, 4065.
    const std::vector<uint8_t> bytes(4096, 0x5a);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUStreamBuffer buffer;
        KxUWriteStream writer(&buffer);
        ASSERT_TRUE(writer.Begin(false, false));
        for (int32_t size : c.sizes) {
            writer.WriteInt32Value(size);
            // Sizes of 0 and below are markers and have no bytes behind them.
            if (size > 0) writer.WriteBytes(bytes.data(), size);
        }
        ASSERT_TRUE(writer.End());
        KxUReadStream reader(&buffer);
        ASSERT_TRUE(reader.Begin(false, false));
        KxOpElementSerializedCopy copy(nullptr);
        copy.ReadBlocks(&reader);
        EXPECT_EQ(reader.error, c.error);
        int32_t blocks = 0;
        for (const KxUStreamBlock* block = copy.firstBlock; block; block = block->next) ++blocks;
        // The failing cases expect 0 although one of them begins with a good block of 100 bytes:
        // an error drops the blocks already read.
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_EQ(copy.GetSize(), c.size);
        // The answer is not checked, because some cases leave an error or unread bytes behind.
        reader.End(false);
    }
}

TEST_F(KxOpElementRecordTest, ACutBlockLeavesTheCopyEmpty) {
    const std::vector<uint8_t> bytes(4064, 0x11);
    KxUStreamBuffer buffer;
    KxUWriteStream writer(&buffer);
    ASSERT_TRUE(writer.Begin(false, false));
    writer.WriteInt32Value(4064);
    writer.WriteBytes(bytes.data(), 4064);
    // The second block announces 4064 bytes and only 1000 follow. The first one is complete, but
    // it must not survive in the copy either.
    writer.WriteInt32Value(4064);
    writer.WriteBytes(bytes.data(), 1000);
    ASSERT_TRUE(writer.End());
    KxUReadStream reader(&buffer);
    ASSERT_TRUE(reader.Begin(false, false));
    KxOpElementSerializedCopy copy(nullptr);
    copy.ReadBlocks(&reader);
    EXPECT_NE(reader.error, 0);
    EXPECT_EQ(copy.firstBlock, nullptr);
    EXPECT_EQ(copy.GetSize(), 0u);
    reader.End(false);
}

TEST_F(KxOpElementRecordTest, SerializedCopiesAndDuplicatesReproduceTheElement) {
    KxOpElementSerializedCopy copy(element_testing::g_copyClass);
    ASSERT_TRUE(copy.Capture(model.root, &element));
    EXPECT_GT(copy.GetSize(), 0u);
    // A fresh element, so the expected fields can only have come out of the copy.
    TestElement applied(&element_testing::g_copyClass);
    EXPECT_EQ(copy.ApplyTo(model.root, &applied), 1);
    ExpectSameFields(applied.fields);

    // The framed form of the copy reads back into the same bytes.
    KxUStreamBuffer buffer;
    // The reader and writer here have no scene contexts: the blocks are plain bytes, and the scene
    // root is needed again only in ApplyTo.
    KxUWriteStream writer(&buffer);
    ASSERT_TRUE(writer.Begin(false, false));
    copy.WriteBlocks(&writer);
    ASSERT_TRUE(writer.End());
    KxUReadStream reader(&buffer);
    ASSERT_TRUE(reader.Begin(false, false));
    KxOpElementSerializedCopy again(element_testing::g_copyClass);
    again.ReadBlocks(&reader);
    EXPECT_TRUE(reader.End(true));
    EXPECT_EQ(again.GetSize(), copy.GetSize());
    TestElement second(&element_testing::g_copyClass);
    EXPECT_EQ(again.ApplyTo(model.root, &second), 1);
    ExpectSameFields(second.fields);
    again.Clear();
    EXPECT_EQ(again.ApplyTo(model.root, &second), 0) << "an empty copy cannot begin reading";

    TestElement duplicate(&element_testing::g_copyClass);
    ASSERT_TRUE(KxOpDuplicateElement(&duplicate, &element));
    ExpectSameFields(duplicate.fields);
    // The duplicate already holds a1 from the first round, so the second call shows that a filled
    // target is overwritten.
    element.fields.node = model.b1;
    ASSERT_TRUE(KxOpDuplicateElement(&duplicate, &element));
    EXPECT_EQ(duplicate.fields.node, model.b1);
}

TEST_F(KxOpElementRecordTest, VectorsRoundTripThroughAFile) {
    // Both versions are above 5, so records are object references in either round; only the form
    // of the copy differs, inline at 449 and in blocks at 32.
    for (int32_t version : {449, 32}) {
        SCOPED_TRACE(version);
        KxTestTempDir folder;
        const std::string file = folder.File("records.bin");
        // Widens the name one char at a time, which keeps it right for plain ASCII paths.
        std::u16string path(file.begin(), file.end());

        auto* shared = new KxOpElementRecord;
        shared->Capture(model.root, &element, element_testing::g_copyClass->index);
        auto* copyless = new KxOpElementRecord;
        copyless->Capture(model.root, nullptr, element_testing::g_mergeClass->index);
        KxUPtrVector<KxOpElementRecord> records;
        // The same record goes in twice, giving it refs 2, while the one without a copy has 1.
        // Each slot owns one reference, as ReleaseAll expects.
        for (KxOpElementRecord* record : {shared, copyless, shared}) {
            record->AddRef();
            records.PushBack(record);
        }
        {
            // The braces destroy the sink before the same path is opened again for reading.
            KxUStreamFile sink(path.c_str());
            ASSERT_TRUE(WriteArchive(&sink, version, model.root,
                                     [&](KxUWriteStream& s) { KxOpElementRecord::WriteAll(&s, records); }));
        }
        // Both originals are deleted here, so what is checked below was built from the file alone.
        KxOpElementRecord::ReleaseAll(&records);

        KxUPtrVector<KxOpElementRecord> read;
        bool answer = false;
        KxUStreamFile sink(path.c_str());
        ASSERT_TRUE(ReadArchive(&sink, model.root,
                                [&](KxUReadStream& s) { answer = KxOpElementRecord::ReadAll(&s, &read); }));
        EXPECT_TRUE(answer);
        ASSERT_EQ(read.GetLength(), 3);
        EXPECT_EQ(read[0], read[2]) << "the shared record is read once";
        // The archive has ended and the stream's own reference is gone: the two slots are what
        // remains.
        EXPECT_EQ(read[0]->refs, 2);
        ASSERT_NE(read[0]->copy, nullptr);
        EXPECT_EQ(read[0]->classIndex, element_testing::g_copyClass->index);
        EXPECT_EQ(read[0]->copy->elementClass, element_testing::g_copyClass);
        ExpectSameFields(static_cast<TestCopy*>(read[0]->copy)->fields);
        EXPECT_EQ(read[1]->copy, nullptr);
        EXPECT_EQ(read[1]->classIndex, -1) << "a record without a copy writes only a null name";

        TestElement target(&element_testing::g_copyClass);
        EXPECT_EQ(read[0]->ApplyToElement(model.root, &target, 0), 1);
        ExpectSameFields(target.fields);
        KxOpElementRecord::ReleaseAll(&read);
    }
}

// A vector of one record, written at a version with the scene root given.
void WriteOne(KxUStreamBuffer* buffer, int32_t version, KxOaNode* root, const TestElement& element,
              int32_t classIndex) {
    // Starts with refs 0, so the single Release at the end deletes it.
    auto* record = new KxOpElementRecord;
    record->Capture(root, const_cast<TestElement*>(&element), classIndex);
    // Calls Write directly, so the archive holds neither a count nor an object reference, and the
    // tests read it back with Read.
    ASSERT_TRUE(WriteArchive(buffer, version, root, [&](KxUWriteStream& s) { record->Write(&s); }));
    record->Release();
}

TEST_F(KxOpElementRecordTest, OldRecordsAreReadBackOnlyAtAPartition) {
    KxUStreamBuffer buffer;
    WriteOne(&buffer, 32, model.root, element, element_testing::g_copyClass->index);
    // a1 is not a partition. The record's path then ends at a node that ReadOldForm refuses, after
    // the blocks have been consumed.
    KxOaNode* group = model.a1;
    // Lives on the stack, so Release must not be called on it: with refs 0 that would delete it.
    KxOpElementRecord record;
    bool answer = true;
    int32_t error = -1;
    ReadArchive(&buffer, group, [&](KxUReadStream& s) {
        answer = record.Read(&s);
        error = s.error;
    });
    EXPECT_FALSE(answer);
    EXPECT_EQ(error, 0) << "a record of another scene is no stream error";
    EXPECT_EQ(record.classIndex, element_testing::g_copyClass->index);
    EXPECT_EQ(record.copy, nullptr);

    // The same bytes succeed with the right root, and the same record can be used again because
    // Read empties it first.
    ReadArchive(&buffer, model.root, [&](KxUReadStream& s) { answer = record.Read(&s); });
    EXPECT_TRUE(answer);
    ASSERT_NE(record.copy, nullptr);
    ExpectSameFields(static_cast<TestCopy*>(record.copy)->fields);
}

TEST_F(KxOpElementRecordTest, BadRecordsGiveTheirErrors) {
    const std::vector<uint8_t> garbage = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    struct Case {
        const char* name;
        int32_t version;
        WriteBody body;
        int32_t error;  // of the stream after the record
    };
    // Failures before the copy is reached set 16. In the old form the framing decides: whole
    // blocks with bad content leave the error at 0, cut blocks give the stream's own error.
    const Case cases[] = {
        {"unknown class", 449, [](KxUWriteStream& s) { s.WriteString("KxNoSuchElement"); }, 16},
        {"a class without copies", 449, [](KxUWriteStream& s) { s.WriteString("KxTestMergeElement"); }, 16},
        {"an old record whose stream is corrupt", 32,
         [&](KxUWriteStream& s) {
             // An old record by hand: the class name, a path count of 1, one block of 10 bytes and
             // the closing -1. The framing is sound, so only the inner stream fails.
             s.WriteString("KxTestCopyElement");
             s.WriteInt32Value(1);
             s.WriteInt32Value(int32_t(garbage.size()));
             s.WriteBytes(garbage.data(), int32_t(garbage.size()));
             s.WriteInt32Value(-1);
         },
         0},
        {"an old record whose blocks are cut", 32,
         [&](KxUWriteStream& s) {
             s.WriteString("KxTestCopyElement");
             s.WriteInt32Value(1);
             // Promises 4064 bytes, but 10 follow and there is no closing -1, so the outer stream
             // itself runs out.
             s.WriteInt32Value(4064);
             s.WriteBytes(garbage.data(), int32_t(garbage.size()));
         },
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUStreamBuffer buffer;
        ASSERT_TRUE(WriteArchive(&buffer, c.version, model.root, c.body));
        KxOpElementRecord record;
        bool answer = true;
        int32_t error = -2;
        ReadArchive(&buffer, model.root, [&](KxUReadStream& s) {
            answer = record.Read(&s);
            error = s.error;
        });
        EXPECT_FALSE(answer);
        // A negative expectation accepts whichever nonzero error the stream reports.
        if (c.error >= 0) {
            EXPECT_EQ(error, c.error);
        } else {
            EXPECT_NE(error, 0) << "the stream's own error";
        }
        EXPECT_EQ(record.copy, nullptr);
    }
}

TEST_F(KxOpElementRecordTest, SharedRecordsRefuseOtherObjects) {
    KxUStreamBuffer buffer;
    ASSERT_TRUE(WriteArchive(&buffer, 449, model.root, [&](KxUWriteStream& s) {
        // The count ReadAll expects, followed by two scene nodes where records should stand.
        s.WriteInt32Value(2);
        KxOaWriteObject(&s, model.a1);
        KxOaWriteObject(&s, model.b1);
    }));
    KxUPtrVector<KxOpElementRecord> read;
    bool answer = true;
    int32_t error = 0;
    ReadArchive(&buffer, model.root, [&](KxUReadStream& s) {
        answer = KxOpElementRecord::ReadAll(&s, &read);
        error = s.error;
    });
    EXPECT_FALSE(answer);
    // The first node already sets 24, which ends the loop in ReadAll before the second is read.
    EXPECT_EQ(error, 24);
    EXPECT_TRUE(read.IsEmpty());
}

TEST_F(KxOpElementRecordTest, CountsReserveLittleAndStopAtTheEnd) {
    struct Case {
        int32_t count;
        int32_t records;
        int32_t error;  // -1: the stream's own
        int32_t kept;
    };
    // A negative count is refused with 16. INT32_MAX with three records keeps those three and then
    // meets the end of the data. Zero is a success with nothing kept.
    const Case cases[] = {{-5, 0, 16, 0}, {INT32_MAX, 3, -1, 3}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        KxUStreamBuffer buffer;
        ASSERT_TRUE(WriteArchive(&buffer, 449, model.root, [&](KxUWriteStream& s) {
            s.WriteInt32Value(c.count);
            for (int32_t i = 0; i < c.records; ++i) {
                auto* record = new KxOpElementRecord;
                record->Capture(model.root, &element, element_testing::g_copyClass->index);
                KxOpElementRecord::WriteShared(&s, record);
                record->Release();
            }
        }));
        KxUPtrVector<KxOpElementRecord> read;
        // An entry from before the read. ReadAll must release it even when the count is bad, so it
        // never appears in the kept numbers.
        auto* stale = new KxOpElementRecord;
        stale->AddRef();
        read.PushBack(stale);
        bool answer = false;
        int32_t error = 0;
        int32_t capacity = 0;
        ReadArchive(&buffer, model.root, [&](KxUReadStream& s) {
            answer = KxOpElementRecord::ReadAll(&s, &read);
            error = s.error;
            // Taken right after ReadAll, before ReleaseAll can change the vector.
            capacity = read.GetCapacity();
        });
        // Only the case with count 0 answers true; keeping all three records does not make up for
        // the stream error.
        EXPECT_EQ(answer, c.error == 0);
        if (c.error >= 0) {
            EXPECT_EQ(error, c.error);
        } else {
            EXPECT_NE(error, 0);
        }
        EXPECT_EQ(read.GetLength(), c.kept);
        EXPECT_LE(capacity, 128);
        KxOpElementRecord::ReleaseAll(&read);
    }
}

TEST_F(KxOpElementRecordTest, ApplyingRecordsToTablesAndDocuments) {
    KxOpElementRecord record;
    // The null table is never touched, because the class index is tested first.
    EXPECT_EQ(record.ApplyToTable(model.root, nullptr, 0), 0) << "no class";
    KxOpElementVector table;
    record.Capture(model.root, &element, element_testing::g_copyClass->index);
    EXPECT_EQ(record.ApplyToTable(model.root, &table, 0), 1);
    auto* made =
        static_cast<TestElement*>(KxOpElementTable::Get(&table, element_testing::g_copyClass->index));
    ASSERT_NE(made, nullptr);
    ExpectSameFields(made->fields);
    // Without an element the record keeps the class index alone, so applying it removes the
    // element made above.
    record.Capture(model.root, nullptr, element_testing::g_copyClass->index);
    EXPECT_EQ(record.ApplyToTable(model.root, &table, 0), 1);
    EXPECT_EQ(KxOpElementTable::Get(&table, element_testing::g_copyClass->index), nullptr) << "deleted";
    EXPECT_EQ(record.ApplyToElement(model.root, nullptr, 0), 0);
    KxOpElementTable::Free(&table);

    KxOpStateWatcher::Init();
    KxOpAutoLock::Init();
    auto document_holder = std::make_unique<KxOpKernel>(nullptr);
    KxOpKernel& document = *document_holder;
    document.SetCurrentSceneRoot(model.root);
    // Filled again, since the last Capture left the record without a copy.
    record.Capture(model.root, &element, element_testing::g_copyClass->index);
    {
        // Apply is given the lock's registration for this class, and the braces release the lock
        // before the document is examined.
        KxOpAutoLock lock =
            KxOpAutoLock::LockElementClass(element_testing::g_copyClass, &document, 0, nullptr);
        EXPECT_EQ(record.Apply(&document, lock.GetRegistration(), 0), 1);
    }
    auto* edited = static_cast<TestElement*>(document.GetElement(element_testing::g_copyClass->index));
    ASSERT_NE(edited, nullptr);
    ExpectSameFields(edited->fields);
    record.Capture(model.root, nullptr, element_testing::g_copyClass->index);
    {
        KxOpAutoLock lock =
            KxOpAutoLock::LockElementClass(element_testing::g_copyClass, &document, 0, nullptr);
        EXPECT_EQ(record.Apply(&document, lock.GetRegistration(), 0), 1);
    }
    EXPECT_EQ(document.GetElement(element_testing::g_copyClass->index), nullptr);
    // The document goes before the lock and watcher components it was used with are taken down.
    document_holder.reset();
    KxOpAutoLock::Term();
    KxOpStateWatcher::Term();
}

}  // namespace

}  // namespace element_record_test

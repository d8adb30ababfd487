/*
 * Exercises the schema table and the stored records, lists and references that depend on it,
 * through memory buffers and one real chunk file. Most tests put a stored form together word by
 * word with Write, read it back through a Reader, and then compare schema pointers, the stream's
 * error or the bytes of a second writing. A context filled by ReadTableOf supplies the schemas
 * from which records are made. Schemas are compared by address because reading an equal definition
 * again gives the same instance. Records are freed by hand through their schemas, and readers sit
 * in inner blocks where their stream must end early.
 */
#include "storage/schema_stream_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/data.h"
#include "runtime/memory.h"
#include "storage/chunk_file.h"
#include "storage/object_stream.h"
#include "storage/schema.h"
#include "storage/schema_testing.h"
#include "storage/stream_buffer.h"
#include "storage/stream_buffer_testing.h"
#include "storage/stream_schema.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace schema_stream_context_test {

namespace {

// The runtime scope is a member, so it is set up before SetUp starts the module and is torn down
// only after TearDown has stopped it.
class SchemaContext : public ::testing::Test {
protected:
    void SetUp() override { KxUSchemaStreamContext::Init(); }
    void TearDown() override { KxUSchemaStreamContext::Term(); }

    const KxTestRuntimeScope m_runtime;
    const KxTestTempDir m_dir;
};

// The context is attached before Begin, and a null one leaves the stream without any. A failed
// ASSERT here ends only this helper and not the test that called it, though the test is still
// marked as failed.
template <typename Fn>
void Write(KxUStreamBuffer& buffer, Fn fn, KxUSchemaStreamContext* context = nullptr) {
    KxUWriteStream w(&buffer);
    w.schemaVersion = 449;
    KxUSchemaStreamContext::Attach(w, context);
    ASSERT_TRUE(w.Begin(false, false));
    fn(w);
    ASSERT_TRUE(w.End());
}

// Keeps a read stream open for the length of a block, and the buffer must outlive it. The result
// of Begin is not checked, so tests that feed broken data find the failure in r.error.
struct Reader {
    explicit Reader(KxUStreamBuffer& buffer, KxUSchemaStreamContext* context = nullptr) : r(&buffer) {
        r.schemaVersion = 449;
        KxUSchemaStreamContext::Attach(r, context);
        r.Begin(false, false);
    }
    ~Reader() { r.End(true); }
    KxUReadStream r;
};

// Schema A has an integer i, a wide string s and a vector v whose elements each hold one double x;
// schema B has a single boolean. WriteAValues follows the field order of A, so the two must change
// together.
const std::vector<KxTestField> kA = {{2, "i"}, {4, "s"}, {21, "v", {{0, "x"}}}};
const std::vector<KxTestField> kB = {{3, "b"}};

// A table of the given schemas, read into the context.
void ReadTableOf(KxUSchemaStreamContext& context, const std::vector<std::vector<KxTestField>>& schemas) {
    // The count and the definitions are written directly and not with WriteTable, so the input
    // does not depend on the write side of a context. The reader needs no attached context, since
    // ReadTable is called on the object itself.
    KxUStreamBuffer table;
    Write(table, [&](KxUWriteStream& w) {
        w.WriteInt32Value(int32_t(schemas.size()));
        for (const auto& fields : schemas) KxTestWriteSchema(w, fields);
    });
    Reader in(table);
    context.ReadTable(in.r);
    ASSERT_EQ(in.r.error, 0);
}

// Values of a record of schema A: i, s, then two elements.
void WriteAValues(KxUWriteStream& w, int32_t i) {
    w.WriteInt32Value(i);
    w.WriteWideString(u"text");
    // The vector's element count comes before its elements.
    w.WriteInt32Value(2);
    w.WriteDoubleValue(1.5);
    w.WriteDoubleValue(2.5);
}

}  // namespace

TEST_F(SchemaContext, NumbersSchemasInOrderOfFirstUse) {
    KxUSchemaStreamContext reading;
    ReadTableOf(reading, {kA, kB});
    KxUStreamBuffer records;
    // Only values are written, with no references, because NewRecord is called on a known schema
    // and never looks at a table.
    Write(records, [&](KxUWriteStream& w) {
        WriteAValues(w, 1);
        WriteAValues(w, 2);
        w.WriteBoolWord(1);
    });
    std::vector<uint8_t*> made;
    {
        Reader in(records);
        for (int32_t i = 0; i < 2; ++i) made.push_back(reading.GetRead(0)->NewRecord(&in.r));
        made.push_back(reading.GetRead(1)->NewRecord(&in.r));
        EXPECT_EQ(in.r.error, 0);
    }
    KxUSchemaStreamContext writing;
    KxUStreamBuffer out;
    // The records use A, A and B, then null, so the references written are 1, 1, 2 and 0. The
    // second A must find its earlier number and not add a third table entry.
    Write(out, [&](KxUWriteStream& w) {
        for (uint8_t* record : made) writing.WriteRecord(w, record);
        writing.WriteRecord(w, nullptr);
    });
    ASSERT_EQ(writing.GetWrittenCount(), 2);
    EXPECT_EQ(writing.GetWritten(0), reading.GetRead(0));
    EXPECT_EQ(writing.GetWritten(1), reading.GetRead(1));
    // Asking for a schema that is already numbered returns its position, here 1 for the second
    // entry.
    EXPECT_EQ(writing.IndexOf(reading.GetRead(1)), 1);

    // The output is taken apart by hand, so the references are checked as stored and not through
    // ReadRecord.
    Reader in(out);
    std::vector<int32_t> references;
    for (int32_t i = 0; i < 2; ++i) {
        references.push_back(in.r.ReadInt32());
        // The record is made only to move the stream past its values to the next reference.
        uint8_t* record = reading.GetRead(0)->NewRecord(&in.r);
        reading.GetRead(0)->FreeRecord(record);
    }
    references.push_back(in.r.ReadInt32());
    EXPECT_NE(in.r.ReadBoolWord(), 0u);
    references.push_back(in.r.ReadInt32());
    EXPECT_EQ(in.r.error, 0);
    EXPECT_EQ(references, (std::vector<int32_t>{1, 1, 2, 0}));
    for (uint8_t* record : made) KxUSchema::SchemaOf(record)->FreeRecord(record);
}

TEST_F(SchemaContext, ChecksReferencesAgainstTheReadTable) {
    KxUSchemaStreamContext context;
    ReadTableOf(context, {kA, kB});
    struct Case {
        const char* name;
        int32_t reference;
        bool inList;
        int32_t error;
    };
    // With two schemas in the table, only 1 and 2 name a schema. Zero is a null record when read
    // alone but an error inside a list, where each entry must be a record.
    const Case cases[] = {
        {"past the table", 3, false, 16},          {"negative", -1, false, 16},
        {"null outside a list", 0, false, 0},      {"null in a list", 0, true, 16},
        {"past the table in a list", 3, true, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUStreamBuffer buffer;
        Write(buffer, [&](KxUWriteStream& w) {
            // A list entry needs the list's count in front of it.
            if (c.inList) w.WriteInt32Value(1);
            w.WriteInt32Value(c.reference);
            w.WriteBoolWord(1);
        });
        Reader in(buffer, &context);
        if (c.inList) {
            KxUVoidPtrVector list;
            KxUSchemaStreamContext::ReadRecordList(in.r, list);
            EXPECT_TRUE(list.IsEmpty());
        } else {
            EXPECT_EQ(context.ReadRecord(in.r), nullptr);
        }
        EXPECT_EQ(in.r.error, c.error);
    }
    // A reference that stands alone goes through the same range check, with no record values after
    // it.
    for (const int32_t reference : {3, -1}) {
        KxUStreamBuffer buffer;
        Write(buffer, [&](KxUWriteStream& w) { w.WriteInt32Value(reference); });
        Reader in(buffer, &context);
        EXPECT_EQ(context.ReadSchemaRef(in.r), nullptr);
        EXPECT_EQ(in.r.error, 16);
    }
}

TEST_F(SchemaContext, ReadsAndWritesRecordLists) {
    KxUStreamBuffer empty;
    Write(empty, [](KxUWriteStream& w) { w.WriteInt32Value(0); });
    {
        Reader in(empty);
        KxUVoidPtrVector list;
        // Something is put in the list first, to show that reading empties it even when the stored
        // count is 0. The reader has no context, which an empty list does not need.
        list.PushBack(nullptr);
        KxUSchemaStreamContext::ReadRecordList(in.r, list);
        EXPECT_TRUE(list.IsEmpty());
        EXPECT_EQ(in.r.error, 0);
    }

    KxUSchemaStreamContext context;
    ReadTableOf(context, {kA});
    KxUStreamBuffer many;
    Write(many, [](KxUWriteStream& w) {
        // Well above the 1000 entries reserved in advance, so the list has to grow while it is
        // read.
        w.WriteInt32Value(5000);
        for (int32_t i = 0; i < 5000; ++i) {
            w.WriteInt32Value(1);
            WriteAValues(w, i);
        }
    });
    KxUVoidPtrVector list;
    {
        Reader in(many, &context);
        KxUSchemaStreamContext::ReadRecordList(in.r, list);
        EXPECT_EQ(in.r.error, 0);
    }
    ASSERT_EQ(list.GetLength(), 5000);
    KxUSchema* a = context.GetRead(0);
    KxUSchemaAccessor at;
    KxUData value;
    // Looks up i in the last record, whose value is the loop's last number, 4999. This shows that
    // no record was lost or shifted on the way.
    const auto* i = static_cast<KxUSchemaSimpleField*>(
        a->GetRoot()->ResolvePath(a->GetRootAccessor(static_cast<uint8_t*>(list[4999])), "i", &at));
    i->GetValue(at, &value);
    EXPECT_EQ(value.GetInt32(), 4999);

    // Written back through a context of its own, the list's values are the same bytes.
    KxUVoidPtrVector copies;
    KxUSchemaStreamContext::CopyRecordList(copies, list);
    ASSERT_EQ(copies.GetLength(), 5000);
    // Different addresses show that the records were copied and not shared.
    EXPECT_NE(copies[0], list[0]);
    // The originals are freed before the copies are written, so the comparison below also shows
    // that the copies do not lean on the originals' memory.
    KxUSchemaStreamContext::FreeRecordList(list);
    EXPECT_TRUE(list.IsEmpty());
    KxUSchemaStreamContext writer;
    KxUStreamBuffer again;
    Write(
        again, [&](KxUWriteStream& w) { KxUSchemaStreamContext::WriteRecordList(w, copies); }, &writer);
    // The new context gives A the number 1 again, as in the bytes written by hand, so even the
    // references agree.
    EXPECT_EQ(Contents(again), Contents(many));
    KxUSchemaStreamContext::FreeRecordList(copies);

    // Without a context a list with anything in it cannot be written or read.
    KxUStreamBuffer refused;
    KxUWriteStream w(&refused);
    ASSERT_TRUE(w.Begin(false, false));
    KxUVoidPtrVector one;
    // One null entry is enough, since it is the count that calls for a context and not what the
    // entry holds.
    one.PushBack(nullptr);
    KxUSchemaStreamContext::WriteRecordList(w, one);
    EXPECT_EQ(w.error, 16);
    w.End();
    // The 5000 records are sound, but this reader has no context, so reading stops after the
    // count.
    Reader in(many);
    KxUSchemaStreamContext::ReadRecordList(in.r, list);
    EXPECT_EQ(in.r.error, 16);
}

TEST_F(SchemaContext, CarriesSchemaReferenceLists) {
    KxUSchemaStreamContext reading;
    ReadTableOf(reading, {kA, kB});
    KxUPtrVector<KxUSchema> schemas;
    // B is put first, although it is second in the table it was read from, so that its number has
    // to change. The stored references are 1 for B, 0 for the null and 2 for A.
    schemas.PushBack(reading.GetRead(1));
    schemas.PushBack(nullptr);
    schemas.PushBack(reading.GetRead(0));
    KxUSchemaStreamContext writing;
    KxUStreamBuffer buffer;
    Write(
        buffer, [&](KxUWriteStream& w) { w << schemas; }, &writing);
    EXPECT_EQ(writing.GetWritten(0), reading.GetRead(1));

    // Read against a table of the written order, the same schemas come back.
    KxUSchemaStreamContext table;
    KxUStreamBuffer tableBytes;
    // Written after the list, because the list is what gave the schemas their numbers. The table
    // therefore holds B, then A.
    Write(tableBytes, [&](KxUWriteStream& w) { writing.WriteTable(w); });
    {
        Reader in(tableBytes);
        table.ReadTable(in.r);
    }
    KxUPtrVector<KxUSchema> back;
    {
        // The references mean something only against the table written with them; the context
        // named reading has the same schemas in the other order and would swap the two.
        Reader in(buffer, &table);
        in.r >> back;
        EXPECT_EQ(in.r.error, 0);
    }
    ASSERT_EQ(back.GetLength(), 3);
    EXPECT_EQ(back[0], reading.GetRead(1));
    EXPECT_EQ(back[1], nullptr);
    EXPECT_EQ(back[2], reading.GetRead(0));

    // The list still holds the three schemas of the last read, so a length of 0 shows that a
    // failed read empties it.
    Reader in(buffer);
    in.r >> back;
    EXPECT_EQ(in.r.error, 16);
    EXPECT_EQ(back.GetLength(), 0);
}

TEST_F(SchemaContext, ReadingATableResetsTheWriteSide) {
    KxUSchemaStreamContext context;
    ReadTableOf(context, {kA});
    // Gives A a number on the write side, so there is something for the next table read to clear.
    EXPECT_EQ(context.IndexOf(context.GetRead(0)), 0);
    ASSERT_EQ(context.GetWrittenCount(), 1);
    ReadTableOf(context, {kB, kA});
    EXPECT_EQ(context.GetWrittenCount(), 0);
    EXPECT_EQ(context.GetReadCount(), 2);
    // Read entry 0 is now B. It gets 0 and not 1, because A no longer occupies the first place of
    // the write table.
    EXPECT_EQ(context.IndexOf(context.GetRead(0)), 0);  // numbered afresh
    context.Reset();
    EXPECT_EQ(context.GetReadCount(), 0);
    EXPECT_EQ(context.GetWrittenCount(), 0);
}

TEST_F(SchemaContext, StoresTheTableChunkAfterTheRecords) {
    class RecordWriteChunk : public KxUWriteChunk {
    public:
        RecordWriteChunk(KxUWriteChunkStream* owner, const KxUVoidPtrVector& list)
            : KxUWriteChunk(owner, "Records"), records(list) {}
        void WriteBody(KxUWriteStream& body) override {
            KxUSchemaStreamContext::WriteRecordList(body, records);
        }
        // The chunk only refers to the list, so the list must live until the chunks have been
        // written.
        const KxUVoidPtrVector& records;
    };
    class RecordReadChunk : public KxUReadChunk {
    public:
        using KxUReadChunk::KxUReadChunk;
        // The chunk owns the records it has read and frees them when it goes, so the test must be
        // done with them by then.
        ~RecordReadChunk() override { KxUSchemaStreamContext::FreeRecordList(records); }
        void ReadBody(KxUReadStream& body) override { KxUSchemaStreamContext::ReadRecordList(body, records); }
        KxUVoidPtrVector records;
    };
    class DocReader : public KxUReadChunkStream {
    public:
        using KxUReadChunkStream::KxUReadChunkStream;
        KxUReadChunk* CreateChunk(const char* name) override {
            // The name must match the one given to the table chunk when the file is written; a
            // chunk with any other name is taken for records.
            if (std::strcmp(name, "KxOpCommonSchemas") == 0) return new KxUSchemaCommonReadChunk(this, name);
            return new RecordReadChunk(this, name);
        }
    };

    KxUStreamSchema format("doc", 0);
    format.version = 449;
    KxUSchemaStreamContext source;
    ReadTableOf(source, {kA, kB});
    KxUStreamBuffer values;
    // Three records that use B, A and B. B is met first, so the file's table holds B, then A, the
    // reverse of the source table. Positions carried over from the source by mistake would
    // therefore show up.
    Write(values, [](KxUWriteStream& w) {
        w.WriteInt32Value(3);
        w.WriteInt32Value(2);
        w.WriteBoolWord(1);
        w.WriteInt32Value(1);
        WriteAValues(w, 7);
        w.WriteInt32Value(2);
        w.WriteBoolWord(0);
    });
    KxUVoidPtrVector records;
    {
        Reader in(values, &source);
        KxUSchemaStreamContext::ReadRecordList(in.r, records);
        ASSERT_EQ(in.r.error, 0);
    }

    const std::string path = m_dir.File("doc.zor");
    {
        FILE* file = fopen(path.c_str(), "w+b");
        ASSERT_NE(file, nullptr);
        KxUChunkFileHandle handle(file);
        KxUSchemaStreamContext context;
        KxUWriteChunkStream out(&handle);
        out.stream.SetSchema(&format);
        // Attached to the container's stream, from whose settings the chunks get it. The record
        // chunk and the table chunk thus share one write table.
        KxUSchemaStreamContext::Attach(out.stream, &context);
        ASSERT_TRUE(out.Open());
        new RecordWriteChunk(&out, records);
        // Made after the record chunk, because its body is the write table as it stands at that
        // moment, and the records must have numbered their schemas by then.
        new KxUSchemaCommonWriteChunk(&out, "KxOpCommonSchemas");
        ASSERT_TRUE(out.WriteChunks(nullptr));
        ASSERT_TRUE(out.Close()) << out.GetError();
        EXPECT_EQ(context.GetWrittenCount(), 2);
        EXPECT_EQ(context.GetWritten(0), source.GetRead(1));
        fclose(file);
    }
    FILE* file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    {
        KxUChunkFileHandle handle(file);
        KxUSchemaStreamContext context;
        DocReader in(&handle);
        in.stream.knownSchemas.PushBack(&format);
        KxUSchemaStreamContext::Attach(in.stream, &context);
        ASSERT_TRUE(in.Open()) << in.GetError();
        // The table is stored after the records but has to be read before them, so the chunks are
        // fetched by name and not taken in file order.
        KxUReadChunk* table = in.GetChunk(in.FindChunk("KxOpCommonSchemas"));
        ASSERT_TRUE(table->Read(nullptr, 0, 1)) << in.GetError();
        EXPECT_EQ(table->stream.error, 0);
        ASSERT_EQ(context.GetReadCount(), 2);
        EXPECT_EQ(context.GetRead(0), source.GetRead(1));  // the same shared instances
        EXPECT_EQ(context.GetRead(1), source.GetRead(0));
        // The cast holds because CreateChunk makes this type for every name but the table's.
        auto* chunk = static_cast<RecordReadChunk*>(in.GetChunk(in.FindChunk("Records")));
        ASSERT_TRUE(chunk->Read(nullptr, 0, 1)) << in.GetError();
        ASSERT_EQ(chunk->records.GetLength(), 3);
        // Both lists are written through fresh contexts, so each is numbered by its own first use.
        // Equal bytes then mean the same records in the same order.
        KxUStreamBuffer first, second;
        KxUSchemaStreamContext once, again;
        Write(
            first, [&](KxUWriteStream& w) { KxUSchemaStreamContext::WriteRecordList(w, records); }, &once);
        Write(
            second, [&](KxUWriteStream& w) { KxUSchemaStreamContext::WriteRecordList(w, chunk->records); },
            &again);
        EXPECT_EQ(Contents(second), Contents(first));
    }
    fclose(file);
    KxUSchemaStreamContext::FreeRecordList(records);
}

TEST_F(SchemaContext, TurnsMalformedTablesIntoError16) {
    // Each table holds a good schema, then one whose root has the given child count and kind.
    struct Case {
        const char* name;
        int32_t childCount;
        uint32_t kind;
    };
    const Case cases[] = {
        {"unknown kind code", 1, 7},
        {"negative child count", -5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUStreamBuffer table;
        Write(table, [&](KxUWriteStream& w) {
            w.WriteInt32Value(2);
            KxTestWriteSchema(w, {{2, "i"}});
            // The second definition is written by hand up to its child count and first kind, so
            // that either can be wrong while the rest of the definition stays well formed.
            w.WriteInt32Value(0);
            w.WriteString("");
            w.WriteInt32Value(0);
            w.WriteString("");
            w.WriteInt32Value(c.childCount);
            w.WriteKind11Word(c.kind);
            KxTestWriteFieldBody(w, KxTestField{2, "i"});
        });
        KxUSchemaStreamContext context;
        Reader in(table);
        EXPECT_NO_THROW(context.ReadTable(in.r));
        EXPECT_EQ(in.r.error, 16);
        // The good schema in front of the bad one has already been added and stays in the table.
        EXPECT_EQ(context.GetReadCount(), 1);
    }
}

TEST_F(SchemaContext, HugeCountsEndAtTheStreamsErrorWithBoundedMemory) {
    // Taken outside the block and compared after it, so it covers what is still allocated once the
    // buffer, the context and the reader are gone.
    const uint64_t before = KxUMemory::GetAllocatedBytes();
    {
        KxUStreamBuffer table;
        Write(table, [](KxUWriteStream& w) {
            w.WriteInt32Value(1);
            w.WriteInt32Value(0);
            w.WriteString("");
            w.WriteInt32Value(0);
            w.WriteString("");
            // The root claims INT32_MAX children, but the data ends at the kind of the first one.
            w.WriteInt32Value(INT32_MAX);
            w.WriteKind11Word(2);
        });
        KxUSchemaStreamContext context;
        Reader in(table);
        context.ReadTable(in.r);
        EXPECT_NE(in.r.error, 0);
    }
    EXPECT_LT(KxUMemory::GetAllocatedBytes() - before, 64u * 1024);

    KxUSchemaStreamContext context;
    ReadTableOf(context, {kA});
    KxUStreamBuffer values;
    Write(values, [](KxUWriteStream& w) {
        w.WriteInt32Value(1);
        w.WriteInt32Value(5);
        w.WriteWideString(u"s");
        // The vector claims a billion elements and three follow. Room for all of them would take
        // 8,000,000,000 bytes at 8 bytes a double, so the limit of 64 KB below holds only if
        // memory grows with the data that arrives.
        w.WriteInt32Value(1000000000);
        w.WriteDoubleValue(1);
        w.WriteDoubleValue(2);
        w.WriteDoubleValue(3);
    });
    const uint64_t start = KxUMemory::GetAllocatedBytes();
    Reader in(values, &context);
    uint8_t* record = context.ReadRecord(in.r);
    EXPECT_NE(in.r.error, 0);
    // The stream ran out inside the vector, yet a record comes back with what was read, and the
    // test has to free it.
    ASSERT_NE(record, nullptr);
    EXPECT_LT(KxUMemory::GetAllocatedBytes() - start, 64u * 1024);
    KxUSchema* a = context.GetRead(0);
    const auto* v = static_cast<const KxUSchemaVectorField*>(a->GetRoot()->GetChild(2));
    EXPECT_EQ(v->GetCount(a->GetRootAccessor(record)), 4);  // three whole elements and the one cut short
    // The unfinished record must still be whole enough to be copied and freed like any other.
    uint8_t* copy = a->CopyRecord(record);
    a->FreeRecord(copy);
    a->FreeRecord(record);
}

TEST_F(SchemaContext, RefusesDefinitionsNestedTooDeeply) {
    KxUStreamBuffer table;
    Write(table, [](KxUWriteStream& w) {
        w.WriteInt32Value(1);
        w.WriteInt32Value(0);
        // Even levels write kind 20, odd levels a child count of 1 and kind 21, so each pass opens
        // a definition inside the last and none is ever closed. A reader that recursed without a
        // limit would go 100000 levels deep.
        for (int32_t level = 0; level < 100000; ++level) {
            w.WriteString("n");
            w.WriteInt32Value(0);
            w.WriteString("k");
            if (level % 2) {
                w.WriteInt32Value(1);
                w.WriteKind11Word(21);
            } else {
                w.WriteKind11Word(20);
            }
        }
    });
    KxUSchemaStreamContext context;
    Reader in(table);
    context.ReadTable(in.r);
    // The refusal arrives as an ordinary stream error, and the only schema of the table is not
    // added.
    EXPECT_EQ(in.r.error, 16);
    EXPECT_EQ(context.GetReadCount(), 0);
}

TEST_F(SchemaContext, SurvivesATableCutAtEveryByte) {
    KxUSchemaStreamContext source;
    // The third schema nests a vector inside another field, so that some of the cuts fall within
    // inner definitions.
    ReadTableOf(source,
                {kA, kB, {{1, "g"}, {0, "d", {}, 1, 0x8000}, {20, "t", {{3, "b"}, {21, "w", {{4, "s"}}}}}}});
    KxUStreamBuffer table;
    // Reading fills only the read table. Each schema has to be numbered in the same order before
    // WriteTable has anything to write.
    for (int32_t i = 0; i < source.GetReadCount(); ++i) source.IndexOf(source.GetRead(i));
    Write(table, [&](KxUWriteStream& w) { source.WriteTable(w); });
    const Bytes bytes = Contents(table);
    // Runs from no bytes at all to one byte short of the whole. Every such table must end in an
    // error, since its last schema at least is incomplete, and none may let an exception out.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        KxUStreamBuffer part;
        part.SetBuffer(bytes.data(), cut, 1);
        KxUSchemaStreamContext context;
        Reader in(part);
        EXPECT_NO_THROW(context.ReadTable(in.r));
        EXPECT_NE(in.r.error, 0);
    }
    // The uncut bytes must read without error, which shows that the failures above came from the
    // cuts and not from the table itself.
    KxUStreamBuffer whole;
    whole.SetBuffer(bytes.data(), bytes.size(), 1);
    KxUSchemaStreamContext context;
    Reader in(whole);
    context.ReadTable(in.r);
    EXPECT_EQ(in.r.error, 0);
    ASSERT_EQ(context.GetReadCount(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(context.GetRead(i), source.GetRead(i));
}

TEST_F(SchemaContext, CarriesTablesAndRecordsThroughTheTextForm) {
    KxUSchemaStreamContext source;
    ReadTableOf(source, {kA, kB});
    KxUStreamBuffer values;
    Write(values, [](KxUWriteStream& w) {
        w.WriteInt32Value(2);
        w.WriteInt32Value(1);
        WriteAValues(w, 3);
        w.WriteInt32Value(2);
        w.WriteBoolWord(1);
    });
    KxUVoidPtrVector records;
    {
        Reader in(values, &source);
        KxUSchemaStreamContext::ReadRecordList(in.r, records);
        ASSERT_EQ(in.r.error, 0);
    }
    // The table goes first, numbered as the records will use it.
    KxUSchemaStreamContext writing;
    // Here the table precedes the records in one stream, so their schemas are numbered in advance:
    // A becomes 1 and B becomes 2. Without these calls the table would be empty and the reader
    // would reject the first reference.
    writing.IndexOf(source.GetRead(0));
    writing.IndexOf(source.GetRead(1));
    KxUStreamBuffer text;
    {
        KxUWriteStream w(&text);
        // The text form is chosen before Begin, which is why this block opens its own stream and
        // does not use Write.
        w.text = 1;
        w.schemaVersion = 449;
        KxUSchemaStreamContext::Attach(w, &writing);
        ASSERT_TRUE(w.Begin(false, false));
        writing.WriteTable(w);
        KxUSchemaStreamContext::WriteRecordList(w, records);
        ASSERT_EQ(w.error, 0);
        ASSERT_TRUE(w.End());
    }
    KxUSchemaStreamContext reading;
    KxUVoidPtrVector back;
    {
        KxUReadStream r(&text);
        r.text = 1;
        r.schemaVersion = 449;
        KxUSchemaStreamContext::Attach(r, &reading);
        ASSERT_TRUE(r.Begin(false, false));
        // The table fills the attached context first, and the list that follows in the same stream
        // is resolved against it.
        reading.ReadTable(r);
        KxUSchemaStreamContext::ReadRecordList(r, back);
        EXPECT_EQ(r.error, 0);
        r.End(true);
    }
    ASSERT_EQ(reading.GetReadCount(), 2);
    EXPECT_EQ(reading.GetRead(0), source.GetRead(0));
    EXPECT_EQ(reading.GetRead(1), source.GetRead(1));
    KxUSchemaStreamContext again;
    KxUStreamBuffer binary;
    // The records are written again in binary form, where A comes first and B second. They get the
    // references 1 and 2, as in the bytes written by hand, so the two buffers can be compared
    // directly.
    Write(
        binary, [&](KxUWriteStream& w) { KxUSchemaStreamContext::WriteRecordList(w, back); }, &again);
    EXPECT_EQ(Contents(binary), Contents(values));
    KxUSchemaStreamContext::FreeRecordList(back);
    KxUSchemaStreamContext::FreeRecordList(records);
}

}  // namespace schema_stream_context_test

/*
 * Checks that record references survive a round trip through streams and that unusable references
 * are refused with error 16. The fixture builds one schema by writing a schema table to a buffer
 * and reading it back, and its helpers open streams that share that schema context and, on
 * request, a record table. Records are made by reading field values through the schema, so each
 * one belongs to the schema and has to be freed through it.
 */
#include "storage/schema_record_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/data.h"
#include "storage/object_stream.h"
#include "storage/schema.h"
#include "storage/schema_stream_context.h"
#include "storage/schema_testing.h"
#include "storage/stream_buffer.h"
#include "testing/runtime_scope.h"

namespace schema_record_table_test {

namespace {

// MakeRecord writes its values in this order, an integer and then a string, so the two must change
// together.
const std::vector<KxTestField> kFields = {{2, "i"}, {4, "s"}};

class RecordTable : public ::testing::Test {
protected:
    void SetUp() override {
        KxUSchemaStreamContext::Init();
        KxUStreamBuffer table;
        Write(table, [](KxUWriteStream& w) {
            w.WriteInt32Value(1);
            KxTestWriteSchema(w, kFields);
        });
        KxUReadStream r(&table);
        Begin(r);
        m_schemas.ReadTable(r);
        ASSERT_EQ(r.error, 0);
        r.End(true);
        m_schema = m_schemas.GetRead(0);
    }
    // The fixture's members are destroyed after TearDown, so the schemas are dropped here, before
    // Term. Tables local to a test are already gone by then, which matters because they free their
    // records through these schemas.
    void TearDown() override {
        m_schemas.Reset();
        KxUSchemaStreamContext::Term();
    }

    // Both contexts are attached before Begin and fn runs between Begin and End. A failed ASSERT
    // here leaves this helper but not the test that called it.
    template <typename Fn>
    void Write(KxUStreamBuffer& buffer, Fn fn, KxUSchemaRecordTable* records = nullptr) {
        KxUWriteStream w(&buffer);
        w.schemaVersion = 449;
        KxUSchemaStreamContext::Attach(w, &m_schemas);
        KxUSchemaRecordTable::Attach(w, records);
        ASSERT_TRUE(w.Begin(false, false));
        fn(w);
        ASSERT_TRUE(w.End());
    }
    // The stream stays open, so the caller has to call End once it has read what it needs.
    void Begin(KxUReadStream& r, KxUSchemaRecordTable* records = nullptr) {
        r.schemaVersion = 449;
        KxUSchemaStreamContext::Attach(r, &m_schemas);
        KxUSchemaRecordTable::Attach(r, records);
        r.Begin(false, false);
    }
    // A record of the schema with its integer field set to value.
    uint8_t* MakeRecord(int32_t value) {
        KxUStreamBuffer values;
        Write(values, [&](KxUWriteStream& w) {
            w.WriteInt32Value(value);
            w.WriteWideString(u"text");
        });
        KxUReadStream r(&values);
        Begin(r);
        uint8_t* record = m_schema->NewRecord(&r);
        r.End(true);
        return record;
    }
    // ResolvePath returns the field and fills the accessor with the place it was found, and
    // GetValue needs both.
    int32_t ValueOf(uint8_t* record) {
        KxUSchemaAccessor at;
        KxUData value;
        const auto* field = static_cast<KxUSchemaSimpleField*>(
            m_schema->GetRoot()->ResolvePath(m_schema->GetRootAccessor(record), "i", &at));
        field->GetValue(at, &value);
        return value.GetInt32();
    }

    // Declared first, so it is constructed before the schema context and destroyed after it.
    const KxTestRuntimeScope m_runtime;
    KxUSchemaStreamContext m_schemas;
    KxUSchema* m_schema = nullptr;
};

// The references come out as 1, 0 and 2: the null writes 0 and takes no place in the table, which
// is why the count below is 2.
TEST_F(RecordTable, RefersToRecordsByPositionAndKeepsItsOwnCopies) {
    KxUSchemaRecordTable written;
    KxUStreamBuffer refs;
    Write(
        refs,
        [&](KxUWriteStream& w) {
            uint8_t* first = MakeRecord(7);
            uint8_t* second = MakeRecord(9);
            KxUSchemaRecordTable::WriteRecordRef(w, first);
            KxUSchemaRecordTable::WriteRecordRef(w, nullptr);
            KxUSchemaRecordTable::WriteRecordRef(w, second);
            // The table's copies outlive the writers' records.
            m_schema->FreeRecord(first);
            m_schema->FreeRecord(second);
        },
        &written);
    ASSERT_EQ(written.GetCount(), 2);
    KxUStreamBuffer table;
    Write(table, [&](KxUWriteStream& w) { written.WriteTable(w); });

    KxUSchemaRecordTable read;
    {
        KxUReadStream r(&table);
        Begin(r);
        read.ReadTable(r);
        EXPECT_EQ(r.error, 0);
        r.End(true);
    }
    ASSERT_EQ(read.GetCount(), 2);
    KxUReadStream r(&refs);
    Begin(r, &read);
    uint8_t* first = KxUSchemaRecordTable::ReadRecordRef(r);
    EXPECT_EQ(KxUSchemaRecordTable::ReadRecordRef(r), nullptr);
    uint8_t* second = KxUSchemaRecordTable::ReadRecordRef(r);
    EXPECT_EQ(r.error, 0);
    r.End(true);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The reader hands out a copy, not the table's own record, so the test frees both results
    // itself.
    EXPECT_NE(first, read.Get(1));
    EXPECT_EQ(ValueOf(first), 7);
    EXPECT_EQ(ValueOf(second), 9);
    m_schema->FreeRecord(first);
    m_schema->FreeRecord(second);
}

// The first block shows that a missing table is an error even for a null record, because the table
// is looked up before the record is considered.
TEST_F(RecordTable, MissingTablesAndPositionsBeyondItAreBadData) {
    {
        KxUStreamBuffer without;
        KxUWriteStream w(&without);
        ASSERT_TRUE(w.Begin(false, false));
        KxUSchemaRecordTable::WriteRecordRef(w, nullptr);
        EXPECT_EQ(w.error, 16);
        EXPECT_FALSE(w.End());
    }
    KxUSchemaRecordTable table;
    uint8_t* record = MakeRecord(1);
    table.Add(record);
    m_schema->FreeRecord(record);
    struct Case {
        const char* name;
        int32_t position;
        bool withTable;
        int32_t error;
    };
    // The table holds one record, so 2 is just past its end. Positions are read unsigned, which
    // turns -1 into 4294967295 and lets the same upper bound reject it.
    const Case cases[] = {
        {"no table", 1, false, 16},
        {"beyond the table", 2, true, 16},
        {"negative", -1, true, 16},
        {"in the table", 1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUStreamBuffer buffer;
        Write(buffer, [&](KxUWriteStream& w) { w.WriteInt32Value(c.position); });
        KxUReadStream r(&buffer);
        Begin(r, c.withTable ? &table : nullptr);
        uint8_t* got = KxUSchemaRecordTable::ReadRecordRef(r);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(got != nullptr, c.error == 0);
        if (got) m_schema->FreeRecord(got);
        r.End(true);
    }
}

}  // namespace

}  // namespace schema_record_table_test

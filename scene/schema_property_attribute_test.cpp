/*
 * Checks the schema property attribute through streams in memory: what a round trip keeps, which
 * properties a record lists, what older versions store, and which error a missing table or a bad
 * schema number gives. MakeRecord builds a record from a small schema and a function that writes
 * its values. Store writes an attribute and passes the schema table of that write to the read
 * context, which Load then needs to read the record back. Objects are counted by hand, so the
 * tests release what they create or load.
 */
#include "scene/schema_property_attribute.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/name_stream.h"
#include "scene/property.h"
#include "scene/property_attribute.h"
#include "scene/scene_stream_testing.h"
#include "storage/schema.h"
#include "storage/schema_stream_context.h"
#include "storage/schema_testing.h"
#include "testing/runtime_scope.h"

namespace schema_property_attribute_test {

namespace {

// Records of this schema are written below as two doubles, width before height.
const std::vector<KxTestField> kSize = {{0, "width"}, {0, "height"}};
// A record of this schema is written as an element count and then one int32 for each element, such
// as 3, 10, 20, 30.
const std::vector<KxTestField> kItems = {{21, "items", {{2, "n"}}}};

// Adds the schema side to the stream fixture: m_source holds the schema that test records are made
// from, apart from the contexts used for writing and reading.
class KxOaSchemaPropertyAttributeTest : public KxOaSceneStreamTest {
protected:
    // The property attribute comes before the schema attribute, whose start needs the attribute
    // bases. TearDown undoes these steps in reverse.
    void SetUp() override {
        KxUSchemaStreamContext::Init();
        KxOaPropertyAttribute::Initialise();
        KxOaName::Initialise();
        KxOaSchemaPropertyAttribute::Initialise();
        MakeContexts();
    }
    void TearDown() override {
        DropContexts();
        KxOaSchemaPropertyAttribute::Terminate();
        KxOaName::Terminate();
        KxOaPropertyAttribute::Terminate();
        KxUSchemaStreamContext::Term();
    }

    // The schemas' table read into a context, as a container's table chunk brings it.
    static void ReadTableInto(KxUSchemaStreamContext& context, const std::vector<KxTestField>& fields) {
        KxUStreamBuffer table;
        Plain(table, [&](KxUWriteStream& w) {
            // The 1 matches the single schema that follows, which MakeRecord then fetches at index
            // 0.
            w.WriteInt32Value(1);
            KxTestWriteSchema(w, fields);
        });
        KxUReadStream reader(&table);
        // The stream has no header to name its version, so the reader is given the 449 that Plain
        // writes with.
        reader.schemaVersion = 449;
        reader.Begin(false, false);
        context.ReadTable(reader);
        EXPECT_EQ(reader.error, 0);
        reader.End(true);
    }
    // A record of a schema with the values the writer puts down.
    uint8_t* MakeRecord(const std::vector<KxTestField>& fields,
                        const std::function<void(KxUWriteStream&)>& values) {
        // The schema has to be in m_source before the data is read, because the schema itself
        // builds the record. The values must come in the order of its fields. The caller owns the
        // result and passes it on to SetRecord.
        ReadTableInto(m_source, fields);
        KxUStreamBuffer data;
        Plain(data, values);
        KxUReadStream reader(&data);
        reader.schemaVersion = 449;
        reader.Begin(false, false);
        uint8_t* record = m_source.GetRead(0)->NewRecord(&reader);
        EXPECT_EQ(reader.error, 0);
        reader.End(true);
        return record;
    }
    // A failed ASSERT leaves only this function, so the calling helper still runs on with whatever
    // sink holds.
    static void Plain(KxUStreamBuffer& sink, const std::function<void(KxUWriteStream&)>& fill) {
        KxUWriteStream w(&sink);
        w.schemaVersion = 449;
        ASSERT_TRUE(w.Begin(false, false));
        fill(w);
        ASSERT_TRUE(w.End());
    }
    // The attribute written into sink; the schema table of the write goes into the read context,
    // as the table chunk of a container would bring it.
    int32_t Store(KxUStreamBuffer& sink, KxOaSchemaPropertyAttribute* attribute) {
        {
            KxUWriteStream writer(&sink);
            BeginWrite(writer, 449);
            KxOaWriteObject(&writer, attribute);
            writer.End();
            // Checked after End, so an error raised while closing the stream is returned too. No
            // table is passed on in that case.
            if (writer.error) return writer.error;
        }
        KxUStreamBuffer table;
        // The table is taken from the write context before the Clear below, as it describes the
        // schemas that this write used.
        Plain(table, [&](KxUWriteStream& w) { m_write->schemas.WriteTable(w); });
        KxUReadStream reader(&table);
        reader.schemaVersion = 449;
        reader.Begin(false, false);
        m_read->schemas.ReadTable(reader);
        reader.End(true);
        m_write->Clear();
        return 0;
    }
    KxOaSchemaPropertyAttribute* Load(KxUStreamBuffer& sink, int32_t* error) {
        KxUReadStream reader(&sink);
        BeginRead(reader);
        KxOaBase* object = KxOaReadObject(&reader);
        // Counted for the caller, who has to release it. The cast below is unchecked, so sink must
        // hold a schema property attribute.
        if (object) object->AddRef();
        *error = reader.error;
        reader.End(true);
        return static_cast<KxOaSchemaPropertyAttribute*>(object);
    }

    // Declared before m_source, so the runtime is there when that context is constructed and still
    // there when it is destroyed.
    KxTestRuntimeScope m_runtime;
    KxUSchemaStreamContext m_source;
};

TEST_F(KxOaSchemaPropertyAttributeTest, WithoutARecordNothingIsListed) {
    auto* attribute = new KxOaSchemaPropertyAttribute;
    attribute->AddRef();
    KxUStreamBuffer sink;
    ASSERT_EQ(Store(sink, attribute), 0);
    // Starts at a value other than 0, so the check below passes only if Load has set it.
    int32_t error = -1;
    KxOaSchemaPropertyAttribute* back = Load(sink, &error);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(back->GetRecord(), nullptr);
    KxOaPropertyVector list;
    // The null name table is never reached, since GetProperties returns at once without a record.
    back->GetProperties(&list, nullptr, 12);
    EXPECT_EQ(list.GetLength(), 0);
    KxOaCopyContext context;
    // Clone returns the same object without counting it again, so back is released just once.
    EXPECT_EQ(back->Clone(&context), back);
    KxOaBase::Release(back);
    KxOaBase::Release(attribute);
}

TEST_F(KxOaSchemaPropertyAttributeTest, FieldsBecomePropertiesInSchemaOrder) {
    auto* attribute = new KxOaSchemaPropertyAttribute;
    attribute->AddRef();
    attribute->SetRecord(MakeRecord(kSize, [](KxUWriteStream& w) {
        w.WriteDoubleValue(1.5);
        w.WriteDoubleValue(2.5);
    }));
    KxUStreamBuffer sink;
    ASSERT_EQ(Store(sink, attribute), 0);
    int32_t error = -1;
    KxOaSchemaPropertyAttribute* back = Load(sink, &error);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(error, 0);
    ASSERT_NE(back->GetRecord(), nullptr);
    // Declared before the list and therefore destroyed after it.
    KxUNameTable names;
    KxOaPropertyVector list;
    back->GetProperties(&list, &names, 12);
    ASSERT_EQ(list.GetLength(), 2);
    EXPECT_STREQ(list.GetAt(0)->GetInternalName(), "width");
    EXPECT_EQ(std::u16string(list.GetAt(0)->GetUserName()), u"width");
    EXPECT_EQ(list.GetReal(0), 1.5);
    EXPECT_STREQ(list.GetAt(1)->GetInternalName(), "height");
    EXPECT_EQ(list.GetReal(1), 2.5);
    // The list is appended to, never emptied.
    back->GetProperties(&list, &names, 12);
    EXPECT_EQ(list.GetLength(), 4);
    EXPECT_EQ(list.GetAt(2)->GetName(), list.GetAt(0)->GetName());  // interned once
    KxOaBase::Release(back);
    KxOaBase::Release(attribute);
}

TEST_F(KxOaSchemaPropertyAttributeTest, VectorElementsShareTheLeafName) {
    auto* attribute = new KxOaSchemaPropertyAttribute;
    attribute->AddRef();
    attribute->SetRecord(MakeRecord(kItems, [](KxUWriteStream& w) {
        w.WriteInt32Value(3);
        for (int32_t n : {10, 20, 30}) w.WriteInt32Value(n);
    }));
    KxOaPropertyVector list;
    attribute->GetProperties(&list, nullptr, 12);
    // The vector adds no property of its own: its three elements give one each, 10, 20 and 30,
    // without an index in the name.
    ASSERT_EQ(list.GetLength(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(list.GetAt(i)->GetInternalName(), "n");
        EXPECT_EQ(list.GetInt32(i), 10 * (i + 1));
    }
    KxUSchemaAccessor root;
    attribute->GetRecordRoot(&root);
    EXPECT_NE(root.block, nullptr);
    KxOaBase::Release(attribute);
}

TEST_F(KxOaSchemaPropertyAttributeTest, StreamsBeforeVersion410HoldAPropertyAttribute) {
    auto* attribute = new KxOaSchemaPropertyAttribute;
    attribute->AddRef();
    attribute->SetClassUserName(KxUName::ConstructInternalFirst("KxTestSizeRecord", u"Size"));
    attribute->SetRecord(MakeRecord(kSize, [](KxUWriteStream& w) {
        w.WriteDoubleValue(1.5);
        w.WriteDoubleValue(2.5);
    }));
    KxUStreamBuffer sink;
    // At 409 the converter replaces the record with a property attribute, so the read needs no
    // schema table and Store is not used.
    WriteOne(sink, attribute, 409);
    int32_t error = -1;
    KxOaBase* read = ReadOne(sink, &error);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(error, 0);
    // Has to hold before the cast below, which does not check the type itself.
    ASSERT_EQ(read->GetType(), KxOaExPropertyAttribute::GetClassType());
    auto* group = static_cast<KxOaExPropertyAttribute*>(read);
    ASSERT_NE(group->GetClassName(), nullptr);
    EXPECT_STREQ(group->GetClassName()->GetInternalName(), "KxTestSizeRecord");
    ASSERT_EQ(group->Properties().GetLength(), 2);
    EXPECT_STREQ(group->Properties().GetAt(1)->GetInternalName(), "height");
    EXPECT_EQ(group->Properties().GetReal(1), 2.5);
    KxOaBase::Release(read);
    KxOaBase::Release(attribute);
}

TEST_F(KxOaSchemaPropertyAttributeTest, StreamsWithoutASchemaTableRefuseTheRecord) {
    auto* attribute = new KxOaSchemaPropertyAttribute;
    attribute->AddRef();
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        // Replaces the context that BeginWrite attached, so the attribute finds no schema table
        // and sets the error.
        KxOaStreamContext::Attach(writer, nullptr);
        KxOaWriteObject(&writer, attribute);
        EXPECT_EQ(writer.error, 16);
        writer.End();
    }

    ASSERT_EQ(Store(sink, attribute), 0);
    int32_t error = -1;
    // The false attaches no context to the reader, so Read stops with the same error as Write.
    KxOaBase* read = ReadOne(sink, &error, false);
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(error, 16);
    KxOaBase::Release(attribute);
}

TEST_F(KxOaSchemaPropertyAttributeTest, BadSchemaNumbersGiveNoRecord) {
    auto* attribute = new KxOaSchemaPropertyAttribute;
    attribute->AddRef();
    attribute->SetRecord(MakeRecord(kSize, [](KxUWriteStream& w) {
        w.WriteDoubleValue(1);
        w.WriteDoubleValue(2);
    }));
    for (int32_t number : {-1, 2, 1000000}) {
        SCOPED_TRACE(number);
        KxUStreamBuffer sink;
        {
            KxUWriteStream writer(&sink);
            BeginWrite(writer, 449);
            // Calls the base version directly, so only the common data is written and the number
            // below stands where the record would begin.
            attribute->KxOaAttribute::Write(&writer);
            writer.WriteInt32Value(number);
            ASSERT_TRUE(writer.End());
        }
        m_write->Clear();
        // The read context knows one schema, and none of the three numbers leads to it.
        ReadTableInto(m_read->schemas, kSize);
        KxUReadStream reader(&sink);
        BeginRead(reader);
        auto* target = new KxOaSchemaPropertyAttribute;
        target->AddRef();
        // Read is called on the object itself because the stream holds only its data, with no
        // object reference around it.
        target->Read(&reader);
        EXPECT_EQ(reader.error, 16);
        EXPECT_EQ(target->GetRecord(), nullptr);
        reader.End(true);
        KxOaBase::Release(target);
    }
    KxOaBase::Release(attribute);
}

}  // namespace

}  // namespace schema_property_attribute_test

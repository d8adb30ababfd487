/*
 * Checks schemas from end to end: a field list is serialised by the writer in schema_testing.h,
 * read back through KxUSchema::Read, and the resulting layouts, records, paths and definitions are
 * compared with expected values. Write and Reader wrap the two stream directions, ReadSchema turns
 * a field list into a registered schema, and WriteValues with ReadValues produce a filled record
 * for kValueFields. The fixture starts the schema registry before a test and stops it afterwards,
 * so the tests do not free schemas one by one. Records are different: a test frees them through
 * the schema that made them.
 */
#include "storage/schema.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/data.h"
#include "runtime/memory.h"
#include "runtime/name.h"
#include "storage/object_stream.h"
#include "storage/schema_stream_context.h"
#include "storage/schema_testing.h"
#include "storage/stream_buffer.h"
#include "storage/stream_buffer_testing.h"
#include "testing/runtime_scope.h"

namespace schema_test {

namespace {

class Schema : public ::testing::Test {
protected:
    // Start and stop have to stay paired. A test that calls Term itself must call Init again
    // before it ends, because TearDown stops once more.
    void SetUp() override { KxUSchemaStreamContext::Init(); }
    void TearDown() override { KxUSchemaStreamContext::Term(); }

    // As a member it is built before SetUp and destroyed after TearDown, so the runtime is up for
    // the whole life of the schema registry.
    const KxTestRuntimeScope m_runtime;
};

// Serialises whatever fn writes as one complete stream. The ASSERT macros return from the
// enclosing void function, so a failure here leaves Write (or the lambda) but not the calling
// test, which goes on with whatever the buffer then holds.
template <typename Fn>
void Write(KxUStreamBuffer& buffer, int32_t version, Fn fn) {
    KxUWriteStream w(&buffer);
    // The version is set before Begin and before fn runs, since the definition writers branch on
    // it to choose which members to store.
    w.schemaVersion = version;
    ASSERT_TRUE(w.Begin(false, false));
    fn(w);
    ASSERT_EQ(w.error, 0);
    ASSERT_TRUE(w.End());
}

// A read stream over a buffer at a format version, ended when it goes.
struct Reader {
    // The result of Begin is not looked at here; tests that care check r.error after reading.
    Reader(KxUStreamBuffer& buffer, int32_t version) : r(&buffer) {
        r.schemaVersion = version;
        r.Begin(false, false);
    }
    ~Reader() { r.End(true); }
    KxUReadStream r;
};

// Goes through the stored form rather than building fields by hand, so a schema used in a test has
// been read and compiled like one from a file. The stream and its buffer are gone on return, and
// the schema stays valid because the registry keeps it until Term.
KxUSchema* ReadSchema(const std::vector<KxTestField>& children, int32_t version = 449) {
    KxUStreamBuffer buffer;
    Write(buffer, version, [&](KxUWriteStream& w) { KxTestWriteSchema(w, children); });
    Reader in(buffer, version);
    KxUSchema* schema = KxUSchema::Read(in.r);
    EXPECT_EQ(in.r.error, 0);
    return schema;
}

// A null pointer becomes the text "<null>", so a comparison can tell a missing string from an
// empty one.
std::string Narrow(const char16_t* text) {
    if (!text) return "<null>";
    KxUString8 out;
    KxUString8::FromWideUtf8(text, &out, true);
    return out.GetData();
}

// The cast is unchecked: the child must be a simple field, not a structure or a vector. The offset
// counts from the start of the record block.
int32_t Offset(const KxUSchema* schema, int32_t child) {
    return static_cast<const KxUSchemaSimpleField*>(schema->GetRoot()->GetChild(child))->GetSlot().offset;
}

// flag, area, id, name, count, v: {x, s}
const std::vector<KxTestField> kValueFields = {
    {3, "flag"},  {0, "area", {}, 0, 0x3000},      {1, "id"}, {4, "name"},
    {2, "count"}, {21, "v", {{2, "x"}, {4, "s"}}},
};

// Values carry no names or kinds, so the order here must match kValueFields exactly. The vector is
// its count, 2, followed by x and s of each element: 10 with "first", then 20 with a null string.
void WriteValues(KxUWriteStream& w, uint32_t flagWord) {
    w.WriteBoolWord(flagWord);
    w.WriteDoubleValue(3.5);
    KxTestGuid().Write(w);
    w.WriteWideString(u"text");
    w.WriteInt32Value(42);
    w.WriteInt32Value(2);
    w.WriteInt32Value(10);
    w.WriteWideString(u"first");
    w.WriteInt32Value(20);
    w.WriteWideString(nullptr);
}

// The caller owns the record and must free it through the same schema. The stream buffer dies on
// return, so nothing in the record may point into it.
uint8_t* ReadValues(KxUSchema* schema, uint32_t flagWord) {
    KxUStreamBuffer buffer;
    Write(buffer, 449, [&](KxUWriteStream& w) { WriteValues(w, flagWord); });
    Reader in(buffer, 449);
    uint8_t* record = schema->NewRecord(&in.r);
    EXPECT_EQ(in.r.error, 0);
    return record;
}

}  // namespace

// The first slot lies at 8, and small slots come before larger ones whatever the definition order.
// The two booleans take 8 and 9, the integer is aligned up to 12, the double goes to 16, and the
// record ends at 24.
TEST_F(Schema, LaysRecordsOutFlatBySlotAlignment) {
    const KxUSchema* simple = ReadSchema({{3, "b1"}, {0, "d"}, {2, "i"}, {3, "b2"}});
    EXPECT_EQ(Offset(simple, 0), 8);
    EXPECT_EQ(Offset(simple, 3), 9);
    EXPECT_EQ(Offset(simple, 2), 12);
    EXPECT_EQ(Offset(simple, 1), 16);
    EXPECT_EQ(simple->GetLayout().GetSize(), 24);
    EXPECT_EQ(simple->GetLayout().GetAlignment(), 8);

    // A string and a vector need three slots: the element count at 8, the text pointer at 16 and
    // the element pointer at 24, which makes 32 bytes.
    KxUSchema* refs = ReadSchema({{4, "s"}, {21, "v", {{2, "x"}}}});
    EXPECT_EQ(refs->GetLayout().GetSize(), 32);
    const auto* text = static_cast<const KxUSchemaWideStringField*>(refs->GetRoot()->GetChild(0));
    EXPECT_EQ(text->GetReferenceSlot().offset, 16);
    KxUStreamBuffer values;
    Write(values, 449, [](KxUWriteStream& w) {
        w.WriteWideString(u"s");
        w.WriteInt32Value(1);
        w.WriteInt32Value(5);
    });
    Reader in(values, 449);
    uint8_t* record = refs->NewRecord(&in.r);
    int32_t count;
    std::memcpy(&count, record + 8, 4);
    EXPECT_EQ(count, 1);
    // The element block is separate from the record and starts directly with the first element, so
    // x is found at offset 0 and not at 8.
    uint8_t* elements;
    std::memcpy(&elements, record + 24, 8);
    ASSERT_NE(elements, nullptr);
    int32_t x;
    std::memcpy(&x, elements, 4);
    EXPECT_EQ(x, 5);
    refs->FreeRecord(record);

    // A nested structure adds no level: its children lie in the root's record.
    KxUSchema* nested = ReadSchema({{2, "a"}, {20, "s", {{0, "x"}, {3, "y"}}}});
    EXPECT_EQ(nested->GetLayout().GetSize(), 24);
    uint8_t* zero = nested->NewRecord(nullptr);
    KxUSchemaAccessor found;
    // The path passes through the structure s, yet the accessor still names the root's block and
    // layout. The double x lands at 16 and the root's own integer a at 12, as if all three fields
    // were siblings.
    KxUSchemaField* x16 = nested->GetRoot()->ResolvePath(nested->GetRootAccessor(zero), "s.x", &found);
    EXPECT_EQ(static_cast<KxUSchemaSimpleField*>(x16)->GetSlot().offset, 16);
    EXPECT_EQ(found.block, zero);
    nested->GetRoot()->ResolvePath(nested->GetRootAccessor(zero), "s.y", &found);
    EXPECT_EQ(found.layout, &nested->GetLayout());
    EXPECT_EQ(Offset(nested, 0), 12);
    nested->FreeRecord(zero);
}

TEST_F(Schema, CopiesRecordsDeeplyAndFreesEveryArray) {
    KxUSchema* schema = ReadSchema(kValueFields);
    // Taken after the schema is read, so that only the memory of records and buffers is measured
    // against it at the end.
    const uint64_t before = KxUMemory::GetAllocatedBytes();
    uint8_t* record = ReadValues(schema, 1);
    uint8_t* copy = schema->CopyRecord(record);
    ASSERT_NE(copy, nullptr);
    const auto* name = static_cast<const KxUSchemaWideStringField*>(schema->GetRoot()->GetChild(3));
    // Different addresses with equal text show that the string was duplicated. The same is checked
    // below for the vector's element block.
    EXPECT_NE(name->GetText(copy), name->GetText(record));
    EXPECT_EQ(Narrow(name->GetText(copy)), "text");
    auto* v = static_cast<KxUSchemaVectorField*>(schema->GetRoot()->GetChild(5));
    const KxUSchemaAccessor a = v->GetElementAccessor(schema->GetRootAccessor(record), 1);
    const KxUSchemaAccessor b = v->GetElementAccessor(schema->GetRootAccessor(copy), 1);
    EXPECT_NE(a.block, b.block);

    {
        // The scope destroys both buffers before the allocated bytes are compared. The original is
        // freed before the copy is written, so a copy that still shared a string or an element
        // array would show up here.
        KxUStreamBuffer first, second;
        Write(first, 449, [&](KxUWriteStream& w) { schema->WriteRecordValues(w, record); });
        schema->FreeRecord(record);
        Write(second, 449, [&](KxUWriteStream& w) { schema->WriteRecordValues(w, copy); });
        EXPECT_EQ(Contents(first), Contents(second));
    }
    schema->FreeRecord(copy);
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), before);
}

// Defaults are part of a definition's identity: a and b agree in everything and share one
// instance, while c differs only in 2.5 against 1.5. Three reads therefore add two registry
// entries.
TEST_F(Schema, SharesOneInstancePerDistinctDefinition) {
    const int32_t registered = KxUSchema::GetRegisteredCount();
    KxUSchema* a = ReadSchema({{0, "d", {}, 1.5}, {2, "i"}});
    KxUSchema* b = ReadSchema({{0, "d", {}, 1.5}, {2, "i"}});
    KxUSchema* c = ReadSchema({{0, "d", {}, 2.5}, {2, "i"}});
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_TRUE(a->IsEqual(*b));
    EXPECT_FALSE(a->IsEqual(*c));
    EXPECT_EQ(KxUSchema::GetRegisteredCount(), registered + 2);

    // A default-constructed schema has not been compiled, and comparison refuses it on either
    // side, as does making a record.
    KxUSchema unhashed;
    EXPECT_THROW(a->IsEqual(unhashed), KxUSchemaNotCompiledException);
    EXPECT_THROW(unhashed.IsEqual(*a), KxUSchemaNotCompiledException);
    EXPECT_THROW(unhashed.NewRecord(nullptr), KxUSchemaNotCompiledException);

    // The test's own start is the last: its stop empties the registry, and a new start begins empty.
    KxUSchemaStreamContext::Term();
    EXPECT_EQ(KxUSchema::IsInitialised(), 0);
    EXPECT_EQ(KxUSchema::GetRegisteredCount(), 0);
    // Balances the Term above, so that the one in TearDown has something to stop. The schemas a, b
    // and c must not be used from here on.
    KxUSchemaStreamContext::Init();
    ReadSchema({{2, "i"}});
    EXPECT_EQ(KxUSchema::GetRegisteredCount(), 1);
}

TEST_F(Schema, ReadsEachVersionBandAndWritesItBackUnchanged) {
    const std::vector<KxTestField> every = {
        {3, "b"},
        {2, "i"},
        {0, "d", {}, 2.5, 0x2000},
        {1, "g"},
        {4, "s"},
        {21, "v", {{2, "x"}}},
        {20, "t", {{3, "y"}}},
    };
    // The versions lie on both sides of each change in the stored form: attributes appear at 413,
    // defaults, quantity and the vector's tag at 418, and keys at 419, where an older wide string
    // disappears. So 412 has none of these, 416 only attributes, and 418 all but keys.
    for (const int32_t version : {412, 416, 418, 419, 449}) {
        SCOPED_TRACE(version);
        KxUStreamBuffer stored;
        Write(stored, version, [&](KxUWriteStream& w) { KxTestWriteSchema(w, every); });
        Reader in(stored, version);
        KxUSchema* schema = KxUSchema::Read(in.r);
        ASSERT_EQ(in.r.error, 0);
        const KxUSchemaStructField* root = schema->GetRoot();
        ASSERT_EQ(root->GetChildCount(), 7);
        const bool defaults = version >= 418;
        for (int32_t i = 0; i < 7; ++i) {
            const KxUSchemaField* f = root->GetChild(i);
            EXPECT_EQ(f->GetAttributes().GetLength(), version >= 413 ? 1 : 0);
            // Before 419 no key is stored, and the field then answers with its plain name.
            EXPECT_EQ(std::string(f->GetKey()), std::string(f->GetName()) + (version >= 419 ? "_key" : ""));
        }
        EXPECT_EQ(static_cast<const KxUSchemaBooleanField*>(root->GetChild(0))->GetDefault(), defaults);
        EXPECT_EQ(static_cast<const KxUSchemaInt32Field*>(root->GetChild(1))->GetDefault(), defaults ? 7 : 0);
        const auto* d = static_cast<const KxUSchemaDoubleField*>(root->GetChild(2));
        EXPECT_EQ(d->GetDefault(), defaults ? 2.5 : 0);
        EXPECT_EQ(d->GetQuantity(), defaults ? 0x2000u : 0u);
        const auto* g = static_cast<const KxUSchemaGuidField*>(root->GetChild(3));
        // The GUID field's tag and label are stored at every version, so unlike its default they
        // are checked without a condition.
        EXPECT_EQ(g->GetTag(), 9u);
        EXPECT_EQ(Narrow(g->GetLabel()), "label");
        EXPECT_EQ(g->GetDefault().Equals(KxTestGuid()), defaults);
        EXPECT_EQ(g->GetDefault().IsNull(), !defaults);
        EXPECT_EQ(Narrow(static_cast<const KxUSchemaWideStringField*>(root->GetChild(4))->GetDefault()),
                  defaults ? "dflt" : "");
        EXPECT_EQ(static_cast<const KxUSchemaVectorField*>(root->GetChild(5))->GetTag(), defaults ? 5u : 0u);

        KxUStreamBuffer again;
        Write(again, version, [&](KxUWriteStream& w) { schema->WriteDefinition(w); });
        // Equal bytes mean that writing follows the stream's version and not the newest form, and
        // that nothing read was lost or altered.
        EXPECT_EQ(Contents(again), Contents(stored));
    }

    // Values read at 449 are written back byte for byte too.
    KxUSchema* schema = ReadSchema(kValueFields);
    KxUStreamBuffer values;
    Write(values, 449, [](KxUWriteStream& w) { WriteValues(w, 1); });
    Reader in(values, 449);
    uint8_t* record = schema->NewRecord(&in.r);
    KxUStreamBuffer again;
    Write(again, 449, [&](KxUWriteStream& w) { schema->WriteRecordValues(w, record); });
    EXPECT_EQ(Contents(again), Contents(values));
    schema->FreeRecord(record);
}

TEST_F(Schema, StoresDefaultsInNewRecords) {
    KxUSchema* schema = ReadSchema({{3, "b"}, {2, "i"}, {0, "d", {}, 2.5}, {1, "g"}, {4, "s"}, {21, "v"}});
    // Without a stream the record is filled from the field defaults, here true, 7, 2.5 and "dflt",
    // and the vector starts with no elements.
    uint8_t* record = schema->NewRecord(nullptr);
    const KxUSchemaAccessor root = schema->GetRootAccessor(record);
    KxUData value;
    static_cast<KxUSchemaSimpleField*>(schema->GetRoot()->GetChild(0))->GetValue(root, &value);
    EXPECT_EQ(value.GetType(), KxUData::eBool);
    EXPECT_EQ(value.GetInt32(), 1);
    static_cast<KxUSchemaSimpleField*>(schema->GetRoot()->GetChild(1))->GetValue(root, &value);
    EXPECT_EQ(value.GetInt32(), 7);
    static_cast<KxUSchemaSimpleField*>(schema->GetRoot()->GetChild(2))->GetValue(root, &value);
    // The quantity was left at 0, so the double comes back as a plain real. The field with
    // quantity 0x3000 in kValueFields comes back as an area instead.
    EXPECT_EQ(value.GetType(), KxUData::eReal);
    EXPECT_EQ(value.GetDouble(), 2.5);
    static_cast<KxUSchemaSimpleField*>(schema->GetRoot()->GetChild(4))->GetValue(root, &value);
    EXPECT_EQ(Narrow(value.GetWString()), "dflt");
    EXPECT_EQ(static_cast<KxUSchemaVectorField*>(schema->GetRoot()->GetChild(5))->GetCount(root), 0);
    schema->FreeRecord(record);
}

TEST_F(Schema, GivesValuesAndResolvesPaths) {
    KxUSchema* schema = ReadSchema(kValueFields);
    uint8_t* record = ReadValues(schema, 2);
    KxUSchemaStructField* root = schema->GetRoot();
    const KxUSchemaAccessor top = schema->GetRootAccessor(record);
    KxUData value;
    static_cast<KxUSchemaSimpleField*>(root->GetChild(0))->GetValue(top, &value);
    EXPECT_EQ(value.GetType(), KxUData::eBool);
    EXPECT_NE(value.GetInt32(), 0);  // a word of 2 is true
    static_cast<KxUSchemaSimpleField*>(root->GetChild(1))->GetValue(top, &value);
    EXPECT_EQ(value.GetType(), KxUData::eArea);
    EXPECT_EQ(value.GetDouble(), 3.5);
    static_cast<KxUSchemaSimpleField*>(root->GetChild(2))->GetValue(top, &value);
    EXPECT_EQ(Narrow(value.GetWString()), "12345678-9abc-def0-0102-030405060708");

    KxUSchemaAccessor at;
    EXPECT_EQ(root->ResolvePath(top, "count", &at), root->GetChild(4));
    // An empty or null path stands for the field it is resolved from, with the accessor left on
    // the same block.
    EXPECT_EQ(root->ResolvePath(top, "", &at), root);
    EXPECT_EQ(at.block, record);
    EXPECT_EQ(root->ResolvePath(top, nullptr, &at), root);
    // Empty brackets name the vector itself rather than one of its elements.
    EXPECT_EQ(root->ResolvePath(top, "v[]", &at), root->GetChild(5));
    auto* v = static_cast<KxUSchemaVectorField*>(root->GetChild(5));
    KxUSchemaField* x = root->ResolvePath(top, "v[1].x", &at);
    // Elements share one set of field objects, so the x of element 0 is the same pointer as the x
    // of element 1. Only the accessor tells the elements apart.
    ASSERT_EQ(x, v->GetElement()->ResolvePath(v->GetElementAccessor(top, 0), "x", &at));
    // The comparison above left the accessor on element 0, so the path is resolved again. Without
    // this the value would be 10 instead of 20.
    root->ResolvePath(top, "v[1].x", &at);
    static_cast<KxUSchemaSimpleField*>(x)->GetValue(at, &value);
    EXPECT_EQ(value.GetInt32(), 20);
    KxUSchemaField* s = root->ResolvePath(top, "v[0].s", &at);
    static_cast<KxUSchemaSimpleField*>(s)->GetValue(at, &value);
    EXPECT_EQ(Narrow(value.GetWString()), "first");
    root->ResolvePath(top, "v[1].s", &at);
    static_cast<KxUSchemaSimpleField*>(s)->GetValue(at, &value);
    // A string written as null stays null and is not turned into an empty one, though the value
    // still has the string type.
    EXPECT_EQ(value.GetType(), KxUData::eWString);
    EXPECT_EQ(value.GetWString(), nullptr);

    // These are well-formed indices outside the two elements, among them one too large for 32
    // bits, and they count as a range error. Broken syntax, unknown names and a missing index, as
    // in the next loop, are reported as an invalid field instead.
    for (const char* path : {"v[2]", "v[-1]", "v[99999999999]"}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(root->ResolvePath(top, path, &at), KxUOutOfRangeException);
    }
    for (const char* path : {"nope", "v[1", "v[x]", "v[1x]", "v[-]", "v.x", "v[1].nope"}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(root->ResolvePath(top, path, &at), KxUSchemaInvalidFieldIDException);
    }
    EXPECT_THROW(v->GetElementAccessor(top, 2), KxUOutOfRangeException);
    // The vector lies in the root's layout, so an accessor made for one of its elements is
    // refused.
    EXPECT_THROW(v->GetCount(v->GetElementAccessor(top, 0)), KxUSchemaInvalidAccessorException);
    EXPECT_THROW(KxUSchemaAccessor(nullptr, record), KxUSchemaNullStorageDefinitionException);

    KxUSchema* other = ReadSchema({{2, "i"}});
    // A record may be freed or copied only by the schema that made it. The refusal must leave the
    // record intact, since its own schema frees it below.
    EXPECT_THROW(other->FreeRecord(record), KxUSchemaInvalidException);
    EXPECT_THROW(other->CopyRecord(record), KxUSchemaInvalidException);
    schema->FreeRecord(record);
}

TEST_F(Schema, NamesFieldsByTheirKeys) {
    KxUSchema* schema = ReadSchema({{2, "width"}});
    KxUName* name = schema->GetRoot()->GetChild(0)->GetKeyName();
    EXPECT_STREQ(name->GetInternalName(), "width_key");
    EXPECT_EQ(Narrow(name->GetUserName()), "width_key");
    // The name came with a reference that the caller has to give back.
    KxUName::Release(name);
    // The length bounds the comparison, so the text needs no terminator: five characters of
    // "width!" match. A mere prefix such as "wid" does not.
    EXPECT_EQ(schema->GetRoot()->FindChild("width!", 5), schema->GetRoot()->GetChild(0));
    EXPECT_EQ(schema->GetRoot()->FindChild("wid", 3), nullptr);
    EXPECT_STREQ(schema->GetRoot()->GetChildName(0), "width");
}

TEST_F(Schema, VisitsEachKindThroughItsOwnSlot) {
    struct Recorder : KxUSchemaFieldVisitorBase {
        void VisitWideString(KxUSchemaWideStringField*) override { seen += "w"; }
        void VisitBoolean(KxUSchemaBooleanField*) override { seen += "b"; }
        void VisitInt32(KxUSchemaInt32Field*) override { seen += "i"; }
        void VisitGuid(KxUSchemaGuidField*) override { seen += "g"; }
        void VisitDouble(KxUSchemaDoubleField*) override { seen += "d"; }
        void VisitVector(KxUSchemaVectorField*) override { seen += "v"; }
        void VisitStruct(KxUSchemaStructField* field) override {
            seen += "s";
            last = field;
        }
        std::string seen;
        KxUSchemaStructField* last = nullptr;
    };
    KxUSchema* schema = ReadSchema({{4, "a"}, {3, "b"}, {2, "c"}, {1, "d"}, {0, "e"}, {21, "f"}, {20, "g"}});
    Recorder recorder;
    // Accept calls back once for the field itself and does not descend. The vector holds an
    // element structure, yet only a "v" is recorded for it, and the last "s" comes from the
    // structure g.
    for (int32_t i = 0; i < 7; ++i) schema->GetRoot()->GetChild(i)->Accept(&recorder);
    EXPECT_EQ(recorder.seen, "wbigdvs");
    recorder.seen.clear();
    schema->Accept(&recorder);
    EXPECT_EQ(recorder.seen, "s");
    EXPECT_EQ(recorder.last, schema->GetRoot());
}

TEST_F(Schema, CopiesDefinitionsUncompiled) {
    KxUSchema* schema = ReadSchema(kValueFields);
    // A copied definition equals its source but has no layout, so the checked accessors throw and
    // the Unchecked ones have to be used.
    KxUSchemaStructField copy;
    copy.CopyFrom(*schema->GetRoot());
    EXPECT_TRUE(copy.IsEqual(*schema->GetRoot()));
    EXPECT_EQ(copy.GetCompiledLayout(), nullptr);
    EXPECT_EQ(copy.GetChildUnchecked(0)->GetCompiledLayout(), nullptr);
    EXPECT_THROW(copy.GetChildCount(), KxUSchemaNotCompiledException);
    EXPECT_EQ(copy.GetChildCountUnchecked(), 6);
    // Renaming is possible while uncompiled. That equality is lost shows the copy has children of
    // its own, because a shared child would have changed on both sides.
    copy.GetChildUnchecked(0)->SetName("other");
    EXPECT_FALSE(copy.IsEqual(*schema->GetRoot()));

    // A compiled Guid field refuses a new definition.
    KxUStreamBuffer buffer;
    // Only the field body is written, without the kind word that precedes a child inside a
    // structure.
    Write(buffer, 449, [](KxUWriteStream& w) { KxTestWriteFieldBody(w, KxTestField{1, "g"}); });
    Reader in(buffer, 449);
    EXPECT_THROW(schema->GetRoot()->GetChild(2)->ReadDefinition(in.r, 1), KxUSchemaCompiledException);
}

TEST_F(Schema, ReadThrowsForMalformedDefinitions) {
    struct Case {
        const char* name;
        int32_t childCount;
        uint32_t kind;
    };
    for (const Case& c : {Case{"unknown kind", 1, 7}, Case{"negative count", -1, 2}}) {
        SCOPED_TRACE(c.name);
        KxUStreamBuffer buffer;
        Write(buffer, 449, [&](KxUWriteStream& w) {
            // Written by hand, since the helper cannot produce a broken definition. In order: no
            // schema names, then the root's empty name, no attributes, an empty key, the child
            // count and the first child's kind.
            w.WriteInt32Value(0);
            w.WriteString("");
            w.WriteInt32Value(0);
            w.WriteString("");
            w.WriteInt32Value(c.childCount);
            w.WriteKind11Word(c.kind);
        });
        Reader in(buffer, 449);
        if (c.childCount < 0) {
            EXPECT_THROW(KxUSchema::Read(in.r), KxUVectorNegativeSize);
        } else {
            EXPECT_THROW(KxUSchema::Read(in.r), KxUSchemaMissingSerialisationEnum);
        }
    }
}

}  // namespace schema_test

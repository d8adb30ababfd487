// The schema table, record list and records of a file through the schema stream context. The
// first byte picks the format version; the rest is one stream: a table, a record list, then single
// records until a null one. Every record read is walked value by value, reached by its children's
// names, copied, and written back with its table.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "runtime/data.h"
#include "storage/schema.h"
#include "storage/schema_stream_context.h"
#include "storage/stream_buffer.h"

namespace {

constexpr int32_t kVersions[] = {412, 416, 418, 419, 449};
constexpr int32_t kMostRecords = 256;
constexpr int32_t kMostElementsWalked = 64;

// Reads every value a record holds through the operations a property view uses.
struct Walker : KxUSchemaFieldVisitorBase {
    explicit Walker(const KxUSchemaAccessor& record) : at(record) {}

    void Value(KxUSchemaSimpleField* field) {
        KxUData value;
        field->GetValue(at, &value);
    }
    void VisitWideString(KxUSchemaWideStringField* field) override { Value(field); }
    void VisitBoolean(KxUSchemaBooleanField* field) override { Value(field); }
    void VisitInt32(KxUSchemaInt32Field* field) override { Value(field); }
    void VisitGuid(KxUSchemaGuidField* field) override { Value(field); }
    void VisitDouble(KxUSchemaDoubleField* field) override { Value(field); }
    void VisitVector(KxUSchemaVectorField* field) override {
        const int32_t count = field->GetCount(at);
        const KxUSchemaAccessor outer = at;
        for (int32_t i = 0; i < count && i < kMostElementsWalked; ++i) {
            at = field->GetElementAccessor(outer, i);
            field->GetElement()->Accept(this);
        }
        at = outer;
    }
    void VisitStruct(KxUSchemaStructField* field) override {
        for (int32_t i = 0; i < field->GetChildCount(); ++i) field->GetChild(i)->Accept(this);
    }

    KxUSchemaAccessor at;
};

void Inspect(uint8_t* record) {
    KxUSchema* schema = KxUSchema::SchemaOf(record);
    const KxUSchemaAccessor root = schema->GetRootAccessor(record);
    Walker walker(root);
    schema->Accept(&walker);
    KxUSchemaStructField* top = schema->GetRoot();
    for (int32_t i = 0; i < top->GetChildCount(); ++i) {
        KxUSchemaAccessor found;
        try {
            top->ResolvePath(root, top->GetChildName(i), &found);
        } catch (const KxUSchemaException&) {
            // Names holding ".", "[" or "]" cannot be paths.
        }
    }
    schema->FreeRecord(schema->CopyRecord(record));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxUSchemaStreamContext::Init();
    KxFuzzInput input(data, size);
    const int32_t version = kVersions[input.Byte() % 5];
    // Binary windows must be 8-byte aligned, as a sink's own buffers are.
    std::vector<uint64_t> stream((input.RestSize() + 7) / 8);
    if (input.RestSize()) std::memcpy(stream.data(), input.Rest(), input.RestSize());
    {
        KxUStreamBuffer sink;
        sink.SetBuffer(stream.data(), input.RestSize(), 1);
        KxUSchemaStreamContext context;
        KxUReadStream r(&sink);
        r.schemaVersion = version;
        KxUSchemaStreamContext::Attach(r, &context);
        if (r.Begin(false, false)) {
            context.ReadTable(r);
            KxUVoidPtrVector records;
            KxUSchemaStreamContext::ReadRecordList(r, records);
            while (!r.error && records.GetLength() < kMostRecords) {
                uint8_t* record = context.ReadRecord(r);
                if (!record) break;
                records.PushBack(record);
            }
            for (int32_t i = 0; i < records.GetLength(); ++i) Inspect(static_cast<uint8_t*>(records[i]));

            KxUStreamBuffer copy;
            KxUSchemaStreamContext written;
            KxUWriteStream w(&copy);
            w.schemaVersion = version;
            KxUSchemaStreamContext::Attach(w, &written);
            if (w.Begin(false, false)) {
                KxUSchemaStreamContext::WriteRecordList(w, records);
                written.WriteTable(w);
                w.End();
            }
            KxUSchemaStreamContext::FreeRecordList(records);
            r.End(true);
        }
    }
    KxUSchemaStreamContext::Term();
    return 0;
}

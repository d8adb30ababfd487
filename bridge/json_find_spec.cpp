// A one-condition property search as a JSON object.
#include "bridge/json_find_spec.h"

#include "bridge/json_value_objects.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "selection/find.h"
#include "storage/json_stream.h"

namespace {

// Equality, with both names matched by their display names so that texts compare with case.
constexpr int32_t kEqualsTest = 6;
// Both constants go into every condition Read builds, because the JSON object has no member for
// the kind of test or for the name matching.
constexpr int32_t kDisplayNameFlags = 10;

// A counted name whose display name is the required wide text of key; null after an error.
KxUName* ReadDisplayName(KxUJsonStream* stream, const char* key) {
    // HasMember also makes the member the next value to be read, so the read below needs no key. A
    // missing key is turned into an error here.
    if (!stream->HasMember(key)) stream->SetError();
    KxUString text;
    stream->ReadWideString(&text);
    if (stream->HasError()) return nullptr;
    // The name is created only once the text has been read without error, so a failure leaves
    // nothing to release. The reference added here belongs to the caller.
    KxUName* name = KxUName::Create(text.GetData() ? text.GetData() : u"", nullptr, nullptr);
    name->AddRef();
    return name;
}

void WriteDisplayName(KxUJsonStream* stream, const char* key, const KxUName* name) {
    // A null name, or one without a display name, is written as empty text, since the reader
    // requires the key to be present.
    stream->SetName(key);
    stream->WriteWideString(name && name->GetUserName() ? name->GetUserName() : u"");
}

}  // namespace

KxOpJsonFindSpec::KxOpJsonFindSpec() : KxOpJsonObject("FindSpec", 1), m_spec(new KxOpFindSpec) {}

KxOpJsonFindSpec::~KxOpJsonFindSpec() {
    delete m_spec;
}

void KxOpJsonFindSpec::CopyFrom(const KxOpFindSpec& spec) {
    m_spec->Assign(spec);
}

void KxOpJsonFindSpec::CopyTo(KxOpFindSpec* out) const {
    out->Assign(*m_spec);
}

// The specification is cleared first and filled only after the whole object has been read without
// error, so a failed read leaves it without a condition.
void KxOpJsonFindSpec::Read(KxUJsonStream* stream) {
    m_spec->Clear();
    stream->EnterObject();
    ReadHeader(stream);
    KxUName* category = ReadDisplayName(stream, "Category");
    KxUName* property = ReadDisplayName(stream, "Property");
    KxOpJsonData value;
    if (!stream->HasMember("Value")) stream->SetError();
    if (!stream->HasError()) value.Read(stream);
    stream->LeaveObject();
    if (!stream->HasError()) {
        auto* condition = new KxOpFindCondition;
        condition->Construct(category, property, kDisplayNameFlags, kEqualsTest, value.GetValue());
        m_spec->AddCondition(condition);
        // Mode and scope have no members in the JSON object, so both are set to fixed values.
        m_spec->SetMode(eFindAll);
        m_spec->GetLocator().Reset();
    }
    // The references from ReadDisplayName are given back on success and failure alike. Each is
    // tested by itself: a bad Property still leaves a category to release.
    if (category) KxUName::Release(category);
    if (property) KxUName::Release(property);
}

void KxOpJsonFindSpec::Write(KxUJsonStream* stream, int32_t version) {
    if (m_spec->GetConditionCount() == 0) return;
    const KxOpFindCondition& first = *m_spec->GetCondition(0);
    stream->BeginObject();
    WriteHeader(stream, version);
    WriteDisplayName(stream, "Category", first.GetCategory());
    WriteDisplayName(stream, "Property", first.GetProperty());
    stream->SetName("Value");
    KxOpJsonData value;
    value.Set(first.GetValue());
    value.Write(stream, version);
    stream->EndObject();
}

/*
 * Keeps a record laid out by a schema on a node, streams it, and turns its single values into
 * properties. Initialise registers the class and its converter for older versions, so it has to
 * run before such objects are streamed. Write and Read hand the record to the schema context found
 * on the stream, after the base attribute's data. GetProperties starts a visitor at the record's
 * root and lets the schema lead it through the fields. The attribute owns its record, and the
 * destructor and Read both free it through SetRecord.
 */
#include "scene/schema_property_attribute.h"

#include "runtime/component.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/attribute_family.h"
#include "scene/property.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/schema.h"
#include "storage/schema_stream_context.h"

int32_t KxOaSchemaPropertyAttribute::s_type = 0;

namespace {

KxUComponent g_schema_property_attribute_component;

// Older streams store the record's values as a property attribute.
constexpr int32_t kSchemaPropertyFormVersion = 410;

// The property name of a field: its name as the internal name, its translation (else the name
// widened) as the user text.
KxUName* FieldName(const KxUSchemaField* field, KxUNameTable* names) {
    // A field without a name gets an empty one, so the calls below are given a string and not
    // null.
    const char* internalName = field->GetName() ? field->GetName() : "";
    KxUString userText;
    KxUString::FromUtf8(internalName, -1, &userText);
    KxUName* name = KxUName::Create(userText.GetData() ? userText.GetData() : u"", internalName, names);
    // The caller gets a counted reference and has to release it.
    name->AddRef();
    return name;
}

}  // namespace

void KxOaSchemaPropertyAttribute::Initialise() {
    if (!KxUComponent::Init(&g_schema_property_attribute_component, "KxOaSchemaPropertyAttribute")) return;
    KxOaRegisterClass(&s_type, "KxOaSchemaPropertyAttribute", KxOaPassiveAttribute::GetClassType(), Create);
    // Needs the s_type that the registration above fills in. A write at version 409, for example,
    // goes through the converter.
    KxOaAddWriteConverter(s_type, KxOaAttributeToPropertyConverter, kSchemaPropertyFormVersion);
}

void KxOaSchemaPropertyAttribute::Terminate() {
    if (!KxUComponent::Term(&g_schema_property_attribute_component)) return;
    KxOaUnregisterClass(&s_type);
}

int32_t KxOaSchemaPropertyAttribute::IsInitialised() {
    return g_schema_property_attribute_component.initCount;
}

KxOaBase* KxOaSchemaPropertyAttribute::Create() {
    return new KxOaSchemaPropertyAttribute;
}

KxOaSchemaPropertyAttribute::~KxOaSchemaPropertyAttribute() {
    SetRecord(nullptr);
}

// The old record is freed before the new one is stored, so the argument must not be the record
// already held.
void KxOaSchemaPropertyAttribute::SetRecord(uint8_t* record) {
    if (m_record) KxUSchema::SchemaOf(m_record)->FreeRecord(m_record);
    m_record = record;
}

void KxOaSchemaPropertyAttribute::GetRecordRoot(KxUSchemaAccessor* out) const {
    *out = KxUSchema::SchemaOf(m_record)->GetRootAccessor(m_record);
}

void KxOaSchemaPropertyAttribute::Write(KxUWriteStream* stream) {
    KxUSchemaStreamContext* schemas = KxUSchemaStreamContext::Get(*stream);
    if (!schemas) {
        stream->SetError(16);
        return;
    }
    KxOaAttribute::Write(stream);
    schemas->WriteRecord(*stream, m_record);
}

void KxOaSchemaPropertyAttribute::Read(KxUReadStream* stream) {
    KxUSchemaStreamContext* schemas = KxUSchemaStreamContext::Get(*stream);
    if (!schemas) {
        stream->SetError(16);
        return;
    }
    KxOaAttribute::Read(stream);
    // The former record goes before the stream is read, so a read broken off by an exception
    // leaves none behind.
    SetRecord(nullptr);
    SetRecord(schemas->ReadRecord(*stream));
}

void KxOaSchemaPropertyAttribute::GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t) {
    if (!m_record) return;
    KxUSchemaAccessor root;
    GetRecordRoot(&root);
    KxOaSchemaPropertyVisitor visitor(out, names, root);
    KxUSchema::SchemaOf(m_record)->Accept(&visitor);
}

KxOaSchemaPropertyVisitor::KxOaSchemaPropertyVisitor(KxOaPropertyVector* output, KxUNameTable* names,
                                                     const KxUSchemaAccessor& root)
    : m_output(output), m_names(names) {
    m_objects.push_back(root);
}

void KxOaSchemaPropertyVisitor::VisitValue(KxUSchemaSimpleField* field) {
    KxUData value;
    field->GetValue(m_objects.back(), &value);
    KxUName* name = FieldName(field, m_names);
    m_output->AddValue(name, value);
    KxUName::Release(name);
}

// No object is pushed: the children are read against the accessor already on top, and their names
// get no prefix.
void KxOaSchemaPropertyVisitor::VisitStruct(KxUSchemaStructField* field) {
    for (int32_t i = 0; i < field->GetChildCount(); ++i) field->GetChild(i)->Accept(this);
}

void KxOaSchemaPropertyVisitor::VisitVector(KxUSchemaVectorField* field) {
    KxUName* name = FieldName(field, m_names);
    // Copied because the name is released before the loop uses its texts.
    const std::string internalName = name->GetInternalName() ? name->GetInternalName() : "";
    const std::u16string userText = name->GetUserName() ? name->GetUserName() : u"";
    KxUName::Release(name);
    const int32_t count = field->GetCount(m_objects.back());
    KxUString8 internalSegment;
    KxUString userSegment;
    for (int32_t i = 0; i < count; ++i) {
        internalSegment.Format("%s[%d]", internalName.c_str(), i);
        userSegment.Format(u"%ls[%d]", userText.c_str(), i);
        // The element is looked up in the vector's own object, still on top here, and then covers
        // it for the fields below. The pops uncover the vector again for the next index, which
        // also lets vectors nest.
        m_objects.push_back(field->GetElementAccessor(m_objects.back(), i));
        m_internalPath.emplace_back(internalSegment.GetData());
        m_userPath.emplace_back(userSegment.GetData());
        field->GetElement()->Accept(this);
        m_userPath.pop_back();
        m_internalPath.pop_back();
        m_objects.pop_back();
    }
}

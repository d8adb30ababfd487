#include "scene/attribute_family.h"

#include <cstring>

#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/attribute.h"
#include "scene/property.h"
#include "scene/property_attribute.h"
#include "scene/stream_context.h"
#include "storage/object_stream.h"

namespace {

constexpr int32_t kFamilyNamesInBaseVersion = 22;
// What write converters ask an attribute for: everything but the extended material-asset data.
constexpr int32_t kConverterPropertyFlags = 12;

int32_t ConvertToProperty(KxUWriteStream* stream, KxOaBase* object, KxOaBase** substitute, bool byClass) {
    KxOaStreamContext* context = KxOaStreamContext::Get(*stream);
    // The context supplies the name table, so nothing is allocated and substitute stays untouched
    // when it is absent.
    if (!context) return 1;
    auto* source = static_cast<KxOaAttribute*>(object);
    auto* standIn = new KxOaExPropertyAttribute(source->UserName().GetData());
    KxOaPropertyVector properties;
    source->GetProperties(&properties, &context->names, kConverterPropertyFlags);
    standIn->Properties().AppendCopies(properties, 0, properties.GetLength());
    if (byClass) {
        standIn->SetClassUserName(new KxUName(nullptr, KxOaGetTypeName(source->GetType())));
    } else {
        // Passes on the source's own name object, which is null when the source has no class user
        // name.
        standIn->SetClassUserName(source->GetClassName());
    }
    *substitute = standIn;
    return 0;
}

}  // namespace

void KxOaRegisterClasses(const KxOaClassEntry* entries, int32_t count) {
    // The parent's index is read through its pointer only now, because an entry earlier in the
    // same table may have set it a moment ago. A parent listed after its child would be read too
    // early.
    for (int32_t i = 0; i < count; ++i)
        KxOaRegisterClass(entries[i].type, entries[i].name, *entries[i].parent, entries[i].create);
}

void KxOaUnregisterClasses(const KxOaClassEntry* entries, int32_t count) {
    for (int32_t i = count - 1; i >= 0; --i) KxOaUnregisterClass(entries[i].type);
}

KxOaAttribute* KxOaCloneAsEx(KxOaAttribute* source, KxOaCopyContext* context, KxOaMakeAttribute make,
                             KxOaCopyAttributeData copyData) {
    // An attribute shared by several nodes thus ends up as one shared copy, and copyData, which
    // may move data out of the source, runs only once for it.
    if (KxOaBase* known = context->FindCopy(source)) return static_cast<KxOaAttribute*>(known);
    KxOaAttribute* copy = make();
    if (!copy) return nullptr;
    // Comes before copyData because it overwrites the whole flag word and would wipe out flag
    // changes made there.
    source->CopyTo(context, copy);
    if (copyData) copyData(source, copy);
    context->AddCopy(source, copy);
    return copy;
}

KxUName* KxOaMakePropertyName(const char* key, KxUNameTable* names) {
    if (names) return names->Intern(nullptr, key);
    return KxUName::ConstructInternalFirst(key, nullptr);
}

void KxOaReadAttributeUserNameBefore22(KxOaAttribute* attribute, KxUReadStream* stream) {
    // The qualified call reads just the base part. A virtual call from a class whose Read uses
    // this helper would recurse.
    attribute->KxOaAttribute::Read(stream);
    if (stream->dataVersion >= kFamilyNamesInBaseVersion) return;
    KxUString name;
    stream->ReadWideString(name);
    attribute->SetUserName(name.GetData());
}

void KxOaWriteAttributeUserNameBefore22(KxOaAttribute* attribute, KxUWriteStream* stream) {
    attribute->KxOaAttribute::Write(stream);
    if (stream->schemaVersion < kFamilyNamesInBaseVersion) stream->WriteKxUString(attribute->UserName());
}

// A null name is not legacy, and an empty internal name is. Otherwise the internal name must equal
// the user text in UTF-8: user text "Finish" with internal "Finish" gives true, with internal
// "Gloss" false, and without user text false.
bool KxOaHasLegacyInternalName(const KxUName* name) {
    if (!name) return false;
    const char* internal = name->GetInternalName();
    if (!internal || !internal[0]) return true;
    if (!name->GetUserName()) return false;
    KxUString8 fromUser;
    KxUString8::FromWideUtf8(name->GetUserName(), &fromUser, true);
    return fromUser.GetData() && std::strcmp(fromUser.GetData(), internal) == 0;
}

void KxOaRenameLegacyClass(KxOaSceneBase* object, KxUReadStream* stream, const char* internalName) {
    const char16_t* user = object->GetClassName() ? object->GetClassName()->GetUserName() : nullptr;
    KxOaStreamContext* context = KxOaStreamContext::Get(*stream);
    // The user text belongs to the old class name, so the new name is built from it before
    // SetClassUserName replaces the old one. With a context the name is interned and shared;
    // without one it is a new object.
    object->SetClassUserName(context ? context->names.Intern(user, internalName)
                                     : new KxUName(user, internalName));
}

int32_t KxOaAttributeToPropertyConverter(KxUWriteStream* stream, KxOaBase* object, KxOaBase** substitute) {
    return ConvertToProperty(stream, object, substitute, false);
}

int32_t KxOaAttributeToPropertyConverterByClass(KxUWriteStream* stream, KxOaBase* object,
                                                KxOaBase** substitute) {
    return ConvertToProperty(stream, object, substitute, true);
}

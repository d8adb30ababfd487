/*
 * Implements a scene attribute that holds one counted JSON material asset, streams it as an asset
 * reference and lists its content as named properties. A listing parses the asset's text afresh,
 * then walks the parsed properties depth first through their enabled connections. One budget,
 * carried in the listing record, bounds the whole walk; once it is spent, false passes up through
 * the recursion and ends it.
 */
#include "scene/lustre_material_attribute.h"

#include "graphics/appearance/asset_json_reader.h"
#include "graphics/appearance/json_asset.h"
#include "graphics/appearance/material_asset.h"
#include "runtime/component.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/attribute_family.h"
#include "scene/property.h"
#include "scene/type_registry.h"

int32_t KxOaLustreMaterialAttribute::s_type = 0;

namespace {

KxUComponent g_lustre_material_attribute_component;

constexpr int32_t kLustrePropertyFormVersion = 234;
constexpr int32_t kLustreMaxDepth = 32;
constexpr int32_t kLustreMaxProperties = 100000;

// Where one listing appends, and how many properties it may still append.
struct LustreListing {
    KxOaPropertyVector* out;
    KxUNameTable* names;
    // Shared by all recursion levels, so it limits the total and not the entries of one asset.
    int32_t budget;
};

// Appends under a name of the two texts; false once the listing's budget is spent.
bool LustreAppend(LustreListing* listing, const char16_t* user, const char* internal, const KxUData& value) {
    if (listing->budget <= 0) return false;
    --listing->budget;
    // This function's own reference keeps the name alive across the append and is given back right
    // after it.
    KxUName* name = KxUName::Create(user, internal, listing->names);
    name->AddRef();
    listing->out->AddValue(name, value);
    KxUName::Release(name);
    return true;
}

// Lists each property, then its array elements, then the assets it connects to. A false result
// means the budget is spent, and callers must stop at once.
bool LustreAddParameters(const KxOglLustreAsset* asset, LustreListing* listing, const char16_t* prefix,
                         int32_t depth) {
    KxUData value;
    KxUString user;
    KxUString8 internal;
    KxUString elementUser;
    KxUString8 elementInternal;
    KxUString8 utf8;
    for (int32_t p = 0; p < asset->GetPropertyCount(); ++p) {
        const KxOglLustreAssetProperty* parameter = asset->GetProperty(p);
        // The path restarts from the prefix for each property: prefix "Layer" and name "Colour"
        // give "Layer/Colour", and internally "kxogllustre_Layer/Colour".
        user.Assign(prefix);
        if (prefix) user.Append(u"/");
        user.Append(parameter->GetName());
        KxUString8::FromWideUtf8(user.GetData(), &utf8, true);
        internal.Format("kxogllustre_%s", utf8.GetData() ? utf8.GetData() : "");
        parameter->GetValueText(-1, &value);
        if (!LustreAppend(listing, user.GetData(), internal.GetData(), value)) return false;
        if (parameter->IsArray()) {
            for (uint64_t i = 0; i < parameter->GetCount(); ++i) {
                parameter->GetValueText(int32_t(i), &value);
                elementUser.Format(u"%ls[%d]", user.GetData() ? user.GetData() : u"", int32_t(i));
                elementInternal.Format("%s[%llu]", internal.GetData(), static_cast<unsigned long long>(i));
                if (!LustreAppend(listing, elementUser.GetData(), elementInternal.GetData(), value))
                    return false;
            }
        }
        // The starting asset has depth 0, so assets at depths 0 to 32 are listed and those at 32
        // are not followed further. This also ends the walk when connections form a cycle.
        if (!parameter->IsConnectionEnabled() || depth >= kLustreMaxDepth) continue;
        for (int32_t c = 0; c < parameter->GetConnectionCount(); ++c) {
            const KxOglLustreAsset* child = parameter->GetConnection(c);
            // Each level builds its paths in its own strings, so the prefix pointer stays valid
            // while the child is listed.
            if (child && !LustreAddParameters(child, listing, user.GetData(), depth + 1)) return false;
        }
    }
    return true;
}

}  // namespace

void KxOaAddLustreParameters(const KxOglLustreAsset* asset, KxOaPropertyVector* out, KxUNameTable* names,
                             const char16_t* prefix) {
    if (!asset) return;
    LustreListing listing = {out, names, kLustreMaxProperties};
    LustreAddParameters(asset, &listing, prefix, 0);
}

void KxOaLustreMaterialAttribute::Initialise() {
    if (!KxUComponent::Init(&g_lustre_material_attribute_component, "KxOaLustreMaterialAttribute")) return;
    KxOaPassiveAttribute::Initialise();
    // The base is initialised first because its class type is passed here as the parent.
    KxOaRegisterClass(&s_type, "KxOaLustreMaterialAttribute", KxOaPassiveAttribute::GetClassType(), Create);
    // A stream of version 233 gets the converted property form, one of version 234 or later this
    // class itself.
    KxOaAddWriteConverter(s_type, KxOaAttributeToPropertyConverterByClass, kLustrePropertyFormVersion);
}

void KxOaLustreMaterialAttribute::Terminate() {
    if (!KxUComponent::Term(&g_lustre_material_attribute_component)) return;
    KxOaUnregisterClass(&s_type);
    KxOaPassiveAttribute::Terminate();
}

int32_t KxOaLustreMaterialAttribute::IsInitialised() {
    return g_lustre_material_attribute_component.initCount;
}

KxOaBase* KxOaLustreMaterialAttribute::Create() {
    return new KxOaLustreMaterialAttribute;
}

KxOaLustreMaterialAttribute::~KxOaLustreMaterialAttribute() {
    SetAsset(nullptr);
}

void KxOaLustreMaterialAttribute::SetAsset(KxOglJsonLustreAsset* asset) {
    if (asset == m_asset) return;
    // Counting the new asset before releasing the old one keeps it alive even if the old one held
    // its last reference.
    if (asset) asset->AddRef();
    if (m_asset) KxOglNode::Release(m_asset);
    m_asset = asset;
}

void KxOaLustreMaterialAttribute::Write(KxUWriteStream* stream) {
    KxOaAttribute::Write(stream);
    KxOglWriteAssetReference(stream, m_asset);
}

void KxOaLustreMaterialAttribute::Read(KxUReadStream* stream) {
    KxOaAttribute::Read(stream);
    SetAsset(KxOglReadAssetReference(stream));
}

void KxOaLustreMaterialAttribute::GetProperties(KxOaPropertyVector* out, KxUNameTable* names,
                                                int32_t selector) {
    if (!m_asset) return;
    KxOglLustreAsset* parsed = KxOglAssetJsonReader::Read(*m_asset);
    if (!parsed) return;
    parsed->AddRef();
    KxUData value;
    value.SetWString(parsed->GetDefinitionId() ? parsed->GetDefinitionId() : u"");
    LustreListing listing = {out, names, kLustreMaxProperties};
    LustreAppend(&listing, u"Type", "kxogllustre_asset_definition", value);
    // The test is on the bit of value 2: selector 12 has it clear and lists "Type" alone, 15 has
    // it set.
    if (selector & 2) {
        value.SetWString(parsed->GetLibraryId() ? parsed->GetLibraryId() : u"");
        // "Type" and "Library" draw on the same budget, which leaves 99,998 entries for
        // parameters.
        if (LustreAppend(&listing, u"Library", "kxogllustre_asset_library", value))
            LustreAddParameters(parsed, &listing, nullptr, 0);
    }
    KxOglNode::Release(parsed);
}

#include "scene/lustre_material_attribute.h"

#include "graphics/appearance/json_asset.h"
#include "runtime/component.h"
#include "scene/type_registry.h"

int32_t KxOaLustreMaterialAttribute::s_type = 0;

namespace {

KxUComponent g_lustre_material_attribute_component;

}  // namespace

void KxOaLustreMaterialAttribute::Initialise() {
    if (!KxUComponent::Init(&g_lustre_material_attribute_component, "KxOaLustreMaterialAttribute")) return;
    KxOaPassiveAttribute::Initialise();
    KxOaRegisterClass(&s_type, "KxOaLustreMaterialAttribute", KxOaPassiveAttribute::GetClassType(), Create);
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

// Light items: saved items that stand for the scene's lights and edit their light assets.
#include "kernel/light_items.h"

#include <utility>

#include "graphics/appearance/json_asset.h"
#include "graphics/appearance/json_asset_editor.h"
#include "graphics/appearance/light_helper.h"
#include "kernel/element_context.h"
#include "kernel/lights_element.h"
#include "math/transform.h"
#include "runtime/component.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "scene/light.h"
#include "scene/object_io.h"
#include "scene/type_registry.h"
#include "storage/guid.h"
#include "storage/object_stream.h"

namespace {

// Init and Term each pass this to KxUComponent and do their own work only when that call returns
// true; IsInitialised reports its count.
KxUComponent g_light_item_component;

// Term unregisters exactly these types, so the list must stay in step with the prototypes that
// Init registers.
constexpr int32_t kItemTypes[] = {KxOpLightItem::eTypeLight, KxOpLightItem::eTypePoint,
                                  KxOpLightItem::eTypeDistant, KxOpLightItem::eTypeSpot,
                                  KxOpLightItem::eTypeWeb};

// The area type and sphere radius of a light that has no area of its own.
constexpr int32_t kPlainAreaType = 3;
constexpr double kPlainSphereRadius = 0.005;

// Passes x as the start of a three-element array, so x, y and z must lie next to each other in
// KxLVec3f. ReadItemPoint relies on the same layout.
void WriteItemPoint(KxUWriteStream& stream, const KxLVec3f& v) {
    stream.WriteRealArray(&v.x, 3);
}

void ReadItemPoint(KxUReadStream& stream, KxLVec3f* v) {
    stream.ReadRealArray(&v->x, 3);
}

KxLVec3f PointPlus(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// Turns the two points an item stores into the direction a light stores. From (1, 0, 0) to (1, 0,
// -4) the difference is (0, 0, -4), which becomes (0, 0, -1).
KxLVec3f UnitFromTo(const KxLVec3f& from, const KxLVec3f& to) {
    return KxLVec3fUnitOf({to.x - from.x, to.y - from.y, to.z - from.z});
}

void CopyCommonLight(const KxOaCommonLight& from, KxOaCommonLight* to) {
    to->eyeFlag = from.eyeFlag;
    to->secondFlag = from.secondFlag;
    to->ambient = from.ambient;
    to->diffuse = from.diffuse;
    to->specular = from.specular;
}

void CopyLightPosition(const KxOaPositionLight& from, KxOaPositionLight* to) {
    to->position = from.position;
    to->attenuation = from.attenuation;
    to->furtherReal = from.furtherReal;
}

// Picks the class by dynamic_cast and copies only the fields particular to that class;
// KxOpCloneLight fills in the rest. A null light or one of another class fails every cast and
// yields null.
KxOaCommonLight* NewLightLike(const KxOaLight* light) {
    if (const auto* spot = dynamic_cast<const KxOaSpotLight*>(light)) {
        auto* copy = new KxOaSpotLight;
        CopyLightPosition(*spot, copy);
        copy->direction = spot->direction;
        copy->exponent = spot->exponent;
        copy->cutoff = spot->cutoff;
        return copy;
    }
    if (const auto* point = dynamic_cast<const KxOaPointLight*>(light)) {
        auto* copy = new KxOaPointLight;
        CopyLightPosition(*point, copy);
        return copy;
    }
    if (const auto* distant = dynamic_cast<const KxOaDistantLight*>(light)) {
        auto* copy = new KxOaDistantLight;
        copy->direction = distant->direction;
        return copy;
    }
    return nullptr;
}

// The null and empty tests come first, so the file system is asked only about a real path that
// ends in the ies extension.
bool IsProfileFile(const char16_t* path) {
    return path && *path && KxUSysFile::HasExtension(path, u"ies") && KxUSysFile::Exists(path);
}

}  // namespace

// Returns null when NewLightLike knows no matching class, which also covers a null light, so
// nothing below dereferences one.
KxOaLight* KxOpCloneLight(const KxOaLight* light) {
    KxOaCommonLight* copy = NewLightLike(light);
    if (!copy) return nullptr;
    CopyCommonLight(static_cast<const KxOaCommonLight&>(*light), copy);
    copy->on = light->on;
    // The asset is cloned rather than shared, so edits made through the copy's item leave the
    // original light's asset alone. The source pointer below is passed on as it is.
    if (KxOglJsonLustreAsset* asset = light->GetAsset()) copy->SetAsset(asset->Clone());
    copy->SetSource(light->GetSource());
    return copy;
}

// The base item, light and asset classes are brought up before the prototypes, whose construction
// depends on them. Term undoes the steps in the reverse order.
void KxOpLightItem::Init() {
    if (!KxUComponent::Init(&g_light_item_component, "KxOpLightItem")) return;
    KxOpSavedItem::Init();
    KxOaLight::Initialise();
    KxOglJsonLustreAsset::Init();
    RegisterPrototype(new KxOpLightItem, u"zaridizav");
    RegisterPrototype(new KxOpLightItemPoint, u"zaridizav");
    RegisterPrototype(new KxOpLightItemDistant, u"zaridizav");
    RegisterPrototype(new KxOpLightItemSpot, u"zaridizav");
    RegisterPrototype(new KxOpLightItemWeb, u"zaridizav");
}

void KxOpLightItem::Term() {
    if (!KxUComponent::Term(&g_light_item_component)) return;
    for (const int32_t type : kItemTypes) UnregisterPrototype(type);
    KxOglJsonLustreAsset::Term();
    KxOaLight::Terminate();
    KxOpSavedItem::Term();
}

int32_t KxOpLightItem::IsInitialised() {
    return g_light_item_component.initCount;
}

KxOpLightItem::KxOpLightItem() : KxOpSavedItem(eTypeLight) {}

KxOpLightItem::KxOpLightItem(int32_t typeId, KxOaLight* light) : KxOpSavedItem(uint32_t(typeId)) {
    ReplaceLight(light);
}

// Gives the new item its own clone of the light and, through ReplaceLight, its own editor. If the
// light's class cannot be cloned, the copy keeps its points but has no light.
KxOpLightItem::KxOpLightItem(const KxOpLightItem& other)
    : KxOpSavedItem(other), m_position(other.m_position), m_direction(other.m_direction) {
    if (other.m_light) {
        KxOaLight* clone = KxOpCloneLight(other.m_light);
        ReplaceLight(clone);
    }
}

KxOpLightItem::~KxOpLightItem() {
    ReplaceLight(nullptr);
    if (m_unused) KxOaBase::Release(m_unused);
}

// The new light is referenced before the old one is released, so passing the light already held
// cannot drop its last reference. The editor is rebuilt because it is bound to one light's asset.
void KxOpLightItem::ReplaceLight(KxOaLight* light) {
    if (light) light->AddRef();
    if (m_light) KxOaBase::Release(m_light);
    m_light = light;
    ReopenAsset();
}

// Leaves m_asset null when there is no light or the light has no asset. A non-null m_asset
// therefore implies a non-null m_light, which GetProfileFileName depends on.
void KxOpLightItem::ReopenAsset() {
    delete m_asset;
    m_asset = nullptr;
    if (m_light && m_light->GetAsset()) m_asset = new KxOglJsonAssetEditor(m_light->GetAsset());
}

void KxOpLightItem::Commit() {
    if (m_asset) m_asset->Commit();
}

void KxOpLightItem::ExchangeParts(KxOpSavedItem& other, int32_t parts) {
    KxOpSavedItem::ExchangeParts(other, parts);
    auto* item = dynamic_cast<KxOpLightItem*>(&other);
    // An item of another kind exchanges only what the base class handles, and exchanging with
    // itself needs no more work.
    if (!item || item == this) return;
    if (parts & ePartPosition) std::swap(m_position, item->m_position);
    if (parts & ePartDirection) std::swap(m_direction, item->m_direction);
    if (parts & (ePartPosition | ePartDirection)) {
        ApplyToLight();
        item->ApplyToLight();
    }
    if (parts & ePartLight) {
        // Light and editor must change hands together, since each editor works on its own light's
        // asset. The references move with the pointers, so no counts change.
        std::swap(m_light, item->m_light);
        std::swap(m_asset, item->m_asset);
        KxOglLightHelper::NotifyRenderData(this, m_light ? m_light->GetSource() : nullptr);
        KxOglLightHelper::NotifyRenderData(item, item->m_light ? item->m_light->GetSource() : nullptr);
    }
}

// Both members are transformed as points, because distant and spot items keep a point aimed at,
// not a vector. A move by (5, 0, 0) shifts both, so their difference, and with it the light's
// direction, stays the same. The temporary keeps input and output apart.
void KxOpLightItem::ApplyTransform(const KxLTransform3f& transform) {
    KxLVec3f moved;
    KxLTransform3f::TransformPoint(&moved, &m_position, &transform);
    m_position = moved;
    KxLTransform3f::TransformPoint(&moved, &m_direction, &transform);
    m_direction = moved;
    ApplyToLight();
}

// The order is base data, light, position, direction, and ReadBinary must follow it exactly.
void KxOpLightItem::WriteBinary(KxUWriteStream& stream) const {
    KxOpSavedItem::WriteBinary(stream);
    KxOaWriteObject(&stream, m_light);
    WriteItemPoint(stream, m_position);
    WriteItemPoint(stream, m_direction);
}

void KxOpLightItem::ReadBinary(KxUReadStream& stream, void* context) {
    KxOpSavedItem::ReadBinary(stream, context);
    // An error in the base data ends the read here, with the item's present light and points
    // untouched.
    if (stream.error) return;
    KxOaBase* object = KxOaReadObject(&stream);
    const bool isLight = object && KxOaTypeIsKindOf(object->GetType(), KxOaLight::GetClassType());
    // Only an object whose type is a kind of KxOaLight may be cast and adopted; for anything else
    // the item ends up with no light.
    ReplaceLight(isLight ? static_cast<KxOaLight*>(object) : nullptr);
    // Later references of the same stream may name another object again: it must outlive the read.
    if (m_unused) KxOaBase::Release(m_unused);
    m_unused = isLight ? nullptr : object;
    if (m_unused) m_unused->AddRef();
    ReadItemPoint(stream, &m_position);
    ReadItemPoint(stream, &m_direction);
    // The asset is repaired only after a clean read. ReplaceLight has already opened the editor
    // that the check works through.
    if (!stream.error) CheckAfterRead(stream);
}

// Repairs settings that a freshly read asset cannot use as they stand. A web light whose profile
// is neither at its path nor found by FindProfile becomes a plain light; a point or spot light
// only has its area settings checked.
void KxOpLightItem::CheckAfterRead(KxUReadStream& stream) {
    if (!m_asset) return;
    const int32_t kind = GetLightKind();
    if (kind == eLightWeb) {
        KxUString profile;
        GetProfileFileName(&profile);
        if (IsProfileFile(profile.GetData())) return;
        const KxOpElementReadContext* context = KxOpElementReadContext::Of(&stream);
        KxUString found;
        // The context may be absent, in which case the search runs with a null document. A profile
        // that is found is stored and committed by SetProfileFileName.
        if (KxOpLightsElement::FindProfile(context ? context->document : nullptr, profile.GetData(),
                                           &found)) {
            SetProfileFileName(found.GetData());
            return;
        }
        m_asset->SetInt("distribution", 0);
        m_asset->SetInt("lightobjecttype", 0);
        m_asset->SetInt("lightobjectareatype", kPlainAreaType);
        m_asset->SetDouble("sphere_radius", kPlainSphereRadius);
        m_asset->SetString("lightProfileFileName", "");
        Commit();
    } else if (kind == eLightPoint || kind == eLightSpot) {
        int32_t areaType = -1;
        // Only a stored area type of 0 is replaced, becoming 3 with a radius of 0.005. A missing
        // value or any other type is left as it is.
        if (!m_asset->GetInt("lightobjectareatype", &areaType) || areaType != 0) return;
        m_asset->SetInt("lightobjectareatype", kPlainAreaType);
        m_asset->SetDouble("sphere_radius", kPlainSphereRadius);
        Commit();
    }
}

bool KxOpLightItem::IsOn() const {
    return m_light && m_light->on;
}

// The state lives in both the light and its asset. The light's flag, which IsOn reads, is set even
// when there is no asset to edit.
void KxOpLightItem::SetOn(bool on) {
    if (!m_light) return;
    m_light->on = on ? 1 : 0;
    if (m_asset && m_asset->SetBool("on", on)) Commit();
}

// Writes three values: the base colour times the filter, channel by channel. A base of (1, 0.5, 0)
// with a filter of (0.5, 1, 1) gives (0.5, 0.5, 0). Without an editor the filter is zero, so the
// result is black.
void KxOpLightItem::GetLightColour(double* rgb) const {
    rgb[0] = rgb[1] = rgb[2] = 0;
    int32_t units = 0;
    if (m_asset) m_asset->GetInt("lightColorUnits", &units);
    double alpha = 0;
    // Units can equal 1 only if the editor supplied the value, so m_asset needs no test in this
    // branch.
    if (units == 1) {
        m_asset->GetColor("rgbLightColor", rgb, &alpha);
    } else {
        int32_t preset = 0;
        if (m_asset) m_asset->GetInt("lightTempPresets", &preset);
        // Presets 0 to 19 come from the helper's table of colours, and 20 means the temperature
        // stored in the asset. Any other number leaves the base colour black.
        if (preset >= 0 && preset < 20) {
            KxOglLightHelper::PresetColour(preset, rgb);
        } else if (preset == 20) {
            double kelvin = 0;
            if (m_asset) m_asset->GetDouble("lightTemperature", &kelvin);
            KxOglLightHelper::TemperatureColour(kelvin, rgb);
        }
    }
    double filter[3];
    GetFilterColour(filter);
    for (int32_t i = 0; i < 3; ++i) rgb[i] *= filter[i];
}

void KxOpLightItem::GetFilterColour(double* rgb) const {
    rgb[0] = rgb[1] = rgb[2] = 0;
    double alpha = 0;
    if (m_asset) m_asset->GetColor("filterColor", rgb, &alpha);
}

int32_t KxOpLightItem::GetIntensityUnits() const {
    int32_t units = 0;
    if (m_asset) m_asset->GetInt("intensityUnits", &units);
    return units;
}

// Prefers the path the asset resolves for the stored name and falls back to the name itself. The
// output is reset first, so an early return does not leave an earlier value in it.
void KxOpLightItem::GetProfileFileName(KxUString* out) const {
    out->Assign(nullptr);
    KxUString8 name;
    if (!m_asset || !m_asset->GetString("lightProfileFileName", &name) || name.GetLength() == 0) return;
    KxUString8 path;
    const KxOglJsonLustreAsset* asset = m_light->GetAsset();
    const bool placed = asset->GetTexturePath(name.GetData(), &path) && path.GetLength() > 0;
    KxUString::FromUtf8(placed ? path.GetData() : name.GetData(), -1, out);
}

// A null path is stored as an empty name. For a web light the distribution and object type are set
// along with the name, so that one Commit covers all three.
void KxOpLightItem::SetProfileFileName(const char16_t* path) {
    if (!m_asset) return;
    KxUString8 text;
    KxUString8::FromWideUtf8(path ? path : u"", &text, true);
    m_asset->SetUri("lightProfileFileName", text.GetData() ? text.GetData() : "");
    if (GetLightKind() == eLightWeb) {
        m_asset->SetInt("distribution", KxOpLightItem::eWebDistribution);
        m_asset->SetInt("lightobjecttype", 1);
    }
    Commit();
}

void KxOpLightItem::SetDistribution(int32_t distribution) {
    if (m_asset && m_asset->SetInt("distribution", distribution)) Commit();
}

void KxOpLightItem::SetObjectType(int32_t type) {
    if (m_asset && m_asset->SetInt("lightobjecttype", type)) Commit();
}

// The item and its asset receive the same new GUID; without an asset only the item is stamped.
void KxOpLightItem::StampVersionGuid() {
    KxUGuid guid;
    guid.Create();
    SetGuid(guid);
    if (!m_asset) return;
    KxUString text;
    guid.ToString(&text);
    KxUString8 utf8;
    KxUString8::FromWideUtf8(text.GetData(), &utf8, true);
    if (m_asset->SetString("VersionGUID", utf8.GetData() ? utf8.GetData() : "")) Commit();
}

// The direction is a fixed default, since a point light has none to read, and ApplyToLight passes
// on only the position.
KxOpLightItemPoint::KxOpLightItemPoint(KxOaLight* light) : KxOpLightItem(eTypePoint, light) {
    if (const auto* point = dynamic_cast<const KxOaPositionLight*>(light)) SetPosition(point->position);
    SetDirection({0, 0, -1});
}

void KxOpLightItemPoint::ApplyToLight() {
    if (auto* point = dynamic_cast<KxOaPositionLight*>(GetLight())) point->position = GetPosition();
}

// With the position at the origin, the light's direction vector can serve directly as the point
// aimed at.
KxOpLightItemDistant::KxOpLightItemDistant(KxOaLight* light) : KxOpLightItem(eTypeDistant, light) {
    SetPosition({0, 0, 0});
    if (const auto* distant = dynamic_cast<const KxOaDistantLight*>(light)) SetDirection(distant->direction);
    if (KxOglJsonAssetEditor* asset = GetAssetEditor()) {
        double stored[3];
        double alpha = 1;
        // Read only for its alpha, which is written back unchanged. The colour channels are
        // replaced by the result of GetLightColour, with units, preset and filter already applied.
        asset->GetColor("rgbLightColor", stored, &alpha);
        double rgb[3];
        GetLightColour(rgb);
        if (asset->SetColor("rgbLightColor", rgb, alpha)) Commit();
    }
}

// Only the line from position to aim point matters here, so moving both by the same offset leaves
// the light unchanged.
void KxOpLightItemDistant::ApplyToLight() {
    if (auto* distant = dynamic_cast<KxOaDistantLight*>(GetLight()))
        distant->direction = UnitFromTo(GetPosition(), GetDirection());
}

// The light holds a vector but the item needs a point, so the direction is added to the position.
// A spot at (1, 0, 0) facing (0, 0, -1) aims at (1, 0, -1).
KxOpLightItemSpot::KxOpLightItemSpot(int32_t typeId, KxOaLight* light) : KxOpLightItem(typeId, light) {
    if (const auto* spot = dynamic_cast<const KxOaSpotLight*>(light)) {
        SetPosition(spot->position);
        SetDirection(PointPlus(spot->position, spot->direction));
    }
}

// Reverses the constructor's conversion, except that the direction comes back at unit length
// whatever the distance to the aim point. A light of another class is left alone.
void KxOpLightItemSpot::ApplyToLight() {
    if (auto* spot = dynamic_cast<KxOaSpotLight*>(GetLight())) {
        spot->position = GetPosition();
        spot->direction = UnitFromTo(GetPosition(), GetDirection());
    }
}

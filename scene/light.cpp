/*
 * Implements the lights of a model: their registration as classes, their stream form, comparison,
 * transformation and hand-over to the graphics layer. Each class deals with its own fields and
 * calls its parent for the inherited ones, so a Read must take fields in the order the matching
 * Write put them, under the same version test. Apply is driven from the common light, which sets
 * the colours, settles the back end's source and then calls the concrete kind's ApplySource.
 * KxOaLight::Initialise has to run before lights are compared or streamed, since the type slots it
 * fills decide what an object counts as.
 */
#include "scene/light.h"

#include "graphics/appearance/json_asset.h"
#include "graphics/opengl/graphics.h"
#include "math/transform.h"
#include "runtime/component.h"
#include "scene/attribute_family.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"

int32_t KxOaLight::s_type = 0;
int32_t KxOaCommonLight::s_type = 0;
int32_t KxOaDistantLight::s_type = 0;
int32_t KxOaPositionLight::s_type = 0;
int32_t KxOaPointLight::s_type = 0;
int32_t KxOaSpotLight::s_type = 0;

namespace {

KxUComponent g_light_component;

// Writers test schemaVersion and readers dataVersion against these same two limits. Moving one
// would shift the fields that follow it in streams already stored.
constexpr int32_t kFlagWordVersion = 5;
constexpr int32_t kAssetVersion = 252;

// Parents stand before their children. The rows hold the addresses of the type slots, not their
// values, because the slots are still 0 when this table is built. A null factory makes the class
// abstract.
const KxOaClassEntry kLightClasses[] = {
    {&KxOaLight::s_type, "KxOaLight", &KxOaRunBase::s_type, nullptr},
    {&KxOaCommonLight::s_type, "KxOaCommonLight", &KxOaLight::s_type, nullptr},
    {&KxOaPositionLight::s_type, "KxOaPositionLight", &KxOaCommonLight::s_type, nullptr},
    {&KxOaDistantLight::s_type, "KxOaDistantLight", &KxOaCommonLight::s_type, KxOaDistantLight::Create},
    {&KxOaPointLight::s_type, "KxOaPointLight", &KxOaPositionLight::s_type, KxOaPointLight::Create},
    {&KxOaSpotLight::s_type, "KxOaSpotLight", &KxOaPositionLight::s_type, KxOaSpotLight::Create},
};

// Stopped in the order distant, point, spot, position, common, light.
int32_t* const kStopOrder[] = {&KxOaDistantLight::s_type,  &KxOaPointLight::s_type,  &KxOaSpotLight::s_type,
                               &KxOaPositionLight::s_type, &KxOaCommonLight::s_type, &KxOaLight::s_type};

// Exact comparison without a tolerance: 0.0 equals -0.0, and a NaN differs even from itself.
bool Same(const KxLVec3f& a, const KxLVec3f& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Passes the address of x as an array of three, so x, y and z must stay adjacent and in that
// order.
void WriteVec(KxUWriteStream* stream, const KxLVec3f& v) {
    stream->WriteRealArray(&v.x, 3);
}

void ReadVec(KxUReadStream* stream, KxLVec3f* v) {
    stream->ReadRealArray(&v->x, 3);
}

// The direction through the transform's linear part, renormalised.
void TransformDirection(KxLVec3f* direction, const KxLTransform3f* t) {
    // The vector mapping leaves the translation out. With a scale of 2, {0, 0, -1} becomes {0, 0,
    // -2}, and normalising brings it back to {0, 0, -1}.
    KxLTransform3f copy;
    KxLTransform3f::Copy(&copy, t);
    KxLVec3f mapped;
    KxLTransform3f::TransformVector(&mapped, direction, &copy);
    KxLVec3fNormalise(&mapped);
    *direction = mapped;
}

// Unlike a direction, a point takes the translation too and is not normalised.
void TransformPosition(KxLVec3f* position, const KxLTransform3f* t) {
    KxLTransform3f copy;
    KxLTransform3f::Copy(&copy, t);
    KxLVec3f mapped;
    KxLTransform3f::TransformPoint(&mapped, position, &copy);
    *position = mapped;
}

}  // namespace

void KxOaLight::Initialise() {
    if (!KxUComponent::Init(&g_light_component, "KxOaLight")) return;
    // The run base comes first, since the first row of the table names its type as parent.
    KxOaRunBase::Initialise();
    KxOaRegisterClasses(kLightClasses, int32_t(sizeof(kLightClasses) / sizeof(kLightClasses[0])));
}

// Mirrors Initialise: the light classes leave the registry before the run base they derive from is
// terminated.
void KxOaLight::Terminate() {
    if (!KxUComponent::Term(&g_light_component)) return;
    for (int32_t* slot : kStopOrder) KxOaUnregisterClass(slot);
    KxOaRunBase::Terminate();
}

// Gives the component's init count itself, so callers should test for non-zero and not for 1.
int32_t KxOaLight::IsInitialised() {
    return g_light_component.initCount;
}

KxOaLight::~KxOaLight() {
    SetSource(nullptr);
    SetAsset(nullptr);
}

void KxOaLight::SetAsset(KxOglJsonLustreAsset* asset) {
    if (asset == m_asset) return;
    // The new reference is taken before the old one is released, so an asset reachable only
    // through the old one cannot go in between.
    if (asset) asset->AddRef();
    if (m_asset) KxOglNode::Release(m_asset);
    m_asset = asset;
}

// Counting the new source first makes it harmless to pass the one already held: a count of 1 rises
// to 2, takes the decrement branch and ends at 1. Sources start at 0, so the first holder brings
// the count to 1 and the last one to let go deletes the object.
void KxOaLight::SetSource(KxOaLightSource* source) {
    if (source) ++source->refCount;
    if (m_source) {
        if (m_source->refCount < 2) {
            delete m_source;
        } else {
            --m_source->refCount;
        }
    }
    m_source = source;
}

void KxOaLight::Write(KxUWriteStream* stream) {
    stream->WriteBoolWord(on ? 1 : 0);
    if (stream->schemaVersion >= kAssetVersion) KxOglWriteAssetReference(stream, m_asset);
}

void KxOaLight::Read(KxUReadStream* stream) {
    // Only a stored 1 switches the light on; any other word reads as off. Write stores any
    // non-zero value as 1.
    on = stream->ReadBoolWord() == 1 ? 1 : 0;
    if (stream->dataVersion >= kAssetVersion) SetAsset(KxOglReadAssetReference(stream));
}

bool KxOaLight::Equals(const KxOaLight* other) const {
    if (!other || other->on != on) return false;
    // With an asset on one side only the lights differ, and with none on either side they match.
    // The content comparison below therefore gets two non-null assets.
    if (!m_asset || !other->m_asset) return !m_asset && !other->m_asset;
    return KxOglNode::IsEqual(m_asset, other->m_asset);
}

bool KxOaLight::IsSameLight(const KxOaLight* a, const KxOaLight* b) {
    // Equals alone accepts a more derived class on the other side: a point light inherits the
    // position light's test, which a spot light with the same shared fields would pass. Requiring
    // the same type here keeps the answer the same in both directions.
    if (!a || !b || a->GetType() != b->GetType()) return false;
    return a->Equals(b);
}

void KxOaCommonLight::Write(KxUWriteStream* stream) {
    KxOaLight::Write(stream);
    if (stream->schemaVersion >= kFlagWordVersion) {
        // Eye flag alone gives 1, second flag alone 2, both 3. The older form below has no room
        // for the second flag, which is lost there.
        stream->WriteKind12Word((eyeFlag ? 1u : 0u) | (secondFlag ? 2u : 0u));
    } else {
        stream->WriteBoolWord(eyeFlag ? 1 : 0);
    }
    WriteVec(stream, ambient);
    WriteVec(stream, diffuse);
    WriteVec(stream, specular);
}

void KxOaCommonLight::Read(KxUReadStream* stream) {
    KxOaLight::Read(stream);
    if (stream->dataVersion >= kFlagWordVersion) {
        const uint32_t word = stream->ReadKind12Word();
        eyeFlag = (word & 1u) ? 1 : 0;
        secondFlag = (word & 2u) ? 1 : 0;
    } else {
        eyeFlag = stream->ReadBoolWord() == 1 ? 1 : 0;
        // Reset explicitly, so that reading an older stream into a used light does not keep its
        // previous flag.
        secondFlag = 0;
    }
    ReadVec(stream, &ambient);
    ReadVec(stream, &diffuse);
    ReadVec(stream, &specular);
}

void KxOaCommonLight::Apply(KxOglGraphics* graphics) {
    // The colours must come first: the Add calls made by ApplySource carry no colours of their
    // own.
    graphics->SetLightColours(ambient, diffuse, specular);
    if (KxOglJsonLustreAsset* asset = GetAsset()) {
        auto* source = static_cast<KxOaLightSource*>(graphics->GetBackendLight(asset, GetSource()));
        // The light keeps the source and offers it again at the next Apply. It is replaced only
        // when the back end answers with a different one.
        if (source != GetSource()) SetSource(source);
    } else {
        // The call is made without an asset too, with two nulls, so the back end hears of each
        // light applied.
        graphics->GetBackendLight(nullptr, nullptr);
    }
    ApplySource(graphics);
}

bool KxOaCommonLight::Equals(const KxOaLight* other) const {
    // The kind test must precede the cast below. The parent's comparison has already turned away a
    // null other.
    if (!KxOaLight::Equals(other) || !KxOaTypeIsKindOf(other->GetType(), s_type)) return false;
    const auto* o = static_cast<const KxOaCommonLight*>(other);
    return eyeFlag == o->eyeFlag && secondFlag == o->secondFlag && Same(ambient, o->ambient) &&
           Same(diffuse, o->diffuse) && Same(specular, o->specular);
}

KxOaBase* KxOaDistantLight::Create() {
    return new KxOaDistantLight;
}

KxOaDistantLight::KxOaDistantLight(const KxLVec3f& d) : direction(d) {
    // {0, 3, 4} becomes {0, 0.6, 0.8}. Read and direct writes to the field do not normalise.
    KxLVec3fNormalise(&direction);
}

void KxOaDistantLight::Write(KxUWriteStream* stream) {
    KxOaCommonLight::Write(stream);
    WriteVec(stream, direction);
}

void KxOaDistantLight::Read(KxUReadStream* stream) {
    KxOaCommonLight::Read(stream);
    ReadVec(stream, &direction);
}

void KxOaDistantLight::Transform(const KxLTransform3f* t) {
    TransformDirection(&direction, t);
}

bool KxOaDistantLight::Equals(const KxOaLight* other) const {
    if (!KxOaCommonLight::Equals(other) || !KxOaTypeIsKindOf(other->GetType(), s_type)) return false;
    return Same(direction, static_cast<const KxOaDistantLight*>(other)->direction);
}

void KxOaDistantLight::ApplySource(KxOglGraphics* graphics) {
    graphics->AddDirectionalLight(direction, eyeFlag != 0);
}

// Shared by the position, point and spot lights, which differ in when the further real is present.
// The flag must agree between writing and reading, or the fields after it are read out of step.
void KxOaPositionLight::WritePositionPart(KxUWriteStream* stream, bool withFurtherReal) {
    KxOaCommonLight::Write(stream);
    WriteVec(stream, position);
    WriteVec(stream, attenuation);
    if (withFurtherReal) stream->WriteReal(furtherReal);
}

void KxOaPositionLight::ReadPositionPart(KxUReadStream* stream, bool withFurtherReal) {
    KxOaCommonLight::Read(stream);
    ReadVec(stream, &position);
    ReadVec(stream, &attenuation);
    furtherReal = withFurtherReal ? stream->ReadReal() : 0.0;
}

void KxOaPositionLight::Write(KxUWriteStream* stream) {
    WritePositionPart(stream, true);
}

void KxOaPositionLight::Read(KxUReadStream* stream) {
    ReadPositionPart(stream, true);
}

void KxOaPositionLight::Transform(const KxLTransform3f* t) {
    TransformPosition(&position, t);
}

bool KxOaPositionLight::Equals(const KxOaLight* other) const {
    if (!KxOaCommonLight::Equals(other) || !KxOaTypeIsKindOf(other->GetType(), s_type)) return false;
    const auto* o = static_cast<const KxOaPositionLight*>(other);
    return Same(position, o->position) && Same(attenuation, o->attenuation) && furtherReal == o->furtherReal;
}

KxOaBase* KxOaPointLight::Create() {
    return new KxOaPointLight;
}

void KxOaPointLight::Write(KxUWriteStream* stream) {
    WritePositionPart(stream, stream->schemaVersion >= kFlagWordVersion);
}

void KxOaPointLight::Read(KxUReadStream* stream) {
    ReadPositionPart(stream, stream->dataVersion >= kFlagWordVersion);
}

void KxOaPointLight::ApplySource(KxOglGraphics* graphics) {
    graphics->AddPointLight(position, attenuation, eyeFlag != 0);
}

KxOaBase* KxOaSpotLight::Create() {
    return new KxOaSpotLight;
}

void KxOaSpotLight::Write(KxUWriteStream* stream) {
    if (stream->schemaVersion >= kFlagWordVersion) {
        WritePositionPart(stream, true);
        WriteVec(stream, direction);
    } else {
        // The shared position part cannot be used here, because in this layout the direction lies
        // between position and attenuation.
        KxOaCommonLight::Write(stream);
        WriteVec(stream, position);
        WriteVec(stream, direction);
        WriteVec(stream, attenuation);
    }
    stream->WriteReal(exponent);
    stream->WriteReal(cutoff);
}

void KxOaSpotLight::Read(KxUReadStream* stream) {
    if (stream->dataVersion >= kFlagWordVersion) {
        ReadPositionPart(stream, true);
        ReadVec(stream, &direction);
    } else {
        KxOaCommonLight::Read(stream);
        ReadVec(stream, &position);
        ReadVec(stream, &direction);
        ReadVec(stream, &attenuation);
        // The older layout has no such value, so a reused light must not keep its own.
        furtherReal = 0;
    }
    exponent = stream->ReadReal();
    cutoff = stream->ReadReal();
}

void KxOaSpotLight::Transform(const KxLTransform3f* t) {
    TransformPosition(&position, t);
    TransformDirection(&direction, t);
}

bool KxOaSpotLight::Equals(const KxOaLight* other) const {
    if (!KxOaPositionLight::Equals(other) || !KxOaTypeIsKindOf(other->GetType(), s_type)) return false;
    const auto* o = static_cast<const KxOaSpotLight*>(other);
    return Same(direction, o->direction) && exponent == o->exponent && cutoff == o->cutoff;
}

void KxOaSpotLight::ApplySource(KxOglGraphics* graphics) {
    // Cutoff goes before exponent here, the reverse of the stream order. Both are doubles, so a
    // swap would compile unnoticed.
    graphics->AddSpotLight(position, attenuation, direction, cutoff, exponent, eyeFlag != 0);
}

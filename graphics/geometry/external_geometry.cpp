// External geometry: content from outside providers, a wire box of the stored bounds without one.
#include "graphics/geometry/external_geometry.h"

#include "graphics/geometry/render_device.h"
#include "graphics/geometry/sinks.h"
#include "graphics/opengl/context.h"
#include "runtime/component.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "storage/object_stream.h"
#include "storage/schema.h"
#include "storage/schema_record_table.h"

int32_t KxOglExternalGeometry::s_type = 0;

namespace {

// From this stream version the record is stored by its position in the record table.
constexpr int32_t kRecordVersion = 434;
// GL_AMBIENT_AND_DIFFUSE: the colour-material mode of geometry with colours.
constexpr int32_t kColourMaterialMode = 5634;

KxUComponent g_external_geometry_component;
KxUVoidPtrVector* g_factories = nullptr;

// Only x decides. The default box, with minimum 1 and maximum 0, is empty, while a flat box with
// equal x values is not and still gets its lines.
bool IsEmptyBox(const float box[6]) {
    return box[0] > box[3];
}

// The twelve edges: the loop at minimum x, the loop at maximum x, then the four edges along x.
void EmitBoxLines(const float box[6], KxOglSimplePrimitives* sink) {
    const float x[2] = {box[0], box[3]};
    const float y[2] = {box[1], box[4]};
    const float z[2] = {box[2], box[5]};
    // The loop's corners as (y, z) picks: (min, min), (min, max), (max, max), (max, min).
    static const int kLoop[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    KxOglVertex a = {{0, 0, 0}, {0, 0}, {0, 0, 1}, {1, 1, 1, 1}};
    // Both ends share everything but the position, which set overwrites for each edge.
    KxOglVertex b = a;
    auto set = [](KxOglVertex& v, float px, float py, float pz) {
        v.position[0] = px;
        v.position[1] = py;
        v.position[2] = pz;
    };
    sink->BeginPrimitives(eKxOglLines, nullptr, 0, 0);
    for (int side = 0; side < 2; ++side) {
        // For a box from (0, 0, 0) to (1, 2, 3), side 0 and i = 1 give the edge from (0, 0, 3) to
        // (0, 2, 3).
        for (int i = 0; i < 4; ++i) {
            const int* from = kLoop[i];
            // The modulo closes the loop: the fourth edge runs from corner 3 back to corner 0.
            const int* to = kLoop[(i + 1) % 4];
            set(a, x[side], y[from[0]], z[from[1]]);
            set(b, x[side], y[to[0]], z[to[1]]);
            sink->Line(a, b);
        }
    }
    for (int i = 0; i < 4; ++i) {
        set(a, x[0], y[kLoop[i][0]], z[kLoop[i][1]]);
        set(b, x[1], y[kLoop[i][0]], z[kLoop[i][1]]);
        sink->Line(a, b);
    }
    sink->EndPrimitives();
}

}  // namespace

KxOglExternalGeometryProvider::~KxOglExternalGeometryProvider() = default;

KxOglExternalGeometryFactory::~KxOglExternalGeometryFactory() = default;

void KxOglExternalGeometry::Init() {
    if (!KxUComponent::Init(&g_external_geometry_component, "KxOglExternalGeometry")) return;
    // The base comes first because its class type is passed as the parent in the registration
    // below.
    KxOglGeometry::Init();
    KxOglNode::RegisterType(&s_type, "KxOglExternalGeometry", KxOglGeometry::GetClassType(),
                            KxOglNode::WriteAdapter, KxOglCreateNode<KxOglExternalGeometry>,
                            KxOglNode::ReadAdapter);
    g_factories = new KxUVoidPtrVector;
}

void KxOglExternalGeometry::Term() {
    if (!KxUComponent::Term(&g_external_geometry_component)) return;
    delete g_factories;
    // With the list null, adding and removing factories do nothing and FindProvider answers null.
    g_factories = nullptr;
    KxOglNode::UnregisterType(&s_type);
    KxOglGeometry::Term();
}

void KxOglExternalGeometry::AddProviderFactory(KxOglExternalGeometryFactory* factory) {
    // Null and repeated factories are ignored, and so is a call made before Init has created the
    // list. A single removal is therefore enough to take a factory out.
    if (g_factories && factory && g_factories->IndexOf(factory) < 0) g_factories->PushBack(factory);
}

void KxOglExternalGeometry::RemoveProviderFactory(KxOglExternalGeometryFactory* factory) {
    if (!g_factories) return;
    const int32_t at = g_factories->IndexOf(factory);
    if (at >= 0) g_factories->EraseAt(at);
}

KxOglExternalGeometryProvider* KxOglExternalGeometry::FindProvider(const char* sourceName, const char* key) {
    if (!g_factories) return nullptr;
    for (int32_t i = 0; i < g_factories->GetLength(); ++i) {
        // The list holds untyped pointers. The cast back holds because AddProviderFactory, the one
        // place that fills it, takes this very type.
        auto* factory = static_cast<KxOglExternalGeometryFactory*>(g_factories->GetAt(i));
        // The first provider found ends the search, so when two factories serve the same source
        // and key, the one added earlier wins.
        if (KxOglExternalGeometryProvider* provider = factory->CreateProvider(sourceName, key))
            return provider;
    }
    return nullptr;
}

KxOglExternalGeometry::~KxOglExternalGeometry() {
    // The provider is told first, while the names, label and record are still there for it to read
    // through the geometry.
    if (m_provider) m_provider->Detach(this);
    SetRecord(nullptr);
    KxUStrFree(m_sourceName);
    KxUStrFree(m_key);
    KxUWcsFree(m_label);
}

bool KxOglExternalGeometry::IsEqualTo(const KxOglNode* other) const {
    // The cast is unchecked, so the caller must pass a node of this type. Only the two names and
    // the label are compared; the box, flags, counts, record and provider play no part.
    const auto* o = static_cast<const KxOglExternalGeometry*>(other);
    return KxUStrEqual(m_sourceName, o->m_sourceName) && KxUStrEqual(m_key, o->m_key) &&
           KxUWcsEqual(m_label, o->m_label);
}

void KxOglExternalGeometry::SetSourceName(const char* name) {
    // Changing the name or the key leaves the attached provider as it is. Only Read looks one up
    // again; other callers do so through FindProvider and SetProvider.
    KxUStrAssign(&m_sourceName, name);
}

void KxOglExternalGeometry::SetKey(const char* key) {
    KxUStrAssign(&m_key, key);
}

void KxOglExternalGeometry::SetLabel(const char16_t* label) {
    KxUWcsAssign(&m_label, label);
}

void KxOglExternalGeometry::SetProvider(KxOglExternalGeometryProvider* provider) {
    // Setting the same provider again must not send it a needless Detach and Attach.
    if (provider == m_provider) return;
    // During Detach, GetProvider still answers the old provider; during Attach it already answers
    // the new one.
    if (m_provider) m_provider->Detach(this);
    m_provider = provider;
    if (m_provider) m_provider->Attach(this);
}

void KxOglExternalGeometry::SetRecord(uint8_t* record) {
    // Without this test, setting the current record again would free it and then keep the dangling
    // pointer.
    if (record == m_record) return;
    if (m_record) KxUSchema::SchemaOf(m_record)->FreeRecord(m_record);
    m_record = record;
}

// The order and the version test must match Read field for field, as nothing in the stream marks
// where a field starts.
void KxOglExternalGeometry::Write(KxUWriteStream* stream) {
    stream->WriteString(m_sourceName);
    stream->WriteString(m_key);
    stream->WritePath(m_label, GetLabelWriteFlag());
    // A stream of version 433 carries no record, so the geometry reads back from it with a null
    // one.
    if (stream->schemaVersion >= kRecordVersion) KxUSchemaRecordTable::WriteRecordRef(*stream, m_record);
    stream->WriteKind12Word(attributeFlags);
    for (int32_t i = 0; i < 6; ++i) stream->WriteFloat(box[i]);
    stream->WriteUInt32(primitiveCount);
    stream->WriteKind11Word(primitiveKinds);
}

void KxOglExternalGeometry::Read(KxUReadStream* stream) {
    KxUString8 text;
    stream->ReadString(text);
    // The buffer is used again for the key, so the source name has to be stored before the next
    // read.
    SetSourceName(text.GetData());
    stream->ReadString(text);
    SetKey(text.GetData());
    KxUString label;
    stream->ReadPath(label);
    SetLabel(label.GetData());
    // An older stream sets null, which also frees a record left from before.
    SetRecord(stream->schemaVersion >= kRecordVersion ? KxUSchemaRecordTable::ReadRecordRef(*stream)
                                                      : nullptr);
    attributeFlags = stream->ReadKind12Word();
    for (int32_t i = 0; i < 6; ++i) box[i] = stream->ReadFloat();
    primitiveCount = stream->ReadUInt32();
    primitiveKinds = stream->ReadKind11Word();
    // This comes last because the lookup needs both names, and Attach then sees a fully read
    // geometry. When no factory answers, null detaches any earlier provider.
    SetProvider(FindProvider(m_sourceName, m_key));
}

void KxOglExternalGeometry::ReleaseCaches() {
    if (m_provider) m_provider->ReleaseCaches(this);
}

void KxOglExternalGeometry::EmitPrimitives(KxOglSimplePrimitives* sink) {
    // A provider that answers false is treated like a missing one, and the box is emitted instead.
    if (m_provider && m_provider->EmitPrimitives(this, sink)) return;
    if (!IsEmptyBox(box)) EmitBoxLines(box, sink);
}

void KxOglExternalGeometry::GetBoundingBox(float out[6]) {
    for (int32_t i = 0; i < 6; ++i) out[i] = box[i];
}

void KxOglExternalGeometry::Render(KxOglContext* context) {
    const uint32_t kinds = GetPrimitiveBits();
    // Kinds of 0 never match the mask, so such a geometry draws nothing, even with a provider.
    if (!(uint32_t(context->primitiveMask) & kinds)) return;
    // When both bits are set, the ordinary point size wins over the snap point size.
    if (kinds & eKxOglPoints) {
        context->SetPointSize(context->pointSize);
    } else if (kinds & eKxOglSnapPoints) {
        context->SetPointSize(context->snapPointSize);
    }
    if (m_provider) {
        // The provider draws with the state it finds, so the features of the stored flags are
        // applied before it is called. Without the colours flag the colour-material mode is 0.
        context->ApplyAppearanceFeatures(int32_t(attributeFlags),
                                         (attributeFlags & eKxOglColours) ? kColourMaterialMode : 0);
        if (m_provider->Render(this, context->graphics)) return;
    }
    KxOglGeometry::Render(context);
}

void KxOglExternalGeometry::RenderOnDevice(KxOglOGSDevice* device) {
    const uint32_t kinds = GetPrimitiveBits();
    // The device's pass mask plays the part that the primitive mask plays in Render.
    if (!(device->passMask & kinds)) return;
    // Point size and state are prepared here only for a provider; without one the base class takes
    // over at once.
    if (m_provider) {
        if (kinds & eKxOglPoints) {
            device->SetPointSize(device->pointSize);
        } else if (kinds & eKxOglSnapPoints) {
            device->SetPointSize(device->snapPointSize);
        }
        device->PrepareState();
        device->GetEffectiveAttributes(GetAttributeFlags());
        if (m_provider->Render(this, device->graphics)) return;
    }
    KxOglGeometry::RenderOnDevice(device);
}

void KxOglExternalGeometry::PickFrustum(KxOglPickFrustumContext* context) {
    // Only the low byte decides: 0x101 ends the pick here, while 0x100 counts as zero and goes on
    // to the base class.
    if (m_provider && (m_provider->PickFrustum(this, context) & 0xFF) != 0) return;
    KxOglGeometry::PickFrustum(context);
}

KxOglGeometry* KxOglExternalGeometry::Upgrade(KxOglUpgradeContext* context) {
    // Null, the answer without a provider, means that there is no replacement geometry.
    return m_provider ? m_provider->Upgrade(this, context) : nullptr;
}

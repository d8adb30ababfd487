// The archive form of core shapes: the body by scene version, both stored flag words, the owner
// link in its three forms, internal transforms, the geometry reference by version, and the
// read-only shape parts of the oldest archives.
#include "scene/core_shape_stream.h"

#include <algorithm>
#include <vector>

#include "geometry/geometry_impl.h"
#include "geometry/geometry_piece.h"
#include "geometry/tri_mesh.h"
#include "geometry/vertex_array_generator.h"
#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "graphics/geometry/array.h"
#include "graphics/geometry/attribute_sets.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry.h"
#include "graphics/geometry/line_strip_set.h"
#include "graphics/geometry/point_set.h"
#include "graphics/geometry/strip_streams.h"
#include "graphics/geometry/tri_strip_set.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "scene/internal_transform.h"
#include "scene/object_io.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "scene/path_index_table.h"
#include "scene/run_transform.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"

namespace {

// The owner link is a path object below this version, an index or number from it on.
constexpr int32_t kCoreShapeStreamIndexedLinkVersion = 28;
// From here the link is a number of the path index table.
constexpr int32_t kCoreShapeStreamNumberedLinkVersion = 32;
// Below this version geometry travels under the legacy stream ids of its types.
constexpr int32_t kCoreShapeStreamTypedGeometryVersion = 23;
// Below this version origin placement is not stored: its translation is written instead.
constexpr int32_t kCoreShapeStreamOriginPlacementVersion = 27;
// Versions whose strip sets cannot be indexed and that know only triangle strips.
constexpr int32_t kCoreShapeStreamMeshConversionVersion = 20;
constexpr int32_t kCoreShapeStreamLinesAndPointsVersion = 9;
// The index or number of "no owner".
constexpr uint32_t kCoreShapeStreamNoLink = 0xFFFFFFFFu;

constexpr uint32_t kCoreShapeStreamStoredMask = 0x6ffd3fffu;
constexpr uint32_t kCoreShapeStreamStoredLevel2 = 0x20000000u;
// Bits 16-27 of the old layout: local eye, level 2 and the wide override index.
constexpr uint32_t kCoreShapeStreamOldIndexField = 0x0FFF0000u;
constexpr int32_t kCoreShapeStreamOldIndexShift = 24;

// Shapes that a failed read made or that a reader dropped: each is deleted when its stream ends,
// unless something claimed it (a parent, pinned or shared) or deleted it first. Deleting one at
// once could free objects still being read around it, which it holds.
std::vector<KxOaCoreShape*> g_core_shape_stream_pending;

void CoreShapeStreamDefer(KxOaCoreShape* shape) {
    auto& pending = g_core_shape_stream_pending;
    if (std::find(pending.begin(), pending.end(), shape) == pending.end()) pending.push_back(shape);
}

bool CoreShapeStreamTakePending(const KxOaCoreShape* shape) {
    auto& pending = g_core_shape_stream_pending;
    const auto at = std::find(pending.begin(), pending.end(), shape);
    if (at == pending.end()) return false;
    *at = pending.back();
    pending.pop_back();
    return true;
}

void CoreShapeStreamDisposeShape(void* object) {
    CoreShapeStreamDefer(static_cast<KxOaCoreShape*>(object));
}

const KxOaStreamTypeDisposer kCoreShapeStreamShapeDisposer = {CoreShapeStreamDisposeShape};

// Only a pending shape is looked at: any other may have been deleted by its holder already.
void CoreShapeStreamFinishShape(KxUReadStream*, int32_t, void* object, KxUStreamClass*) {
    auto* shape = static_cast<KxOaCoreShape*>(object);
    if (CoreShapeStreamTakePending(shape) && shape->IsDisposable()) delete shape;
}

// The read stream holds a count on every legacy shape part it makes and gives it back when it
// ends: parts are read and dropped while the stream goes on, and a back reference may still name
// them, so none may be freed before.
template <KxUStreamCreateFunction create>
void* CoreShapeStreamCreatePart(KxUReadStream* stream, int32_t streamType, int32_t dataClass,
                                int32_t* created) {
    void* object = create(stream, streamType, dataClass, created);
    if (object) static_cast<KxOglNode*>(object)->AddRef();
    return object;
}

void CoreShapeStreamFinishPart(KxUReadStream*, int32_t, void* object, KxUStreamClass*) {
    KxOglNode::Release(static_cast<KxOglNode*>(object));
}

template <typename Node>
Node* CoreShapeStreamNodeOf(void* object) {
    return static_cast<Node*>(static_cast<KxOglNode*>(object));
}

// The next reference, for a reader that decides by stream type. What a failed definition made
// is dropped; a definition the working schema lacks is error 24. number: the number the
// reference would define.
void* CoreShapeStreamReadReference(KxUReadStream* stream, int32_t* streamType, int32_t* number) {
    *streamType = -1;
    *number = stream->NextObjectNumber();
    bool unknown = false;
    void* failed = nullptr;
    void* object = stream->ReadObjectRefReporting(streamType, nullptr, &unknown, &failed);
    if (failed) KxOaDropUnclaimed(stream, *number, failed, *streamType);
    if (unknown) stream->SetError(24);
    return object;
}

// Null, or an object of the stream type wanted (or the second one): anything else is error 24
// and is dropped when the reference defined it.
void* CoreShapeStreamReadPart(KxUReadStream* stream, int32_t wanted, int32_t alternative = -1) {
    int32_t streamType = -1;
    int32_t number = 0;
    void* object = CoreShapeStreamReadReference(stream, &streamType, &number);
    if (!object || streamType == wanted || streamType == alternative) return object;
    stream->SetError(24);
    KxOaDropUnclaimed(stream, number, object, streamType);
    return nullptr;
}

bool CoreShapeStreamIsPart(int32_t streamType);

// A reference read and dropped: null or a legacy part, which the stream frees when it ends.
// Anything else is bad data (16), and is dropped at once when the reference defined it.
void CoreShapeStreamSkipReference(KxUReadStream* stream) {
    int32_t streamType = -1;
    int32_t number = 0;
    void* object = CoreShapeStreamReadReference(stream, &streamType, &number);
    if (!object || CoreShapeStreamIsPart(streamType)) return;
    stream->SetError(16);
    KxOaDropUnclaimed(stream, number, object, streamType);
}

// A graphics node whose type (by its stream type) derives from ancestor, or one of the legacy
// stream type given; otherwise error 24 and null.
KxOglNode* CoreShapeStreamReadNodeOf(KxUReadStream* stream, int32_t ancestor, int32_t legacyStreamType) {
    int32_t streamType = -1;
    int32_t number = 0;
    void* object = CoreShapeStreamReadReference(stream, &streamType, &number);
    if (!object) return nullptr;
    if (streamType == legacyStreamType ||
        KxOglNode::IsTypeDerivedFrom(KxOglNode::GetTypeForStreamId(streamType), ancestor))
        return static_cast<KxOglNode*>(object);
    stream->SetError(24);
    KxOaDropUnclaimed(stream, number, object, streamType);
    return nullptr;
}

// The stream types of the component, in registration order.
enum CoreShapeStreamSlot : int32_t {
    kCoreShapeStreamMaterial,
    kCoreShapeStreamAppearance,
    kCoreShapeStreamTriStripSet,
    kCoreShapeStreamCoordSet,
    kCoreShapeStreamNormalSet,
    kCoreShapeStreamColorSet3,
    kCoreShapeStreamColorSet4,
    kCoreShapeStreamTexCoordSet,
    kCoreShapeStreamShape,
    kCoreShapeStreamRunPath,
    kCoreShapeStreamSlots
};

int32_t g_core_shape_stream_ids[kCoreShapeStreamSlots] = {};

int32_t CoreShapeStreamId(CoreShapeStreamSlot slot) {
    return g_core_shape_stream_ids[slot];
}

bool CoreShapeStreamIsPart(int32_t streamType) {
    for (int32_t slot = kCoreShapeStreamMaterial; slot <= kCoreShapeStreamTexCoordSet; ++slot)
        if (streamType == g_core_shape_stream_ids[slot]) return true;
    return false;
}

bool CoreShapeStreamReadMaterial(KxUReadStream* stream, int32_t, void* object) {
    auto* material = CoreShapeStreamNodeOf<KxOglMaterial>(object);
    stream->ReadFloat();
    KxOglReadVector(stream, material->ambient, 3);
    KxOglReadVector(stream, material->diffuse, 3);
    KxOglReadVector(stream, material->specular, 3);
    KxOglReadVector(stream, material->emissive, 3);
    for (int32_t i = 0; i < 3; ++i) stream->ReadInt16();
    material->SetShininess(stream->ReadFloat());
    material->transparency = stream->ReadFloat();
    return true;
}

// A cleared bit of the 64-bit mask marks a field present; only the material and three fields
// read and dropped were ever written.
bool CoreShapeStreamReadAppearance(KxUReadStream* stream, int32_t, void* object) {
    constexpr uint64_t kMaterial = uint64_t(1) << 24;
    constexpr uint64_t kSecondMaterial = uint64_t(1) << 25;
    constexpr uint64_t kBoolField = uint64_t(1) << 9;
    constexpr uint64_t kWordField = uint64_t(1) << 10;
    constexpr uint64_t kKnown = kMaterial | kSecondMaterial | kBoolField | kWordField;
    auto* appearance = CoreShapeStreamNodeOf<KxOglAppearance>(object);
    const uint64_t low = stream->ReadKind12Word();
    const uint64_t absent = low | uint64_t(stream->ReadKind12Word()) << 32;
    if (stream->error || (~absent & ~kKnown) != 0) return false;
    const int32_t materialType = CoreShapeStreamId(kCoreShapeStreamMaterial);
    if (!(absent & kMaterial)) {
        auto* material = static_cast<KxOglNode*>(CoreShapeStreamReadPart(stream, materialType));
        if (!material) return false;
        appearance->SetMaterial(static_cast<KxOglMaterial*>(material));
    }
    if (!(absent & kSecondMaterial)) CoreShapeStreamReadPart(stream, materialType);
    if (!(absent & kBoolField)) stream->ReadBoolWord();
    if (!(absent & kWordField)) stream->ReadKind11Word();
    return true;
}

// The plain array form (a count, then the values) under the element kind's limit (else 16), the
// array growing as values arrive, so that a count the data does not back takes no memory for it.
void CoreShapeStreamReadArray(KxUReadStream* stream, KxOglArray* array, KxOglElement kind) {
    constexpr int32_t kStep = 100000;
    const KxOglElementInfo& info = KxOglGetElementInfo(kind);
    const int32_t count = stream->ReadCount();
    if (stream->error) return;
    if (count > info.maxCount) {
        stream->SetError(16);
        return;
    }
    array->FreeData();
    for (int32_t done = 0; done < count && !stream->error;) {
        const int32_t step = std::min(kStep, count - done);
        if (!array->Resize(kind, done + step)) {
            stream->SetError(16);
            return;
        }
        const int32_t at = done * info.components;
        if (kind == KxOglElement::kInt32)
            stream->ReadInt32Array(array->Ints() + at, step * info.components);
        else
            stream->ReadFloatArray(array->Floats() + at, step * info.components);
        done += step;
    }
}

// The attribute sets of the oldest shapes: a count, then the floats.
template <typename Set, KxOglArray Set::*values, KxOglElement kind>
bool CoreShapeStreamReadSet(KxUReadStream* stream, int32_t, void* object) {
    CoreShapeStreamReadArray(stream, &(CoreShapeStreamNodeOf<Set>(object)->*values), kind);
    return true;
}

// The object is a geometry reference holding a new strip set; the sets must come under their own
// legacy stream types, and the set must hold together as read.
bool CoreShapeStreamReadTriStripSet(KxUReadStream* stream, int32_t, void* object) {
    auto* set = static_cast<KxOglTriStripSet*>(CoreShapeStreamNodeOf<KxOglGeomRef>(object)->PeekGeometry());
    stream->ReadKind11Word();
    stream->ReadInt32();
    for (int32_t i = 0; i < 3; ++i) stream->ReadKind11Word();
    auto* coords =
        static_cast<KxOglNode*>(CoreShapeStreamReadPart(stream, CoreShapeStreamId(kCoreShapeStreamCoordSet)));
    set->SetCoordSet(static_cast<KxOglCoordSet*>(coords));
    auto* normals = static_cast<KxOglNode*>(
        CoreShapeStreamReadPart(stream, CoreShapeStreamId(kCoreShapeStreamNormalSet)));
    set->SetNormalSet(static_cast<KxOglNormalSet*>(normals));
    auto* colours = static_cast<KxOglNode*>(CoreShapeStreamReadPart(
        stream, CoreShapeStreamId(kCoreShapeStreamColorSet3), CoreShapeStreamId(kCoreShapeStreamColorSet4)));
    set->SetColorSet(static_cast<KxOglColorSet*>(colours));
    auto* texCoords = static_cast<KxOglNode*>(
        CoreShapeStreamReadPart(stream, CoreShapeStreamId(kCoreShapeStreamTexCoordSet)));
    set->SetTexCoordSet(static_cast<KxOglTexCoordSet*>(texCoords));
    for (int32_t i = 0; i < 4; ++i) CoreShapeStreamSkipReference(stream);
    stream->ReadKind11Word();
    KxOglArray lengths;
    CoreShapeStreamReadArray(stream, &lengths, KxOglElement::kInt32);
    if (stream->error) return true;
    if (!KxOglArray::CopyInt32ToUInt16(lengths, &set->stripLengths) ||
        !set->Validate(&set->stripLengths, nullptr))
        stream->SetError(16);
    return true;
}

// The body of a "KxOaRunPath" object is the node path of the link from the partition written.
bool CoreShapeStreamWriteRunPath(KxUWriteStream* stream, int32_t, void* object) {
    const KxOaStreamContext* context = KxOaStreamContext::Get(*stream);
    const auto* stop =
        context && context->partition
            ? static_cast<const KxOaNode*>(static_cast<const KxOaPartition*>(context->partition))
            : nullptr;
    KxOaPath path;
    KxOaLinkGetNodePath(static_cast<KxOaInstanceLink*>(object), &path, stop);
    return KxOaWriteNodeList(path.GetNodes(), stream);
}

struct CoreShapeStreamType {
    const char* name;
    KxUStreamWriteFunction write;
    KxUStreamCreateFunction create;
    KxUStreamReadFunction read;
    const KxOaStreamTypeDisposer* disposer;
};

const CoreShapeStreamType kCoreShapeStreamTypes[kCoreShapeStreamSlots] = {
    {"KxOa_csMaterial", nullptr, CoreShapeStreamCreatePart<KxOglCreateNode<KxOglMaterial>>,
     CoreShapeStreamReadMaterial, nullptr},
    {"KxOa_csAppearance", nullptr, CoreShapeStreamCreatePart<KxOglCreateNode<KxOglAppearance>>,
     CoreShapeStreamReadAppearance, nullptr},
    {"KxOa_csTriStripSet", nullptr, CoreShapeStreamCreatePart<KxOglCreateLegacyGeomRef<KxOglTriStripSet>>,
     CoreShapeStreamReadTriStripSet, nullptr},
    {"KxOa_csCoordSet3f", nullptr, CoreShapeStreamCreatePart<KxOglCreateNode<KxOglCoordSet3f>>,
     CoreShapeStreamReadSet<KxOglCoordSet3f, &KxOglCoordSet3f::points, KxOglElement::kFloat3>, nullptr},
    {"KxOa_csNormalSet3f", nullptr, CoreShapeStreamCreatePart<KxOglCreateNode<KxOglNormalSet3f>>,
     CoreShapeStreamReadSet<KxOglNormalSet3f, &KxOglNormalSet3f::normals, KxOglElement::kFloat3>, nullptr},
    {"KxOa_csColorSet3f", nullptr, CoreShapeStreamCreatePart<KxOglCreateNode<KxOglColorSet3f>>,
     CoreShapeStreamReadSet<KxOglColorSet3f, &KxOglColorSet3f::colours, KxOglElement::kFloat3>, nullptr},
    {"KxOa_csColorSet4f", nullptr, CoreShapeStreamCreatePart<KxOglCreateNode<KxOglColorSet4f>>,
     CoreShapeStreamReadSet<KxOglColorSet4f, &KxOglColorSet4f::colours, KxOglElement::kFloat4>, nullptr},
    {"KxOa_csTexCoordSet2f", nullptr, CoreShapeStreamCreatePart<KxOglCreateNode<KxOglTexCoordSet2f>>,
     CoreShapeStreamReadSet<KxOglTexCoordSet2f, &KxOglTexCoordSet2f::coords, KxOglElement::kFloat2>, nullptr},
    {"KxOaCoreShape", KxOaCoreShape::Write, KxOaCoreShape::Create, KxOaCoreShape::Read,
     &kCoreShapeStreamShapeDisposer},
    {"KxOaRunPath", CoreShapeStreamWriteRunPath, KxOaPathStreamCreate, KxOaPathStreamRead, nullptr},
};

// The index of link in the context's link table, through the writers' look-up, which is rebuilt
// when it misses (the table may have been refilled since).
bool CoreShapeStreamFindLinkIndex(KxOaStreamContext* context, KxOaInstanceLink* link, uint32_t* index) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(link);
    const auto matches = [&](void* value) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(value);
        return at < uintptr_t(context->linkTable.GetLength()) && context->linkTable[int32_t(at)] == link;
    };
    void* value = nullptr;
    if (!context->linkIndex.FindInt(key, &value) || !matches(value)) {
        context->linkIndex.Clear();
        for (int32_t i = 0; i < context->linkTable.GetLength(); ++i) {
            void* entry = context->linkTable[i];
            void* known = nullptr;
            if (entry && !context->linkIndex.FindInt(reinterpret_cast<uintptr_t>(entry), &known))
                context->linkIndex.AddInt(reinterpret_cast<uintptr_t>(entry),
                                          reinterpret_cast<void*>(uintptr_t(i)));
        }
        if (!context->linkIndex.FindInt(key, &value)) return false;
    }
    *index = uint32_t(reinterpret_cast<uintptr_t>(value));
    return true;
}

// Written once, under a stream type of its own, and forgotten by the stream at once, so that a
// later object at the same address is never taken for it.
void CoreShapeStreamWriteTemporaryStrips(KxUWriteStream* stream, KxOglGeomRef* reference) {
    KxOglNode::WriteTypedLegacy(stream, reference, KxOglTriStripSet::GetClassType());
    stream->ForgetObject(reference);
    KxOglNode::Release(reference);
}

// Geometry that emits triangles, and is no text, is written below version 20 as the strips of
// its triangles; other geometry as an empty strip set.
bool CoreShapeStreamConvertsThroughMesh(KxOglGeometry* geometry) {
    return geometry && (geometry->GetPrimitiveBits() & 0x11u) == 0x1u;
}

KxOaPartition* CoreShapeStreamPartition(const KxUStreamSettings& stream) {
    const KxOaStreamContext* context = KxOaStreamContext::Get(stream);
    return context && context->partition ? static_cast<KxOaPartition*>(context->partition) : nullptr;
}

}  // namespace

uint32_t KxOaCoreShapeStoredTraversableFlags(uint32_t flags, int32_t version) {
    uint32_t word = flags & 0xFF00u;
    if (flags & KxOcBaseTraversable::eDrawFirst) word |= 0x1u;
    if (flags & KxOcBaseTraversable::eHidden) word |= 0x2u;
    if (version >= 10) word |= ((flags >> 16) & 0xFu) << 2;
    if (version >= 78 && (flags & KxOcBaseTraversable::eIgnoreClip)) word |= 0x40u;
    if (version >= 96 && (flags & 0x100000u)) word |= 0x80u;
    return word;
}

uint32_t KxOaCoreShapeLoadedTraversableFlags(uint32_t word, int32_t version) {
    uint32_t flags = 0;
    if (version < 10) {
        flags |= 0x10000u;
    } else {
        flags |= ((word >> 2) & 0xFu) << 16;
        if (version >= 96 && (word & 0x80u)) flags |= 0x100000u;
    }
    if (word & 0x2u) flags |= KxOcBaseTraversable::eHidden;
    if (word & 0x1u) flags |= KxOcBaseTraversable::eDrawFirst;
    if (version >= 78 && (word & 0x40u)) flags |= KxOcBaseTraversable::eIgnoreClip;
    return flags;
}

uint32_t KxOaCoreShapeStoredFlags(uint32_t shapeFlags, int32_t version) {
    uint32_t word = shapeFlags & kCoreShapeStreamStoredMask;
    if (shapeFlags & KxOaCoreShape::kLevel2) word |= kCoreShapeStreamStoredLevel2;
    if (version < 243 && (word & KxOaCoreShape::kLevel1)) {
        word &= ~uint32_t(KxOaCoreShape::kLevel1);
        word |= kCoreShapeStreamStoredLevel2;
    }
    if (version < 88) {
        const uint32_t index =
            (shapeFlags & KxOaCoreShape::kOverrideIndexMask) >> KxOaCoreShape::kOverrideIndexShift;
        word &= ~kCoreShapeStreamOldIndexField;
        if (index < 16) word |= index << kCoreShapeStreamOldIndexShift;
    }
    if (version < 69) word &= ~kCoreShapeStreamStoredLevel2;
    if (version < 65) word |= KxOaCoreShape::kClosed;
    if (version < kCoreShapeStreamOriginPlacementVersion) word &= ~uint32_t(KxOaCoreShape::kOriginPlacement);
    return word;
}

uint32_t KxOaCoreShapeLoadedFlags(uint32_t word, int32_t version, int32_t formatVersion) {
    uint32_t flags = 0;
    if (version >= 88) {
        flags = word & kCoreShapeStreamStoredMask;
        if (version < 243) flags &= ~uint32_t(KxOaCoreShape::kLevel1);
    } else {
        const uint32_t index = (word >> kCoreShapeStreamOldIndexShift) & 0xFu;
        if (version >= 69) {
            flags = word & 0x60003f6fu;
        } else {
            flags = word & 0x40043fffu;
            if (formatVersion < kCoreShapeStreamOriginPlacementVersion)
                flags &= ~uint32_t(KxOaCoreShape::kOriginPlacement);
        }
        if (version < 65) flags &= ~uint32_t(KxOaCoreShape::kClosed);
        flags = (flags & ~uint32_t(KxOaCoreShape::kOverrideIndexMask)) |
                index << KxOaCoreShape::kOverrideIndexShift;
    }
    // A shape saved while moved comes back committed at level 2.
    if (flags & kCoreShapeStreamStoredLevel2)
        flags = (flags & ~kCoreShapeStreamStoredLevel2) | KxOaCoreShape::kLevel2;
    return flags;
}

int32_t KxOaCoreShapeGetStreamType() {
    return CoreShapeStreamId(kCoreShapeStreamShape);
}

int32_t KxOaCoreShapeGetRunPathStreamType() {
    return CoreShapeStreamId(kCoreShapeStreamRunPath);
}

void KxOaCoreShape::RegisterStreamTypes() {
    for (int32_t i = 0; i < kCoreShapeStreamSlots; ++i) {
        const CoreShapeStreamType& type = kCoreShapeStreamTypes[i];
        g_core_shape_stream_ids[i] =
            KxOaRegisterStreamTypeWithData(type.name, type.write, type.create, type.read,
                                           const_cast<KxOaStreamTypeDisposer*>(type.disposer), 0);
    }
    KxUStreamSchema* format = KxOaGetStreamFormat();
    for (int32_t slot = kCoreShapeStreamMaterial; slot <= kCoreShapeStreamTexCoordSet; ++slot)
        if (g_core_shape_stream_ids[slot] > 0)
            format->GetClass(g_core_shape_stream_ids[slot])->finish = CoreShapeStreamFinishPart;
    const int32_t runPath = CoreShapeStreamId(kCoreShapeStreamRunPath);
    if (runPath > 0) format->GetClass(runPath)->finish = KxOaPathStreamFinish;
    const int32_t shapes = CoreShapeStreamId(kCoreShapeStreamShape);
    if (shapes > 0) format->GetClass(shapes)->finish = CoreShapeStreamFinishShape;
}

void KxOaCoreShape::UnregisterStreamTypes() {
    for (int32_t i = kCoreShapeStreamSlots - 1; i >= 0; --i) {
        KxOaUnregisterStreamType(g_core_shape_stream_ids[i]);
        g_core_shape_stream_ids[i] = 0;
    }
}

void* KxOaCoreShape::Create(KxUReadStream*, int32_t streamType, int32_t, int32_t* created) {
    *created = streamType;
    return static_cast<void*>(new KxOaCoreShape);
}

bool KxOaCoreShape::Write(KxUWriteStream* stream, int32_t, void* object) {
    return static_cast<KxOaCoreShape*>(object)->WriteBody(stream) && stream->error == 0;
}

bool KxOaCoreShape::Read(KxUReadStream* stream, int32_t, void* object) {
    auto* shape = static_cast<KxOaCoreShape*>(object);
    shape->ReadBody(stream);
    if (stream->error) CoreShapeStreamDefer(shape);
    return true;
}

bool KxOaCoreShape::WriteBody(KxUWriteStream* stream) {
    const int32_t version = stream->schemaVersion;
    stream->WriteReal(priorityScale);
    stream->WriteUInt32(primitiveCount);
    stream->WriteKind12Word(KxOaCoreShapeStoredTraversableFlags(flags, version));
    const uint32_t stored = KxOaCoreShapeStoredFlags(shapeFlags, version);
    stream->WriteUInt32(stored);
    WriteOwnerLink(stream);
    if (!runTransform && HasOriginPlacement() && version < kCoreShapeStreamOriginPlacementVersion) {
        KxOaRunTranslation* placed = new KxOaRunTranslation(GetOrigin());
        if (!placed) {
            stream->SetError(16);
            return true;
        }
        placed->AddRef();
        KxOaWriteObject(stream, placed);
        stream->ForgetObject(placed);
        KxOaBase::Release(placed);
    } else {
        KxOaWriteObject(stream, runTransform);
    }
    KxOglNode::WriteTyped(stream, appearance);
    if ((stored & kLevel1) && (stored & kCoreShapeStreamStoredLevel2)) WriteInternalTransform(stream);
    return WriteGeometryRef(stream);
}

// The first level of the chain; a level the shape derives rather than stores is captured for it.
void KxOaCoreShape::WriteInternalTransform(KxUWriteStream* stream) {
    KxOaInternalTransform* derived = nullptr;
    const KxOaInternalTransform* first = internalTransform;
    if (!first) {
        KxLTransform3f level;
        const bool mirrored = GetLevelTransform(1, 2, &level);
        derived = KxOaInternalTransform::Create(&level, mirrored);
        if (!derived) derived = KxOaInternalTransform::CreateOfKind(KxOaInternalTransform::kTranslation);
        first = derived;
    }
    stream->WriteKind11Word(uint32_t(first->GetKind()));
    first->Write(stream);
    delete derived;
}

void KxOaCoreShape::WriteOwnerLink(KxUWriteStream* stream) {
    const int32_t version = stream->schemaVersion;
    if (version < kCoreShapeStreamIndexedLinkVersion) {
        stream->WriteObjectRef(link, link ? CoreShapeStreamId(kCoreShapeStreamRunPath) : 0, nullptr);
        return;
    }
    if (!link) {
        stream->WriteUInt32(kCoreShapeStreamNoLink);
        return;
    }
    KxOaStreamContext* context = KxOaStreamContext::Get(*stream);
    if (version >= kCoreShapeStreamNumberedLinkVersion) {
        if (context && context->pathIndexTable)
            context->pathIndexTable->WriteNodeRef(stream, link);
        else
            stream->SetError(16);
        return;
    }
    uint32_t index = 0;
    if (!context || !CoreShapeStreamFindLinkIndex(context, link, &index)) {
        stream->SetError(16);
        return;
    }
    stream->WriteUInt32(index);
}

bool KxOaCoreShape::WriteGeometryRef(KxUWriteStream* stream) {
    const int32_t version = stream->schemaVersion;
    if (version >= kCoreShapeStreamTypedGeometryVersion || !geometryRef) {
        KxOglNode::WriteTyped(stream, geometryRef);
        return true;
    }
    if (NeedsMeshConversion(geometryRef, version)) {
        // A conversion through a mesh is kept for the stream's other shapes on the reference, and
        // stays alive with the context, so that they write it as one shared object.
        KxOaStreamContext* context = KxOaStreamContext::Get(*stream);
        KxOglGeomRef* converted = context ? context->FindConversion(geometryRef) : nullptr;
        if (converted) {
            KxOglNode::WriteTypedLegacy(stream, converted, KxOglTriStripSet::GetClassType());
            return true;
        }
        converted = ConvertToTriStrips(geometryRef, version);
        if (!context || !CoreShapeStreamConvertsThroughMesh(geometryRef->GetGeometry(0))) {
            CoreShapeStreamWriteTemporaryStrips(stream, converted);
            return true;
        }
        context->AddConversion(geometryRef, converted);
        KxOglNode::Release(converted);
        KxOglNode::WriteTypedLegacy(stream, converted, KxOglTriStripSet::GetClassType());
        return true;
    }
    KxOglGeometry* geometry = geometryRef->GetGeometry(0);
    if (!geometry) {
        CoreShapeStreamWriteTemporaryStrips(stream, CreateEmptyTriStrips());
        return true;
    }
    KxOglNode::WriteTypedLegacy(stream, geometryRef, geometry->GetType());
    return true;
}

bool KxOaCoreShape::NeedsMeshConversion(KxOglGeomRef* reference, int32_t version) {
    if (version >= kCoreShapeStreamMeshConversionVersion || !reference) return false;
    KxOglGeometry* geometry = reference->GetGeometry(0);
    if (!geometry) return false;
    const int32_t type = geometry->GetType();
    if (KxOglNode::IsTypeDerivedFrom(type, KxOglTriStripSet::GetClassType()))
        return static_cast<KxOglTriStripSet*>(geometry)->IsIndexed();
    if (version >= kCoreShapeStreamLinesAndPointsVersion &&
        (KxOglNode::IsTypeDerivedFrom(type, KxOglLineStripSet::GetClassType()) ||
         KxOglNode::IsTypeDerivedFrom(type, KxOglPointSet::GetClassType())))
        return false;
    return true;
}

KxOglGeomRef* KxOaCoreShape::ConvertToTriStrips(KxOglGeomRef* reference, int32_t) {
    KxOglGeometry* geometry = reference ? reference->GetGeometry(0) : nullptr;
    if (!CoreShapeStreamConvertsThroughMesh(geometry)) return CreateEmptyTriStrips();
    KxOgTriMesh mesh;
    KxOaTriMeshSimplePrimitives::Fill(geometry, &mesh);
    // Versions before strip indices store plain strips only.
    KxOaVertexArrayGenerator generator(1);
    generator.Reset();
    KxOaGeometryImpl& builder = generator.GetBuilder();
    builder.AddTriMesh(mesh);
    builder.Flush();
    const KxUPtrVector<KxOaGeometryPiece>& pieces = builder.Pieces();
    KxOglGeomRef* converted = pieces.GetLength() > 0 ? pieces.GetAt(0)->geometryRef : nullptr;
    if (!converted) return CreateEmptyTriStrips();
    // The strips keep the source's local coordinates (the generator recentres nothing), so the
    // source's placement, bounds and checksum describe them.
    std::copy(reference->box, reference->box + 6, converted->box);
    std::copy(reference->translation, reference->translation + 3, converted->translation);
    converted->weight = reference->weight;
    converted->checksum = reference->checksum;
    converted->AddRef();
    return converted;
}

KxOglGeomRef* KxOaCoreShape::CreateEmptyTriStrips() {
    auto* reference = new KxOglGeomRef;
    reference->SetGeometry(new KxOglTriStripSet);
    reference->AddRef();
    return reference;
}

void KxOaCoreShape::ReadBody(KxUReadStream* stream) {
    const int32_t version = stream->dataVersion;
    if (version == 0) {
        double dropped[3];
        stream->ReadRealArray(dropped, 3);
        stream->ReadRealArray(dropped, 3);
    }
    priorityScale = stream->ReadReal();
    primitiveCount = stream->ReadUInt32();
    const uint32_t traversable = stream->ReadKind12Word();
    constexpr uint32_t kStoredTraversable = eKindMask | eHidden | eDrawFirst | eIgnoreClip;
    flags = (flags & ~kStoredTraversable) | KxOaCoreShapeLoadedTraversableFlags(traversable, version);
    const int32_t formatVersion = stream->schema ? stream->schema->version : version;
    shapeFlags = KxOaCoreShapeLoadedFlags(stream->ReadUInt32(), version, formatVersion);
    ReadOwnerLink(stream);
    double archivedBounds[6] = {};
    double archivedWeight = 1.0;
    if (version == 0) {
        stream->ReadRealArray(archivedBounds, 3);
        stream->ReadRealArray(archivedBounds + 3, 3);
        archivedWeight = stream->ReadReal();
    }
    ReadRunTransform(stream);
    KxOglNode* read = CoreShapeStreamReadNodeOf(stream, KxOglAppearance::GetClassType(),
                                                CoreShapeStreamId(kCoreShapeStreamAppearance));
    SetAppearanceRef(static_cast<KxOglAppearance*>(read));
    if ((shapeFlags & kLevel1) && (shapeFlags & kLevel2)) {
        const uint32_t kind = stream->ReadKind11Word();
        KxOaInternalTransform* stored =
            kind <= 2 ? KxOaInternalTransform::CreateOfKind(int32_t(kind)) : nullptr;
        if (!stored) {
            stream->SetError(16);
            return;
        }
        stored->Read(stream);
        delete internalTransform;
        internalTransform = stored;
    }
    if (version == 0 && stream->ReadBoolWord() == 0) stream->SetError(16);
    ReadGeometryRef(stream);
    if (version == 0 && geometryRef) {
        for (int32_t i = 0; i < 6; ++i) geometryRef->box[i] = float(archivedBounds[i]);
        geometryRef->weight = float(archivedWeight);
    }
    if (!stream->error) flags = (flags & ~eDirtyMask) | (traversable & 0xFF00u);
}

void KxOaCoreShapeStreamForget(const KxOaCoreShape* shape) {
    if (!g_core_shape_stream_pending.empty()) CoreShapeStreamTakePending(shape);
}

// Dynamic placements do not survive a save: the cheapest static form stands in, held with the
// dynamic object by the context so that a back reference finds the same one.
void KxOaCoreShape::ReadRunTransform(KxUReadStream* stream) {
    KxOaBase* object = KxOaReadObjectOfKind(stream, KxOaRunTransform::GetClassType());
    KxOaStreamContext* context = KxOaStreamContext::Get(*stream);
    if (object && object->GetType() == KxOaRunDynamicTransform::GetClassType() && context) {
        // The identity has no form: the dynamic object then stands for itself in the context.
        KxOaBase* placed = context->FindSubstitute(object);
        if (!placed) {
            auto* dynamic = static_cast<KxOaRunDynamicTransform*>(object);
            placed = KxOaRunTransform::Create(&dynamic->Transform());
            context->AddSubstitute(object, placed ? placed : object);
        }
        object = placed == object ? nullptr : placed;
    }
    ReplaceRunTransform(static_cast<KxOaRunTransform*>(object));
}

void KxOaCoreShape::ReadOwnerLink(KxUReadStream* stream) {
    const int32_t version = stream->dataVersion;
    if (version < kCoreShapeStreamIndexedLinkVersion) {
        auto* path = version == 0 ? KxOaReadPathObject(stream)
                                  : static_cast<KxOaPath*>(CoreShapeStreamReadPart(
                                        stream, CoreShapeStreamId(kCoreShapeStreamRunPath)));
        KxOaPartition* partition = CoreShapeStreamPartition(*stream);
        KxOaInstanceLink* found = path && partition ? partition->FindGeometryLink(*path) : nullptr;
        if (found) AddToLink(found, this, true);
        return;
    }
    const KxOaStreamContext* context = KxOaStreamContext::Get(*stream);
    KxOaInstanceLink* owner = nullptr;
    if (version >= kCoreShapeStreamNumberedLinkVersion && context && context->pathIndexTable) {
        owner = context->pathIndexTable->ReadNodeRef(stream, 0);
    } else if (version >= kCoreShapeStreamNumberedLinkVersion) {
        // Without a table only the number of no link means something.
        if (stream->ReadUInt32() != kCoreShapeStreamNoLink) stream->SetError(16);
        return;
    } else {
        const uint32_t index = stream->ReadUInt32();
        if (stream->error || index == kCoreShapeStreamNoLink) return;
        if (!context || index >= uint32_t(context->linkTable.GetLength())) {
            stream->SetError(16);
            return;
        }
        owner = static_cast<KxOaInstanceLink*>(context->linkTable[int32_t(index)]);
    }
    if (stream->error || !owner) return;
    if (!owner->node->IsGeometry()) {
        stream->SetError(16);
        return;
    }
    AddToLink(owner, this, false);
}

void KxOaCoreShape::ReadGeometryRef(KxUReadStream* stream) {
    const int32_t version = stream->dataVersion;
    KxOglGeomRef* reference = nullptr;
    if (version < kCoreShapeStreamTypedGeometryVersion) {
        int32_t streamType = -1;
        int32_t number = 0;
        void* object = CoreShapeStreamReadReference(stream, &streamType, &number);
        const bool geometryType = streamType == CoreShapeStreamId(kCoreShapeStreamTriStripSet) ||
                                  KxOglNode::IsTypeDerivedFrom(KxOglNode::GetTypeForStreamId(streamType),
                                                               KxOglGeometry::GetClassType());
        if (object && !geometryType) {
            stream->SetError(24);
            KxOaDropUnclaimed(stream, number, object, streamType);
        } else if (object) {
            auto* node = static_cast<KxOglNode*>(object);
            if (KxOglNode::IsTypeDerivedFrom(node->GetType(), KxOglGeomRef::GetClassType())) {
                reference = static_cast<KxOglGeomRef*>(node);
            } else {
                stream->SetError(16);
                KxOaDropUnclaimed(stream, number, object, streamType);
            }
        }
    } else {
        reference = static_cast<KxOglGeomRef*>(KxOglNode::ReadTyped(stream, KxOglGeomRef::GetClassType()));
    }
    // A reference from inside the geometry's own definition is a cycle: holding it would free the
    // geometry under its reader when this shape goes.
    if (!reference || stream->IsBeingRead(reference)) {
        stream->SetError(16);
        return;
    }
    SetGeometryRef(reference);
    if (version >= 1 && version <= 4) {
        ComputeChecksum(reference);
    } else if (version >= 5 && version <= 78 && reference->checksum == 0) {
        reference->checksum = 1;
    }
}

// The registry's records come from the ordinary heap; they live as long as the component.
#include "scene/type_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "runtime/string.h"
#include "runtime/vector.h"
#include "scene/base.h"
#include "storage/object_stream.h"

// One registered class. The name is kept as a pointer, so the caller's string must live as long as
// the registration. parent points to another record in the same registry, which means that a base
// class has to be registered first and unregistered last. A streamType of 0 marks a class whose
// objects cannot be stored, and count is the number of registrations still open.
struct KxOaTypeRecord {
    int32_t index;
    const char* name;
    KxOaTypeRecord* parent;
    int32_t streamType;
    int32_t count;
    KxOaCreateFunction create;
    std::vector<KxOaConverterRecord> converters;
};

namespace {

// Larger than the 188 fixed names, so ids 188 to 199 stay empty. The first name that is not in the
// table gets id 200.
constexpr int32_t kInitialStreamTypes = 200;

// The position in this table is the stream type id written to files, so entries must not be moved,
// removed or inserted; KxOaGroup, for example, has id 25. A name may stand here without a class
// behind it, and its slot then stays without functions.
const char* const kFixedStreamTypes[] = {
    "KxOaBad",
    "KxOa_KxOcStaticGroup",
    "KxOa_KxOcStaticLeaf",
    "KxOa_csMaterial",
    "KxOa_csAppearance",
    "KxOa_csCoordSet3f",
    "KxOa_csNormalSet3f",
    "KxOa_csNormalSet3s",
    "KxOa_csColorSet3f",
    "KxOa_csColorSet4f",
    "KxOa_csTexCoordSet2f",
    "KxOa_csIndexSet",
    "KxOa_csTriStripSet",
    "KxOaCoreShape",
    "KxOaRunTranslation",
    "KxOaRunTransRot",
    "KxOaRunTransRotScale",
    "KxOaRunMatrix",
    "KxOaNodeModified",
    "KxOaGroupModified",
    "KxOaUnknownAttribute",
    "KxOaUnknownNode",
    "KxOaExGeometry",
    "KxOaUnknownGeometry",
    "KxOaUnknownGraph",
    "KxOaGroup",
    "KxOaUnknownLight",
    "KxOaDistantLight",
    "KxOaPointLight",
    "KxOaSpotLight",
    "KxOaUnknownMaterial",
    "KxOaExMaterial",
    "KxOaPartition",
    "KxOaSemanticPriority",
    "KxOaUnknownSemanticPriority",
    "KxOaExSemanticPriority",
    "KxOaTransform",
    "KxOaUnknownTransform",
    "KxOaExBaseTransform",
    "KxOaExTransform",
    "KxOaExTrans",
    "KxOaExTransRot",
    "KxOaUnknownShape",
    "KxOaSensor",
    "KxOaPath",
    "KxOpCsbMaterial",
    "KxOpCsbGeometry",
    "KxOpCsbTransform",
    "KxOlLxGeometry",
    "KxOlLxMaterial",
    "KxOlLxTransform",
    "KxOlLxGraph",
    "KxOaRefMultiString",
    "KxOaExGroup",
    "KxOglMaterial",
    "KxOglAppearance",
    "KxOglColorSet3f",
    "KxOglColorSet4f",
    "KxOglColorSet4ub",
    "KxOglNormalSet3f",
    "KxOglCoordSet3f",
    "KxOglTexCoordSet2f",
    "KxOglTriStripSet",
    "KxOaPassiveAttribute",
    "KxOaNat64Attribute",
    "KxOaUnknownNat64Attribute",
    "KxOaExNat64Attribute",
    "KxOaExAnonNat64Attribute",
    "KxOaNameAttribute",
    "KxOaUnknownNameAttribute",
    "KxOaExNameAttribute",
    "KxOaExGeometryAttribute",
    "KxOaRunDynamicTransform",
    "KxOaRunPath",
    "KxOaTextAttribute",
    "KxOaUnknownTextAttribute",
    "KxOaExTextAttribute",
    "KxOaURLAttribute",
    "KxOaUnknownURLAttribute",
    "KxOaExURLAttribute",
    "KxOglPointSet",
    "KxOglLineStripSet",
    "KxUName",
    "KxUData",
    "KxOaPropertyAttribute",
    "KxOaUnknownPropertyAttribute",
    "KxOaExPropertyAttribute",
    "KxOglCacheNode",
    "KxOaBinaryAttribute",
    "KxOpElementRecord",
    "KxOaPublishAttribute",
    "KxOaUnknownPublishAttribute",
    "KxOaExPublishAttribute",
    "KxOglGeomRef",
    "KxOglTriStripSet4",
    "KxOglLineStripSet4",
    "KxOglPointSet4",
    "KxOaAtelierMaterialAttribute",
    "KxOaAtelierTextureSpaceAttribute",
    "KxOaMultiGeometry",
    "KxOglNormalSet3s",
    "KxOglBillboard",
    "KxOglTextStyle",
    "KxOglTextNode",
    "KxOglParametricCircle",
    "KxOglParametricCylinder",
    "KxOaPlotGeometryAttribute",
    "KxOaPlotPaperAttribute",
    "KxOaPlotEmbeddedFontsAttribute",
    "KxPlTransform",
    "KxPlAppearance",
    "KxPlArcSegment",
    "KxPlCanvas",
    "KxPlCanvasStyle",
    "KxPlCircleSegment",
    "KxPlColor",
    "KxPlEllipseSegment",
    "KxPlEmbeddedFont",
    "KxPlFontStyle",
    "KxPlGeometryBrush",
    "KxPlGeometryStream",
    "KxPlHatchBrush",
    "KxPlImageBrush",
    "KxPlImageHeader",
    "KxPlLinearGradientBrush",
    "KxPlPaperStyle",
    "KxPlPath",
    "KxPlPathFigure",
    "KxPlPathFigureStyle",
    "KxPlPathStreamStyle",
    "KxPlPathStyle",
    "KxPlSegmentOfPoints",
    "KxPlPointListSegment",
    "KxPlPolyBezierSegment",
    "KxPlPolyLineSegment",
    "KxPlPolyQuadraticBezierSegment",
    "KxPlPolyTriangle",
    "KxPlRadialGradientBrush",
    "KxPlResource",
    "KxPlSolidColorBrush",
    "KxPlStream",
    "KxPlStreamEntry",
    "KxPlStreamEntryContainer",
    "KxPlStroke",
    "KxPlText",
    "KxPlTextLine",
    "KxPlTextStyle",
    "KxPlTransform",
    "KxPlVertexColorBrush",
    "KxPlViewport",
    "KxAnActionShowViewpoint",
    "KxAnActionSetVariable",
    "KxAnActionPause",
    "KxAnActionPlayAnimation",
    "KxAnActionStopAnimation",
    "KxAnActionMessage",
    "KxAnActionLoadModel",
    "KxAnActionStoreProperty",
    "KxAnEventOnKeyPress",
    "KxAnHotspotSphere",
    "KxAnHotspotSelectionSphere",
    "KxAnEventOnHotspot",
    "KxAnEventOnVariable",
    "KxAnEventOnScript",
    "KxAnEventOnTimer",
    "KxAnEventOnAnimation",
    "KxAnEventOnCollision",
    "KxAnEventOnStart",
    "KxPlViewportStyle",
    "KxPlCoreShape",
    "KxPlGeomRef",
    "KxPlCoreShapeRepresentation",
    "KxPlCoreShapePathFigure",
    "KxPlPathFigure",
    "KxPlSegment",
    "KxPlCoreShapeText",
    "KxPlPathFigureAppearance",
    "KxPlTextAppearance",
    "KxPlBrush",
    "KxPlHatchPattern",
    "KxOaGuidAttribute",
    "KxOglExternalGeometry",
    "KxOglLustreAsset",
    "KxOglLustreAssetSchema",
    "KxOaSchemaPropertyAttribute",
    "KxOglJsonLustreAsset",
    "KxOglCacheDeviceGeomData",
    "KxOglCacheVertexData",
};
static_assert(sizeof(kFixedStreamTypes) / sizeof(kFixedStreamTypes[0]) == 188);

// The scene format's own tag, filled once; the format keeps a pointer to it.
char g_tag[20];

// Two separate numberings meet here: type indices, given at run time in types, and stream type
// ids, which are positions in the format. The map leads from the second to the first, and the
// streamType of a record leads back.
struct Registry {
    std::vector<KxOaTypeRecord*> types;  // entry 0 stays null
    KxUStreamSchema* format = nullptr;
    std::vector<int32_t> streamTypeMap;  // stream type id -> type index
    std::vector<void*> streamTypeData;   // beside the map, by stream type id
};

// Null while no registry exists. The functions below then do nothing or answer with 0, null or
// false.
Registry* g_registry = nullptr;

// The one place where an index is checked. It answers null without a registry, for index 0, for an
// index out of range and for a class that has been unregistered, so callers need only test the
// result. The pointer is good until that class is unregistered.
KxOaTypeRecord* RecordOf(int32_t index) {
    if (!g_registry || index < 1 || index >= static_cast<int32_t>(g_registry->types.size())) return nullptr;
    return g_registry->types[index];
}

// The void pointer must have been made from a KxOaBase pointer, since it is cast straight back to
// that type. A pointer to a derived class stored as void could point elsewhere in the object.
bool WriteSceneObject(KxUWriteStream* stream, int32_t, void* object) {
    static_cast<KxOaBase*>(object)->Write(stream);
    return true;
}

// The objects whose data is being read, innermost first, linked through the frames that read
// them (so that reading one costs no allocation): a back reference in that data reaches an
// unfinished object.
struct BeingRead {
    const KxOaBase* object;
    const BeingRead* outer;
};
// One chain per thread, so reads running on different threads do not see each other's objects.
thread_local const BeingRead* t_beingRead = nullptr;

// An object being read can be reached through back references in its own data: a holder that
// takes such a reference and lets it go again (a list whose reading fails) must not delete it.
bool ReadSceneObject(KxUReadStream* stream, int32_t, void* object) {
    auto* read = static_cast<KxOaBase*>(object);
    // Without this reference, a holder that takes and drops a back reference would bring the count
    // to zero and delete the object while its Read is still running.
    read->AddRef();
    const BeingRead frame = {read, t_beingRead};
    t_beingRead = &frame;
    // Restores the outer frame on every way out of the function. The frame lives on this stack, so
    // t_beingRead must not keep pointing to it after the return.
    struct Leave {
        const BeingRead* outer;
        ~Leave() { t_beingRead = outer; }
    } leave{frame.outer};
    read->Read(stream);
    // Takes back the temporary reference but keeps the object even at a count of zero, because the
    // caller has yet to take its own reference.
    read->ReleaseWithoutDelete();
    return true;
}

// Here classIndex is a stream type id, not a type index, so it goes through the map first. An id
// with no class maps to 0, finds no record and gives null.
void* CreateSceneObject(KxUReadStream*, int32_t classIndex, int32_t, int32_t* created) {
    const KxOaTypeRecord* record = RecordOf(KxOaStreamTypeToType(classIndex));
    if (!record || !record->create) return nullptr;
    KxOaBase* object = record->create();
    // Written only on success, so the caller's value stays untouched when no object was made.
    if (object && created) *created = classIndex;
    return object;
}

// A linear search that returns the first match. KxPlTransform and KxPlPathFigure stand in the
// table twice, and only their earlier position is ever found. The answer -1 means that the name
// needs an id beyond the table.
int32_t FixedStreamTypeOf(const char* name) {
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kFixedStreamTypes)); ++i) {
        if (std::strcmp(kFixedStreamTypes[i], name) == 0) return i;
    }
    return -1;
}

// Keeps the format, the map and the data the same length, so one id is valid in all three. Resize
// the format only through here. Slots that are added start with type index 0 and null data, which
// reads as no class.
void SizeStreamTypes(int32_t count) {
    g_registry->format->Resize(count);
    g_registry->streamTypeMap.resize(count, 0);
    g_registry->streamTypeData.resize(count, nullptr);
}

}  // namespace

// Walks from the innermost object outwards, so the cost grows with the nesting depth of the read.
// Objects on another thread's chain are not found.
bool KxOaIsBeingRead(const KxOaBase* object) {
    for (const BeingRead* frame = t_beingRead; frame; frame = frame->outer) {
        if (frame->object == object) return true;
    }
    return false;
}

// Must run before any class is registered, as registration without a registry is ignored. KxOaBase
// is entered by hand at index 1 as the root, with no create function and no stream type, so it
// counts as abstract.
void KxOaCreateTypeRegistry() {
    g_registry = new Registry;
    // Takes up index 0, so that 0 can mean no class in type slots, in the map and in return
    // values.
    g_registry->types.push_back(nullptr);
    g_registry->types.push_back(new KxOaTypeRecord{1, "KxOaBase", nullptr, 0, 1, nullptr, {}});
    std::snprintf(g_tag, sizeof(g_tag), "vq:%d", kKxOaStreamVersion);
    // Scene streams carry no class table: stream type ids are fixed or given in registration order.
    g_registry->format = new KxUStreamSchema(g_tag, 0);
    g_registry->format->version = kKxOaStreamVersion;
    // The format calls this to judge a tag and turn it into a version.
    g_registry->format->match = KxOaParseStreamTag;
    SizeStreamTypes(kInitialStreamTypes);
}

// Drops all records whatever their registration counts. Type slots held by classes keep their old
// indices, which is why KxOaRegisterClass checks the name behind a slot. The data pointers given
// with stream types are not freed.
void KxOaDestroyTypeRegistry() {
    if (!g_registry) return;
    for (KxOaTypeRecord* record : g_registry->types) delete record;
    delete g_registry->format;
    delete g_registry;
    g_registry = nullptr;
}

void KxOaRegisterClass(int32_t* typeSlot, const char* name, int32_t parentIndex, KxOaCreateFunction create) {
    if (!g_registry) return;
    KxOaTypeRecord* existing = RecordOf(*typeSlot);
    // The same name behind the slot means a repeated registration: only the count goes up, and the
    // parent and create function of this call are ignored. Each such call needs its own
    // KxOaUnregisterClass.
    if (existing && std::strcmp(existing->name, name) == 0) {
        ++existing->count;
        return;
    }
    // A slot kept from an earlier registry may name an index another class holds now.
    int32_t index = *typeSlot;
    std::vector<KxOaTypeRecord*>& types = g_registry->types;
    // Appends a new index if the slot is unset, out of range or taken by another class. With only
    // KxOaBase present the table has 2 entries, so an old slot value of 5 becomes 2. A value that
    // names a free entry is kept, so a class registered again keeps its index.
    if (existing || index <= 0 || index >= static_cast<int32_t>(types.size())) {
        index = static_cast<int32_t>(types.size());
        types.push_back(nullptr);
    }
    // An unknown parent index gives a null parent without any error, and the class is then kind of
    // nothing but itself.
    auto* record = new KxOaTypeRecord{index, name, RecordOf(parentIndex), 0, 1, create, {}};
    types[index] = record;
    // Without a create function no stream type is made, even when the name stands in the fixed
    // table; this is what makes a class abstract.
    if (create) {
        record->streamType = KxOaRegisterStreamTypeWithData(name, WriteSceneObject, CreateSceneObject,
                                                            ReadSceneObject, nullptr, index);
    }
    *typeSlot = index;
}

void KxOaUnregisterClass(int32_t* typeSlot) {
    KxOaTypeRecord* record = RecordOf(*typeSlot);
    if (!record) return;
    // The stream type stays while the class is registered, so its objects still read and write.
    if (--record->count > 0) return;
    if (record->streamType) KxOaUnregisterStreamType(record->streamType);
    // The entry is emptied and not erased, since erasing it would shift the index of each later
    // class.
    g_registry->types[record->index] = nullptr;
    delete record;
}

// Fills the slot of the name's fixed id, or of a new id at the end. Ids beyond the table depend on
// the order of registration, so programs that exchange such objects have to register them in the
// same order. A second registration of a fixed name overwrites the first. Returns 0 without a
// registry.
int32_t KxOaRegisterStreamTypeWithData(const char* name, KxUStreamWriteFunction write,
                                       KxUStreamCreateFunction create, KxUStreamReadFunction read, void* data,
                                       int32_t typeIndex) {
    if (!g_registry) return 0;
    int32_t id = FixedStreamTypeOf(name);
    if (id < 0) {
        id = g_registry->format->GetClassCount();
        SizeStreamTypes(id + 1);
    }
    // Fetched only after the resize above, which may move the entries.
    KxUStreamClass* entry = g_registry->format->GetClass(id);
    entry->SetName(name);
    entry->write = write;
    entry->create = create;
    entry->read = read;
    entry->finish = nullptr;
    entry->parent = -1;
    g_registry->streamTypeData[id] = data;
    g_registry->streamTypeMap[id] = typeIndex;
    return id;
}

int32_t KxOaRegisterStreamType(const char* name, KxUStreamWriteFunction write, KxUStreamCreateFunction create,
                               KxUStreamReadFunction read, int32_t typeIndex) {
    return KxOaRegisterStreamTypeWithData(name, write, create, read, nullptr, typeIndex);
}

// Empties the slot but leaves it in place, because ids are positions and later ones must not
// shift. An id out of range is ignored.
void KxOaUnregisterStreamType(int32_t id) {
    if (!g_registry || id < 0 || id >= g_registry->format->GetClassCount()) return;
    KxUStreamClass* entry = g_registry->format->GetClass(id);
    entry->SetName(nullptr);
    entry->write = nullptr;
    entry->create = nullptr;
    entry->read = nullptr;
    entry->finish = nullptr;
    entry->parent = -3;
    g_registry->streamTypeData[id] = nullptr;
    g_registry->streamTypeMap[id] = 0;
    // Only empty slots at the very end are cut off, a slot being empty when it has no write
    // function. If 201 is freed while 202 is in use, 201 remains as a gap, and the next new name
    // gets 203. The initial slots are never cut.
    int32_t end = g_registry->format->GetClassCount();
    while (end - 1 > kInitialStreamTypes && !g_registry->format->GetClass(end - 1)->write) --end;
    if (end < g_registry->format->GetClassCount()) SizeStreamTypes(end);
}

// Null can mean an unknown id or a type registered without data; the two cannot be told apart
// here.
void* KxOaGetStreamTypeData(int32_t id) {
    if (!g_registry || id < 0 || id >= static_cast<int32_t>(g_registry->streamTypeData.size()))
        return nullptr;
    return g_registry->streamTypeData[id];
}

// Read and write converters share one list, sorted by rising version. The new one goes in front of
// entries with the same version: with 3, 5 and 7 present, another 5 lands at position 1.
// Duplicates are not looked for.
void KxOaAddReadConverter(int32_t typeIndex, KxOaReadConverter converter, int32_t version) {
    KxOaTypeRecord* record = RecordOf(typeIndex);
    if (!record) return;
    auto& list = record->converters;
    auto at = list.begin();
    while (at != list.end() && at->version < version) ++at;
    list.insert(at, KxOaConverterRecord{version, nullptr, converter});
}

// Removes the converter at every version it was added for. Pass a real function: write entries
// hold null in read, so null would match them.
void KxOaRemoveReadConverter(int32_t typeIndex, KxOaReadConverter converter) {
    KxOaTypeRecord* record = RecordOf(typeIndex);
    if (!record) return;
    auto& list = record->converters;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [converter](const KxOaConverterRecord& r) { return r.read == converter; }),
               list.end());
}

// Allows one write converter per version. If there is one already, it stays and the result is its
// position plus 1; the result is 0 when the converter was added, but also when the type is
// unknown. Positions count read entries too: with a read entry for 3 and a write entry for 5,
// adding another write converter for 5 returns 2.
int32_t KxOaAddWriteConverter(int32_t typeIndex, KxOaWriteConverter converter, int32_t version) {
    KxOaTypeRecord* record = RecordOf(typeIndex);
    if (!record) return 0;
    auto& list = record->converters;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].version == version && list[i].write) return static_cast<int32_t>(i) + 1;
    }
    auto at = list.begin();
    while (at != list.end() && at->version < version) ++at;
    list.insert(at, KxOaConverterRecord{version, converter, nullptr});
    return 0;
}

// The pointer leads into the list itself, so it is good only until a converter is added or removed
// or the class is unregistered. count must not be null; with a count of 0 the result is null.
const KxOaConverterRecord* KxOaGetConverters(int32_t typeIndex, int32_t* count) {
    const KxOaTypeRecord* record = RecordOf(typeIndex);
    *count = record ? static_cast<int32_t>(record->converters.size()) : 0;
    return *count ? record->converters.data() : nullptr;
}

// Follows the parent pointers upwards, starting with the type itself, so a type is a kind of
// itself. An unregistered type is a kind of nothing.
bool KxOaTypeIsKindOf(int32_t typeIndex, int32_t kindIndex) {
    for (const KxOaTypeRecord* record = RecordOf(typeIndex); record; record = record->parent) {
        if (record->index == kindIndex) return true;
    }
    return false;
}

bool KxOaIsRegisteredType(int32_t index) {
    return RecordOf(index) != nullptr;
}

// False for an unregistered index as well, so false alone does not prove that objects of the type
// can be created.
bool KxOaIsAbstractType(int32_t index) {
    const KxOaTypeRecord* record = RecordOf(index);
    return record && record->streamType == 0;
}

int32_t KxOaGetStreamTypeOf(int32_t index) {
    const KxOaTypeRecord* record = RecordOf(index);
    return record ? record->streamType : 0;
}

// A 0 stands both for an id out of range and for a slot that no class uses, such as a fixed name
// whose class was not registered.
int32_t KxOaStreamTypeToType(int32_t id) {
    if (!g_registry || id < 0 || id >= static_cast<int32_t>(g_registry->streamTypeMap.size())) return 0;
    return g_registry->streamTypeMap[id];
}

// This is the caller's own string from registration, not a copy.
const char* KxOaGetTypeName(int32_t index) {
    const KxOaTypeRecord* record = RecordOf(index);
    return record ? record->name : nullptr;
}

// Gives 0 for a root class as well as for an unknown index.
int32_t KxOaGetParentType(int32_t index) {
    const KxOaTypeRecord* record = RecordOf(index);
    return record && record->parent ? record->parent->index : 0;
}

// The number of KxOaUnregisterClass calls that are still needed before the class goes.
int32_t KxOaGetRegistrationCount(int32_t index) {
    const KxOaTypeRecord* record = RecordOf(index);
    return record ? record->count : 0;
}

// Adds to out without emptying it first. Derived types at any depth are listed in index order,
// without the type itself; onlyStored leaves out the abstract ones. Each entry walks its own
// parent chain, so no child lists have to be kept.
void KxOaListDerivedTypes(int32_t typeIndex, bool onlyStored, KxUIntVector* out) {
    if (!g_registry || typeIndex < 1 || typeIndex >= static_cast<int32_t>(g_registry->types.size())) return;
    for (const KxOaTypeRecord* record : g_registry->types) {
        if (!record || record->index == typeIndex) continue;
        if (onlyStored && record->streamType == 0) continue;
        if (KxOaTypeIsKindOf(record->index, typeIndex)) out->PushBack(record->index);
    }
}

// The registry keeps ownership; the pointer is dead after KxOaDestroyTypeRegistry.
KxUStreamSchema* KxOaGetStreamFormat() {
    return g_registry ? g_registry->format : nullptr;
}

// Versions 3 and 5 have names of their own and do not follow the numbered pattern used from 6 on.
// Version 4 and the versions below 3 fall to the last branch.
void KxOaGetStreamFormatName(int32_t version, KxUString8* out) {
    if (version == 3) {
        out->Assign("vadirar-1.4");
    } else if (version == 5) {
        out->Assign("vadirar-3.0");
    } else if (version >= 6 && version <= kKxOaStreamVersion) {
        out->Format("vq:%d", version);
    } else {
        out->Assign("");
    }
}

// Writes version only when it returns true, so the caller's value survives a refused tag.
bool KxOaParseStreamTag(KxUStreamSchema*, const char* tag, int32_t* version) {
    if (!tag) return false;
    // The two oldest tags are what SetWriteVersion writes for versions 3 and 5.
    if (std::strcmp(tag, "vadirar-1.4") == 0 || std::strcmp(tag, "vadirar-3.0") == 0) {
        *version = tag[8] == '1' ? 3 : 5;
        return true;
    }
    // Only the part behind the first colon is read as a number, and a tag without a colon or with
    // nothing after it is refused.
    const char* digits = std::strchr(tag, ':');
    if (!digits || !*++digits) return false;
    int32_t value = 0;
    // Builds the number digit by digit, so 21 is reached as 2 and then 2 * 10 + 1. The limit is
    // tested in each round, so a long run of digits is refused before value can overflow.
    for (const char* c = digits; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        if (value > kKxOaStreamVersion) return false;
    }
    if (value < 6 || value >= kKxOaStreamVersion) return false;
    *version = value;
    return true;
}

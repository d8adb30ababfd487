// The attribute sets, their stored forms, and the choice between the float and the compact
// in-memory forms of normals and RGBA colours. One create function serves both stream types of a
// pair; each type's read adapter converts when the object made is of the other form, and each
// write adapter converts when asked to store a set of the other form.
#include "graphics/geometry/attribute_sets.h"

#include "graphics/geometry/compress.h"
#include "graphics/geometry/render_device.h"
#include "graphics/graphics_db.h"
#include "graphics/opengl/opengl_options.h"
#include "runtime/component.h"
#include "storage/object_stream.h"

// The Init functions hand the addresses of these to RegisterType. The adapters and stream choices
// below compare GetType() with them, so they depend on Init having run.
int32_t KxOglCoordSet::s_type = 0;
int32_t KxOglCoordSet3f::s_type = 0;
int32_t KxOglTexCoordSet::s_type = 0;
int32_t KxOglTexCoordSet2f::s_type = 0;
int32_t KxOglNormalSet::s_type = 0;
int32_t KxOglNormalSet3f::s_type = 0;
int32_t KxOglNormalSet3s::s_type = 0;
int32_t KxOglColorSet::s_type = 0;
int32_t KxOglColorSet3f::s_type = 0;
int32_t KxOglColorSet4f::s_type = 0;
int32_t KxOglColorSet4ub::s_type = 0;

namespace {

// One component for each family, so that coordinates, texture coordinates, normals and colours can
// be started and ended independently.
KxUComponent g_coordComponent;
KxUComponent g_texCoordComponent;
KxUComponent g_normalComponent;
KxUComponent g_colourComponent;

// Copies of the options, taken in KxOglNormalSet::Init and KxOglColorSet::Init. A later change of
// an option is not noticed until an Init gets as far as reading it again. Until then both are
// false, which selects the float forms.
bool g_useShortNormals = false;
bool g_useByteColours = false;

// Default settings for streams that have no database. It is returned by reference, so it has to be
// a lasting object and not a temporary.
const KxOglCompressSettings kNoCompression;

// The version from which byte colours go through the codec.
constexpr int32_t kCodedByteColours = 74;

uint64_t ArrayUsage(const KxOglArray& array, int32_t type, int32_t filterType) {
    // A filter of 0 counts everything. Otherwise the filter may also name a base type: filtering
    // by KxOglColorSet::s_type counts the arrays of all three colour sets.
    return filterType == 0 || KxOglNode::IsTypeDerivedFrom(type, filterType) ? uint64_t(array.GetByteSize())
                                                                             : 0;
}

template <typename Set>
bool SameArray(const KxOglNode* other, const KxOglArray& mine, KxOglArray Set::*member) {
    // The cast is unchecked, so other must really be a Set. The callers are the IsEqualTo methods,
    // which pass that requirement on to their own callers.
    return mine.IsEqual(static_cast<const Set*>(other)->*member);
}

KxOglNode* ObjectAsNode(void* object) {
    // The pointer must have been a KxOglNode* when it became void*. That is why the create
    // functions and the WriteObjectRef calls cast to KxOglNode* first; a void* made straight from
    // a derived pointer need not have the same address.
    return static_cast<KxOglNode*>(object);
}

// Byte colours below the codec's version are stored as the plain four-byte array.
void ReadByteColourArray(KxUReadStream* stream, KxOglArray* colours) {
    // Reading goes by dataVersion, the version of the data at hand, while writing goes by
    // schemaVersion, the version being produced. Both compare with the same constant, so a stream
    // written at 73 in the plain form is also read in the plain form.
    if (stream->dataVersion < kCodedByteColours) {
        colours->Read(stream, KxOglElement::kUByte4);
    } else {
        KxOglGetStreamCompressSettings(*stream).ReadByteColours(stream, colours);
    }
}

void WriteByteColourArray(KxUWriteStream* stream, const KxOglArray& colours) {
    // KxOglChooseColorStreamId picks the byte type only from version 74 on, so sets stored through
    // it come to the codec branch. The plain branch serves byte sets written to older versions by
    // another route.
    if (stream->schemaVersion < kCodedByteColours) {
        colours.Write(stream, KxOglElement::kUByte4);
    } else {
        KxOglGetStreamCompressSettings(*stream).WriteByteColours(stream, colours);
    }
}

void FloatsToShorts(const KxOglArray& from, KxOglArray* to) {
    // Counts single values, but of whole elements only: 28 bytes of floats give two normals and
    // six values, and the seventh float is ignored.
    const int32_t values = from.GetCount(KxOglElement::kFloat3) * 3;
    if (!to->Resize(KxOglElement::kShort3, values / 3)) return;
    for (int32_t i = 0; i < values; ++i) to->Shorts()[i] = KxOglNormalToShort(from.Floats()[i]);
}

void ShortsToFloats(const KxOglArray& from, KxOglArray* to) {
    // Each short becomes one float, so the target takes twice the bytes: two normals grow from 12
    // to 24.
    const int32_t values = from.GetCount(KxOglElement::kShort3) * 3;
    if (!to->Resize(KxOglElement::kFloat3, values / 3)) return;
    for (int32_t i = 0; i < values; ++i) to->Floats()[i] = KxOglShortToNormal(from.Shorts()[i]);
}

void FloatsToBytes(const KxOglArray& from, KxOglArray* to) {
    // Four floats of 16 bytes become four bytes for each colour. The source is only read, so the
    // caller's set is unchanged.
    const int32_t values = from.GetCount(KxOglElement::kFloat4) * 4;
    if (!to->Resize(KxOglElement::kUByte4, values / 4)) return;
    for (int32_t i = 0; i < values; ++i) to->Bytes()[i] = KxOglColourToByte(from.Floats()[i]);
}

void BytesToFloats(const KxOglArray& from, KxOglArray* to) {
    // Goes through KxOglByteToColour, which maps 0 to 255 onto 0 to 1, so the floats never leave
    // that range.
    const int32_t values = from.GetCount(KxOglElement::kUByte4) * 4;
    if (!to->Resize(KxOglElement::kFloat4, values / 4)) return;
    for (int32_t i = 0; i < values; ++i) to->Floats()[i] = KxOglByteToColour(from.Bytes()[i]);
}

// The shared create functions: the in-memory form the options chose.
void* CreateNormalSet(KxUReadStream*, int32_t, int32_t, int32_t*) {
    // Registered for both normal types and blind to which one the stream holds. The object made
    // may therefore not match the stored form, and the read adapter has to check its type.
    if (g_useShortNormals) return static_cast<KxOglNode*>(new KxOglNormalSet3s);
    return static_cast<KxOglNode*>(new KxOglNormalSet3f);
}

void* CreateColourSet(KxUReadStream*, int32_t, int32_t, int32_t*) {
    // As with normals, the option alone decides. RGB sets do not come here, since KxOglColorSet3f
    // registers its own create function.
    if (g_useByteColours) return static_cast<KxOglNode*>(new KxOglColorSet4ub);
    return static_cast<KxOglNode*>(new KxOglColorSet4f);
}

bool ReadFloatNormals(KxUReadStream* stream, int32_t, void* object) {
    KxOglNode* node = ObjectAsNode(object);
    // Compares the object's type with the stored one. On a match the set reads itself; otherwise
    // it is taken to be the short form, the only other type CreateNormalSet makes.
    if (node->GetType() == KxOglNormalSet3f::s_type) {
        node->Read(stream);
        return true;
    }
    // The data must be decoded in the form it was stored in, so it goes into a temporary float
    // array first and is converted afterwards. The temporary frees its block on return.
    KxOglArray stored;
    KxOglGetStreamCompressSettings(*stream).ReadNormals(stream, &stored);
    FloatsToShorts(stored, &static_cast<KxOglNormalSet3s*>(node)->normals);
    return true;
}

bool ReadShortNormals(KxUReadStream* stream, int32_t, void* object) {
    KxOglNode* node = ObjectAsNode(object);
    if (node->GetType() == KxOglNormalSet3s::s_type) {
        node->Read(stream);
        return true;
    }
    KxOglArray stored;
    // Must use the short codec although the object holds floats, because the stream type and not
    // the object decides the layout.
    KxOglGetStreamCompressSettings(*stream).ReadShortNormals(stream, &stored);
    ShortsToFloats(stored, &static_cast<KxOglNormalSet3f*>(node)->normals);
    return true;
}

bool WriteFloatNormals(KxUWriteStream* stream, int32_t, void* object) {
    KxOglNode* node = ObjectAsNode(object);
    if (node->GetType() == KxOglNormalSet3f::s_type) {
        node->Write(stream);
        return true;
    }
    KxOglArray stored;
    // The conversion goes into a temporary, so storing a set in the other form does not alter the
    // set in memory.
    ShortsToFloats(static_cast<KxOglNormalSet3s*>(node)->normals, &stored);
    KxOglGetStreamCompressSettings(*stream).WriteNormals(stream, stored);
    return true;
}

bool WriteShortNormals(KxUWriteStream* stream, int32_t, void* object) {
    KxOglNode* node = ObjectAsNode(object);
    if (node->GetType() == KxOglNormalSet3s::s_type) {
        node->Write(stream);
        return true;
    }
    KxOglArray stored;
    // Values are limited to -1 to 1 and lose precision here, but only in the stored copy.
    FloatsToShorts(static_cast<KxOglNormalSet3f*>(node)->normals, &stored);
    KxOglGetStreamCompressSettings(*stream).WriteShortNormals(stream, stored);
    return true;
}

bool ReadFloatColours(KxUReadStream* stream, int32_t, void* object) {
    KxOglNode* node = ObjectAsNode(object);
    if (node->GetType() == KxOglColorSet4f::s_type) {
        node->Read(stream);
        return true;
    }
    KxOglColorSet4ub* set = static_cast<KxOglColorSet4ub*>(node);
    // The qualified call reads just the mode word that precedes the colours. An unqualified Read
    // would run the byte set's own version and take the float data for bytes.
    set->KxOglColorSet::Read(stream);
    KxOglArray stored;
    KxOglGetStreamCompressSettings(*stream).ReadColours(stream, &stored);
    FloatsToBytes(stored, &set->colours);
    return true;
}

bool ReadByteColours(KxUReadStream* stream, int32_t, void* object) {
    KxOglNode* node = ObjectAsNode(object);
    if (node->GetType() == KxOglColorSet4ub::s_type) {
        node->Read(stream);
        return true;
    }
    KxOglColorSet4f* set = static_cast<KxOglColorSet4f*>(node);
    set->KxOglColorSet::Read(stream);
    KxOglArray stored;
    // Uses the same version test as KxOglColorSet4ub::Read, so both ways of reading a stored byte
    // set consume the same data.
    ReadByteColourArray(stream, &stored);
    BytesToFloats(stored, &set->colours);
    return true;
}

bool WriteFloatColours(KxUWriteStream* stream, int32_t, void* object) {
    KxOglNode* node = ObjectAsNode(object);
    if (node->GetType() == KxOglColorSet4f::s_type) {
        node->Write(stream);
        return true;
    }
    KxOglColorSet4ub* set = static_cast<KxOglColorSet4ub*>(node);
    // Writes the mode before the colours, in the order that KxOglColorSet4f::Read expects, so the
    // result reads back like a set that was float all along.
    set->KxOglColorSet::Write(stream);
    KxOglArray stored;
    BytesToFloats(set->colours, &stored);
    KxOglGetStreamCompressSettings(*stream).WriteColours(stream, stored);
    return true;
}

bool WriteByteColours(KxUWriteStream* stream, int32_t, void* object) {
    KxOglNode* node = ObjectAsNode(object);
    if (node->GetType() == KxOglColorSet4ub::s_type) {
        node->Write(stream);
        return true;
    }
    KxOglColorSet4f* set = static_cast<KxOglColorSet4f*>(node);
    set->KxOglColorSet::Write(stream);
    KxOglArray stored;
    FloatsToBytes(set->colours, &stored);
    // Shared with KxOglColorSet4ub::Write, which keeps the converted form identical in layout to
    // the native one at each schema version.
    WriteByteColourArray(stream, stored);
    return true;
}

int32_t StreamIdOf(int32_t type) {
    return KxOglNode::GetStreamId(type);
}

}  // namespace

const KxOglCompressSettings& KxOglGetStreamCompressSettings(const KxUStreamSettings& stream) {
    // Takes the settings base that both stream classes convert to, so reading and writing find
    // their settings in the same way. The reference may point into the database and must not be
    // kept beyond its life.
    const KxOglDB* database = KxOglDB::Get(stream);
    return database ? database->compression : kNoCompression;
}

// ---- Conversions ----

int16_t KxOglNormalToShort(float value) {
    // Only NaN differs from itself. It has to be caught first, because it would pass both limits
    // below and its conversion to an integer is undefined.
    if (!(value == value)) return 0;
    if (value > 1) value = 1;
    if (value < -1) value = -1;
    // The cast cuts towards zero: 0.5 gives 16383.5 and is stored as 16383. The limits map to
    // 32767 and -32767, so -32768 is never produced.
    return int16_t(value * 32767.0f);
}

float KxOglShortToNormal(int16_t value) {
    // Divides by the factor used above, so 32767 gives exactly 1. A stored -32768 would give
    // slightly less than -1.
    return float(value) / 32767.0f;
}

uint8_t KxOglColourToByte(float value) {
    // Written as a negated test so that NaN is caught together with zero and negative values.
    if (!(value > 0)) return 0;
    if (value > 1) value = 1;
    // Cuts the fraction off and does not round: 0.5 gives 127.5 and becomes 127.
    return uint8_t(value * 255.0f);
}

float KxOglByteToColour(uint8_t value) {
    return float(value) / 255.0f;
}

// ---- Coordinates ----

void KxOglCoordSet::Init() {
    if (!KxUComponent::Init(&g_coordComponent, "KxOglCoordSet")) return;
    KxOglNode::Init();
    // The base type is registered first because s_type is then passed as the parent of the
    // concrete type. It has no create, read or write function, as it is not stored itself.
    KxOglNode::RegisterType(&s_type, "KxOglCoordSet", KxOglNode::GetClassType(), nullptr, nullptr, nullptr);
    KxOglNode::RegisterType(&KxOglCoordSet3f::s_type, "KxOglCoordSet3f", s_type, KxOglNode::WriteAdapter,
                            KxOglCreateNode<KxOglCoordSet3f>, KxOglNode::ReadAdapter);
}

void KxOglCoordSet::Term() {
    if (!KxUComponent::Term(&g_coordComponent)) return;
    // Undoes Init in reverse: the derived type goes before its parent, and KxOglNode, which both
    // depend on, goes last.
    KxOglNode::UnregisterType(&KxOglCoordSet3f::s_type);
    KxOglNode::UnregisterType(&s_type);
    KxOglNode::Term();
}

bool KxOglCoordSet3f::IsEqualTo(const KxOglNode* other) const {
    return SameArray(other, points, &KxOglCoordSet3f::points);
}

uint64_t KxOglCoordSet3f::GetContentsMemoryUsage(KxUDict*, int32_t filterType, uint32_t) const {
    return ArrayUsage(points, s_type, filterType);
}

void KxOglCoordSet3f::Write(KxUWriteStream* stream) {
    // The compression settings come from the stream's database, so the same set may be stored
    // differently in two databases.
    KxOglGetStreamCompressSettings(*stream).WriteCoords(stream, points);
}

void KxOglCoordSet3f::Read(KxUReadStream* stream) {
    KxOglGetStreamCompressSettings(*stream).ReadCoords(stream, &points);
}

// ---- Texture coordinates ----

void KxOglTexCoordSet::Init() {
    if (!KxUComponent::Init(&g_texCoordComponent, "KxOglTexCoordSet")) return;
    KxOglNode::Init();
    KxOglNode::RegisterType(&s_type, "KxOglTexCoordSet", KxOglNode::GetClassType(), nullptr, nullptr,
                            nullptr);
    // With a single in-memory form there is nothing to convert, so the general adapters of
    // KxOglNode are enough.
    KxOglNode::RegisterType(&KxOglTexCoordSet2f::s_type, "KxOglTexCoordSet2f", s_type,
                            KxOglNode::WriteAdapter, KxOglCreateNode<KxOglTexCoordSet2f>,
                            KxOglNode::ReadAdapter);
}

void KxOglTexCoordSet::Term() {
    if (!KxUComponent::Term(&g_texCoordComponent)) return;
    KxOglNode::UnregisterType(&KxOglTexCoordSet2f::s_type);
    KxOglNode::UnregisterType(&s_type);
    KxOglNode::Term();
}

bool KxOglTexCoordSet2f::IsEqualTo(const KxOglNode* other) const {
    return SameArray(other, coords, &KxOglTexCoordSet2f::coords);
}

uint64_t KxOglTexCoordSet2f::GetContentsMemoryUsage(KxUDict*, int32_t filterType, uint32_t) const {
    return ArrayUsage(coords, s_type, filterType);
}

void KxOglTexCoordSet2f::Write(KxUWriteStream* stream) {
    KxOglGetStreamCompressSettings(*stream).WriteTexCoords(stream, coords);
}

void KxOglTexCoordSet2f::Read(KxUReadStream* stream) {
    KxOglGetStreamCompressSettings(*stream).ReadTexCoords(stream, &coords);
}

// ---- Normals ----

void KxOglNormalSet::Init() {
    if (!KxUComponent::Init(&g_normalComponent, "KxOglNormalSet")) return;
    KxOglNode::Init();
    KxOglNode::RegisterType(&s_type, "KxOglNormalSet", KxOglNode::GetClassType(), nullptr, nullptr, nullptr);
    // Both normal types share one create function but have their own read and write adapters,
    // because the stored type decides the layout while the option decides the object.
    KxOglNode::RegisterType(&KxOglNormalSet3f::s_type, "KxOglNormalSet3f", s_type, WriteFloatNormals,
                            CreateNormalSet, ReadFloatNormals);
    KxOglNode::RegisterType(&KxOglNormalSet3s::s_type, "KxOglNormalSet3s", s_type, WriteShortNormals,
                            CreateNormalSet, ReadShortNormals);
    KxOglOpenGLOptions::Init();
    // Read only after the options component has been started on the line before, and kept in the
    // flag that CreateNormalSet and KxOglChooseNormalStreamId use.
    g_useShortNormals = KxOglOpenGLOptions::GetUseShortNormals();
}

void KxOglNormalSet::Term() {
    if (!KxUComponent::Term(&g_normalComponent)) return;
    // The options were started last in Init, so they are ended first, before the types are
    // unregistered.
    KxOglOpenGLOptions::Term();
    KxOglNode::UnregisterType(&KxOglNormalSet3s::s_type);
    KxOglNode::UnregisterType(&KxOglNormalSet3f::s_type);
    KxOglNode::UnregisterType(&s_type);
    KxOglNode::Term();
}

bool KxOglNormalSet::UsesShortNormals() {
    return g_useShortNormals;
}

bool KxOglNormalSet3f::IsEqualTo(const KxOglNode* other) const {
    return SameArray(other, normals, &KxOglNormalSet3f::normals);
}

uint64_t KxOglNormalSet3f::GetContentsMemoryUsage(KxUDict*, int32_t filterType, uint32_t) const {
    return ArrayUsage(normals, s_type, filterType);
}

void KxOglNormalSet3f::Write(KxUWriteStream* stream) {
    KxOglGetStreamCompressSettings(*stream).WriteNormals(stream, normals);
}

void KxOglNormalSet3f::Read(KxUReadStream* stream) {
    KxOglGetStreamCompressSettings(*stream).ReadNormals(stream, &normals);
}

void KxOglNormalSet3f::BindToDevice(KxOglOGSDevice* device) const {
    // Hands over the array's own pointer without copying. It goes stale when the array is resized
    // or freed, so the set must be bound again after such a change. An empty set gives null.
    device->floatNormals = normals.Floats();
}

bool KxOglNormalSet3s::IsEqualTo(const KxOglNode* other) const {
    return SameArray(other, normals, &KxOglNormalSet3s::normals);
}

uint64_t KxOglNormalSet3s::GetContentsMemoryUsage(KxUDict*, int32_t filterType, uint32_t) const {
    return ArrayUsage(normals, s_type, filterType);
}

void KxOglNormalSet3s::Write(KxUWriteStream* stream) {
    KxOglGetStreamCompressSettings(*stream).WriteShortNormals(stream, normals);
}

void KxOglNormalSet3s::Read(KxUReadStream* stream) {
    KxOglGetStreamCompressSettings(*stream).ReadShortNormals(stream, &normals);
}

void KxOglNormalSet3s::BindToDevice(KxOglOGSDevice* device) const {
    // Fills a different field from the float set and leaves floatNormals as it was.
    device->shortNormals = normals.Shorts();
}

// ---- Colours ----

void KxOglColorSet::Init() {
    if (!KxUComponent::Init(&g_colourComponent, "KxOglColorSet")) return;
    KxOglNode::Init();
    KxOglNode::RegisterType(&s_type, "KxOglColorSet", KxOglNode::GetClassType(), nullptr, nullptr, nullptr);
    // RGB has no compact partner, so it uses the plain create function and adapters, unlike the
    // two RGBA types below.
    KxOglNode::RegisterType(&KxOglColorSet3f::s_type, "KxOglColorSet3f", s_type, KxOglNode::WriteAdapter,
                            KxOglCreateNode<KxOglColorSet3f>, KxOglNode::ReadAdapter);
    KxOglNode::RegisterType(&KxOglColorSet4f::s_type, "KxOglColorSet4f", s_type, WriteFloatColours,
                            CreateColourSet, ReadFloatColours);
    KxOglNode::RegisterType(&KxOglColorSet4ub::s_type, "KxOglColorSet4ub", s_type, WriteByteColours,
                            CreateColourSet, ReadByteColours);
    KxOglOpenGLOptions::Init();
    // Sets the choice for RGBA sets created or stored from here on; sets that already exist keep
    // their form and are converted when stored as the other.
    g_useByteColours = KxOglOpenGLOptions::GetUseByteColors();
}

void KxOglColorSet::Term() {
    if (!KxUComponent::Term(&g_colourComponent)) return;
    KxOglOpenGLOptions::Term();
    KxOglNode::UnregisterType(&KxOglColorSet4ub::s_type);
    KxOglNode::UnregisterType(&KxOglColorSet4f::s_type);
    KxOglNode::UnregisterType(&KxOglColorSet3f::s_type);
    KxOglNode::UnregisterType(&s_type);
    KxOglNode::Term();
}

bool KxOglColorSet::UsesByteColours() {
    return g_useByteColours;
}

void KxOglColorSet::Write(KxUWriteStream* stream) {
    // The mode comes first in the stored form of each colour set, including those written by the
    // converting adapters. Moving it would make all the colour readers take the wrong data.
    stream->WriteKind11Word(mode);
}

void KxOglColorSet::Read(KxUReadStream* stream) {
    mode = stream->ReadKind11Word();
}

bool KxOglColorSet3f::IsEqualTo(const KxOglNode* other) const {
    return SameArray(other, colours, &KxOglColorSet3f::colours);
}

uint64_t KxOglColorSet3f::GetContentsMemoryUsage(KxUDict*, int32_t filterType, uint32_t) const {
    return ArrayUsage(colours, s_type, filterType);
}

void KxOglColorSet3f::Write(KxUWriteStream* stream) {
    KxOglColorSet::Write(stream);
    // RGB colours are stored as a plain counted array at every version and do not pass through the
    // compression settings.
    colours.Write(stream, KxOglElement::kFloat3);
}

void KxOglColorSet3f::Read(KxUReadStream* stream) {
    KxOglColorSet::Read(stream);
    colours.Read(stream, KxOglElement::kFloat3);
}

void KxOglColorSet3f::BindToDevice(KxOglOGSDevice* device) const {
    device->rgbColours = colours.Floats();
}

bool KxOglColorSet4f::IsEqualTo(const KxOglNode* other) const {
    return SameArray(other, colours, &KxOglColorSet4f::colours);
}

uint64_t KxOglColorSet4f::GetContentsMemoryUsage(KxUDict*, int32_t filterType, uint32_t) const {
    return ArrayUsage(colours, s_type, filterType);
}

void KxOglColorSet4f::Write(KxUWriteStream* stream) {
    KxOglColorSet::Write(stream);
    // The float set goes through the codec at every schema version; only the byte form has a plain
    // variant for older ones.
    KxOglGetStreamCompressSettings(*stream).WriteColours(stream, colours);
}

void KxOglColorSet4f::Read(KxUReadStream* stream) {
    KxOglColorSet::Read(stream);
    KxOglGetStreamCompressSettings(*stream).ReadColours(stream, &colours);
}

void KxOglColorSet4f::BindToDevice(KxOglOGSDevice* device) const {
    device->rgbaColours = colours.Floats();
}

bool KxOglColorSet4ub::IsEqualTo(const KxOglNode* other) const {
    return SameArray(other, colours, &KxOglColorSet4ub::colours);
}

uint64_t KxOglColorSet4ub::GetContentsMemoryUsage(KxUDict*, int32_t filterType, uint32_t) const {
    return ArrayUsage(colours, s_type, filterType);
}

void KxOglColorSet4ub::Write(KxUWriteStream* stream) {
    KxOglColorSet::Write(stream);
    WriteByteColourArray(stream, colours);
}

void KxOglColorSet4ub::Read(KxUReadStream* stream) {
    KxOglColorSet::Read(stream);
    ReadByteColourArray(stream, &colours);
}

void KxOglColorSet4ub::BindToDevice(KxOglOGSDevice* device) const {
    // As with the other sets, the device gets the live block, so the bytes must stay in place
    // while it is used.
    device->byteColours = colours.Bytes();
}

// ---- The writer's choice ----

int32_t KxOglChooseNormalStreamId(const KxUWriteStream& stream) {
    // The short type is first stored at version 73. For 72 the float type is chosen even if the
    // set holds shorts, and WriteFloatNormals converts it.
    const bool compact = g_useShortNormals && stream.schemaVersion > 72;
    return StreamIdOf(compact ? KxOglNormalSet3s::s_type : KxOglNormalSet3f::s_type);
}

int32_t KxOglChooseColorStreamId(const KxUWriteStream& stream, const KxOglColorSet* set) {
    // An RGB set keeps its type whatever the option says, since the RGBA adapters would cast it to
    // the wrong class. With a null set the answer is the RGBA type that the option and version
    // allow.
    if (set && set->GetType() == KxOglColorSet3f::s_type) return StreamIdOf(KxOglColorSet3f::s_type);
    // Byte colours start one version later than short normals: at version 73 normals may be stored
    // as shorts while RGBA colours are still stored as floats.
    const bool compact = g_useByteColours && stream.schemaVersion > 73;
    return StreamIdOf(compact ? KxOglColorSet4ub::s_type : KxOglColorSet4f::s_type);
}

void KxOglWriteNormalSet(KxUWriteStream* stream, KxOglNormalSet* set) {
    if (!set) {
        // A missing set is stored as a null reference with id 0, which keeps its place in the
        // stream.
        stream->WriteObjectRef(nullptr, 0, nullptr);
        return;
    }
    // The id passed is the chosen stored type, not the type of the object. The cast to KxOglNode*
    // gives the write adapters the pointer that ObjectAsNode relies on.
    stream->WriteObjectRef(static_cast<KxOglNode*>(set), KxOglChooseNormalStreamId(*stream), nullptr);
}

void KxOglWriteColorSet(KxUWriteStream* stream, KxOglColorSet* set) {
    if (!set) {
        stream->WriteObjectRef(nullptr, 0, nullptr);
        return;
    }
    // The set itself takes part in the choice here, unlike with normals, because RGB sets must
    // keep their own id.
    stream->WriteObjectRef(static_cast<KxOglNode*>(set), KxOglChooseColorStreamId(*stream, set), nullptr);
}

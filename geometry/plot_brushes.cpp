// The brushes of the 2D drawing model but the image brush: records, equality and transparency.
#include "geometry/plot_brushes.h"

#include "geometry/plot_model.h"
#include "runtime/component.h"
#include "storage/object_stream.h"

// The type numbers start at 0, and registration is given their addresses. The gradient brushes
// define theirs inline in the class template.
int32_t KxPlBrush::s_type = 0;
int32_t KxPlSolidColorBrush::s_type = 0;
int32_t KxPlVertexColorBrush::s_type = 0;
int32_t KxPlHatchPattern::s_type = 0;
int32_t KxPlHatchBrush::s_type = 0;
int32_t KxPlGeometryBrush::s_type = 0;

namespace {

KxUComponent g_hatch_brush_component;
KxUComponent g_geometry_brush_component;

}  // namespace

// The cast is unchecked, so other must be a non-null node of this same type; the comparisons of
// the other brushes rely on the same.
bool KxPlSolidColorBrush::IsEqualTo(const KxOglNode* other) const {
    return colour.Equals(static_cast<const KxPlSolidColorBrush*>(other)->colour);
}

void KxPlSolidColorBrush::Write(KxUWriteStream* stream) {
    colour.Write(stream);
}

void KxPlSolidColorBrush::Read(KxUReadStream* stream) {
    colour.Read(stream);
}

// Both vectors grow together, so entry i of one belongs to entry i of the other. The colour word
// is kept as a signed integer and cast back when written.
void KxPlGradientStops::Add(double offset, KxPlColor colour) {
    offsets.PushBack(offset);
    colours.PushBack(int32_t(colour.argb));
    m_present = true;
}

void KxPlGradientStops::Clear() {
    offsets.Resize(0);
    colours.Resize(0);
    m_present = false;
}

// Two absent lists are equal without a look at the vectors; an absent and a present one never are.
bool KxPlGradientStops::IsEqual(const KxPlGradientStops& other) const {
    if (m_present != other.m_present) return false;
    return !m_present || (offsets.Equals(other.offsets) && colours.Equals(other.colours));
}

// An absent list goes out as a count of 0, which Read turns back into an absent list.
void KxPlGradientStops::Write(KxUWriteStream* stream) const {
    stream->WriteUInt32(uint32_t(offsets.GetLength()));
    for (int32_t i = 0; i < offsets.GetLength(); ++i) {
        stream->WriteReal(offsets[i]);
        KxPlColor(uint32_t(colours[i])).Write(stream);
    }
}

void KxPlGradientStops::Read(KxUReadStream* stream) {
    // Old stops go first, so reading into a used list replaces them, and a failed or zero count
    // leaves the list absent.
    Clear();
    const uint32_t count = stream->ReadUInt32();
    if (stream->error || count == 0) return;
    m_present = true;
    for (uint32_t i = 0; i < count && stream->error == 0; ++i) {
        const double offset = stream->ReadReal();
        KxPlColor colour;
        colour.Read(stream);
        // A pair whose offset or colour failed to read is dropped whole. If the second of three
        // pairs fails, one stop remains.
        if (stream->error) break;
        Add(offset, colour);
    }
}

template <int32_t Kind, int32_t Reals>
bool KxPlGradientBrush<Kind, Reals>::IsEqualTo(const KxOglNode* other) const {
    // A NaN opacity equals nothing, so a brush that has one is unequal even to itself.
    const auto* theirs = static_cast<const KxPlGradientBrush*>(other);
    return matrix.IsEqual(theirs->matrix) && opacity == theirs->opacity &&
           KxPlRealsEqual(reals, theirs->reals, Reals) && stops.IsEqual(theirs->stops) &&
           word == theirs->word;
}

template <int32_t Kind, int32_t Reals>
void KxPlGradientBrush<Kind, Reals>::Write(KxUWriteStream* stream) {
    matrix.Write(stream);
    stream->WriteReal(opacity);
    KxPlWriteReals(stream, reals, Reals);
    stops.Write(stream);
    stream->WriteKind11Word(word);
}

// Takes the fields in exactly the order Write puts them out; nothing in the record marks a field,
// so the two must change together.
template <int32_t Kind, int32_t Reals>
void KxPlGradientBrush<Kind, Reals>::Read(KxUReadStream* stream) {
    matrix.Read(stream);
    opacity = stream->ReadReal();
    KxPlReadReals(stream, reals, Reals);
    stops.Read(stream);
    word = stream->ReadKind11Word();
}

// The member bodies live in this source file and the header declares these two instantiations
// extern, so a gradient with other parameters needs its own line here and there.
template class KxPlGradientBrush<3, 4>;
template class KxPlGradientBrush<4, 6>;

bool KxPlHatchPattern::IsEqualTo(const KxOglNode* other) const {
    return values.IsEqual(static_cast<const KxPlHatchPattern*>(other)->values);
}

void KxPlHatchPattern::Write(KxUWriteStream* stream) {
    KxPlWriteReals(stream, reals, 5);
    values.Write(stream, KxOglElement::kFloat);
}

void KxPlHatchPattern::Read(KxUReadStream* stream) {
    // The reals carry no count in the record, so the 5 must match the one in Write and the size of
    // the array.
    KxPlReadReals(stream, reals, 5);
    values.Read(stream, KxOglElement::kFloat);
}

// Registers the pattern type and not the brush's own. The pattern's parent is the plain node type,
// because a pattern is not a brush. The early return keeps the registration from running when the
// component call reports false.
void KxPlHatchBrush::Init() {
    if (!KxUComponent::Init(&g_hatch_brush_component, "KxPlHatchBrush")) return;
    RegisterType(&KxPlHatchPattern::s_type, "KxPlHatchPattern", KxOglNode::GetClassType(), WriteAdapter,
                 KxOglCreateNode<KxPlHatchPattern>, ReadAdapter);
}

void KxPlHatchBrush::Term() {
    if (!KxUComponent::Term(&g_hatch_brush_component)) return;
    UnregisterType(&KxPlHatchPattern::s_type);
}

int32_t KxPlHatchBrush::IsInitialised() {
    return g_hatch_brush_component.initCount;
}

bool KxPlHatchBrush::IsEqualTo(const KxOglNode* other) const {
    const auto* theirs = static_cast<const KxPlHatchBrush*>(other);
    return KxPlRealsEqual(reals, theirs->reals, 2) && patterns.IsEqual(theirs->patterns);
}

void KxPlHatchBrush::Write(KxUWriteStream* stream) {
    KxPlWriteReals(stream, reals, 2);
    patterns.Write(stream, false);
    stream->WriteUInt32(uint32_t(values.GetLength()));
    for (int32_t i = 0; i < values.GetLength(); ++i) stream->WriteReal(values[i]);
}

void KxPlHatchBrush::Read(KxUReadStream* stream) {
    // Emptied first, because the loop below appends and a second Read would otherwise add to the
    // old values.
    values.Resize(0);
    KxPlReadReals(stream, reals, 2);
    patterns.Read(stream, KxPlHatchPattern::GetClassType(), false);
    const uint32_t count = stream->ReadUInt32();
    for (uint32_t i = 0; i < count && stream->error == 0; ++i) {
        const double value = stream->ReadReal();
        // The error is tested again after the read, so the value of a failed read is not stored:
        // with a count of 3 and a failure at the second, one value remains.
        if (stream->error == 0) values.PushBack(value);
    }
}

void KxPlGeometryBrush::Init() {
    if (!KxUComponent::Init(&g_geometry_brush_component, "KxPlGeometryBrush")) return;
    // The parent's type number is read at this moment, so KxPlBrush must have been registered
    // before this runs.
    RegisterType(&s_type, "KxPlGeometryBrush", KxPlBrush::GetClassType(), WriteAdapter,
                 KxOglCreateNode<KxPlGeometryBrush>, ReadAdapter);
    RegisterType(&KxPlResource::s_type, "KxPlResource", KxOglNode::GetClassType(), WriteAdapter,
                 KxOglCreateNode<KxPlResource>, ReadAdapter);
}

// Unregisters in the reverse order of Init, the resource type before the brush type.
void KxPlGeometryBrush::Term() {
    if (!KxUComponent::Term(&g_geometry_brush_component)) return;
    UnregisterType(&KxPlResource::s_type);
    UnregisterType(&s_type);
}

int32_t KxPlGeometryBrush::IsInitialised() {
    return g_geometry_brush_component.initCount;
}

// Passing null to the setters gives up what the brush holds: its counted reference to the drawing
// and the cache it owns.
KxPlGeometryBrush::~KxPlGeometryBrush() {
    SetDrawing(nullptr);
    SetCache(nullptr);
}

bool KxPlGeometryBrush::IsEqualTo(const KxOglNode* other) const {
    const auto* theirs = static_cast<const KxPlGeometryBrush*>(other);
    return matrix.IsEqual(theirs->matrix) && opacity == theirs->opacity &&
           KxPlRealsEqual(points, theirs->points, 8) && word == theirs->word &&
           realValue == theirs->realValue;
}

void KxPlGeometryBrush::Write(KxUWriteStream* stream) {
    matrix.Write(stream);
    stream->WriteReal(opacity);
    KxPlWriteReals(stream, points, 8);
    stream->WriteKind11Word(word);
    stream->WriteReal(realValue);
    WriteTyped(stream, m_drawing);
}

// The drawing comes last, as in Write, and replaces the one held. The cache is not part of the
// record and is left as it was.
void KxPlGeometryBrush::Read(KxUReadStream* stream) {
    matrix.Read(stream);
    opacity = stream->ReadReal();
    KxPlReadReals(stream, points, 8);
    word = stream->ReadKind11Word();
    realValue = stream->ReadReal();
    SetDrawing(KxPlReadTyped<KxPlResource>(stream));
}

void KxPlGeometryBrush::SetDrawing(KxPlResource* drawing) {
    KxPlSetNode(&m_drawing, drawing);
}

// The brush takes ownership of the cache. Without the first test, setting the cache already held
// would delete it and then keep the dead pointer.
void KxPlGeometryBrush::SetCache(KxPlBrushCache* cache) {
    if (cache == m_cache) return;
    delete m_cache;
    m_cache = cache;
}

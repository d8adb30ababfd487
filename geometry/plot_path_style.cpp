// Path styles, path stream styles and strokes: records, equality and their components.
#include "geometry/plot_path_style.h"

#include <cstring>

#include "geometry/plot_brushes.h"
#include "geometry/plot_image_brush.h"
#include "geometry/plot_path.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "storage/object_stream.h"

// Stores how figures are drawn: a path style refers to a fill brush, a stroke and a second brush,
// and a stroke to its own brush. Setters replace these counted references, and the destructors
// drop them by setting null. Records have no field tags in this code, so each Read must follow its
// Write step by step, including whether a node goes through the shared or the typed call. The
// components register the types that streams look up, and their Term functions undo that in
// reverse.
int32_t KxPlPathStreamStyle::s_type = 0;
int32_t KxPlStroke::s_type = 0;
int32_t KxPlPathStyle::s_type = 0;

namespace {

KxUComponent g_path_stream_style_component;
KxUComponent g_stroke_component;
KxUComponent g_path_style_component;

// Gives a type that streams can create the common node adapters and its own create function.
// KxPlBrush does not come through here, because as a base type it is registered without any
// functions.
void PathStyleRegisterConcrete(int32_t* type, const char* name, int32_t parent,
                               KxUStreamCreateFunction create) {
    KxOglNode::RegisterType(type, name, parent, KxOglNode::WriteAdapter, create, KxOglNode::ReadAdapter);
}

}  // namespace

void KxPlPathStreamStyle::Init() {
    if (!KxUComponent::Init(&g_path_stream_style_component, "KxPlPathStreamStyle")) return;
    PathStyleRegisterConcrete(&s_type, "KxPlPathStreamStyle", KxOglNode::GetClassType(),
                              KxOglCreateNode<KxPlPathStreamStyle>);
}

void KxPlPathStreamStyle::Term() {
    if (!KxUComponent::Term(&g_path_stream_style_component)) return;
    UnregisterType(&s_type);
}

int32_t KxPlPathStreamStyle::IsInitialised() {
    return g_path_stream_style_component.initCount;
}

bool KxPlPathStreamStyle::IsEqualTo(const KxOglNode* other) const {
    const auto* theirs = static_cast<const KxPlPathStreamStyle*>(other);
    // The matrix values count only when both sides have a matrix, so what an absent matrix holds
    // cannot make two styles differ. Comparing bytes makes 0.0 and -0.0 different, where a
    // comparison with == would call them equal.
    if (word != theirs->word || matrix.present != theirs->matrix.present) return false;
    return !matrix.present ||
           std::memcmp(matrix.values.m, theirs->matrix.values.m, sizeof(matrix.values.m)) == 0;
}

void KxPlPathStreamStyle::Write(KxUWriteStream* stream) {
    stream->WriteKind11Word(word);
    matrix.Write(stream);
}

void KxPlPathStreamStyle::Read(KxUReadStream* stream) {
    word = stream->ReadKind11Word();
    matrix.Read(stream);
}

void KxPlStroke::Init() {
    if (!KxUComponent::Init(&g_stroke_component, "KxPlStroke")) return;
    // The stroke component also starts the error and memory components. Term closes them after the
    // type is unregistered, memory before error, the reverse of this order.
    KxUError::Init();
    KxUMemory::Init();
    PathStyleRegisterConcrete(&s_type, "KxPlStroke", KxOglNode::GetClassType(), KxOglCreateNode<KxPlStroke>);
}

void KxPlStroke::Term() {
    if (!KxUComponent::Term(&g_stroke_component)) return;
    UnregisterType(&s_type);
    KxUMemory::Terminate();
    KxUError::Term();
}

int32_t KxPlStroke::IsInitialised() {
    return g_stroke_component.initCount;
}

KxPlStroke::~KxPlStroke() {
    SetBrush(nullptr);
}

void KxPlStroke::SetBrush(KxPlBrush* brush) {
    KxPlSetNode(&m_brush, brush);
}

bool KxPlStroke::IsEqualTo(const KxOglNode* other) const {
    const auto* theirs = static_cast<const KxPlStroke*>(other);
    // The reals compare with ==, so 0.0 equals -0.0 and a NaN in any of them makes the stroke
    // unequal even to itself. The two arrays are compared last, once the single values agree.
    if (!KxPlNodesEqual(m_brush, theirs->m_brush) || flag != theirs->flag || lastReal != theirs->lastReal)
        return false;
    for (int32_t i = 0; i < 3; ++i)
        if (codes[i] != theirs->codes[i]) return false;
    for (int32_t i = 0; i < 4; ++i)
        if (reals[i] != theirs->reals[i]) return false;
    return arrays[0].IsEqual(theirs->arrays[0]) && arrays[1].IsEqual(theirs->arrays[1]);
}

void KxPlStroke::Write(KxUWriteStream* stream) {
    WriteTyped(stream, m_brush);
    // These loops take their lengths from the member arrays: three codes, four reals and two float
    // arrays. Changing a size in the header therefore changes the record, and older streams would
    // no longer line up.
    for (uint8_t code : codes) stream->WriteUInt8(code);
    for (double value : reals) stream->WriteReal(value);
    for (const KxOglArray& array : arrays) array.Write(stream, KxOglElement::kFloat);
    stream->WriteBool(&flag);
    stream->WriteReal(lastReal);
}

void KxPlStroke::Read(KxUReadStream* stream) {
    // The brush was written with WriteTyped, so it is read with the typed call, not the shared one
    // that the path style uses for its fill.
    SetBrush(KxPlReadTyped<KxPlBrush>(stream));
    for (uint8_t& code : codes) code = stream->ReadUInt8();
    for (double& value : reals) value = stream->ReadReal();
    for (KxOglArray& array : arrays) {
        // Frees what the stroke held before, so reading into a used node starts from an empty
        // array.
        array.FreeData();
        array.Read(stream, KxOglElement::kFloat);
    }
    flag = KxPlReadBool(stream);
    lastReal = stream->ReadReal();
}

void KxPlPathStyle::Init() {
    if (!KxUComponent::Init(&g_path_style_component, "KxPlPathStyle")) return;
    const int32_t node = KxOglNode::GetClassType();
    PathStyleRegisterConcrete(&s_type, "KxPlPathStyle", node, KxOglCreateNode<KxPlPathStyle>);
    // The base brush type has no create, read or write function. It exists as the parent of the
    // concrete brushes.
    RegisterType(&KxPlBrush::s_type, "KxPlBrush", node, nullptr, nullptr, nullptr);
    KxPlGeometryBrush::Init();
    KxPlHatchBrush::Init();
    // Taken only after KxPlBrush is registered. Read any earlier, it would not yet hold the id
    // that the brushes below need as their parent.
    const int32_t brush = KxPlBrush::s_type;
    // The hatch brush needs both its own Init, called above, and this registration. The geometry
    // and image brushes get only their Init call here.
    PathStyleRegisterConcrete(&KxPlHatchBrush::s_type, "KxPlHatchBrush", brush,
                              KxOglCreateNode<KxPlHatchBrush>);
    KxPlImageBrush::Init();
    PathStyleRegisterConcrete(&KxPlLinearGradientBrush::s_type, "KxPlLinearGradientBrush", brush,
                              KxOglCreateNode<KxPlLinearGradientBrush>);
    PathStyleRegisterConcrete(&KxPlRadialGradientBrush::s_type, "KxPlRadialGradientBrush", brush,
                              KxOglCreateNode<KxPlRadialGradientBrush>);
    PathStyleRegisterConcrete(&KxPlSolidColorBrush::s_type, "KxPlSolidColorBrush", brush,
                              KxOglCreateNode<KxPlSolidColorBrush>);
    PathStyleRegisterConcrete(&KxPlVertexColorBrush::s_type, "KxPlVertexColorBrush", brush,
                              KxOglCreateNode<KxPlVertexColorBrush>);
}

void KxPlPathStyle::Term() {
    if (!KxUComponent::Term(&g_path_style_component)) return;
    // Exact reverse of Init: children leave the registry before KxPlBrush, and the hatch type goes
    // before KxPlHatchBrush::Term.
    UnregisterType(&KxPlVertexColorBrush::s_type);
    UnregisterType(&KxPlSolidColorBrush::s_type);
    UnregisterType(&KxPlRadialGradientBrush::s_type);
    UnregisterType(&KxPlLinearGradientBrush::s_type);
    KxPlImageBrush::Term();
    UnregisterType(&KxPlHatchBrush::s_type);
    KxPlHatchBrush::Term();
    KxPlGeometryBrush::Term();
    UnregisterType(&KxPlBrush::s_type);
    UnregisterType(&s_type);
}

int32_t KxPlPathStyle::IsInitialised() {
    return g_path_style_component.initCount;
}

KxPlPathStyle::~KxPlPathStyle() {
    SetFill(nullptr);
    SetStroke(nullptr);
    SetSecondBrush(nullptr);
}

void KxPlPathStyle::SetFill(KxPlBrush* brush) {
    KxPlSetNode(&m_fill, brush);
}

void KxPlPathStyle::SetStroke(KxPlStroke* stroke) {
    KxPlSetNode(&m_stroke, stroke);
}

void KxPlPathStyle::SetSecondBrush(KxPlBrush* brush) {
    KxPlSetNode(&m_second, brush);
}

bool KxPlPathStyle::IsEqualTo(const KxOglNode* other) const {
    const auto* theirs = static_cast<const KxPlPathStyle*>(other);
    // A path style is equal only if the nodes it refers to are equal as well, the clip figures
    // included.
    return KxPlNodesEqual(m_fill, theirs->m_fill) && KxPlNodesEqual(m_stroke, theirs->m_stroke) &&
           matrix.IsEqual(theirs->matrix) && realValue == theirs->realValue &&
           KxPlNodesEqual(m_second, theirs->m_second) && clipFigures.IsEqual(theirs->clipFigures);
}

void KxPlPathStyle::Write(KxUWriteStream* stream) {
    // Fill and stroke go out as shared nodes, the second brush as a typed one. Read makes the same
    // choice for each of the three.
    KxPlWriteShared(stream, m_fill);
    KxPlWriteShared(stream, m_stroke);
    matrix.Write(stream);
    stream->WriteReal(realValue);
    WriteTyped(stream, m_second);
    clipFigures.Write(stream, false);
}

void KxPlPathStyle::Read(KxUReadStream* stream) {
    SetFill(KxPlReadShared<KxPlBrush>(stream));
    SetStroke(KxPlReadShared<KxPlStroke>(stream));
    matrix.Read(stream);
    realValue = stream->ReadReal();
    SetSecondBrush(KxPlReadTyped<KxPlBrush>(stream));
    // Write never produces these strings, but older records have them exactly here. Without the
    // skip, their bytes would be taken for the clip count. By the header's limit, data version 209
    // takes this step and 210 does not.
    if (stream->dataVersion < kKxPlLegacyStringsBefore) KxPlSkipLegacyStrings(stream);
    // Entries are checked against the KxPlPathFigure type id, which that class's own Init sets.
    // The flag is false here and in Write, while a figure passes true for its segments.
    clipFigures.Read(stream, KxPlPathFigure::GetClassType(), false);
}

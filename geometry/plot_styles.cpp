// Appearances, viewport and canvas styles: records, equality and the appearance component.
#include "geometry/plot_styles.h"

#include "geometry/plot_brushes.h"
#include "geometry/plot_path.h"
#include "geometry/plot_path_style.h"
#include "geometry/plot_text.h"
#include "runtime/component.h"
#include "storage/object_stream.h"

// These ids are 0 until KxPlAppearance::Init hands their addresses to RegisterType, so
// GetClassType gives no usable id before that.
int32_t KxPlViewportStyle::s_type = 0;
int32_t KxPlCanvasStyle::s_type = 0;
int32_t KxPlAppearance::s_type = 0;
int32_t KxPlPathFigureAppearance::s_type = 0;

namespace {

// Counts the nested Init and Term calls; IsInitialised returns this count.
KxUComponent g_appearance_component;

}  // namespace

// The cast is unchecked, so other must already be known to be a viewport style. The other
// IsEqualTo methods here have the same precondition.
bool KxPlViewportStyle::IsEqualTo(const KxOglNode* other) const {
    const auto* theirs = static_cast<const KxPlViewportStyle*>(other);
    return matrix.IsEqual(theirs->matrix) && clipFigures.IsEqual(theirs->clipFigures);
}

void KxPlViewportStyle::Write(KxUWriteStream* stream) {
    matrix.Write(stream);
    // The last argument picks the form of the count, false for unsigned and true for signed, and
    // must be the same in Write and Read of a class.
    clipFigures.Write(stream, false);
}

void KxPlViewportStyle::Read(KxUReadStream* stream) {
    matrix.Read(stream);
    clipFigures.Read(stream, KxPlPathFigure::GetClassType(), false);
}

// Setting null goes through the counted setter and so gives back the reference taken by SetBrush.
KxPlCanvasStyle::~KxPlCanvasStyle() {
    SetBrush(nullptr);
}

void KxPlCanvasStyle::SetBrush(KxPlBrush* brush) {
    KxPlSetNode(&m_brush, brush);
}

bool KxPlCanvasStyle::IsEqualTo(const KxOglNode* other) const {
    const auto* theirs = static_cast<const KxPlCanvasStyle*>(other);
    // The real is compared exactly, with no tolerance, so 0.5 and 0.5000001 make two styles
    // unequal.
    return flag == theirs->flag && matrix.IsEqual(theirs->matrix) && realValue == theirs->realValue &&
           KxPlNodesEqual(m_brush, theirs->m_brush) && clipFigures.IsEqual(theirs->clipFigures);
}

void KxPlCanvasStyle::Write(KxUWriteStream* stream) {
    stream->WriteBool(&flag);
    matrix.Write(stream);
    stream->WriteReal(realValue);
    // The brush is written with its class, because the field can hold different brush kinds and
    // Read has to create the right one.
    WriteTyped(stream, m_brush);
    clipFigures.Write(stream, true);
}

void KxPlCanvasStyle::Read(KxUReadStream* stream) {
    flag = KxPlReadBool(stream);
    matrix.Read(stream);
    realValue = stream->ReadReal();
    SetBrush(KxPlReadTyped<KxPlBrush>(stream));
    // The old strings lie between the brush and the clip count. They have to be consumed at this
    // point, or the list would take its count from string data: version 209 has them, version 210
    // does not.
    if (stream->dataVersion < kKxPlLegacyStringsBefore) KxPlSkipLegacyStrings(stream);
    clipFigures.Read(stream, KxPlPathFigure::GetClassType(), true);
}

void KxPlAppearance::Init() {
    // A nested call stops here, since the types are already registered; it has only raised the
    // count.
    if (!KxUComponent::Init(&g_appearance_component, "KxPlAppearance")) return;
    const int32_t node = KxOglNode::GetClassType();
    // Comes first because s_type, filled in here, is passed by value as the parent of the two
    // appearances that follow. Without adapters and a create function the type counts as abstract.
    RegisterType(&s_type, "KxPlAppearance", node, nullptr, nullptr, nullptr);
    RegisterType(&KxPlPathFigureAppearance::s_type, "KxPlPathFigureAppearance", s_type, WriteAdapter,
                 KxOglCreateNode<KxPlPathFigureAppearance>, ReadAdapter);
    RegisterType(&KxPlTextAppearance::s_type, "KxPlTextAppearance", s_type, WriteAdapter,
                 KxOglCreateNode<KxPlTextAppearance>, ReadAdapter);
    RegisterType(&KxPlViewportStyle::s_type, "KxPlViewportStyle", node, WriteAdapter,
                 KxOglCreateNode<KxPlViewportStyle>, ReadAdapter);
    RegisterType(&KxPlCanvasStyle::s_type, "KxPlCanvasStyle", node, WriteAdapter,
                 KxOglCreateNode<KxPlCanvasStyle>, ReadAdapter);
    // Runs between the canvas and the text style because ids follow the order of registration;
    // moving the call would change that order.
    KxPlPathStyle::Init();
    RegisterType(&KxPlTextStyle::s_type, "KxPlTextStyle", node, WriteAdapter, KxOglCreateNode<KxPlTextStyle>,
                 ReadAdapter);
    RegisterType(&KxPlFontStyle::s_type, "KxPlFontStyle", node, WriteAdapter, KxOglCreateNode<KxPlFontStyle>,
                 ReadAdapter);
}

void KxPlAppearance::Term() {
    if (!KxUComponent::Term(&g_appearance_component)) return;
    // Undoes Init in reverse, so both derived appearances are gone before their parent s_type.
    UnregisterType(&KxPlFontStyle::s_type);
    UnregisterType(&KxPlTextStyle::s_type);
    KxPlPathStyle::Term();
    UnregisterType(&KxPlCanvasStyle::s_type);
    UnregisterType(&KxPlViewportStyle::s_type);
    UnregisterType(&KxPlTextAppearance::s_type);
    UnregisterType(&KxPlPathFigureAppearance::s_type);
    UnregisterType(&s_type);
}

int32_t KxPlAppearance::IsInitialised() {
    return g_appearance_component.initCount;
}

KxPlAppearance::~KxPlAppearance() {
    SetViewport(nullptr);
    SetCanvas(nullptr);
}

void KxPlAppearance::SetViewport(KxPlViewportStyle* style) {
    KxPlSetNode(&m_viewport, style);
}

void KxPlAppearance::SetCanvas(KxPlCanvasStyle* style) {
    KxPlSetNode(&m_canvas, style);
}

bool KxPlAppearance::IsEqualTo(const KxOglNode* other) const {
    const auto* theirs = static_cast<const KxPlAppearance*>(other);
    return KxPlNodesEqual(m_viewport, theirs->m_viewport) && KxPlNodesEqual(m_canvas, theirs->m_canvas);
}

void KxPlAppearance::Write(KxUWriteStream* stream) {
    WriteTyped(stream, m_viewport);
    WriteTyped(stream, m_canvas);
}

void KxPlAppearance::Read(KxUReadStream* stream) {
    // The setter replaces what the object held, so reading into a used appearance drops its
    // reference to the old viewport.
    SetViewport(KxPlReadTyped<KxPlViewportStyle>(stream));
    SetCanvas(KxPlReadTyped<KxPlCanvasStyle>(stream));
}

KxPlPathFigureAppearance::~KxPlPathFigureAppearance() {
    SetPathStyle(nullptr);
}

void KxPlPathFigureAppearance::SetPathStyle(KxPlPathStyle* style) {
    KxPlSetNode(&m_pathStyle, style);
}

bool KxPlPathFigureAppearance::IsEqualTo(const KxOglNode* other) const {
    const auto* theirs = static_cast<const KxPlPathFigureAppearance*>(other);
    // The base call covers the viewport and the canvas, which are private to KxPlAppearance.
    return KxPlAppearance::IsEqualTo(other) && word == theirs->word &&
           KxPlNodesEqual(m_pathStyle, theirs->m_pathStyle);
}

void KxPlPathFigureAppearance::Write(KxUWriteStream* stream) {
    KxPlAppearance::Write(stream);
    stream->WriteKind11Word(word);
    WriteTyped(stream, m_pathStyle);
}

void KxPlPathFigureAppearance::Read(KxUReadStream* stream) {
    // The base part has to be read first, as it was written first; otherwise the word would be
    // taken from the viewport's data.
    KxPlAppearance::Read(stream);
    word = stream->ReadKind11Word();
    SetPathStyle(KxPlReadTyped<KxPlPathStyle>(stream));
}

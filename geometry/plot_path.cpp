// Path figures and their styles: records, figure bounds and the figure component.
#include "geometry/plot_path.h"

#include "geometry/plot_segments.h"
#include "runtime/component.h"
#include "storage/object_stream.h"

// Keeps an outline as an ordered list of segments plus a counted style, moves both to and from
// streams, and unites the boxes of the segments into one. Streams reach these records through the
// type registry, so Init has to run before nodes are read or written, and Read takes the fields in
// the order Write puts them. Bounds flow upwards, from segment to figure to list of figures.
int32_t KxPlPathFigureStyle::s_type = 0;
int32_t KxPlPathFigure::s_type = 0;

namespace {

KxUComponent g_path_figure_component;

}  // namespace

bool KxPlPathFigureStyle::IsEqualTo(const KxOglNode* other) const {
    const auto* theirs = static_cast<const KxPlPathFigureStyle*>(other);
    return flags[0] == theirs->flags[0] && flags[1] == theirs->flags[1] && word == theirs->word;
}

void KxPlPathFigureStyle::Write(KxUWriteStream* stream) {
    stream->WriteBool(&flags[0]);
    stream->WriteBool(&flags[1]);
    stream->WriteKind11Word(word);
}

void KxPlPathFigureStyle::Read(KxUReadStream* stream) {
    flags[0] = KxPlReadBool(stream);
    flags[1] = KxPlReadBool(stream);
    word = stream->ReadKind11Word();
}

void KxPlPathFigure::Init() {
    // Registration runs only when the component call returns true. Term has the same gate, so an
    // Init must be paired with a Term.
    if (!KxUComponent::Init(&g_path_figure_component, "KxPlPathFigure")) return;
    RegisterType(&s_type, "KxPlPathFigure", KxOglNode::GetClassType(), WriteAdapter,
                 KxOglCreateNode<KxPlPathFigure>, ReadAdapter);
    RegisterType(&KxPlPathFigureStyle::s_type, "KxPlPathFigureStyle", KxOglNode::GetClassType(), WriteAdapter,
                 KxOglCreateNode<KxPlPathFigureStyle>, ReadAdapter);
    KxPlRegisterSegmentTypes();
}

void KxPlPathFigure::Term() {
    if (!KxUComponent::Term(&g_path_figure_component)) return;
    // Undoes Init in reverse: the segment types go first, the figure's own type last.
    KxPlUnregisterSegmentTypes();
    UnregisterType(&KxPlPathFigureStyle::s_type);
    UnregisterType(&s_type);
}

int32_t KxPlPathFigure::IsInitialised() {
    return g_path_figure_component.initCount;
}

KxPlPathFigure::~KxPlPathFigure() {
    SetStyle(nullptr);
}

bool KxPlPathFigure::IsEqualTo(const KxOglNode* other) const {
    const auto* theirs = static_cast<const KxPlPathFigure*>(other);
    if (GetSegmentCount() != theirs->GetSegmentCount()) return false;
    for (int32_t i = 0; i < GetSegmentCount(); ++i) {
        const KxPlSegment* mine = GetSegment(i);
        const KxPlSegment* their = theirs->GetSegment(i);
        // A null entry matches only a null at the same position, so {null, line} differs from
        // {line, line}. The style is not looked at.
        if (!mine || !their) {
            if (mine != their) return false;
            continue;
        }
        if (mine->IsOtherKind(their)) return false;
    }
    return true;
}

void KxPlPathFigure::Write(KxUWriteStream* stream) {
    KxPlWriteShared(stream, m_style);
    m_segments.Write(stream, true);
}

void KxPlPathFigure::Read(KxUReadStream* stream) {
    SetStyle(KxPlReadShared<KxPlPathFigureStyle>(stream));
    m_segments.Read(stream, KxPlSegment::GetClassType(), true);
}

void KxPlPathFigure::GetBounds(KxLBox2f* box) const {
    *box = kKxPlEmptyBox;
    for (int32_t i = 0; i < GetSegmentCount(); ++i) {
        const KxPlSegment* segment = GetSegment(i);
        if (!segment) continue;
        // The segment bounds in plot_segments.cpp overwrite the box they are given. Passing box
        // itself would lose what earlier segments added.
        KxLBox2f own = kKxPlEmptyBox;
        segment->GetBounds(&own);
        KxLBox2fExtendByBox(box, &own);
    }
}

void KxPlPathFigure::SetStyle(KxPlPathFigureStyle* style) {
    KxPlSetNode(&m_style, style);
}

void KxPlPathFigure::AddSegment(KxPlSegment* segment) {
    m_segments.Append(segment);
}

KxPlSegment* KxPlPathFigure::GetSegment(int32_t index) const {
    // The cast rests on AddSegment taking only segments and on Read naming KxPlSegment as the
    // accepted type.
    return static_cast<KxPlSegment*>(m_segments.GetAt(index));
}

void KxPlFigureListBounds(const KxPlNodeList& figures, KxLBox2f* box) {
    *box = kKxPlEmptyBox;
    for (int32_t i = 0; i < figures.GetLength(); ++i) {
        const auto* figure = static_cast<const KxPlPathFigure*>(figures.GetAt(i));
        if (!figure) continue;
        // Left unset on purpose of order: the figure's GetBounds empties it before adding
        // anything.
        KxLBox2f own;
        figure->GetBounds(&own);
        KxLBox2fExtendByBox(box, &own);
    }
}

// Text lines and the text representation: records, equality and 2D bounds.
#include <algorithm>
#include <cmath>

#include "geometry/plot_path.h"
#include "geometry/plot_text.h"
#include "storage/object_stream.h"

int32_t KxPlTextLine::s_type = 0;
int32_t KxPlCoreShapeText::s_type = 0;

namespace {

// Read compares this with the stream's dataVersion, while Write puts out the newer layout with no
// check.
constexpr int32_t kQuadFrom = 237;

// The union of a clip list's figure bounds cuts box; false when nothing is left.
bool ClipBy(const KxPlNodeList& figures, KxLBox2f* box) {
    // An empty list means no clipping. Going on would intersect with kKxPlEmptyBox and wipe out
    // the box.
    if (figures.GetLength() == 0) return true;
    KxLBox2f clip = kKxPlEmptyBox;
    KxPlFigureListBounds(figures, &clip);
    const KxLBox2f own = *box;
    KxLBox2fIntersection(&own, box, &clip);
    return !KxLBox2fIsEmpty(box);
}

}  // namespace

KxLVec2f KxPlTextLine::GetQuadSize() const {
    if (!hasQuad) return {0.0, 0.0};
    KxLBox2f box = kKxPlEmptyBox;
    // Taking the extremes makes corner order irrelevant: (0, 0), (4, 0), (4, 2), (0, 2) give 4 by
    // 2.
    for (int32_t i = 0; i < 4; ++i) {
        const KxLVec2f corner = {quad[2 * i], quad[2 * i + 1]};
        KxLBox2fExtendByPoint(&box, &corner);
    }
    return {box.max.x - box.min.x, box.max.y - box.min.y};
}

void KxPlTextLine::SetQuad(const double corners[8]) {
    std::copy(corners, corners + 8, quad);
    hasQuad = true;
}

bool KxPlTextLine::IsEqualTo(const KxOglNode* other) const {
    const auto* theirs = static_cast<const KxPlTextLine*>(other);
    if (origin.x != theirs->origin.x || origin.y != theirs->origin.y || hasQuad != theirs->hasQuad)
        return false;
    // Corners count only when both lines have a quad; without one the array may hold leftovers
    // from earlier use.
    if (hasQuad && !KxPlRealsEqual(quad, theirs->quad, 8)) return false;
    return KxUWcsEqual(text.GetData(), theirs->text.GetData());
}

void KxPlTextLine::Write(KxUWriteStream* stream) {
    stream->WriteReal(origin.x);
    stream->WriteReal(origin.y);
    stream->WriteBool(&hasQuad);
    if (hasQuad) KxPlWriteReals(stream, quad, 8);
    stream->WriteKxUString(text);
}

void KxPlTextLine::Read(KxUReadStream* stream) {
    origin.x = stream->ReadReal();
    origin.y = stream->ReadReal();
    if (stream->dataVersion >= kQuadFrom) {
        hasQuad = KxPlReadBool(stream);
        if (hasQuad) KxPlReadReals(stream, quad, 8);
    } else {
        const double width = stream->ReadReal();
        const double height = stream->ReadReal();
        // Corners run round the box from the origin: origin (0, 0), width 4 and height 2 give 0,
        // 0, 4, 0, 4, 2, 0, 2. SetQuad also raises hasQuad, so even a zero width counts as a quad.
        const double x = origin.x, y = origin.y;
        const double corners[8] = {x, y, x + width, y, x + width, y + height, x, y + height};
        SetQuad(corners);
    }
    stream->ReadWideString(text);
}

void KxPlCoreShapeText::RegisterType() {
    KxOglNode::RegisterType(&s_type, "KxPlCoreShapeText", KxPlCoreShapeRepresentation::GetClassType(),
                            WriteAdapter, KxOglCreateNode<KxPlCoreShapeText>, ReadAdapter);
}

void KxPlCoreShapeText::UnregisterType() {
    KxOglNode::UnregisterType(&s_type);
}

bool KxPlCoreShapeText::IsEqualTo(const KxOglNode* other) const {
    return m_lines.IsEqual(static_cast<const KxPlCoreShapeText*>(other)->m_lines);
}

void KxPlCoreShapeText::Write(KxUWriteStream* stream) {
    KxPlCoreShapeRepresentation::Write(stream);
    m_lines.Write(stream, true);
}

void KxPlCoreShapeText::Read(KxUReadStream* stream) {
    // The base record precedes the lines, in the same order as in Write.
    KxPlCoreShapeRepresentation::Read(stream);
    m_lines.Read(stream, KxPlTextLine::GetClassType(), true);
}

void KxPlCoreShapeText::AddLine(KxPlTextLine* line) {
    m_lines.Append(line);
}

KxPlTextLine* KxPlCoreShapeText::GetLine(int32_t index) const {
    return static_cast<KxPlTextLine*>(m_lines.GetAt(index));
}

void KxPlCoreShapeText::GetBounds2D(KxLBox2f* box) {
    if (!box) return;
    *box = kKxPlEmptyBox;
    KxPlAppearance* appearance = GetAppearance();
    if (!appearance || appearance->GetType() != KxPlTextAppearance::GetClassType()) return;
    const KxPlTextStyle* style = static_cast<KxPlTextAppearance*>(appearance)->GetTextStyle();
    const double size = style ? style->size : 1.0;
    KxLAffine2f styleMatrix = {};
    if (style && style->matrix.present) style->matrix.GetAffine(&styleMatrix);
    const double angle = style ? style->angle : 0.0;
    // Turns about the coordinate origin, not the line's own: a quarter turn takes (x, y) to (-y,
    // x).
    const KxLAffine2f rotation = {{{std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle)}},
                                  {0, 0}};

    for (int32_t i = 0; i < m_lines.GetLength(); ++i) {
        const KxPlTextLine* line = GetLine(i);
        if (!line) continue;
        KxLVec2f extent = line->GetQuadSize();
        // Without a quad the extent is an estimate of one size per character: "abc" at size 2 is 6
        // wide and 2 high.
        if (!line->hasQuad) extent = {line->text.GetLength() * size, size};
        // The quad supplies just its extent; the box sits at the line's origin wherever the
        // corners lie.
        KxLBox2f lineBox = {line->origin, {line->origin.x + extent.x, line->origin.y + extent.y}};
        // The matrix comes before the rotation. Swapping them changes the result whenever the
        // matrix scales unevenly or moves the box.
        if (style && style->matrix.present) {
            const KxLBox2f own = lineBox;
            KxLBox2fTransformAffine(&own, &lineBox, &styleMatrix);
        }
        if (angle != 0.0) {
            // The source is copied because lineBox receives the result.
            const KxLBox2f own = lineBox;
            KxLBox2fTransformLinear(&own, &lineBox, &rotation);
        }
        KxLBox2fExtendByBox(box, &lineBox);
    }
    const KxPlViewportStyle* viewport = appearance->GetViewport();
    // Clips cut the finished union of the lines, not single lines. When nothing is left, the box
    // is reset so that callers get kKxPlEmptyBox and not whatever the intersection produced.
    if (viewport && !ClipBy(viewport->clipFigures, box)) {
        *box = kKxPlEmptyBox;
        return;
    }
    if (style && !ClipBy(style->clipFigures, box)) *box = kKxPlEmptyBox;
}

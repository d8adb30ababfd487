// The path-figure representation: its record, value and 2D bounds.
#include "geometry/plot_figure_shape.h"

#include "geometry/plot_path.h"
#include "storage/object_stream.h"

// Keeps a core shape's geometry as one list of path figures and routes the record, equality and
// bounds through that list. Registration supplies the adapters and the node creator that streaming
// uses. Write and Read both handle the base record first and the figures second, and the two must
// stay in step.
int32_t KxPlCoreShapePathFigure::s_type = 0;

void KxPlCoreShapePathFigure::RegisterType() {
    KxOglNode::RegisterType(&s_type, "KxPlCoreShapePathFigure", KxPlCoreShapeRepresentation::GetClassType(),
                            WriteAdapter, KxOglCreateNode<KxPlCoreShapePathFigure>, ReadAdapter);
}

void KxPlCoreShapePathFigure::UnregisterType() {
    KxOglNode::UnregisterType(&s_type);
}

bool KxPlCoreShapePathFigure::IsEqualTo(const KxOglNode* other) const {
    // The cast is unchecked, so the caller must pass a node of this type.
    return m_figures.IsEqual(static_cast<const KxPlCoreShapePathFigure*>(other)->m_figures);
}

void KxPlCoreShapePathFigure::Write(KxUWriteStream* stream) {
    KxPlCoreShapeRepresentation::Write(stream);
    m_figures.Write(stream, true);
}

void KxPlCoreShapePathFigure::Read(KxUReadStream* stream) {
    KxPlCoreShapeRepresentation::Read(stream);
    m_figures.Read(stream, KxPlPathFigure::GetClassType(), true);
}

void KxPlCoreShapePathFigure::GetBounds2D(KxLBox2f* box) {
    if (box) KxPlFigureListBounds(m_figures, box);
}

void KxPlCoreShapePathFigure::AddFigure(KxPlPathFigure* figure) {
    m_figures.Append(figure);
}

KxPlPathFigure* KxPlCoreShapePathFigure::GetFigure(int32_t index) const {
    // The downcast holds because AddFigure takes only path figures and Read passes their class
    // type to the list.
    return static_cast<KxPlPathFigure*>(m_figures.GetAt(index));
}

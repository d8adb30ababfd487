// The plot geometry attribute: 2D core shapes of a sheet node, their stored form and their bounds.
#include "scene/plot_geometry_attribute.h"

#include <algorithm>

#include "geometry/plot_model.h"
#include "runtime/component.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"

int32_t KxOaPlotGeometryAttribute::s_type = 0;

namespace {

KxUComponent g_plot_geometry_attribute_component;

}  // namespace

void KxOaPlotGeometryAttribute::Initialise() {
    // Init lets only the call that starts the component through, so nested Initialise and
    // Terminate pairs leave the registration alone until the last Terminate.
    if (!KxUComponent::Init(&g_plot_geometry_attribute_component, "KxOaPlotGeometryAttribute")) return;
    // The parent goes first because its type id is passed to the registration below.
    KxOaPassiveAttribute::Initialise();
    KxOaRegisterClass(&s_type, "KxOaPlotGeometryAttribute", KxOaPassiveAttribute::GetClassType(), Create);
}

void KxOaPlotGeometryAttribute::Terminate() {
    if (!KxUComponent::Term(&g_plot_geometry_attribute_component)) return;
    KxOaUnregisterClass(&s_type);
    KxOaPassiveAttribute::Terminate();
}

int32_t KxOaPlotGeometryAttribute::IsInitialised() {
    return g_plot_geometry_attribute_component.initCount;
}

KxOaBase* KxOaPlotGeometryAttribute::Create() {
    return new KxOaPlotGeometryAttribute;
}

KxOaPlotGeometryAttribute::KxOaPlotGeometryAttribute() {
    SetClassBit(true);
}

KxOaPlotGeometryAttribute::~KxOaPlotGeometryAttribute() {
    ReleaseShapes();
}

void KxOaPlotGeometryAttribute::ReleaseShapes() {
    // Gives back the one reference per entry that AddShape, TakeFrom and Read took.
    for (int32_t i = 0; i < m_shapes.GetLength(); ++i) KxOglNode::Release(m_shapes.GetAt(i));
    m_shapes.Resize(0);
}

void KxOaPlotGeometryAttribute::Write(KxUWriteStream* stream) {
    KxOaAttribute::Write(stream);
    stream->WriteUInt32(m_orderKey);
    stream->WriteReal(m_realValue);
    m_points.Write(stream, KxOglElement::kFloat2);
    stream->WriteInt32Value(m_shapes.GetLength());
    for (int32_t i = 0; i < m_shapes.GetLength(); ++i) KxOglNode::WriteTyped(stream, m_shapes.GetAt(i));
}

void KxOaPlotGeometryAttribute::Read(KxUReadStream* stream) {
    // The old shapes go first, so a reused attribute ends with the stream's shapes instead of
    // adding to them.
    ReleaseShapes();
    KxOaAttribute::Read(stream);
    m_orderKey = stream->ReadUInt32();
    m_realValue = stream->ReadReal();
    m_points.Read(stream, KxOglElement::kFloat2);
    const int32_t count = stream->ReadCount();
    if (stream->error) return;
    // The count comes from the stream and proves nothing about the data behind it: 0x7FFFFFFF
    // reserves 100000 entries, and the list grows past that only as shapes arrive.
    m_shapes.Reserve(std::min(count, kReadReserveLimit));
    for (int32_t i = 0; i < count && stream->error == 0; ++i) {
        auto* shape =
            static_cast<KxPlCoreShape*>(KxOglNode::ReadTyped(stream, KxPlCoreShape::GetClassType()));
        // A hole in the list would be met by every walk over the shapes.
        if (!shape) continue;
        shape->AddRef();
        m_shapes.PushBack(shape);
    }
}

void KxOaPlotGeometryAttribute::AddShape(KxPlCoreShape* shape, uint32_t key) {
    shape->AddRef();
    m_shapes.PushBack(shape);
    // One key covers the whole attribute: shapes added with 5 and then 3 are all sorted under 3.
    m_orderKey = key;
}

void KxOaPlotGeometryAttribute::TakeFrom(KxPlResource* source) {
    if (!source) return;
    m_realValue = source->realValue;
    m_points.Append(KxOglElement::kFloat2, source->points);
    const KxUPtrVector<KxPlCoreShape>& shapes = source->GetShapes();
    m_shapes.Reserve(m_shapes.GetLength() + shapes.GetLength());
    for (int32_t i = 0; i < shapes.GetLength(); ++i) {
        // Counted here before the source lets go below: a shape held only by the source goes 1, 2,
        // 1 and is not destroyed on the way.
        shapes.GetAt(i)->AddRef();
        m_shapes.PushBack(shapes.GetAt(i));
    }
    source->ReleaseShapes();
    m_orderKey = source->orderKey;
}

void KxOaPlotGeometryAttribute::GetBounds2d(KxLBox2f* out) const {
    *out = {{1.0, 1.0}, {0.0, 0.0}};
    for (int32_t i = 0; i < m_shapes.GetLength(); ++i) {
        // A fresh inverted box (min 1, max 0) is the empty one, so a shape that leaves it
        // untouched adds nothing. A unit square and one moved by (5, -2) give (0, -2) to (6, 1).
        KxLBox2f own = {{1.0, 1.0}, {0.0, 0.0}};
        m_shapes.GetAt(i)->GetBounds2D(&own);
        KxLBox2fExtendByBox(out, &own);
    }
}

// The least forms of the 2D drawing model that plot geometry needs: transforms, core shapes over
// their representations, resources and the drawing provider.
#include "geometry/plot_model.h"

#include <algorithm>

#include "geometry/plot_cache.h"
#include "geometry/plot_figure_shape.h"
#include "geometry/plot_node.h"
#include "geometry/plot_path.h"
#include "geometry/plot_styles.h"
#include "geometry/plot_text.h"
#include "graphics/geometry/geom_ref.h"
#include "runtime/component.h"
#include "storage/object_stream.h"

// Implements how a sheet's nodes are registered, owned, stored and measured. A core shape holds an
// optional transform and a reference to its geometry; writing stores the geometry behind the
// reference, and reading wraps what it finds in a new one. Bounds come from the representation and
// then pass through the shape's transform. Each Init first brings up the types it builds on, and
// the matching Term undoes the steps in reverse, so the calls must be paired.
int32_t KxPlTransform::s_type = 0;
int32_t KxPlCoreShapeRepresentation::s_type = 0;
int32_t KxPlCoreShape::s_type = 0;
int32_t KxPlResource::s_type = 0;
int32_t KxPlPaperStyle::s_type = 0;

namespace {

// One use count per component: the registrations run only when KxUComponent::Init answers true,
// and the removals only when KxUComponent::Term does.
KxUComponent g_plot_model_component;
KxUComponent g_representation_component;
KxUComponent g_paper_style_component;

// Serves both a default transform and the placement of a shape that has none.
constexpr KxLAffine2f kPlotModelIdentity = {{{1.0, 0.0, 0.0, 1.0}}, {0.0, 0.0}};

}  // namespace

KxPlTransform::KxPlTransform() : m_matrix(kPlotModelIdentity) {}

KxPlTransform::KxPlTransform(const KxLAffine2f& matrix) : m_matrix(matrix) {}

// The cast is unchecked, so the caller must already know that other is a KxPlTransform. There is
// no tolerance, and a matrix holding a NaN is not even equal to itself.
bool KxPlTransform::IsEqualTo(const KxOglNode* other) const {
    const KxLAffine2f& theirs = static_cast<const KxPlTransform*>(other)->m_matrix;
    for (int32_t i = 0; i < 4; ++i)
        if (m_matrix.linear.m[i] != theirs.linear.m[i]) return false;
    return m_matrix.translation.x == theirs.translation.x && m_matrix.translation.y == theirs.translation.y;
}

void KxPlTransform::Write(KxUWriteStream* stream) {
    stream->WriteRealArray(m_matrix.linear.m, 4);
    // Passing x as an array of two relies on y lying directly behind it; Read does the same.
    stream->WriteRealArray(&m_matrix.translation.x, 2);
}

void KxPlTransform::Read(KxUReadStream* stream) {
    stream->ReadRealArray(m_matrix.linear.m, 4);
    stream->ReadRealArray(&m_matrix.translation.x, 2);
}

// The matrix is copied and must not be null.
void KxPlTransform::SetMatrix(const KxLAffine2f* matrix) {
    m_matrix = *matrix;
}

void KxPlCoreShapeRepresentation::Init() {
    if (!KxUComponent::Init(&g_representation_component, "KxPlGeomRef")) return;
    KxOglGeometry::Init();
    // No write, create or read function is given, because the class has pure virtual methods and
    // cannot be created itself; it serves as a base type for checks such as the one in
    // KxPlCoreShape::GetBounds2D.
    RegisterType(&s_type, "KxPlCoreShapeRepresentation", KxOglGeometry::GetClassType(), nullptr, nullptr,
                 nullptr);
    RegisterType(&KxPlTextLine::s_type, "KxPlTextLine", KxOglNode::GetClassType(), WriteAdapter,
                 KxOglCreateNode<KxPlTextLine>, ReadAdapter);
    KxPlPathFigure::Init();
    KxPlCoreShapeText::RegisterType();
}

// Derived types go before the geometry types they were registered under.
void KxPlCoreShapeRepresentation::Term() {
    if (!KxUComponent::Term(&g_representation_component)) return;
    KxPlCoreShapeText::UnregisterType();
    KxPlPathFigure::Term();
    UnregisterType(&KxPlTextLine::s_type);
    UnregisterType(&s_type);
    KxOglGeometry::Term();
}

int32_t KxPlCoreShapeRepresentation::IsInitialised() {
    return g_representation_component.initCount;
}

KxPlCoreShapeRepresentation::~KxPlCoreShapeRepresentation() {
    SetAppearance(nullptr);
    SetRenderer(nullptr);
}

void KxPlCoreShapeRepresentation::Write(KxUWriteStream* stream) {
    // The renderer is runtime state and stays out of the stream, so Read leaves it untouched.
    WriteTyped(stream, m_appearance);
}

void KxPlCoreShapeRepresentation::Read(KxUReadStream* stream) {
    SetAppearance(KxPlReadTyped<KxPlAppearance>(stream));
}

void KxPlCoreShapeRepresentation::SetAppearance(KxPlAppearance* appearance) {
    KxPlSetNode(&m_appearance, appearance);
}

void KxPlCoreShape::Init() {
    if (!KxUComponent::Init(&g_plot_model_component, "KxPlCoreShape")) return;
    KxOglNode::Init();
    RegisterType(&s_type, "KxPlCoreShape", KxOglNode::GetClassType(), WriteAdapter,
                 KxOglCreateNode<KxPlCoreShape>, ReadAdapter);
    RegisterType(&KxPlTransform::s_type, "KxPlTransform", KxOglNode::GetClassType(), WriteAdapter,
                 KxOglCreateNode<KxPlTransform>, ReadAdapter);
    KxPlAppearance::Init();
    KxPlCoreShapeRepresentation::Init();
    // Counted here too, so that the shape's own kinds stay while another holder of the
    // representation component lets go first.
    KxPlCoreShapePathFigure::RegisterType();
    KxPlCoreShapeText::RegisterType();
}

// The text type is released here and again inside the representation's Term, matching its two
// registrations in Init; dropping either call would unbalance its count.
void KxPlCoreShape::Term() {
    if (!KxUComponent::Term(&g_plot_model_component)) return;
    KxPlCoreShapeText::UnregisterType();
    KxPlCoreShapePathFigure::UnregisterType();
    KxPlCoreShapeRepresentation::Term();
    KxPlAppearance::Term();
    UnregisterType(&KxPlTransform::s_type);
    UnregisterType(&s_type);
    KxOglNode::Term();
}

int32_t KxPlCoreShape::IsInitialised() {
    return g_plot_model_component.initCount;
}

KxPlCoreShape::~KxPlCoreShape() {
    SetTransform(nullptr);
    SetGeometry(nullptr);
}

void KxPlCoreShape::Write(KxUWriteStream* stream) {
    stream->WriteBoolWord(m_flag);
    WriteTyped(stream, m_transform);
    // A null node is written when there is no geometry, so that Read finds an entry in this place
    // either way.
    WriteTyped(stream, m_geometry ? m_geometry->GetGeometry(0) : nullptr);
}

void KxPlCoreShape::Read(KxUReadStream* stream) {
    // Any nonzero word becomes 1.
    m_flag = stream->ReadBoolWord() != 0 ? 1 : 0;
    SetTransform(static_cast<KxPlTransform*>(ReadTyped(stream, KxPlTransform::GetClassType())));
    KxOglNode* geometry = ReadTyped(stream, KxOglGeometry::GetClassType());
    // Clears what the shape held before, so reading into a used shape cannot leave its old
    // geometry in place.
    if (!geometry) {
        SetGeometry(nullptr);
        return;
    }
    // The stream holds the bare geometry but the shape keeps a reference, so each read makes a new
    // one.
    auto* reference = new KxOglGeomRef;
    reference->SetGeometry(static_cast<KxOglGeometry*>(geometry));
    SetGeometry(reference);
}

void KxPlCoreShape::SetGeometry(KxOglGeomRef* reference) {
    KxPlSetNode(&m_geometry, reference);
}

void KxPlCoreShape::SetTransform(KxPlTransform* transform) {
    KxPlSetNode(&m_transform, transform);
}

void KxPlCoreShape::GetPlacement(KxLAffine2f* out) const {
    *out = m_transform ? m_transform->GetMatrix() : kPlotModelIdentity;
}

void KxPlCoreShape::GetBounds2D(KxLBox2f* box) {
    if (m_geometry) {
        KxOglGeometry* geometry = m_geometry->GetGeometry(0);
        // The reference may hold any kind of geometry, and only representations have 2D bounds;
        // this test makes the cast below valid.
        if (geometry && IsTypeDerivedFrom(geometry->GetType(), KxPlCoreShapeRepresentation::GetClassType()))
            static_cast<KxPlCoreShapeRepresentation*>(geometry)->GetBounds2D(box);
    }
    // The mapping does not depend on the step above: without a representation the caller's own box
    // is transformed, so box must hold values on entry.
    if (!m_transform) return;
    // The source is copied because box is also the destination. Under a pure shift of (10, 0), a
    // box from (0, 0) to (2, 1) becomes (10, 0) to (12, 1).
    const KxLBox2f own = *box;
    KxLBox2fTransformAffine(&own, box, &m_transform->GetMatrix());
}

bool KxPlResource::IsEqualTo(const KxOglNode* other) const {
    // The real and the shapes take no part, so resources with the same points but different shapes
    // compare equal.
    return points.IsEqual(static_cast<const KxPlResource*>(other)->points);
}

void KxPlResource::Write(KxUWriteStream* stream) {
    stream->WriteReal(realValue);
    points.Write(stream, KxOglElement::kFloat2);
    stream->WriteInt32Value(m_shapes.GetLength());
    for (int32_t i = 0; i < m_shapes.GetLength(); ++i) WriteTyped(stream, m_shapes.GetAt(i));
}

void KxPlResource::Read(KxUReadStream* stream) {
    // Without this, reading into a used resource would add to its old shapes.
    ReleaseShapes();
    realValue = stream->ReadReal();
    points.Read(stream, KxOglElement::kFloat2);
    const int32_t count = stream->ReadCount();
    // The count comes from the stream, so it does not decide the allocation alone; beyond the
    // limit the list grows as shapes arrive.
    m_shapes.Reserve(std::min(count, kKxPlReserveLimit));
    // An error ends the loop, but the shapes added so far stay in the list.
    for (int32_t i = 0; i < count && stream->error == 0; ++i) {
        auto* shape = static_cast<KxPlCoreShape*>(ReadTyped(stream, KxPlCoreShape::GetClassType()));
        // A missing shape would leave a hole that every user of the list trips over.
        if (shape) AddShape(shape);
    }
}

void KxPlResource::AddShape(KxPlCoreShape* shape) {
    // The list holds one count per entry, so a shape added twice is released twice by
    // ReleaseShapes. The shape must not be null.
    shape->AddRef();
    m_shapes.PushBack(shape);
}

void KxPlResource::ReleaseShapes() {
    for (int32_t i = 0; i < m_shapes.GetLength(); ++i) Release(m_shapes.GetAt(i));
    // Emptying the list keeps a later call, such as the destructor's, from releasing the same
    // shapes again.
    m_shapes.Resize(0);
}

bool KxPlDrawingProvider::Begin(const KxLBox2f* extent, int32_t mode) {
    KxPlCacheManager* manager = KxPlCacheManager::Get();
    return !manager || manager->Begin(extent, mode);
}

void KxPlDrawingProvider::End() {
    // The manager is looked up again, not remembered from Begin, so the same one should stay
    // installed for the whole build.
    if (KxPlCacheManager* manager = KxPlCacheManager::Get()) manager->End();
}

// A component of its own, so the paper type can be registered without the core shapes.
void KxPlPaperStyle::Init() {
    if (!KxUComponent::Init(&g_paper_style_component, "KxPlPaperStyle")) return;
    KxOglNode::Init();
    RegisterType(&s_type, "KxPlPaperStyle", KxOglNode::GetClassType(), WriteAdapter,
                 KxOglCreateNode<KxPlPaperStyle>, ReadAdapter);
}

void KxPlPaperStyle::Term() {
    if (!KxUComponent::Term(&g_paper_style_component)) return;
    UnregisterType(&s_type);
    KxOglNode::Term();
}

int32_t KxPlPaperStyle::IsInitialised() {
    return g_paper_style_component.initCount;
}

// As with the transform, other must already be known to be of this type. Width and height are
// compared exactly, so 8.5 and 8.5001 differ.
bool KxPlPaperStyle::IsEqualTo(const KxOglNode* other) const {
    const auto* paper = static_cast<const KxPlPaperStyle*>(other);
    return flag == paper->flag && colour.Equals(paper->colour) && word == paper->word &&
           width == paper->width && height == paper->height && KxPlRealsEqual(extra, paper->extra, 4) &&
           matrix.IsEqual(paper->matrix);
}

void KxPlPaperStyle::Write(KxUWriteStream* stream) {
    stream->WriteBool(&flag);
    colour.Write(stream);
    stream->WriteKind11Word(word);
    stream->WriteReal(width);
    stream->WriteReal(height);
    KxPlWriteReals(stream, extra, 4);
    matrix.Write(stream);
}

// The fields are read in exactly the order Write stores them; a change on one side alone would
// shift every value after it.
void KxPlPaperStyle::Read(KxUReadStream* stream) {
    flag = KxPlReadBool(stream);
    colour.Read(stream);
    word = stream->ReadKind11Word();
    width = stream->ReadReal();
    height = stream->ReadReal();
    KxPlReadReals(stream, extra, 4);
    matrix.Read(stream);
}

// Geometry nodes, their piece attributes and the queries over the core shapes of one geometry
// occurrence.
#include "scene/geometry.h"

#include "geometry/geometry_impl.h"
#include "geometry/geometry_piece.h"
#include "math/transform.h"
#include "runtime/component.h"
#include "scene/core_shape.h"
#include "scene/graph_reader.h"
#include "scene/graph_writer.h"
#include "scene/instance_link.h"
#include "scene/plot_geometry_attribute.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"

// These ids are 0 until KxOaExGeometry::Initialise registers the four classes; one component
// covers them all, so none has a start of its own.
int32_t KxOaExGeometry::s_type = 0;
int32_t KxOaGeometry::s_type = 0;
int32_t KxOaMultiGeometry::s_type = 0;
int32_t KxOaExGeometryAttribute::s_type = 0;

namespace {

// Counts the Initialise calls. Only the first start and the last stop do any work; the calls
// between them just move the count.
KxUComponent g_geometry_component;

// Below this version the node carries its shapes' box and count.
constexpr int32_t kGeometryBoxVersion = 31;
// From this version a geometry attribute has a stream form.
constexpr int32_t kGeometryAttributeVersion = 23;

// Null both for a node that has no link yet and for a link that KxOaLinkAsGeometry does not
// accept, so callers need a single test.
const KxOaGeometryLink* GeometryFirstOccurrence(const KxOaExGeometry* node) {
    KxOaInstanceLink* link = node->GetFirstLink();
    return link ? KxOaLinkAsGeometry(link) : nullptr;
}

// What copies of described geometry are: plain geometry nodes with the source's attributes and
// names, once per context.
KxOaSceneBase* GeometryCloneAsPlain(KxOaExGeometry* source, KxOaCopyContext* context) {
    // The lookup comes first, so a source met again in the same context, for example under a
    // second parent, yields the copy made before.
    if (KxOaBase* copy = context->FindCopy(source)) return static_cast<KxOaSceneBase*>(copy);
    auto* copy = new KxOaExGeometry;
    // The copy is entered in the context only after CopyTo has run, so a lookup of this source
    // made during CopyTo would not find it yet.
    source->CopyTo(context, copy);
    context->AddCopy(source, copy);
    return copy;
}

}  // namespace

// Classes are registered base before derived, because each registration passes the id of its
// parent class, which must already be valid. Terminate runs through the same steps backwards.
void KxOaExGeometry::Initialise() {
    if (!KxUComponent::Init(&g_geometry_component, "KxOaGeometry")) return;
    KxOaNode::Initialise();
    KxOaRegisterClass(&s_type, "KxOaExGeometry", KxOaNode::s_type, Create);
    // There is no create function because Describe is pure virtual: the class cannot be
    // instantiated by itself.
    KxOaRegisterClass(&KxOaGeometry::s_type, "KxOaGeometry", s_type, nullptr);
    KxOaRegisterClass(&KxOaMultiGeometry::s_type, "KxOaMultiGeometry", s_type, KxOaMultiGeometry::Create);
    KxOaGeometryImpl::Initialise();
    KxOaRegisterClass(&KxOaExGeometryAttribute::s_type, "KxOaExGeometryAttribute",
                      KxOaPassiveAttribute::GetClassType(), KxOaExGeometryAttribute::Create);
}

// Does nothing until the call that matches the first Initialise. Derived classes are unregistered
// before their bases, and the node component, started first, is released last.
void KxOaExGeometry::Terminate() {
    if (!KxUComponent::Term(&g_geometry_component)) return;
    KxOaUnregisterClass(&KxOaExGeometryAttribute::s_type);
    KxOaGeometryImpl::Terminate();
    KxOaUnregisterClass(&KxOaMultiGeometry::s_type);
    KxOaUnregisterClass(&KxOaGeometry::s_type);
    KxOaUnregisterClass(&s_type);
    KxOaNode::Terminate();
}

// Answers the count of outstanding Initialise calls, not just 0 or 1: after two calls it is 2.
int32_t KxOaExGeometry::IsInitialised() {
    return g_geometry_component.initCount;
}

KxOaBase* KxOaExGeometry::Create() {
    return new KxOaExGeometry;
}

// The change bit is put into the node's own flags directly, and SetFlags then reports it. The own
// bit is what the methods below test to choose between estimate and shapes.
KxOaExGeometry::KxOaExGeometry() {
    m_flags |= kGeometryBit | kNotGenerated;
    SetFlags(kNotGenerated);
}

// Takes the same two steps as the constructor. While the bit is set, the bounding box and the
// graph record come from GetEstimate again, even if shapes from the earlier generation still hang
// on the occurrence.
void KxOaExGeometry::MarkChanged() {
    m_flags |= kNotGenerated;
    SetFlags(kNotGenerated);
}

void KxOaExGeometry::Write(KxUWriteStream* stream) {
    KxOaNode::Write(stream);
    // The comparison is strict: a version 30 stream carries the block, a version 31 stream does
    // not. Read has to apply the same limit and the same order, minimum, maximum, count, or the
    // two get out of step.
    if (stream->schemaVersion < kGeometryBoxVersion) {
        KxLBox3f box;
        // Taken from the shapes rather than from the estimate, so a node without an occurrence
        // writes the empty box and 0.
        const uint32_t count = ComputeShapesBox(&box);
        stream->WriteRealArray(&box.min.x, 3);
        stream->WriteRealArray(&box.max.x, 3);
        stream->WriteUInt32(count);
    }
    WriteNamesBefore22(stream);
}

void KxOaExGeometry::Read(KxUReadStream* stream) {
    KxOaNode::Read(stream);
    if (stream->dataVersion < kGeometryBoxVersion) {
        // The values are not kept, but they must be consumed; otherwise the names read next would
        // start inside the box. One buffer serves both corners.
        double dropped[3];
        stream->ReadRealArray(dropped, 3);
        stream->ReadRealArray(dropped, 3);
        stream->ReadUInt32();
    }
    ReadNamesBefore22(stream);
}

// Copying hands out this very node instead of a new one. Entering it in the context as its own
// copy makes CopyTo run once per context, however often the node is met. KxOaGeometry and
// KxOaMultiGeometry override this to make a separate node.
KxOaSceneBase* KxOaExGeometry::Clone(KxOaCopyContext* context) {
    if (KxOaBase* copy = context->FindCopy(this)) return static_cast<KxOaSceneBase*>(copy);
    CopyTo(context, this);
    context->AddCopy(this, this);
    return this;
}

KxOaGraphNodeData* KxOaExGeometry::CreateGraphData() {
    auto* record = new KxOaGraphGeometryData(this);
    // Before generation there may be no shapes to measure, so the record takes the virtual
    // estimate; afterwards the box and count come from the actual shapes.
    if (GetOwnChanges() & kNotGenerated)
        GetEstimate(&record->box, &record->primitiveCount);
    else
        record->primitiveCount = ComputeShapesBox(&record->box);
    return record;
}

void KxOaExGeometry::BuildTraversalState(KxOaGraphReader* reader, KxOaGraphNodeData* record,
                                         KxOaGraphState* state) {
    KxOaNode::BuildTraversalState(reader, record, state);
    // The record is the reader's and is not released here. BuildShapeRecord fills it on both paths
    // below before anything uses it.
    KxOaGraphShapeRecord* shapes = reader->GetGeometryRecord();
    KxOaGraphReaderOutput* output = reader->GetOutput();
    if (state->update == 0) {
        KxOaInstanceLink* link = reader->GetStateLink(state);
        // The geometry bit is added to both the changes and the mask before the shape record is
        // built, so the state passed to BuildShapeRecord already has it.
        state->changed |= eKxOaGraphGeometryBit;
        state->mask |= eKxOaGraphGeometryBit;
        reader->BuildShapeRecord(state, shapes);
        // The shapes are attached to the occurrence before the output hears of them, so the output
        // can already find them there.
        reader->AttachShapes(shapes, link);
        if (output) output->NewShapes(shapes);
        return;
    }
    // On an update the record is built even without an output, but nothing more happens then,
    // since replacing or updating shapes is left to the output.
    reader->BuildShapeRecord(state, shapes);
    if (!output) return;
    if (GetOwnChanges() & kNotGenerated)
        output->ReplaceShapes(reader->GetStateLink(state), shapes);
    else
        output->UpdateShapes(reader->GetStateLink(state), shapes);
}

// The flags argument is ignored. GetEstimate is virtual, so a derived class can give a useful box
// before its shapes exist; with the version here, a node not yet generated reports the empty box.
void KxOaExGeometry::GetBoundingBox(KxLBox3f* out, uint32_t) {
    if (GetOwnChanges() & kNotGenerated) {
        uint32_t count = 0;
        GetEstimate(out, &count);
        return;
    }
    ComputeShapesBox(out);
}

// Minimum 1 above maximum 0 on every axis is this code's mark for an empty box. Unions started
// from it rely on KxLBox3fExtendByBox recognising the mark: plain minima and maxima with a box
// from 5 to 6 would give 1 to 6.
void KxOaExGeometry::GetEstimate(KxLBox3f* out, uint32_t* count) {
    *out = {{1, 1, 1}, {0, 0, 0}};
    *count = 0;
}

// Only the first occurrence is measured. The output is set to the empty box before the occurrence
// is looked up, so the caller gets a defined box on the early return too.
uint32_t KxOaExGeometry::ComputeShapesBox(KxLBox3f* out) {
    *out = {{1, 1, 1}, {0, 0, 0}};
    const KxOaGeometryLink* occurrence = GeometryFirstOccurrence(this);
    if (!occurrence) return 0;
    uint32_t count = 0;
    for (int32_t i = 0; i < occurrence->shapes.GetLength(); ++i) {
        KxOaCoreShape* shape = occurrence->shapes.GetAt(i);
        KxLBox3f local;
        shape->GetGeometryBounds(&local);
        KxLTransform3f placement;
        // Each shape can have its own placement, so its box is transformed before it joins the
        // union; merging the raw boxes first would mix different coordinate spaces.
        shape->GetLevelTransform(0, 3, &placement);
        KxLBox3f placed;
        KxLBox3fTransformBy(&local, &placed, &placement);
        KxLBox3fExtendByBox(out, &placed);
        count += shape->primitiveCount;
    }
    return count;
}

void KxOaExGeometry::Generate(KxOaGeometryImpl* generator, int32_t, void*) {
    const int32_t attributeType = KxOaExGeometryAttribute::GetClassType();
    // Runs backwards because slots are removed on the way: removing slot 1 of 3 can only move slot
    // 2, which has already been visited.
    for (int32_t i = GetAttributeCount() - 1; i >= 0; --i) {
        if (IsPagedOutAt(i)) continue;
        KxOaAttribute* attribute = GetAttribute(i);
        // The kind test accepts derived types as well and is what makes the cast below valid.
        if (!KxOaTypeIsKindOf(attribute->GetType(), attributeType)) continue;
        auto* carrier = static_cast<KxOaExGeometryAttribute*>(attribute);
        const KxOaGeometryPiece* piece = carrier->GetItem();
        // An attribute without a piece, or whose piece has no geometry reference, stays on the
        // node untouched.
        if (!piece || !piece->geometryRef) continue;
        if (carrier->GetExtraByte() != 0) {
            // The piece is taken out before the slot is removed, because the attribute's
            // destructor deletes whatever piece it still holds and the builder would be left with
            // a dangling pointer.
            generator->AddPiece(carrier->TakeItem());
            RemoveAttributeAt(i);
        } else {
            // The attribute keeps and later deletes its own piece, so the builder is given a
            // separate one.
            generator->AddPiece(new KxOaGeometryPiece(*piece));
        }
    }
}

// Counterpart of Generate: pieces leave the builder and become attributes again, each owning its
// piece through SetItem.
void KxOaExGeometry::TakeItems(KxOaGeometryImpl* generator) {
    KxUPtrVector<KxOaGeometryPiece> pieces;
    generator->TakePieces(&pieces);
    for (int32_t i = 0; i < pieces.GetLength(); ++i) {
        auto* attribute = new KxOaExGeometryAttribute;
        attribute->SetItem(pieces.GetAt(i));
        // The mark lets the next Generate move the piece out and drop the slot. Without it three
        // pieces would be copied while their attributes stayed, and taking the builder's list back
        // would leave six.
        attribute->SetExtraByte(1);
        AddAttribute(attribute);
    }
}

void KxOaExGeometry::AddPlotGeometry(KxPlResource* data) {
    auto* attribute = new KxOaPlotGeometryAttribute;
    attribute->TakeFrom(data);
    AddAttribute(attribute);
}

// A node that is not linked yet answers false, as does one whose shapes include none with kind bit
// 0.
bool KxOaExGeometry::HasClosedShapes() const {
    KxOaInstanceLink* link = GetFirstLink();
    return link && KxOaLinkShapesAllClosed(link);
}

// The copy is a plain node without a Describe of its own, so it depends on the pieces already held
// in the attributes that CopyTo transfers.
KxOaSceneBase* KxOaGeometry::Clone(KxOaCopyContext* context) {
    return GeometryCloneAsPlain(this, context);
}

// The builder is bound just for the Describe call, which is what switches the forwarding methods
// below on and off. Pieces in the node's own attributes are not handed over, since the base
// version is not called. Generate must not be nested on the same node: the inner call would unbind
// the builder for the outer one.
void KxOaGeometry::Generate(KxOaGeometryImpl* generator, int32_t detail, void* context) {
    m_generator = generator;
    Describe(generator, detail, context);
    m_generator = nullptr;
}

void KxOaGeometry::BeginPrimitive(int32_t attributeBits, int32_t pointCapacity) {
    if (m_generator) m_generator->BeginPrimitives(attributeBits, pointCapacity);
}

// Starting a strip means ending the one in progress; the next strip or fan vertex then opens a new
// one. For the builder this is the same request as EndPrimitive.
void KxOaGeometry::BeginStrip() {
    if (m_generator) m_generator->EndStrip();
}

void KxOaGeometry::EndPrimitive() {
    if (m_generator) m_generator->EndStrip();
}

void KxOaGeometry::LinesIndex(int32_t index) {
    if (m_generator) m_generator->AddIndexedLineVertex(index);
}

void KxOaGeometry::LinesPoint(const KxLVec3f& point) {
    if (m_generator) m_generator->AddLineVertex(point);
}

void KxOaGeometry::LineStripIndex(int32_t index) {
    if (m_generator) m_generator->AddIndexedLineStripVertex(index);
}

void KxOaGeometry::LineStripPoint(const KxLVec3f& point) {
    if (m_generator) m_generator->AddLineStripVertex(point);
}

void KxOaGeometry::TrianglesIndex(int32_t index) {
    if (m_generator) m_generator->AddIndexedTriangleVertex(index);
}

void KxOaGeometry::TrianglesPoint(const KxLVec3f& point) {
    if (m_generator) m_generator->AddTriangleVertex(point);
}

void KxOaGeometry::TriangleFanIndex(int32_t index) {
    if (m_generator) m_generator->AddIndexedFanVertex(index);
}

void KxOaGeometry::TriangleFanPoint(const KxLVec3f& point) {
    if (m_generator) m_generator->AddFanVertex(point);
}

void KxOaGeometry::TriangleStripIndex(int32_t index) {
    if (m_generator) m_generator->AddIndexedStripVertex(index);
}

void KxOaGeometry::TriangleStripPoint(const KxLVec3f& point) {
    if (m_generator) m_generator->AddStripVertex(point);
}

void KxOaGeometry::AddPoint(const KxLVec3f& point) {
    if (m_generator) m_generator->AddPoint(point);
}

void KxOaGeometry::AddSnapPoint(const KxLVec3f& point) {
    if (m_generator) m_generator->AddSnapPoint(point);
}

void KxOaGeometry::SetNormal(const KxLVec3f& normal) {
    if (m_generator) m_generator->SetNormal(normal);
}

void KxOaGeometry::SetColour(double r, double g, double b, double a) {
    if (m_generator) m_generator->SetColour(r, g, b, a);
}

// Picks the builder's one-argument overload, with red in the highest byte: 0xFF8000FF is red 255,
// green 128, blue 0, alpha 255.
void KxOaGeometry::SetColourWord(uint32_t rgba) {
    if (m_generator) m_generator->SetColour(rgba);
}

void KxOaGeometry::SetTexCoord(double u, double v) {
    if (m_generator) m_generator->SetTexCoord(u, v);
}

void KxOaGeometry::SetTransform(const KxLTransform3f& transform) {
    if (m_generator) m_generator->SetTransform(transform);
}

void KxOaGeometry::SetTranslation(const KxLVec3f& v) {
    if (m_generator) m_generator->SetTranslation(v);
}

void KxOaGeometry::ResetTransform() {
    if (m_generator) m_generator->ResetTransform();
}

void KxOaGeometry::PreMultiplyTransform(const KxLTransform3f& transform) {
    if (m_generator) m_generator->PreMultiplyTransform(transform);
}

void KxOaGeometry::PreTranslate(const KxLVec3f& v) {
    if (m_generator) m_generator->PreTranslate(v);
}

// Nothing is counted here, so it is up to Describe to pair each push with a pop.
void KxOaGeometry::PushTransform() {
    if (m_generator) m_generator->PushTransform();
}

void KxOaGeometry::PopTransform() {
    if (m_generator) m_generator->PopTransform();
}

// This and the following options go straight to the builder and are not remembered in the node.
// Setting one before Generate, say in a constructor, has no effect; Describe has to set it on
// every run.
void KxOaGeometry::SetCreaseAngle(double radians) {
    if (m_generator) m_generator->SetCreaseAngle(radians);
}

void KxOaGeometry::SetClosedPieces(int32_t on) {
    if (m_generator) m_generator->SetClosedPieces(on);
}

void KxOaGeometry::SetOrientShells(int32_t on) {
    if (m_generator) m_generator->SetOrientShells(on);
}

void KxOaGeometry::SetRecomputeNormals(int32_t on) {
    if (m_generator) m_generator->SetRecomputeNormals(on);
}

void KxOaGeometry::SetIndexedPoints(int32_t on) {
    if (m_generator) m_generator->SetIndexedPoints(on);
}

void KxOaGeometry::SetSizeFactor(double factor) {
    if (m_generator) m_generator->SetSizeFactor(factor);
}

void KxOaGeometry::SetPieceFlags(int32_t flags) {
    if (m_generator) m_generator->SetPieceFlags(flags);
}

void KxOaGeometry::SetSplitThreshold(int32_t count) {
    if (m_generator) m_generator->SetSplitThreshold(count);
}

void KxOaGeometry::SetSpatialSplitThreshold(int32_t count) {
    if (m_generator) m_generator->SetSpatialSplitThreshold(count);
}

void KxOaGeometry::SetMergeThreshold(int32_t count) {
    if (m_generator) m_generator->SetMergeThreshold(count);
}

void KxOaGeometry::SetRecentreDistance(double distance) {
    if (m_generator) m_generator->SetRecentreDistance(distance);
}

void KxOaGeometry::SetSegmentQuality(double quality) {
    if (m_generator) m_generator->SetSegmentQuality(quality);
}

void KxOaGeometry::SetChordTolerance(double tolerance) {
    if (m_generator) m_generator->SetChordTolerance(tolerance);
}

void KxOaGeometry::SetCircumscribedPolygons(int32_t on) {
    if (m_generator) m_generator->SetCircumscribedPolygons(on);
}

void KxOaGeometry::SetWeldTolerance(double tolerance) {
    if (m_generator) m_generator->SetWeldTolerance(tolerance);
}

void KxOaGeometry::InvalidateSegmentTable() {
    if (m_generator) m_generator->InvalidateSegmentTable();
}

void KxOaGeometry::AppendName(const char16_t* text) {
    if (m_generator) m_generator->AppendName(text);
}

void KxOaGeometry::AddCircleThrough3Points(const KxLVec3f& p1, const KxLVec3f& p2, const KxLVec3f& p3) {
    if (m_generator) m_generator->AddCircleThrough3Points(p1, p2, p3);
}

void KxOaGeometry::AddCircle(const KxLVec3f& centre, const KxLVec3f& normal, double radius) {
    if (m_generator) m_generator->AddCircle(centre, normal, radius);
}

void KxOaGeometry::AddEllipse(const KxLVec3f& centre, const KxLVec3f& u, const KxLVec3f& v, double start,
                              double end) {
    if (m_generator) m_generator->AddEllipse(centre, u, v, start, end);
}

void KxOaGeometry::AddEllipseContour(const KxLVec3f& centre, const KxLVec3f& u, const KxLVec3f& v,
                                     double start, double end) {
    if (m_generator) m_generator->AddEllipseContour(centre, u, v, start, end);
}

void KxOaGeometry::SetParametricPrimitives(int32_t flag) {
    if (m_generator) m_generator->SetParametricPrimitives(flag);
}

void KxOaGeometry::AddParametricCircle(const KxLVec3f& centre, const KxLVec3f& uDirection,
                                       const KxLVec3f& vDirection, double radius) {
    if (m_generator) m_generator->AddParametricCircle(centre, uDirection, vDirection, radius);
}

void KxOaGeometry::AddParametricCylinder(const KxLVec3f& p1, const KxLVec3f& p2, const KxLVec3f& uDirection,
                                         const KxLVec3f& vDirection, double radius) {
    if (m_generator) m_generator->AddParametricCylinder(p1, p2, uDirection, vDirection, radius);
}

// The expected order is BeginPolygon, then BeginContour, the vertices and EndContour for each
// outline or hole, then EndPolygon.
void KxOaGeometry::BeginPolygon() {
    if (m_generator) m_generator->BeginPolygon();
}

void KxOaGeometry::BeginContour() {
    if (m_generator) m_generator->BeginContour();
}

void KxOaGeometry::AddPolygonVertex(const KxLVec3f& point) {
    if (m_generator) m_generator->AddTessVertex(point);
}

void KxOaGeometry::EndContour() {
    if (m_generator) m_generator->EndContour();
}

void KxOaGeometry::EndPolygon() {
    if (m_generator) m_generator->EndPolygon();
}

void KxOaGeometry::SetTessNormal(const KxLVec3f& normal) {
    if (m_generator) m_generator->SetTessNormal(normal);
}

void KxOaGeometry::AddCylinder(const KxLVec3f& p1, const KxLVec3f& p2, double radius) {
    if (m_generator) m_generator->AddCylinder(p1, p2, radius);
}

void KxOaGeometry::AddEllipticCylinder(const KxLVec3f& c1, const KxLVec3f& x1, const KxLVec3f& y1,
                                       const KxLVec3f& c2, const KxLVec3f& x2, const KxLVec3f& y2,
                                       double start, double end) {
    if (m_generator) m_generator->AddEllipticCylinder(c1, x1, y1, c2, x2, y2, start, end);
}

KxUString* KxOaGeometry::BeginText(KxOglTextStyle* style) {
    return m_generator ? m_generator->BeginText(style) : nullptr;
}

void KxOaGeometry::EndText() {
    if (m_generator) m_generator->EndText();
}

void KxOaGeometry::AddTriMesh(const KxOgTriMesh& mesh) {
    if (m_generator) m_generator->AddTriMesh(mesh);
}

void KxOaGeometry::AddGeometry(KxOglGeometry* geometry, const KxLVec3f& offset, int32_t referenceFlag) {
    if (m_generator) m_generator->AddGeometry(geometry, offset, referenceFlag);
}

// Without a builder the answer is -1, which cannot be mistaken for an index, as those count from
// 0.
int32_t KxOaGeometry::AddLinePoint(const KxLVec3f& point) {
    return m_generator ? m_generator->AddLinePoint(point) : -1;
}

int32_t KxOaGeometry::AddTrianglePoint(const KxLVec3f& point) {
    return m_generator ? m_generator->AddTrianglePoint(point) : -1;
}

// Without a builder only the traits field is written. Traits 0 already means the identity, so the
// matrix values are left as they were and must not be read without checking it.
void KxOaGeometry::GetTransform(KxLTransform3f* out) const {
    if (m_generator)
        KxLTransform3f::Copy(out, &m_generator->GetTransform());
    else
        out->traits = 0;
}

KxOaBase* KxOaMultiGeometry::Create() {
    return new KxOaMultiGeometry;
}

// Gives back the references that AddChild took.
KxOaMultiGeometry::~KxOaMultiGeometry() {
    KxOaReleaseAll(&m_children);
}

// The copy has no child list. It holds only what CopyTo transfers, so children added to the source
// later do not reach it.
KxOaSceneBase* KxOaMultiGeometry::Clone(KxOaCopyContext* context) {
    return GeometryCloneAsPlain(this, context);
}

// All children feed the same builder in the order they were added, and their pieces collect in one
// list. A described child binds the builder to itself for its turn, while a plain child gives up
// its builder-made pieces and loses those attributes. This node's own attributes are not handed
// over.
void KxOaMultiGeometry::Generate(KxOaGeometryImpl* generator, int32_t detail, void* context) {
    for (int32_t i = 0; i < m_children.GetLength(); ++i)
        m_children.GetAt(i)->Generate(generator, detail, context);
}

// The child must not be null. Adding it twice takes two references and generates it twice. The
// node is not marked changed here, so after a generation MarkChanged is needed for the new child
// to show.
void KxOaMultiGeometry::AddChild(KxOaExGeometry* child) {
    child->AddRef();
    m_children.PushBack(child);
}

KxOaBase* KxOaExGeometryAttribute::Create() {
    return new KxOaExGeometryAttribute;
}

KxOaExGeometryAttribute::KxOaExGeometryAttribute() {
    SetClassBit(true);
}

KxOaExGeometryAttribute::~KxOaExGeometryAttribute() {
    delete m_item;
}

// Setting the piece already held must return early, or the delete would destroy the piece about to
// be kept. Null is accepted and simply drops the old piece.
void KxOaExGeometryAttribute::SetItem(KxOaGeometryPiece* piece) {
    if (piece == m_item) return;
    delete m_item;
    m_item = piece;
}

KxOaGeometryPiece* KxOaExGeometryAttribute::TakeItem() {
    KxOaGeometryPiece* piece = m_item;
    // Cleared so that neither the destructor nor a later SetItem deletes a piece that now belongs
    // to the caller.
    m_item = nullptr;
    return piece;
}

void KxOaExGeometryAttribute::Write(KxUWriteStream* stream) {
    // Tested before the base part is written, so a refused attribute leaves no half-written data
    // in the stream.
    if (!m_item) {
        stream->SetError(16);
        return;
    }
    KxOaAttribute::Write(stream);
    m_item->WritePiece(stream);
}

void KxOaExGeometryAttribute::Read(KxUReadStream* stream) {
    // Version 22 is refused and 23 is read. The test comes before any reading, so the stream
    // position has not moved when the error is set.
    if (stream->dataVersion < kGeometryAttributeVersion) {
        stream->SetError(16);
        return;
    }
    KxOaAttribute::Read(stream);
    // A piece already present is filled in place, so pointers obtained from GetItem stay valid
    // across a read.
    if (!m_item) m_item = new KxOaGeometryPiece;
    m_item->ReadPiece(stream);
}

// Uses each shape's own GetBounds, whereas ComputeShapesBox places the geometry box by the level
// transform. The output is set before the link is checked, so a link of another kind still yields
// a defined box.
void KxOaLinkShapesBox(const KxOaInstanceLink* link, KxLBox3f* out, bool skipHidden) {
    *out = {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
    const KxOaGeometryLink* occurrence = KxOaLinkAsGeometry(link);
    if (!occurrence) return;
    for (int32_t i = 0; i < occurrence->shapes.GetLength(); ++i) {
        const KxOaCoreShape* shape = occurrence->shapes.GetAt(i);
        if (skipHidden && (shape->flags & KxOcBaseTraversable::eHidden)) continue;
        KxLBox3f own;
        shape->GetBounds(&own);
        KxLBox3fExtendByBox(out, &own);
    }
}

// Hidden shapes are counted too; there is no counterpart here to the skipHidden choice of the box
// query.
uint32_t KxOaLinkShapesPrimitiveCount(const KxOaInstanceLink* link) {
    const KxOaGeometryLink* occurrence = KxOaLinkAsGeometry(link);
    if (!occurrence) return 0;
    uint32_t count = 0;
    for (int32_t i = 0; i < occurrence->shapes.GetLength(); ++i)
        count += occurrence->shapes.GetAt(i)->primitiveCount;
    return count;
}

// Shapes with kind bits 1 and 4 together give 5, so a set bit says that some shape has that kind,
// not that all do.
uint32_t KxOaLinkShapesMask(const KxOaInstanceLink* link) {
    const KxOaGeometryLink* occurrence = KxOaLinkAsGeometry(link);
    if (!occurrence) return 0;
    uint32_t mask = 0;
    for (int32_t i = 0; i < occurrence->shapes.GetLength(); ++i)
        mask |= occurrence->shapes.GetAt(i)->GetKindBits();
    return mask;
}

bool KxOaLinkShapesAllClosed(const KxOaInstanceLink* link) {
    const KxOaGeometryLink* occurrence = KxOaLinkAsGeometry(link);
    if (!occurrence) return false;
    // Keeps an occurrence without any relevant shape from passing as closed. A closed shape with
    // bit 0 beside an open one without it gives true; the second one alone gives false.
    bool any = false;
    for (int32_t i = 0; i < occurrence->shapes.GetLength(); ++i) {
        const KxOaCoreShape* shape = occurrence->shapes.GetAt(i);
        if (!(shape->GetKindBits() & 1u)) continue;
        if (!(shape->shapeFlags & KxOaCoreShape::kClosed)) return false;
        any = true;
    }
    return any;
}

// Gives the same answer as HasClosedShapes but accepts null and nodes of any kind; the tests run
// in this order because each relies on the one before it.
bool KxOaNodeIsSolid(const KxOaNode* node) {
    return node && node->IsGeometry() && node->GetFirstLink() &&
           KxOaLinkShapesAllClosed(node->GetFirstLink());
}

// Marks the shapes of this one link and does not itself set kNotGenerated on the node. To have the
// geometry generated again, use MarkChanged.
void KxOaLinkShapesInvalidate(KxOaInstanceLink* link, uint32_t changes) {
    KxOaGeometryLink* occurrence = KxOaLinkAsGeometry(link);
    if (!occurrence) return;
    for (int32_t i = 0; i < occurrence->shapes.GetLength(); ++i)
        occurrence->shapes.GetAt(i)->MarkDirty(changes);
}

/*
 * Exercises geometry nodes from description to storage: a node's Generate hands pieces to a
 * builder, TakeItems brings them back as attributes, and shapes on its instance links answer for
 * box, count and closedness. The fixture starts the components and keeps the counts and pointers
 * that each test leaves behind. Small node classes override Describe to show that their building
 * operations reach the builder bound by Generate, and a recording builder turns the result into
 * comparable triangles and segments. The remaining tests write nodes and attributes at versions on
 * both sides of a layout change, read them back, and feed the reader damaged or forged data.
 */
#include "scene/geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry/geometry_impl.h"
#include "geometry/geometry_impl_testing.h"
#include "geometry/geometry_piece.h"
#include "geometry/tri_mesh.h"
#include "geometry/tri_mesh_testing.h"
#include "graphics/geometry/geom_ref.h"
#include "scene/core_shape.h"
#include "scene/core_shape_testing.h"
#include "scene/instance_link.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/scene_stream_testing.h"
#include "scene/type_registry.h"
#include "storage/stream_buffer.h"

namespace geometry_test {

namespace {

using scene_test::MakeReference;
using scene_test::StreamedGeometry;

// Minimum corner, then maximum corner. Its surface of 6 and edge length of 1 are what the weight
// and box expectations below are worked out from.
constexpr float kUnitBox[6] = {0, 0, 0, 1, 1, 1};

// Owns what the tests make. Held objects and references each carry one count that TearDown gives
// back, while shapes are plain pointers deleted there, so a test must not release or delete any of
// these itself.
class KxOaExGeometryTest : public KxOaSceneStreamTest {
protected:
    // Names come up before partitions, and the streamed test type is registered after both.
    // TearDown undoes this in the opposite order.
    void SetUp() override {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        StreamedGeometry::RegisterType();
        MakeContexts();
    }
    // Contexts go first, and the objects go before their types and components are shut down.
    // Shapes are deleted while the partitions in m_held, whose links they were added to, still
    // exist.
    void TearDown() override {
        DropContexts();
        for (KxOaCoreShape* shape : m_shapes) delete shape;
        for (KxOglGeomRef* reference : m_references) KxOglNode::Release(reference);
        for (KxOaBase* object : m_held) KxOaBase::Release(object);
        StreamedGeometry::UnregisterType();
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }
    // Adds one count that lasts until TearDown. New objects start at zero, so a held object that
    // nothing else refers to reads 1, and the counts expected in the tests include this one.
    template <typename T>
    T* Hold(T* object) {
        object->AddRef();
        m_held.push_back(object);
        return object;
    }
    // The count that comes with a new reference stays with the fixture. A reference also used by
    // one piece therefore reads 2.
    KxOglGeomRef* Reference(const double origin[3] = nullptr) {
        m_references.push_back(MakeReference(kUnitBox, origin));
        return m_references.back();
    }
    // A reference holding geometry that the stream can write.
    KxOglGeomRef* StreamableReference() {
        KxOglGeomRef* reference = Reference();
        reference->SetGeometry(scene_test::MakeStreamedGeometry({0, 0, 0, 1, 0, 0, 0, 1, 0}));
        return reference;
    }
    // The primitive count is set by hand and need not match the reference's geometry, which lets a
    // test choose sums such as 7 + 5. The shape stays in m_shapes for deletion after the test.
    KxOaCoreShape* Shape(KxOaInstanceLink* link, KxOglGeomRef* reference, uint32_t primitives) {
        auto* shape = new KxOaCoreShape;
        shape->SetGeometryRef(reference);
        shape->primitiveCount = primitives;
        shape->SetShapeFlag(KxOaCoreShape::kOriginPlacement, true);
        KxOaCoreShape::AddToLink(link, shape, false);
        m_shapes.push_back(shape);
        return shape;
    }
    // The piece has 12 primitives, flags 2 and primitive kinds 1. The extra byte decides what
    // Generate does with it: 1 lets the piece move into the builder, 0 makes the builder get a
    // copy.
    static KxOaExGeometryAttribute* Carrier(KxOglGeomRef* reference, uint8_t extra) {
        auto* attribute = new KxOaExGeometryAttribute;
        attribute->SetItem(new KxOaGeometryPiece(reference, 12, 2, 1));
        attribute->SetExtraByte(extra);
        return attribute;
    }

    std::vector<KxOaBase*> m_held;
    std::vector<KxOaCoreShape*> m_shapes;
    std::vector<KxOglGeomRef*> m_references;
};

TEST_F(KxOaExGeometryTest, RegistersTheGeometryFamilyInOrder) {
    // At least 1 and not exactly 1, because SetUp starts these components only through the ones it
    // names, and the number of starts is not what is tested.
    EXPECT_GE(KxOaExGeometry::IsInitialised(), 1);
    EXPECT_GE(KxOaGeometryImpl::IsInitialised(), 1);
    struct Row {
        int32_t type;
        const char* name;
        int32_t parent;
        bool abstract;
    };
    const Row rows[] = {
        {KxOaExGeometry::s_type, "KxOaExGeometry", KxOaNode::s_type, false},
        {KxOaGeometry::s_type, "KxOaGeometry", KxOaExGeometry::s_type, true},
        {KxOaMultiGeometry::s_type, "KxOaMultiGeometry", KxOaExGeometry::s_type, false},
        {KxOaExGeometryAttribute::s_type, "KxOaExGeometryAttribute", KxOaPassiveAttribute::GetClassType(),
         false},
    };
    // Each row compares name, parent and abstractness with the registry. The two comparisons after
    // the loop add that type numbers rise in registration order.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(KxOaGetTypeName(row.type), row.name);
        EXPECT_EQ(KxOaGetParentType(row.type), row.parent);
        EXPECT_EQ(KxOaIsAbstractType(row.type), row.abstract);
    }
    EXPECT_LT(KxOaExGeometry::s_type, KxOaGeometry::s_type);
    EXPECT_LT(KxOaMultiGeometry::s_type, KxOaExGeometryAttribute::s_type);
}

TEST_F(KxOaExGeometryTest, TheBoxIsTheEstimateUntilGeneratedThenThePlacedShapes) {
    // Not held: the partition takes it as a child, and only the partition gets a count from the
    // fixture.
    auto* geometry = new KxOaExGeometry;
    KxOaPartition* partition = Hold(new KxOaPartition(2));
    partition->AddChild(geometry);
    EXPECT_TRUE(geometry->IsGeometry());
    EXPECT_TRUE(geometry->GetOwnChanges() & KxOaExGeometry::kNotGenerated);
    KxLBox3f box;
    geometry->GetBoundingBox(&box, 0);
    EXPECT_TRUE(KxLBox3fIsEmpty(&box));
    // With no instance links built there are no shapes to add up, so the sum is 0 and the box is
    // left empty.
    EXPECT_EQ(geometry->ComputeShapesBox(&box), 0u);
    EXPECT_TRUE(KxLBox3fIsEmpty(&box));

    // The links must exist before shapes can be added, since GetFirstLink supplies the list that
    // Shape extends.
    partition->BuildInstanceLinks(nullptr, partition, false);
    const double first[3] = {10, 0, 0};
    const double second[3] = {0, -5, 2};
    Shape(geometry->GetFirstLink(), Reference(first), 7);
    Shape(geometry->GetFirstLink(), Reference(second), 5);
    // Still the estimate while not generated.
    geometry->GetBoundingBox(&box, 0);
    EXPECT_TRUE(KxLBox3fIsEmpty(&box));
    // Drops kNotGenerated, and from here on GetBoundingBox answers from the shapes and no longer
    // from the estimate.
    geometry->ClearFlags();
    geometry->GetBoundingBox(&box, 0);
    // The unit box at (10, 0, 0) spans x 10 to 11, y 0 to 1, z 0 to 1; the one at (0, -5, 2) spans
    // x 0 to 1, y -5 to -4, z 2 to 3. Their union runs from (0, -5, 0) to (11, 1, 3).
    EXPECT_EQ(box.min.x, 0.0);
    EXPECT_EQ(box.min.y, -5.0);
    EXPECT_EQ(box.min.z, 0.0);
    EXPECT_EQ(box.max.x, 11.0);
    EXPECT_EQ(box.max.y, 1.0);
    EXPECT_EQ(box.max.z, 3.0);
    auto* record = static_cast<KxOaGraphGeometryData*>(geometry->CreateGraphData());
    // The sum over both shapes, 7 + 5. The caller owns the record and deletes it.
    EXPECT_EQ(record->primitiveCount, 12u);
    EXPECT_EQ(record->box.max.x, 11.0);
    EXPECT_EQ(record->object, geometry);
    delete record;
    // Changed again: the estimate.
    geometry->MarkChanged();
    EXPECT_TRUE(geometry->GetOwnChanges() & KxOaExGeometry::kNotGenerated);
    // Both shapes are still on the link, yet the record has count 0 and an empty box: the flag
    // decides the source, not the presence of shapes.
    record = static_cast<KxOaGraphGeometryData*>(geometry->CreateGraphData());
    EXPECT_EQ(record->primitiveCount, 0u);
    EXPECT_TRUE(KxLBox3fIsEmpty(&record->box));
    delete record;
}

TEST_F(KxOaExGeometryTest, GenerateMovesBuiltPiecesAndCopiesReadOnes) {
    KxOaExGeometry* geometry = Hold(new KxOaExGeometry);
    KxOglGeomRef* built = Reference();
    KxOglGeomRef* read = Reference();
    KxOaExGeometryAttribute* moving = Carrier(built, 1);
    KxOaExGeometryAttribute* staying = Carrier(read, 0);
    // Remembered now because Generate removes the moving attribute, while the piece itself lives
    // on in the builder under the same address.
    KxOaGeometryPiece* movingPiece = moving->GetItem();
    geometry->AddAttribute(moving);
    geometry->AddAttribute(staying);
    // A piece without a reference is passed over.
    auto* empty = new KxOaExGeometryAttribute;
    empty->SetItem(new KxOaGeometryPiece);
    geometry->AddAttribute(empty);

    KxOaGeometryImpl generator;
    geometry->Generate(&generator, 0, nullptr);
    // The slots were moving 0, staying 1, empty 2. Taking out the moving attribute shifts staying
    // to 0 and leaves the empty one at 1, so being passed over does not remove an attribute.
    ASSERT_EQ(geometry->GetAttributeCount(), 2);
    EXPECT_EQ(geometry->GetAttribute(0), staying);
    ASSERT_EQ(generator.Pieces().GetLength(), 2);
    // Last slot first: the copy of the read piece, then the moved one.
    EXPECT_NE(generator.Pieces().GetAt(0), staying->GetItem());
    EXPECT_EQ(generator.Pieces().GetAt(0)->geometryRef, read);
    EXPECT_EQ(generator.Pieces().GetAt(0)->primitiveCount, 12);
    EXPECT_EQ(generator.Pieces().GetAt(1), movingPiece);
    // Three holders for the read reference: the fixture, the piece still in the attribute and its
    // copy in the builder. The built one has two, the fixture and the single piece that changed
    // hands.
    EXPECT_EQ(read->GetRefCount(), 3);
    EXPECT_EQ(built->GetRefCount(), 2);

    // The pieces come back as attributes with extra byte 1.
    geometry->TakeItems(&generator);
    EXPECT_EQ(generator.Pieces().GetLength(), 0);
    // Two attributes were left and two are appended in piece order, so the moved piece, second in
    // the builder, lands in slot 3.
    ASSERT_EQ(geometry->GetAttributeCount(), 4);
    auto* back = static_cast<KxOaExGeometryAttribute*>(geometry->GetAttribute(3));
    EXPECT_EQ(back->GetItem(), movingPiece);
    // With this value a later Generate would move the piece again and not copy it.
    EXPECT_EQ(back->GetExtraByte(), 1);
    EXPECT_TRUE(back->HasClassBit());
}

// Records what Describe is given and which builder the node reports at that moment, and adds one
// piece of 3 primitives per call. It takes no count of its own on the reference, so the test must
// keep that alive.
class DescribedGeometry : public KxOaGeometry {
public:
    void Describe(KxOaGeometryImpl* generator, int32_t detail, void* context) override {
        bound = GetGenerator();
        seenDetail = detail;
        seenContext = context;
        generator->AddPiece(new KxOaGeometryPiece(reference, 3, 0, 1));
    }
    KxOglGeomRef* reference = nullptr;
    KxOaGeometryImpl* bound = nullptr;
    int32_t seenDetail = 0;
    void* seenContext = nullptr;
};

TEST_F(KxOaExGeometryTest, DescribedGeometryHasItsBuilderOnlyWhileGenerating) {
    auto* described = Hold(new DescribedGeometry);
    described->reference = Reference();
    KxOaGeometryImpl generator;
    int32_t context = 0;
    described->Generate(&generator, 4, &context);
    EXPECT_EQ(described->bound, &generator);
    EXPECT_EQ(described->seenDetail, 4);
    EXPECT_EQ(described->seenContext, &context);
    // The binding is undone when Generate returns, so a node never keeps a pointer to a builder
    // that may go out of scope.
    EXPECT_EQ(described->GetGenerator(), nullptr);
    EXPECT_EQ(generator.Pieces().GetLength(), 1);

    // A multi geometry generates each child in order and releases them when it goes.
    auto* multi = new KxOaMultiGeometry;
    // Counted by hand and not through Hold, because the test has to destroy it before TearDown to
    // see the children released.
    multi->AddRef();
    multi->AddChild(described);
    auto* plain = new KxOaExGeometry;
    plain->AddAttribute(Carrier(Reference(), 0));
    multi->AddChild(plain);
    multi->Generate(&generator, 1, nullptr);
    // One piece from the direct Generate above, one from described as a child, and a copy of the
    // carrier's piece from plain. Generate adds to what the builder already has.
    EXPECT_EQ(generator.Pieces().GetLength(), 3);
    // One count from Hold and one from the parent; the second goes when multi is destroyed.
    EXPECT_EQ(described->GetRefCount(), 2u);
    KxOaBase::Release(multi);
    EXPECT_EQ(described->GetRefCount(), 1u);
}

// Describes a strip, a fan and a line strip through the node's building operations, with the
// attribute, transform and setting operations between them.
class BuildingGeometry : public KxOaGeometry {
public:
    // The builder argument is ignored on purpose: each call goes through the node's own
    // operations, which have to find the bound builder themselves.
    void Describe(KxOaGeometryImpl*, int32_t, void*) override {
        BeginPrimitive(KxOaGeometryImpl::eATTR_COLOUR | KxOaGeometryImpl::eATTR_NORMAL, 0);
        SetColourWord(0x10203040u);
        // Set before the push, so the translation is saved while the strip, fan and line strip are
        // made under the identity. The pop brings it back, and only the last two points are lifted
        // to z = 1.
        SetTranslation({0, 0, 1});
        PushTransform();
        ResetTransform();
        SetNormal({0, 0, 2});
        BeginStrip();
        for (int32_t i = 0; i < 5; ++i) TriangleStripPoint(points[i]);
        EndPrimitive();
        SetColour(1, 0.5, 0.25, 1);
        // Adds the point first and passes on the index it returns, which covers the indexed form
        // of the fan as well as the direct form used for the strip.
        for (int32_t i = 0; i < 5; ++i) TriangleFanIndex(AddTrianglePoint(points[i]));
        EndPrimitive();
        for (int32_t i = 0; i < 3; ++i) LineStripPoint(points[i]);
        EndPrimitive();
        PopTransform();
        GetTransform(&seen);
        // No EndPrimitive follows. The test still expects this segment, so an open primitive must
        // be completed by the time the builder has been flushed.
        for (int32_t i = 0; i < 2; ++i) LinesPoint(points[i]);
        SetCreaseAngle(0.25);
        SetPieceFlags(4);
        AppendName(u"duct");
    }
    KxLVec3f points[5] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}};
    KxLTransform3f seen;
};

TEST_F(KxOaExGeometryTest, BuildingOperationsReachTheBoundBuilder) {
    auto* node = Hold(new BuildingGeometry);
    // The label table: Labels names each vertex by its position in this list and gives -1 for a
    // point that is not in it.
    const std::vector<KxLVec3f> p(node->points, node->points + 5);
    KxTestRecordingBuilder builder;
    node->Generate(&builder, 0, nullptr);
    // Exactly the translation bit: the identity set in between left no trace after the pop.
    EXPECT_EQ(node->seen.traits, uint32_t(eKxLTraitsTranslation));
    EXPECT_EQ(builder.creaseAngle, 0.25);
    EXPECT_EQ(builder.pieceFlags, 4);
    EXPECT_EQ(std::u16string(builder.GetName().GetData()), u"duct");
    builder.Flush();
    // Strip and fan share one triangle mesh, and the line strip and single line share a second
    // mesh.
    ASSERT_EQ(builder.finished.size(), 2u);
    const KxTestFinishedMesh& triangles = builder.finished[0];
    using Labels = std::vector<std::vector<int32_t>>;
    // Five strip points give three triangles, with the odd one turned round to keep the facing: 0
    // 1 2, 1 3 2, and 2 3 4 written from its second corner. The fan's three triangles all start at
    // point 0.
    EXPECT_EQ(triangles.Labels(p),
              (Labels{{0, 1, 2}, {1, 3, 2}, {3, 4, 2}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4}}));
    EXPECT_EQ(triangles.entities[0][0].colour, 0x10203040u);
    // The first component is in the top byte. Fractions are cut off and not rounded: 0.5 * 255 =
    // 127.5 gives 7F, 0.25 * 255 = 63.75 gives 3F.
    EXPECT_EQ(triangles.entities[3][0].colour, 0xFF7F3FFFu);
    EXPECT_EQ(triangles.entities[0][0].normal.z, 2);  // the identity copies
    std::vector<KxLVec3f> lifted = p;
    for (KxLVec3f& v : lifted) v.z = 1;
    // The line strip matches the flat points and the last segment does not. Against the lifted
    // points it is the other way round, which proves that the translation applied to that segment
    // alone.
    EXPECT_EQ(builder.finished[1].Labels(p), (Labels{{1, 0}, {2, 1}, {-1, -1}}));
    EXPECT_EQ(builder.finished[1].Labels(lifted), (Labels{{-1, -1}, {-1, -1}, {0, 1}}));

    // Outside Generate there is no builder: the operations do nothing.
    node->TriangleStripPoint({0, 0, 0});
    EXPECT_EQ(node->AddTrianglePoint({0, 0, 0}), -1);
    KxLTransform3f none;
    // A value GetTransform has to overwrite. Even without a builder it writes an empty transform,
    // so callers do not read leftovers.
    none.traits = 7;
    node->GetTransform(&none);
    EXPECT_EQ(none.traits, 0u);
}

// Shapes and a made mesh through the node's operations.
class ShapeGeometry : public KxOaGeometry {
public:
    void Describe(KxOaGeometryImpl*, int32_t, void*) override {
        BeginPrimitive(0, 0);
        AddCircle({0, 0, 0}, {0, 0, 1}, 1);                                                           // 20
        AddEllipse({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, 1.5707963267948966);                           // 5
        AddCircleThrough3Points({1, 0, 0}, {0, 1, 0}, {-1, 0, 0});                                    // 20
        AddCylinder({0, 0, 0}, {0, 0, 1}, 1);                                                         // 40
        AddEllipticCylinder({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 0, 0);  // 40
        BeginPolygon();
        BeginContour();
        for (const KxLVec3f& p : {KxLVec3f{0, 0, 2}, KxLVec3f{1, 0, 2}, KxLVec3f{1, 1, 2}, KxLVec3f{0, 1, 2}})
            AddPolygonVertex(p);
        EndContour();
        BeginContour();
        // The circle spans 0.25 to 0.75 in x and y, well inside the square. Filling an outline of
        // 4 points with a hole of 20 takes 4 + 20 + 2 - 2 = 24 triangles.
        AddEllipseContour({0.5, 0.5, 2}, {0.25, 0, 0}, {0, 0.25, 0}, 0, 0);  // a hole: 2 + 20 + 2  // 24
        EndContour();
        EndPolygon();
        KxOgTriMesh mesh;
        KxOgTestBuildTriMesh(&mesh, KxOgTestTetrahedron({5, 5, 5}));
        AddTriMesh(mesh);
    }
};

TEST_F(KxOaExGeometryTest, ShapeOperationsReachTheBoundBuilder) {
    auto* node = Hold(new ShapeGeometry);
    KxTestRecordingBuilder builder;
    // The expected numbers count triangles, so circles and cylinders must arrive as triangles and
    // not as parametric primitives.
    builder.SetParametricPrimitives(0);
    node->Generate(&builder, 0, nullptr);
    builder.Flush();
    ASSERT_EQ(builder.finished.size(), 2u);
    EXPECT_EQ(builder.finished[0].entities.size(), 125u + 24u);
    // The tetrahedron's four faces form a mesh of their own and are not merged into the 149
    // triangles before them.
    EXPECT_EQ(builder.finished[1].entities.size(), 4u);
}

TEST_F(KxOaExGeometryTest, PlainGeometryIsSharedAndDescribedGeometryCopiedPlain) {
    KxOaExGeometry* shared = Hold(new KxOaExGeometry);
    {
        // The inner scope ends the context before the last count check: two counts beyond the
        // fixture's exist while it lives, and both go with it.
        KxOaCopyContext context;
        EXPECT_EQ(shared->Clone(&context), shared);
        EXPECT_EQ(shared->Clone(&context), shared);
        EXPECT_EQ(shared->GetRefCount(), 3u);
    }
    EXPECT_EQ(shared->GetRefCount(), 1u);

    KxOaMultiGeometry* multi = Hold(new KxOaMultiGeometry);
    KxOglGeomRef* reference = Reference();
    multi->AddAttribute(Carrier(reference, 0));
    KxOaCopyContext context;
    KxOaSceneBase* copy = multi->Clone(&context);
    ASSERT_NE(copy, multi);
    // A multi geometry is not shared: its clone is a plain geometry that points to the same
    // attribute objects. Cloning again in one context returns the first copy, so shared nodes stay
    // shared.
    EXPECT_EQ(copy->GetType(), KxOaExGeometry::s_type);
    auto* node = static_cast<KxOaExGeometry*>(copy);
    ASSERT_EQ(node->GetAttributeCount(), 1);
    EXPECT_EQ(node->GetAttribute(0), multi->GetAttribute(0));
    EXPECT_EQ(multi->Clone(&context), copy);
    EXPECT_EQ(multi->GetRefCount(), 2u);
}

TEST_F(KxOaExGeometryTest, LinkQueriesReadTheShapeList) {
    KxOaExGeometry* geometry = new KxOaExGeometry;
    KxOaPartition* partition = Hold(new KxOaPartition(2));
    partition->AddChild(geometry);
    partition->BuildInstanceLinks(nullptr, partition, false);
    KxOaInstanceLink* link = geometry->GetFirstLink();
    // An empty list counts as not closed, although no shape in it is open.
    EXPECT_FALSE(KxOaLinkShapesAllClosed(link));
    EXPECT_FALSE(geometry->HasClosedShapes());
    EXPECT_EQ(KxOaLinkShapesPrimitiveCount(link), 0u);
    KxOaCoreShape* triangles = Shape(link, Reference(), 10);
    triangles->SetKindBits(1);
    triangles->SetShapeFlag(KxOaCoreShape::kClosed, true);
    KxOaCoreShape* lines = Shape(link, Reference(), 4);
    lines->SetKindBits(2);
    EXPECT_EQ(KxOaLinkShapesPrimitiveCount(link), 14u);
    EXPECT_EQ(KxOaLinkShapesMask(link), 3u);
    // The lines are not marked closed and do not spoil the answer, while the open shape with kind
    // bit 1 added below does. The mask is the union of the kind bits, 1 | 2 = 3.
    EXPECT_TRUE(KxOaLinkShapesAllClosed(link));
    EXPECT_TRUE(geometry->HasClosedShapes());
    KxOaCoreShape* open = Shape(link, Reference(), 1);
    open->SetKindBits(1);
    EXPECT_FALSE(KxOaLinkShapesAllClosed(link));
    // Hidden shapes can be left out of the box.
    open->flags |= KxOcBaseTraversable::eHidden;
    KxLBox3f box;
    KxOaLinkShapesBox(link, &box, true);
    EXPECT_FALSE(KxLBox3fIsEmpty(&box));
    // Sets the given bits on each shape of the list, the hidden one included.
    KxOaLinkShapesInvalidate(link, 0x40);
    for (KxOaCoreShape* shape : {triangles, lines, open}) EXPECT_TRUE(shape->flags & 0x40);
}

TEST_F(KxOaExGeometryTest, NodesBelowVersion31CarryTheBoxAndCount) {
    KxOaExGeometry* geometry = Hold(new KxOaExGeometry);
    geometry->SetUserName(u"plate");
    KxUStreamBuffer old;
    KxUStreamBuffer current;
    WriteOne(old, geometry, 30);
    WriteOne(current, geometry, 31);
    // The older form has six 4-byte box numbers and a 4-byte count more, 28 bytes. The test asks
    // for at least that, so other differences between the versions do not break it.
    EXPECT_GE(old.GetLength(), current.GetLength() + 6 * 4 + 4);
    for (KxUStreamBuffer* sink : {&old, &current}) {
        // Starts at a value that is not success, so the 0 checked below must come from the read.
        int32_t error = -1;
        KxOaBase* read = ReadOne(*sink, &error);
        EXPECT_EQ(error, 0);
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->GetType(), KxOaExGeometry::s_type);
        EXPECT_EQ(KxUWcsCompare(static_cast<KxOaExGeometry*>(read)->UserName().GetData(), u"plate"), 0);
        KxOaBase::Release(read);
    }
    // Data cut at a half and at a third of its length must give an error and not a partly filled
    // node.
    ExpectCutsFail(old, {old.GetLength() / 2, old.GetLength() / 3});
}

TEST_F(KxOaExGeometryTest, AnAttributeRoundTripsItsPiece) {
    // 78 and 79 lie on either side of the layout change that the next test reads field by field.
    for (int32_t version : {78, 79, 449}) {
        SCOPED_TRACE(version);
        KxOglGeomRef* reference = StreamableReference();
        reference->flag = 1;
        auto* attribute = Hold(new KxOaExGeometryAttribute);
        // The flags value needs more than 16 bits, so it would not survive being stored in a
        // shorter word.
        auto* piece = new KxOaGeometryPiece(reference, 42, 0x10002, 5);
        piece->box = {{-1, -2, -3}, {4, 5, 6}};
        attribute->SetItem(piece);
        KxUStreamBuffer sink;
        WriteOne(sink, attribute, version);
        int32_t error = -1;
        KxOaBase* read = ReadOne(sink, &error);
        EXPECT_EQ(error, 0);
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->GetType(), KxOaExGeometryAttribute::s_type);
        const KxOaGeometryPiece* back = static_cast<KxOaExGeometryAttribute*>(read)->GetItem();
        ASSERT_NE(back, nullptr);
        ASSERT_NE(back->geometryRef, nullptr);
        EXPECT_NE(back->geometryRef->PeekGeometry(), nullptr);
        EXPECT_EQ(back->box.min.y, -2.0);
        EXPECT_EQ(back->box.max.z, 6.0);
        EXPECT_EQ(back->primitiveCount, 42);
        EXPECT_EQ(back->flags, 0x10002);
        EXPECT_EQ(back->primitiveKinds, 5);
        // The area is not among the stored fields, so a piece that was read has 0.
        EXPECT_EQ(back->area, 0.0);
        KxOaBase::Release(read);
        ExpectCutsFail(sink, {sink.GetLength() / 2, sink.GetLength() / 4});
    }
}

TEST_F(KxOaExGeometryTest, TheReferenceFlagTravelsAsABoolWordBelowVersion79) {
    auto* attribute = Hold(new KxOaExGeometryAttribute);
    KxOglGeomRef* reference = StreamableReference();
    reference->flag = 1;
    attribute->SetItem(new KxOaGeometryPiece(reference, 1, 0, 7));
    for (int32_t version : {78, 79}) {
        SCOPED_TRACE(version);
        KxUStreamBuffer body;
        WriteBody(body, attribute, version);
        // The layout read field by field.
        KxUReadStream reader(&body);
        BeginRead(reader);
        auto* plain = Hold(new KxOaExGeometryAttribute);
        // The base class read is named explicitly so that it consumes just the base part and
        // leaves the stream at the first field of the piece.
        plain->KxOaAttribute::Read(&reader);
        EXPECT_NE(KxOglNode::ReadTyped(&reader, KxOglGeomRef::GetClassType()), nullptr);
        double corner[3];
        reader.ReadRealArray(corner, 3);
        reader.ReadRealArray(corner, 3);
        // Count 1, flags 0 and kinds 7 differ, so fields in the wrong order would show. At version
        // 79 the 7 follows the flags directly, which proves that the bool word is gone.
        EXPECT_EQ(reader.ReadUInt32(), 1u);
        EXPECT_EQ(reader.ReadKind12Word(), 0u);
        if (version < 79) {
            EXPECT_EQ(reader.ReadBoolWord(), 1u);
        }
        EXPECT_EQ(reader.ReadKind12Word(), 7u);
        EXPECT_EQ(reader.error, 0);
        reader.End(true);
        m_read->Clear();
    }
}

TEST_F(KxOaExGeometryTest, BadAttributesEndWithTheStreamError) {
    // Written without a piece: 16 and nothing.
    auto* bare = Hold(new KxOaExGeometryAttribute);
    KxUStreamBuffer empty;
    KxUStreamBuffer sink;
    // The first stream is opened and closed with nothing between. Equal lengths afterwards show
    // that the refused write left no bytes behind.
    for (KxUStreamBuffer* target : {&empty, &sink}) {
        KxUWriteStream writer(target);
        BeginWrite(writer, 449);
        if (target == &sink) {
            bare->Write(&writer);
            EXPECT_EQ(writer.error, 16);
        }
        writer.End();
        m_write->Clear();
    }
    EXPECT_EQ(sink.GetLength(), empty.GetLength());
    // Below version 23: 16.
    auto* attribute = Hold(new KxOaExGeometryAttribute);
    attribute->SetItem(new KxOaGeometryPiece(StreamableReference(), 1, 0, 1));
    KxUStreamBuffer body;
    WriteBody(body, attribute, 449);
    {
        KxUReadStream reader(&body);
        BeginRead(reader);
        // The body is valid and only the version is lowered after the read has begun, so the error
        // can come from the version check alone.
        reader.dataVersion = 22;
        auto* target = Hold(new KxOaExGeometryAttribute);
        target->Read(&reader);
        EXPECT_EQ(reader.error, 16);
        EXPECT_EQ(target->GetItem(), nullptr);
        reader.End(true);
        m_read->Clear();
    }
    // A piece whose reference is null: 16; of another type: 24.
    struct Case {
        KxOglNode* node;
        int32_t error;
    };
    auto* other = scene_test::MakeStreamedGeometry({0, 0, 0});
    other->AddRef();
    // Both cases share a layout that is otherwise complete, which leaves the node in the
    // reference's place as the sole cause of the error.
    const Case cases[] = {{nullptr, 16}, {other, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        KxUStreamBuffer forged;
        {
            KxUWriteStream writer(&forged);
            BeginWrite(writer, 449);
            attribute->KxOaAttribute::Write(&writer);
            KxOglNode::WriteTyped(&writer, c.node);
            const double corner[3] = {0, 0, 0};
            writer.WriteRealArray(corner, 3);
            writer.WriteRealArray(corner, 3);
            writer.WriteUInt32(1);
            writer.WriteKind12Word(0);
            writer.WriteKind12Word(1);
            writer.End();
            m_write->Clear();
        }
        KxUReadStream reader(&forged);
        BeginRead(reader);
        auto* target = Hold(new KxOaExGeometryAttribute);
        target->Read(&reader);
        EXPECT_EQ(reader.error, c.error);
        // The piece is still installed after the error, but with a null reference, so code that
        // walks attributes must expect one.
        ASSERT_NE(target->GetItem(), nullptr);
        EXPECT_EQ(target->GetItem()->geometryRef, nullptr);
        reader.End(true);
        m_read->Clear();
        // Generating skips the piece without a reference.
        KxOaExGeometry* geometry = Hold(new KxOaExGeometry);
        target->AddRef();
        geometry->AddAttribute(target);
        KxOaGeometryImpl generator;
        geometry->Generate(&generator, 0, nullptr);
        EXPECT_EQ(generator.Pieces().GetLength(), 0);
    }
    KxOglNode::Release(other);
}

TEST_F(KxOaExGeometryTest, TheBuilderKeepsItsPiecesAcrossReset) {
    KxOaGeometryImpl generator;
    EXPECT_EQ(generator.splitThreshold, 500);
    EXPECT_EQ(generator.spatialSplitThreshold, 1500);
    EXPECT_EQ(generator.mergeThreshold, 250);
    EXPECT_EQ(generator.alwaysIndexedStrips, 0);
    // The piece alone holds its reference, as one the builder made does.
    KxOglGeomRef* reference = scene_test::MakeReference(kUnitBox);
    auto* piece = new KxOaGeometryPiece(reference, 2, 0, 1);
    KxOglNode::Release(reference);
    piece->area = 0.5;  // the unit box's surface is 6
    generator.AddPiece(piece);
    generator.sizeFactor = 3;
    generator.Reset();
    EXPECT_EQ(generator.sizeFactor, 1.0);
    EXPECT_EQ(generator.Pieces().GetLength(), 1);
    generator.Flush();
    // The box's surface divided by the piece's area: 6 / 0.5 = 12. Flush sets this while the piece
    // is still in the builder.
    EXPECT_FLOAT_EQ(reference->weight, 12.0f);
    KxUPtrVector<KxOaGeometryPiece> taken;
    generator.TakePieces(&taken);
    EXPECT_EQ(generator.Pieces().GetLength(), 0);
    ASSERT_EQ(taken.GetLength(), 1);
    // A copy shares the reference and has no acquired geometry.
    auto* copy = new KxOaGeometryPiece(*taken.GetAt(0));
    EXPECT_EQ(copy->geometryRef, reference);
    EXPECT_EQ(copy->area, 0.5);
    EXPECT_EQ(reference->GetRefCount(), 2);
    // A regeneration flushes the copy: the reference it shares is not raised again.
    KxOaGeometryImpl regenerated;
    regenerated.AddPiece(copy);
    regenerated.Flush();
    EXPECT_FLOAT_EQ(reference->weight, 12.0f);
    EXPECT_EQ(reference->GetRefCount(), 2);
    // The taken piece belongs to the test now, and the vector does not delete it. The count left
    // is that of the copy, which the second builder owns.
    delete taken.GetAt(0);
    EXPECT_EQ(reference->GetRefCount(), 1);
}

}  // namespace

}  // namespace geometry_test

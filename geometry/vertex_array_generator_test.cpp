/*
 * Checks that geometry sent through the two sinks comes back as the right kind of set or mesh,
 * with its positions, colours and winding. The input is either built by a KxOaGeometryImpl or fed
 * to the generator by hand between Begin and End. Convert shows the order the generator needs:
 * flags, Reset, emission, Flush. A RecordingSink then takes the resulting array apart again, so
 * the tests compare emitted vertices rather than the array's storage.
 */
#include "geometry/vertex_array_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "geometry/geometry_impl.h"
#include "geometry/geometry_piece.h"
#include "geometry/tri_mesh.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/line_strip_set.h"
#include "graphics/geometry/tri_strip_set.h"

namespace vertex_array_generator_test {

namespace {

class KxOaVertexArrayGeneratorTest : public ::testing::Test {
protected:
    // The builder's static state is set up and torn down around each test. Locals of a test body
    // are destroyed before TearDown runs, so no builder or generator outlives Terminate.
    void SetUp() override { KxOaGeometryImpl::Initialise(); }
    void TearDown() override { KxOaGeometryImpl::Terminate(); }
};

// The colour is unpacked from 0xRRGGBBAA: for 0x00FF00FF the shifts 24, 16, 8 and 0 give 0, 1, 0,
// 1. The callers use just the bytes 0x00 and 0xFF, which survive the later multiplication and
// truncation exactly.
KxOglVertex Vertex(float x, float y, float z, uint32_t rgba = 0) {
    KxOglVertex v{};
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    for (int k = 0; k < 4; ++k) v.colour[k] = float((rgba >> (24 - 8 * k)) & 0xFF) / 255.0f;
    v.normal[2] = 1;
    return v;
}

// Records what a geometry emits, as full vertex records.
class RecordingSink : public KxOglSimplePrimitives {
public:
    void Triangle(const KxOglVertex& a, const KxOglVertex& b, const KxOglVertex& c) override {
        triangles.push_back({a, b, c});
    }
    void Line(const KxOglVertex& a, const KxOglVertex& b) override { lines.push_back({a, b}); }
    void Point(const KxOglVertex& v) override { points.push_back(v); }
    std::vector<std::vector<KxOglVertex>> triangles, lines;
    std::vector<KxOglVertex> points;
};

// A geometry of the builder's own making, counted for the caller: the first piece's.
KxOglGeometry* BuiltGeometry(KxOaGeometryImpl* builder) {
    // The pieces are there to be read only once the builder has been flushed.
    builder->Flush();
    KxOglGeometry* geometry = builder->Pieces().GetAt(0)->geometryRef->PeekGeometry();
    // The extra reference lets the geometry outlive the builder's piece; the caller has to release
    // it.
    geometry->AddRef();
    return geometry;
}

// What a cached vertex array does with its generator.
KxOglVertexArray* Convert(KxOglGeometry* geometry, KxOaVertexArrayGenerator* generator) {
    // The flags come first because BeginPrimitives and Triangle read them during the emission. The
    // array returned belongs to the generator and is released by its next Flush or its destructor,
    // so a caller that needs it longer must add a reference.
    generator->attributeFlags = geometry->GetAttributeFlags();
    generator->Reset();
    geometry->EmitPrimitives(generator);
    generator->Flush();
    return generator->GetVertexArray();
}

// Twice the signed area in the xy plane, positive for a counter-clockwise triangle seen from +z:
// (0,0), (1,0), (0,1) gives 1 * 1 - 0 * 0 = 1.
double WindingZ(const std::vector<KxOglVertex>& t) {
    const double ux = t[1].position[0] - t[0].position[0], uy = t[1].position[1] - t[0].position[1];
    const double vx = t[2].position[0] - t[0].position[0], vy = t[2].position[1] - t[0].position[1];
    return ux * vy - uy * vx;
}

}  // namespace

TEST_F(KxOaVertexArrayGeneratorTest, EachKindGivesItsOwnSetAndNothingGivesNone) {
    KxOaGeometryImpl lineBuilder;
    lineBuilder.BeginPrimitives(0, 0);
    // Four zigzag vertices, (0,0), (1,1), (2,0) and (3,1), make one strip of three segments, the
    // count expected below.
    for (int32_t i = 0; i < 4; ++i) lineBuilder.AddLineStripVertex({double(i), double(i % 2), 0});
    KxOglGeometry* lines = BuiltGeometry(&lineBuilder);

    KxOaVertexArrayGenerator generator;
    KxOglVertexArray* array = Convert(lines, &generator);
    ASSERT_NE(array, nullptr);
    EXPECT_TRUE(KxOglNode::IsTypeDerivedFrom(array->GetType(), KxOglLineStripSet::GetClassType()));
    RecordingSink sink;
    array->EmitPrimitives(&sink);
    EXPECT_EQ(sink.lines.size(), 3u);
    EXPECT_TRUE(sink.triangles.empty());

    // Triangles come first and the other kinds are dropped with the generator.
    KxOaVertexArrayGenerator mixed;
    mixed.attributeFlags = 0;
    mixed.Reset();
    mixed.Begin(eKxOglTriangles, nullptr, 0, 0);
    // The point and the line go in before the triangle, which shows that the order of arrival does
    // not decide which array comes first.
    mixed.Point(Vertex(5, 5, 5));
    mixed.Line(Vertex(0, 0, 0), Vertex(1, 0, 0));
    mixed.Triangle(Vertex(0, 0, 0), Vertex(1, 0, 0), Vertex(0, 1, 0));
    mixed.End();
    mixed.Flush();
    ASSERT_NE(mixed.GetVertexArray(), nullptr);
    EXPECT_TRUE(
        KxOglNode::IsTypeDerivedFrom(mixed.GetVertexArray()->GetType(), KxOglTriStripSet::GetClassType()));

    // The same generator reset for an empty emission holds nothing of the one before.
    auto* empty = new KxOglTriStripSet;
    empty->AddRef();
    // The generator still holds the triangle array of the mixed emission here; Flush has to
    // release it and leave null when no piece follows.
    EXPECT_EQ(Convert(empty, &mixed), nullptr);
    KxOglNode::Release(empty);
    KxOglNode::Release(lines);
}

// The current colour runs on from one line to the next. After Reset it is 0, so the first start is
// 0; the first end sets green, which the second start then takes; the second end sets white. The
// red and blue given for the two starts never show.
TEST_F(KxOaVertexArrayGeneratorTest, LinesCarryTheColourOfTheLastEnd) {
    KxOaVertexArrayGenerator generator;
    generator.attributeFlags = eKxOglColours;
    generator.Reset();
    generator.Begin(eKxOglLines, nullptr, 0, 0);
    generator.Line(Vertex(0, 0, 0, 0xFF0000FF), Vertex(1, 0, 0, 0x00FF00FF));
    generator.Line(Vertex(0, 5, 0, 0x0000FFFF), Vertex(1, 5, 0, 0xFFFFFFFF));
    generator.End();
    generator.Flush();
    ASSERT_NE(generator.GetVertexArray(), nullptr);
    RecordingSink sink;
    sink.attributeFlags = eKxOglColours;
    generator.GetVertexArray()->EmitPrimitives(&sink);
    ASSERT_EQ(sink.lines.size(), 2u);
    // The colour of each end, found by position: a line's first end has the colour current before it.
    auto colourAt = [&](float x, float y) {
        for (const auto& line : sink.lines)
            for (const KxOglVertex& v : line)
                if (v.position[0] == x && v.position[1] == y) return KxOaPackSinkColour(v.colour);
        // Returned when no end lies at the position; it equals none of the expected colours, so a
        // missing vertex fails the comparison.
        return 0x12345678u;
    };
    EXPECT_EQ(colourAt(0, 0), 0x00000000u);
    EXPECT_EQ(colourAt(1, 0), 0x00FF00FFu);
    EXPECT_EQ(colourAt(0, 5), 0x00FF00FFu);
    EXPECT_EQ(colourAt(1, 5), 0xFFFFFFFFu);
}

// As a single strip the ribbon would need 70000 + 2 vertices, more than a 16-bit strip length can
// hold, so the set must split it. The test then checks that the split loses no triangle and turns
// none round.
TEST_F(KxOaVertexArrayGeneratorTest, LongRibbonGivesStripsOfBoundedLengthWithItsWinding) {
    constexpr int32_t kTriangles = 70000;
    KxOaVertexArrayGenerator generator;
    generator.attributeFlags = 0;
    generator.Reset();
    generator.Begin(eKxOglTriangles, nullptr, 0, 0);
    auto at = [](int32_t i) { return Vertex(float(i), float(i % 2), 0); };
    for (int32_t i = 0; i < kTriangles; ++i) {
        // Odd triangles swap their first two corners to keep one winding along the ribbon.
        // Triangle 0 is (0,0), (1,1), (2,0) and triangle 1 is (2,0), (1,1), (3,1); WindingZ gives
        // -2 for both.
        if (i % 2 == 0)
            generator.Triangle(at(i), at(i + 1), at(i + 2));
        else
            generator.Triangle(at(i + 1), at(i), at(i + 2));
    }
    generator.End();
    generator.Flush();
    KxOglVertexArray* array = generator.GetVertexArray();
    ASSERT_NE(array, nullptr);
    ASSERT_TRUE(KxOglNode::IsTypeDerivedFrom(array->GetType(), KxOglTriStripSet::GetClassType()));
    auto* set = static_cast<KxOglTriStripSet*>(array);
    EXPECT_FALSE(set->IsIndexed());
    ASSERT_GT(set->GetStripCount(), 1);
    for (int32_t s = 0; s < set->GetStripCount(); ++s) EXPECT_LE(set->stripLengths.UShorts()[s], 65534);
    RecordingSink sink;
    set->EmitPrimitives(&sink);
    ASSERT_EQ(sink.triangles.size(), size_t(kTriangles));
    int32_t against = 0;
    // Zero counts as wrong too, so a degenerate triangle left over from joining strips would be
    // caught as well as a reversed one.
    for (const auto& t : sink.triangles) against += WindingZ(t) >= 0;
    EXPECT_EQ(against, 0);
}

TEST_F(KxOaVertexArrayGeneratorTest, MeshSinkTakesTrianglesWithTheirAttributes) {
    KxOaGeometryImpl builder;
    builder.BeginPrimitives(KxOaGeometryImpl::eATTR_COLOUR, 0);
    builder.SetColour(0xFF8000FFu);
    // Four strip vertices make two triangles that cover the unit square, hence two live triangles,
    // six corners and an area of 1. The colour is set once and stays current for the four
    // vertices.
    builder.AddStripVertex({0, 0, 0});
    builder.AddStripVertex({1, 0, 0});
    builder.AddStripVertex({0, 1, 0});
    builder.AddStripVertex({1, 1, 0});
    builder.EndStrip();
    KxOglGeometry* triangles = BuiltGeometry(&builder);

    KxOgTriMesh mesh;
    KxOaTriMeshSimplePrimitives::Fill(triangles, &mesh);
    EXPECT_EQ(mesh.liveCount, 2);
    ASSERT_TRUE(mesh.attributes[KxOgEntityMesh::eATTR_COLOUR].IsPresent());
    // The builder generated the normals of the flat square.
    ASSERT_TRUE(mesh.attributes[KxOgEntityMesh::eATTR_NORMAL].IsPresent());
    const uint32_t* colours = mesh.attributes[KxOgEntityMesh::eATTR_COLOUR].As<uint32_t>();
    const KxLVec3f* normals = mesh.attributes[KxOgEntityMesh::eATTR_NORMAL].As<KxLVec3f>();
    for (int32_t corner = 0; corner < 6; ++corner) {
        EXPECT_EQ(colours[corner], 0xFF8000FFu);
        // The absolute value is taken because the test is about the normal being perpendicular to
        // the square, not about which side it faces.
        EXPECT_NEAR(std::fabs(normals[corner].z), 1.0, 1e-4);
    }
    EXPECT_DOUBLE_EQ(mesh.GetArea(), 1.0);
    KxOglNode::Release(triangles);
}

TEST_F(KxOaVertexArrayGeneratorTest, MeshSinkDropsLinesAndPoints) {
    KxOaGeometryImpl builder;
    builder.BeginPrimitives(0, 0);
    builder.AddLineVertex({0, 0, 0});
    builder.AddLineVertex({1, 0, 0});
    builder.AddPoint({3, 3, 3});
    builder.Flush();
    // Lines and points go to separate meshes in the builder, so one segment and one point give two
    // pieces.
    ASSERT_EQ(builder.Pieces().GetLength(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        // A new mesh for each piece, since Fill expects an empty one.
        KxOgTriMesh mesh;
        KxOaTriMeshSimplePrimitives::Fill(builder.Pieces().GetAt(i)->geometryRef->PeekGeometry(), &mesh);
        EXPECT_EQ(mesh.liveCount, 0);
    }
}

TEST_F(KxOaVertexArrayGeneratorTest, SinkColoursAreClamped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float colour[4];
        uint32_t packed;
    };
    // The cases cover truncation and clamping. 0.5 gives 127.5 and so 0x7F; 2, 1e30 and infinity
    // clamp to 0xFF; -1 and NaN give 0. 0.999 gives 254.7 and so 0xFE, and 0.004 gives 1.02 and so
    // 0x01.
    const Case cases[] = {
        {{1, 0.5f, 0, 1}, 0xFF7F00FFu},
        {{2, -1, nan, 1e30f}, 0xFF0000FFu},
        {{std::numeric_limits<float>::infinity(), 0.999f, 0.004f, 0}, 0xFFFE0100u},
    };
    for (const Case& c : cases) EXPECT_EQ(KxOaPackSinkColour(c.colour), c.packed);
}

}  // namespace vertex_array_generator_test

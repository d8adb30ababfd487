/*
 * Checks how a geometry builder turns vertices, meshes and ready-made pieces into drawable sets. A
 * typical test sets thresholds, flags or a size factor, calls BeginPrimitives, adds vertices and
 * calls Flush. It then reads the pieces, whose geometry lies behind a reference that also carries
 * a translation, a weight and a local box. Helpers near the top feed standard shapes in and decode
 * strip sets back into plain triangles, so results are compared by shape and not by strip layout.
 * A few tests bypass that path and call the size rule or the compact attribute setters directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

#include "geometry/geometry_impl.h"
#include "geometry/geometry_piece.h"
#include "geometry/tri_mesh.h"
#include "geometry/tri_mesh_testing.h"
#include "graphics/geometry/attribute_sets.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/line_strip_set.h"
#include "graphics/geometry/point_set.h"
#include "graphics/geometry/tri_strip_set.h"

namespace geometry_pieces_test {

namespace {

class KxOaGeometryPiecesTest : public ::testing::Test {
protected:
    // Builders are locals of the test bodies, so they are destroyed before TearDown ends what is
    // started here. A builder kept as a fixture member would outlive Terminate.
    void SetUp() override { KxOaGeometryImpl::Initialise(); }
    void TearDown() override { KxOaGeometryImpl::Terminate(); }
};

// A ribbon of n triangles along x starting at x0, as one strip.
void AddRibbon(KxOaGeometryImpl* builder, int32_t n, double x0, double y0 = 0) {
    // A strip of n triangles takes n + 2 vertices, with y alternating between y0 and y0 + 1. For n
    // = 1 and x0 = 0 the corners are (0,0), (1,1) and (2,0), so x spans n + 1 units. EndStrip
    // keeps the next ribbon from joining this one.
    for (int32_t i = 0; i < n + 2; ++i) builder->AddStripVertex({x0 + i, y0 + i % 2, 0});
    builder->EndStrip();
}

KxOglGeometry* GeometryOf(const KxOaGeometryPiece* piece) {
    return piece->geometryRef->PeekGeometry();
}

// Every triangle of a strip set as its corner positions.
std::vector<std::vector<float>> Triangles(KxOglTriStripSet* set) {
    std::vector<std::vector<float>> out;
    const float* p = set->GetPositions();
    // Walks plain and indexed sets alike: a null index array means the strip vertices are the
    // positions in stored order. Corners come out as nine floats per triangle, still relative to
    // the piece's translation.
    KxOglTriStripSet::ForEachTriangle(set->stripLengths.UShorts(), set->GetStripCount(),
                                      set->IsIndexed() ? set->indices.UShorts() : nullptr,
                                      [&](uint32_t a, uint32_t b, uint32_t c) {
                                          std::vector<float> t;
                                          for (uint32_t v : {a, b, c})
                                              for (int k = 0; k < 3; ++k) t.push_back(p[3 * v + k]);
                                          out.push_back(t);
                                          // The callback returns false so that the walk carries
                                          // on; the triangle counts tested below depend on
                                          // visiting the whole set.
                                          return false;
                                      });
    return out;
}

// The z part of the cross product of two edges, which is twice the signed area seen from +z.
// Corners (0,0), (1,0), (0,1) give 1 * 1 - 0 * 0 = 1; swapping two of them gives -1. Zero means
// the triangle has no area in the xy plane.
double WindingZ(const std::vector<float>& t) {
    const double ux = t[3] - t[0], uy = t[4] - t[1], vx = t[6] - t[0], vy = t[7] - t[1];
    return ux * vy - uy * vx;
}

// Splitting must neither lose nor duplicate triangles, so tests compare this sum with the number
// they put in, whatever the number of pieces.
int32_t TotalCount(const KxOaGeometryImpl& builder) {
    int32_t total = 0;
    for (int32_t i = 0; i < builder.Pieces().GetLength(); ++i)
        total += builder.Pieces().GetAt(i)->primitiveCount;
    return total;
}

// One triangle per mesh, so that each becomes its own piece.
void AddSeparateTriangle(KxOaGeometryImpl* builder, double x, double y) {
    builder->CreateTriMesh();
    builder->AddTriangleVertex({x, y, 0});
    builder->AddTriangleVertex({x + 1, y, 0});
    builder->AddTriangleVertex({x, y + 1, 0});
}

// The triangle at x0 goes in first, and the merge test relies on that order. Both triangles lie in
// y from 0 to 1, so the distance between x0 and x1 alone decides how close they are.
void FlushTwoTriangles(KxOaGeometryImpl* builder, double x0, double x1) {
    builder->BeginPrimitives(0, 0);
    AddSeparateTriangle(builder, x0, 0);
    AddSeparateTriangle(builder, x1, 0);
    builder->Flush();
}

// The corner positions of a piece's triangles in the builder's space.
std::vector<std::array<double, 3>> WorldPositions(const KxOaGeometryPiece* piece) {
    // The cast is unchecked, so the piece must hold a triangle strip set.
    auto* set = static_cast<KxOglTriStripSet*>(GeometryOf(piece));
    std::vector<std::array<double, 3>> out;
    for (const auto& t : Triangles(set))
        for (int k = 0; k < 3; ++k)
            out.push_back({t[3 * k] + piece->geometryRef->translation[0],
                           t[3 * k + 1] + piece->geometryRef->translation[1],
                           t[3 * k + 2] + piece->geometryRef->translation[2]});
    // Sorting makes the comparison independent of the order in which triangles and strips were
    // written. It also drops the grouping into triangles, so only the corners as a whole are
    // compared, with shared ones repeated.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST_F(KxOaGeometryPiecesTest, PartsSplitFromTheSplitThresholdOn) {
    // The ribbons hold 250 + 249 = 499 triangles in the first round and 250 + 250 = 500 in the
    // second. That one extra triangle is what turns a single piece into two or more.
    for (const auto& [first, second, atLeast] : {std::tuple{250, 249, 1}, std::tuple{250, 250, 2}}) {
        KxOaGeometryImpl builder;
        builder.BeginPrimitives(0, 0);
        AddRibbon(&builder, first, 0);
        AddRibbon(&builder, second, 0, 100);
        builder.Flush();
        const int32_t pieces = builder.Pieces().GetLength();
        // A value of 1 asks for exactly one piece, while a larger value is a lower bound, because
        // the test leaves open how finely the parts are divided.
        if (atLeast == 1)
            EXPECT_EQ(pieces, 1);
        else
            EXPECT_GE(pieces, atLeast);
        EXPECT_EQ(TotalCount(builder), first + second);
    }
}

TEST_F(KxOaGeometryPiecesTest, SpatialSplitNeedsABalancedPlane) {
    KxOaGeometryImpl builder;
    builder.BeginPrimitives(0, 0);
    // One connected strip with 1,500 triangles, so the cut has to come from its position in space
    // and not from a gap between separate ribbons.
    AddRibbon(&builder, 1500, 0);
    builder.Flush();
    ASSERT_EQ(builder.Pieces().GetLength(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t count = builder.Pieces().GetAt(i)->primitiveCount;
        // The bounds are 10% and 90% of 1,500: a plane that shaves off a sliver at one end would
        // fail here even though it yields two pieces.
        EXPECT_GT(count, 150);
        EXPECT_LT(count, 1350);
    }
    EXPECT_EQ(TotalCount(builder), 1500);

    // 1,499 triangles stay below the spatial threshold (and in one part).
    KxOaGeometryImpl below;
    below.BeginPrimitives(0, 0);
    AddRibbon(&below, 1499, 0);
    below.Flush();
    EXPECT_EQ(below.Pieces().GetLength(), 1);
}

// More than 65,536 vertices: plain strips, cut so that 16-bit lengths hold them and every
// triangle keeps the ribbon's winding.
TEST_F(KxOaGeometryPiecesTest, LongRibbonGivesPlainStripsOfBoundedLength) {
    KxOaGeometryImpl builder;
    // With both thresholds at 0 the ribbon stays in one piece, so its 70,002 vertices must fit one
    // set. Under the default thresholds it would be split and the long-strip path would not be
    // reached.
    builder.SetSplitThreshold(0);
    builder.SetSpatialSplitThreshold(0);
    builder.BeginPrimitives(0, 0);
    AddRibbon(&builder, 70000, 0);
    builder.Flush();
    ASSERT_EQ(builder.Pieces().GetLength(), 1);
    auto* set = static_cast<KxOglTriStripSet*>(GeometryOf(builder.Pieces().GetAt(0)));
    // The type is confirmed before strip data is used, since the static_cast above would not
    // notice a different set.
    ASSERT_EQ(set->GetType(), KxOglTriStripSet::GetClassType());
    EXPECT_FALSE(set->IsIndexed());
    for (int32_t s = 0; s < set->GetStripCount(); ++s) EXPECT_LE(set->stripLengths.UShorts()[s], 65534);
    const auto triangles = Triangles(set);
    ASSERT_EQ(triangles.size(), 70000u);
    // The first triangle supplies the reference sign, so either overall orientation passes. The
    // product below is positive only for triangles turning the same way; a strip cut at an odd
    // vertex without correction would flip its triangles, and one without area would give 0.
    const double sign = WindingZ(triangles[0]);
    ASSERT_NE(sign, 0);
    for (const auto& t : triangles) ASSERT_GT(WindingZ(t) * sign, 0);
    EXPECT_EQ(set->GetPrimitiveCount(), 70000u);
}

TEST_F(KxOaGeometryPiecesTest, SmallGridIsIndexedWhenThatSavesBytes) {
    KxOaGeometryImpl builder;
    builder.BeginPrimitives(0, 0);
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 10; ++x) {
            // Two triangles per cell share the diagonal from (x, y) to (x + 1, y + 1), both
            // counterclockwise. The 10 by 10 cells give 200 triangles over 11 * 11 = 121 distinct
            // corners, which the set must reach by merging equal points.
            builder.AddTriangleVertex({double(x), double(y), 0});
            builder.AddTriangleVertex({double(x + 1), double(y), 0});
            builder.AddTriangleVertex({double(x + 1), double(y + 1), 0});
            builder.AddTriangleVertex({double(x), double(y), 0});
            builder.AddTriangleVertex({double(x + 1), double(y + 1), 0});
            builder.AddTriangleVertex({double(x), double(y + 1), 0});
        }
    }
    builder.Flush();
    ASSERT_EQ(builder.Pieces().GetLength(), 1);
    auto* set = static_cast<KxOglTriStripSet*>(GeometryOf(builder.Pieces().GetAt(0)));
    const int64_t c = set->GetPositionCount();
    EXPECT_EQ(c, 121);
    // Plain strips are accepted too; if indices were chosen, they must pay for themselves. With b
    // bytes per vertex, c positions and d indices, the indexed form costs b * c + 2 * d against b
    // * d. For b = 18 that is 2178 + 2d < 18d, so d must be at least 137.
    if (set->IsIndexed()) {
        const int64_t d = set->indices.GetCount(KxOglElement::kUInt16);
        const int64_t b = 12 + (KxOglNormalSet::UsesShortNormals() ? 6 : 12);
        EXPECT_LT(b * c + 2 * d, b * d);
    }
    EXPECT_EQ(Triangles(set).size(), 200u);
    EXPECT_NEAR(builder.Pieces().GetAt(0)->area, 100, 1e-9);
}

TEST_F(KxOaGeometryPiecesTest, IndexedStripsAreKeptWhenTheyTakeNoMoreBytes) {
    // b is the bytes per vertex, c the distinct vertices, d the strip indices, and always forces
    // the indexed form even when it is larger, as the third case shows.
    struct Case {
        int64_t b, c, d;
        bool always, kept;
    };
    const Case cases[] = {
        {24, 100, 300, false, true},                                // 2400 + 600 < 7200
        {24, 300, 310, false, false},                               // 7200 + 620 >= 7440
        {24, 300, 310, true, true},   {24, 310, 310, false, true},  // no repeats: used without indices
        {12, 5, 6, false, false},                                   // 60 + 12 >= 72: equal sizes are refused
    };
    for (const Case& c : cases)
        EXPECT_EQ(KxOaGeometryImpl::KeepsIndexedStrips(c.b, c.c, c.d, c.always), c.kept) << c.b << " " << c.c;
}

TEST_F(KxOaGeometryPiecesTest, FarMeshIsRecentred) {
    KxOaGeometryImpl builder;
    builder.BeginPrimitives(0, 0);
    // The x range is centred on 1e6, where neighbouring floats are 1/16 apart. Storing positions
    // relative to a double translation keeps them within -1 to 1 and preserves detail that
    // absolute floats would lose.
    builder.AddTriangleVertex({1e6 - 1, -1, 0});
    builder.AddTriangleVertex({1e6 + 1, -1, 0});
    builder.AddTriangleVertex({1e6 + 1, 1, 0});
    builder.Flush();
    ASSERT_EQ(builder.Pieces().GetLength(), 1);
    const KxOaGeometryPiece* piece = builder.Pieces().GetAt(0);
    EXPECT_DOUBLE_EQ(piece->geometryRef->translation[0], 1e6);
    EXPECT_DOUBLE_EQ(piece->geometryRef->translation[1], 0);
    auto* set = static_cast<KxOglTriStripSet*>(GeometryOf(piece));
    for (int32_t i = 0; i < 3 * set->GetPositionCount(); ++i)
        EXPECT_LE(std::fabs(set->GetPositions()[i]), 1.0f);
    // The piece's box is in the builder's space, unlike the set's positions, so it still shows the
    // large coordinates.
    EXPECT_DOUBLE_EQ(piece->box.min.x, 1e6 - 1);
    EXPECT_DOUBLE_EQ(piece->box.max.y, 1);
}

TEST_F(KxOaGeometryPiecesTest, ReverseRequestFlipsGeneratedNormalsAndClosedShellsAreMarked) {
    // 0x10 asks for reversed normals and is consumed by the builder, so it must be missing from
    // the piece's flags, while 0x100 passes through unchanged.
    for (int32_t flags : {0, 0x10 | 0x100}) {
        KxOaGeometryImpl builder;
        builder.SetPieceFlags(flags);
        builder.BeginPrimitives(0, 0);
        builder.AddTriangleVertex({0, 0, 0});
        builder.AddTriangleVertex({1, 0, 0});
        builder.AddTriangleVertex({0, 1, 0});
        builder.Flush();
        ASSERT_EQ(builder.Pieces().GetLength(), 1);
        const KxOaGeometryPiece* piece = builder.Pieces().GetAt(0);
        EXPECT_EQ(piece->flags, flags & ~0x10);
        auto* set = static_cast<KxOglTriStripSet*>(GeometryOf(piece));
        KxOglNormalSet* normals = set->GetNormalSet();
        ASSERT_NE(normals, nullptr);
        // Element 2 is the z of the first normal. The triangle is counterclockwise seen from +z,
        // so its generated normal points up unless reversal was requested. Only the sign is
        // tested, which works for shorts and floats alike.
        const double z = KxOglNormalSet::UsesShortNormals()
                             ? double(static_cast<KxOglNormalSet3s*>(normals)->normals.Shorts()[2])
                             : double(static_cast<KxOglNormalSet3f*>(normals)->normals.Floats()[2]);
        if (flags & 0x10)
            EXPECT_LT(z, 0);
        else
            EXPECT_GT(z, 0);
        EXPECT_EQ(set->GetColorSet(), nullptr);
        EXPECT_EQ(set->GetTexCoordSet(), nullptr);
    }

    KxOaGeometryImpl builder;
    builder.BeginPrimitives(0, 0);
    // A tetrahedron whose faces run along each shared edge in opposite directions, for example 1
    // to 0 in the first face and 0 to 1 in the second. That makes it a closed shell, which sets
    // the value 2; the single open triangles above do not get it.
    const KxLVec3f p[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const auto& t : {std::array{0, 2, 1}, std::array{0, 1, 3}, std::array{1, 2, 3}, std::array{0, 3, 2}})
        for (int32_t k : t) builder.AddTriangleVertex(p[k]);
    builder.Flush();
    ASSERT_EQ(builder.Pieces().GetLength(), 1);
    EXPECT_EQ(builder.Pieces().GetAt(0)->flags, 2);
    EXPECT_EQ(builder.Pieces().GetAt(0)->primitiveCount, 4);
}

TEST_F(KxOaGeometryPiecesTest, ColoursAndTextureCoordinatesReachTheSets) {
    KxOaGeometryImpl builder;
    builder.BeginPrimitives(KxOaGeometryImpl::eATTR_COLOUR | KxOaGeometryImpl::eATTR_TEXCOORD, 0);
    // Colour and texture coordinate are set before the vertices, and the three corners that follow
    // take them over.
    builder.SetColour(0xff8001ffu);
    builder.SetTexCoord(0.25, 0.5);
    builder.AddTriangleVertex({0, 0, 0});
    builder.AddTriangleVertex({1, 0, 0});
    builder.AddTriangleVertex({0, 1, 0});
    builder.Flush();
    ASSERT_EQ(builder.Pieces().GetLength(), 1);
    auto* set = static_cast<KxOglTriStripSet*>(GeometryOf(builder.Pieces().GetAt(0)));
    ASSERT_NE(set->GetColorSet(), nullptr);
    // The packed value is read from its high byte down: 0xff8001ff becomes ff, 80, 01, ff. Where
    // colours are not stored as bytes, the presence of the set is all that is tested.
    if (KxOglColorSet::UsesByteColours()) {
        const uint8_t* c = static_cast<KxOglColorSet4ub*>(set->GetColorSet())->colours.Bytes();
        EXPECT_EQ(c[0], 0xff);
        EXPECT_EQ(c[1], 0x80);
        EXPECT_EQ(c[2], 0x01);
        EXPECT_EQ(c[3], 0xff);
    }
    ASSERT_NE(set->GetTexCoords(), nullptr);
    EXPECT_FLOAT_EQ(set->GetTexCoords()[0], 0.25f);
    EXPECT_FLOAT_EQ(set->GetTexCoords()[1], 0.5f);
}

TEST_F(KxOaGeometryPiecesTest, LinesAndPointsBecomeTheirSets) {
    KxOaGeometryImpl builder;
    builder.BeginPrimitives(0, 0);
    builder.AddLineStripVertex({0, 0, 0});
    builder.AddLineStripVertex({1, 0, 0});
    builder.AddLineStripVertex({1, 1, 0});
    builder.EndStrip();
    // Two ordinary points share one set, but the snap point needs its own because snap is a
    // property of the whole set. Hence three pieces, in the order lines, points, snaps; the three
    // strip vertices count as two segments.
    builder.AddPoint({5, 5, 5});
    builder.AddPoint({6, 5, 5});
    builder.AddSnapPoint({7, 7, 7});
    builder.Flush();
    ASSERT_EQ(builder.Pieces().GetLength(), 3);
    auto* lines = static_cast<KxOglLineStripSet*>(GeometryOf(builder.Pieces().GetAt(0)));
    ASSERT_EQ(lines->GetType(), KxOglLineStripSet::GetClassType());
    EXPECT_EQ(lines->GetStripCount(), 1);
    EXPECT_EQ(lines->GetPrimitiveCount(), 2u);
    EXPECT_EQ(builder.Pieces().GetAt(0)->primitiveCount, 2);
    auto* points = static_cast<KxOglPointSet*>(GeometryOf(builder.Pieces().GetAt(1)));
    ASSERT_EQ(points->GetType(), KxOglPointSet::GetClassType());
    EXPECT_EQ(points->GetPositionCount(), 2);
    EXPECT_EQ(points->snap, 0u);
    auto* snaps = static_cast<KxOglPointSet*>(GeometryOf(builder.Pieces().GetAt(2)));
    EXPECT_EQ(snaps->snap, 1u);
    EXPECT_DOUBLE_EQ(builder.Pieces().GetAt(2)->box.min.x, 7);
}

TEST_F(KxOaGeometryPiecesTest, NonFiniteMeshMakesNoPiece) {
    KxOaGeometryImpl builder;
    builder.BeginPrimitives(0, 0);
    const double inf = std::numeric_limits<double>::infinity();
    builder.AddTriangleVertex({0, 0, 0});
    // A single infinite coordinate drops the whole mesh, not just that corner, so Flush leaves no
    // piece at all.
    builder.AddTriangleVertex({inf, 0, 0});
    builder.AddTriangleVertex({0, 1, 0});
    builder.Flush();
    EXPECT_EQ(builder.Pieces().GetLength(), 0);
}

// The compact forms clamp what a piece hands them.
TEST_F(KxOaGeometryPiecesTest, CompactSetSettersClamp) {
    auto* normalSet = new KxOglNormalSet3s;
    // The reference taken here is given back by Release at the end. The checks in between use
    // EXPECT and not ASSERT, so a failing value cannot return early and leak the nodes.
    normalSet->AddRef();
    KxOglNormalSet3s& normals = *normalSet;
    normals.normals.Resize(KxOglElement::kShort3, 2);
    normals.SetNormal(0, 2.0f, -2.0f, std::nanf(""));
    normals.SetNormal(1, 0.5f, -1.0f, 0.0f);
    // Components are clamped to -1 to 1 and scaled by 32767, so -2 ends at -32767 and not -32768.
    // The fraction is cut off: 0.5 gives 16383.5 and is stored as 16383. NaN becomes 0.
    const int16_t expected[6] = {32767, -32767, 0, 16383, -32767, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(normals.normals.Shorts()[i], expected[i]) << i;
    auto* colourSet = new KxOglColorSet4ub;
    colourSet->AddRef();
    KxOglColorSet4ub& colours = *colourSet;
    colours.colours.Resize(KxOglElement::kUByte4, 2);
    colours.SetColour(0, 2.0f, -1.0f, std::nanf(""), 0.5f);
    colours.SetColour(1, 0x0a141e28u);
    // Floats are clamped to 0 to 1, scaled by 255 and truncated, so 0.5 gives 127 and NaN gives 0.
    // The packed 0x0a141e28 fills the second entry as 10, 20, 30, 40.
    const uint8_t bytes[8] = {255, 0, 0, 127, 10, 20, 30, 40};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(colours.colours.Bytes()[i], bytes[i]) << i;
    KxOglNode::Release(normalSet);
    KxOglNode::Release(colourSet);
}

TEST_F(KxOaGeometryPiecesTest, FlushMergesOnlyCloseSmallPieces) {
    // Threshold 0: nothing merges and the order stays.
    KxOaGeometryImpl unmerged;
    unmerged.SetMergeThreshold(0);
    FlushTwoTriangles(&unmerged, 5, 0);
    ASSERT_EQ(unmerged.Pieces().GetLength(), 2);
    EXPECT_DOUBLE_EQ(unmerged.Pieces().GetAt(0)->box.min.x, 5);

    // Default merge threshold, with 99 units of empty space between the triangles, so being small
    // is not enough to merge.
    KxOaGeometryImpl far;
    FlushTwoTriangles(&far, 0, 100);
    EXPECT_EQ(far.Pieces().GetLength(), 2);

    KxOaGeometryImpl near;
    FlushTwoTriangles(&near, 0, 1);
    ASSERT_EQ(near.Pieces().GetLength(), 1);
    const KxOaGeometryPiece* piece = near.Pieces().GetAt(0);
    EXPECT_EQ(piece->primitiveCount, 2);
    EXPECT_DOUBLE_EQ(piece->area, 1.0);
    EXPECT_DOUBLE_EQ(piece->box.min.x, 0);
    EXPECT_DOUBLE_EQ(piece->box.max.x, 2);
    // The triangles meet at (1,0,0), which therefore appears twice. Their areas add up to 0.5 +
    // 0.5 = 1 and their boxes join to x from 0 to 2.
    const std::vector<std::array<double, 3>> expected = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0},
                                                         {1, 0, 0}, {1, 1, 0}, {2, 0, 0}};
    EXPECT_EQ(WorldPositions(piece), expected);
    EXPECT_EQ(piece->geometryRef->flag, 0);
    EXPECT_EQ(piece->acquiredGeometry, nullptr);
    // The reference's box is local, with the x minimum at index 0 and the maximum at index 3.
    // Adding the translation must give the merged extent again, so the box has to be rebuilt along
    // with the geometry.
    EXPECT_FLOAT_EQ(piece->geometryRef->box[0] + float(piece->geometryRef->translation[0]), 0.0f);
    EXPECT_FLOAT_EQ(piece->geometryRef->box[3] + float(piece->geometryRef->translation[0]), 2.0f);
}

// Copied pieces share their reference with the node they came from, whose geometry must not change.
TEST_F(KxOaGeometryPiecesTest, SharedReferencesAreNotMerged) {
    KxOaGeometryImpl source;
    source.SetMergeThreshold(0);
    FlushTwoTriangles(&source, 0, 1);
    ASSERT_EQ(source.Pieces().GetLength(), 2);
    KxOaGeometryImpl builder;
    // These are the triangles that merge in the previous test, and this builder keeps the default
    // threshold. What stops the merge is that the copies share their references with the source's
    // pieces.
    for (int32_t i = 0; i < 2; ++i) builder.AddPiece(new KxOaGeometryPiece(*source.Pieces().GetAt(i)));
    builder.Flush();
    ASSERT_EQ(builder.Pieces().GetLength(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(builder.Pieces().GetAt(i)->primitiveCount, 1);
        EXPECT_EQ(GeometryOf(source.Pieces().GetAt(i))->GetPrimitiveCount(), 1u);
    }
}

TEST_F(KxOaGeometryPiecesTest, FlushRaisesTheSizeFactorOfThinPieces) {
    KxOaGeometryImpl builder;
    builder.SetSizeFactor(1.5);
    builder.BeginPrimitives(0, 0);
    AddSeparateTriangle(&builder, 0, 0);
    builder.Flush();
    ASSERT_EQ(builder.Pieces().GetLength(), 1);
    // Area 0.5 below the box surface 2 (a flat unit square).
    EXPECT_FLOAT_EQ(builder.Pieces().GetAt(0)->geometryRef->weight, 1.5f * 4);
    // A regeneration copies the piece, sharing its reference: the factor is not raised again.
    for (int32_t pass = 0; pass < 2; ++pass) {
        KxOaGeometryImpl again;
        again.AddPiece(new KxOaGeometryPiece(*builder.Pieces().GetAt(0)));
        again.Flush();
        // Raising the shared weight once more would show here as 24 instead of 6.
        EXPECT_FLOAT_EQ(again.Pieces().GetAt(0)->geometryRef->weight, 1.5f * 4);
    }
}

TEST_F(KxOaGeometryPiecesTest, AddTriMeshLeavesTheCallersMesh) {
    KxOgTriMesh mesh;
    KxOgTestBuildTriMesh(&mesh, KxOgTestCube());
    // Triangles, bounds and point count are recorded first, because the builder works from this
    // mesh and generates normals, none of which may show up in the caller's copy. The bounds are
    // compared byte for byte, so even a recentring and its undoing would have to be exact.
    const auto before = KxOgTestLiveTriangles(mesh);
    const KxLBox3f box = mesh.GetBounds();
    const int32_t points = mesh.GetPointCount();
    KxOaGeometryImpl builder;
    builder.AddTriMesh(mesh);
    builder.Flush();
    EXPECT_EQ(KxOgTestLiveTriangles(mesh), before);
    EXPECT_EQ(mesh.GetPointCount(), points);
    EXPECT_FALSE(mesh.attributes[KxOgEntityMesh::eATTR_NORMAL].IsPresent());
    const KxLBox3f after = mesh.GetBounds();
    EXPECT_EQ(std::memcmp(&after, &box, sizeof box), 0);
    ASSERT_EQ(builder.Pieces().GetLength(), 1);
    EXPECT_EQ(builder.Pieces().GetAt(0)->primitiveCount, int32_t(before.size()));
    EXPECT_EQ(builder.Pieces().GetAt(0)->flags, 2);  // the cube is closed
}

TEST_F(KxOaGeometryPiecesTest, AddGeometryWrapsItWithTheBuildersSettings) {
    KxOaGeometryImpl source;
    source.BeginPrimitives(0, 0);
    AddRibbon(&source, 1, 0);  // x from 0 to 2, recentred at 1
    source.Flush();
    KxOglGeometry* geometry = GeometryOf(source.Pieces().GetAt(0));

    KxOaGeometryImpl builder;
    builder.SetSizeFactor(2);
    builder.SetPieceFlags(0x10 | 0x4);
    builder.AddGeometry(geometry, {10, 20, 30}, 1);
    // AddGeometry makes its piece at once, so there is no Flush here. The weight is therefore the
    // plain size factor 2, without the increase that Flush applies to thin pieces.
    ASSERT_EQ(builder.Pieces().GetLength(), 1);
    const KxOaGeometryPiece* piece = builder.Pieces().GetAt(0);
    EXPECT_EQ(piece->geometryRef->PeekGeometry(), geometry);
    EXPECT_EQ(piece->flags, 0x4);
    EXPECT_EQ(piece->primitiveCount, 1);
    EXPECT_EQ(piece->geometryRef->flag, 1);
    EXPECT_FLOAT_EQ(piece->geometryRef->weight, 2.0f);
    EXPECT_DOUBLE_EQ(piece->geometryRef->translation[2], 30);
    // The geometry's local x runs from -1 to 1, since the source recentred it, so a translation of
    // 10 puts the lower bound at 9.
    EXPECT_DOUBLE_EQ(piece->box.min.x, 10 - 1);
    EXPECT_EQ(piece->primitiveKinds, int32_t(geometry->GetPrimitiveBits()));
}

}  // namespace geometry_pieces_test

/*
 * Exercises polyline and point sets end to end: index emission, stream round trips, device draws,
 * occlusion, merging, frustum picks and sweeps. The fixture builds small sets from generated
 * vertices, keeps one reference to each node it holds and releases them when a test ends. Emission
 * tests feed a recording sink, while stream tests pass nodes through an in-memory buffer at a
 * chosen version and compare what comes back. Geometry must be initialised before a set is built,
 * so the fixture does that in its constructor and undoes it after releasing its nodes.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "graphics/geometry/device_testing.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/geometry/line_strip_set.h"
#include "graphics/geometry/point_set.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/graphics_testing.h"
#include "graphics/occlusion/recording_depth_raster.h"
#include "runtime/memory.h"

namespace line_point_sets_test {

namespace {

using graphics_test::MakeCoords;
using Records = std::vector<std::vector<uint32_t>>;

// Records lines, points and snap points by index, the point kinds as {kind, index}.
class Recorder : public KxOglSimplePrimitives {
public:
    // Notes the announced kind, then forwards to the base so that its own handling of the source
    // still runs. The list also shows how many times a set began a run.
    void Begin(uint32_t kind, KxOglVertexData* source, uint32_t first, uint32_t end) override {
        kinds.push_back(kind);
        KxOglSimplePrimitives::Begin(kind, source, first, end);
    }
    // A line record holds two vertex indices and no kind, so {0, 1} here is the segment from
    // vertex 0 to vertex 1, whereas in a point record the first number is the kind.
    void LineByIndex(uint32_t a, uint32_t b) override { records.push_back({a, b}); }
    void PointByIndex(uint32_t a) override { records.push_back({eKxOglPoints, a}); }
    void SnapPointByIndex(uint32_t a) override { records.push_back({eKxOglSnapPoints, a}); }
    std::vector<uint32_t> kinds;
    Records records;
};

// Vertex i lies at (i, i % 2, 0.5), so Line(3) gives 0, 0, 0.5, 1, 1, 0.5, 2, 0, 0.5: three floats
// per vertex.
std::vector<float> Line(int32_t vertices) {
    std::vector<float> xyz;
    for (int32_t i = 0; i < vertices; ++i) xyz.insert(xyz.end(), {float(i), float(i % 2), 0.5f});
    return xyz;
}

class KxOglLinePointSets : public ::testing::Test {
protected:
    // The m_engine member is constructed before this body runs and destroyed after the
    // destructor's body, so the engine scope encloses both Init and Term.
    KxOglLinePointSets() { KxOglGeometry::Init(); }
    ~KxOglLinePointSets() override {
        // Nodes go before Term, so they are destroyed while the fixture's own initialisation of
        // the geometry component still stands.
        for (KxOglNode* n : m_held) KxOglNode::Release(n);
        KxOglGeometry::Term();
    }

    template <typename G>
    G* Hold(G* g) {
        // Release deletes a node whose count is below 2, so this single reference makes the
        // fixture the owner: its later Release destroys the node unless something else still holds
        // it.
        g->AddRef();
        m_held.push_back(g);
        return g;
    }
    // The lengths are not checked against the vertex count here, so each caller must pick lengths
    // whose sum suits its vertices. An empty list gives a set with coordinates but no polylines.
    KxOglLineStripSet* Lines(int32_t vertices, const std::vector<uint16_t>& lengths) {
        auto* set = Hold(new KxOglLineStripSet);
        set->SetCoordSet(MakeCoords(Line(vertices)));
        set->stripLengths.Resize(KxOglElement::kUInt16, int32_t(lengths.size()));
        std::copy(lengths.begin(), lengths.end(), set->stripLengths.UShorts());
        return set;
    }
    KxOglPointSet* Points(int32_t vertices, uint32_t snap) {
        auto* set = Hold(new KxOglPointSet);
        set->SetCoordSet(MakeCoords(Line(vertices)));
        set->snap = snap;
        return set;
    }

    // Writes the node at the given version and reads it back from the same buffer. The error
    // handed out is the reader's, and legacyType matters only when legacy is true. A null result
    // means the read produced no node.
    KxOglNode* RoundTrip(KxOglNode* node, int32_t version, int32_t* error, bool legacy = false,
                         int32_t legacyType = 0) {
        KxUStreamBuffer sink;
        KxUString8 tag;
        {
            // The inner scope ends the writer's life before the reader opens the same buffer.
            KxUWriteStream writer(&sink);
            graphics_test::BeginWrite(writer, version, nullptr, &tag);
            if (legacy) {
                KxOglNode::WriteTypedLegacy(&writer, node, legacyType);
            } else {
                KxOglNode::WriteTyped(&writer, node);
            }
            writer.End();
        }
        KxUReadStream reader(&sink);
        graphics_test::BeginRead(reader, nullptr);
        // Asking for the base node type accepts every type derived from it, so tests that care
        // about the exact type check it themselves.
        KxOglNode* back = KxOglNode::ReadTyped(&reader, KxOglNode::GetClassType());
        *error = reader.error;
        // The error has been copied out by now, so the caller sees the state the read itself left.
        reader.End(false);
        // A freshly read node has no reference of its own; holding it here gives it an owner and
        // spares the tests any clean-up.
        return back ? Hold(back) : nullptr;
    }

    graphics_test::EngineScope m_engine;
    // One reference is owed per entry, given back in the destructor.
    std::vector<KxOglNode*> m_held;
};

TEST_F(KxOglLinePointSets, PolylinesEmitTheirSegments) {
    struct Case {
        const char* name;
        std::vector<uint16_t> lengths;
        Records lines;
    };
    // With lengths 2 and 3 the first polyline uses vertices 0 to 1 and the second 2 to 4, so no
    // segment joins 1 to 2. A length of 1 yields no segment but still uses up its vertex, which is
    // why the next polyline starts at vertex 1.
    const Case cases[] = {{"lengths 2 and 3", {2, 3}, {{0, 1}, {2, 3}, {3, 4}}},
                          {"a polyline of 1 emits nothing", {1, 4}, {{1, 2}, {2, 3}, {3, 4}}},
                          {"no polylines", {}, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOglLineStripSet* set = Lines(5, c.lengths);
        Recorder sink;
        set->EmitPrimitives(&sink);
        EXPECT_EQ(sink.records, c.lines);
        // The count must agree with what was emitted, including zero for no polylines.
        EXPECT_EQ(set->GetPrimitiveCount(), c.lines.size());
        EXPECT_EQ(set->GetPrimitiveBits(), eKxOglLines);
    }
}

TEST_F(KxOglLinePointSets, PointsAndSnapPointsEmitEveryVertex) {
    for (uint32_t snap : {0u, 1u}) {
        SCOPED_TRACE(snap);
        KxOglPointSet* set = Points(3, snap);
        Recorder sink;
        set->EmitPrimitives(&sink);
        const uint32_t kind = snap ? eKxOglSnapPoints : eKxOglPoints;
        // One run is expected for the whole set, not one per vertex.
        EXPECT_EQ(sink.kinds, std::vector<uint32_t>{kind});
        EXPECT_EQ(sink.records, (Records{{kind, 0}, {kind, 1}, {kind, 2}}));
        EXPECT_EQ(set->GetPrimitiveBits(), kind);
        EXPECT_EQ(set->GetPrimitiveCount(), 3u);
    }
    // A set that was never given coordinates must answer zero.
    auto* bare = Hold(new KxOglPointSet);
    EXPECT_EQ(bare->GetPrimitiveCount(), 0u);
}

TEST_F(KxOglLinePointSets, StreamsByVersion) {
    // Versions 14 and 13 stand on either side of the point where the snap flag starts to be
    // stored.
    for (int32_t version : {449, 75, 74, 14, 13}) {
        SCOPED_TRACE(version);
        // Starting from -1 means that a later 0 must have come from the reader.
        int32_t error = -1;
        KxOglLineStripSet* lines = Lines(5, {2, 3});
        KxOglNode* back = RoundTrip(lines, version, &error);
        EXPECT_EQ(error, 0);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(KxOglNode::IsEqual(back, lines));
        // The flag is written as 1 so that its loss at version 13 shows up as 0 on reading.
        KxOglPointSet* points = Points(4, 1);
        back = RoundTrip(points, version, &error);
        EXPECT_EQ(error, 0);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->GetType(), KxOglPointSet::GetClassType());
        // Before 14 no flag is stored and every point set reads as plain points.
        EXPECT_EQ(static_cast<KxOglPointSet*>(back)->snap, version >= 14 ? 1u : 0u);
    }
    // The flag is the only difference between the forms at 13 and 14.
    KxUStreamBuffer at13, at14;
    KxUString8 tag;
    // Equal sets are written with Write directly, not through an object reference, so the two
    // lengths compare the set's own data alone.
    for (auto [sink, version] : {std::pair<KxUStreamBuffer*, int32_t>{&at13, 13}, {&at14, 14}}) {
        KxUWriteStream writer(sink);
        graphics_test::BeginWrite(writer, version, nullptr, &tag);
        Points(4, 1)->Write(&writer);
        writer.End();
    }
    EXPECT_LT(at13.GetLength(), at14.GetLength());
}

TEST_F(KxOglLinePointSets, LegacyNamesReadAsReferencesHoldingASet) {
    struct Case {
        KxOglGeometry* set;
        int32_t type;
    };
    // Each case pairs a set with the type whose legacy stream name the reference is written under.
    const Case cases[] = {{Lines(3, {3}), KxOglLineStripSet::GetClassType()},
                          {Points(2, 0), KxOglPointSet::GetClassType()}};
    for (const Case& c : cases) {
        auto* reference = Hold(new KxOglGeomRef);
        reference->SetGeometry(c.set);
        int32_t error = -1;
        // The object written is a geometry reference, but the stream names it by the set's legacy
        // name. Reading that name must create a reference again, with the set inside it.
        KxOglNode* back = RoundTrip(reference, 449, &error, true, c.type);
        EXPECT_EQ(error, 0);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->GetType(), KxOglGeomRef::GetClassType());
        KxOglGeometry* held = static_cast<KxOglGeomRef*>(back)->PeekGeometry();
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(held->GetType(), c.type);
        EXPECT_TRUE(KxOglNode::IsEqual(held, c.set));
    }
}

TEST_F(KxOglLinePointSets, BadInputGives16AndNoLeak) {
    // The count is taken before the failing round trip, so anything the refused read left
    // allocated would show in the comparison below.
    const uint64_t before = KxUMemory::GetAllocatedBytes();
    {
        // Built without Hold, since a node kept by the fixture would outlive the byte comparison.
        auto* lines = new KxOglLineStripSet;
        lines->AddRef();
        lines->SetCoordSet(MakeCoords(Line(4)));
        lines->stripLengths.Resize(KxOglElement::kUInt16, 2);
        // The two lengths add up to 6 while there are only 4 vertices, so the read has to fail.
        lines->stripLengths.UShorts()[0] = 3;
        lines->stripLengths.UShorts()[1] = 3;
        int32_t error = -1;
        EXPECT_EQ(RoundTrip(lines, 449, &error), nullptr);
        EXPECT_EQ(error, 16);
        KxOglNode::Release(lines);
    }
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), before);
    std::vector<float> xyz = Line(3);
    // Index 5 is the z of vertex 1 (1 * 3 + 2), so a single non-finite component spoils the
    // coordinates.
    xyz[5] = std::numeric_limits<float>::infinity();
    auto* points = Hold(new KxOglPointSet);
    points->SetCoordSet(MakeCoords(xyz));
    int32_t error = -1;
    auto* back = static_cast<KxOglPointSet*>(RoundTrip(points, 449, &error));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(error, 0);
    // Bad coordinates cost the node its coordinate set but are no stream error, so the node itself
    // still comes back, with no points to count.
    EXPECT_EQ(back->GetCoordSet(), nullptr);
    EXPECT_EQ(back->GetPrimitiveCount(), 0u);
}

TEST_F(KxOglLinePointSets, DrawOnADevice) {
    KxOglLineStripSet* lines = Lines(5, {2, 3});
    // Texture coordinates are attached so that the texCoords check below shows that a line draw
    // leaves them unbound.
    lines->SetTexCoordSet(
        graphics_test::MakeSet<KxOglTexCoordSet2f>(KxOglElement::kFloat2, 5, &KxOglTexCoordSet2f::coords));
    graphics_test::RecordingDevice device;
    // Plain points are in the mask and snap points are not, which the later point draws depend on.
    device.passMask = eKxOglLines | eKxOglPoints;
    lines->RenderOnDevice(&device);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].type, eKxOglDrawLineStrips);
    EXPECT_EQ(device.draws[0].vertexCount, 5);
    EXPECT_EQ(device.draws[0].indexCount, 0);
    EXPECT_EQ(device.draws[0].stripCount, 2);
    EXPECT_EQ(device.draws[0].stripLengths, (std::vector<uint16_t>{2, 3}));
    // Primitives are segments, not polylines: (2 - 1) + (3 - 1) = 3.
    EXPECT_EQ(device.draws[0].primitiveCount, 3);
    EXPECT_FALSE(device.draws[0].texCoords);

    // The two sizes differ so that pointSizeInForce tells which of them a draw applied.
    device.pointSize = 3;
    device.snapPointSize = 7;
    Points(4, 0)->RenderOnDevice(&device);
    // The device accumulates draws, so the point draw is entry 1 after the line draw at entry 0.
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.pointSizeInForce, 3.0f);
    EXPECT_EQ(device.draws[1].type, eKxOglDrawPoints);
    EXPECT_EQ(device.draws[1].vertexCount, 4);
    EXPECT_EQ(device.draws[1].stripCount, 0);
    // Snap points only in passes with their bit, at their own size.
    Points(4, 1)->RenderOnDevice(&device);
    EXPECT_EQ(device.draws.size(), 2u);
    device.passMask = eKxOglSnapPoints;
    Points(4, 1)->RenderOnDevice(&device);
    ASSERT_EQ(device.draws.size(), 3u);
    EXPECT_EQ(device.pointSizeInForce, 7.0f);
}

TEST_F(KxOglLinePointSets, OccludersOnlyCountAsWrittenAndMergesMatchKinds) {
    KxTestRuntimeScope runtime;
    KxOglSoftwareDepthBuffer buffer;
    auto* raster = new KxOglRecordingDepthRaster(&buffer);
    buffer.SetImplementation(raster);
    for (KxOglGeometry* g :
         {static_cast<KxOglGeometry*>(Lines(3, {3})), static_cast<KxOglGeometry*>(Points(2, 0))}) {
        // Cleared for each geometry, or the first one's mark would pass for the second's.
        raster->written = false;
        g->DrawOccluder(&buffer);
        // The buffer must be marked as written although no raster call was recorded.
        EXPECT_TRUE(raster->written);
        EXPECT_TRUE(raster->calls.empty());
    }
    // Plain and snap points must not mix, while a differing vertex count, as in the next check, is
    // no obstacle.
    EXPECT_FALSE(Points(2, 1)->CanMergeWith(Points(2, 0)));
    EXPECT_TRUE(Points(2, 1)->CanMergeWith(Points(3, 1)));
    KxOglLineStripSet* a = Lines(3, {3});
    EXPECT_FALSE(a->CanMergeWith(Points(2, 0)));
    const float offset[3] = {0, 0, 1};
    // Three vertices with length 3 gain two with length 2: 5 positions, lengths {3, 2} and 2 + 1 =
    // 3 segments.
    a->MergeFrom(Lines(2, {2}), offset);
    EXPECT_EQ(a->GetPositionCount(), 5);
    EXPECT_EQ(std::vector<uint16_t>(a->stripLengths.UShorts(), a->stripLengths.UShorts() + 2),
              (std::vector<uint16_t>{3, 2}));
    EXPECT_EQ(a->GetPrimitiveCount(), 3u);
    a->ReleaseSets();
    // Releasing the sets must drop the lengths too, not just the vertex data.
    EXPECT_EQ(a->GetStripCount(), 0);
}

TEST_F(KxOglLinePointSets, FrustumPicksSegmentsAndPointsInOrder) {
    const KxLPickFrustum f = graphics_test::UnitBoxFrustum();
    // Only the segment (3, 4) of the polylines (0, 1), (2, 3), (3, 4) crosses the box.
    const std::vector<float> segments = {5, 0, 0, 6, 0, 0, 10, 10, 0, -5, 0, 0, 5, 0, 0};
    KxOglLineStripSet* lines = Lines(5, {2, 3});
    lines->SetCoordSet(MakeCoords(segments));
    KxOglPickFrustumContext context(&f);
    lines->PickFrustum(&context);
    // A hit kind of 2 goes with a segment and its two vertices, 3 with a point and 0 with no hit.
    ASSERT_EQ(context.hitKind, 2u);
    EXPECT_DOUBLE_EQ(context.hitVertices[0].x, -5.0);
    EXPECT_DOUBLE_EQ(context.hitVertices[1].x, 5.0);

    // A polyline of one vertex inside the box is no segment; the next one misses.
    KxOglLineStripSet* lone = Lines(3, {1, 2});
    lone->SetCoordSet(MakeCoords({0, 0, 0, 5, 0, 0, 6, 0, 0}));
    KxOglPickFrustumContext none(&f);
    lone->PickFrustum(&none);
    EXPECT_EQ(none.hitKind, 0u);

    // Plain and snap points: only the fourth vertex lies inside.
    for (uint32_t snap : {0u, 1u}) {
        SCOPED_TRACE(snap);
        KxOglPointSet* points = Points(5, snap);
        // The fourth vertex is (0.25, 0.5, 0), and its coordinates are what the hit must report.
        points->SetCoordSet(MakeCoords({5, 0, 0, 6, 0, 0, 0, 5, 0, 0.25f, 0.5f, 0, 0, 0, 7}));
        KxOglPickFrustumContext hit(&f);
        points->PickFrustum(&hit);
        ASSERT_EQ(hit.hitKind, 3u);
        EXPECT_DOUBLE_EQ(hit.hitVertices[0].x, 0.25);
        EXPECT_DOUBLE_EQ(hit.hitVertices[0].y, 0.5);
        KxOglPointSet* outside = Points(5, snap);
        KxOglPickFrustumContext miss(&f);
        outside->SetCoordSet(MakeCoords({5, 0, 0, 6, 0, 0, 0, 5, 0, 0, 0, 7, -3, 0, 0}));
        outside->PickFrustum(&miss);
        EXPECT_EQ(miss.hitKind, 0u);
    }
}

TEST_F(KxOglLinePointSets, EnclosePicksStopAtTheFirstPrimitiveOutside) {
    const KxLPickFrustum f = graphics_test::UnitBoxFrustum();
    // Inside, reaching out through x = 1, inside again.
    const std::vector<float> zigzag = {0, 0, 0, 0.5f, 0, 0, 3, 0.5f, 0, 0.5f, 0.5f, 0, 0, 0.5f, 0};
    // As polylines the segments are (0, 1), (2, 3) and (3, 4). The first is inside, the second
    // starts at x = 3.
    KxOglLineStripSet* lines = Lines(5, {2, 3});
    lines->SetCoordSet(MakeCoords(zigzag));
    KxOglPickFrustumContext crossing(&f);
    // In this mode a pick succeeds only if every primitive is enclosed, so the primitives already
    // found inside must not leave a hit behind.
    crossing.mode = 1;
    lines->PickFrustum(&crossing);
    EXPECT_EQ(crossing.hitKind, 0u);
    KxOglPointSet* points = Points(5, 0);
    points->SetCoordSet(MakeCoords(zigzag));
    KxOglPickFrustumContext outside(&f);
    outside.mode = 1;
    points->PickFrustum(&outside);
    EXPECT_EQ(outside.hitKind, 0u);
    // The inside ones alone are enclosed.
    KxOglLineStripSet* inner = Lines(2, {2});
    inner->SetCoordSet(MakeCoords({0, 0, 0, 0.5f, 0, 0}));
    KxOglPickFrustumContext enclosed(&f);
    enclosed.mode = 1;
    inner->PickFrustum(&enclosed);
    EXPECT_EQ(enclosed.hitKind, 2u);
}

TEST_F(KxOglLinePointSets, SweepsPassLinesAndPoints) {
    ASSERT_TRUE(KxLPickSweep::Initialise());
    // A segment and points right across the sphere's path.
    const std::vector<float> across = {5, -3, 0, 5, 3, 0, 5, 0, 0};
    KxOglLineStripSet* lines = Lines(3, {3});
    lines->SetCoordSet(MakeCoords(across));
    KxOglPointSet* points = Points(3, 0);
    points->SetCoordSet(MakeCoords(across));
    // A result of 1.0 means the sphere covers its whole path, so neither segments nor points stop
    // it.
    EXPECT_EQ(graphics_test::SweepAlongX(lines), 1.0);
    EXPECT_EQ(graphics_test::SweepAlongX(points), 1.0);
    // Just EXPECT checks follow the Initialise, so a failed check still reaches this matching
    // call.
    KxLPickSweep::Terminate();
}

}  // namespace

}  // namespace line_point_sets_test

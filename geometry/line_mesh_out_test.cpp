/*
 * Checks polyline output by recording the vertex and end callbacks as lists of corners. Output may
 * begin a chain at either end and emit chains in any order, so most tests compare points, sorted
 * lists or lengths instead of one exact sequence. Shared helpers then confirm that the polylines
 * cover the live segments exactly once and that the live list is whole again after the call.
 */
#include "geometry/line_mesh_out.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "geometry/entity_mesh_testing.h"
#include "geometry/line_mesh_alg.h"
#include "geometry/line_point_mesh.h"
#include "geometry/mesh_builder.h"
#include "runtime/component.h"

namespace line_mesh_out_test {

using V = std::vector<int32_t>;

// Colours 0 on both ends leave the segment without colour keys.
struct Segment {
    KxLVec3f a, b;
    uint32_t colourA = 0, colourB = 0;
};

// The polylines as lists of corners, and the end calls.
struct Polylines {
    std::vector<V> lines;
    bool open = false;
    int32_t ends = 0;
};

void RecordVertex(int32_t corner, void* userData) {
    auto* out = static_cast<Polylines*>(userData);
    // The first vertex after an end call, or the very first one, opens a new polyline.
    if (!out->open) out->lines.emplace_back();
    out->open = true;
    out->lines.back().push_back(corner);
}

void RecordEnd(void* userData) {
    auto* out = static_cast<Polylines*>(userData);
    out->open = false;
    ++out->ends;
}

// Initialising the output component is enough for the algorithms and the line mesh; only the
// builder needs its own call.
class KxOgLineMeshOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOgLineMeshOut::Init();
        KxOgLineMeshBuilder::Init();
    }
    void TearDown() override {
        KxOgLineMeshBuilder::Term();
        KxOgLineMeshOut::Term();
    }

    void Build(const std::vector<Segment>& segments) {
        KxOgLineMeshBuilder builder(false, 0);
        builder.Begin(mesh.get(), 0);
        for (const Segment& s : segments) {
            builder.AddSegment(s.a, s.b);
            if (s.colourA || s.colourB) builder.SetSegmentColours(s.colourA, s.colourB);
        }
        builder.Finish(true);
    }
    Polylines Output() {
        Polylines out;
        KxOgLineMeshOut::Output(mesh.get(), RecordVertex, RecordEnd, &out);
        // A polyline still open here would mean that the last end call was missing.
        EXPECT_FALSE(out.open) << "every polyline ends";
        return out;
    }
    // The points the corners of a polyline name.
    V PointsOf(const V& corners) const {
        // Corners at a joint differ even where their points agree, so tests about shape compare
        // points.
        V result;
        for (int32_t c : corners) result.push_back(mesh->cornerPoints.As<int32_t>()[c]);
        return result;
    }
    // Consecutive corners of the polylines run along every live segment exactly once.
    void ExpectEachSegmentOnceInTheLines(const Polylines& out) const {
        using Pair = std::pair<int32_t, int32_t>;
        // Each pair is stored smaller point first, so the direction of the walk does not matter.
        // Both lists keep repeats: a segment walked twice or left out makes them differ.
        std::vector<Pair> walked, segments;
        for (const V& line : out.lines) {
            const V points = PointsOf(line);
            for (size_t i = 0; i + 1 < points.size(); ++i)
                walked.push_back(std::minmax(points[i], points[i + 1]));
        }
        for (int32_t e = mesh->liveHead; e != -1; e = mesh->NextLive(e))
            segments.push_back(std::minmax(mesh->PointOf(e, 0), mesh->PointOf(e, 1)));
        std::sort(walked.begin(), walked.end());
        std::sort(segments.begin(), segments.end());
        EXPECT_EQ(walked, segments);
    }
    // Output takes segments out of the lists while it walks, so this confirms that they all came
    // back, without fixing their order.
    void ExpectEverySegmentLiveOnce(int32_t count) const {
        V live = KxOgTestLiveList(*mesh);
        std::sort(live.begin(), live.end());
        V all;
        for (int32_t i = 0; i < count; ++i) all.push_back(i);
        EXPECT_EQ(live, all);
        EXPECT_EQ(mesh->liveCount, count);
    }

    // Held by pointer so that a test running several cases can swap in a fresh mesh.
    std::unique_ptr<KxOgLineMesh> mesh = std::make_unique<KxOgLineMesh>();
};

TEST_F(KxOgLineMeshOutTest, AClosedSquareIsOnePolylineBackToItsStart) {
    Build({{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {1, 1, 0}}, {{1, 1, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 0}}});
    const KxOgArrayRef& ids = mesh->attributes[KxOgEntityMesh::eATTR_VERTEX_ID];
    EXPECT_FALSE(ids.IsPresent());
    // The mesh has no vertex numbers, so Output makes its own and must leave neither the array nor
    // the count behind.
    const Polylines out = Output();
    EXPECT_FALSE(ids.IsPresent());
    EXPECT_EQ(mesh->vertexIdCount, 0);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.ends, 1);
    const V points = PointsOf(out.lines[0]);
    ASSERT_EQ(points.size(), 5u);
    EXPECT_EQ(points.front(), points.back());
    // Without the repeated start, each of the four points appears once.
    V inner(points.begin(), points.end() - 1);
    std::sort(inner.begin(), inner.end());
    EXPECT_EQ(inner, (V{0, 1, 2, 3}));
    ExpectEverySegmentLiveOnce(4);
    ExpectEachSegmentOnceInTheLines(out);
}

TEST_F(KxOgLineMeshOutTest, SeparateSegmentsAreTwoCornersEach) {
    Build({{{0, 0, 0}, {1, 0, 0}}, {{5, 0, 0}, {6, 0, 0}}});
    const Polylines out = Output();
    EXPECT_EQ(out.ends, 2);
    ASSERT_EQ(out.lines.size(), 2u);
    // Isolated segments go out corner 0 then corner 1.
    V lines[2] = {out.lines[0], out.lines[1]};
    // The order of the two polylines is left open, so they are sorted before comparing.
    std::sort(std::begin(lines), std::end(lines));
    EXPECT_EQ(lines[0], (V{0, 1}));
    EXPECT_EQ(lines[1], (V{2, 3}));
    ExpectEverySegmentLiveOnce(2);
    EXPECT_FALSE(mesh->attributes[KxOgEntityMesh::eATTR_VERTEX_ID].IsPresent());
}

TEST_F(KxOgLineMeshOutTest, AnOpenChainRunsFromOneEndToTheOther) {
    // Points 0-1-2-3 along a chain whose segments point every which way.
    Build({{{1, 0, 0}, {2, 0, 0}}, {{1, 0, 0}, {0, 0, 0}}, {{3, 0, 0}, {2, 0, 0}}});
    const Polylines out = Output();
    ASSERT_EQ(out.lines.size(), 1u);
    const V points = PointsOf(out.lines[0]);
    // Points are numbered as the segments first name them: x = 1 is point 0, x = 2 is 1, x = 0 is
    // 2 and x = 3 is 3. Going up along x therefore reads 2, 0, 1, 3.
    const V forward = {2, 0, 1, 3}, backward = {3, 1, 0, 2};  // point numbers of 0, 1, 2, 3 along x
    EXPECT_TRUE(points == forward || points == backward) << testing::PrintToString(points);
    ExpectEverySegmentLiveOnce(3);
    ExpectEachSegmentOnceInTheLines(out);
}

// Lengths count corners. Three segments at one point give a chain of two (3 corners) and one left
// alone (2). Two segments over the same two points pair at both ends and close into a loop of 3
// corners.
TEST_F(KxOgLineMeshOutTest, EndsJoinOnlyWhereTheirVertexNumbersAgree) {
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        std::vector<size_t> lengths;  // sorted
    } cases[] = {
        {"colours differ at the joint", {{{0, 0, 0}, {1, 0, 0}, 1, 2}, {{1, 0, 0}, {2, 0, 0}, 3, 4}}, {2, 2}},
        {"colours agree at the joint", {{{0, 0, 0}, {1, 0, 0}, 1, 2}, {{1, 0, 0}, {2, 0, 0}, 2, 4}}, {3}},
        {"three at one point",
         {{{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {0, 0, 1}}},
         {2, 3}},
        {"a loop of two", {{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {0, 0, 0}}}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mesh = std::make_unique<KxOgLineMesh>();
        Build(c.segments);
        const Polylines out = Output();
        std::vector<size_t> lengths;
        for (const V& line : out.lines) lengths.push_back(line.size());
        std::sort(lengths.begin(), lengths.end());
        EXPECT_EQ(lengths, c.lengths);
        EXPECT_EQ(out.ends, int32_t(c.lengths.size()));
        ExpectEverySegmentLiveOnce(int32_t(c.segments.size()));
        ExpectEachSegmentOnceInTheLines(out);
    }
}

TEST_F(KxOgLineMeshOutTest, NumbersGivenBeforeAreUsedAndKept) {
    Build({{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {2, 0, 0}}});
    KxOgMeshAlgContext context(mesh.get());
    KxOgLineMeshAlg::NumberVertices(&context);
    // Split the joint by hand: the output follows the numbers, not the points.
    KxOgArrayRef& ids = mesh->attributes[KxOgEntityMesh::eATTR_VERTEX_ID];
    // Corner 2 shared its number with corner 1. With 7 it matches no other corner, so the joint
    // falls apart although both still name one point.
    ids.As<int32_t>()[2] = 7;
    // Comparing the address shows that the array itself was kept, not replaced by an equal one.
    const void* numbers = ids.data;
    const Polylines out = Output();
    EXPECT_EQ(out.ends, 2);
    EXPECT_EQ(ids.data, numbers);
    EXPECT_EQ(ids.As<int32_t>()[2], 7);
    EXPECT_EQ(mesh->vertexIdCount, 3);
}

TEST_F(KxOgLineMeshOutTest, DroppedSegmentsAndMeshesWithoutStorageGiveNothing) {
    // Nothing has been built yet, so the mesh has no corner storage and Output returns before any
    // callback.
    Polylines none = Output();
    EXPECT_EQ(none.ends, 0);
    Build({{{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}});  // the first has zero length
    const Polylines out = Output();
    ASSERT_EQ(out.lines.size(), 1u);
    // The dropped segment owned corners 0 and 1, so the remaining one is written as 2, 3.
    EXPECT_EQ(out.lines[0], (V{2, 3}));
    EXPECT_EQ(KxOgTestLiveList(*mesh), (V{1}));
}

// One Init must reach down to the line mesh, and one Term must release the algorithms again.
TEST(KxOgLineMeshOutComponentTest, InitialisesTheLineAlgorithms) {
    KxOgLineMeshOut::Init();
    EXPECT_EQ(KxOgLineMeshAlg::IsInitialised(), 1);
    EXPECT_EQ(KxOgLineMesh::IsInitialised(), 1);
    EXPECT_NE(KxUComponent::Find("KxOgLineMeshOut"), nullptr);
    KxOgLineMeshOut::Term();
    EXPECT_EQ(KxOgLineMeshAlg::IsInitialised(), 0);
    EXPECT_EQ(KxUComponent::Find("KxOgLineMeshOut"), nullptr);
}

}  // namespace line_mesh_out_test

#include "geometry/tri_mesh_out.h"

#include <gtest/gtest.h>

#include <memory>

#include "geometry/entity_mesh_testing.h"
#include "geometry/tri_mesh_alg.h"
#include "geometry/tri_mesh_testing.h"
#include "runtime/component.h"

namespace tri_mesh_out_test {

using V = std::vector<int32_t>;
using Triple = std::array<int32_t, 3>;

struct Strips {
    std::vector<V> strips;
    bool open = false;
};

void RecordVertex(int32_t corner, void* userData) {
    auto* out = static_cast<Strips*>(userData);
    if (!out->open) out->strips.emplace_back();
    out->open = true;
    out->strips.back().push_back(corner);
}

void RecordEnd(void* userData) {
    static_cast<Strips*>(userData)->open = false;
}

class KxOgTriMeshOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOgTriMeshOut::Init();
        KxOgTriMeshBuilder::Init();
    }
    void TearDown() override {
        KxOgTriMeshBuilder::Term();
        KxOgTriMeshOut::Term();
    }

    void Build(const KxOgTestTriangles& triangles) {
        mesh = std::make_unique<KxOgTriMesh>();
        KxOgTestBuildTriMesh(mesh.get(), triangles);
    }
    Strips Output() {
        Strips out;
        KxOgTriMeshOut::Output(mesh.get(), RecordVertex, RecordEnd, &out);
        EXPECT_FALSE(out.open) << "every strip ends";
        return out;
    }
    // The triangles of the strips as point triples in their winding: the first of a strip as
    // given, every second one after it with its first two corners swapped.
    std::vector<Triple> Decode(const Strips& out) const {
        std::vector<Triple> triangles;
        const int32_t* point = mesh->cornerPoints.As<int32_t>();
        for (const V& strip : out.strips) {
            EXPECT_GE(strip.size(), 3u);
            for (size_t i = 0; i + 2 < strip.size(); ++i) {
                const int32_t a = point[strip[i]], b = point[strip[i + 1]], c = point[strip[i + 2]];
                triangles.push_back(i % 2 == 0 ? Triple{a, b, c} : Triple{b, a, c});
            }
        }
        return KxOgTestCanonical(triangles);
    }
    // Every live triangle comes back exactly once with its winding, and the mesh is as before.
    void ExpectEveryTriangleOnce(const Strips& out) {
        const std::vector<Triple> before = KxOgTestLiveTriangles(*mesh);
        EXPECT_EQ(Decode(out), before);
        EXPECT_EQ(KxOgTestLiveTriangles(*mesh), before);
        EXPECT_EQ(int32_t(KxOgTestLiveList(*mesh).size()), mesh->liveCount);
    }

    std::unique_ptr<KxOgTriMesh> mesh;
};

TEST_F(KxOgTriMeshOutTest, ComponentStartsTheAlgorithms) {
    EXPECT_EQ(KxUComponent::Find("KxOgTriMeshOut")->initCount, 1);
    EXPECT_GE(KxOgTriMeshAlg::IsInitialised(), 1);
    EXPECT_GE(KxOgTriMesh::IsInitialised(), 1);
}

TEST_F(KxOgTriMeshOutTest, TwoTrianglesOnAnEdge) {
    const KxOgTestTriangle first{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    const KxOgTestTriangle consistent{{0, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    KxOgTestTriangle otherColour = consistent, colouredFirst = first;
    colouredFirst.colours = {5, 5, 5};
    otherColour.colours = {6, 5, 5};  // the shared corner at (0, 0, 0) differs
    struct Case {
        const char* name;
        KxOgTestTriangles triangles;
        std::vector<size_t> lengths;
    };
    const Case cases[] = {
        {"consistent", {first, consistent}, {4}},
        {"opposite orientation", {first, KxOgTestReversed(consistent)}, {3, 3}},
        {"other vertex numbers", {colouredFirst, otherColour}, {3, 3}},
        {"a lone triangle", {first}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.triangles);
        const Strips out = Output();
        std::vector<size_t> lengths;
        for (const V& strip : out.strips) lengths.push_back(strip.size());
        EXPECT_EQ(lengths, c.lengths);
        ExpectEveryTriangleOnce(out);
    }
    // Of the two equal candidates the first measured starts: triangle 0 leaving through its edge 2
    // (corners 1, 2, 0), then triangle 1's corner opposite the shared edge.
    Build({first, consistent});
    EXPECT_EQ(Output().strips, std::vector<V>{(V{1, 2, 0, 5})});
}

TEST_F(KxOgTriMeshOutTest, GridComesBackOnceWithItsWinding) {
    Build(KxOgTestGrid(2, 2));
    EXPECT_FALSE(mesh->attributes[KxOgEntityMesh::eATTR_VERTEX_ID].IsPresent());
    const Strips out = Output();
    EXPECT_EQ(Decode(out).size(), 8u);
    ExpectEveryTriangleOnce(out);
    EXPECT_EQ(KxOgTestLiveList(*mesh).size(), 8u);
    EXPECT_FALSE(mesh->attributes[KxOgEntityMesh::eATTR_VERTEX_ID].IsPresent());
    EXPECT_EQ(mesh->vertexIdCount, 0);
    // Strips of more than one triangle: the corners are shared along them.
    EXPECT_LT(out.strips.size(), 8u);
}

TEST_F(KxOgTriMeshOutTest, NumbersOfTheCallerStay) {
    Build(KxOgTestGrid(3, 1));
    KxOgMeshAlgContext context(mesh.get());
    KxOgTriMeshAlg::NumberVertices(&context);
    const int32_t* before = mesh->attributes[KxOgEntityMesh::eATTR_VERTEX_ID].As<int32_t>();
    const Strips out = Output();
    ExpectEveryTriangleOnce(out);
    // The row goes out as one strip: both parities of the exit table in turn.
    EXPECT_EQ(out.strips.size(), 1u);
    EXPECT_EQ(mesh->attributes[KxOgEntityMesh::eATTR_VERTEX_ID].As<int32_t>(), before);
    EXPECT_EQ(mesh->vertexIdCount, 8);
}

// Every mesh the builders can make streams out whole: closed shells, fans around one crowded
// point, edges of three triangles, zero areas, triangles given twice either way round.
TEST_F(KxOgTriMeshOutTest, AwkwardMeshesStreamEveryTriangleOnce) {
    const KxOgTestTriangle t{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    KxOgTestTriangles pillows;
    for (int32_t i = 0; i < 3; ++i) {
        pillows.push_back(t);
        pillows.push_back(KxOgTestReversed(t));
    }
    struct Case {
        const char* name;
        KxOgTestTriangles triangles;
    };
    const Case cases[] = {
        {"a cube", KxOgTestCube()},
        {"a cylinder", KxOgTestCylinder(64)},
        {"a 4,096-triangle disc", KxOgTestDisc(4096, {0, 0, 0}, 1)},
        {"three triangles on one edge",
         {t, {{1, 0, 0}, {0, 0, 0}, {0, -1, 0}}, {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}}},
        {"zero areas", {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{2, 0, 0}, {1, 0, 0}, {1, 1, 0}}, t}},
        {"both sides of a triangle, three times", pillows},
        {"one triangle a thousand times", KxOgTestTriangles(1000, t)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.triangles);
        ExpectEveryTriangleOnce(Output());
    }
}

TEST_F(KxOgTriMeshOutTest, NothingWithoutStorage) {
    mesh = std::make_unique<KxOgTriMesh>();
    EXPECT_TRUE(Output().strips.empty());
    Build({});
    EXPECT_TRUE(Output().strips.empty());
}

}  // namespace tri_mesh_out_test

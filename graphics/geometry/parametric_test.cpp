/*
 * Checks the parametric circle and cylinder from creation to drawn output: rounding of segments,
 * choice of level, emitted triangles, caching, device draws, streams and OpenGL frames. Small
 * recorders stand in for the consumers of a shape: a sink keeps the emitted triangles, a generator
 * builds strip sets from them, and a recording device keeps its draw calls. Tests that need a
 * fixed level either call EmitAtLevel directly or turn adaptive detail off and store a level.
 * Nodes are reference counted, so a test adds a reference after creating a shape and releases it
 * at the end.
 */
#include "graphics/geometry/parametric.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/geometry/device_testing.h"
#include "graphics/geometry/frame_testing.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/geometry/vertex_array_generator.h"
#include "graphics/graphics_testing.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/context_watcher.h"
#include "storage/stream_buffer.h"
#include "testing/gl_context.h"

namespace parametric_test {

namespace {

class Parametric : public ::testing::Test {
protected:
    // Both switches are global to the module, so a test that turns one off would change the tests
    // run after it. The body runs before the engine member is destroyed, so the switches are
    // restored while the engine is still up.
    ~Parametric() override {
        KxOglSetParametricPrimitivesEnabled(1);
        KxOglSetUseDisplayLists(1);
    }
    graphics_test::EngineScope engine;
};

struct Tri {
    KxOglVertex v[3];
};

// Keeps whatever a shape emits, in order, so that a test can index single triangles. Begin kinds
// are kept apart from the geometry: an empty kinds list proves that a shape emitted nothing at
// all, not even an empty batch.
class TriangleRecorder : public KxOglSimplePrimitives {
public:
    void Triangle(const KxOglVertex& a, const KxOglVertex& b, const KxOglVertex& c) override {
        triangles.push_back({{a, b, c}});
    }
    void BeginPrimitives(uint32_t kind, KxOglVertexData*, uint32_t, uint32_t) override {
        kinds.push_back(kind);
    }
    void Point(const KxOglVertex& v) override { points.push_back(v); }
    // A line leaves one entry, its first end, so the size of points counts primitives and not
    // vertices.
    void Line(const KxOglVertex& a, const KxOglVertex&) override { points.push_back(a); }
    std::vector<Tri> triangles;
    std::vector<uint32_t> kinds;
    std::vector<KxOglVertex> points;
};

// Compares positions alone, to 1e-6, because the same rim point reached through different angles,
// such as 0 and a full turn, can differ by rounding. Normals are ignored.
bool Same(const KxOglVertex& a, const KxOglVertex& b) {
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(a.position[i] - b.position[i]) > 1e-6f) return false;
    }
    return true;
}

// The projected radius works out as radius * pixelFactor / depth: a unit circle at depth 100 with
// factor 1000 spans 10 pixels. A negative depth puts the origin behind the eye, and a factor of 0
// gives no scale.
KxOglViewParameters View(double depthAlongZ, double pixelFactor) {
    // Looking along -z from (0, 0, depth): the origin lies at that depth.
    return {{0, 0, depthAlongZ}, {0, 0, -1}, {0, 1, 0}, pixelFactor};
}

// Builds a fresh strip set of the emitted triangles, one strip each, and counts its runs; with
// yieldNothing it builds none, with asList a list geometry instead.
class RecordingGenerator : public KxOglVertexArrayGenerator {
public:
    // Gives up the reference taken in Flush. An array that a shape's cache also holds lives on
    // until the cache lets it go.
    ~RecordingGenerator() override {
        for (KxOglVertexArray* array : made) KxOglNode::Release(array);
    }
    // Clears the coordinates so that the next array holds its own triangles alone. The triangle
    // count is left running, so it is a total over all generations.
    void Reset() override {
        ++resets;
        xyz.clear();
    }
    void Triangle(const KxOglVertex& a, const KxOglVertex& b, const KxOglVertex& c) override {
        ++triangles;
        for (const KxOglVertex* v : {&a, &b, &c}) xyz.insert(xyz.end(), v->position, v->position + 3);
    }
    void Flush() override {
        if (yieldNothing) return;
        KxOglVertexArray* array = nullptr;
        if (asList) {
            array = new graphics_test::ListGeometry;
        } else {
            auto* strips = new KxOglTriStripSet;
            // Each triangle adds nine floats, three vertices of three coordinates: the 8 triangles
            // of a level 1 circle give 72 floats and so 8 strips of length 3.
            const int32_t count = int32_t(xyz.size() / 9);
            strips->stripLengths.Resize(KxOglElement::kUInt16, count);
            std::fill_n(strips->stripLengths.UShorts(), count, uint16_t(3));
            array = strips;
        }
        array->SetCoordSet(graphics_test::MakeCoords(xyz));
        // This reference belongs to the generator and keeps each array alive until the generator
        // goes, whatever the shape's cache does. The tests rely on it to tell the cache's
        // references from the generator's.
        array->AddRef();
        made.push_back(array);
    }
    KxOglVertexArray* GetVertexArray() override {
        return yieldNothing || made.empty() ? nullptr : made.back();
    }
    bool yieldNothing = false;
    bool asList = false;
    int32_t resets = 0;
    int32_t triangles = 0;
    std::vector<float> xyz;
    std::vector<KxOglVertexArray*> made;
};

// Create splits a shape into a placement and local geometry. The centre (5, 0, 0) goes to the
// placement while the circle's own centre stays at 0, and the box is local too: flat in x, and 2
// either way along y and z, where u and v point.
TEST_F(Parametric, CreateRoundsTheSegmentsAndPlacesTheCircle) {
    KxLVec3f placement;
    float box[6];
    int32_t count = 0;
    KxOglParametricCircle* circle =
        KxOglParametricCircle::Create({5, 0, 0}, {0, 1, 0}, {0, 0, 1}, 2, 5, &placement, box, &count);
    circle->AddRef();
    // 5 segments round up to 8, which is 4 << 1, hence level 1.
    EXPECT_EQ(circle->GetStoredLevel(), 1u);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(placement.x, 5);
    EXPECT_EQ(placement.y, 0);
    const float expected[6] = {0, -2, -2, 0, 2, 2};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(box[i], expected[i], 1e-6) << i;
    EXPECT_EQ(circle->centre[0], 0);
    KxOglNode::Release(circle);

    struct Case {
        int32_t requested, rounded;
        uint32_t level;
    };
    // The ends of the range and an exact power: 300 is held at 256 = 4 << 6, 0 is raised to 4, 4
    // stays as it is, and 17 goes up to 32 = 4 << 3 and not to the nearer 16.
    for (const Case& c : {Case{300, 256, 6}, Case{0, 4, 0}, Case{4, 4, 0}, Case{17, 32, 3}}) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(KxOglParametricPrimitive::RoundSegments(c.requested), c.rounded);
        EXPECT_EQ(KxOglParametricPrimitive::GetSegmentLevel(c.rounded), c.level);
    }
    KxOglParametricCylinder* cylinder = KxOglParametricCylinder::Create(
        {1, 1, 1}, {1, 1, 4}, {1, 0, 0}, {0, 1, 0}, 0.5, 16, &placement, box, &count);
    cylinder->AddRef();
    // The cylinder reports twice the rounded count, 2 * 16. Its level pair holds level 2 in both
    // halves, since 16 = 4 << 2.
    EXPECT_EQ(count, 32);
    EXPECT_EQ(cylinder->GetStoredLevel(), 2u | (2u << 16));
    // B is stored relative to A: 4 - 1 = 3 along z.
    EXPECT_EQ(cylinder->b[2], 3);
    const float tube[6] = {-0.5f, -0.5f, 0, 0.5f, 0.5f, 3};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(box[i], tube[i], 1e-6) << i;
    KxOglNode::Release(cylinder);
}

// The stored level is 2, and no case driven by the view expects 2, so a wrong fallback in either
// direction shows up. The last two cases must give 2: one has no pixel scale, the other has
// adaptive detail off.
TEST_F(Parametric, TheLevelFollowsTheScreenSizeUnlessAdaptiveDetailIsOff) {
    auto* circle = new KxOglParametricCircle;
    circle->AddRef();
    circle->SetStoredLevel(2);
    struct Case {
        const char* name;
        double depth, pixelFactor;
        int32_t adaptive;
        uint32_t level;
    };
    const Case cases[] = {
        {"10 pixels", 100, 1000, 1, 1},     {"behind the eye", -5, 1000, 1, 6},
        {"2 pixels", 500, 1000, 1, 0},      {"5000 pixels", 1, 5000, 1, 6},
        {"no scale: stored", 100, 0, 1, 2}, {"adaptive off: stored", 100, 1000, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOglSetParametricPrimitivesEnabled(c.adaptive);
        const KxOglViewParameters view = View(c.depth, c.pixelFactor);
        KxOglTrisSimplePrimitives count;
        count.viewParameters = &view;
        circle->EmitPrimitives(&count);
        // A disc has one triangle per segment, so the count shows which level was emitted: 8 for
        // level 1 and 256 for level 6.
        EXPECT_EQ(count.count, 4u << c.level);
        EXPECT_EQ(circle->GetLevelForView(&view), c.level);
    }
    KxOglNode::Release(circle);
}

TEST_F(Parametric, ALevelZeroCircleIsFourTrianglesRoundTheCentre) {
    auto* circle = new KxOglParametricCircle;
    circle->AddRef();
    circle->centre[0] = 3;
    TriangleRecorder sink;
    // Calls the level directly, past any choice by view. The centre is moved to x = 3 to show that
    // both the hub and the rim follow it.
    circle->EmitAtLevel(0, &sink);
    ASSERT_EQ(sink.triangles.size(), 4u);
    EXPECT_EQ(sink.kinds, std::vector<uint32_t>{eKxOglTriangles});
    for (size_t i = 0; i < 4; ++i) {
        const Tri& t = sink.triangles[i];
        EXPECT_EQ(t.v[0].position[0], 3);
        EXPECT_EQ(t.v[0].normal[2], 1);
        // The rim is measured from the moved centre, so each rim point must lie one radius away
        // from (3, 0).
        EXPECT_NEAR(std::hypot(t.v[1].position[0] - 3, t.v[1].position[1]), 1, 1e-6);
        EXPECT_TRUE(Same(t.v[2], sink.triangles[(i + 1) % 4].v[1]));  // a closed fan
    }
    KxOglNode::Release(circle);
}

TEST_F(Parametric, CylinderBandsRunFromTheFinerEnd) {
    auto* cylinder = new KxOglParametricCylinder;
    cylinder->AddRef();
    // Pairs hold A's level in the low half and B's in the high half. With unequal ends, each band
    // steps down one level and costs three triangles per coarse segment: 3 to 1 is 3 * 16 + 3 * 8
    // = 72, the same whichever end is finer, and 1 to 0 is 3 * 4 = 12. With equal ends there is
    // one uniform band of two triangles per segment, 2 * 16 = 32.
    struct Case {
        uint32_t pair;
        size_t triangles;
    };
    // A at 3 and B at 1: 32 -> 16 then 16 -> 8, three triangles per coarse segment.
    for (const Case& c : {Case{3 | 1 << 16, 72}, Case{1 | 3 << 16, 72}, Case{2 | 2 << 16, 32}, Case{1, 12}}) {
        SCOPED_TRACE(c.pair);
        TriangleRecorder sink;
        cylinder->EmitAtLevel(c.pair, &sink);
        EXPECT_EQ(sink.triangles.size(), c.triangles);
    }
    // The default axis runs from z = 0 to z = 1, so z reads directly as the fraction of the way
    // from A to B.
    TriangleRecorder twoSections;
    cylinder->EmitAtLevel(3 | 1 << 16, &twoSections);
    // The first section ends half way along the axis.
    EXPECT_NEAR(twoSections.triangles[0].v[2].position[2], 0.5, 1e-6);
    // Triangle 71 is the last of the 72 and must reach B, so the two bands together cover the
    // whole axis.
    EXPECT_NEAR(twoSections.triangles[71].v[2].position[2], 1, 1e-6);

    TriangleRecorder quads;
    cylinder->EmitAtLevel(0, &quads);
    // Four segments of two triangles each.
    ASSERT_EQ(quads.triangles.size(), 8u);
    const Tri& first = quads.triangles[0];
    const Tri& second = quads.triangles[1];
    // (R0, R1, S0), (S0, R1, S1): R at z 0, S at z 1.
    EXPECT_EQ(first.v[0].position[2], 0);
    EXPECT_EQ(first.v[1].position[2], 0);
    EXPECT_EQ(first.v[2].position[2], 1);
    // The two triangles of a quad share the edge from S0 to R1, so the surface has no gap along
    // the diagonal.
    EXPECT_TRUE(Same(second.v[0], first.v[2]));
    EXPECT_TRUE(Same(second.v[1], first.v[1]));
    EXPECT_EQ(second.v[2].position[2], 1);
    EXPECT_NEAR(first.v[0].normal[0], 1, 1e-6);  // radial
    KxOglNode::Release(cylinder);
}

TEST_F(Parametric, SnapFeaturesAreTheCentreAndTheAxis) {
    auto* circle = new KxOglParametricCircle;
    circle->AddRef();
    auto* cylinder = new KxOglParametricCylinder;
    cylinder->AddRef();
    TriangleRecorder none;
    // Kind 2 is not one the circle offers, and then it must not even begin a batch.
    circle->EmitSnapFeatures(2, &none);
    EXPECT_TRUE(none.kinds.empty());
    TriangleRecorder centre;
    circle->EmitSnapFeatures(1, &centre);
    EXPECT_EQ(centre.kinds, std::vector<uint32_t>{eKxOglPoints});
    EXPECT_EQ(centre.points.size(), 1u);
    TriangleRecorder axis;
    cylinder->EmitSnapFeatures(1, &axis);
    EXPECT_EQ(axis.kinds, std::vector<uint32_t>{eKxOglLines});
    EXPECT_EQ(circle->HasSnapFeatures(), 1);
    EXPECT_EQ(circle->GetAttributeFlags(), 1u);
    EXPECT_FALSE(circle->CanMergeWith(cylinder));
    KxOglNode::Release(circle);
    KxOglNode::Release(cylinder);
}

// The cache is keyed by level and not by view. Going back to the near view must return the first
// array without another generation.
TEST_F(Parametric, VertexArraysAreGeneratedOncePerLevel) {
    auto* circle = new KxOglParametricCircle;
    circle->AddRef();
    RecordingGenerator generator;
    KxOglViewParameters near = View(100, 1000);  // level 1
    KxOglViewParameters far = View(1000, 1000);  // level 0
    int32_t level = -1;
    generator.viewParameters = &near;
    KxOglVertexArray* first = circle->GetVertexArray(&generator, &level);
    // The level comes back through the pointer, and the shape also sets the generator's attribute
    // flags before it emits.
    EXPECT_EQ(level, 1);
    EXPECT_EQ(generator.triangles, 8);
    EXPECT_EQ(generator.attributeFlags, 1u);
    ASSERT_EQ(first, generator.made.back());
    EXPECT_EQ(first->GetType(), KxOglTriStripSet::GetClassType());
    EXPECT_EQ(first->GetPrimitiveCount(), 8u);
    generator.viewParameters = &far;
    KxOglVertexArray* coarse = circle->GetVertexArray(&generator, &level);
    EXPECT_EQ(level, 0);
    EXPECT_NE(coarse, first);
    EXPECT_EQ(coarse->GetPrimitiveCount(), 4u);
    generator.viewParameters = &near;
    EXPECT_EQ(circle->GetVertexArray(&generator, &level), first);
    // Three requests but two generations: the third was answered from the cache.
    EXPECT_EQ(generator.resets, 2);
    EXPECT_EQ(first->GetRefCount(), 2);  // the generator's and the cache's
    circle->ReleaseCaches();
    EXPECT_EQ(first->GetRefCount(), 1);
    // The generator still holds the first array, so its address cannot be reused and a different
    // pointer proves that a new array was built.
    EXPECT_NE(circle->GetVertexArray(&generator, &level), first);
    EXPECT_EQ(generator.resets, 3);
    KxOglNode::Release(circle);
}

// The cache keeps strip sets. When the generator returns null or an array of another type, an
// empty strip set takes the level's place, so callers still get a non-null array and the failed
// generation is not repeated on each draw.
TEST_F(Parametric, AGeneratorWithoutAStripSetCachesAnEmptyOne) {
    KxOglViewParameters near = View(100, 1000);  // level 1
    for (bool asList : {false, true}) {
        SCOPED_TRACE(asList ? "list geometry" : "nothing");
        auto* circle = new KxOglParametricCircle;
        circle->AddRef();
        RecordingGenerator generator;
        generator.yieldNothing = !asList;
        generator.asList = asList;
        generator.viewParameters = &near;
        int32_t level = -1;
        KxOglVertexArray* empty = circle->GetVertexArray(&generator, &level);
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(level, 1);
        EXPECT_EQ(empty->GetType(), KxOglTriStripSet::GetClassType());
        EXPECT_EQ(empty->GetPrimitiveCount(), 0u);
        // The empty set was not made by the generator, so the cache is its sole owner. Releasing
        // the circle frees it.
        EXPECT_EQ(empty->GetRefCount(), 1);  // the cache's only
        // The empty set stands for the level: no second generation.
        EXPECT_EQ(circle->GetVertexArray(&generator, &level), empty);
        EXPECT_EQ(generator.resets, 1);
        KxOglNode::Release(circle);
    }
}

TEST_F(Parametric, DevicesDrawTheSharedUnitMeshes) {
    auto* circle = new KxOglParametricCircle;
    circle->AddRef();
    circle->radius = 2;
    auto* reference = new KxOglGeomRef;
    reference->AddRef();
    graphics_test::RecordingDevice device;
    device.currentGeomRef = reference;
    // With adaptive detail off, the stored level alone decides which mesh is drawn.
    KxOglSetParametricPrimitivesEnabled(0);
    for (uint32_t level : {0u, 3u}) {
        SCOPED_TRACE(level);
        circle->SetStoredLevel(level);
        // A marker that shows whether the shape dropped the reference's vertex data. The device
        // level starts at a value no real level has, so the first render counts as a change too.
        reference->SetCacheNode(new KxOglCacheVertexData, KxOglCacheVertexData::GetClassType());
        device.draws.clear();
        circle->RenderOnDevice(&device);
        // A level change drops the cached device data.
        EXPECT_EQ(reference->FindCacheNode(KxOglCacheVertexData::GetClassType()), nullptr);
        ASSERT_EQ(device.draws.size(), 1u);
        const graphics_test::RecordingDevice::DrawCall& draw = device.draws[0];
        // The disc is drawn as a single strip of 2n + 1 vertices, and a strip of m vertices has m
        // - 2 triangles. At level 3, n is 32, giving 65 vertices and 63 triangles.
        const int32_t n = 4 << level;
        EXPECT_EQ(draw.type, 5);
        EXPECT_EQ(draw.vertexCount, 2 * n + 1);
        EXPECT_EQ(draw.stripLengths, std::vector<uint16_t>{uint16_t(2 * n + 1)});
        EXPECT_EQ(draw.primitiveCount, 2 * n - 1);
        EXPECT_TRUE(draw.normals);
        // The shared meshes are unit sized, so the shape pushes a transform to place them and must
        // pop it again.
        EXPECT_EQ(device.transformDepth, 0);
    }
    // The same level again keeps the data.
    reference->SetCacheNode(new KxOglCacheVertexData, KxOglCacheVertexData::GetClassType());
    circle->RenderOnDevice(&device);
    EXPECT_NE(reference->FindCacheNode(KxOglCacheVertexData::GetClassType()), nullptr);

    // Without strips the cylinder falls back to indexed triangles: 4 quads of two triangles, 4 * 2
    // * 3 = 24 indices.
    device.SetStripsAllowed(0);
    device.draws.clear();
    auto* cylinder = new KxOglParametricCylinder;
    cylinder->AddRef();
    cylinder->SetStoredLevel(0);
    cylinder->RenderOnDevice(&device);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].type, 4);
    EXPECT_EQ(device.draws[0].vertexCount, 16);
    EXPECT_EQ(device.draws[0].indexCount, 24);
    // The first quad (j, 1), (j, 0), (j + 1, 1): its first triangle with the last two exchanged.
    EXPECT_EQ(device.triangleIndices[0], 0);
    EXPECT_EQ(device.triangleIndices[1], 2);
    EXPECT_EQ(device.triangleIndices[2], 1);

    device.SetStripsAllowed(1);
    device.draws.clear();
    // Unequal ends take one draw per band, finer band first. From 32 to 16 there are 16 strips of
    // five vertices, each with three triangles: 80 vertices and 48 triangles.
    cylinder->SetStoredLevel(3 | 1 << 16);
    cylinder->RenderOnDevice(&device);
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].vertexCount, 16 * 5);
    EXPECT_EQ(device.draws[0].primitiveCount, 48);
    EXPECT_EQ(device.draws[1].stripCount, 8);  // 16 -> 8: eight strips of five
    EXPECT_EQ(device.transformDepth, 0);
    KxOglNode::Release(cylinder);
    KxOglNode::Release(reference);
    KxOglNode::Release(circle);
}

// The stream form: the stored level, then the parameters.
void Write(KxUStreamBuffer& sink, KxOglNode* node) {
    KxUWriteStream writer(&sink);
    KxUString8 tag;
    graphics_test::BeginWrite(writer, 449, nullptr, &tag);
    KxOglNode::WriteTyped(&writer, node);
    writer.End();
}

// Returns the node with a reference that the caller must release, or null. The error is taken
// after the node is read and before the reader ends.
KxOglNode* Read(KxUStreamBuffer& sink, int32_t* error) {
    KxUReadStream reader(&sink);
    graphics_test::BeginRead(reader, nullptr);
    KxOglNode* node = KxOglNode::ReadNode(&reader);
    if (node) node->AddRef();
    *error = reader.error;
    reader.End(false);
    return node;
}

TEST_F(Parametric, CirclesAndCylindersRoundTrip) {
    KxOglParametricCircle* circle =
        KxOglParametricCircle::Create({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 2.5, 64, nullptr, nullptr, nullptr);
    circle->AddRef();
    // Create leaves the centre at 0, so it is moved here to give the stream a value that differs
    // from the default. The cylinder gets unequal levels below for the same reason: swapped halves
    // would show.
    circle->centre[1] = 7;
    KxOglParametricCylinder* cylinder = KxOglParametricCylinder::Create(
        {0, 0, 0}, {1, 2, 3}, {0, 0, 1}, {1, 0, 0}, 0.25, 8, nullptr, nullptr, nullptr);
    cylinder->AddRef();
    cylinder->SetStoredLevel(4 | 2 << 16);
    for (KxOglParametricPrimitive* written :
         {static_cast<KxOglParametricPrimitive*>(circle), static_cast<KxOglParametricPrimitive*>(cylinder)}) {
        KxUStreamBuffer sink;
        Write(sink, written);
        int32_t error = -1;
        KxOglNode* read = Read(sink, &error);
        EXPECT_EQ(error, 0);
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->GetType(), written->GetType());
        EXPECT_TRUE(read->IsEqualTo(written));
        // The level is compared on its own as well, so the check does not depend on what IsEqualTo
        // covers.
        EXPECT_EQ(static_cast<KxOglParametricPrimitive*>(read)->GetStoredLevel(), written->GetStoredLevel());
        KxOglNode::Release(read);
    }
    KxOglNode::Release(circle);
    KxOglNode::Release(cylinder);
}

TEST_F(Parametric, BadStoredLevelsAndParametersAreBadData) {
    // The value goes into the circle's centre or the cylinder's radius. A level is bad when it is
    // above 6, in either half for a cylinder; all bits set must not slip through as a negative
    // number.
    struct Case {
        const char* name;
        bool cylinder;
        uint32_t level;
        float value;
    };
    const Case cases[] = {
        {"circle level 7", false, 7, 1},     {"circle negative level", false, 0xffffffffu, 1},
        {"circle NaN", false, 1, NAN},       {"cylinder high half 7", true, 1 | 7 << 16, 1},
        {"cylinder low half 9", true, 9, 1}, {"cylinder infinite radius", true, 0, INFINITY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOglParametricPrimitive* written = nullptr;
        if (c.cylinder) {
            auto* cylinder = new KxOglParametricCylinder;
            cylinder->radius = c.value;
            written = cylinder;
        } else {
            auto* circle = new KxOglParametricCircle;
            circle->centre[2] = c.value;
            written = circle;
        }
        written->AddRef();
        written->SetStoredLevel(c.level);
        KxUStreamBuffer sink;
        Write(sink, written);
        int32_t error = -1;
        KxOglNode* read = Read(sink, &error);
        EXPECT_EQ(error, 16);
        // A null node or a returned one is accepted. A returned one must have fallen back to level
        // 0, because an unchecked level would go into 4 << level and ask for a huge or undefined
        // number of segments.
        if (read) {
            auto* shape = static_cast<KxOglParametricPrimitive*>(read);
            EXPECT_EQ(shape->GetStoredLevel(), 0u);
            KxOglTrisSimplePrimitives count;
            shape->EmitPrimitives(&count);
            EXPECT_LE(count.count, 256u);
            KxOglNode::Release(read);
        }
        KxOglNode::Release(written);
    }
}

TEST_F(Parametric, ACutStreamEndsWithItsError) {
    auto* cylinder = new KxOglParametricCylinder;
    cylinder->AddRef();
    KxUStreamBuffer whole;
    Write(whole, cylinder);
    const int32_t length = int32_t(whole.GetLength());
    // The cuts fall at different distances from the end, so reading stops at different points.
    for (int32_t keep : {length - 40, length - 20, length - 4}) {
        SCOPED_TRACE(keep);
        // Whole 8-byte words, rounded up, give the copy 8-byte alignment: keeping 50 bytes takes
        // (50 + 7) / 8 = 7 words. The words are declared before the stream buffer that uses them
        // and so outlive it.
        std::vector<uint64_t> words(size_t(keep + 7) / 8);
        std::memcpy(words.data(), whole.GetData(), size_t(keep));
        KxUStreamBuffer cut;
        cut.SetBuffer(words.data(), size_t(keep), 1);
        int32_t error = 0;
        KxOglNode* read = Read(cut, &error);
        EXPECT_NE(error, 0);
        // A node may come back despite the error, and it carries a reference.
        if (read) KxOglNode::Release(read);
    }
    KxOglNode::Release(cylinder);
}

using graphics_test::DrawFrame;

// Steps four bytes per pixel and looks at the first, so a pixel lit in another channel alone is
// not counted.
int32_t LitPixels(const std::vector<unsigned char>& pixels) {
    int32_t lit = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] > 0;
    return lit;
}

TEST_F(Parametric, DisplayListsDrawTheSamePixelsAsTheImmediateMeshes) {
    KxTestGLContext gl;
    ASSERT_TRUE(gl.IsCurrent());
    KxOglContext context;
    context.Reset(1);
    context.displayListsAllowed = 1;
    // Both ways of drawing must use the same level, or the frames would differ for reasons
    // unrelated to display lists.
    KxOglSetParametricPrimitivesEnabled(0);
    auto* circle = new KxOglParametricCircle;
    circle->AddRef();
    circle->radius = 0.8f;
    circle->SetStoredLevel(3);
    auto* cylinder = new KxOglParametricCylinder;
    cylinder->AddRef();
    // A tube lying along x, seen from the side, tapering from 64 to 16 segments.
    cylinder->a[0] = -0.8f;
    // The default B has z = 1, so z is cleared to lay the axis along x. Turning u to z leaves u
    // and v both square to that axis.
    cylinder->b[0] = 0.8f;
    cylinder->b[2] = 0;
    cylinder->u[0] = 0;
    cylinder->u[2] = 1;
    cylinder->radius = 0.5f;
    cylinder->SetStoredLevel(4 | 2 << 16);
    for (KxOglGeometry* shape :
         {static_cast<KxOglGeometry*>(circle), static_cast<KxOglGeometry*>(cylinder)}) {
        KxOglSetUseDisplayLists(0);
        const std::vector<unsigned char> immediate = DrawFrame(context, shape);
        // Guards the comparisons below: two blank frames would also be equal.
        EXPECT_GT(LitPixels(immediate), 40);
        KxOglSetUseDisplayLists(1);
        EXPECT_EQ(DrawFrame(context, shape), immediate);
        EXPECT_EQ(DrawFrame(context, shape), immediate);  // called from the compiled lists
        // Tells the watchers that context state is gone, so lists compiled earlier must not be
        // called again.
        KxOglContextWatcher::NotifyWatchers(KxOglContextWatcher::GetWatchers());
        EXPECT_EQ(DrawFrame(context, shape), immediate);  // compiled again
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    KxOglNode::Release(circle);
    KxOglNode::Release(cylinder);
    context.Release();
}

}  // namespace

}  // namespace parametric_test

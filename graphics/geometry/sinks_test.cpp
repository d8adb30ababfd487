/*
 * Drives the primitive sinks with small hand-made geometries and checks what each sink leaves
 * behind: a box, a count, kind bits, a pick hit, a sweep fraction or recorded device draws. Most
 * tests build a geometry from coordinates, and optionally an explicit primitive list, then send it
 * through a sink directly or through the geometry method that uses one. Several cases run twice,
 * with byRecord off and on, because both ways of emitting must give the same answer. Geometries
 * are held by the fixture and released before the geometry classes are shut down.
 */
#include "graphics/geometry/sinks.h"

#include <gtest/gtest.h>

#include <cstring>

#include "graphics/geometry/device_testing.h"
#include "graphics/geometry/geometry.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/graphics_testing.h"
#include "math/pick_sweep.h"

namespace sinks_test {

namespace {

using graphics_test::ListGeometry;
using graphics_test::MakeCoords;
using graphics_test::Primitive;

// m_engine is a member, so it exists before the constructor body calls Init and is destroyed after
// the destructor body calls Term. GoogleTest runs TearDown before the destructor, so the held
// nodes are released while their types are still registered.
class KxOglSinks : public ::testing::Test {
protected:
    KxOglSinks() { KxOglGeometry::Init(); }
    ~KxOglSinks() override { KxOglGeometry::Term(); }

    // A geometry over coordinates, held for the test's life.
    ListGeometry* Make(std::initializer_list<float> xyz, std::vector<Primitive> list = {}) {
        auto* g = new ListGeometry;
        g->AddRef();
        g->SetCoordSet(MakeCoords(xyz));
        // With no list the geometry emits its coordinates three at a time as triangles; nine
        // coordinates give three, which the enclosing pick test relies on. An explicit list
        // replaces that default.
        if (!list.empty()) {
            g->primitives = true;
            g->list = std::move(list);
        }
        m_held.push_back(g);
        return g;
    }
    void TearDown() override {
        for (KxOglNode* n : m_held) KxOglNode::Release(n);
    }

    graphics_test::EngineScope m_engine;
    std::vector<KxOglNode*> m_held;
};

TEST_F(KxOglSinks, MeasureBoxesCountsAndKinds) {
    ListGeometry* empty = Make({});
    float box[6];
    // The qualified call bypasses the virtual override, so the base measurement and the geometry's
    // own answer are checked separately. An empty box has its minimum of 1 above its maximum of 0,
    // which no measured box can have.
    empty->KxOglGeometry::GetBoundingBox(box);
    EXPECT_EQ(std::vector<float>(box, box + 6), (std::vector<float>{1, 1, 1, 0, 0, 0}));
    empty->GetBoundingBox(box);
    EXPECT_EQ(std::vector<float>(box, box + 6), (std::vector<float>{1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(empty->GetPrimitiveCount(), 0u);
    EXPECT_EQ(empty->GetPrimitiveBits(), 0u);

    // A strip of six vertices emitted as its four triangles.
    std::vector<Primitive> strip;
    // The condition lets i run from 0 to 3, one triangle for each vertex after the first two.
    // Winding is not alternated here, because neither the count nor the box depends on it.
    for (uint32_t i = 0; i + 2 < 6; ++i) strip.push_back({eKxOglTriangles, i, i + 1, i + 2});
    ListGeometry* s = Make({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 2, -3, 1, 2, 5}, strip);
    EXPECT_EQ(s->GetPrimitiveCount(), 4u);
    s->KxOglGeometry::GetBoundingBox(box);
    // The lowest z of -3 comes from the fifth vertex and the highest corner (1, 2, 5) is the
    // sixth, so the last triangle has to be measured too.
    EXPECT_EQ(std::vector<float>(box, box + 6), (std::vector<float>{0, 0, -3, 1, 2, 5}));

    // Begin measures the whole vertex range, used or not; the kinds are those emitted.
    ListGeometry* mixed =
        Make({0, 0, 0, 4, 0, 0, 0, 0, 9, -2, 0, 0}, {{eKxOglLines, 0, 1, 0}, {eKxOglSnapPoints, 3, 0, 0}});
    mixed->byRecord = true;
    // The line uses vertices 0 and 1 and the snap point vertex 3. Vertex 2 belongs to neither, yet
    // its z of 9 ends up as the top of the box.
    mixed->KxOglGeometry::GetBoundingBox(box);
    EXPECT_EQ(std::vector<float>(box, box + 6), (std::vector<float>{-2, 0, 0, 4, 0, 9}));
    EXPECT_EQ(mixed->GetPrimitiveBits(), eKxOglLines | eKxOglSnapPoints);
    EXPECT_EQ(mixed->GetPrimitiveCount(), 2u);
    // Primitives without a vertex array add their own positions.
    KxOglBoundingBoxSimplePrimitives sink;
    // With null data and a count of zero there is no vertex range to measure, so the box can only
    // grow from the vertices handed to Line and SnapPoint. These are (0, -7, 0) and (0, 0, 3),
    // which give the minimum y of -7 and the maximum z of 3.
    sink.Begin(eKxOglLines, nullptr, 0, 0);
    KxOglVertex a{}, b{};
    a.position[1] = -7;
    b.position[2] = 3;
    sink.Line(a, b);
    sink.SnapPoint(b);
    sink.End();
    EXPECT_EQ(std::vector<float>(sink.box, sink.box + 6), (std::vector<float>{0, -7, 0, 0, 0, 3}));
    mixed->byRecord = false;
    // The list grows after the first answers were taken, so the bits and the count must come from
    // a fresh emission and not from a remembered result.
    mixed->list.push_back({eKxOglPoints, 2, 0, 0});
    EXPECT_EQ(mixed->GetPrimitiveBits(), eKxOglLines | eKxOglSnapPoints | eKxOglPoints);
    EXPECT_EQ(mixed->GetPrimitiveCount(), 3u);
}

TEST_F(KxOglSinks, FetchConvertsCompactForms) {
    const float positions[3] = {1, 2, 3};
    // The extremes of the 16-bit form have to arrive as exactly 1 and -1, which a scale of 1/32767
    // gives. The byte colours scale by 1/255, so 51 becomes 0.2.
    const int16_t shortNormals[3] = {32767, 0, -32767};
    const uint8_t bytes[4] = {255, 0, 51, 255};
    const float rgb[3] = {0.25f, 0.5f, 0.75f};
    const float rgba[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const float tex[2] = {0.5f, 0.125f};

    KxOglVertexData data;
    data.vertexCount = 1;
    data.SetPositions(positions, false);
    data.SetShortNormals(shortNormals, false);
    data.SetByteColours(bytes, false);
    data.SetTexUnit(0, tex, 2, false);
    KxOglVertex v;
    std::memset(&v, 0, sizeof v);
    KxOglFetchVertex(data, 0, &v);
    EXPECT_EQ(std::vector<float>(v.position, v.position + 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(std::vector<float>(v.normal, v.normal + 3), (std::vector<float>{1, 0, -1}));
    EXPECT_FLOAT_EQ(v.colour[0], 1.0f);
    EXPECT_FLOAT_EQ(v.colour[1], 0.0f);
    EXPECT_FLOAT_EQ(v.colour[2], 0.2f);
    EXPECT_FLOAT_EQ(v.colour[3], 1.0f);
    EXPECT_EQ(std::vector<float>(v.texCoord, v.texCoord + 2), (std::vector<float>{0.5f, 0.125f}));

    // Float normals win over 16-bit ones; RGB floats over bytes and take alpha 1; RGBA floats last.
    const float floatNormals[3] = {0, 1, 0};
    // The 16-bit normals and byte colours stay set, so the results show precedence between sources
    // and not mere presence. Red 0.25 rules out the bytes, which would give 1, and alpha 1 rules
    // out the RGBA floats, which would give 0.4.
    data.SetFloatNormals(floatNormals, false);
    data.SetRgbColours(rgb, false);
    data.SetRgbaColours(rgba, false);
    KxOglFetchVertex(data, 0, &v);
    EXPECT_EQ(std::vector<float>(v.normal, v.normal + 3), (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(std::vector<float>(v.colour, v.colour + 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    // Both sources have to be cleared before the RGBA floats are reached; their own alpha of 0.4
    // then comes through.
    data.SetRgbColours(nullptr, false);
    data.SetByteColours(nullptr, false);
    KxOglFetchVertex(data, 0, &v);
    EXPECT_EQ(std::vector<float>(v.colour, v.colour + 4), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));

    // What the source lacks is left alone.
    KxOglVertexData bare;
    bare.SetPositions(positions, false);
    KxOglVertex untouched;
    // A recognisable fill makes a write to any attribute visible, even a write of zero.
    std::memset(&untouched, 0x7f, sizeof untouched);
    KxOglVertex before = untouched;
    KxOglFetchVertex(bare, 0, &untouched);
    // Nine floats are two texture coordinates, four colour components and three normal components,
    // compared as one run of bytes from texCoord. The check therefore depends on the member order
    // of KxOglVertex: position is written by the fetch and must lie outside that run.
    EXPECT_EQ(std::memcmp(untouched.texCoord, before.texCoord, sizeof(float) * 9), 0);
}

TEST_F(KxOglSinks, EnclosePickFailsOnACrossingTriangle) {
    const KxLPickFrustum f = graphics_test::UnitBoxFrustum();
    // Two triangles inside, the third reaching out through x = 1.
    ListGeometry* g = Make({0, 0, 0,    0.5f, 0, 0,    0, 0.5f, 0,     //
                            0, 0, 0.5f, 0.5f, 0, 0.5f, 0, 0.5f, 0.5f,  //
                            0, 0, 0,    3,    0, 0,    0, 0.5f, 0});
    for (bool byRecord : {false, true}) {
        SCOPED_TRACE(byRecord ? "by record" : "by index");
        g->byRecord = byRecord;
        KxOglPickFrustumContext context(&f);
        // In mode 1 the whole geometry has to lie inside. The first two triangles count as hits,
        // then the third, with a vertex at x = 3, takes the hit back to 0 and raises stop.
        context.mode = 1;
        KxOglPickFrustumSimplePrimitives sink(&context);
        // The sink is local and driven directly so that its stop flag can be read after the
        // emission.
        g->EmitPrimitives(&sink);
        EXPECT_EQ(context.hitKind, 0u);
        EXPECT_EQ(sink.stop, 1u);

        // Without the crossing one, the last inside triangle stays.
        KxOglPickFrustumContext inside(&f);
        inside.mode = 1;
        // These are the first two triangles of the geometry above without the third, so the
        // different outcome can only come from the crossing one.
        ListGeometry* two = Make({0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0.5f, 0, 0.5f, 0, 0.5f, 0.5f});
        two->byRecord = byRecord;
        two->PickFrustum(&inside);
        EXPECT_EQ(inside.hitKind, 1u);
        EXPECT_TRUE(inside.hitResult & eKxLPickInside);
    }
}

TEST_F(KxOglSinks, PickCullsBackFacesByTheContextsFlag) {
    const KxLPickFrustum f = graphics_test::UnitBoxFrustum();      // looking along +z
    ListGeometry* away = Make({0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0});  // counter-clockwise about +z
    ListGeometry* toward = Make({0, 0, 0, 0, 0.5f, 0, 0.5f, 0, 0});
    for (bool cull : {false, true}) {
        for (ListGeometry* g : {away, toward}) {
            SCOPED_TRACE(testing::Message() << cull << (g == away ? " away" : " toward"));
            KxOglPickFrustumContext context(&f);
            context.cullBackFaces = cull;
            g->PickFrustum(&context);
            // The edges (0.5, 0, 0) and (0, 0.5, 0) of the first triangle have a cross product
            // along +z, the viewing direction, so it shows its back. Exchanging the last two
            // vertices turns the normal to -z. Of the four combinations only culling with the
            // triangle facing away misses.
            EXPECT_EQ(context.hitKind == 1, !cull || g == toward);
        }
    }
}

TEST_F(KxOglSinks, TouchPickKeepsTheFirstHitAndStops) {
    const KxLPickFrustum f = graphics_test::UnitBoxFrustum();
    KxOglPickFrustumContext context(&f);
    // A request of 0 asks whether anything is touched, not what is nearest, so the order of
    // emission decides which hit is kept.
    context.query.request = 0;
    KxOglPickFrustumSimplePrimitives sink(&context);
    KxOglVertex far{}, near{}, third{};
    const float z[3] = {0.5f, -0.5f, 0.0f};
    KxOglVertex* vs[3] = {&far, &near, &third};
    for (int i = 0; i < 3; ++i) vs[i]->position[2] = z[i];
    // A point outside is no hit and no stop in touch mode.
    KxOglVertex outside{};
    outside.position[0] = 5;
    sink.Point(outside);
    EXPECT_EQ(context.hitKind, 0u);
    EXPECT_EQ(sink.stop, 0u);

    sink.Point(far);
    EXPECT_EQ(context.hitKind, 3u);
    EXPECT_EQ(sink.stop, 0u);
    // The hit itself does not raise stop; the next primitive to arrive does. This point is nearer
    // the viewer, at z = -0.5 against 0.5, and still does not replace the first, as the stored
    // vertex shows.
    sink.Point(near);
    EXPECT_EQ(sink.stop, 1u);
    EXPECT_EQ(context.hitVertices[0].z, 0.5);
    // Nothing is tested any more: the query keeps what the last test left.
    context.query.result = 0xABCD;
    sink.Point(third);
    KxOglVertex line[2] = {};
    line[1].position[0] = 0.5f;
    sink.Line(line[0], line[1]);
    EXPECT_EQ(context.query.result, 0xABCDu);
    EXPECT_EQ(context.hitVertices[0].z, 0.5);
}

// Answers each offered hit as the test has set it and counts the questions, so a test can tell a
// hit that was refused from one that was never offered.
class VetoingContext : public KxOglPickFrustumContext {
public:
    using KxOglPickFrustumContext::KxOglPickFrustumContext;
    bool AcceptHit(const KxLVec3f&) override {
        ++asked;
        return accept;
    }
    bool accept = true;
    int asked = 0;
};

TEST_F(KxOglSinks, NearestHitPickKeepsTheNearerUnlessVetoed) {
    const KxLPickFrustum f = graphics_test::UnitBoxFrustum();
    // Two triangles across the frustum, the second nearer the near plane at z = -1.
    ListGeometry* g = Make({-0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 0, 0.5f, 0.5f,  //
                            -0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0, 0.5f, -0.5f});
    VetoingContext context(&f);
    g->PickFrustum(&context);
    EXPECT_EQ(context.hitKind, 1u);
    // Distance runs from the near plane at z = -1, so the triangle at z = 0.5 lies at 1.5 and the
    // one at z = -0.5 at 0.5. The farther one comes first and is accepted, then the nearer one
    // replaces it, which makes two questions.
    EXPECT_DOUBLE_EQ(context.hitDistance, 0.5);
    EXPECT_DOUBLE_EQ(context.hitVertices[0].z, -0.5);
    EXPECT_DOUBLE_EQ(context.hitPoint.z, -0.5);
    EXPECT_EQ(context.asked, 2);

    // Emitted the other way round, the later, farther one is not even offered.
    ListGeometry* reversed = Make({-0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0, 0.5f, -0.5f,  //
                                   -0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 0, 0.5f, 0.5f});
    VetoingContext second(&f);
    reversed->PickFrustum(&second);
    EXPECT_DOUBLE_EQ(second.hitDistance, 0.5);
    EXPECT_EQ(second.asked, 1);

    VetoingContext vetoed(&f);
    vetoed.accept = false;
    g->PickFrustum(&vetoed);
    // A refused hit leaves no trace in the context. The first triangle at 1.5 is turned down, the
    // second at 0.5 is offered in its turn, and hitKind stays 0 after both.
    EXPECT_EQ(vetoed.hitKind, 0u);
    EXPECT_EQ(vetoed.asked, 2);
}

TEST_F(KxOglSinks, SweepSeesTrianglesOnly) {
    // The sweep needs its own start-up, separate from that of the geometry classes, and is shut
    // down at the end of this test.
    ASSERT_TRUE(KxLPickSweep::Initialise());
    // A unit sphere moving along +x from the origin towards a wall at x = 5.
    using graphics_test::SweepAlongX;
    // The array behind a named initializer_list lives as long as the list does, so the same wall
    // can be given to Make several times.
    const std::initializer_list<float> wall = {5, -3, -3, 5, 3, -3, 5, 0, 3};
    // The sphere has radius 1 and touches the wall when its centre reaches x = 4. An answer of 0.4
    // is that distance as a fraction of a sweep ten units long.
    EXPECT_NEAR(SweepAlongX(Make(wall)), 0.4, 1e-9);
    ListGeometry* byRecord = Make(wall);
    byRecord->byRecord = true;
    EXPECT_NEAR(SweepAlongX(byRecord), 0.4, 1e-9);
    for (bool record : {false, true}) {
        ListGeometry* others =
            Make(wall, {{eKxOglLines, 0, 1, 0}, {eKxOglPoints, 2, 0, 0}, {eKxOglSnapPoints, 1, 0, 0}});
        others->byRecord = record;
        // Lines and points on the wall's own vertices leave the answer at 1.0, the whole sweep
        // travelled without contact.
        EXPECT_EQ(SweepAlongX(others), 1.0);
    }
    KxLPickSweep::Terminate();
}

TEST_F(KxOglSinks, DeviceSinkDrawsOnePrimitivePerBatch) {
    ListGeometry* g = Make({0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 2, 2}, {{eKxOglTriangles, 0, 1, 2},
                                                                  {eKxOglLines, 1, 3, 0},
                                                                  {eKxOglPoints, 3, 0, 0},
                                                                  {eKxOglSnapPoints, 0, 0, 0}});
    graphics_test::RecordingDevice device;
    KxOglOGSRenderSimplePrimitives sink(&device);
    g->EmitPrimitives(&sink);
    ASSERT_EQ(device.draws.size(), 4u);
    // Each primitive needs its own PrepareDraw ahead of its Draw; four primitives make eight
    // calls, with none merged into a common batch.
    EXPECT_EQ(device.calls, (std::vector<std::string>{"PrepareDraw", "Draw", "PrepareDraw", "Draw",
                                                      "PrepareDraw", "Draw", "PrepareDraw", "Draw"}));
    // What one draw must have recorded. Triangles and lines go out as a single strip of 3 or 2
    // vertices, while both kinds of point have no strip at all. Positions are the primitive's own
    // vertices copied out in order, so the line over vertices 1 and 3 gives (1, 0, 0) and (2, 2,
    // 2) with no indices.
    struct Expected {
        int32_t type, vertices, indices, strips;
        std::vector<uint16_t> lengths;
        std::vector<float> positions;
    };
    const Expected expected[4] = {
        {5, 3, 0, 1, {3}, {0, 0, 0, 1, 0, 0, 0, 1, 0}},
        {3, 2, 0, 1, {2}, {1, 0, 0, 2, 2, 2}},
        {1, 1, 0, 0, {}, {2, 2, 2}},
        {1, 1, 0, 0, {}, {0, 0, 0}},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& d = device.draws[i];
        EXPECT_EQ(d.type, expected[i].type);
        EXPECT_EQ(d.vertexCount, expected[i].vertices);
        EXPECT_EQ(d.indexCount, expected[i].indices);
        EXPECT_EQ(d.stripCount, expected[i].strips);
        EXPECT_EQ(d.primitiveCount, 1);
        EXPECT_EQ(d.stripLengths, expected[i].lengths);
        EXPECT_EQ(d.positions, expected[i].positions);
        EXPECT_FALSE(d.normals || d.colours || d.texCoords);
    }
}

TEST_F(KxOglSinks, DeviceSinkPointsOnlyTheAttributesOfItsFlags) {
    ListGeometry* g = Make({0, 0, 0, 1, 0, 0, 0, 1, 0});
    auto* normals = new KxOglNormalSet3f;
    normals->normals.Resize(KxOglElement::kFloat3, 3);
    for (int i = 0; i < 3; ++i) normals->normals.SetFloat3(i, 0, 0, 1);
    auto* colours = new KxOglColorSet4ub;
    colours->colours.Resize(KxOglElement::kUByte4, 3);
    for (int i = 0; i < 3; ++i) colours->colours.SetUByte4(i, 255, 0, 51, 255);
    auto* tex = new KxOglTexCoordSet2f;
    tex->coords.Resize(KxOglElement::kFloat2, 3);
    for (int i = 0; i < 3; ++i) tex->coords.SetFloat2(i, 0.5f, float(i));
    g->SetNormalSet(normals);
    g->SetColorSet(colours);
    g->SetTexCoordSet(tex);
    // The bits are 1 for normals, 2 for colours and 4 for texture coordinates; the loop takes
    // none, each alone and all together.
    for (uint32_t flags : {0u, 1u, 2u, 4u, 7u}) {
        SCOPED_TRACE(flags);
        graphics_test::RecordingDevice device;
        KxOglOGSRenderSimplePrimitives sink(&device);
        // The flags have to be set before the emission, because they decide what is fetched and
        // pointed at for each draw.
        sink.attributeFlags = flags;
        g->EmitPrimitives(&sink);
        ASSERT_EQ(device.draws.size(), 1u);
        EXPECT_EQ(device.draws[0].normals, (flags & 1) != 0);
        EXPECT_EQ(device.draws[0].colours, (flags & 2) != 0);
        EXPECT_EQ(device.draws[0].texCoords, (flags & 4) != 0);
        if (flags & 2) {
            // The set stores bytes but the device receives RGBA floats. Element 2 is the blue of
            // the first vertex, 51/255 = 0.2, and element 11 is 2 * 4 + 3, the alpha of the third.
            EXPECT_FLOAT_EQ(device.rgbaColours[2], 0.2f);
            EXPECT_FLOAT_EQ(device.rgbaColours[11], 1.0f);
        }
        if (flags & 4) {
            // Element 5 is 2 * 2 + 1, the second coordinate of the third vertex, which was set to
            // its own number, 2.
            EXPECT_EQ(device.texCoords[5], 2.0f);
        }
        if (flags & 1) {
            // Element 8 is 2 * 3 + 2, the z of the third vertex's normal.
            EXPECT_EQ(device.floatNormals[8], 1.0f);
        }
    }
}

}  // namespace

}  // namespace sinks_test

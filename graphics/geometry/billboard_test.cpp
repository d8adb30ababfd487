/*
 * Checks billboards from several sides: the turn that reaches a sink, the bounding box, frustum
 * and sweep picking, streaming, refused loops and drawing through OpenGL. Small child geometries
 * emit known vertices and recording sinks keep what arrives, so expected positions can be worked
 * out by hand. The fixture starts the engine, counts a reference for nodes passed to Hold and
 * releases them before the engine goes down. The drawing test compares whole frames with those of
 * a strip whose coordinates were turned beforehand.
 */
#include "graphics/geometry/billboard.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "graphics/geometry/frame_testing.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/graphics_testing.h"
#include "graphics/opengl/context.h"
#include "math/pick_sweep.h"
#include "storage/stream_buffer.h"
#include "testing/gl_context.h"

namespace billboard_test {

namespace {

using graphics_test::MakeCoords;

class TriangleRecorder : public KxOglSimplePrimitives {
public:
    void Triangle(const KxOglVertex& a, const KxOglVertex& b, const KxOglVertex& c) override {
        // Copies the vertices, because a billboard passes references to scratch slots that its
        // next primitive overwrites.
        triangles.push_back({a, b, c});
    }
    std::vector<std::vector<KxOglVertex>> triangles;
};

// A child that hands one triangle out by record, with a normal, as primitives without arrays do.
class RecordTriangle : public KxOglGeometry {
public:
    bool IsEqualTo(const KxOglNode*) const override { return true; }
    uint32_t GetAttributeFlags() override { return eKxOglNormals; }
    void EmitPrimitives(KxOglSimplePrimitives* sink) override {
        KxOglVertex v[3] = {};
        // Vertices (1, i, 0) with normal (1, 0, 0): position and normal both point along x, so one
        // quarter turn about y shows in the z of each.
        for (int i = 0; i < 3; ++i) {
            v[i].position[0] = 1;
            v[i].position[1] = float(i);
            v[i].normal[0] = 1;
            v[i].colour[0] = 0.25f;
        }
        sink->Triangle(v[0], v[1], v[2]);
    }
};

// A child that hands out one primitive of every kind, each at its own place.
class EveryKind : public KxOglGeometry {
public:
    bool IsEqualTo(const KxOglNode*) const override { return true; }
    uint32_t GetAttributeFlags() override { return 0; }
    void EmitPrimitives(KxOglSimplePrimitives* sink) override {
        KxOglVertex v[3] = {};
        // Gives (1.3, 0), (1.35, 0.02) and (1.35, -0.02). All lie beyond x = 1, yet after 45
        // degrees about z the largest coordinate is (1.35 + 0.02) * 0.7071 = 0.969, inside a unit
        // box.
        for (int i = 0; i < 3; ++i) {
            v[i].position[0] = 1.3f + 0.05f * float(i != 0);
            v[i].position[1] = i == 0 ? 0 : (i == 1 ? 0.02f : -0.02f);
        }
        sink->Triangle(v[0], v[1], v[2]);
        sink->Line(v[0], v[1]);
        // The point and the snap point use different vertices, so mixing up the two calls would
        // show in the positions as well as in the kind.
        sink->Point(v[2]);
        sink->SnapPoint(v[1]);
    }
};

// Records the positions of every primitive kind in order.
class KindRecorder : public KxOglSimplePrimitives {
public:
    void Triangle(const KxOglVertex& a, const KxOglVertex& b, const KxOglVertex& c) override {
        Add('t', {&a, &b, &c});
    }
    void Line(const KxOglVertex& a, const KxOglVertex& b) override { Add('l', {&a, &b}); }
    void Point(const KxOglVertex& v) override { Add('p', {&v}); }
    void SnapPoint(const KxOglVertex& v) override { Add('s', {&v}); }

    struct Position {
        char kind;
        float x, y, z;
    };
    std::vector<Position> positions;

private:
    // Flattens a primitive into one entry per vertex. Coordinates are copied at once, since the
    // pointers may lead to a sink's scratch vertices.
    void Add(char kind, std::initializer_list<const KxOglVertex*> vertices) {
        for (const KxOglVertex* v : vertices)
            positions.push_back({kind, v->position[0], v->position[1], v->position[2]});
    }
};

// Writes a USE of target where a billboard writes its child: the loops a stream can hold.
class LoopingBillboard : public KxOglBillboard {
public:
    // Keeps the layout of the ordinary Write: child, axis, front. GetType is inherited, so the
    // stream names the billboard type and reading it back creates plain KxOglBillboard nodes.
    void Write(KxUWriteStream* stream) override {
        KxOglNode::WriteTyped(stream, target);
        stream->WriteRealArray(axis, 3);
        stream->WriteRealArray(front, 3);
    }
    // Not counted, and m_child stays null, so the loop exists only in the stream; the fixture's
    // references keep the targets alive.
    KxOglNode* target = nullptr;
};

class KxOglBillboards : public ::testing::Test {
protected:
    ~KxOglBillboards() override {
        // The destructor body runs before members are destroyed, so nodes are released while
        // m_engine still exists.
        for (KxOglNode* n : m_held) KxOglNode::Release(n);
    }

    template <typename Node>
    Node* Hold(Node* node) {
        // New nodes start uncounted, so this reference is the first; a node that is also someone's
        // child then has a count of 2.
        node->AddRef();
        m_held.push_back(node);
        return node;
    }

    // Takes coordinates as x, y, z triples and the number of vertices in each strip; {3, 3} makes
    // two separate triangles out of six points.
    KxOglTriStripSet* Strip(const std::vector<float>& xyz, const std::vector<uint16_t>& lengths) {
        auto* set = Hold(new KxOglTriStripSet);
        set->SetCoordSet(MakeCoords(xyz));
        // Sized before the copy, because UShorts gives access to storage that must already hold
        // that many elements.
        set->stripLengths.Resize(KxOglElement::kUInt16, int32_t(lengths.size()));
        std::copy(lengths.begin(), lengths.end(), set->stripLengths.UShorts());
        return set;
    }

    KxOglBillboard* Around(KxOglGeometry* child) {
        auto* billboard = Hold(new KxOglBillboard);
        EXPECT_TRUE(billboard->SetChild(child));
        return billboard;
    }

    // Writes a node to memory and reads it back. The caller must release the result if it is not
    // null, and finds the reader's error code in error.
    static KxOglNode* RoundTrip(KxOglNode* node, int32_t* error) {
        KxUStreamBuffer sink;
        KxUString8 tag;
        {
            // The inner scope finishes the writer before a reader opens the same buffer.
            KxUWriteStream writer(&sink);
            graphics_test::BeginWrite(writer, 449, nullptr, &tag);
            KxOglNode::WriteTyped(&writer, node);
            EXPECT_EQ(writer.error, 0);
            writer.End();
        }
        KxUReadStream reader(&sink);
        graphics_test::BeginRead(reader, nullptr);
        KxOglNode* back = KxOglNode::ReadTyped(&reader, KxOglGeometry::GetClassType());
        // Taken before the reader ends, so the node does not depend on references the reader may
        // hold.
        if (back) back->AddRef();
        *error = reader.error;
        reader.End(false);
        return back;
    }

    graphics_test::EngineScope m_engine;

private:
    std::vector<KxOglNode*> m_held;
};

TEST_F(KxOglBillboards, TurnsTheChildToFaceTheView) {
    struct Case {
        const char* name;
        KxOglViewParameters view;
        float expected[3];  // where the child's (1, 0, 0) goes
    };
    // The expected values follow from view × axis, or up × axis for a view along the axis: (-1, 0,
    // 0) × (0, 1, 0) = (0, 0, -1), and (1, 0, 0) × (0, 1, 0) = (0, 0, 1).
    const Case cases[] = {
        {"seen along -z: unturned", {{0, 0, 10}, {0, 0, -1}, {0, 1, 0}, 0}, {1, 0, 0}},
        {"seen along -x", {{10, 0, 0}, {-1, 0, 0}, {0, 1, 0}, 0}, {0, 0, -1}},
        {"view along the axis: the up direction decides", {{0, 10, 0}, {0, -1, 0}, {1, 0, 0}, 0}, {0, 0, 1}},
    };
    // The first vertex lies on the front and shows the turn; the second lies on the axis and must
    // stay where it is.
    KxOglBillboard* billboard = Around(Strip({1, 0, 0, 0, 1, 0, 0, 0, 0}, {3}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TriangleRecorder sink;
        sink.viewParameters = &c.view;
        billboard->EmitPrimitives(&sink);
        ASSERT_EQ(sink.triangles.size(), 1u);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(sink.triangles[0][0].position[i], c.expected[i], 1e-6);
        // The axis does not move.
        EXPECT_NEAR(sink.triangles[0][1].position[1], 1, 1e-6);
    }
    // Without a view the child emits straight into the sink.
    TriangleRecorder plain;
    billboard->EmitPrimitives(&plain);
    ASSERT_EQ(plain.triangles.size(), 1u);
    EXPECT_EQ(plain.triangles[0][0].position[0], 1);
}

TEST_F(KxOglBillboards, TurnsNormalsOnlyWhenAskedAndKeepsColours) {
    KxOglBillboard* billboard = Around(Hold(new RecordTriangle));
    const KxOglViewParameters view = {{10, 0, 0}, {-1, 0, 0}, {0, 1, 0}, 0};
    // The second pass leaves out the normal flag: the position still turns to z = -1, while the
    // normal keeps its z of 0.
    for (uint32_t flags : {eKxOglNormals | eKxOglColours, eKxOglColours}) {
        SCOPED_TRACE(flags);
        TriangleRecorder sink;
        sink.viewParameters = &view;
        sink.attributeFlags = flags;
        billboard->EmitPrimitives(&sink);
        ASSERT_EQ(sink.triangles.size(), 1u);
        const KxOglVertex& v = sink.triangles[0][0];
        EXPECT_NEAR(v.position[2], -1, 1e-6);
        EXPECT_NEAR(v.normal[2], (flags & eKxOglNormals) ? -1 : 0, 1e-6);
        EXPECT_EQ(v.colour[0], 0.25f);
    }
    // The billboard reports what its child offers, whatever the last sink asked for.
    EXPECT_EQ(billboard->GetAttributeFlags(), eKxOglNormals);
}

TEST_F(KxOglBillboards, WithoutAChildNothingIsDrawnPickedOrMeasured) {
    KxOglBillboard* billboard = Hold(new KxOglBillboard);
    EXPECT_EQ(billboard->axis[1], 1);
    EXPECT_EQ(billboard->front[0], 1);
    const KxOglViewParameters view = {{0, 0, 10}, {0, 0, -1}, {0, 1, 0}, 0};
    TriangleRecorder sink;
    sink.viewParameters = &view;
    billboard->EmitPrimitives(&sink);
    EXPECT_TRUE(sink.triangles.empty());
    EXPECT_EQ(billboard->GetPrimitiveCount(), 0u);
    EXPECT_EQ(billboard->GetPrimitiveBits(), 0u);
    EXPECT_EQ(billboard->GetAttributeFlags(), 0u);
    float box[6];
    billboard->GetBoundingBox(box);
    // A minimum above the maximum marks the empty box.
    EXPECT_GT(box[0], box[3]);
    ASSERT_TRUE(KxLPickSweep::Initialise());
    KxLPickSweep sweep;
    const KxLVec3f start{0, 0, 0}, vector{10, 0, 0};
    KxLPickSweep::SetSphere(&sweep, &start, 1.0, &vector);
    KxLPickSweep::BeginInstance(&sweep, 0, 0, 63);
    billboard->PickSweep(&sweep);
    EXPECT_EQ(sweep.hit, 0u);
    KxLPickSweep::Terminate();
}

TEST_F(KxOglBillboards, BoxHoldsTheChildInEveryFacing) {
    const std::vector<float> cube = {1.5f,  -0.5f, -0.5f, 2.5f,  -0.5f, -0.5f, 1.5f, 0.5f,
                                     -0.5f, 2.5f,  0.5f,  -0.5f, 1.5f,  -0.5f, 0.5f, 2.5f,
                                     -0.5f, 0.5f,  1.5f,  0.5f,  0.5f,  2.5f,  0.5f, 0.5f};
    float box[6];
    Around(Strip(cube, {8}))->GetBoundingBox(box);
    // The corner farthest from the y axis is (2.5, ±0.5, ±0.5), at sqrt(2.5² + 0.5²) = sqrt(6.5).
    // Height needs no allowance, because turning about y leaves it alone.
    const float r = float(std::sqrt(6.5));
    const float expected[6] = {-r, -0.5f, -r, r, 0.5f, r};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(box[i], expected[i], 1e-5) << i;

    // A turned axis: the box lies along it, from the child's lowest to highest projection.
    KxOglBillboard* turned = Around(Strip(cube, {8}));
    // With the raw length of 2 the extent along x would no longer come out as 1.5 to 2.5. Across
    // the axis the radius is sqrt(0.5² + 0.5²) = sqrt(0.5).
    turned->axis[0] = 2;  // not unit
    turned->axis[1] = 0;
    turned->GetBoundingBox(box);
    EXPECT_NEAR(box[0], 1.5f, 1e-5);
    EXPECT_NEAR(box[3], 2.5f, 1e-5);
    EXPECT_NEAR(box[4], std::sqrt(0.5f), 1e-5);

    // An empty child gives the empty box, not a ring round the axis.
    Around(Strip({}, {}))->GetBoundingBox(box);
    EXPECT_GT(box[0], box[3]);
}

// Two walls at distance 5 from the axis, at +-angle round it from +x: a sphere moving along +x
// meets the one turned onto x = 5.
TEST_F(KxOglBillboards, SweepTestsTheChildInFourOrientations) {
    ASSERT_TRUE(KxLPickSweep::Initialise());
    struct Case {
        double degrees;
        bool contact;
    };
    // A wall pair at 0, 45, 90 or 135 degrees is brought onto x = 5 by one of the four
    // orientations. At 180 degrees both walls stand at x = -5, and the half turn that would bring
    // them round is not among those tested.
    for (const Case& c : {Case{0, true}, Case{45, true}, Case{90, true}, Case{135, true}, Case{180, false}}) {
        SCOPED_TRACE(c.degrees);
        std::vector<float> xyz;
        // Walls on both sides make the result independent of which way round a positive turn goes;
        // at 0 degrees the two coincide.
        for (double sign : {1.0, -1.0}) {
            const double a = sign * c.degrees * std::numbers::pi / 180;
            // d points from the axis to the middle of the wall and t runs along the wall, so 5 * d
            // + s * t stays in a plane at distance 5.
            const double d[3] = {std::cos(a), 0, std::sin(a)};
            const double t[3] = {-std::sin(a), 0, std::cos(a)};
            for (const auto& [y, s] : {std::pair{-3.0, -3.0}, std::pair{3.0, -3.0}, std::pair{0.0, 3.0}}) {
                for (int k = 0; k < 3; ++k) xyz.push_back(float(5 * d[k] + s * t[k] + (k == 1 ? y : 0)));
            }
        }
        KxOglTriStripSet* walls = Strip(xyz, {3, 3});
        KxLPickSweep sweep;
        const KxLVec3f start{0, 0, 0}, vector{10, 0, 0};
        KxLPickSweep::SetSphere(&sweep, &start, 1.0, &vector);
        KxLPickSweep::BeginInstance(&sweep, 0, 0, 63);
        walls->PickSweep(&sweep);
        // Even at 45 degrees the nearest edge passes the sphere's path at (5 - 3) * 0.7071 = 1.41,
        // more than its radius of 1.
        EXPECT_EQ(sweep.hit != 0, c.degrees == 0);  // the child alone only when unturned
        // Clears the first result, so that a hit found next can come only from the billboard.
        KxLPickSweep::Reset(&sweep);
        KxLPickSweep::BeginInstance(&sweep, 0, 0, 63);
        Around(walls)->PickSweep(&sweep);
        EXPECT_EQ(sweep.hit != 0, c.contact);
        if (c.contact) {
            // The sphere of radius 1 touches x = 5 when its centre is at x = 4, which is 0.4 of
            // the way along the 10 units.
            EXPECT_NEAR(sweep.contactParameter, 0.4, 1e-6);
        }
    }
    KxLPickSweep::Terminate();
}

TEST_F(KxOglBillboards, RoundTripsWithItsChild) {
    KxOglBillboard* billboard = Around(Strip({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {4}));
    // Values that differ from the defaults, since a field left out of the stream would otherwise
    // still compare equal.
    billboard->axis[2] = 0.25;
    billboard->front[1] = -3;
    KxOglBillboard* bare = Hold(new KxOglBillboard);
    // The bare billboard covers the null child, which must come back as null without an error.
    for (KxOglBillboard* written : {billboard, bare}) {
        int32_t error = -1;
        KxOglNode* back = RoundTrip(written, &error);
        EXPECT_EQ(error, 0);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->GetType(), KxOglBillboard::GetClassType());
        EXPECT_TRUE(KxOglNode::IsEqual(back, written));
        EXPECT_EQ(static_cast<KxOglBillboard*>(back)->GetChild() != nullptr, written->GetChild() != nullptr);
        // Gives back the reference that RoundTrip took for its caller.
        KxOglNode::Release(back);
    }
    // Equality looks at the child's contents and at the axis.
    KxOglBillboard* other = Around(Strip({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {4}));
    other->axis[2] = 0.25;
    other->front[1] = -3;
    EXPECT_TRUE(KxOglNode::IsEqual(other, billboard));
    other->axis[0] = 1;
    EXPECT_FALSE(KxOglNode::IsEqual(other, billboard));
    EXPECT_FALSE(KxOglNode::IsEqual(bare, billboard));
}

TEST_F(KxOglBillboards, LoopsThroughBillboardsAreRefused) {
    // Built in memory: a billboard cannot hold itself or a billboard that holds it.
    KxOglBillboard* a = Hold(new KxOglBillboard);
    EXPECT_FALSE(a->SetChild(a));
    KxOglBillboard* b = Around(a);
    EXPECT_FALSE(a->SetChild(b));
    EXPECT_EQ(a->GetChild(), nullptr);
    // One reference from the fixture and one from b; the refused calls took none.
    EXPECT_EQ(a->GetRefCount(), 2);

    // Read from a stream: the USE of a billboard still being read gives 16 and no child.
    struct Case {
        const char* name;
        int32_t length;  // billboards in the chain; the last one refers to loopTo
        int32_t loopTo;
    };
    // The last case forms 0 -> 1 -> 2 -> 1. Billboard 2 meets billboard 1 while that is still
    // being read, so the mark set during reading refuses it; in the first case the comparison with
    // the billboard itself does.
    for (const Case& c : {Case{"itself", 1, 0}, Case{"through another", 2, 0}, Case{"to the middle", 3, 1}}) {
        SCOPED_TRACE(c.name);
        std::vector<LoopingBillboard*> chain;
        for (int32_t i = 0; i < c.length; ++i) chain.push_back(Hold(new LoopingBillboard));
        for (int32_t i = 0; i + 1 < c.length; ++i) chain[size_t(i)]->target = chain[size_t(i) + 1];
        // Closes the loop in the stream; the links before it form a plain chain.
        chain.back()->target = chain[size_t(c.loopTo)];
        int32_t error = -1;
        KxOglNode* back = RoundTrip(chain[0], &error);
        EXPECT_EQ(error, 16);
        if (back) {
            // Walks down to a billboard without a child. It comes to an end only if the loop was
            // really left open.
            for (auto* g = static_cast<KxOglBillboard*>(back); g;) {
                KxOglGeometry* child = g->GetChild();
                // Checked before the cast below, which assumes that the child is a billboard.
                ASSERT_TRUE(!child || child->GetType() == KxOglBillboard::GetClassType());
                g = static_cast<KxOglBillboard*>(child);
            }
            KxOglNode::Release(back);
        }
    }
}

TEST_F(KxOglBillboards, CountsAndMemoryComeFromTheChild) {
    KxOglTriStripSet* child = Strip({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 2, 0}, {5});
    KxOglBillboard* billboard = Around(child);
    // One strip of five vertices makes 5 - 2 = 3 triangles, while the vertex data gathered below
    // counts all five vertices.
    EXPECT_EQ(billboard->GetPrimitiveCount(), 3u);
    EXPECT_EQ(billboard->GetPrimitiveBits(), child->GetPrimitiveBits());
    EXPECT_EQ(billboard->IsViewDependent(), 1);
    EXPECT_EQ(KxOglNode::GetMemoryUsage(billboard, 0, 0),
              sizeof(KxOglBillboard) + KxOglNode::GetMemoryUsage(child, 0, 0));
    KxOglVertexData data;
    billboard->InitArray(&data, 0);
    EXPECT_EQ(data.vertexCount, 5);
}

// About z, looking along (-1, 1, 0): the facing (1, 1, 0) turns the front (1, 0, 0) by 45 degrees.
const KxOglViewParameters kDiagonalView = {{10, -10, 0}, {-1, 1, 0}, {0, 0, 1}, 0};

// Moves the default axis (0, 1, 0) onto z. The front stays at (1, 0, 0), perpendicular to the new
// axis.
KxOglBillboard* AboutZ(KxOglBillboard* billboard) {
    billboard->axis[1] = 0;
    billboard->axis[2] = 1;
    return billboard;
}

TEST_F(KxOglBillboards, SinksHearEveryKindTurnedOrAsItIsWithoutADirection) {
    auto* child = Hold(new EveryKind);
    KindRecorder plain;
    child->EmitPrimitives(&plain);
    // Three vertices from the triangle, two from the line and one each from the two kinds of
    // point.
    ASSERT_EQ(plain.positions.size(), 7u);
    const double c = std::sqrt(0.5);
    struct Case {
        const char* name;
        double axis[3];
        double front[3];
        bool turned;
    };
    // A zero axis or front (a stream can hold them) gives no direction: the child stays unturned.
    const Case cases[] = {
        {"about z", {0, 0, 1}, {1, 0, 0}, true},
        {"zero axis", {0, 0, 0}, {1, 0, 0}, false},
        {"zero front", {0, 0, 1}, {0, 0, 0}, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        KxOglBillboard* billboard = Around(child);
        std::copy(test.axis, test.axis + 3, billboard->axis);
        std::copy(test.front, test.front + 3, billboard->front);
        KindRecorder seen;
        seen.viewParameters = &kDiagonalView;
        billboard->EmitPrimitives(&seen);
        // Must stop the test on a mismatch, because the loop uses one index for both lists.
        ASSERT_EQ(seen.positions.size(), plain.positions.size());
        for (size_t i = 0; i < seen.positions.size(); ++i) {
            const KindRecorder::Position& p = plain.positions[i];
            const KindRecorder::Position& q = seen.positions[i];
            EXPECT_EQ(q.kind, p.kind);
            // Turning by 45 degrees about z gives x' = c * (x - y) and y' = c * (x + y), with c =
            // cos 45° = sin 45°. The vertex (1.3, 0) goes to about (0.919, 0.919).
            const double x = test.turned ? c * (p.x - p.y) : p.x;
            const double y = test.turned ? c * (p.x + p.y) : p.y;
            EXPECT_NEAR(q.x, x, 1e-6);
            EXPECT_NEAR(q.y, y, 1e-6);
            EXPECT_NEAR(q.z, p.z, 1e-6);
        }
    }
}

TEST_F(KxOglBillboards, FrustumPicksTheChildWhereTheViewTurnsIt) {
    // The child lies beyond x = 1, outside the unit box; turned by 45 degrees it lies inside.
    KxOglBillboard* billboard = AboutZ(Around(Hold(new EveryKind)));
    const KxLPickFrustum f = graphics_test::UnitBoxFrustum();
    KxOglPickFrustumContext unturned(&f);
    // Without a view the child is picked where it is stored, from x = 1.3 outwards, and misses the
    // box.
    billboard->PickFrustum(&unturned);
    EXPECT_EQ(unturned.hitKind, 0u);
    KxOglPickFrustumContext turned(&f);
    turned.viewParameters = &kDiagonalView;
    billboard->PickFrustum(&turned);
    ASSERT_EQ(turned.hitKind, 1u);
    // The first vertex, (1.3, 0), after the turn: 1.3 * 0.7071 is about 0.919 in both x and y.
    EXPECT_NEAR(turned.hitVertices[0].x, 1.3 * std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(turned.hitVertices[0].y, 1.3 * std::sqrt(0.5), 1e-6);
}

using graphics_test::DrawFrame;

TEST_F(KxOglBillboards, DrawsTheChildTurnedUnderTheModelView) {
    KxTestGLContext gl;
    ASSERT_TRUE(gl.IsCurrent());
    KxOglContext context;
    context.Reset(1);
    // About z, seen along the axis: up (1, 0, 0) gives the facing (0, -1, 0), a quarter turn.
    KxOglBillboard* billboard = AboutZ(Around(Strip({0.2f, -0.3f, 0, 0.9f, -0.3f, 0, 0.2f, 0.4f, 0}, {3})));
    // The same triangle turned by hand with (x, y) -> (y, -x): (0.2, -0.3) becomes (-0.3, -0.2)
    // and (0.9, -0.3) becomes (-0.3, -0.9).
    KxOglTriStripSet* turned = Strip({-0.3f, -0.2f, 0, -0.3f, -0.9f, 0, 0.4f, -0.2f, 0}, {3});
    DrawFrame(context, turned);  // the context's first frame sets its state up
    const std::vector<unsigned char> expected = DrawFrame(context, turned);
    int32_t lit = 0;
    // Looks at the first of every four bytes. Without some lit pixels the comparisons below could
    // pass on two blank frames.
    for (size_t i = 0; i < expected.size(); i += 4) lit += expected[i] > 0;
    EXPECT_GT(lit, 8);
    const KxOglViewParameters view = {{0, 0, 10}, {0, 0, -1}, {1, 0, 0}, 0};
    context.viewParameters = &view;
    EXPECT_EQ(DrawFrame(context, billboard), expected);
    // Without a view the child draws as it is; the model-view matrix is back as it was.
    context.viewParameters = nullptr;
    EXPECT_EQ(DrawFrame(context, billboard), DrawFrame(context, billboard->GetChild()));
    // Shows that the unturned child gives a different picture, so the match with a view depended
    // on the turn.
    EXPECT_NE(DrawFrame(context, billboard), expected);
    double modelView[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    // A quarter turn left behind would give 0 and -1 in the first two elements instead of 1 and 0.
    EXPECT_EQ(modelView[0], 1);
    EXPECT_EQ(modelView[1], 0);

    // The array form draws the same turned child from the vertex data the billboard gathers.
    context.viewParameters = &view;
    context.featureBits = 0;
    KxOglVertexData data;
    // Gathered unturned; RenderArray must add the turn itself to reach the same frame.
    billboard->InitArray(&data, 0);
    EXPECT_EQ(graphics_test::DrawFrameWith([&] { billboard->RenderArray(&context, &data); }), expected);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    // The array path must pop its matrix too, even though a view was set and a turn was multiplied
    // in.
    EXPECT_EQ(modelView[1], 0);
}

}  // namespace

}  // namespace billboard_test

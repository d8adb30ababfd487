/*
 * Checks how geometry and the render device work together when a ListGeometry is drawn on a
 * RecordingDevice, which keeps each draw and the order of calls. The geometry is filtered by the
 * device's pass mask, its point size goes through the flushing setter, and its normals and colours
 * depend on the effective attributes. The fixture brings up the engine and the geometry class and
 * releases the geometries made by a test before shutting them down.
 */
#include "graphics/geometry/render_device.h"

#include <gtest/gtest.h>

#include "graphics/appearance/appearance.h"
#include "graphics/geometry/device_testing.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/graphics_testing.h"

namespace render_device_test {

namespace {

using graphics_test::ListGeometry;
using graphics_test::RecordingDevice;

class KxOglRenderDevice : public ::testing::Test {
protected:
    // m_engine is a member, so it is already constructed when Init runs, and it is destroyed only
    // after Term in the destructor body has finished.
    KxOglRenderDevice() { KxOglGeometry::Init(); }
    ~KxOglRenderDevice() override { KxOglGeometry::Term(); }

    // The fixture owns the one reference added here and drops it in TearDown, so tests use the
    // returned pointer without releasing it.
    ListGeometry* Make(std::initializer_list<float> xyz, std::vector<graphics_test::Primitive> list) {
        auto* g = new ListGeometry;
        g->AddRef();
        g->SetCoordSet(graphics_test::MakeCoords(xyz));
        g->primitives = true;
        g->list = std::move(list);
        m_held.push_back(g);
        return g;
    }
    void TearDown() override {
        for (KxOglNode* n : m_held) KxOglNode::Release(n);
    }

    graphics_test::EngineScope m_engine;
    std::vector<KxOglNode*> m_held;
};

TEST_F(KxOglRenderDevice, PointSizeFlushesOnlyOnAChange) {
    RecordingDevice device;
    device.SetPointSize(1.0f);
    EXPECT_EQ(device.Count("Flush"), 0);
    device.SetPointSize(3.0f);
    // The same size again must not flush, so the count below is 1 and not 2.
    device.SetPointSize(3.0f);
    EXPECT_EQ(device.Count("Flush"), 1);
    EXPECT_EQ(device.pointSizeInForce, 3.0f);

    // Points take the context's point size, snap points its snap-point size.
    ListGeometry* points = Make({0, 0, 0}, {{eKxOglPoints, 0, 0, 0}});
    ListGeometry* snaps = Make({0, 0, 0}, {{eKxOglSnapPoints, 0, 0, 0}});
    device.passMask = 15;
    device.pointSize = 5.0f;
    device.snapPointSize = 9.0f;
    device.calls.clear();
    points->RenderOnDevice(&device);
    // The first draw changes the size from 3 to 5 and flushes; the second finds 5 in force and
    // does not.
    points->RenderOnDevice(&device);
    EXPECT_EQ(device.Count("Flush"), 1);
    EXPECT_EQ(device.pointSizeInForce, 5.0f);
    snaps->RenderOnDevice(&device);
    EXPECT_EQ(device.pointSizeInForce, 9.0f);
    // Going from 5 to 9 for the snap point adds one flush to the one above.
    EXPECT_EQ(device.Count("Flush"), 2);
    ASSERT_EQ(device.draws.size(), 3u);
    for (const auto& d : device.draws) {
        EXPECT_EQ(d.type, 1);
        EXPECT_EQ(d.vertexCount, 1);
        EXPECT_EQ(d.indexCount, 0);
        EXPECT_EQ(d.stripCount, 0);
    }
}

TEST_F(KxOglRenderDevice, DrawsTheKindsOfThePassOnly) {
    // One triangle over vertices 0, 1, 2 and one line from vertex 0 to vertex 2, so the two kinds
    // can be told apart by draw type: 5 for the strip, 3 for the line.
    ListGeometry* g = Make({0, 0, 0, 1, 0, 0, 0, 1, 0}, {{eKxOglTriangles, 0, 1, 2}, {eKxOglLines, 0, 2, 0}});
    struct Case {
        uint32_t passMask;
        std::vector<int32_t> types;
    };
    // A pass draws all of a geometry that shares a kind with it.
    for (const Case& c : {Case{0, {}}, Case{eKxOglPoints | eKxOglSnapPoints, {}}, Case{eKxOglLines, {5, 3}},
                          Case{eKxOglTriangles, {5, 3}}}) {
        SCOPED_TRACE(c.passMask);
        RecordingDevice device;
        device.passMask = c.passMask;
        g->RenderOnDevice(&device);
        std::vector<int32_t> types;
        for (const auto& d : device.draws) types.push_back(d.type);
        EXPECT_EQ(types, c.types);
        if (!c.types.empty()) {
            // Each primitive gets its own PrepareDraw and Draw pair, and no flush comes between
            // them.
            EXPECT_EQ(device.calls, (std::vector<std::string>{"PrepareDraw", "Draw", "PrepareDraw", "Draw"}));
            EXPECT_EQ(device.draws[0].stripLengths, std::vector<uint16_t>{3});
            EXPECT_EQ(device.draws[1].stripLengths, std::vector<uint16_t>{2});
            // The line's vertices are gathered into an array of their own: vertex 0 and vertex 2,
            // with vertex 1 left out.
            EXPECT_EQ(device.draws[1].positions, (std::vector<float>{0, 0, 0, 0, 1, 0}));
        }
    }
}

// The caller receives one reference and has to release it.
KxOglAppearance* Appearance(uint32_t flags, int32_t lighting) {
    auto* a = new KxOglAppearance;
    a->flags = flags;
    a->lighting = lighting;
    a->AddRef();
    return a;
}

TEST_F(KxOglRenderDevice, EffectiveAttributesFollowTheAppearances) {
    const uint32_t lit = KxOglAppearance::kHasLighting;
    const uint32_t ignore = KxOglAppearance::kIgnoreVertexColours;
    struct Case {
        const char* name;
        uint32_t allowed;
        bool active;
        // Flags are held as signed numbers so that -1 can mean no appearance, which differs from
        // 0, an appearance with no flags set.
        int32_t baseFlags, baseLighting;  // -1: no base appearance
        int32_t overrideFlags, overrideLighting;
        uint32_t expected;
    };
    // Starting from 7, losing normals takes away 1 and leaves 6, and losing colours takes away 2
    // and leaves 5. The override with flags 0 and lighting 1 shows that a lighting value without
    // its flag is ignored.
    const Case cases[] = {
        {"no appearances", 7, true, -1, 0, -1, 0, 7},
        {"base lighting off", 7, true, int32_t(lit), 0, -1, 0, 6},
        {"base lighting on", 7, true, int32_t(lit), 1, -1, 0, 7},
        {"base ignores vertex colours", 7, true, int32_t(ignore), 0, -1, 0, 5},
        {"override lighting on beats the base", 7, true, int32_t(lit), 0, int32_t(lit), 1, 7},
        {"override without lighting leaves it to the base", 7, true, int32_t(lit), 0, 0, 1, 6},
        {"override cannot keep colours the base ignores", 7, true, int32_t(ignore), 0, 0, 0, 5},
        {"appearances inactive", 7, false, int32_t(lit | ignore), 0, -1, 0, 7},
        {"allowed attributes mask first", 2, true, -1, 0, -1, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDevice device;
        device.allowedAttributes = c.allowed;
        device.appearancesActive = c.active;
        if (c.baseFlags >= 0) device.baseAppearance = Appearance(uint32_t(c.baseFlags), c.baseLighting);
        KxOglAppearance* over =
            c.overrideFlags >= 0 ? Appearance(uint32_t(c.overrideFlags), c.overrideLighting) : nullptr;
        device.overrideAppearance = over;
        EXPECT_EQ(device.GetEffectiveAttributes(7), c.expected);
        EXPECT_EQ(device.currentAttributes, c.expected);
        // No BeginFrame runs here to release the base, so the test drops its reference itself.
        if (device.baseAppearance) KxOglNode::Release(device.baseAppearance);
        if (over) KxOglNode::Release(over);
    }
}

TEST_F(KxOglRenderDevice, GeometryDrawsWithTheEffectiveAttributes) {
    ListGeometry* g = Make({0, 0, 0, 1, 0, 0, 0, 1, 0}, {{eKxOglTriangles, 0, 1, 2}});
    auto* normals = new KxOglNormalSet3f;
    normals->normals.Resize(KxOglElement::kFloat3, 3);
    g->SetNormalSet(normals);
    auto* colours = new KxOglColorSet4f;
    colours->colours.Resize(KxOglElement::kFloat4, 3);
    g->SetColorSet(colours);
    RecordingDevice device;
    device.passMask = eKxOglTriangles;
    // Lighting is flagged but off, so normals are removed although the geometry has them. Only the
    // colour bit, 2, is left, and the draw carries colours without normals.
    device.baseAppearance = Appearance(KxOglAppearance::kHasLighting, 0);
    g->RenderOnDevice(&device);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.currentAttributes, 2u);
    EXPECT_FALSE(device.draws[0].normals);
    EXPECT_TRUE(device.draws[0].colours);
    KxOglNode::Release(device.baseAppearance);
}

}  // namespace

}  // namespace render_device_test

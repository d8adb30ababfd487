/*
 * Checks the state handling of the render device through a RecordingDevice, which logs the
 * operations the base class calls, so that flushes can be counted and ordered. The tests set
 * public fields directly, run one operation and compare both the fields and the log. They cover
 * turning strips into triangle lists, the reset at the start of a frame, setters with and without
 * a flush, the scale derived from a transform, the transform stack, sort keys and cull modes.
 * Operations that should only change stored values are also checked to leave the log empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/appearance/appearance.h"
#include "graphics/geometry/device_testing.h"
#include "graphics/geometry/render_device.h"
#include "graphics/graphics_testing.h"
#include "math/transform.h"

namespace render_device_state_test {

namespace {

using graphics_test::RecordingDevice;

// Points the device at the caller's data, converts, and returns a copy of the result, since the
// next conversion overwrites the device's own list. The device's stripLengths refers to the
// by-value parameter, so it is valid only during this call.
std::vector<int32_t> TrianglesOf(RecordingDevice& device, std::vector<uint16_t> lengths,
                                 const std::vector<uint16_t>* indices) {
    device.stripLengths = lengths.data();
    device.indices = indices ? indices->data() : nullptr;
    const int32_t count = device.StripsToTriangles(int32_t(lengths.size()));
    EXPECT_EQ(count, device.triangleIndexCount);
    return std::vector<int32_t>(device.triangleIndices, device.triangleIndices + count);
}

TEST(KxOglOGSDevice, TurnsStripsIntoTrianglesOfTheSameWinding) {
    RecordingDevice device;
    // The strips start at vertices 0, 2 and 5. The first is too short, the second gives 2, 3, 4,
    // and the third gives 5, 6, 7 and then 6, 7, 8 with its first two swapped, so 7, 6, 8.
    EXPECT_EQ(TrianglesOf(device, {2, 3, 4}, nullptr), (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 7, 6, 8}));
    const std::vector<uint16_t> indices = {10, 11, 12, 13, 14, 15, 16, 17, 18};
    // Each index is its position plus 10, so the expected list is the one above with 10 added,
    // which shows that the lookup happens after the swap.
    EXPECT_EQ(TrianglesOf(device, {2, 3, 4}, &indices),
              (std::vector<int32_t>{12, 13, 14, 15, 16, 17, 17, 16, 18}));
    EXPECT_TRUE(TrianglesOf(device, {0, 1, 2}, nullptr).empty());
    // The conversion touches only memory; it neither flushes nor draws.
    EXPECT_TRUE(device.calls.empty());

    // A long strip grows the list past its first 500 elements.
    const std::vector<int32_t> many = TrianglesOf(device, {402}, nullptr);
    // 402 vertices make 400 triangles and so 1200 indices. The last triangle has the odd number
    // 399, so 399, 400, 401 comes out as 400, 399, 401.
    ASSERT_EQ(many.size(), 1200u);
    EXPECT_EQ((std::vector<int32_t>(many.end() - 3, many.end())), (std::vector<int32_t>{400, 399, 401}));
}

TEST(KxOglOGSDevice, BeginFrameStartsWithTheDevicesOwnAndFlushesOnlyForChangedState) {
    struct Case {
        const char* name;
        void (*prepare)(RecordingDevice&);
        int32_t flushes;
    };
    // Each case moves one group of state off its reset value and gives the number of flushes
    // BeginFrame may then make. The lambdas capture nothing, so they convert to the plain function
    // pointer.
    const Case cases[] = {
        {"nothing changed", [](RecordingDevice&) {}, 0},
        {"the per-frame byte set", [](RecordingDevice& d) { d.frameState = 1; }, 1},
        {"a raster field off its default", [](RecordingDevice& d) { d.rasterValue2 = 9; }, 1},
        {"the first raster byte changes with the mode", [](RecordingDevice& d) { d.rasterMode = 1; }, 1},
        {"appearance and cull state are not flushed",
         [](RecordingDevice& d) {
             d.faces = 3;
             d.twoSided = 1;
             d.stripsAllowed = 0;
             d.nodeState3 = 1;
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDevice device;
        c.prepare(device);
        // Set in every case to values other than the reset ones, so the checks below can fail.
        // None of them may add a flush, as the first case expects 0.
        device.allowedAttributes = 1;
        device.currentAttributes = 5;
        int32_t node = 0;
        // The test needs only a non-null address here, to see it cleared.
        device.currentNode = &node;
        device.transformStack.resize(2);
        device.transformDepth = 2;
        device.modelTransform.traits = eKxLTraitsTranslation;
        device.uniformScale = 0.0f;
        device.BeginFrame(7);
        ASSERT_FALSE(device.calls.empty());
        // The device's own start of frame has to come before any flush in the log.
        EXPECT_EQ(device.calls.front(), "BeginFrame");
        EXPECT_EQ(device.Count("Flush"), c.flushes);
        EXPECT_EQ(device.allowedAttributes, 7u);
        EXPECT_EQ(device.currentAttributes, 2u);
        EXPECT_EQ(device.currentNode, nullptr);
        EXPECT_EQ(device.currentGeomRef, nullptr);
        EXPECT_EQ(device.modelTransform.traits, 0u);
        EXPECT_EQ(device.uniformScale, 1.0f);
        EXPECT_EQ(device.transformDepth, 0);
        EXPECT_EQ(device.frameState, 0);
        EXPECT_EQ(device.rasterValue2, 15);
        // In raster mode 1 the byte is first reset to 1 and then stored as 0, which accounts for
        // the single flush of that case.
        EXPECT_EQ(device.rasterByte0, device.rasterMode != 1 ? 1 : 0);
        EXPECT_EQ(device.faces, 1);
        EXPECT_EQ(device.stripsAllowed, 1);
        EXPECT_EQ(device.twoSided, 0);
        EXPECT_EQ(device.nodeState0, 1);
        EXPECT_EQ(device.appearancesActive, 1);
        EXPECT_EQ(device.nodeState3, 0);
    }
}

TEST(KxOglOGSDevice, BeginFrameReleasesTheBaseAppearance) {
    graphics_test::EngineScope engine;
    RecordingDevice device;
    auto* base = new KxOglAppearance;
    // One reference is for the device and one for the test, so the object outlives BeginFrame and
    // its count can be read: 2 before, 1 after.
    base->AddRef();
    base->AddRef();
    device.baseAppearance = base;
    // Lives on the stack and is given no reference, because BeginFrame must forget the override
    // without releasing it.
    KxOglAppearance other;
    device.overrideAppearance = &other;
    device.BeginFrame(1);
    EXPECT_EQ(device.baseAppearance, nullptr);
    EXPECT_EQ(device.overrideAppearance, nullptr);
    EXPECT_EQ(base->GetRefCount(), 1);
    KxOglNode::Release(base);
}

TEST(KxOglOGSDevice, SettersFlushOnlyOnAChange) {
    RecordingDevice device;
    // These three store the values already in force, so the count stays at 0.
    device.SetPointSize(1.0f);
    device.SetRasterByte(&KxOglOGSDevice::rasterByte3, 1);
    device.SetFlushedState(0);
    EXPECT_EQ(device.Count("Flush"), 0);
    device.SetPointSize(3.0f);
    device.SetRasterByte(&KxOglOGSDevice::rasterByte3, 0);
    device.SetFlushedState(1);
    // Three changes to three separate fields make one flush each.
    EXPECT_EQ(device.Count("Flush"), 3);
    EXPECT_EQ(device.pointSizeInForce, 3.0f);
    EXPECT_EQ(device.rasterByte3, 0);
    EXPECT_EQ(device.flushedState, 1);
    device.SetFaces(3);
    device.SetStripsAllowed(0);
    device.SetTwoSided(1);
    device.SetCullMode(2);
    // The four plain setters changed their fields, yet the count is still 3.
    EXPECT_EQ(device.Count("Flush"), 3);
    EXPECT_EQ(device.cullMode, 2);

    // Two fields are off their defaults here, rasterByte3 as well, and one flush covers both: the
    // count goes from 3 to 4. The second reset finds nothing to change.
    device.ResetRasterState();  // the point size is off its default
    EXPECT_EQ(device.Count("Flush"), 4);
    EXPECT_EQ(device.pointSizeInForce, 1.0f);
    EXPECT_EQ(device.rasterByte3, 1);
    device.ResetRasterState();
    EXPECT_EQ(device.Count("Flush"), 4);
}

TEST(KxOglOGSDevice, DerivesTheUniformScaleFromTheTraits) {
    struct Case {
        uint32_t traits;
        float scale;
    };
    const Case cases[] = {
        {eKxLTraitsGeneralLinear, 0.0f},
        {eKxLTraitsGeneral, 0.0f},
        {eKxLTraitsRotation, 1.0f},
        {eKxLTraitsTranslation, 1.0f},
        {eKxLTraitsRotation | eKxLTraitsUniformScale, 0.0f},
        {eKxLTraitsUniformScale, 2.5f},
        {eKxLTraitsUniformScale | eKxLTraitsTranslation, 2.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.traits);
        KxLTransform3f t;
        t.traits = c.traits;
        for (double& m : t.matrix.m) m = 0.0;
        if (c.traits != eKxLTraitsGeneral) {
            // The diagonal holds 2.5 even where 0 or 1 is expected, so those results must come
            // from the traits and not from the matrix values.
            t.affine.linear.m[0] = t.affine.linear.m[4] = t.affine.linear.m[8] = 2.5;
        }
        RecordingDevice device;
        device.SetTransform(&t);
        EXPECT_EQ(device.uniformScale, c.scale);
        EXPECT_EQ(device.modelTransform.traits, c.traits);
    }
}

TEST(KxOglOGSDevice, PushAndPopRestoreTheTransformAndItsScale) {
    RecordingDevice device;
    device.PopTransform();  // empty: nothing
    EXPECT_EQ(device.transformDepth, 0);
    EXPECT_EQ(device.modelTransform.traits, 0u);
    EXPECT_EQ(device.uniformScale, 1.0f);

    KxLTransform3f scaled;
    scaled.traits = eKxLTraitsUniformScale;
    for (double& m : scaled.affine.linear.m) m = 0.0;
    scaled.affine.linear.m[0] = scaled.affine.linear.m[4] = scaled.affine.linear.m[8] = 2.5;
    device.SetTransform(&scaled);
    device.PushTransform();
    EXPECT_EQ(device.transformDepth, 1);
    // Written straight to the fields so that the second saved entry differs from the first in both
    // traits and scale, which shows that pops return entries in reverse order.
    device.modelTransform.traits = eKxLTraitsGeneralLinear;
    device.uniformScale = 0.0f;
    device.PushTransform();
    device.modelTransform.traits = 0;
    device.PopTransform();
    EXPECT_EQ(device.modelTransform.traits, uint32_t(eKxLTraitsGeneralLinear));
    EXPECT_EQ(device.uniformScale, 0.0f);
    device.PopTransform();
    EXPECT_EQ(device.transformDepth, 0);
    EXPECT_EQ(device.modelTransform.traits, uint32_t(eKxLTraitsUniformScale));
    EXPECT_EQ(device.modelTransform.affine.linear.m[4], 2.5);
    EXPECT_EQ(device.uniformScale, 2.5f);
    // One pop more than there were pushes: the stack is empty again and the restored scale must
    // stay.
    device.PopTransform();
    EXPECT_EQ(device.uniformScale, 2.5f);
    EXPECT_EQ(device.transformStack.size(), 2u);  // entries are kept for the next push
}

TEST(KxOglOGSDevice, SortKeysAndCullModes) {
    graphics_test::EngineScope engine;
    RecordingDevice device;
    KxOglAppearance appearance;
    // Flag value 5 from bit 13 on, plus an asset, must give 0x501 once keys are on. While they are
    // off the key is 0 with or without an appearance.
    appearance.flags = (5u << 13) | KxOglAppearance::kHasAsset;
    EXPECT_EQ(device.GetAppearanceSortKey(nullptr), 0u);
    EXPECT_EQ(device.GetAppearanceSortKey(&appearance), 0u);
    device.sortKeys = 1;
    EXPECT_EQ(device.GetAppearanceSortKey(nullptr), 1u);
    EXPECT_EQ(device.GetAppearanceSortKey(&appearance), (5u << 8) | 1u);
    appearance.flags = 3u << 13;
    EXPECT_EQ(device.GetAppearanceSortKey(&appearance), 3u << 8);

    struct Case {
        int32_t mode;
        bool closed;
        int32_t faces;
        uint8_t twoSided;
    };
    // All six pairs of mode and closedness. Only mode 1 depends on whether the geometry is closed.
    const Case cases[] = {
        {0, false, 1, 1}, {0, true, 1, 1},  {1, false, 1, 1},
        {1, true, 3, 0},  {2, false, 3, 0}, {2, true, 3, 0},
    };
    for (const Case& c : cases) {
        // Gives each pair its own number from 0 to 5 in a failure message.
        SCOPED_TRACE(c.mode * 2 + c.closed);
        device.cullMode = c.mode;
        device.ApplyCullMode(c.closed);
        EXPECT_EQ(device.faces, c.faces);
        EXPECT_EQ(device.twoSided, c.twoSided);
    }
    // Neither sort keys nor cull modes may reach the device; they only compute or store.
    EXPECT_TRUE(device.calls.empty());
}

}  // namespace

}  // namespace render_device_state_test

/*
 * Supplies test doubles for the two ends of volume drawing: a geometry to put inside a wrapper and
 * a renderer to put behind the primitive routines. Both take note of the device during the call
 * itself, because the state that matters may be changed or restored as soon as the draw returns.
 * Tests read the public counters and records afterwards and clear them where one object serves
 * several cases.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "graphics/geometry/geometry.h"
#include "graphics/geometry/render_device.h"
#include "graphics/opengl/prim.h"
#include "math/transform.h"

namespace scene_test {

// A geometry of fixed answers that counts the calls a wrapper forwards to it.
class ForwardedGeometry : public KxOglGeometry {
public:
    // The cast yields null for a null pointer and for any other class, so both compare unequal;
    // between two of these the id alone decides.
    bool IsEqualTo(const KxOglNode* other) const override {
        const auto* same = dynamic_cast<const ForwardedGeometry*>(other);
        return same && same->id == id;
    }
    size_t GetSize() const override { return sizeof(ForwardedGeometry); }
    uint32_t GetAttributeFlags() override { return 5; }
    void EmitPrimitives(KxOglSimplePrimitives*) override { ++emitted; }
    void GetBoundingBox(float box[6]) override {
        const float fixed[6] = {-1, -2, -3, 4, 5, 6};
        for (int32_t i = 0; i < 6; ++i) box[i] = fixed[i];
    }
    uint32_t GetPrimitiveCount() override { return 7; }
    // Differs from the 255 a wrapper reports, which tells the wrapper's own answer from a
    // forwarded one.
    uint32_t GetPrimitiveBits() override { return 1; }
    void Render(KxOglContext* context) override {
        ++rendered;
        if (onRender) onRender(context);
    }
    void RenderArray(KxOglContext* context, KxOglVertexData*) override {
        ++renderedArrays;
        if (onRender) onRender(context);
    }
    void RenderOnDevice(KxOglOGSDevice* device) override {
        ++renderedOnDevice;
        // Copied at the moment of drawing, so a wrapper that sets the bytes after forwarding is
        // caught.
        deviceStates = {device->nodeState1, device->nodeState2};
    }

    int32_t id = 0;
    int32_t emitted = 0;
    int32_t rendered = 0;
    int32_t renderedArrays = 0;
    int32_t renderedOnDevice = 0;
    std::vector<uint8_t> deviceStates;
    // Runs in both Render and RenderArray; null means no hook. Being a plain pointer, it takes
    // lambdas without captures only.
    void (*onRender)(KxOglContext* context) = nullptr;
};

// The second back end of the primitive routines: records the spheres and cylinders forwarded to
// it, with the current device and its model transform at the time.
class RecordingPrimitiveRenderer : public KxOglPrimitiveRenderer {
public:
    struct Call {
        bool sphere;
        // For a cylinder a and b are its two ends; a sphere is recorded with its centre in both.
        KxLVec3f a, b;  // the centre of a sphere in a
        double radius;
        int32_t mode;  // the octant mask or the cap type
        KxOglOGSDevice* device;
        KxLTransform3f transform;
    };

    void DrawDisc(const KxLVec3f&, double, int32_t) override {}
    void DrawCylinder(const KxLVec3f& a, const KxLVec3f& b, double radius, int32_t capType) override {
        Record({false, a, b, radius, capType, nullptr, {}});
    }
    void DrawSphereOctants(const KxLVec3f& centre, double radius, int32_t octantMask) override {
        Record({true, centre, centre, radius, octantMask, nullptr, {}});
    }
    void DrawCone(const KxLVec3f&, const KxLVec3f&, double, double, int32_t) override {}
    void ClearToColour(const KxLVec3f&) override {}
    void DrawGradientBackground(const KxLVec3f&, const KxLVec3f&, const KxOglViewportRect&) override {}
    void DrawHorizonBackground(const KxLVec3f&, const KxLVec3f&, const KxLVec3f&, const KxLVec3f&,
                               const KxOglViewportRect&, const KxLVec3f&, const KxNvCamera&) override {}
    void DrawBackground(const KxOglBackground&, const KxOglViewportRect&, const KxNvCamera&) override {}

    std::vector<Call> calls;

private:
    void Record(Call call) {
        // Has to be read during the call, while the drawing routine still has the device current.
        call.device = KxOglPrim::GetCurrentDevice();
        // Copied by value, since a transform pushed for the draw is popped before a test can look.
        // With no current device the transform stays as the caller initialised it.
        if (call.device) KxLTransform3f::Copy(&call.transform, &call.device->modelTransform);
        calls.push_back(call);
    }
};

}  // namespace scene_test

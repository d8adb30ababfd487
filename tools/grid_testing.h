#pragma once
// Grid systems for tests: straight lines across the origin's plane, level names and a box-shaped
// pick frustum.
#include <gtest/gtest.h>

#include <string>

#include "geometry/curve2d.h"
#include "math/pick_frustum.h"
#include "runtime/string.h"
#include "runtime/weak_ref.h"
#include "tools/grid_data.h"

namespace grid_testing {

inline std::string Text(const char16_t* text) {
    KxUString8 narrow;
    KxUString8::FromWide(text ? text : u"", &narrow);
    return narrow.GetData() ? std::string(narrow.GetData()) : std::string();
}

// u"L1", u"L2", ... for index 0, 1, ...
inline std::u16string LevelName(int32_t i) {
    std::u16string name = u"L";
    for (char c : std::to_string(i + 1)) name.push_back(char16_t(c));
    return name;
}

// The line x = at from y -1000 to 1000, on every elevation.
inline KxOpGridLine* Vertical(const char16_t* name, double at) {
    auto* line = new KxOpGridLine;
    line->name.Assign(name);
    line->AppendSegment(KxOpGridSegment::MakeLine({at, -1000}, {at, 1000}));
    return line;
}

// The line y = at from x -1000 to 1000, on every elevation.
inline KxOpGridLine* Horizontal(const char16_t* name, double at) {
    auto* line = new KxOpGridLine;
    line->name.Assign(name);
    line->AppendSegment(KxOpGridSegment::MakeLine({-1000, at}, {1000, at}));
    return line;
}

// A system of the frame at origin with the axis x (and y, z the world's), the lines 1 (x = 0) and
// A (y = 0) and the level L1 at 0.
inline KxOpGridSystem* Crossing(const KxLVec3f& origin = {0, 0, 0}, const KxLVec3f& x = {1, 0, 0}) {
    auto* system = new KxOpGridSystem;
    system->SetFrame(origin, x, {0, 1, 0}, {0, 0, 1});
    system->AppendLine(Vertical(u"1", 0));
    system->AppendLine(Horizontal(u"A", 0));
    system->AppendLevel(u"L1", 0);
    return system;
}

// The six planes of the box, inside facing.
inline KxLPickFrustum BoxFrustum(const KxLVec3f& min, const KxLVec3f& max) {
    const KxLPlane3f planes[6] = {
        {{0, 0, 1}, min.z},   {{0, 0, -1}, -max.z}, {{1, 0, 0}, min.x},
        {{-1, 0, 0}, -max.x}, {{0, 1, 0}, min.y},   {{0, -1, 0}, -max.y},
    };
    KxLPickFrustum frustum{};
    KxLPickFrustumSetPlanes(&frustum, planes, 6);
    return frustum;
}

// The modules the grid data reaches, up for each test.
class GridTest : public ::testing::Test {
protected:
    GridTest() {
        KxUString::Init();
        KxUWeakReferenceTarget::Init();
        KxOgCurve2d::Init();
    }
    ~GridTest() override {
        KxOgCurve2d::Term();
        KxUWeakReferenceTarget::Term();
        KxUString::Term();
    }
};

}  // namespace grid_testing

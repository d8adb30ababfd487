#pragma once
// Grid helpers of the test programs: texts, level names, a box-shaped pick frustum and the
// modules the grid data needs.
#include <gtest/gtest.h>

#include <string>

#include "geometry/curve2d.h"
#include "math/pick_frustum.h"
#include "runtime/string.h"
#include "runtime/weak_ref.h"
#include "tools/grid_data.h"
#include "tools/grid_sample_testing.h"

namespace grid_testing {

using grid_sample_testing::Crossing;
using grid_sample_testing::Horizontal;
using grid_sample_testing::Vertical;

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

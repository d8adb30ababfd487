/*
 * Runs the point dictionary against the points array of a fresh mesh and checks both the returned
 * numbers and the stored points. Within a test the calls depend on their order: a new position
 * takes the next free number, so dropping or moving an Insert shifts the later expectations.
 * Repeated positions are mixed in to show that old numbers survive snapping, key box regrowth and
 * table growth.
 */
#include "geometry/point_dict.h"

#include <gtest/gtest.h>

#include <limits>

#include "geometry/entity_mesh.h"
#include "runtime/memory.h"

namespace point_dict_test {

const KxLBox3f kEmpty{{1, 1, 1}, {0, 0, 0}};

struct DictCase {
    KxLVec3f in;
    int32_t number;
    KxLVec3f stored;
};

TEST(KxOgPointDictTest, SnapsToTheGridBeforeLookingUp) {
    KxOgEntityMesh mesh(1);
    KxOgPointDict dict(kEmpty, &mesh.points, 0.001);
    // (c + 0.0005) / 0.001 is floored: 0.0005 gives 1, 0.00149 gives 1.99 and so 1, and -3.0004
    // gives -2999.9 and so -3000, stored as -3.0.
    const DictCase cases[] = {
        {{0.0004, 0, 0}, 0, {0, 0, 0}},      {{-0.0004, 0, 0}, 0, {0, 0, 0}},
        {{0, 0, 0}, 0, {0, 0, 0}},           {{0.0005, 0, 0}, 1, {0.001, 0, 0}},
        {{0.00149, 0, 0}, 1, {0.001, 0, 0}}, {{2.0, -3.0004, 0}, 2, {2.0, -3.0, 0}},
    };
    for (const DictCase& c : cases) {
        EXPECT_EQ(dict.Insert(c.in), c.number) << c.in.x;
        const KxLVec3f& p = mesh.points.As<KxLVec3f>()[c.number];
        EXPECT_DOUBLE_EQ(p.x, c.stored.x);
        EXPECT_DOUBLE_EQ(p.y, c.stored.y);
    }
    EXPECT_EQ(dict.GetCount(), 3);
    EXPECT_EQ(mesh.points.count, 1024);  // the first storage of an empty array
}

TEST(KxOgPointDictTest, NegativeZeroFindsZeroAndTheKeyBoxRegrowsAroundPoints) {
    KxOgEntityMesh mesh(1);
    KxOgPointDict dict(kEmpty, &mesh.points, 0);
    EXPECT_EQ(dict.GetKeyBox().max.x, 1);
    EXPECT_EQ(dict.Insert({1000, -5, 3}), 0);
    EXPECT_EQ(dict.GetKeyBox().min.x, 1000);
    EXPECT_EQ(dict.GetKeyBox().max.x, 1000);
    EXPECT_EQ(dict.GetKeyBox().min.y, -5);
    // The x size is now 1, so the box runs 16 beyond each end; y and z have size 0 and stay flat.
    EXPECT_EQ(dict.Insert({1001, -5, 3}), 1);
    EXPECT_EQ(dict.GetKeyBox().min.x, 984);
    EXPECT_EQ(dict.GetKeyBox().max.x, 1017);
    EXPECT_EQ(dict.GetKeyBox().min.z, 3);
    EXPECT_EQ(dict.GetKeyBox().max.z, 3);
    EXPECT_EQ(dict.Insert({1000, -5, 3}), 0);
    EXPECT_EQ(dict.Insert({0, 0, 0}), 2);
    EXPECT_EQ(dict.Insert({-0.0, 0, -0.0}), 2);
    EXPECT_EQ(dict.Insert({1001, -5, 3}), 1);
    EXPECT_EQ(dict.GetCount(), 3);
}

TEST(KxOgPointDictTest, NumbersStaySteadyThroughGrowth) {
    KxOgEntityMesh mesh(1);
    KxOgPointDict dict(KxLBox3f{{0, 0, 0}, {1, 1, 1}}, &mesh.points, 0);
    const int32_t n = 5000;
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(dict.Insert({double(i % 100), double(i / 100), i * 0.5}), i);
    // Storage doubles from 1024 through 2048 and 4096; 5000 points need the next step.
    EXPECT_EQ(mesh.points.count, 8192);
    // The second pass has to find the points in a table that has grown from 1024 to 16384 slots.
    for (int32_t i = n - 1; i >= 0; --i)
        ASSERT_EQ(dict.Insert({double(i % 100), double(i / 100), i * 0.5}), i);
    EXPECT_EQ(dict.GetCount(), n);
}

TEST(KxOgPointDictTest, ExtremeCoordinatesWeldAndNonFiniteOnesAreRefused) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Without a grid nothing is divided; with 0.001 the quotient of 1e308 overflows to infinity
    // and the coordinate is kept as it is.
    for (double grid : {0.0, 0.001}) {
        KxOgEntityMesh mesh(1);
        KxOgPointDict dict(kEmpty, &mesh.points, grid);
        EXPECT_EQ(dict.Insert({1e308, -1e308, 0}), 0);
        EXPECT_EQ(dict.Insert({-1e308, 1e308, 5}), 1);
        EXPECT_EQ(dict.Insert({1e308, -1e308, 0}), 0);
        EXPECT_EQ(mesh.points.As<KxLVec3f>()[0].x, 1e308);
        EXPECT_EQ(dict.Insert({-1e308, 1e308, 5}), 1);
        EXPECT_EQ(dict.Insert({nan, 0, 0}), -1);
        EXPECT_EQ(dict.Insert({0, inf, 0}), -1);
        EXPECT_EQ(dict.Insert({0, 0, 0}), 2);
        EXPECT_EQ(dict.GetCount(), 3);
    }
}

TEST(KxOgPointDictTest, AppendDoublesAndTheTableIsFreedWithTheDictionary) {
    KxOgEntityMesh mesh(1);
    const uint64_t before = KxUMemory::GetMallocBytes();
    {
        KxOgPointDict dict(kEmpty, &mesh.points, 0);
        for (int32_t i = 0; i < 1025; ++i) EXPECT_EQ(dict.Append({double(i), 0, 0}), i);
        EXPECT_EQ(mesh.points.count, 2048);
    }
    EXPECT_EQ(mesh.points.As<KxLVec3f>()[1024].x, 1024);
    // The points outlive the dictionary, so they are released before the byte counts are compared.
    mesh.points.Release();
    EXPECT_EQ(KxUMemory::GetMallocBytes(), before);

    KxOgEntityMesh readOnly(1);
    const KxLVec3f one[1] = {{0, 0, 0}};
    // One element of capacity, so Append sees no need to allocate and reaches the MakeWritable
    // refusal.
    readOnly.points.Allocate(1, one, false, false);
    readOnly.points.flags |= KxOgArrayRef::eARRAY_READ_ONLY;
    KxOgPointDict dict(kEmpty, &readOnly.points, 0);
    EXPECT_EQ(dict.Insert({3, 3, 3}), -1);
    EXPECT_EQ(dict.GetCount(), 0);
}

}  // namespace point_dict_test

/*
 * Checks the checksum functions against zlib's Adler-32 over the raw bytes of the same doubles.
 * Passing the address of the first component with a count relies on the components lying next to
 * each other.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <limits>

#include "math/matrix.h"
#include "math/rotation.h"
#include "math/vector.h"

namespace checksum_test {

namespace {

// zlib's Adler-32 over the doubles as they lie in memory (little-endian on this target).
uint32_t ZlibAdler(const double* values, size_t count) {
    // The inner call with a null buffer returns Adler-32's starting value, 1.
    return static_cast<uint32_t>(
        adler32_z(adler32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(values), count * sizeof(double)));
}

TEST(KxLChecksums, EqualZlibsAdlerOverTheDoubles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const KxLVec2f v2 = {-1.25, 1e300};
    const KxLVec3f v3 = {1, 2, 3};
    // Bits count here, not numeric value: -0.0 compares equal to 0 but has its sign bit set.
    const KxLVec3f odd = {nan, -0.0, std::numeric_limits<double>::infinity()};
    const KxLMatrix3f m = {{0.5, -1, 2, 3, 4, 5, 6, 7, 1e-300}};
    const KxLRotation q = {0.1, 0.2, 0.3, 0.9};
    EXPECT_EQ(KxLVec2fChecksum(&v2), ZlibAdler(&v2.x, 2));
    EXPECT_EQ(KxLVec3fChecksum(&v3), ZlibAdler(&v3.x, 3));
    EXPECT_EQ(KxLVec3fChecksum(&odd), ZlibAdler(&odd.x, 3));
    EXPECT_EQ(KxLMatrix3fChecksum(&m), ZlibAdler(m.m, 9));
    EXPECT_EQ(KxLRotationChecksum(&q), ZlibAdler(&q.x, 4));
    const KxLVec3f other = {1, 2, 3.0000000000000004};
    EXPECT_NE(KxLVec3fChecksum(&other), KxLVec3fChecksum(&v3)) << "one bit of one double changes it";
}

}  // namespace

}  // namespace checksum_test

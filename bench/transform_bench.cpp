// Products and point transforms of KxLTransform3f against the plain 4x4 forms they replace.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "math/rotation.h"
#include "math/transform.h"

namespace {

// Items are counted as kPairs or kPoints per iteration, so the reported rates are per product and
// per point and the two forms compare directly.
constexpr int kPairs = 4096;
constexpr int kPoints = 1000000;

// Rotation and translation are drawn before the traits are looked at, so one seed gives traits 16
// and 17 the same translation.
KxLTransform3f Make(uint32_t traits, std::mt19937& random) {
    std::uniform_real_distribution<double> value(-3, 3);
    std::normal_distribution<double> normal;
    KxLTransform3f t;
    t.traits = traits;
    KxLRotation q = {normal(random), normal(random), normal(random), normal(random)};
    KxLRotationNormalise(&q);
    const KxLVec3f translation = {value(random), value(random), value(random)};
    // 39 is 32 + 4 + 2 + 1, so it would also pass the `& 7` test below; returning here keeps the
    // sixteen random entries from being followed by a write to the linear part.
    if (traits == 39) {
        for (double& e : t.matrix.m) e = value(random);
        return t;
    }
    // Traits 1 get a rotation alone, 16 a translation alone and 17 both. A part not selected stays
    // as the constructor left it.
    if (traits & 7) KxLMatrix3fSetRotation(&t.affine.linear, &q);
    if (traits & 16) t.affine.translation = translation;
    return t;
}

struct Pairs {
    std::vector<KxLTransform3f> a, b;
    std::vector<KxLMatrix4f> a4, b4;
};

// The seed depends on the two traits alone (1 and 16 give 116), so both product benchmarks
// multiply the same pairs for the same arguments.
Pairs MakePairs(uint32_t ta, uint32_t tb) {
    std::mt19937 random(ta * 100 + tb);
    Pairs p;
    for (int i = 0; i < kPairs; ++i) {
        p.a.push_back(Make(ta, random));
        p.b.push_back(Make(tb, random));
        KxLMatrix4f m;
        // The matrix is read through the returned pointer and copied at once, which lets one m
        // serve both calls.
        p.a4.push_back(*KxLTransform3f::GetMatrix4f(&p.a.back(), &m));
        p.b4.push_back(*KxLTransform3f::GetMatrix4f(&p.b.back(), &m));
    }
    return p;
}

// The baseline: the row-vector product of the pairs widened to 4x4, a plain triple loop.
void BM_Matrix4Product(benchmark::State& state) {
    const Pairs p = MakePairs(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
    std::vector<KxLMatrix4f> out(kPairs);
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            const double* a = p.a4[i].m;
            const double* b = p.b4[i].m;
            double* o = out[i].m;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) {
                    double sum = 0.0;
                    // For r = 1, c = 2 this adds a[4]*b[2] + a[5]*b[6] + a[6]*b[10] + a[7]*b[14]
                    // into o[6].
                    for (int k = 0; k < 4; ++k) sum += a[4 * r + k] * b[4 * k + c];
                    o[4 * r + c] = sum;
                }
        }
        // Exposing the buffer and then clobbering memory makes the stores count as observed;
        // without the two calls the compiler could drop the products.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void BM_TransformProduct(benchmark::State& state) {
    const Pairs p = MakePairs(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
    std::vector<KxLTransform3f> out(kPairs);
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) KxLTransform3f::Product(&out[i], &p.a[i], &p.b[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

// The fixed seed gives both point benchmarks the same cloud.
std::vector<KxLVec3f> Points() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-100, 100);
    std::vector<KxLVec3f> points(kPoints);
    for (KxLVec3f& p : points) p = {value(random), value(random), value(random)};
    return points;
}

// The baseline: the 4x4 point transform with its homogeneous divide.
void BM_Matrix4TransformPoint(benchmark::State& state) {
    std::mt19937 random(3);
    KxLTransform3f t = Make(static_cast<uint32_t>(state.range(0)), random);
    KxLMatrix4f m;
    KxLTransform3f::GetMatrix4f(&t, &m);
    const std::vector<KxLVec3f> points = Points();
    std::vector<KxLVec3f> out(kPoints);
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) KxLMatrix4fTransformPoint(&out[i], &points[i], &m);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_TransformPoint(benchmark::State& state) {
    std::mt19937 random(3);
    // Seed 3 is also the baseline's, so both move the points by the same transform.
    const KxLTransform3f t = Make(static_cast<uint32_t>(state.range(0)), random);
    const std::vector<KxLVec3f> points = Points();
    std::vector<KxLVec3f> out(kPoints);
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) KxLTransform3f::TransformPoint(&out[i], &points[i], &t);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void ProductPairs(benchmark::internal::Benchmark* b) {
    // Translation by translation, rotation by translation, both parts by both parts, and full
    // random matrices.
    b->Args({16, 16})->Args({1, 16})->Args({17, 17})->Args({39, 39});
}

BENCHMARK(BM_Matrix4Product)->Apply(ProductPairs);
BENCHMARK(BM_TransformProduct)->Apply(ProductPairs);
BENCHMARK(BM_Matrix4TransformPoint)->Arg(16)->Arg(17);
BENCHMARK(BM_TransformPoint)->Arg(16)->Arg(17);

}  // namespace

BENCHMARK_MAIN();

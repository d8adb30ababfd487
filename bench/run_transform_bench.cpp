// KxOaRunTransform::Create against the copy and validation it starts with, and the memory the
// pooled forms take per live transform.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "math/matrix.h"
#include "math/rotation.h"
#include "math/transform.h"
#include "runtime/memory.h"
#include "scene/run_transform.h"

namespace {

constexpr int kCount = 1000000;
constexpr double kTolerance = 1e-5;

// A quarter each: translation, rotation with translation, uniform scale with rotation, general.
std::vector<KxLTransform3f> MakeTransforms(int count) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1000, 1000);
    std::normal_distribution<double> normal;
    std::vector<KxLTransform3f> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        KxLTransform3f& t = out[size_t(i)];
        KxLRotation q = {normal(random), normal(random), normal(random), normal(random)};
        KxLRotationNormalise(&q);
        KxLMatrix3f r;
        KxLMatrix3fSetRotation(&r, &q);
        const KxLVec3f translation = {value(random), value(random), value(random)};
        switch (i % 4) {
            case 0:
                break;
            case 1:
                KxLTransform3f::MultiplyLinear(&t, &r, eKxLTraitsRotation);
                break;
            case 2: {
                KxLMatrix3f s, m;
                KxLMatrix3fSetUniformScale(&s, 2.5);
                KxLMatrix3fMultiply(&m, &s, &r);
                KxLTransform3f::MultiplyLinear(&t, &m, eKxLTraitsRotation | eKxLTraitsUniformScale);
                break;
            }
            default: {
                const KxLVec3f uneven = {1, 2, 3};
                KxLMatrix3f s, m;
                KxLMatrix3fSetScale(&s, &uneven);
                KxLMatrix3fMultiply(&m, &s, &r);
                KxLTransform3f::MultiplyLinear(&t, &m, eKxLTraitsGeneralLinear);
                break;
            }
        }
        KxLTransform3f::Translate(&t, &translation);
    }
    return out;
}

class RunTypes {
public:
    RunTypes() {
        KxOaRunTranslation::RegisterType();
        KxOaRunTransRot::RegisterType();
        KxOaRunTransRotScale::RegisterType();
        KxOaRunMatrix::RegisterType();
    }
    ~RunTypes() {
        KxOaRunMatrix::UnregisterType();
        KxOaRunTransRotScale::UnregisterType();
        KxOaRunTransRot::UnregisterType();
        KxOaRunTranslation::UnregisterType();
    }
};

struct Memory {
    double perTransform = 0;  // engine allocator growth per live transform
    double formBytes = 0;     // mean size of the forms
    double regrowth = 0;      // growth of a new batch once a batch has been released
};

// The pools outlive a benchmark, so the growth is taken while a first batch stays alive: every
// element of the second batch is new.
Memory MeasureMemory(const std::vector<KxLTransform3f>& transforms) {
    const size_t n = transforms.size();
    std::vector<KxOaRunTransform*> first(n), second(n);
    const auto create = [&](std::vector<KxOaRunTransform*>& out) {
        for (size_t i = 0; i < n; ++i) {
            out[i] = KxOaRunTransform::Create(&transforms[i]);
            if (out[i]) out[i]->AddRef();
        }
    };
    const auto release = [](std::vector<KxOaRunTransform*>& forms) {
        for (KxOaRunTransform*& form : forms) KxOaBase::Release(form);
    };
    Memory memory;
    create(first);
    const uint64_t before = KxUMemory::GetAllocatedBytes();
    create(second);
    memory.perTransform = double(KxUMemory::GetAllocatedBytes() - before) / double(n);
    uint64_t sizes = 0;
    for (KxOaRunTransform* form : second) sizes += form ? form->GetSize() : 0;
    memory.formBytes = double(sizes) / double(n);
    release(second);
    const uint64_t again = KxUMemory::GetAllocatedBytes();
    create(second);
    memory.regrowth = double(KxUMemory::GetAllocatedBytes() - again);
    release(second);
    release(first);
    return memory;
}

void SetMemoryCounters(benchmark::State& state, const Memory& memory) {
    state.counters["bytes_per_transform"] = memory.perTransform;
    state.counters["form_bytes"] = memory.formBytes;
    state.counters["memory_ratio"] = memory.formBytes > 0 ? memory.perTransform / memory.formBytes : 0;
    state.counters["regrowth_bytes"] = memory.regrowth;
}

// The baseline: step 1 of Create alone, a copy validated with the same tolerance.
void BM_CopyAndValidate(benchmark::State& state) {
    const std::vector<KxLTransform3f> transforms = MakeTransforms(kCount);
    uint32_t traits = 0;
    for (auto _ : state) {
        for (const KxLTransform3f& t : transforms) {
            KxLTransform3f copy;
            KxLTransform3f::Copy(&copy, &t);
            KxLTransform3f::Validate(&copy, kTolerance);
            traits += copy.traits;
        }
        benchmark::DoNotOptimize(traits);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_CopyAndValidate)->Unit(benchmark::kMillisecond)->Iterations(5);

// Create every transform (released untimed, so that later rounds take warm pool elements, as a
// model being rebuilt does).
void BM_Create(benchmark::State& state) {
    RunTypes types;
    const std::vector<KxLTransform3f> transforms = MakeTransforms(kCount);
    std::vector<KxOaRunTransform*> forms(size_t(kCount), nullptr);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            forms[size_t(i)] = KxOaRunTransform::Create(&transforms[size_t(i)]);
            if (forms[size_t(i)]) forms[size_t(i)]->AddRef();
        }
        state.PauseTiming();
        for (KxOaRunTransform*& form : forms) KxOaBase::Release(form);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
    SetMemoryCounters(state, MeasureMemory(transforms));
}
BENCHMARK(BM_Create)->Unit(benchmark::kMillisecond)->Iterations(5);

// Translation forms alone: 40 bytes each (16 of base, 24 of translation). After BM_Create, whose
// freed translations are fewer than a batch, so that the second batch of the measurement is new.
void BM_CreateTranslations(benchmark::State& state) {
    RunTypes types;
    std::vector<KxLTransform3f> transforms(static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        const KxLVec3f v = {double(i), 1, 2};
        KxLTransform3f::Translate(&transforms[size_t(i)], &v);
    }
    std::vector<KxOaRunTransform*> forms(size_t(kCount), nullptr);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            forms[size_t(i)] = KxOaRunTransform::Create(&transforms[size_t(i)]);
            forms[size_t(i)]->AddRef();
        }
        state.PauseTiming();
        for (KxOaRunTransform*& form : forms) KxOaBase::Release(form);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
    SetMemoryCounters(state, MeasureMemory(transforms));
}
BENCHMARK(BM_CreateTranslations)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

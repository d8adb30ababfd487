#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>

#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/kernel.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_module.h"
#include "math/transform.h"
#include "runtime/resource.h"
#include "testing/temp_dir.h"

// Transforms and a document kernel for the tests of the elements that move objects and models.
namespace shadow_transform_testing {

inline KxLTransform3f Translation(double x, double y, double z) {
    KxLTransform3f t;
    const KxLVec3f v{x, y, z};
    KxLTransform3f::Translate(&t, &v);
    return t;
}

// The linear part times factor, then a move along x.
inline KxLTransform3f ScaledMove(double factor, double x) {
    KxLTransform3f t;
    KxLTransform3f::ApplyScale(&t, factor);
    const KxLVec3f v{x, 0, 0};
    KxLTransform3f::Translate(&t, &v);
    return t;
}

// Applied in the order given.
inline KxLTransform3f Product(std::initializer_list<KxLTransform3f> parts) {
    KxLTransform3f out;
    for (const KxLTransform3f& part : parts) KxLTransform3f::Multiply(&out, &part);
    return out;
}

inline ::testing::AssertionResult Near(KxLTransform3f a, KxLTransform3f b) {
    KxLTransform3f::MakeGeneral(&a);
    KxLTransform3f::MakeGeneral(&b);
    const double* pa = &a.affine.linear.m[0];
    const double* pb = &b.affine.linear.m[0];
    for (int32_t i = 0; i < 12; ++i)
        if (std::abs(pa[i] - pb[i]) > 1e-9)
            return ::testing::AssertionFailure() << "entry " << i << ": " << pa[i] << " against " << pb[i];
    return ::testing::AssertionSuccess();
}

// An extended kernel over the native document plug-ins, with a temporary folder for documents.
class KernelTest : public ::testing::Test {
protected:
    KernelTest() : plugins(dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        KxOpKernelEx::Init();
        kernel = std::make_unique<KxOpKernelEx>(nullptr, false);
    }
    ~KernelTest() override {
        kernel.reset();
        KxOpKernelEx::Term();
        KxOpKernel::Term();
        KxUResource::Term();
    }
    bool HasUndo() {
        KxUString name;
        return kernel->GetUndoName(&name);
    }
    uint32_t Open(const std::string& path) {
        return kernel->Open(zor_plugin_testing::Wide(path).c_str(), nullptr);
    }

    KxTestTempDir dir;
    zor_testing::Components components;
    zor_plugin_testing::Plugins plugins;
    std::unique_ptr<KxOpKernelEx> kernel;
};

}  // namespace shadow_transform_testing

#pragma once
#include "kernel/global_props.h"
#include "kernel/global_props_testing.h"
#include "kernel/kernel_ex.h"
#include "kernel/view_settings.h"

// The extended document's components with the current view element, over the registry that the
// avatar option lives in.
class KxOpKernelExComponentsTest : public global_props_testing::GlobalPropsTest {
protected:
    void SetUp() override {
        GlobalPropsTest::SetUp();
        KxOpKernelEx::Init();
        KxOpCurrentViewElement::Init();
        KxOpGlobalProps::Initialise();
    }
    void TearDown() override {
        KxOpGlobalProps::Terminate();
        KxOpCurrentViewElement::Term();
        KxOpKernelEx::Term();
        GlobalPropsTest::TearDown();
    }
};

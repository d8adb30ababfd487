#pragma once
#include <memory>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/kernel_tool.h"
#include "kernel/view_settings.h"
#include "scene/partition.h"

// A tool document whose host records the cursors it is asked to show.
class KxOpTestToolKernel : public KxOpKernelTool {
public:
    using KxOpKernelTool::KxOpKernelTool;
    void SetCursor(int32_t cursor) override { cursors.push_back(cursor); }
    std::vector<int32_t> cursors;
};

// The tool components with the current view element, and a tool document over an empty scene
// whose current view element exists.
class KxOpToolKernelScope {
public:
    KxOpToolKernelScope() {
        KxOpKernelTool::Init();
        KxOpCurrentViewElement::Init();
        kernel = std::make_unique<KxOpTestToolKernel>(nullptr);
        auto* scene = new KxOaPartition(2);
        kernel->SetCurrentPartition(scene);
        KxOpElementClass* viewClass = KxOpCurrentViewElement::GetClass();
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(viewClass, kernel.get(), 0, nullptr);
        kernel->GetElementForEdit(viewClass->index, lock.GetRegistration());
    }
    ~KxOpToolKernelScope() {
        kernel.reset();
        KxOpCurrentViewElement::Term();
        KxOpKernelTool::Term();
    }
    KxOpToolKernelScope(const KxOpToolKernelScope&) = delete;
    KxOpToolKernelScope& operator=(const KxOpToolKernelScope&) = delete;

    std::unique_ptr<KxOpTestToolKernel> kernel;
};

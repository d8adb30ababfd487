#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/native/zor_testing.h"
#include "kernel/kernel_timer_interface.h"
#include "kernel/scene_record.h"
#include "runtime/error.h"
#include "scene/partition.h"
#include "testing/runtime_scope.h"
#include "win32/tick_count.h"
#include "win32/win32_kernel.h"

namespace win32_kernel_testing {

// The warnings the Win32 kernel raises while a scope of this kind lives, in order.
class WarningLog {
public:
    WarningLog() : m_scope(&Catch, eWARNING, KxOmWin32Kernel::GetComponent(), -1) { Messages().clear(); }
    static std::vector<std::u16string>& Messages() {
        static std::vector<std::u16string> messages;
        return messages;
    }

private:
    static int32_t Catch(int32_t, KxUComponent*, int32_t id, void*, const char16_t* message) {
        Messages().emplace_back(id == -1 ? (message ? message : u"") : u"<id is not -1>");
        return 1;
    }
    KxUErrorHandlerScope m_scope;
};

// Every firing of every callback of a test as (callback name, timer id).
using FiringLog = std::vector<std::pair<std::string, int32_t>>;

// A one-shot callback that records its firings and may run a step when it fires.
class RecordingTimer : public KxOpKernelTimerInterface {
public:
    RecordingTimer(std::string name, FiringLog* log) : m_name(std::move(name)), m_log(log) {}
    void OnTimer(KxOpKernel* kernel, int32_t id) override {
        m_log->emplace_back(m_name, id);
        if (onFire) onFire(kernel, id);
    }
    std::function<void(KxOpKernel*, int32_t)> onFire;

private:
    std::string m_name;
    FiringLog* m_log;
};

// The tick count as a test sets it, for the lifetime of the scope.
class TickSource {
public:
    explicit TickSource(uint32_t start) {
        Now() = start;
        KxOwSetTickSource(&Read);
    }
    ~TickSource() { KxOwSetTickSource(nullptr); }
    TickSource(const TickSource&) = delete;
    TickSource& operator=(const TickSource&) = delete;
    static uint32_t& Now() {
        static uint32_t now = 0;
        return now;
    }

private:
    static uint32_t Read() { return Now(); }
};

// A grid of count red boxes of side 0.6, columns wide, one unit apart in the plane z = 0.
inline KxOaPartition* BoxGridModel(int32_t count, int32_t columns) {
    auto* model = new KxOaPartition(2);
    for (int32_t i = 0; i < count; ++i) {
        const KxLVec3f low = {double(i % columns), double(i / columns), 0};
        model->AddChild(zor_testing::ColouredBox(u"Box", low, {low.x + 0.6, low.y + 0.6, 0.6}, {1, 0, 0}));
    }
    return model;
}

// The model partition becomes the document's one model, under a new scene partition that becomes
// the document's current one; the traversal hierarchy is built.
inline void ShowModel(KxOpKernel* document, KxOaPartition* model) {
    auto* scene = new KxOaPartition(2);
    scene->AddChild(model);
    auto* record = new KxOpModel;
    record->SetPartition(model);
    document->GetSceneSet()->models.PushBack(record);
    document->SetCurrentPartition(scene);
    document->GetRootPartition()->UpdateHierarchy(1, nullptr);
}

// The Win32 kernel's components for one test.
class KernelComponents {
public:
    KernelComponents() { KxOmWin32Kernel::Init(); }
    ~KernelComponents() { KxOmWin32Kernel::Term(); }
    KernelComponents(const KernelComponents&) = delete;
    KernelComponents& operator=(const KernelComponents&) = delete;

private:
    KxTestRuntimeScope m_runtime;
};

}  // namespace win32_kernel_testing

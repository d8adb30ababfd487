#pragma once
// The document the search benchmarks share: geometry nodes, each with the property group
// "Element" of a width and the tag "T<i>", written by the document tests' writer and opened
// through a kernel, once per program.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "runtime/name.h"
#include "runtime/resource.h"
#include "scene/instance_link.h"
#include "testing/temp_dir.h"

// The node count the variable names (for quick trial runs), else 10^6.
inline int32_t TaggedNodeCount(const char* variable) {
    const char* text = std::getenv(variable);
    const long count = text ? std::strtol(text, nullptr, 10) : 0;
    return count > 0 && count <= 10000000 ? int32_t(count) : 1000000;
}

// A name with a reference of the caller's.
inline KxUName* HeldName(const char16_t* user, const char* internal) {
    auto* name = new KxUName(user, internal);
    name->AddRef();
    return name;
}

class TaggedDocument {
public:
    TaggedDocument(int32_t nodes, const char* fileName) : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        kernel = std::make_unique<KxOpKernel>(nullptr);
        KxUName* category = HeldName(u"Element", "Element");
        zor_testing::Model model;
        model.nodes = nodes;
        model.propertyEvery = 1;
        model.propertyCategory = category;
        const std::string path = m_dir.File(fileName);
        const bool written = zor_plugin_testing::WriteDocumentFile(path, model, {});
        KxUName::Release(category);
        if (!written) return;
        if (kernel->Open(zor_plugin_testing::Wide(path).c_str(), nullptr) >= 64u) return;
        root = kernel->GetModelRootLink(0);
        for (KxOaLinkIterator it(root); it.current; it.Next()) last = it.current;
    }
    ~TaggedDocument() {
        kernel.reset();
        KxOpKernel::Term();
        KxUResource::Term();
    }
    TaggedDocument(const TaggedDocument&) = delete;
    TaggedDocument& operator=(const TaggedDocument&) = delete;

    std::unique_ptr<KxOpKernel> kernel;
    KxOaInstanceLink* root = nullptr;  // null when the document did not open
    KxOaInstanceLink* last = nullptr;

private:
    KxTestTempDir m_dir;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
};

// The document's kernel; null, the benchmark skipped with the reason, when it did not open.
inline KxOpKernel* KernelOrSkip(benchmark::State& state, TaggedDocument& document) {
    if (document.root) return document.kernel.get();
    state.SkipWithError("the document did not open");
    return nullptr;
}

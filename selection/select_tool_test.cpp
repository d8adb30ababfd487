#include "selection/select_tool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/kernel.h"
#include "kernel/scene_record.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "testing/runtime_scope.h"

namespace select_tool_test {

namespace {

// The document's one model: its root M, and on the picked leaf's path M/A/B/C/F/D/E/L groups of
// the kinds A 2, B 0, C 1, F 4, D 0 (two children), E 0 (L its only child, E shared with a
// second parent W under M).
class ResolveLink : public ::testing::Test {
protected:
    ResolveLink() {
        KxOpKernel::Init();
        kernel = std::make_unique<KxOpKernel>(nullptr);
        model = new KxOaPartition(2);
        auto group = [](uint32_t kind) {
            auto* g = new KxOaExGroup;
            g->SetCollapseCode(kind);
            return g;
        };
        a = group(2), b = group(0), c = group(1), f = group(4), d = group(0), e = group(0);
        leaf = new KxOaNode;
        auto* w = group(0);
        model->AddChild(a);
        model->AddChild(w);
        a->AddChild(b);
        b->AddChild(c);
        c->AddChild(f);
        f->AddChild(d);
        d->AddChild(e);
        d->AddChild(new KxOaNode);
        e->AddChild(leaf);
        w->AddChild(e);
        auto* record = new KxOpModel;
        record->SetPartition(model);
        kernel->GetSceneSet()->models.PushBack(record);
        kernel->SetCurrentPartition(model);
        kernel->GetRootPartition()->UpdateHierarchy(1, nullptr);
    }
    ~ResolveLink() override {
        kernel.reset();
        KxOpKernel::Term();
    }
    // The picked occurrence: the leaf below A (E's first occurrence).
    KxOaInstanceLink* Picked() {
        for (KxOaInstanceLink* link = leaf->GetFirstLink(); link; link = link->nextInstance)
            if (KxOaLinkFindAncestorOfNode(link, a)) return link;
        return nullptr;
    }

    KxTestRuntimeScope runtime;
    std::unique_ptr<KxOpKernel> kernel;
    KxOaPartition* model = nullptr;
    KxOaGroup *a = nullptr, *b = nullptr, *c = nullptr, *f = nullptr, *d = nullptr, *e = nullptr;
    KxOaNode* leaf = nullptr;
};

}  // namespace

TEST_F(ResolveLink, EachResolutionSelectsItsNodeOnThePickedPath) {
    KxOaInstanceLink* picked = Picked();
    ASSERT_NE(picked, nullptr);
    ASSERT_GT(e->GetRefCount(), 1u);
    struct Case {
        int32_t resolution;
        const char* name;
        const KxOaNode* node;
    };
    const Case cases[] = {
        {0, "the model root", model},
        {1, "the first group of kind 2", a},
        {2, "the first node of no kind 2 or 3", b},
        {3, "the deepest group of kind 1", c},
        {4, "the parent of the first shared node", d},
        {5, "the picked node", leaf},
        {6, "the top of the chain of only children", e},
        {7, "the deepest group of kind 4 above", f},
        {8, "the deepest group of kind 4 above", f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.resolution) + ": " + k.name);
        KxOaInstanceLink* resolved = KxOpSelectTool::ResolveLink(kernel.get(), picked, k.resolution);
        ASSERT_NE(resolved, nullptr);
        EXPECT_EQ(resolved->node, k.node);
        EXPECT_TRUE(KxOaLinkIsAncestorOrSelf(resolved, picked)) << "an occurrence on the same path";
    }
}

// Without the nodes a resolution looks for, the picked node is the answer.
TEST_F(ResolveLink, AResolutionWhoseNodeThePathLacksGivesThePickedNode) {
    KxOaInstanceLink* top = KxOaLinkFindChild(model->GetFirstLink(), a);
    ASSERT_NE(top, nullptr);
    struct Case {
        int32_t resolution;
        const KxOaNode* node;
    };
    // The path M/A: A is the first node of kind 2 and no partition; nothing is of kind 1 or 4 or
    // shared; A has a sibling, so the chain of only children ends at A.
    for (const Case& k : {Case{1, a}, Case{2, a}, Case{3, a}, Case{4, a}, Case{6, a}, Case{7, a}, Case{8, a},
                          Case{0, model}}) {
        SCOPED_TRACE(k.resolution);
        EXPECT_EQ(KxOpSelectTool::ResolveLink(kernel.get(), top, k.resolution)->node, k.node);
    }
    EXPECT_EQ(KxOpSelectTool::ResolveLink(kernel.get(), model->GetFirstLink(), 2), model->GetFirstLink());
}

TEST_F(ResolveLink, ALinkOfNoModelGivesNull) {
    auto* stray = new KxOaNode;
    kernel->GetOverlayPartition()->AddChild(stray);
    kernel->GetRootPartition()->UpdateHierarchy(1, nullptr);
    ASSERT_NE(stray->GetFirstLink(), nullptr);
    for (int32_t resolution = 0; resolution <= 8; ++resolution)
        EXPECT_EQ(KxOpSelectTool::ResolveLink(kernel.get(), stray->GetFirstLink(), resolution), nullptr);
    EXPECT_EQ(KxOpSelectTool::ResolveLink(kernel.get(), nullptr, 3), nullptr);
    EXPECT_EQ(KxOpSelectTool::ResolveLink(nullptr, Picked(), 3), nullptr);
}

}  // namespace select_tool_test

// The document's page-out objects, the geometry walk and the idle page-out.
#include "kernel/kernel_page_out.h"

#include "graphics/geometry/geom_ref.h"
#include "kernel/kernel.h"
#include "kernel/kernel_tool_viewer.h"
#include "kernel/kernel_viewer.h"
#include "scene/core_shape.h"
#include "scene/partition.h"
#include "viewer/culling_hierarchy.h"

namespace {

constexpr int32_t kSheetsPass = 0;
constexpr int32_t kPropsPass = 2;
constexpr int32_t kPropsPassForReason4 = 5;
constexpr int32_t kCoarseGeometryPass = 3;
constexpr int32_t kAllGeometryPass = 6;
constexpr int32_t kIdleReason = 2;
constexpr int32_t kIdleThreshold = 0;

}  // namespace

// Answers 1 when there is nothing more to do. Without a root that holds in every pass; otherwise
// pass 3 answers 0, since pass 6 is still to come.
int32_t KxOpKernelGeomPageOut::PageOut(int32_t, int32_t, int32_t, int32_t pass,
                                       KxUPageOutProgress* progress) {
    KxOaPartition* scene = m_kernel ? m_kernel->GetScene() : nullptr;
    KxOcTraversable* root = scene ? scene->GetHierarchy() : nullptr;
    if (!root) return 1;
    KxOpKernelGeomPageOutVisitor visitor(progress);
    if (pass == kCoarseGeometryPass) {
        const int32_t depth = KxOpKernelGeomPageOutVisitor::GetCullingDepth(root);
        if (depth > 1) {
            visitor.mode = KxOpKernelGeomPageOutVisitor::eLevelLimit;
            // Depth 4 gives limit 2, so nodes at levels 3 and 4 are skipped. Depth 2 gives limit
            // 0, which skips even the root at level 1.
            visitor.levelLimit = depth - 2;
            root->Accept(&visitor, 0, nullptr);
        }
    } else if (pass == kAllGeometryPass) {
        visitor.mode = KxOpKernelGeomPageOutVisitor::eEveryNode;
        root->Accept(&visitor, 0, nullptr);
    }
    // Pass 6 answers 1 even when the progress cut the walk short; that is seen in the progress's
    // satisfied field.
    return pass == kAllGeometryPass ? 1 : 0;
}

int32_t KxOpKernelPropsPageOut::PageOut(int32_t reason, int32_t, int32_t, int32_t pass,
                                        KxUPageOutProgress* progress) {
    // A null kernel counts as unfinished here, unlike in the geometry page-out.
    if (pass != (reason == 4 ? kPropsPassForReason4 : kPropsPass) || !m_kernel) return 0;
    const int32_t count = m_kernel->GetModelCount();
    for (int32_t i = 0; i < count; ++i) {
        auto* partition = dynamic_cast<KxOaPartition*>(m_kernel->GetModelRoot(i));
        // Roots that are not partitions are skipped. The first unfinished model ends the loop, so
        // later models are not tried.
        if (partition && partition->PageOutProps(progress) == 0) return 0;
    }
    return 1;
}

int32_t KxOpKernelSheetsPageOut::PageOut(int32_t, int32_t, int32_t, int32_t pass,
                                         KxUPageOutProgress* progress) {
    if (pass != kSheetsPass || !m_kernel) return 0;
    return m_kernel->PageOutSheets(progress);
}

int32_t KxOpKernelGeomPageOutVisitor::GetCullingDepth(KxOcTraversable* root) {
    int32_t depth = 0;
    for (KxOcTraversable* node = root; node;) {
        ++depth;
        if (node->IsLeafLevel()) break;
        KxOcBaseTraversable** children = nullptr;
        // The shape test must come before the cast below, which is unchecked and valid only for
        // nodes.
        if (node->GetChildren(&children) <= 0 || !children[0] || children[0]->IsShape()) break;
        node = static_cast<KxOcTraversable*>(children[0]);
    }
    return depth;
}

int32_t KxOpKernelGeomPageOutVisitor::Enter(KxOcTraversable*, uint32_t, void*) {
    // Raised before any return, because Leave lowers it unconditionally; otherwise levels would
    // drift for the following siblings.
    ++level;
    if (stopped) return 1;
    return mode == eLevelLimit && levelLimit < level ? 1 : 0;
}

int32_t KxOpKernelGeomPageOutVisitor::Leave(KxOcTraversable*) {
    --level;
    return 0;
}

void KxOpKernelGeomPageOutVisitor::VisitShape(KxOcShape* shape) {
    if (stopped) return;
    auto* core = dynamic_cast<KxOaCoreShape*>(shape);
    KxOglGeomRef* reference = core ? core->geometryRef : nullptr;
    if (!reference) return;
    const int32_t freed = reference->PageOutGeometry();
    if (!progress) return;
    // A progress already satisfied on entry is not asked again, but the first shape has been paged
    // out by then; the walk stops after it.
    if (!progress->satisfied) progress->satisfied = progress->Check(freed);
    if (progress->satisfied) stopped = 1;
}

int32_t KxOpKernelIdlePageOutProgress::Check(int32_t) {
    if (stopAnswer) return 1;
    // Stopping because memory is low enough leaves stopAnswer at 0, so the idle page-out does not
    // ask for another run.
    if (!KxUPageOut::IsAboveThreshold(kIdleThreshold)) return 1;
    auto* toolViewer = dynamic_cast<KxOpKernelToolViewer*>(viewer);
    // A null viewer, or one that is not a tool viewer, counts as not busy.
    stopAnswer = toolViewer && toolViewer->AnyBusy() ? 1 : 0;
    return stopAnswer;
}

int32_t KxOpKernelIdlePageOut(KxOpKernel* kernel) {
    if (!KxUPageOut::EnsureMemoryFor(kIdleThreshold)) return 0;
    KxOpKernelIdlePageOutProgress progress(kernel ? kernel->GetPrimaryViewer() : nullptr);
    KxUPageOut::PageOutMemory(kIdleReason, 0, &progress);
    return progress.stopAnswer;
}

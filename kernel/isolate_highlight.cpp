/*
 * Keeps one ghost appearance in an appearance slot of the primary viewer and points the fragments
 * of the scene at an appearance index. The transparency and the refresh request are process-wide:
 * setting the transparency only raises the request, and an ApplyToAll that finds it raised
 * rebuilds the appearance before it walks the hierarchy.
 */
#include "kernel/isolate_highlight.h"

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "kernel/kernel.h"
#include "kernel/kernel_viewer.h"
#include "scene/core_shape.h"
#include "scene/partition.h"
#include "viewer/culling_hierarchy.h"

namespace {

constexpr double kGhostGrey = 169.0 / 255.0;
constexpr double kRefreshedTransparency = 0.9;

// Used on the user-interface thread only, as every document.
double g_ghostTransparency = 0.7;
bool g_ghostRefresh = true;

}  // namespace

KxLVec3f KxOpGetGhostColour() {
    return {kGhostGrey, kGhostGrey, kGhostGrey};
}

double KxOpGetGhostTransparency() {
    return g_ghostTransparency;
}

void KxOpSetGhostTransparency(double transparency) {
    g_ghostTransparency = transparency;
    g_ghostRefresh = true;
}

bool KxOpIsGhostRefreshPending() {
    return g_ghostRefresh;
}

KxOpIsolateHighlight::KxOpIsolateHighlight(KxOpKernel* kernel) : m_kernel(kernel) {
    if (KxOpKernelViewer* viewer = kernel->GetPrimaryViewer()) {
        m_slot = 0;
        // The search starts at 1 because index 0 stands for a fragment's own appearance; 0 in
        // m_slot therefore also serves as "no slot found".
        for (int32_t slot = 1; slot <= KxOaViewer::kMaxAppearanceSlot; ++slot) {
            if (!viewer->GetAppearanceSlot(slot)) {
                m_slot = slot;
                break;
            }
        }
        if (m_slot > 0) viewer->SetAppearanceSlot(m_slot, NewGhostAppearance());
    }
    // The appearance just registered used the transparency in force before this line, 0.7 for the
    // first highlight. This call raises the request, so the next ApplyToAll replaces it with one
    // at 0.9.
    KxOpSetGhostTransparency(kRefreshedTransparency);
}

KxOpIsolateHighlight::~KxOpIsolateHighlight() {
    KxOpKernelViewer* viewer = m_kernel->GetPrimaryViewer();
    if (m_slot > 0 && viewer) viewer->SetAppearanceSlot(m_slot, nullptr);
}

void KxOpIsolateHighlight::RefreshGhost() {
    KxOpKernelViewer* viewer = m_kernel->GetPrimaryViewer();
    if (m_slot > 0 && viewer) viewer->SetAppearanceSlot(m_slot, NewGhostAppearance());
    g_ghostRefresh = false;
}

KxOglAppearance* KxOpIsolateHighlight::NewGhostAppearance() {
    KxOglMaterial* material = KxOpKernelViewer::NewShadedMaterial(KxOpGetGhostColour());
    material->transparency = float(g_ghostTransparency);
    auto* appearance = new KxOglAppearance;
    appearance->SetMaterial(material);
    appearance->SetFlagBit4(true);
    return appearance;
}

void IsolateHighlightAllVisitor::VisitShape(KxOcShape* shape) {
    if (auto* fragment = dynamic_cast<KxOaCoreShape*>(shape)) fragment->SetOverrideIndex(m_index);
}

void KxOpIsolateHighlight::ApplyToAll(uint32_t index) {
    if (g_ghostRefresh) RefreshGhost();
    KxOaPartition* scene = m_kernel->GetScene();
    if (!scene) return;
    // The walk below follows the culling hierarchy, so a pending update has to be made first or it
    // would visit an outdated tree.
    if (scene->NeedsHierarchyUpdate()) scene->UpdateHierarchy(1, nullptr);
    IsolateHighlightAllVisitor visitor(index);
    if (KxOcTraversable* root = scene->GetHierarchy()) root->Accept(&visitor, 0, nullptr);
}

#pragma once
// Test helpers over an opened document and its viewer: window positions, the object drawn at a
// world point, and selecting it.
#include <gtest/gtest.h>

#include "kernel/kernel_ex.h"
#include "scene/core_shape.h"
#include "selection/selection.h"
#include "selection/selection_element.h"
#include "viewer/viewer.h"

inline KxLVec3f KxTestWindowOf(KxOaViewer* viewer, const KxLVec3f& world) {
    KxLVec3f w = {};
    EXPECT_TRUE(viewer->WorldToWindow(world, &w, false, false));
    return w;
}

inline KxOaInstanceLink* KxTestLinkAt(KxOaViewer* viewer, const KxLVec3f& world) {
    const KxLVec3f w = KxTestWindowOf(viewer, world);
    auto* shape = dynamic_cast<KxOaCoreShape*>(viewer->PickAtPixel(w.x, w.y, 1.0, false, nullptr, 0, 16));
    return shape ? shape->link : nullptr;
}

// The link alone selected; none clears the selection.
inline void KxTestSelectOnly(KxOpKernelEx* kernel, KxOaInstanceLink* link) {
    KxOpSelectionEditor editor(kernel, 0);
    ASSERT_NE(editor.GetSelection(), nullptr);
    editor.GetSelection()->Clear();
    if (link) editor.GetSelection()->AddPath(link);
}

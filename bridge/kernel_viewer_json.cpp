// The kernel viewer's JSON writers, beside the exported functions they write through.
#include "bridge/quenlith_bridge.h"
#include "kernel/kernel.h"
#include "kernel/kernel_viewer.h"
#include "runtime/string.h"
#include "scene/partition.h"
#include "tools/redline_element.h"
#include "viewer/navigator.h"

bool KxOpKernelViewer::WriteCameraJson(KxUString8* out) {
    if (!out) return false;
    KxOpKernel* kernel = GetKernel();
    if (kernel && navigator && KxOpBridgeGetCamera(kernel, &navigator->viewPoint, out) == 1) return true;
    out->Assign(nullptr);
    return false;
}

bool KxOpKernelViewer::WriteClipPlanesJson(KxUString8* out) {
    return out && KxOpBridgeGetClipPlanes(nullptr, &clipPlanes, out) == 1;
}

bool KxOpKernelViewer::WriteRedlinesJson(KxUString8* out) {
    if (!out) return false;
    KxOpKernel* kernel = GetKernel();
    if (!kernel || !navigator) {
        out->Assign(nullptr);
        return false;
    }
    // As the redline tools judge whether the element's redlines still belong to the view.
    const KxNvCamera camera = navigator->viewPoint.GetEffectiveCamera();
    const bool sheet = scene && scene->GetPlotMode() == 1;
    const KxOpRedlineElement* element = KxOpRedlineElement::Of(kernel);
    KxOpRedlineList none;
    const bool current = element && KxOpCameraMatches(element->camera, camera, sheet, false);
    return KxOpBridgeGetRedlines(nullptr, current ? &element->redlines : &none, out) == 1;
}

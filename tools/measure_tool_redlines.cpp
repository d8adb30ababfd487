// The measurement turned into redlines: into a redline view of its own, or into a given target.
#include "kernel/kernel_ex.h"
#include "kernel/kernel_tool_viewer.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "tools/measure_redline_renderer.h"
#include "tools/measure_tool.h"
#include "views/saved_views_element.h"
#include "views/view_watcher.h"

// With no viewer or no watcher it returns true and changes nothing. Otherwise naming the view,
// drawing and clearing the measurement share one edit; the drawing must come before Clear, which
// takes away what it draws from.
bool KxOpMeasureTool::ConvertToRedline(KxOpKernelToolViewer* viewer) {
    KxOpViewWatcher* watcher = m_kernel->GetViewWatcher();
    if (!viewer || !watcher) return true;
    m_kernel->BeginEdit(nullptr);
    KxUString name;
    KxOpSavedViewsElement::MakeUniqueViewName(m_kernel, KxUResource::LookUp("kxodp_view", u"View"), &name);
    watcher->SetRedlineViewName(name.GetData());
    KxOpMeasureRedlineRenderer renderer(watcher->GetRedlineTarget(), viewer);
    DrawMeasurement(viewer, &renderer, false);
    Clear(true);
    m_kernel->EndEdit();
    return true;
}

// Opens no edit and leaves the measurement in place, unlike ConvertToRedline. True also comes back
// when nothing was drawn, so the result does not tell the two cases apart.
bool KxOpMeasureTool::DrawAsRedlines(KxOpKernelToolViewer* viewer, KxOpRedlineCreator* target) {
    if (!viewer || !target || !HasValue()) return true;
    KxOpMeasureRedlineRenderer renderer(target, viewer);
    DrawMeasurement(viewer, &renderer, false);
    return true;
}

#pragma once
#include <cstdint>

#include "kernel/input_handler.h"
#include "kernel/state_watcher.h"
#include "tools/render_handler.h"

class KxOpKernelTool;

// The engine side of the tool that shows hyperlink icons in the views: it keeps a dirty mark
// that tells the deriving window-layer tool its icons are out of date, and asks the views to
// redraw (kind 2) when the document's links change, once per outermost edit. Input and drawing
// keep the bases' defaults. It joins the document's first input vector and its render list at
// construction; its watch is attached by the deriving tool, with the events and classes it wants.
//
// Component "KxOpHyperlinkTool": the input-handler and render-handler components.
class KX_API KxOpHyperlinkTool : public KxOpInputHandler, public KxOpRenderHandler, public KxOpStateWatcher {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOpHyperlinkTool(KxOpKernelTool* kernel);
    ~KxOpHyperlinkTool() override;

    // Marks the tool dirty; unless forced, redraws only while interface.hyperlinks.enabled is on.
    void Invalidate(bool force);
    // The option through its setter; a tool given is marked dirty and its views redraw.
    static void SetEnabled(KxOpHyperlinkTool* tool, bool enabled);

    // Change and class notices: nothing inside an edit, else dirty and a redraw while enabled.
    void Notify(uint32_t flags, int32_t channel) override;
    void NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel) override;
    // Begin and end of edits count the nesting; any event outside an edit marks and redraws; a
    // loaded or appended file lets the hyperlink categories be collected again.
    void NotifyObject(void* object, int32_t channel) override;

    bool IsDirty() const { return m_dirty != 0; }
    void ClearDirty() { m_dirty = 0; }
    int32_t GetEditCount() const { return m_editCount; }
    KxOpKernelTool* GetKernel() const { return m_kernel; }

private:
    void OnChanged();

    uint8_t m_dirty = 0;
    KxOpKernelTool* m_kernel;
    int32_t m_editCount = 0;
};

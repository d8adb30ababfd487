#pragma once
#include "tools/render_handler.h"

class KxOpKernelTool;

// The overlay of the rectangle a viewer's rectangle tracker follows: while the painted viewer's
// band is active, a translucent blue fill with an opaque outline. It is in its document's
// render-handler list from construction to destruction; the document owns it.
class KX_API KxOpRectTrackerRenderHandler : public KxOpRenderHandler {
public:
    static KxOpRectTrackerRenderHandler* Create(KxOpKernelTool* kernel);
    ~KxOpRectTrackerRenderHandler() override;

    void RenderOverlay(KxOpKernelToolViewer* viewer) override;

    KxOpKernelTool* GetKernel() const { return m_kernel; }

protected:
    explicit KxOpRectTrackerRenderHandler(KxOpKernelTool* kernel);

private:
    KxOpKernelTool* m_kernel;
};

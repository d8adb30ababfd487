#pragma once
#include "tools/render_handler.h"

class KxOpKernelTool;

// The overlay of the rectangle a viewer's rectangle tracker follows. It is in its document's
// render-handler list from construction to destruction; the document owns it.
class KX_API KxOpRectTrackerRenderHandler : public KxOpRenderHandler {
public:
    static KxOpRectTrackerRenderHandler* Create(KxOpKernelTool* kernel);
    ~KxOpRectTrackerRenderHandler() override;

    KxOpKernelTool* GetKernel() const { return m_kernel; }

protected:
    explicit KxOpRectTrackerRenderHandler(KxOpKernelTool* kernel);

private:
    KxOpKernelTool* m_kernel;
};

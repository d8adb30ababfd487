#pragma once
#include <cstdint>

#include "kernel/input_handler.h"
#include "tools/render_handler.h"

class KxOpKernelTool;

// The tool of the document's gizmo (its mode is the document's gizmo mode): an input handler of
// the document's first vector and a render handler of its list, from construction to
// destruction. Its parts are not built yet: it draws nothing and consumes no event.
class KX_API KxOpGizmoTool : public KxOpInputHandler, public KxOpRenderHandler {
public:
    // The component "KxOpGizmoTool": the input and render handlers.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOpGizmoTool(KxOpKernelTool* kernel);
    ~KxOpGizmoTool() override;

    KxOpKernelTool* GetKernel() const { return m_kernel; }

private:
    KxOpKernelTool* m_kernel;
};

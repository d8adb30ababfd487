#pragma once
#include <cstdint>

#include "win32/win32_kernel.h"

// The Win32 kernel with the window layer's tools: its factories make the tooltip and overlay
// tools with the document, and the select, measure and redline tools; the hyperlink tool of the
// window layer is not made yet, so its factory answers null. A factory whose allocation fails answers
// null. The two application hooks answer 0 here; the application's document forwards them.
class KxOmWin32KernelEx : public KxOmWin32Kernel {
public:
    // The component "KxOmWin32KernelEx": the Win32 kernel's component, the measure tool's, the
    // hyperlink tool's, the tooltip and overlay tools', the cursor table's, then the select tool's;
    // Term in the opposite order, except the measure tool's, which ends last.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOmWin32KernelEx(KxOpKernelViewer* primaryViewer, bool loadAvatars);
    ~KxOmWin32KernelEx() override;

    KxOpInputHandler* CreateSelectTool() override;
    KxOpInputHandler* CreateMeasureTool() override;
    KxOpInputHandler* CreateHyperlinkTool() override;
    KxOpInputHandler* CreateRedlineTool() override;
    KxOpInputHandler* CreateTooltipTool() override;
    KxOpRenderHandler* CreateOverlayTool() override;

    virtual uintptr_t ApplicationRequest(uintptr_t, uintptr_t, uintptr_t) { return 0; }
    virtual uintptr_t ApplicationNotify(uintptr_t, uintptr_t, uintptr_t) { return 0; }
};

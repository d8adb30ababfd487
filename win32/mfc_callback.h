#pragma once
#include <cstdint>

class KxOpKernelViewer;
class KxOpProgress;

// The window layer's questions to the user interface. The program's main frame sets itself as the
// one current table while it lives; without a current table (null) every caller falls back: a
// dummy progress, a deleted finished progress, 0 answers and nothing done. The order of the
// operations is fixed; the last three are never called by the window layer.
class KxOwMfcCB {
public:
    virtual ~KxOwMfcCB() = default;
    // A progress for the kernel, or null.
    virtual KxOpProgress* CreateProgress(const char16_t* text, const char16_t* title) = 0;
    // Takes ownership of a finished progress.
    virtual void ReleaseProgress(KxOpProgress* progress) = 0;
    virtual uintptr_t Request(uintptr_t a, uintptr_t b, uintptr_t c) = 0;
    virtual void Notify(uintptr_t a, uintptr_t b, uintptr_t c) = 0;
    // Around a viewer's rebuild of its culling hierarchy during a render.
    virtual void BeginLongUpdate(KxOpKernelViewer* viewer) = 0;
    virtual void EndLongUpdate(KxOpKernelViewer* viewer) = 0;
    virtual void OnViewerHook(KxOpKernelViewer* viewer, int32_t a, int32_t b) = 0;
    // Non-zero stops the viewer's current progressive frame.
    virtual int32_t ShouldInterrupt(KxOpKernelViewer* viewer) = 0;
    virtual void SetStatusText(KxOpKernelViewer* viewer, const char16_t* text, KxOpKernelViewer* source) = 0;
    // A right press in a render window that no tool consumed, at the client point.
    virtual void OnRightButtonDown(uint32_t keyState, int32_t x, int32_t y) = 0;
    // The screen position of the context-menu request.
    virtual void ShowContextMenu(int32_t x, int32_t y) = 0;
    virtual void Reserved1() = 0;
    virtual void Reserved2() = 0;
    virtual void Reserved3() = 0;

    static KxOwMfcCB* GetCurrent() { return s_current; }
    static void SetCurrent(KxOwMfcCB* callback) { s_current = callback; }

private:
    inline static KxOwMfcCB* s_current = nullptr;  // not owned; user-interface thread only
};

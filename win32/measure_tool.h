#pragma once
#include <cstdint>

#include "tools/measure_tool.h"
#include "win32/win32_handler.h"

class KxOmWin32Kernel;

// The measure tool of the program's view: the engine tool with the system pointer and the view's
// status line, and a Win32 face through which a right press ends the measurement in progress and
// the frame's context menu stays away while a measure mode is on. No state of its own.
class KxOmWin32MeasureTool : public KxOpMeasureTool, public KxOmWin32Handler {
public:
    // The component "KxOmWin32MeasureTool", with the engine tool's.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOmWin32MeasureTool(KxOmWin32Kernel* kernel);
    ~KxOmWin32MeasureTool() override;

    // False for a viewer without a shown window.
    bool SetCursorPos(KxOpKernelToolViewer* viewer, int32_t x, int32_t y) override;
    bool GetCursorPos(KxOpKernelToolViewer* viewer, int32_t* x, int32_t* y) override;
    void ShowStatusText(KxOpKernelToolViewer* viewer, const char16_t* text) override;

    int32_t OnRightButtonDown(KxOmWin32KernelViewer* viewer, uint32_t keyState, int32_t x, int32_t y,
                              int32_t doubleClick) override;
    int32_t OnContextMenu(KxOmWin32KernelViewer* viewer, uintptr_t wParam, int32_t x, int32_t y) override;

private:
    KxOmWin32Kernel* Win32Kernel() const;
};

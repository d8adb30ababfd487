#pragma once
#include <cstdint>

#include "selection/select_tool.h"
#include "win32/drag_source.h"

class KxOaInstanceLink;
class KxOpKernelTool;

// The select tool of the program's view: clicks, double clicks and Escape under tool 1, rubber-band
// rectangles under tool 100, and picked objects dragged out as the program's own data.
class KxOmWin32SelectTool : public KxOpSelectTool, public KxOmWin32DragSource {
public:
    enum : int32_t { eSelectMode = 1, eRectangleMode = 100 };
    enum : uint32_t { eDoubleClick = 8, eEscapeKey = 27 };

    // The component "KxOmWin32SelectTool", with the engine tool's.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOmWin32SelectTool(KxOpKernelTool* kernel);
    ~KxOmWin32SelectTool() override;

    int32_t OnButtonDown(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x, int32_t y,
                         double time) override;
    int32_t OnMouseDrag(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x, int32_t y,
                        double time) override;
    int32_t OnButtonUp(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x, int32_t y,
                       double time) override;
    int32_t OnKeyDown(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t key, double time) override;

    int32_t QueryInterface(KxOmWin32Interface iid, void** out) override;
    uint32_t AddRef() override { return 0; }
    uint32_t Release() override { return 0; }
    wxDataObject* CreateDragData(uintptr_t wParam, intptr_t lParam) override;
    // The built-in data of this process: its id and a second word 0.
    static wxDataObject* CreateDataObject();

private:
    int32_t CurrentMode() const;
    void ApplyPendingClick(uint32_t flags);

    KxOpKernelTool* m_kernel;
    int32_t m_rectStartX = 0;
    int32_t m_rectStartY = 0;
    KxOaInstanceLink* m_pendingPath = nullptr;
    bool m_pendingSelected = false;
    uint8_t m_viewerFlag = 0;
    int32_t m_plainDragSeen = 0;
};

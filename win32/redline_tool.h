#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/state_watcher.h"
#include "math/box.h"
#include "math/vector.h"
#include "tools/redline_tool.h"
#include "win32/win32_handler.h"

class KxOpFolderItem;
class KxOpKernelViewer;
class KxOpRedline;
class KxOpRedlineElement;
class KxOpRedlineTag;
class KxUString;
class wxMenu;

// The redline tool of the program's view: presses, drags and releases under tool modes 200 to 208
// become redlines of the document's redline element, with a live preview; a context menu over a
// hovered text or tag moves, edits or deletes it; redlines whose camera no longer matches the view
// are dropped. A host makes it through the kernel's factory and sets the mode.
class KxOmWin32RedlineTool : public KxOpRedlineTool, public KxOmWin32Handler, public KxOpStateWatcher {
public:
    enum : int32_t {
        eFreehand = 200,
        eLine = 201,
        eEllipse = 202,
        eCloud = 203,
        eConnectedLines = 204,
        eTag = 205,
        eText = 206,
        eErase = 207,
        eArrow = 208
    };
    enum : int32_t { eRedlineCursor = 20, eEraseCursor = 21 };
    enum : uint32_t { eWatchMask = 0x24100 };
    // The menus of the resource library and the commands of their first submenu.
    enum : int32_t { eTagMenu = 33125, eTextMenu = 33128 };
    enum : int32_t { eMoveText = 40002, eEditText = 43269, eDeleteShape = 43270 };

    explicit KxOmWin32RedlineTool(KxOpKernelTool* kernel);
    ~KxOmWin32RedlineTool() override;

    int32_t OnMouseMove(KxOpKernelToolViewer* viewer, uint32_t flags, int32_t x, int32_t y,
                        double time) override;
    int32_t OnButtonDown(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x, int32_t y,
                         double time) override;
    int32_t OnMouseDrag(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x, int32_t y,
                        double time) override;
    int32_t OnButtonUp(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x, int32_t y,
                       double time) override;
    int32_t GetCursor(KxOpKernelToolViewer* viewer, uint32_t flags) override;

    uint32_t GetOverlayNeeds(KxOpKernelToolViewer* viewer) override;
    void RenderOverlay(KxOpKernelToolViewer* viewer) override;

    bool AddLine(KxOpKernelViewer& viewer, const KxLVec2f& p0, const KxLVec2f& p1, const double colour[3],
                 int32_t thickness, uint16_t pattern) override;
    bool AddText(KxOpKernelViewer& viewer, const KxLVec2f& position, const char16_t* text,
                 const double colour[3], bool clamp) override;

    int32_t OnRightButtonDown(KxOmWin32KernelViewer* viewer, uint32_t keyState, int32_t x, int32_t y,
                              int32_t doubleClick) override;
    int32_t OnContextMenu(KxOmWin32KernelViewer* viewer, uintptr_t wParam, int32_t x, int32_t y) override;
    int32_t OnWindowMessage(KxOmWin32KernelViewer* viewer, const KxOmWin32Message& message) override;

    void Notify(uint32_t flags, int32_t channel) override;
    void NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel) override;

    // A view of what the document shows, named, as the last child of the saved-views root, made
    // current; the root, or null when the document already has redlines or the insertion failed.
    KxOpFolderItem* CreateTagView(const char16_t* name);
    // The kernel's first application hook, without arguments.
    uintptr_t RequestFromHost();

    const KxOpRedline* GetPreview() const { return m_preview.get(); }
    const std::vector<KxLVec2f>& GetPoints() const { return m_points; }
    KxOpRedline* GetHovered() const { return m_hovered; }

private:
    void SyncMode(KxOpKernelViewer* viewer);
    bool AddPoint(KxOpKernelViewer& viewer, int32_t x, int32_t rowFromTop, bool checkDuplicate);
    // Only inside the tool's watch on the redline element class: the element, its shapes dropped
    // when they no longer belong to the viewer's camera.
    KxOpRedlineElement* GetElementForEdit(KxOpKernelViewer& viewer);
    bool BeginRedlineWatch();
    void EndRedlineWatch();
    void AddShape(KxOpKernelViewer& viewer, KxOpRedline* shape, bool applyStyle);
    void CommitCloud(KxOpKernelViewer& viewer);
    KxOpRedline* HitTestAt(KxOpKernelViewer& viewer, int32_t x, int32_t rowFromTop);
    void Hover(KxOpRedline* shape);
    void MakeCommentCurrent(const KxOpRedlineTag& tag);
    void DeleteShapes(KxOpKernelViewer& viewer, std::vector<KxOpRedline*>* shapes, bool redraw);
    bool EraseInRectangle(KxOpKernelViewer& viewer, const KxLVec2f& a, const KxLVec2f& b);
    // The press pixel with y from the bottom (tag) or the row from the top (text).
    int32_t OnTagPress(KxOpKernelViewer& viewer, bool world3d, int32_t x, int32_t y);
    int32_t OnTextPress(KxOpKernelViewer& viewer, bool world3d, int32_t x, int32_t row);
    int32_t ShowShapeMenu(KxOmWin32KernelViewer* viewer, int32_t screenX, int32_t screenY);
    void MoveText(KxOmWin32KernelViewer* viewer);
    void EditText(KxOmWin32KernelViewer* viewer);
    void UpdateLabelBounds(KxOpKernelViewer& viewer, KxOpRedline& shape, bool world3d);
    void FreePoints() { m_points.clear(); }
    void DeletePreview();
    void Redraw();
    bool ListWorld3d() const;
    KxOpRedlineElement* Element() const;
    int32_t KernelMode() const;

    std::unique_ptr<KxOpRedline> m_preview;
    std::vector<KxLVec2f> m_points;
    int32_t m_drawing = 0;
    int32_t m_inEdit = 0;
    int32_t m_mode = 0;
    KxOpRedline* m_hovered = nullptr;  // a shape of the redline element; not owned
    KxLVec3f m_pickPoint{0.0, 0.0, 0.0};
    int32_t m_picked = 0;
    KxLBox3f m_pickBounds{{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
    uint8_t m_buttonDown = 0;
};

// The item of the command gets the user text of the key, enabled or greyed; nothing when the key has
// no text or the menu no such item (items carry the command less kKxOmWin32MenuIdOffset).
void KxOmWin32SetMenuItemText(wxMenu* menu, int32_t command, const char* key, bool enabled);

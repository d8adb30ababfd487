#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/fixed_allocator.h"
#include "win32/drag_source.h"
#include "win32/win32_handler.h"

class KxOmWin32TooltipWindow;
class wxDC;
class wxEvent;
class wxFont;
class wxWindow;

// A rectangle in client pixels; right and bottom lie outside it.
struct KxOmWin32Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// One item of a tree control. It carries no text: the control asks its owner. shownBelow counts the
// descendants that are shown while the item is expanded, and before the shown items that its previous
// siblings and their descendants make (valid while the parent's bit 0x80 is clear), so that display
// indices are found along the ancestor chain instead of by walking every shown item.
struct KxOmWin32TreeItem {
    enum : uint8_t {
        eExpanded = 0x01,
        eExpandedOnce = 0x02,
        eBold = 0x04,
        eSelectedKnown = 0x08,
        eSelected = 0x10,
        eContainsKnown = 0x20,
        eContainsSelection = 0x40,
        eChildrenCountsStale = 0x80,
        eNewState = 0x28,
        eForgetMask = 0x87,
    };
    uint8_t state = eNewState;
    uint32_t shownBelow = 0;
    KxOmWin32TreeItem* parent = nullptr;
    KxOmWin32TreeItem* firstChild = nullptr;
    KxOmWin32TreeItem* nextSibling = nullptr;
    KxOmWin32TreeItem* prevSibling = nullptr;
    int32_t itemData = 0;
    uint32_t before = 0;
    KxOmWin32TreeItem* lastChild = nullptr;
};

// One row of the last paint, in drawing order. The text is kept only when the window clips it
// (it is then the row's tooltip). A row whose item went away since holds no item.
struct KxOmWin32TreeRow {
    KxOmWin32TreeItem* item = nullptr;
    KxOmWin32Rect textRect;
    int32_t level = 0;
    int32_t rowNumber = 0;
    std::u16string text;
    uint8_t hasChildren = 0;
};

// A question to the owner: the control zeroes the record and sets the mask; the owner fills what
// the mask asks. The text belongs to the owner and stays valid until its next answer.
struct KxOmWin32TreeItemInfo {
    enum : uint32_t {
        eHasChildren = 0x01,
        eImage = 0x02,
        eSelectedImage = 0x04,
        eText = 0x08,
        eSelected = 0x10,
        eBold = 0x20,
        eContainsSelection = 0x40,
        eColour = 0x80,
    };
    uint32_t mask = 0;
    int32_t hasChildren = 0;
    int16_t image = 0;
    int16_t selectedImage = 0;
    int32_t bold = 0;
    int32_t selected = 0;
    int32_t containsSelection = 0;
    double colour[3] = {0, 0, 0};  // 0..1; all 0 is the system text colour
    const char16_t* text = nullptr;
};

// The last press: the item and part under the pointer, the modifiers and point of the press, and
// whether the item was selected then.
struct KxOmWin32TreeClick {
    KxOmWin32TreeItem* item = nullptr;
    int32_t part = 0;
    uint8_t shift = 0;
    uint8_t ctrl = 0;
    uint8_t alt = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint8_t wasSelected = 0;
};

// A scroll bar as the control last set it: positions 0 to max, page, position.
struct KxOmWin32ScrollBar {
    int32_t max = 0;
    int32_t page = 1;
    int32_t pos = 0;
};

// What a paint draws on: text measures and the primitives of the rows. The window's painter maps the
// pens and inks to the system colours; a painter without a window measures only.
class KxOmWin32TreePainter {
public:
    enum class Pen : uint8_t { eLines, eBackground, eBox, eFocus, eSelectedBox, eHighlight };
    enum class Ink : uint8_t { eText, eSelectedText, eItem };
    virtual ~KxOmWin32TreePainter() = default;
    virtual int32_t GetFontHeight(bool bold) = 0;
    virtual void MeasureText(const char16_t* text, int32_t length, bool bold, int32_t* width,
                             int32_t* height) = 0;
    virtual void FillRect(const KxOmWin32Rect& /*rect*/, bool /*highlight*/) {}
    virtual void FrameRect(const KxOmWin32Rect& /*rect*/, Pen /*pen*/) {}
    virtual void DrawText(const char16_t* /*text*/, int32_t /*length*/, bool /*bold*/, int32_t /*x*/,
                          int32_t /*y*/, Ink /*ink*/, uint32_t /*rgb*/) {}
    // A 9 x 9 box with rounded corners of 4 in the box pen, filled with the highlight when asked.
    virtual void DrawBox(const KxOmWin32Rect& /*box*/, bool /*filled*/) {}
    // From (x0, y0) up to, not including, (x1, y1).
    virtual void DrawLine(int32_t /*x0*/, int32_t /*y0*/, int32_t /*x1*/, int32_t /*y1*/, Pen /*pen*/) {}
};

// The window layer's own tree control: a lazy item tree drawn row by row into an off-screen buffer,
// with its own selection gestures, keys, scroll bars, in-place tooltips and the start of a drag.
// Items hold no text; the owner (a derived class) answers every question through GetItemInfo and
// inserts children when CanExpand consents to an expansion. The state, walks, layout, scrolling,
// hit tests and gestures work without a window (sizes from SetClientSize, text measures from a
// painter); Attach binds the control to a window whose events then drive it.
class KxOmWin32TreeCtrl : public KxOmWin32DragSource, public KxOmWin32DropTarget {
public:
    enum : int32_t { eHitText = 1, eHitBox = 2, eHitIcon = 4 };
    enum : int32_t {
        eLayoutNone = 0,
        eLayoutEnsureVisible = 1,
        eLayoutResetBars = 2,
        eLayoutCollapsed = 3,
        eLayoutExpanded = 4,
        eLayoutScrolled = 6,
    };
    enum : int32_t { eExpand = 0, eCollapse = 1, eDiscard = 2, eToggle = 3 };
    // Virtual keys the keyboard rules read. eVkScanPlus and eVkScanMinus stand for the '+' and '-'
    // keys typed under the modifiers their characters need.
    enum : uint32_t {
        eVkBack = 8,
        eVkReturn = 13,
        eVkPrior = 33,
        eVkNext = 34,
        eVkLeft = 37,
        eVkUp = 38,
        eVkRight = 39,
        eVkDown = 40,
        eVkC = 'C',
        eVkAdd = 107,
        eVkSubtract = 109,
        eVkScanPlus = 0xBB,
        eVkScanMinus = 0xBD,
    };
    enum : uint32_t { eTooltipShow = 0xFFFFFDF7u };  // the notification of a tip about to show
    static constexpr const char16_t* kRootText = u"<<treectrl root>>";

    KxOmWin32TreeCtrl();
    ~KxOmWin32TreeCtrl() override;
    KxOmWin32TreeCtrl(const KxOmWin32TreeCtrl&) = delete;
    KxOmWin32TreeCtrl& operator=(const KxOmWin32TreeCtrl&) = delete;

    // The interface queries of both bases: the control itself for the drop source and the unknown
    // interface. References are not counted: the holder owns the control.
    int32_t QueryInterface(KxOmWin32Interface iid, void** out) override;
    uint32_t AddRef() override { return 0; }
    uint32_t Release() override { return 0; }
    wxDataObject* CreateDragData(uintptr_t, intptr_t) override { return nullptr; }
    const wxDataFormat* GetFormat(int32_t) override { return nullptr; }
    int32_t GetFormatCount() override { return 0; }

    // The window's operations, in this order. Each answers the message's result.
    virtual int32_t OnCreate() { return 0; }
    virtual int32_t Paint();
    virtual int32_t OnDestroy();
    virtual int32_t OnHelp() { return 0; }
    virtual int32_t OnMouseMove(uint64_t keyState, int32_t x, int32_t y);
    virtual int32_t OnLButtonDown(uint64_t keyState, int32_t x, int32_t y);
    virtual int32_t OnLButtonUp(uint64_t keyState, int32_t x, int32_t y);
    virtual int32_t OnLButtonDblClk(uint64_t keyState, int32_t x, int32_t y);
    virtual int32_t OnRButtonDown(uint64_t keyState, int32_t x, int32_t y);
    // Passes the release on, so that the window's parent shows its context menu.
    virtual int32_t OnRButtonUp(uint64_t keyState, int32_t x, int32_t y);
    virtual int32_t OnContextMenu() { return 0; }
    virtual int32_t OnVScroll(int32_t code, int32_t position);
    virtual int32_t OnHScroll(int32_t code, int32_t position);
    virtual int32_t OnEraseBkgnd(wxDC* dc);
    virtual int32_t OnSetFocus();
    virtual int32_t OnKillFocus();
    virtual int32_t OnKeyDown(uint32_t virtualKey);
    virtual int32_t OnSize(uint32_t sizeType, int32_t width, int32_t height);
    // A tooltip notification; a tip about to show over row id - 1 is placed over its text.
    virtual int32_t OnNotify(uint32_t code, int32_t id);
    virtual int32_t OnMouseWheel(int32_t rotation, int32_t wheelDelta);
    // The owner's faces of the selection.
    virtual void ClearSelectionMarks();
    virtual void SelectItem(KxOmWin32TreeItem* item, const KxOmWin32TreeClick* click);
    virtual void GetItemInfo(KxOmWin32TreeItem* /*item*/, KxOmWin32TreeItemInfo* /*info*/) {}
    // k: 0 before an expansion, 1 before a collapse, 2 before discarding the children.
    virtual int32_t CanExpand(KxOmWin32TreeItem* /*item*/, int32_t /*k*/) { return 1; }
    virtual void OnItemExpanded(KxOmWin32TreeItem* /*item*/, int32_t /*k*/) {}
    virtual void OnSelectionEnd(int32_t /*replaced*/) {}
    virtual void OnSelectionBegin(int32_t /*replacing*/) {}
    virtual void OnItemSelected(KxOmWin32TreeItem* /*item*/) {}
    virtual void OnSelectionCleared() {}
    virtual bool IsActive() { return true; }
    // Bracket the rows' questions of one paint, which change nothing the answers depend on.
    virtual void OnPaintBegin() {}
    virtual void OnPaintEnd() {}

    // Binds the control's handlers to the window (its events then reach the operations) and makes the
    // tooltip window; Detach, OnDestroy and destruction unbind them.
    void Attach(wxWindow* window);
    void Detach();
    wxWindow* GetWindow() const { return m_window; }
    KxOmWin32TooltipWindow* GetTooltipWindow() const { return m_tooltip; }

    // Parent null is the root; with after the item follows that sibling under its parent,
    // otherwise it becomes the parent's last child. Null when memory runs out.
    KxOmWin32TreeItem* InsertItem(KxOmWin32TreeItem* parent, KxOmWin32TreeItem* after);
    // Frees the item's descendants; every reference to one is cleared, the top item becomes the
    // replacement (none when that is the root).
    void DeleteChildren(KxOmWin32TreeItem* replacement, KxOmWin32TreeItem* item);
    int32_t SetExpanded(KxOmWin32TreeItem* item, int32_t kind, int32_t repaint);
    void SetExpandedRecursive(KxOmWin32TreeItem* item, int32_t kind);
    int32_t EnsureVisible(KxOmWin32TreeItem* item);
    KxOmWin32TreeItem* HitTest(int32_t x, int32_t y, int32_t* part) const;
    bool IsSelected(KxOmWin32TreeItem* item);
    KxOmWin32TreeItem* GetFirstSelected();
    KxOmWin32TreeItem* GetNextSelected(KxOmWin32TreeItem* item);
    void ForgetItemStates(KxOmWin32TreeItem* item);
    void SetSelectedMark(KxOmWin32TreeItem* item, bool selected);
    int32_t GetVisibleRowCount() const;
    KxOmWin32TreeItem* NextVisible(KxOmWin32TreeItem* item);
    KxOmWin32TreeItem* PreviousVisible(KxOmWin32TreeItem* item) const;
    int32_t Scroll(int32_t code, int32_t notches);

    // The display index of a shown item from the first item, -1 for one not shown; the shown item at
    // an index, null past the end; the number of shown items.
    int64_t GetDisplayIndex(const KxOmWin32TreeItem* item) const;
    KxOmWin32TreeItem* GetShownItemAt(int64_t index) const;
    int64_t GetShownCount() const;
    int32_t GetLevel(const KxOmWin32TreeItem* item) const;  // 1 at the root

    // Runs a paint on the painter: the layout, the rows, the scroll bars' settings, the tooltips.
    void PaintWith(KxOmWin32TreePainter* painter);
    // A paint of the attached window onto the DC, as the window's paint draws it into its buffer.
    void PaintInto(wxDC* dc);
    void SetClientSize(int32_t width, int32_t height);
    // The Shift, Ctrl and Alt states that presses and keys read (the window sets them from its events).
    void SetKeyStates(bool shift, bool ctrl, bool alt);
    void SetRedrawEnabled(bool enabled);
    bool IsRedrawEnabled() const { return m_redrawEnabled != 0; }
    void SetDragAllowed(bool allowed) { m_dragAllowed = allowed ? 1 : 0; }
    // The position a thumb code scrolls to.
    void SetTrackPosition(int32_t position) { m_trackPosition = position; }

    KxOmWin32TreeItem* GetRoot() const { return m_root; }
    KxOmWin32TreeItem* GetFirstItem() const { return m_firstItem; }
    KxOmWin32TreeItem* GetTopItem() const { return m_topItem; }
    KxOmWin32TreeItem* GetFocusItem() const { return m_focusItem; }
    KxOmWin32TreeItem* GetAnchorItem() const { return m_anchorItem; }
    const std::vector<KxOmWin32TreeRow>& GetRows() const { return m_rows; }
    const KxOmWin32TreeClick& GetClick() const { return *m_click; }
    int32_t GetRowHeight() const { return m_rowHeight; }
    int32_t GetHorizontalOffset() const { return m_horizontalOffset; }
    uint32_t GetContentWidth() const { return m_contentWidth; }
    int32_t GetPendingKind() const { return m_pendingKind; }
    int32_t GetClientWidth() const { return m_clientWidth; }
    int32_t GetClientHeight() const { return m_clientHeight; }
    const KxOmWin32ScrollBar& GetVerticalBar() const { return m_verticalBar; }
    const KxOmWin32ScrollBar& GetHorizontalBar() const { return m_horizontalBar; }
    uint64_t CountRepaints() const { return m_repaints; }
    const KxOmWin32Message& GetCurrentMessage() const { return m_current; }
    uint64_t CountItemBytes() const;  // the item pool's blocks

    // The window's event handlers: each stores the message and dispatches it as the rules say.
    void HandleEvent(wxEvent& event);

protected:
    // Asks the window to repaint (counted; nothing without a window).
    void Repaint();
    // The current message goes on to the window's default handling.
    void PassOn() { m_passOn = true; }
    void SetInformationMask(uint8_t mask) { m_informationMask = mask; }
    void SetFocusItem(KxOmWin32TreeItem* item) { m_focusItem = item; }
    // What the next paint's layout does first (a pending kind and its item).
    void SetPendingLayout(KxOmWin32TreeItem* item, int32_t kind) {
        m_pendingItem = item;
        m_pendingKind = kind;
    }

private:
    void ApplyLayout();
    void ApplyRowHeight(KxOmWin32TreePainter* painter);
    void PaintRows(KxOmWin32TreePainter* painter);
    void PaintContinuationLines(KxOmWin32TreePainter* painter, KxOmWin32TreeItem* last, int32_t lastRow);
    void MarkContainsSelection(KxOmWin32TreeItem* item);
    bool ContainsSelection(KxOmWin32TreeItem* item);
    bool HasChildren(KxOmWin32TreeItem* item);
    int32_t ConnectorRows(int32_t level, int32_t rowNumber) const;
    void FillClick(int32_t x, int32_t y);
    void ClearGesture();
    void MarkRange(KxOmWin32TreeItem* from, KxOmWin32TreeItem* to);
    KxOmWin32TreeItem* LastShown() const;
    void CopyToClipboard(const char16_t* text);
    void SetBar(bool vertical, int32_t max, int32_t page, int32_t pos);
    void AddTool(int32_t id, const KxOmWin32Rect& rect, const std::u16string& text);
    void RemoveTool(int32_t id);
    void FocusWindow();
    void ReleaseWindow();  // detaches and destroys a window still attached
    void Forget(KxOmWin32TreeItem* item, KxOmWin32TreeItem* replacement);
    void FreeItem(KxOmWin32TreeItem* item);
    int32_t WholeRows() const { return m_rowHeight > 0 ? m_clientHeight / m_rowHeight : 0; }

    uint8_t m_dragAllowed = 0;
    uint8_t m_dragPending = 0;
    uint64_t m_pressKeyState = 0;
    int32_t m_pressX = -1;
    int32_t m_pressY = -1;
    wxWindow* m_window = nullptr;
    bool m_bound = false;  // the handlers stand for the replaced window procedure
    KxOmWin32TreeItem* m_topItem = nullptr;
    KxOmWin32TreeItem* m_firstItem = nullptr;
    KxOmWin32TreeItem* m_focusItem = nullptr;
    KxOmWin32TreeItem* m_anchorItem = nullptr;
    std::vector<KxOmWin32TreeRow> m_rows;
    int32_t m_level = 999;
    int32_t m_horizontalOffset = 0;
    uint32_t m_contentWidth = 0;
    int32_t m_redrawEnabled = 1;
    KxOmWin32Message m_current;
    uint8_t m_informationMask = 0;
    KxOmWin32TreeItem* m_root = nullptr;
    int32_t m_imageWidth = 0;  // no image list: rows carry no icons here
    KxOmWin32TreeItem* m_pendingItem = nullptr;
    int32_t m_pendingKind = eLayoutScrolled;
    int32_t m_horizontalOffsetChanged = 0;
    int32_t m_sizeChanged = 0;
    KxOmWin32TooltipWindow* m_tooltip = nullptr;
    int32_t m_inLayout = 0;
    int32_t m_rowHeight = 16;
    KxOmWin32TreeClick* m_click = nullptr;

    KxUFixedAllocator m_items;
    int32_t m_clientWidth = 0;
    int32_t m_clientHeight = 0;
    int32_t m_trackPosition = 0;
    KxOmWin32ScrollBar m_verticalBar;
    KxOmWin32ScrollBar m_horizontalBar;
    uint64_t m_repaints = 0;
    uint8_t m_shift = 0;
    uint8_t m_ctrl = 0;
    uint8_t m_alt = 0;
    const wxFont* m_normalFont = nullptr;
    const wxFont* m_boldFont = nullptr;
    bool m_passOn = false;
    bool m_inPaint = false;
    bool m_deletedInPaint = false;
};

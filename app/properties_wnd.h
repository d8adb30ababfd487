#pragma once
#include <wx/panel.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/props.h>
#include <wx/toolbar.h>

#include <cstdint>
#include <memory>

#include "kernel/state_watcher.h"

class KxOaInstanceLink;
class KxOpDelta;
class KxOpPropertyNode;
class KxOpState;
class wxPropertyGrid;
class wxPropertyGridEvent;
class wxStaticText;

// The properties pane's toolbar: expand or collapse all (154) and alphabetic order (151); its
// commands and updates go to the pane.
class CPropertiesToolBar : public wxToolBar {
public:
    enum : int32_t { eExpandAll = 154, eAlphabetic = 151 };
    explicit CPropertiesToolBar(wxWindow* parent);
};

// What an editable row stands for: row j of category i of the property node's list for the item's
// path. The grid is refilled on every change, so a row never outlives what it names.
class CQuarloMFCPropertyGridPropertyUserData {
public:
    CQuarloMFCPropertyGridPropertyUserData(int32_t category, int32_t row, KxOaInstanceLink* path,
                                           KxOpPropertyNode* node)
        : m_category(category), m_row(row), m_path(path), m_node(node) {}
    virtual ~CQuarloMFCPropertyGridPropertyUserData() = default;
    CQuarloMFCPropertyGridPropertyUserData(const CQuarloMFCPropertyGridPropertyUserData&) = delete;
    CQuarloMFCPropertyGridPropertyUserData& operator=(const CQuarloMFCPropertyGridPropertyUserData&) = delete;

    // The row's new value written into the item; a value of another kind changes nothing.
    virtual void OnValueChanged(const wxVariant& value) = 0;

    int32_t GetCategory() const { return m_category; }
    int32_t GetRow() const { return m_row; }

protected:
    int32_t m_category;
    int32_t m_row;
    KxOaInstanceLink* m_path;  // not owned
    KxOpPropertyNode* m_node;  // the pane's
};

// A row shown and edited as text.
class CQuarloMFCPropertyGridStringProperty : public wxStringProperty,
                                             public CQuarloMFCPropertyGridPropertyUserData {
public:
    CQuarloMFCPropertyGridStringProperty(const wxString& label, const wxString& name, const wxString& value,
                                         int32_t category, int32_t row, KxOaInstanceLink* path,
                                         KxOpPropertyNode* node);
    void OnValueChanged(const wxVariant& value) override;
};

// A material colour row. Its choices are "Default", the colour it was shown with, and "Other...",
// which opens the colour dialog.
class CQuarloMFCPropertyGridColorProperty : public wxColourProperty,
                                            public CQuarloMFCPropertyGridPropertyUserData {
public:
    enum : int32_t { eDefaultChoice = 0, eOtherChoice = 1 };

    CQuarloMFCPropertyGridColorProperty(const wxString& label, const wxString& name, const wxColour& colour,
                                        int32_t category, int32_t row, KxOaInstanceLink* path,
                                        KxOpPropertyNode* node);
    wxColour GetColour(int index) const override;
    int GetCustomColourIndex() const override { return eOtherChoice; }
    void OnValueChanged(const wxVariant& value) override;

private:
    wxColour m_default;
};

// The docked pane "属性" of the main frame, window id 150: with one object selected, its visible
// property categories as groups of a property grid whose user-property values and material
// colours, shininess and transparency can be edited; otherwise a centred text, "请选择对象" for no
// selection, "%1!d! 个对象选中" with the count for several. It follows the engine state current
// when it is made; without one it shows the count text only and never refreshes.
class CPropertiesWnd : public wxPanel, public KxOpStateWatcher {
public:
    enum : int32_t {
        eWindowId = 150,
        eGridId = 2,
        eCopyPropertyValue = 12836,
    };
    enum : uint32_t { eStateMask = 0x30174100, eRefreshMask = 0x30174000 };

    explicit CPropertiesWnd(wxWindow* parent);
    ~CPropertiesWnd() override;

    void AdjustLayout();
    // The grid for the kernel's selection when it holds exactly one path, else the count text.
    void RefreshProperties();

    void Notify(uint32_t flags, int32_t channel) override;
    void NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel) override;
    void NotifyElement(KxOpElementClass* elementClass, KxOpDelta* delta, uint32_t flags,
                       int32_t channel) override;
    void NotifyObject(void* object, int32_t channel) override;

    wxPropertyGrid* GetGrid() const { return m_grid; }
    CPropertiesToolBar* GetToolBar() const { return m_toolBar; }
    wxStaticText* GetCountText() const { return m_countText; }
    bool IsRefreshPending() const { return m_pendingRefresh != 0; }
    int32_t GetRefreshCount() const { return m_refreshCount; }
    static bool IsExpandAll();

private:
    void InitPropList();
    // A change of the node overrides or the shadow node attributes (hidden and required states).
    bool IsNodeStateClass(const KxOpElementClass* elementClass) const;
    void SetPropListFont();
    void FillGrid(KxOaInstanceLink* path);
    void ShowCountText(const wxString& text);
    void OnSize(wxSizeEvent& event);
    void OnShow(wxShowEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void OnExpandAll(wxCommandEvent& event);
    void OnAlphabetic(wxCommandEvent& event);
    void OnUpdateAlphabetic(wxUpdateUIEvent& event);
    void OnPropertyChanged(wxPropertyGridEvent& event);

    CPropertiesToolBar* m_toolBar = nullptr;
    wxPropertyGrid* m_grid = nullptr;
    wxStaticText* m_countText = nullptr;
    KxOpState* m_state = nullptr;  // not owned
    int32_t m_pendingRefresh = 0;
    int32_t m_watching = 1;
    std::unique_ptr<KxOpPropertyNode> m_node;
    // Set while the grid reports a change: the grid cannot lose its rows meanwhile, so a refresh
    // that the write causes runs once the report is over.
    bool m_inPropertyChange = false;
    bool m_refreshDeferred = false;
    int32_t m_refreshCount = 0;
};

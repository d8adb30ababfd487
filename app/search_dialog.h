#pragma once
#include <wx/dialog.h>

#include <cstdint>

class KxOpFindSpec;
class wxChoice;
class wxStaticText;
class wxTextCtrl;

// The program's modeless search dialog "搜索" over the view's host window: the objects of the
// active document whose type or name contains or equals a text, searched over the whole document and
// handed with one line each to the output pane, which is then shown. "关闭" hides it.
class SearchDialog : public wxDialog {
public:
    enum : int {
        eScopeList = 5020,
        eCategoryList = 5021,
        eTestList = 5022,
        eValueEdit = 5023,
        eScopeLabel = 5024,
    };
    enum : int32_t { eCategoryType = 0, eCategoryName = 1, eTestContains = 0, eTestEquals = 1 };

    explicit SearchDialog(wxWindow* parent);

    // One condition without a category on the type or the name, contains (12) or equals (6) the
    // value, under flags 10; disjoint 0, the whole model, every object.
    static void BuildFindSpec(KxOpFindSpec* spec, int32_t category, int32_t test, const wxString& value);

    wxChoice* GetScopeList() const { return m_scope; }
    wxChoice* GetCategoryList() const { return m_category; }
    wxChoice* GetTestList() const { return m_test; }
    wxTextCtrl* GetValueEdit() const { return m_value; }

private:
    void CreateControls();
    // The lists filled with their first entries chosen, the scope hidden.
    void OnInitDialog();
    void OnSearch(wxCommandEvent& event);

    wxStaticText* m_scopeLabel = nullptr;
    wxChoice* m_scope = nullptr;
    wxChoice* m_category = nullptr;
    wxChoice* m_test = nullptr;
    wxTextCtrl* m_value = nullptr;
};

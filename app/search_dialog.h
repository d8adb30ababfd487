#pragma once
#include <wx/dialog.h>

// The program's modeless search dialog, titled "搜索", over the view's host window.
class SearchDialog : public wxDialog {
public:
    explicit SearchDialog(wxWindow* parent);
};

#include "app/search_dialog.h"

SearchDialog::SearchDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8("搜索"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {}

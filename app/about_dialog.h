#pragma once
#include <wx/dialog.h>

// The About box: caption "关于Quarlo <version>", the product line and the web address of the build.
class QuarloAboutDialog : public wxDialog {
public:
    explicit QuarloAboutDialog(wxWindow* parent);
};

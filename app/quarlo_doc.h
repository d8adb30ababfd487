#pragma once
#include <wx/docview.h>

#include "win32/win32_kernel_ex.h"

// The program's one document: the toolkit's document and the window layer's kernel in one object,
// made the current engine state while it lives (the kernel's components are the window layer's
// application step's). New and Open reset the kernel; Open loads the file.
class QuarloDoc : public wxDocument, public KxOmWin32KernelEx {
public:
    QuarloDoc();
    ~QuarloDoc() override;

    bool OnNewDocument() override;
    // False, with the toolkit's message, for a path that is no readable file; else the kernel's
    // load, true for a result below 64. A failed load leaves an empty, untitled document.
    bool OnOpenDocument(const wxString& path) override;

private:
    void ShowUntitled();

    wxDECLARE_DYNAMIC_CLASS(QuarloDoc);
};

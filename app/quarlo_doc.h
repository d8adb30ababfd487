#pragma once
#include <wx/docview.h>

#include "kernel/kernel.h"

// Brings the document kernel's component up before the document's kernel is made and down after it.
class QuarloKernelComponent {
public:
    QuarloKernelComponent() { KxOpKernel::Init(); }
    ~QuarloKernelComponent() { KxOpKernel::Term(); }
    QuarloKernelComponent(const QuarloKernelComponent&) = delete;
    QuarloKernelComponent& operator=(const QuarloKernelComponent&) = delete;
};

// The program's one document: the toolkit's document and the engine's kernel in one object, made
// the current engine state while it lives. New and Open reset the kernel; Open loads the file.
class QuarloDoc : public wxDocument, private QuarloKernelComponent, public KxOpKernel {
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

#pragma once
#include <wx/docview.h>

#include "win32/document.h"

class wxUpdateUIEvent;

// The program's one document: the toolkit's document and the window layer's engine document in one
// object, made the current engine state while it lives. New and Open reset the kernel; open, save
// and import run under the program's progress box, record their usage event with the file's path
// and size, and show the feedback dialog when they fail. The selection and visibility commands of
// the frame's, the view's and the model tree's menus reach it through the document manager.
class QuarloDoc : public wxDocument, public KxOwDocument {
public:
    QuarloDoc();
    ~QuarloDoc() override;

    bool OnNewDocument() override;
    // False, with the toolkit's message and no event, for a path that is no readable file; else
    // the kernel's load, true for a result without a failure bit (unknown chunks are no failure). A
    // failed load leaves an empty, untitled document.
    bool OnOpenDocument(const wxString& path) override;
    // Writes the document whenever asked, modified or not: hiding objects or moving the view
    // changes the kernel, not the toolkit's modified flag. An untitled or read-only document goes
    // to Save As.
    bool Save() override;
    // The kernel's save to a path stays callable beside the toolkit's Save.
    using KxOpKernel::Save;
    // The kernel's save; a failed one keeps the document as it was.
    bool OnSaveDocument(const wxString& path) override;
    // The document manager's save dialog (the document's folder and name, the template's extension
    // on a name without one), then the save; the saved file names the document and joins the
    // recent files.
    bool SaveAs() override;
    // Then deletes the document file a published program extracted, and its folder once empty.
    bool OnCloseDocument() override;
    // Appends the files of a list separated by "|" (an empty last piece is no file) in one go;
    // each file gets its event with the one result, and each its feedback dialog when it failed.
    bool ImportFiles(const wxString& list);

    // The program's progress box, begun with the caption and the text; finished and deleted.
    KxOpProgress* CreateProgress(const char16_t* text, const char16_t* title) override;
    void DestroyProgress(KxOpProgress* progress) override;

    KxOwDocument* GetKernel() const { return m_kernel; }

private:
    void ResetKernel();
    void ShowUntitled();
    void ShowFeedback(const char* title);
    void OnCommand(wxCommandEvent& event);
    void OnUpdateCommand(wxUpdateUIEvent& event);

    KxOwDocument* m_kernel = nullptr;  // this document's own engine part, null once it is closed

    wxDECLARE_DYNAMIC_CLASS(QuarloDoc);
};

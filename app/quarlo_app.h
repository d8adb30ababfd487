#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/string.h>

class QuarloDocManager;
class QuarloOpenModals;
class QuarloProfile;
class wxCommandEvent;
class wxFileHistory;
class wxIdleEvent;
class wxLog;
class wxMenu;

// The desktop program's application object: it starts the engine and the window layer, the
// profile and usage analytics, makes the one document with its frame and view from the command
// line, and undoes all of it at exit. Published mode (a document carried in the program file) holds
// while the published document path is non-empty and names an existing file; every step asks anew.
class QuarloApp : public wxApp {
public:
    enum : int {
        eIdFileNew = 57600,
        eIdFileOpen = 57601,
        eIdAppAbout = 57664,
    };

    QuarloApp();
    ~QuarloApp() override;

    // The start: false ends the program, after the exit steps have run. A start that a signal ended
    // is no failure: it returns true and OnRun ends with 0, running no loop.
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

    // SIGTERM or SIGINT: open modal dialogs end as cancelled and a shown menu of the frame's goes
    // away, then the main window closes as the user would close it, once no modal or popup loop is
    // left on the stack.
    void RequestEnd();

    // "Quarlo.<major>.<minor>.<patch>", also the toolkit's class name of the program.
    const wxString& GetApplicationId() const { return m_applicationId; }
    wxString GetPublishedDocumentPath() const { return m_publishedDocumentPath; }
    void SetPublishedDocumentPath(const wxString& path) { m_publishedDocumentPath = path; }
    bool IsPublishedMode() const;  // asks the engine's file functions: the runtime must be up
    // The program file whose trailer the start reads: the process's own file unless set.
    void SetProgramPath(const std::u16string& path) { m_programPath = path; }
    // Reads the program file's trailer, shows the opening dialog when there is a title or a
    // password, and copies the carried document into a folder of this process's own; the published
    // document path names the copy. True when a document was extracted; cancelled tells that the
    // user cancelled the dialog (nothing is extracted then).
    bool ExtractPublishedDocument(const char16_t* programPath, bool* cancelled);
    // The folder the extraction made, removed once it is empty; a folder this process did not make
    // is never touched.
    void RemovePublishedFolder();

    // Normal mode only: the path joins the recent-file list as a full path, so that the entry
    // opens from any working folder.
    void AddToRecentFileList(const wxString& path);
    wxFileHistory* GetFileHistory() const;
    QuarloDocManager* GetDocManager() const { return m_docManager.get(); }
    // The edit menu (cut, copy, paste) of the views' context menus. Its items carry the toolkit's
    // stock ids: menu items take no id above 0x7fff.
    wxMenu* GetEditMenu() const { return m_editMenu.get(); }
    // The visual style's command id (205-219), which the main frame reads and sets.
    int32_t GetApplicationLook() const { return m_applicationLook; }
    void SetApplicationLook(int32_t id) { m_applicationLook = id; }

    // The start-up steps after the engine's, each on its own so that tests can run them.
    void LoadProfile();
    static void SetOptionDefaults();
    void StartUsageReport();
    void CreateDocTemplate();
    void RegisterShellFileTypes();  // normal mode only
    // The program's arguments (argv bytes, the program first); those of the process unless set.
    void SetArguments(std::vector<std::string> arguments) { m_arguments = std::move(arguments); }
    // The command line's first argument that is no option opens that file; none makes a new document.
    bool ProcessShellCommand();
    void ShowMainFrame();
    // The exit steps for those start steps that ran; harmless when called twice.
    void RunExitSteps();

private:
    void PreLoadState();
    void OnAppAbout(wxCommandEvent& event);
    bool FailStart();
    void OpenPublishedDocument();
    void ForgetPublishedPassword();
    void OnIdleWhileEnding(wxIdleEvent& event);

    wxString m_applicationId;
    wxString m_publishedDocumentPath;
    std::u16string m_programPath;
    std::u16string m_publishedFolder;
    // The accepted open password as the trailer stores it, until the document's kernel has it.
    std::u16string m_publishedPassword;
    std::vector<std::string> m_arguments;
    int32_t m_applicationLook = 0;
    bool m_signalsHandled = false;
    bool m_apiStarted = false;
    bool m_endRequested = false;
    std::unique_ptr<wxLog> m_log;
    wxLog* m_previousLog = nullptr;
    std::unique_ptr<QuarloProfile> m_profile;
    std::unique_ptr<QuarloDocManager> m_docManager;
    std::unique_ptr<QuarloOpenModals> m_openModals;
    std::unique_ptr<wxMenu> m_editMenu;
};

// A path made absolute against the working folder, "." and ".." resolved; a URL stays as it is.
wxString QuarloFullPath(const wxString& path);

// The file of a command line: its first argument after the program's that is not a switch ("-..."),
// converted from UTF-8 by the engine's converters; empty when there is none.
wxString QuarloFileArgument(const std::vector<std::string>& arguments);

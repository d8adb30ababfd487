#include "app/quarlo_app.h"

#include <csignal>

#include <wx/evtloop.h>
#include <wx/filehistory.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/stockitem.h>
#include <wx/tooltip.h>

#include "app/about_dialog.h"
#include "app/application_impl.h"
#include "app/build_settings.h"
#include "app/doc_manager.h"
#include "app/engine_log.h"
#include "app/main_frame.h"
#include "app/open_modals.h"
#include "app/opening_published_exe_dialog.h"
#include "app/profile.h"
#include "app/published_document.h"
#include "app/quarlo_doc.h"
#include "app/quarlo_view.h"
#include "app/shell_file_types.h"
#include "app/version.h"
#include "kernel/global_props.h"
#include "kernel/kernel_progress.h"
#include "kx_product_version.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "runtime/usage_report.h"
#include "tools/grid_render_handler.h"
#include "win32/command_line.h"
#include "win32/wx_text.h"

namespace {

constexpr int kVersion[4] = KX_PRODUCT_VERSION_PARTS;

// The path as the engine's file functions take it.
bool PathExists(const wxString& path) {
    KxUString wide;
    KxOwFromWx(path, &wide);
    return KxUSysFile::Exists(wide.GetData());
}

void DeletePath(const wxString& path) {
    KxUString wide;
    KxOwFromWx(path, &wide);
    KxUSysFile::Delete(wide.GetData(), false, false);
}

// SIGTERM and SIGINT arrive through the toolkit's loop, on the GUI thread.
void EndOnSignal(int) {
    if (auto* app = dynamic_cast<QuarloApp*>(wxTheApp)) app->RequestEnd();
}

}  // namespace

QuarloApp::QuarloApp() {
    m_applicationId = wxString::Format("Quarlo.%d.%d.%d", kVersion[0], kVersion[1], kVersion[2]);
    SetClassName(m_applicationId);
    Bind(wxEVT_MENU, &QuarloApp::OnAppAbout, this, eIdAppAbout);
}

QuarloApp::~QuarloApp() {
    RunExitSteps();
}

bool QuarloApp::IsPublishedMode() const {
    return !m_publishedDocumentPath.empty() && PathExists(m_publishedDocumentPath);
}

bool QuarloApp::OnInit() {
    SetSignalHandler(SIGTERM, EndOnSignal);
    SetSignalHandler(SIGINT, EndOnSignal);
    m_signalsHandled = true;
    m_openModals = std::make_unique<QuarloOpenModals>();
    m_log = std::make_unique<QuarloEngineLog>();
    m_previousLog = wxLog::SetActiveTarget(m_log.get());
    wxInitAllImageHandlers();
    ApplicationImpl::InitialiseApi();
    m_apiStarted = true;
    m_publishedDocumentPath.clear();
    KxUString program;
    if (m_programPath.empty() && KxUSysFile::GetExecutablePath(&program) && program.GetData())
        m_programPath.assign(program.GetData(), size_t(program.GetLength()));
    bool cancelled = false;
    ExtractPublishedDocument(m_programPath.c_str(), &cancelled);
    if (cancelled) return FailStart();
    LoadProfile();
    SetOptionDefaults();
    StartUsageReport();
    wxToolTip::Enable(true);
    PreLoadState();
    CreateDocTemplate();
    RegisterShellFileTypes();
    if (m_arguments.empty()) m_arguments = KxOwReadProcessArguments();
    if (!ProcessShellCommand()) return FailStart();
    ShowMainFrame();
    if (IsPublishedMode()) OpenPublishedDocument();
    ForgetPublishedPassword();
    return true;
}

bool QuarloApp::ExtractPublishedDocument(const char16_t* programPath, bool* cancelled) {
    ForgetPublishedPassword();
    const auto ask = [this](const QuarloPublishedTrailer& trailer) {
        OpeningPublishedExeDialog dialog(trailer.title, trailer.password, trailer.passwordRequired);
        if (dialog.ShowModal() != wxID_OK) return false;
        if (trailer.passwordRequired) m_publishedPassword = trailer.password;
        return true;
    };
    QuarloPublishedExtraction extraction;
    const QuarloPublishedStart start = QuarloExtractPublishedDocument(programPath, ask, &extraction);
    if (cancelled) *cancelled = start == QuarloPublishedStart::eCancelled;
    if (start != QuarloPublishedStart::eExtracted) {
        ForgetPublishedPassword();
        return false;
    }
    m_publishedFolder = extraction.folder;
    m_publishedDocumentPath = KxOwToWx(extraction.document.c_str());
    return true;
}

// The program's progress answers no password while a document loads: the kernel's own request
// finds the accepted one among the document's remembered passwords.
void QuarloApp::OpenPublishedDocument() {
    wxDocument* current = m_docManager->GetCurrentDocument();
    if (auto* document = dynamic_cast<QuarloDoc*>(current); document && !m_publishedPassword.empty())
        document->GetPasswords()->Remember(m_publishedPassword.c_str());
    ForgetPublishedPassword();
    // A carried document that does not open leaves the new one, as any failed open does.
    m_docManager->CreateDocument(m_publishedDocumentPath, wxDOC_SILENT);
}

void QuarloApp::ForgetPublishedPassword() {
    QuarloForgetText(&m_publishedPassword);
}

void QuarloApp::RemovePublishedFolder() {
    if (QuarloRemovePublishedFolder(m_publishedFolder)) m_publishedFolder.clear();
}

bool QuarloApp::FailStart() {
    // The toolkit runs no OnExit after a failed start.
    if (QuarloMainFrame* frame = QuarloMainFrame::Get()) {
        m_docManager->Clear(true);
        delete frame;
    }
    RunExitSteps();
    // A start ended by a signal ends as the signal asked, not as a failure.
    return m_endRequested;
}

int QuarloApp::OnRun() {
    if (m_endRequested && !QuarloMainFrame::Get()) return 0;
    return wxApp::OnRun();
}

void QuarloApp::RequestEnd() {
    if (!m_endRequested) Bind(wxEVT_IDLE, &QuarloApp::OnIdleWhileEnding, this);
    m_endRequested = true;
    m_openModals->CancelAll();
    wxWakeUpIdle();
}

// Closing the frame while a modal loop is on the stack would delete the frame's dialog and
// document under the code that is running them: the close waits until the main loop is the
// active one again and no menu of the frame's is shown. A dialog or menu opened meanwhile is ended
// too.
void QuarloApp::OnIdleWhileEnding(wxIdleEvent& event) {
    event.Skip();
    m_openModals->CancelAll();
    // A menu's popup loop runs inside the main loop, under the frame and the menu it shows.
    QuarloMainFrame* frame = QuarloMainFrame::Get();
    const bool menuShown = frame && frame->DismissShownMenu();
    wxEventLoopBase* main = GetMainLoop();
    if (!m_openModals->Empty() || menuShown || !main || wxEventLoopBase::GetActive() != main) {
        event.RequestMore();
        return;
    }
    Unbind(wxEVT_IDLE, &QuarloApp::OnIdleWhileEnding, this);
    if (frame) frame->Close();
    // The closed frame is deleted on the next idle pass, which nothing else may bring.
    wxWakeUpIdle();
}

int QuarloApp::OnExit() {
    RunExitSteps();
    return wxApp::OnExit();
}

void QuarloApp::RunExitSteps() {
    m_docManager.reset();
    if (m_apiStarted) {
        m_apiStarted = false;
        if (IsPublishedMode()) DeletePath(m_publishedDocumentPath);
        RemovePublishedFolder();
        ApplicationImpl::TerminateApi();
    }
    KxUUsageReport::Stop();
    if (m_profile) {
        m_profile->Save();
        m_profile.reset();
    }
    m_editMenu.reset();
    if (m_log) {
        wxLog::SetActiveTarget(m_previousLog);
        m_log.reset();
    }
    if (m_signalsHandled) {
        m_signalsHandled = false;
        SetSignalHandler(SIGTERM, SIG_DFL);
        SetSignalHandler(SIGINT, SIG_DFL);
    }
}

void QuarloApp::LoadProfile() {
    m_profile = std::make_unique<QuarloProfile>(IsPublishedMode());
}

void QuarloApp::SetOptionDefaults() {
    KxOpSetGridsEnabled(false);
    KxOpGlobalProps::SetHudXyzTriad(true);
    KxOpGlobalProps::SetHudShowGridLocation(false);
}

void QuarloApp::StartUsageReport() {
    const QuarloBuildSettings& settings = QuarloGetBuildSettings();
    const std::u16string& key = IsPublishedMode() ? settings.publishedAnalyticsKey : settings.analyticsKey;
    // Port 0: the endpoint's own, else the https port.
    KxUUsageReport::Start(key.c_str(), settings.analyticsEndpoint.c_str(), 0, kQuarloVersionWide);
}

void QuarloApp::PreLoadState() {
    m_editMenu = std::make_unique<wxMenu>(wxString::FromUTF8("编辑"));
    m_editMenu->Append(wxID_CUT, wxGetStockLabel(wxID_CUT));
    m_editMenu->Append(wxID_COPY, wxGetStockLabel(wxID_COPY));
    m_editMenu->Append(wxID_PASTE, wxGetStockLabel(wxID_PASTE));
}

void QuarloApp::CreateDocTemplate() {
    SetAppDisplayName("Quarlo");
    m_docManager = std::make_unique<QuarloDocManager>(this);
    // Owned by the manager from here on.
    new wxDocTemplate(m_docManager.get(), "Quarlo Files", "*.vqd", "", "vqd", "Quarlo.Document",
                      "Quarlo.Document", CLASSINFO(QuarloDoc), CLASSINFO(QuarloView));
}

void QuarloApp::RegisterShellFileTypes() {
    if (IsPublishedMode()) return;
    KxUString program;
    if (!KxUSysFile::GetExecutablePath(&program) || !program.GetData()) return;
    QuarloRegisterShellFileTypes(KxOwToWx(program.GetData()).utf8_string());
}

bool QuarloApp::ProcessShellCommand() {
    const wxString path = QuarloFileArgument(m_arguments);
    if (path.empty()) return m_docManager->CreateDocument(wxString(), wxDOC_NEW) != nullptr;
    return m_docManager->CreateDocument(path, wxDOC_SILENT) != nullptr;
}

void QuarloApp::ShowMainFrame() {
    QuarloMainFrame* frame = QuarloMainFrame::Get();
    if (!frame) return;
    frame->Maximize();
    frame->Show();
    frame->DragAcceptFiles(true);
}

void QuarloApp::AddToRecentFileList(const wxString& path) {
    if (IsPublishedMode()) return;
    if (wxFileHistory* history = GetFileHistory()) history->AddFileToHistory(QuarloFullPath(path));
}

wxFileHistory* QuarloApp::GetFileHistory() const {
    return m_profile ? m_profile->GetHistory() : nullptr;
}

void QuarloApp::OnAppAbout(wxCommandEvent&) {
    QuarloAboutDialog dialog(QuarloMainFrame::Get());
    dialog.ShowModal();
}

wxString QuarloFullPath(const wxString& path) {
    if (path.empty() || path.Find("://") != wxNOT_FOUND) return path;
    wxFileName name(path);
    // "~" is a file name here, as it is to the kernel.
    name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    return name.GetFullPath();
}

wxString QuarloFileArgument(const std::vector<std::string>& arguments) {
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Switches are not the program's: ignored, as is everything after the file.
        if (argument.empty() || argument[0] == '-') continue;
        KxUString wide;
        KxUString::FromUtf8(argument.c_str(), int32_t(argument.size()), &wide);
        return KxOwToWx(wide.GetData() ? wide.GetData() : u"");
    }
    return wxString();
}

#include "app/application_impl.h"

#include "app/string_table.h"

#include "formats/plugins/plugin_registry.h"
#include "kernel/registry.h"
#include "runtime/error.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "runtime/session.h"
#include "runtime/string.h"
#include "runtime/sys_error.h"
#include "runtime/sys_file.h"
#include "win32/api_callback.h"
#include "win32/application.h"

namespace {

// The program asks nothing of the window layer's callback yet.
class QuarloApiCb : public KxOwApiCB {
public:
    int32_t Query() override { return 0; }
    void Notify() override {}
    void OnViewerActivated(KxOwViewer*) override {}
};

QuarloApiCb* g_callback = nullptr;
// The session's default file provider that the error-handling step installed.
bool g_installedFileProvider = false;

// The program file's folder with its closing "/"; empty when the path is unknown.
void ProgramFolder(KxUString* out) {
    out->SetEmpty();
    KxUString path;
    if (!KxUSysFile::GetExecutablePath(&path) || !path.GetData()) return;
    int32_t end = path.GetLength();
    while (end > 0 && path.GetData()[end - 1] != u'/') --end;
    out->AssignN(path.GetData(), end);
}

}  // namespace

namespace ApplicationImpl {

void InitialiseApi() {
    InitialiseErrorHandling();
    KxUDebugPrintW(u"ApplicationImpl::InitialiseApi - Entry\n");
    InitialiseOptions();
    InitialiseResources();
    KxOwApplicationConfig config;
    config.scanPlugins = 1;
    KxOwApplication::Initialise(config);
    g_callback = new QuarloApiCb;
    KxOwApiCB::Set(g_callback);
    KxOpPluginRegistry::AcquireHostPlugins();
    KxUDebugPrintW(u"ApplicationImpl::InitialiseApi - Exit\n");
}

void InitialiseErrorHandling() {
    // The folder's text needs the string module, which the error handling then holds itself.
    KxUString::Init();
    {
        KxUString folder;
        ProgramFolder(&folder);
        const char16_t* path = folder.GetData() ? folder.GetData() : u"";
        if (!KxUSession::GetDefaultFileName()) {
            KxUSession::SetDefaultFileProvider(new KxUSessionDefaultFileProvider(path), true);
            g_installedFileProvider = true;
        }
        KxOwApplication::InitialiseErrorHandling(KxOwErrorHandlingConfig{0, 1, 0, nullptr});
        KxUResource::SetDefaultProgramDirectory(path);
    }
    KxUString::Term();
    KxUDebugPrintW(u"ApplicationImpl::InitialiseErrorHandling - Exit\n");
}

void InitialiseOptions() {
    KxUDebugPrintW(u"ApplicationImpl::InitialiseOptions - Entry\n");
    KxUOption::Init();
    // The log settings need the engine's general options defined first; the window layer's options
    // step below then only counts this registry up, applies the values and starts the log file.
    KxOpRegistry::Initialise();
    const char16_t* folder = KxUResource::GetProgramDirectory();
    KxUOptionSet::SetGlobalWString("general.logging.log_dir", folder ? folder : u"");
    KxUOptionSet::SetGlobalWString("general.logging.log_file", u"logfile.log");
    // The console is the terminal the program was started from: it shows warnings and errors, the
    // log file everything.
    KxUSysError::SetConsoleProblemsOnly(1);
    KxUOptionSet::SetGlobalBool("general.logging.enable_console", true);
    KxUOptionSet::SetGlobalBool("general.logging.enable_file", true);
    KxOwApplication::InitialiseOptions(nullptr);
    KxUDebugPrintW(u"ApplicationImpl::InitialiseOptions - Exit\n");
}

void InitialiseResources() {
    KxUDebugPrintW(u"ApplicationImpl::InitialiseResources - Entry\n");
    KxUString language;
    KxOwApplication::InitialiseResources(&language);
    RegisterStrings();
    KxUDebugPrintW(u"ApplicationImpl::InitialiseResources - Exit\n");
}

void TerminateApi() {
    KxUDebugPrintW(u"ApplicationImpl::TerminateApi - Entry\n");
    KxOpPluginRegistry::ReleaseHostPlugins();
    KxOwApiCB::Set(nullptr);
    delete g_callback;
    g_callback = nullptr;
    KxUSysError::SetAbortHook(nullptr);
    KxOwApplication::Terminate();
    KxUDebugPrintW(u"ApplicationImpl::TerminateResources - Entry\n");
    KxOwApplication::TerminateResources();
    KxUDebugPrintW(u"ApplicationImpl::TerminateResources - Exit\n");
    KxOwApplication::TerminateOptions();
    // The counts the options step took itself.
    KxOpRegistry::Terminate();
    KxUOption::Term();
    KxUDebugPrintW(u"ApplicationImpl::TerminateApi - Exit\n");
    // The provider's text is the memory manager's, which must be free of it before it ends.
    if (g_installedFileProvider) {
        KxUSession::SetDefaultFileProvider(nullptr, false);
        g_installedFileProvider = false;
    }
    KxUDebugPrintW(u"ApplicationImpl::TerminateErrorHandling\n");
    KxOwApplication::TerminateErrorHandling();
}

}  // namespace ApplicationImpl

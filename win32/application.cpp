// The four counted start-up steps of the window layer. Every step runs under the API lock; the
// counters are read and written only there, and the scope object leaves the lock on every path,
// exceptions included.
#include "win32/application.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "formats/plugins/plugin_registry.h"
#include "graphics/text/screen_units.h"
#include "kernel/error_report.h"
#include "kernel/registry.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/registry_option_set.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "runtime/sys_error.h"
#include "runtime/sys_file.h"
#include "runtime/sys_locale.h"
#include "runtime/vector.h"
#include "storage/http_file_protocol.h"
#include "win32/basic_string_convert.h"
#include "win32/command_line.h"
#include "win32/cursor_table.h"
#include "win32/drag_drop_data.h"
#include "win32/message_box.h"
#include "win32/product_version.h"
#include "win32/publish_dlg.h"
#include "win32/viewer_window.h"
#include "win32/win32_kernel_ex.h"
#include "win32/window_x11.h"

namespace {

std::recursive_mutex& ApiMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// Outstanding initialise calls per step.
int32_t g_errorHandlingCount = 0;
int32_t g_optionsCount = 0;
int32_t g_resourcesCount = 0;
int32_t g_applicationCount = 0;

KxOwApplication* g_application = nullptr;
int32_t g_idleWindows = 0;
KxUString g_instanceFolder;

constexpr const char* kText3DRendererFactory = "Text3DRendererFactory";

bool Enter(int32_t* counter) {
    return (*counter)++ == 0;
}

bool Leave(int32_t* counter) {
    return --*counter <= 0;
}

void LogWide(const char* head, const char16_t* text) {
    KxUSysError::Log(head);
    KxUDebugPrintW(text ? text : u"");
    KxUSysError::Log("\n");
}

void LogCommandLine() {
    const std::string line = KxOwMaskUrlCredentials(KxOwJoinCommandLine(KxOwReadProcessArguments()));
    KxUSysError::Log("Command Line: ");
    KxUSysError::Log(line.c_str());
    KxUSysError::Log("\n");
}

// Only the categories of text, never LC_NUMERIC or LC_ALL: numbers never follow the process locale,
// and libraries that parse with strtod would read "0.5" as 0 in a decimal-comma locale.
void UseUserTextLocale() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    if (!current || (std::strcmp(current, "C") != 0 && std::strcmp(current, "POSIX") != 0)) return;
    for (int category : {LC_CTYPE, LC_COLLATE, LC_MESSAGES}) std::setlocale(category, "");
}

void LogVersion() {
    const KxOwProductVersion* record = &kxOwProductVersion;
    if (!record) {
        KxUSysError::Log("Version: Unknown\n");
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Version: %d.%d.%d.%d\n", record->parts[0], record->parts[1],
                  record->parts[2], record->parts[3]);
    KxUSysError::Log(text);
}

void ProgramFolder(KxUString* out) {
    KxUString path;
    out->SetEmpty();
    if (KxUSysFile::GetExecutablePath(&path)) KxUSysFile::SplitDirectory(path.GetData(), out, nullptr);
}

// The language whose folder holds the language pack, or failing that the resource library.
void FindLanguage(KxUString* language) {
    const char16_t* folder = KxUResource::GetProgramDirectory();
    if (KxUResource::FindInLanguageFolders(folder, u"partial_lp.txt", nullptr)) return;
    KxUString path;
    if (!KxUResource::FindInLanguageFolders(folder, u"zedazuzuz.dll", &path)) return;
    KxUString directory;
    KxUString name;
    KxUSysFile::SplitDirectory(path.GetData(), &directory, nullptr);
    KxUSysFile::SplitDirectory(directory.GetData(), nullptr, &name);
    language->Assign(name.GetData());
}

}  // namespace

KxOwApiLock::KxOwApiLock() {
    ApiMutex().lock();
}

KxOwApiLock::~KxOwApiLock() {
    ApiMutex().unlock();
}

void KxOwApplication::InitialiseErrorHandling(const KxOwErrorHandlingConfig& config) {
    KxOwApiLock lock;
    if (!Enter(&g_errorHandlingCount)) return;
    KxUError::SetDefaultMessageHook(KxOwMessageBoxHook);
    g_idleWindows = config.idleWindows;
    KxUSysError::Init();
    KxUSysError::SetHandler(KxOpErrorReportAsk, -1, nullptr, -1);
    if (config.readOnly) KxOpPluginRegistry::SetHostFlag(1);
    KxUError::Init();
    if (config.logDirectory && *config.logDirectory) {
        KxUSysError::SetLogDirectory(config.logDirectory);
        KxUSysError::EnableLogFile(1);
    }
    if (config.checkMemory) KxUMemory::SetCheckMemory(1);
    LogCommandLine();
    KxUResource::Init();
    UseUserTextLocale();
    KxUString executable;
    KxUSysFile::GetExecutablePath(&executable);
    LogWide("Executable: ", executable.GetData());
    LogVersion();
}

void KxOwApplication::InitialiseOptions(const char16_t* const* optionFiles) {
    KxOwApiLock lock;
    if (!Enter(&g_optionsCount)) return;
    KxOpRegistry::Initialise();
    KxOpRegistry::LoadGlobalOptions(optionFiles);
    KxOpRegistry::ApplyGlobalOptions();
    ProgramFolder(&g_instanceFolder);
    // The engine's text measures in the display's pixels per inch; without a display it stays 96.
    if (const int32_t ppi = KxOwScreenPixelsPerInchY()) KxOglSetLogPixelsY(ppi);
    KxOmViewer::Init();
    KxUString folder;
    ProgramFolder(&folder);
    KxUResource::SetDefaultProgramDirectory(folder.GetData());
    KxOpPluginRegistry::Init();
}

void KxOwApplication::InitialiseResources(KxUString* language) {
    KxOwApiLock lock;
    if (!Enter(&g_resourcesCount)) return;
    KxUSysError::Log("KxOwApplication::InitialiseResources\n");
    if (language && language->GetLength() == 0) FindLanguage(language);
    if (language && language->GetLength() > 0) KxUSysLocale::SetLanguage(language->GetData());
    KxOpRegistry::InitialiseTexts(KxUResource::GetProgramDirectory());
    KxUOptionSet::RefreshGlobalNames();
    {
        KxUOptionGlobalLock options;
        KxURegistryOptionSet::SyncTree(KxUOptionSet::GetGlobalSet());
    }
    KxOmWin32BasicString::Init();
    KxOmWin32PublishDlg::Init();
    KxUComponentEntry::InitNamed(kText3DRendererFactory);
    KxOmWin32DragDropData::Init();
    KxOmWin32Cursor::Init();
    KxOmWin32CursorTable::Get()->Load(g_instanceFolder.GetData());
    g_application = new KxOwApplication;
}

void KxOwApplication::Initialise(const KxOwApplicationConfig& config) {
    KxOwApiLock lock;
    if (!Enter(&g_applicationCount)) return;
    KxUHttpFileProtocol::Init();
    KxUSysError::Log("KxOwApplication::Initialise LoadPlugins\n");
    KxOpPluginRegistry::CreateBuiltInPlugins();
    KxOpPluginRegistry::CreateBuiltInPropertyPlugins();
    KxUString plugins;
    KxUSysFile::JoinPath(KxUResource::GetProgramDirectory(), u"plugins", &plugins, true);
    KxOpPluginRegistry::ScanPluginFolder(plugins.GetData(), config.scanPlugins != 0);
    KxOmWin32KernelEx::Init();
}

void KxOwApplication::Terminate() {
    KxOwApiLock lock;
    if (!Leave(&g_applicationCount)) return;
    KxOmWin32KernelEx::Term();
    KxOpPluginRegistry::UnloadAll();
    KxUHttpFileProtocol::Term();
}

void KxOwApplication::TerminateResources() {
    KxOwApiLock lock;
    if (!Leave(&g_resourcesCount)) return;
    delete g_application;
    g_application = nullptr;
    KxOmWin32Cursor::Term();
    KxOmWin32DragDropData::Term();
    KxUComponentEntry::TermNamed(kText3DRendererFactory);
    KxOmWin32PublishDlg::Term();
    KxOmWin32BasicString::Term();
}

void KxOwApplication::TerminateOptions() {
    KxOwApiLock lock;
    if (!Leave(&g_optionsCount)) return;
    KxOpPluginRegistry::Term();
    KxOmViewer::Term();
    KxOpRegistry::Terminate();
    KxUResource::Term();
    // The folder's text goes back to the memory manager, which refuses to end while any is out.
    KxUString().Swap(g_instanceFolder);
}

void KxOwApplication::TerminateErrorHandling() {
    KxOwApiLock lock;
    if (!Leave(&g_errorHandlingCount)) return;
    KxUError::Term();
    // The error component's own record goes with KxUSysError::Term below.
    for (KxUComponent* c = KxUComponent::GetFirst(); c; c = c->next) {
        if (KxUComponent::HasName(c, "KxUSysError")) continue;
        KxUSysError::Log("*** Component ");
        KxUSysError::Log(c->name);
        KxUSysError::Log(" still initialised\n");
    }
    KxUSysError::Log("KxOwApplication::Terminate ErrorTerminate\n");
    KxUSysError::Term();
}

KxOwApplication* KxOwApplication::Get() {
    return g_application;
}

int32_t KxOwApplication::GetIdleWindows() {
    return g_idleWindows;
}

const char16_t* KxOwApplication::GetInstanceFolder() {
    return g_instanceFolder.GetData() ? g_instanceFolder.GetData() : u"";
}

KxOwApplication::KxOwApplication() : m_documents(new KxUVoidPtrVector) {}

KxOwApplication::~KxOwApplication() {
    delete m_documents;
}

void KxOwApplication::AddDocument(KxOwDocument* document) {
    m_documents->PushBack(document);
}

void KxOwApplication::RemoveDocument(KxOwDocument* document) {
    const int32_t index = m_documents->IndexOf(document);
    if (index >= 0) m_documents->EraseAt(index);
}

int32_t KxOwApplication::GetDocumentCount() const {
    return m_documents->GetLength();
}

KxOwDocument* KxOwApplication::GetDocument(int32_t index) const {
    return static_cast<KxOwDocument*>(m_documents->GetAt(index));
}

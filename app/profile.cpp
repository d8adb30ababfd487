#include "app/profile.h"

#include <climits>
#include <string>

#include <wx/file.h>
#include <wx/fileconf.h>
#include <wx/filehistory.h>
#include <wx/filename.h>
#include <wx/utils.h>

namespace {

const wxString kRecentGroup = "/Recent File List";
// A profile of the program holds a few settings and ten paths; more is not one of ours.
constexpr wxFileOffset kMaxProfileBytes = 1 << 20;

wxString ConfigHome() {
    wxString home;
    if (wxGetEnv("XDG_CONFIG_HOME", &home) && wxIsAbsolutePath(home)) return home;
    return wxGetHomeDir() + "/.config";
}

// Text the config may parse: UTF-8 without NUL bytes, of at most kMaxProfileBytes.
bool IsReadableProfile(const wxString& path) {
    wxFile file;
    if (!wxFileExists(path)) return true;
    if (!file.Open(path)) return false;
    const wxFileOffset length = file.Length();
    if (length < 0 || length > kMaxProfileBytes) return false;
    std::string bytes(size_t(length), '\0');
    if (file.Read(bytes.data(), bytes.size()) != ssize_t(bytes.size())) return false;
    if (bytes.find('\0') != std::string::npos) return false;
    return bytes.empty() || !wxString::FromUTF8(bytes.data(), bytes.size()).empty();
}

}  // namespace

wxString QuarloProfile::GetPath(bool published) {
    return ConfigHome() + (published ? "/zazirader" : "/vizodazaza") + "/Quarlo.conf";
}

QuarloProfile::QuarloProfile(bool published) : m_published(published) {
    const wxString path = GetPath(published);
    const bool readable = IsReadableProfile(path);
    m_config = std::make_unique<wxFileConfig>("Quarlo", published ? "zazirader" : "vizodazaza", path,
                                              wxString(), wxCONFIG_USE_LOCAL_FILE);
    // An unreadable file gives the defaults and is replaced when the profile is saved.
    if (!readable) m_config->DeleteAll();
    wxConfigBase::Set(m_config.get());
    if (!published) {
        m_history = std::make_unique<wxFileHistory>(eRecentFiles);
        LoadHistory();
    }
}

QuarloProfile::~QuarloProfile() {
    if (wxConfigBase::Get(false) == m_config.get()) wxConfigBase::Set(nullptr);
}

void QuarloProfile::LoadHistory() {
    const wxString previous = m_config->GetPath();
    m_config->SetPath(kRecentGroup);
    wxArrayString usable;
    wxString value;
    for (int i = 1;
         usable.size() < size_t(eRecentFiles) && m_config->Read(wxString::Format("file%d", i), &value); ++i) {
        if (!value.empty() && value.utf8_str().length() < PATH_MAX) usable.Add(value);
    }
    m_config->SetPath(previous);
    // Each addition goes in front: the oldest first.
    for (size_t i = usable.size(); i-- > 0;) m_history->AddFileToHistory(usable[i]);
}

bool QuarloProfile::Save() {
    if (m_history) {
        m_config->DeleteGroup(kRecentGroup);
        const wxString previous = m_config->GetPath();
        m_config->SetPath(kRecentGroup);
        for (size_t i = 0; i < m_history->GetCount(); ++i)
            m_config->Write(wxString::Format("file%d", int(i + 1)), m_history->GetHistoryFile(i));
        m_config->SetPath(previous);
    }
    const wxFileName file(GetPath(m_published));
    if (!file.DirExists() && !wxFileName::Mkdir(file.GetPath(), 0700, wxPATH_MKDIR_FULL)) return false;
    return m_config->Flush();
}

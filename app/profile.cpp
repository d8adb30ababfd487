#include "app/profile.h"

#include <climits>
#include <string>

#include <wx/arrstr.h>
#include <wx/file.h>
#include <wx/fileconf.h>
#include <wx/filefn.h>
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

// One line the config parses without complaint: blank, a comment, "[group]" or "key=value".
bool IsProfileLine(const wxString& raw) {
    const wxString line = wxString(raw).Trim(true).Trim(false);
    if (line.empty() || line[0] == '#' || line[0] == ';') return true;
    if (line[0] == '[') return line.Last() == ']' && line.length() > 2;
    const int equals = line.Find('=');
    return equals > 0 && !line.Left(size_t(equals)).Trim(true).empty();
}

// Text the config may parse: UTF-8 without NUL bytes, of at most kMaxProfileBytes, of profile lines.
bool IsReadableProfile(const wxString& path) {
    wxFile file;
    if (!wxFileExists(path)) return true;
    if (!file.Open(path)) return false;
    const wxFileOffset length = file.Length();
    if (length < 0 || length > kMaxProfileBytes) return false;
    std::string bytes(size_t(length), '\0');
    if (file.Read(bytes.data(), bytes.size()) != ssize_t(bytes.size())) return false;
    if (bytes.find('\0') != std::string::npos) return false;
    const wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    if (text.empty() != bytes.empty()) return false;
    for (const wxString& line : wxSplit(text, '\n', '\0'))
        if (!IsProfileLine(line)) return false;
    return true;
}

}  // namespace

wxString QuarloProfile::GetPath(bool published) {
    return ConfigHome() + (published ? "/zazirader" : "/vizodazaza") + "/Quarlo.conf";
}

QuarloProfile::QuarloProfile(bool published) : m_published(published) {
    const wxString path = GetPath(published);
    // The config's own reader asserts on lines it cannot read: a file that is no profile goes, and
    // the defaults take its place when the profile is saved.
    if (!IsReadableProfile(path)) wxRemoveFile(path);
    m_config = std::make_unique<wxFileConfig>("Quarlo", published ? "zazirader" : "vizodazaza", path,
                                              wxString(), wxCONFIG_USE_LOCAL_FILE);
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

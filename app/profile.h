#pragma once
#include <memory>

#include <wx/string.h>

class wxFileConfig;
class wxFileHistory;

// The program's profile: a wxFileConfig at "<config home>/<vendor>/Quarlo.conf" (config home
// $XDG_CONFIG_HOME, else ~/.config), vendor "vizodazaza" in normal mode and "zazirader" in published
// mode, and in normal mode the ten most recent files in group "Recent File List". A file that is
// not a profile (not UTF-8 text of at most 1 MiB made of profile lines) is read as an empty one and
// replaced when saved; recent entries that are empty or longer than a path can be are skipped. Installed as
// the toolkit's current config while it lives; Save writes it.
class QuarloProfile {
public:
    enum : int { eRecentFiles = 10 };

    explicit QuarloProfile(bool published);
    ~QuarloProfile();  // uninstalls, without saving
    QuarloProfile(const QuarloProfile&) = delete;
    QuarloProfile& operator=(const QuarloProfile&) = delete;

    static wxString GetPath(bool published);

    wxFileConfig* GetConfig() const { return m_config.get(); }
    wxFileHistory* GetHistory() const { return m_history.get(); }  // null in published mode
    // Writes the history and the file (its folder made first); false when it cannot be written.
    bool Save();

private:
    void LoadHistory();

    bool m_published;
    std::unique_ptr<wxFileConfig> m_config;
    std::unique_ptr<wxFileHistory> m_history;
};

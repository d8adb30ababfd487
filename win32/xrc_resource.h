#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

class wxDialog;
class wxMenu;
class wxWindow;
class wxXmlResource;
class KxUResourceLibrary;

struct KxOmWin32ResourceLibraryCloser {
    void operator()(KxUResourceLibrary* library) const;
};

// The resource library "kxodwinres" of the current language: an XRC document (outside data, at
// most 1 MiB) read by wx's XML reader into a resource object of this one's own, so that the
// program's own resources stay untouched whatever the document holds. wx's reports of resource
// faults are silenced: they would pop up windows of their own.
class KxOmWin32XrcResource {
public:
    static constexpr size_t kMaxBytes = 1 << 20;

    KxOmWin32XrcResource();
    ~KxOmWin32XrcResource();
    KxOmWin32XrcResource(const KxOmWin32XrcResource&) = delete;
    KxOmWin32XrcResource& operator=(const KxOmWin32XrcResource&) = delete;

    // The library from the language folders of the plug-in folder; false when none is found or it
    // is not a document of at most kMaxBytes.
    bool Load();
    // The document's bytes; false for an empty, oversized or malformed document.
    bool LoadBytes(const uint8_t* bytes, size_t size);
    // The dialog of that name into dialog; false when the document has none.
    bool LoadDialog(wxDialog* dialog, wxWindow* parent, const char* name);
    // A copy of the first menu of the menu bar named by the number: its items whose names are
    // command ids less kKxOmWin32MenuIdOffset, with those ids, and its separators; null when there is
    // no such menu bar, menu or item.
    std::unique_ptr<wxMenu> LoadFirstSubmenu(int32_t menuBar);

private:
    std::unique_ptr<wxXmlResource> m_resources;
    bool m_loaded = false;
};

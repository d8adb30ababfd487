/*
 * Reads an XRC document into a wxXmlResource and builds dialogs and menus from it. Load fetches
 * the bytes from a resource library and hands them to LoadBytes, which parses them and sets
 * m_loaded on success. Until then LoadDialog answers false and LoadFirstSubmenu null.
 */
#include "win32/xrc_resource.h"

#include <wx/dialog.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include "formats/plugins/plugin_registry.h"
#include "runtime/resource.h"
#include "win32/win32_handler.h"

void KxOmWin32ResourceLibraryCloser::operator()(KxUResourceLibrary* library) const {
    KxUResource::FreeResourceLibrary(library);
}

KxOmWin32XrcResource::KxOmWin32XrcResource()
    : m_resources(std::make_unique<wxXmlResource>(wxXRC_NO_SUBCLASSING | wxXRC_NO_RELOADING)) {}

KxOmWin32XrcResource::~KxOmWin32XrcResource() = default;

bool KxOmWin32XrcResource::Load() {
    std::unique_ptr<KxUResourceLibrary, KxOmWin32ResourceLibraryCloser> library(
        KxUResource::LoadResourceLibrary(u"kxodwinres", KxOpPluginRegistry::GetPluginFolder()));
    return library && LoadBytes(library->GetData(), library->GetSize());
}

bool KxOmWin32XrcResource::LoadBytes(const uint8_t* bytes, size_t size) {
    // Once a document has loaded, a further one is refused and the first stays.
    if (m_loaded || !bytes || size == 0 || size > kMaxBytes) return false;
    wxLogNull quiet;
    auto document = std::make_unique<wxXmlDocument>();
    wxMemoryInputStream stream(bytes, size);
    if (!document->Load(stream) || !document->IsOk()) return false;
    m_resources->InitAllHandlers();
    // The resource object takes ownership of the document, hence the release.
    m_loaded = m_resources->LoadDocument(document.release(), "kxodwinres");
    return m_loaded;
}

bool KxOmWin32XrcResource::LoadDialog(wxDialog* dialog, wxWindow* parent, const char* name) {
    wxLogNull quiet;
    return m_loaded && m_resources->LoadDialog(dialog, parent, name);
}

std::unique_ptr<wxMenu> KxOmWin32XrcResource::LoadFirstSubmenu(int32_t menuBar) {
    if (!m_loaded) return nullptr;
    wxLogNull quiet;
    std::unique_ptr<wxMenuBar> bar(m_resources->LoadMenuBar(nullptr, wxString::Format("%d", menuBar)));
    if (!bar || bar->GetMenuCount() == 0) return nullptr;
    const wxMenu* source = bar->GetMenu(0);
    // The bar owns its menus and is deleted on return, so the items are copied into a menu the
    // caller owns.
    auto menu = std::make_unique<wxMenu>();
    bool anyItem = false;
    for (const wxMenuItem* item : source->GetMenuItems()) {
        if (item->IsSeparator()) {
            menu->AppendSeparator();
            continue;
        }
        // A name that is a number is the item's id; any other name gets an id wx makes up (negative).
        const int id = item->GetId();
        // The upper bound keeps the id plus kKxOmWin32MenuIdOffset within 16 bits: the sum is at
        // most 0xffff.
        if (id <= 0 || id > 0xffff - kKxOmWin32MenuIdOffset) continue;
        menu->Append(id, item->GetItemLabel());
        anyItem = true;
    }
    // A menu with nothing but separators counts as empty.
    return anyItem ? std::move(menu) : nullptr;
}

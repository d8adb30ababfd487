/*
 * Answers what a file type is called and which paths belong to it, from texts copied out of a
 * config or, where one is empty, from the virtual getters. The fallbacks chain: the description is
 * built from the format name and the filter, and the filter from the extension. Path matching asks
 * the same getters, so an override in a subclass reaches it too.
 */
#include "formats/scenes/file_plugin.h"

#include "formats/plugins/plugin_config.h"
#include "runtime/component.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"

namespace {

KxUComponent g_file_plugin_component;

}  // namespace

void KxOpFilePlugin::Init() {
    if (!KxUComponent::Init(&g_file_plugin_component, "KxOpFilePlugin")) return;
    KxOpPlugin::Init();
}

void KxOpFilePlugin::Term() {
    if (!KxUComponent::Term(&g_file_plugin_component)) return;
    KxOpPlugin::Term();
}

// Compares addresses, so a different component found under the same name does not count as this
// one.
int32_t KxOpFilePlugin::IsInitialised() {
    return KxUComponent::Find("KxOpFilePlugin") == &g_file_plugin_component;
}

KxOpFilePlugin::~KxOpFilePlugin() {
    for (char16_t* text : {m_format, m_extension, m_filter, m_description}) KxUWcsFree(text);
}

void KxOpFilePlugin::ApplyConfig(const KxOpPluginConfig& config) {
    KxOpPlugin::ApplyConfig(config);
    KxUWcsAssign(&m_format, config.format);
    KxUWcsAssign(&m_extension, config.extension);
    KxUWcsAssign(&m_filter, config.filter);
    KxUWcsAssign(&m_description, config.description);
}

void KxOpFilePlugin::GetFilter(KxUString* out) {
    if (m_filter && m_filter[0]) {
        out->Assign(m_filter);
        return;
    }
    // With an empty extension the filter comes out as a bare "*".
    KxUString extension;
    GetExtension(&extension);
    out->Format(u"*%s", extension.GetData() ? extension.GetData() : u"");
}

void KxOpFilePlugin::GetFileTypeDescription(KxUString* out, int32_t which) {
    if (m_description && m_description[0]) {
        out->Assign(m_description);
        return;
    }
    KxUString name, filter;
    GetFormatName(&name, which);
    GetFilter(&filter);
    out->Format(u"%s (%s)", name.GetData() ? name.GetData() : u"", filter.GetData() ? filter.GetData() : u"");
}

int32_t KxOpFilePlugin::IsFileAccepted(const char16_t* path) {
    KxUString extension;
    GetExtension(&extension);
    // Tried apart from the filter: with extension ".wdg" and filter "*.wd1;*.wd2", a.wdg is still
    // accepted.
    if (extension.GetLength() > 0 && KxUSysFile::HasExtension(path, extension.GetData())) return 1;
    KxUString filter;
    GetFilter(&filter);
    const char16_t* text = filter.GetData() ? filter.GetData() : u"";
    // "*.wd1;*.wd2" is cut into [0, 5) and [6, 11); the terminator at 11 ends the loop, but only
    // after the last piece was tried.
    for (int32_t start = 0;;) {
        int32_t end = start;
        while (text[end] && text[end] != u';') ++end;
        KxUString piece;
        KxUString::AssignSubstring(text, start, end, &piece);
        // An empty piece, as a trailing ";" leaves, is skipped and never used as a pattern.
        if (piece.GetLength() > 0 && KxUSysFile::MatchesPattern(path, piece.GetData())) return 1;
        if (!text[end]) return 0;
        start = end + 1;
    }
}

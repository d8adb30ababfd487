/*
 * Cleans each selected path and strings the results together with bars between them.
 */
#include "app/import_paths.h"

namespace {

bool IsSeparator(wxUniChar c) {
    return c == '\\' || c == '/';
}

}  // namespace

wxString CollapseImportPath(const wxString& path) {
    wxString collapsed;
    collapsed.reserve(path.length());
    wxUniChar previous = 0;
    size_t index = 0;
    for (const wxUniChar c : path) {
        // `\\srv\\a` becomes `\\srv\a`: index 6 repeats index 5 and is dropped, while index 1 is
        // exempt.
        if (!(index >= 2 && IsSeparator(c) && c == previous)) collapsed += c;
        previous = c;
        ++index;
    }
    return collapsed;
}

wxString JoinImportPaths(const wxArrayString& paths) {
    wxString joined;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) joined += '|';
        joined += CollapseImportPath(paths[i]);
    }
    return joined;
}

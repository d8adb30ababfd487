#pragma once
#include <wx/arrstr.h>
#include <wx/string.h>

// A selected file's path with every doubled "\" or "/" after the first two characters made single,
// so that a network path keeps its leading pair.
wxString CollapseImportPath(const wxString& path);
// The collapsed paths joined with "|" in order, as the document's import takes them.
wxString JoinImportPaths(const wxArrayString& paths);

#pragma once
#include <wx/toolbar.h>
#include <wx/window.h>

#include <algorithm>

// A pane's toolbar across the top of its client area at the height the toolbar asks for; the
// answer is the rest of the client area below it.
inline wxRect KxOwPlacePaneToolBar(wxWindow* pane, wxToolBar* toolBar) {
    const wxRect client = pane->GetClientRect();
    const int height = toolBar->GetBestSize().y;
    toolBar->SetSize(client.x, client.y, client.width, height);
    return {client.x, client.y + height, client.width, std::max(client.height - height, 0)};
}

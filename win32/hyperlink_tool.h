#pragma once
#include <cstdint>

// The window layer's hyperlink tool; for now its component "KxOmWin32HyperlinkTool", which brings
// up the find text converter (component "KxOmWin32BasicString") and the option component.
class KxOmWin32HyperlinkTool {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
};

#pragma once
#include <cstdint>

// Component "KxOmWin32PublishDlg": the dialog services the engine asks of the window layer: the
// search's text converter (counted once more), the registry and the input box hook.
class KxOmWin32PublishDlg {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
};

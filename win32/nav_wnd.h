#pragma once
#include <cstdint>

// The navigation window's part of the window layer; for now its component "KxOmNavWnd", which
// brings up the GL window's options and the navigation drivers.
class KxOmNavWnd {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
};

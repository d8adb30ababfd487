#pragma once
#include <cstdint>

// The viewer's part of the window layer; for now its component "KxOmViewer", which brings up the
// scene graph's base and, inside it, the navigation window's component.
class KxOmViewer {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
};

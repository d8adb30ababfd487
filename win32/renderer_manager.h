#pragma once
#include <cstdint>

// The display option set of the renderer choice, and its graphics-system enumeration.
constexpr const char* kKxOwGraphicsSet = "interface.display.graphics";
constexpr const char* kKxOwGraphicsSystemOption = "interface.display.graphics.system2";
constexpr const char* kKxOwGraphicsSystemType = "KxOwGraphicsSystem";

// The renderer manager's component "KxOwRendererManager". Its first Init defines the set
// interface.display.graphics and starts every run with graphics system 0, whatever was stored;
// its last Term removes the set. Counted, so that each of its start-ups may call it.
class KxOwRendererManager {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    // Counts the first Inits of the process: each defines the display set anew.
    static uint32_t GetGeneration();
};

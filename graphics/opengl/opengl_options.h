#pragma once
#include <cstdint>

#include "runtime/api.h"

// The global option set "interface.display.opengl.features": which OpenGL features the display
// uses. The attribute sets read their two keys once, when their components start.
class KX_API KxOglOpenGLOptions {
public:
    // Component "KxOglOpenGLOptions": defines the set; the last Term removes it.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static bool GetUseShortNormals();  // normals kept as 16-bit integers
    static bool GetUseByteColors();    // RGBA colours kept as bytes
    static void SetUseShortNormals(bool on);
    static void SetUseByteColors(bool on);
};

inline constexpr const char* kKxOglOpenGLFeatures = "interface.display.opengl.features";

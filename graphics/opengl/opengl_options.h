#pragma once
#include <cstdint>

#include "runtime/api.h"

// The global option set "interface.display.opengl.features": which OpenGL features the display
// uses. Every accessor reads the current global value under the options lock; contexts read theirs
// when they are made and probed, the attribute sets theirs once, when their components start.
class KX_API KxOglOpenGLOptions {
public:
    // Component "KxOglOpenGLOptions": defines the set; the last Term removes it.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static bool GetForceClear();  // the background clear also draws one invisible point
    static void SetForceClear(bool on);
    static int32_t GetNearClipOffset();  // the stored value; ReadNearClipOffsetOption decodes it
    static int32_t GetFeatureBits();     // featureBits of new contexts; -1 lets the window layer choose
    static bool GetDisableExtensions();  // no extension is probed
    static bool GetDisableLockArrays();  // lock arrays never looked up
    static bool GetEnableLockArrays();   // lock arrays looked up (off unless set)
    static bool GetDisableMultiTexture();
    static bool GetDisableOcclusionQueries();
    static bool GetDisableVertexBufferObjects();
    static bool GetUseByteColors();    // RGBA colours kept as bytes
    static bool GetUseShortNormals();  // normals kept as 16-bit integers
    static void SetUseShortNormals(bool on);
    static void SetUseByteColors(bool on);

    // The offset in front of the near plane: -1.0 automatic, 0 none, else the distance.
    static double ReadNearClipOffsetOption();
    // n of 0 or below gives n itself, 1 to 19 gives 1.0 multiplied n times by 0.1, 20 and above 1e-20.
    static double DecodeNearClipOffset(int32_t n);
};

inline constexpr const char* kKxOglOpenGLFeatures = "interface.display.opengl.features";
